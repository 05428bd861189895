// Profile (INI) files: the settings files of the windowed programs ("telk.ini", "telk-fits.ini", "Lumisift.ini",
// the named configurations) and the INI-style project files (".p20").
//
// Format: a line "[name]" opens a section; a line "key=value" inside a section is a key. Reading follows the rules
// the settings files were always read by, so existing files keep their meaning:
//   - section and key names match without regard to letter case (ASCII);
//   - blanks and TABs around a section name inside its brackets, around the key and around the value are ignored;
//   - a value enclosed in one pair of matching double or single quotes is read without them;
//   - of duplicate sections only the first counts, and in it the first of duplicate keys;
//   - a line whose first non-blank character is ";" is a comment; it, blank lines, lines without "=" and lines
//     before the first section are never keys, but are kept when the file is written;
//   - files with CR LF and with LF line ends read alike (a UTF-8 byte-order mark at the start is skipped);
//   - a value is cut to `kValueLimit` (255) characters, the size of the read buffer the programs always used;
//     callers rely on it ("a longer value is cut there").
// Writing a key changes only what it must: the value of an existing key is replaced on its own line (the key's
// spelling and the blanks before the value stay), a new key goes after the last key line of its section, a missing
// section is added at the end of the file. Every other byte of the file stays as it was, comments, order and line
// ends included; new lines take the file's own line-end style (that of its first line), CR LF in a new file. The file
// is written whole through a temporary file beside it and renamed over the old one, so a failed write leaves the old
// file intact.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace telk::platform {

// Most characters of a value that a read returns: the programs read into a 256-character buffer.
inline constexpr std::size_t kValueLimit = 255;

// One INI file held in memory, line by line, as read from disk. Reads never touch the disk; `set` changes the copy
// in memory and `save` writes it. Copyable value type.
class Profile {
 public:
  // An empty profile not tied to a file (`save` then needs `save_as`).
  Profile() = default;

  // Reads `file`. A missing or unreadable file gives an empty profile (every key then reads as missing), exactly as
  // the programs expect on a first start; the path is kept for `save`. `loaded()` tells whether the file was read.
  // A file that exists but cannot be read is never overwritten by `save` (its settings would be lost).
  static Profile load(const std::filesystem::path& file);

  // Parses INI text (for tests and for callers that hold the bytes already). `file` is the path for `save`.
  static Profile parse(std::string_view bytes, const std::filesystem::path& file = {});

  const std::filesystem::path& file() const { return file_; }
  bool loaded() const { return loaded_; }

  // The value of `key` in `section`, cut to `max_chars` characters; nullopt when the section or the key is missing.
  // An existing key with an empty value gives the empty text.
  std::optional<std::string> find(std::string_view section, std::string_view key,
                                  std::size_t max_chars = kValueLimit) const;

  // The value of `key`, or `fallback` when the key is missing (an empty value stays empty).
  std::string get(std::string_view section, std::string_view key, std::string_view fallback = {},
                  std::size_t max_chars = kValueLimit) const;

  // The value of `key`, or `fallback` when the key is missing or its value is empty: the rule of most settings.
  std::string get_nonempty(std::string_view section, std::string_view key, std::string_view fallback,
                           std::size_t max_chars = kValueLimit) const;

  bool has_section(std::string_view section) const;

  // Names of all sections in file order, each once (the spelling of its first occurrence).
  std::vector<std::string> section_names() const;

  // Keys of `section` in file order, each once (the spelling of its first occurrence); empty when it is missing.
  std::vector<std::string> keys(std::string_view section) const;

  // Sets `key` of `section` to `value` in memory, as described at the top. A line break inside `value` would end the
  // line and could forge further keys, so each CR and LF of the value is stored as a blank. Returns false (and
  // changes nothing) for a section name that is empty or holds "]" or a line break, and for a key that is empty,
  // holds "=" or a line break, or begins with "[" or ";": such names cannot be read back.
  bool set(std::string_view section, std::string_view key, std::string_view value);

  // Removes every line of `key` in the first section named `section`; returns whether there was one. Every other
  // line stays as it was.
  bool remove(std::string_view section, std::string_view key);

  // The line end of new lines while the file has none of its own (CR LF unless changed): the settings files of the
  // programs use CR LF, freedesktop configuration files LF.
  void set_line_end_for_new_file(std::string_view end) { new_file_line_end_ = std::string(end); }

  // The bytes of the file as `save` writes them.
  std::string text() const;

  // Writes the profile to its file (whole, through a temporary file beside it). The message of a failure names the
  // file and the cause.
  Result save() const;
  // Writes the profile to `file` and makes it the profile's file; after a failure the profile keeps its file.
  Result save_as(const std::filesystem::path& file);

 private:
  enum class Kind { blank, comment, other, section, key };
  struct Line {
    std::string text;  // without its line end
    std::string end;   // "\r\n", "\n" or "" (last line without line end)
    Kind kind = Kind::other;
    std::string name;  // section name or key, trimmed
  };

  // Index of the header line of the first section named `section`, or npos.
  std::size_t find_section(std::string_view section) const;
  // Index of the first line of `key` inside the section whose header is at `header`, or npos.
  std::size_t find_key(std::size_t header, std::string_view key) const;
  std::string line_end() const;

  std::filesystem::path file_;
  bool loaded_ = false;
  bool unreadable_ = false;
  std::string new_file_line_end_ = "\r\n";
  std::vector<Line> lines_;
};

// Key-by-key access in the manner of the platform's profile calls, for callers that read or write single keys.
// Each call reads the file afresh (and a write writes it whole), so a call always sees what another window or
// program wrote just before; the files are small, so the cost does not matter.

// The value of `key` in `section` of `file`, cut to `max_chars`; `fallback` when the file, the section or the key is
// missing (an existing empty value gives the empty text).
std::string read_profile_string(const std::filesystem::path& file, std::string_view section, std::string_view key,
                                std::string_view fallback = {}, std::size_t max_chars = kValueLimit);

// Sets `key` of `section` in `file` to `value`, creating the file and the section when missing (see Profile::set).
// Writes nothing when the key already reads as exactly this value. Fails for names that `Profile::set` refuses, for
// a file that exists but cannot be read, and when the file cannot be written.
Result write_profile_string(const std::filesystem::path& file, std::string_view section, std::string_view key,
                                     std::string_view value);

}  // namespace telk::platform
