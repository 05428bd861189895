/*
 * Splits INI text into lines that keep their exact bytes and line end beside a parsed kind and
 * name, so joining them again in `text` gives back the input. A lookup has two steps:
 * `find_section` yields the index of a header line, and a walk from there stops at the next
 * header. These indexes are positions in `lines_` and go stale once a line is inserted or erased.
 * Edits touch single lines in memory; the two free functions at the end wrap a fresh load around
 * one read or one change.
 */
#include "platform/profile.hpp"


#include "common/atomic_file.hpp"
#include "common/text_file.hpp"

namespace telk::platform {
namespace fs = std::filesystem;

namespace {

// LF is absent because `parse` has already cut the text there; a CR can remain, for example at the
// end of a last line without LF, and then counts as a blank.
constexpr std::string_view kBlanks = " \t\r\v\f";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The result is a view into the caller's text and must not outlive it; text of blanks alone gives
// an empty view.
std::string_view trim_ini_blanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

// Independent of the locale. Bytes of UTF-8 letters outside ASCII pass unchanged, so such letters
// match only in the same case.
char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// Cuts `value` to at most `max_chars` bytes without splitting a UTF-8 sequence.
std::string cut(std::string_view value, std::size_t max_chars) {
  if (value.size() <= max_chars) return std::string(value);
  // `value[end]` is the first byte dropped. While it is a continuation byte, the cut would fall
  // inside a character, so it moves back to the lead byte. With "aé" (61 C3 A9) and a limit of 2,
  // `value[2]` is A9, `end` becomes 1 and "a" is left.
  std::size_t end = max_chars;
  while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80) --end;
  return std::string(value.substr(0, end));
}

// The value as the programs read it: one pair of matching enclosing quotes removed.
std::string_view unquote(std::string_view value) {
  // The length test keeps a value that is one lone quote, whose front and back are the same byte.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// `parse` ends a name at the first "]", so "a]b" written as "[a]b]" would read back as "a".
bool valid_section_name(std::string_view name) {
  return !name.empty() && name.find_first_of("]\r\n") == std::string_view::npos;
}

// Expects a trimmed key: with a blank in front, "[" or ";" would slip past the tests of the first
// character. `set` trims before it calls this.
bool valid_key_name(std::string_view name) {
  return !name.empty() && name.find_first_of("=\r\n") == std::string_view::npos && name.front() != '[' &&
         name.front() != ';';
}

}  // namespace

Profile Profile::load(const fs::path& file) {
  ResultOf<std::string> bytes = read_file_bytes(file);
  if (!bytes) {
    Profile empty;
    empty.file_ = file;
    std::error_code ec;
    // The overload with an error code does not throw. A file that exists but did not read blocks
    // `save`; a missing one may still be created by it.
    empty.unreadable_ = fs::exists(file, ec);
    return empty;
  }
  return parse(*bytes, file);
}

// No input is refused: a line that fits no rule is kept as `other`. The order of the tests decides
// the kind, so ";a=b" is a comment and "[a=b" a section.
Profile Profile::parse(std::string_view bytes, const fs::path& file) {
  Profile profile;
  profile.file_ = file;
  profile.loaded_ = true;
  bool in_section = false;
  std::size_t start = 0;
  while (start < bytes.size()) {
    Line line;
    const std::size_t lf = bytes.find('\n', start);
    // Only the last line can lack an LF. Its `end` stays empty, which `set` must mend before it
    // puts a line after it.
    if (lf == std::string_view::npos) {
      line.text = std::string(bytes.substr(start));
      start = bytes.size();
    } else if (lf > start && bytes[lf - 1] == '\r') {
      line.text = std::string(bytes.substr(start, lf - 1 - start));
      line.end = "\r\n";
      start = lf + 1;
    } else {
      line.text = std::string(bytes.substr(start, lf - start));
      line.end = "\n";
      start = lf + 1;
    }
    std::string_view content = line.text;
    // The mark is skipped only for classifying the line. It stays in `line.text`, so it is written
    // back.
    if (profile.lines_.empty() && content.substr(0, kUtf8Bom.size()) == kUtf8Bom) content.remove_prefix(kUtf8Bom.size());
    content = trim_ini_blanks(content);
    if (content.empty()) {
      line.kind = Kind::blank;
    } else if (content.front() == ';') {
      line.kind = Kind::comment;
    } else if (content.front() == '[') {
      line.kind = Kind::section;
      std::string_view name = content.substr(1);
      // Without a closing bracket `find` gives npos and the rest of the line is the name: "[abc"
      // opens section "abc".
      name = name.substr(0, name.find(']'));
      line.name = std::string(trim_ini_blanks(name));
      in_section = true;
    } else if (const std::size_t eq = content.find('='); in_section && eq != std::string_view::npos && eq > 0) {
      // The content is trimmed, so `eq > 0` means that the key is not empty; "=x" becomes `other`.
      line.kind = Kind::key;
      line.name = std::string(trim_ini_blanks(content.substr(0, eq)));
    } else {
      line.kind = Kind::other;
    }
    profile.lines_.push_back(std::move(line));
  }
  return profile;
}

std::size_t Profile::find_section(std::string_view section) const {
  section = trim_ini_blanks(section);
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind == Kind::section && same_name(lines_[i].name, section)) return i;
  }
  return std::string::npos;
}

// `header` must be a real index. Callers test for npos first, because npos + 1 wraps to 0 and the
// walk would start at the top of the file.
std::size_t Profile::find_key(std::size_t header, std::string_view key) const {
  key = trim_ini_blanks(key);
  for (std::size_t i = header + 1; i < lines_.size() && lines_[i].kind != Kind::section; ++i) {
    if (lines_[i].kind == Kind::key && same_name(lines_[i].name, key)) return i;
  }
  return std::string::npos;
}

std::optional<std::string> Profile::find(std::string_view section, std::string_view key,
                                         std::size_t max_chars) const {
  const std::size_t header = find_section(section);
  if (header == std::string::npos) return std::nullopt;
  const std::size_t at = find_key(header, key);
  if (at == std::string::npos) return std::nullopt;
  const std::string_view text = lines_[at].text;
  // The split is at the first "=", so "a=b=c" reads as "b=c". Trimming comes before unquoting, so
  // blanks inside quotes survive, and the cut comes last, so the limit does not count the quotes.
  return cut(unquote(trim_ini_blanks(text.substr(text.find('=') + 1))), max_chars);
}

std::string Profile::get(std::string_view section, std::string_view key, std::string_view fallback,
                         std::size_t max_chars) const {
  if (auto value = find(section, key, max_chars)) return *value;
  return std::string(fallback);
}

std::string Profile::get_nonempty(std::string_view section, std::string_view key, std::string_view fallback,
                                  std::size_t max_chars) const {
  auto value = find(section, key, max_chars);
  // Quotes are already removed here, so a stored pair of quotes with nothing between them also
  // gives the fallback.
  if (!value || value->empty()) return std::string(fallback);
  return *value;
}

bool Profile::has_section(std::string_view section) const { return find_section(section) != std::string::npos; }

std::vector<std::string> Profile::section_names() const {
  std::vector<std::string> names;
  for (const Line& line : lines_) {
    if (line.kind != Kind::section) continue;
    bool seen = false;
    // Compared without regard to case, as lookups do: "[A]", "[b]", "[a]" give "A" and "b".
    for (const std::string& name : names) seen = seen || same_name(name, line.name);
    if (!seen) names.push_back(line.name);
  }
  return names;
}

std::vector<std::string> Profile::keys(std::string_view section) const {
  std::vector<std::string> names;
  const std::size_t header = find_section(section);
  if (header == std::string::npos) return names;
  for (std::size_t i = header + 1; i < lines_.size() && lines_[i].kind != Kind::section; ++i) {
    if (lines_[i].kind != Kind::key) continue;
    bool seen = false;
    for (const std::string& name : names) seen = seen || same_name(name, lines_[i].name);
    if (!seen) names.push_back(lines_[i].name);
  }
  return names;
}

std::string Profile::line_end() const {
  for (const Line& line : lines_) {
    if (!line.end.empty()) return line.end;
  }
  return new_file_line_end_;
}

bool Profile::remove(std::string_view section, std::string_view key) {
  const std::size_t header = find_section(section);
  if (header == std::string::npos) return false;
  key = trim_ini_blanks(key);
  bool removed = false;
  // Duplicates go too, since a later one would otherwise become the value that `find` returns.
  // After an erase the next line has moved to `i`, so `i` advances only when nothing was erased.
  for (std::size_t i = header + 1; i < lines_.size() && lines_[i].kind != Kind::section;) {
    if (lines_[i].kind == Kind::key && same_name(lines_[i].name, key)) {
      lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
      removed = true;
    } else {
      ++i;
    }
  }
  return removed;
}

bool Profile::set(std::string_view section, std::string_view key, std::string_view value) {
  section = trim_ini_blanks(section);
  key = trim_ini_blanks(key);
  if (!valid_section_name(section) || !valid_key_name(key)) return false;
  std::string stored(value);
  // Each character is replaced by itself, so CR LF becomes two blanks.
  for (char& c : stored) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  const std::string end = line_end();
  // Lookups use `kind` and `name`, not the text, so both must match what `parse` would derive from
  // the line.
  auto make_line = [&](std::string text, Kind kind, std::string_view name) {
    Line line;
    line.text = std::move(text);
    line.end = end;
    line.kind = kind;
    line.name = std::string(name);
    return line;
  };

  const std::size_t header = find_section(section);
  if (header == std::string::npos) {
    // Without an end on the old last line, "b=1" and "[new]" would be written as one line,
    // "b=1[new]".
    if (!lines_.empty() && lines_.back().end.empty()) lines_.back().end = end;
    lines_.push_back(make_line("[" + std::string(section) + "]", Kind::section, section));
    lines_.push_back(make_line(std::string(key) + "=" + stored, Kind::key, key));
    return true;
  }

  if (const std::size_t at = find_key(header, key); at != std::string::npos) {
    // Keep the key as spelt in the file and the blanks that separate it from its value.
    std::string& text = lines_[at].text;
    // A line of kind `key` holds an "=", so `find` succeeds. Everything from the old value on is
    // replaced, its quotes and trailing blanks included: "k = old" becomes "k = new".
    std::size_t value_start = text.find('=') + 1;
    while (value_start < text.size() && (text[value_start] == ' ' || text[value_start] == '\t')) ++value_start;
    text = text.substr(0, value_start) + stored;
    return true;
  }

  // A new key goes after the last line of the section that holds something, so that blank lines and comments that
  // introduce the next section stay in front of it.
  std::size_t last = header;
  // For "[a]", "x=1", a blank line, "; about b", "[b]", `last` ends at 1 and the new line goes in
  // at 2. In a section without such lines it stays at the header, and the key goes right below it.
  for (std::size_t i = header + 1; i < lines_.size() && lines_[i].kind != Kind::section; ++i) {
    if (lines_[i].kind == Kind::key || lines_[i].kind == Kind::other) last = i;
  }
  // The same guard as for a new section: the line before the insertion may be the unterminated
  // last line of the file.
  if (lines_[last].end.empty()) lines_[last].end = end;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(last + 1),
                make_line(std::string(key) + "=" + stored, Kind::key, key));
  return true;
}

std::string Profile::text() const {
  std::string bytes;
  for (const Line& line : lines_) {
    bytes += line.text;
    bytes += line.end;
  }
  return bytes;
}

Result Profile::save() const {
  if (file_.empty()) return Result::failure("cannot write settings: no file name");
  // Never replace a file whose content could not be read: the settings in it would be lost.
  if (unreadable_) return Result::failure("cannot write " + file_.string() + ": the file exists but cannot be read");
  return write_file_atomically(file_, text());
}

Result Profile::save_as(const fs::path& file) {
  if (file.empty()) return Result::failure("cannot write settings: no file name");
  // The profile takes the new name only once it is written there: after a failed "save as" the next save still
  // goes to the file it came from.
  if (Result r = write_file_atomically(file, text()); !r) return r;
  file_ = file;
  // The new path now holds this text, so the block set by `load` for the old file no longer
  // applies.
  unreadable_ = false;
  return Result::success();
}

std::string read_profile_string(const fs::path& file, std::string_view section, std::string_view key,
                                std::string_view fallback, std::size_t max_chars) {
  return Profile::load(file).get(section, key, fallback, max_chars);
}

Result write_profile_string(const fs::path& file, std::string_view section, std::string_view key,
                            std::string_view value) {
  Profile profile = Profile::load(file);
  // The whole value is compared, not its first 255 characters: otherwise a new value equal to the
  // start of a longer stored one would count as unchanged and not be written.
  if (auto current = profile.find(section, key, std::string::npos); current && *current == value) return {};
  if (!profile.set(section, key, value)) {
    return Result::failure("cannot write " + file.string() + ": invalid section or key name [" +
                           std::string(section) + "] " + std::string(key));
  }
  return profile.save();
}

}  // namespace telk::platform
