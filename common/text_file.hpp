// Text files as lines.
//
// Reading: a line ends at CR with an optional LF after it, or at LF alone; a last line without an end is kept; an
// empty file has no lines; the line-end characters are not part of the lines. Bytes are kept as they are (8-bit
// text, no re-coding).
// Writing: every line (the last one too) is followed by CR LF (or LF), and the file is replaced as a whole through
// write_file_atomically.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace telk {

enum class LineEnd { CrLf, Lf };

// The lines of a text held in memory.
std::vector<std::string> split_lines(std::string_view bytes);

// SplitIntoWords - the words of a line, at most `limit`; a blank or TAB ends a word, runs of them count as one.
std::vector<std::string> SplitIntoWords(std::string_view line, std::int16_t limit);

// SplitDateTimeText - the fields of a date or time text, at most `limit`; the separators are "-", "/", blank, ":",
// "_" and the capital "T" ("2009-10-23T04:05:06" -> 2009 10 23 04 05 06).
std::vector<std::string> SplitDateTimeText(std::string_view text, std::int16_t limit);
// The lines, each followed by the line end.
std::string join_lines(const std::vector<std::string>& lines, LineEnd end = LineEnd::CrLf);

// Reads a whole file as bytes; the message names the file when it cannot be opened or read.
ResultOf<std::string> read_file_bytes(const std::filesystem::path& path);
// Reads a text file into lines.
ResultOf<std::vector<std::string>> read_text_lines(const std::filesystem::path& path);
// Writes lines (each followed by the line end) as the whole new content of the file.
Result write_text_lines(const std::filesystem::path& path, const std::vector<std::string>& lines,
                        LineEnd end = LineEnd::CrLf);
// Appends bytes at the end of a file (created when missing); for logs that grow line by line. A spectrum or an FDS
// file is refused as the whole-file writers refuse it (pair_file_refusal) and keeps every byte.
Result append_to_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace telk
