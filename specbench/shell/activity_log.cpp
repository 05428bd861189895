/*
 * Appends quoted, comma-separated records to a log and rewrites text files with uniform line ends;
 * the two jobs share no state. One time stamp serves both the record and the name of a log set
 * aside, so the two match. The converter reads its whole source before it writes, and removes the
 * source only after a successful write.
 */
#include "specbench/shell/activity_log.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "common/atomic_file.hpp"
#include "common/local_time.hpp"
#include "common/spectrum_pair.hpp"
#include "platform/files.hpp"

namespace telk::specbench {

std::string LogTimeStamp(const std::tm& t) {
  char text[80];
  // tm_mon counts from 0 and tm_year from 1900, so 11 and 124 give month 12 of 2024.
  std::snprintf(text, sizeof text, "%02d-%02d-%04dT%02d-%02d-%02d", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900,
                t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

bool AppendToLog(const std::filesystem::path& log, const std::string& file, const std::string& action,
                 const std::tm& now) {
  const std::string stamp = LogTimeStamp(now);
  std::error_code ec;
  // A log that does not exist yet sets ec, which skips the renaming; the append below creates it.
  const auto size = std::filesystem::file_size(log, ec);
  if (!ec && size > 1000000) platform::rename_plain_file(log, log.string() + stamp);
  std::ofstream out(log, std::ios::binary | std::ios::app);
  out << '"' << file << "\",\"" << action << "\",\"" << stamp << "\"\r\n";
  // Flushed before the stream is tested, so that a failed write of buffered text shows in the
  // result.
  out.flush();
  return static_cast<bool>(out);
}

bool AppendToLog(const std::filesystem::path& log, const std::string& file, const std::string& action) {
  return AppendToLog(log, file, action, local_time_now());
}

void ConvertTextFileLineEnds(const std::filesystem::path& source, const std::filesystem::path& target, int mode,
                             int deleteFlag, const fits::MessageSink& show) {
  auto fail = [&](int number, const std::string& cause) {
    if (show) show("Error: " + cause + "\r\nNumber: " + std::to_string(number));
  };
  std::ifstream in(source, std::ios::binary);
  if (!in) {
    // Copied at once, since building the message could change errno.
    const int e = errno;
    fail(e, source.string() + ": " + std::strerror(e));
    return;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string end = mode != 0 ? "\r\n" : "\n";
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  size_t line_start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    out.append(text, line_start, i - line_start);
    out += end;
    // CR LF counts as one line end: in "a\r\nb", i moves on to the LF and line_start becomes 3.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    line_start = i + 1;
  }
  // Only text after the last line end is left here; "a\n" leaves nothing and gains no extra line.
  if (line_start < text.size()) {
    out.append(text, line_start, std::string::npos);
    out += end;
  }
  // The target may be a name the user chose over an existing spectrum: the text goes through the pair's write path,
  // and an FDS file that spectrum named beside it is kept aside.
  if (Result w = write_output(PairRewrite(target), target, out, ReplacedFds::kept_aside); !w) {
    fail(EIO, w.message());
    return;
  }
  if (deleteFlag == -1) {
    std::error_code ec;
    std::filesystem::remove(source, ec);
  }
}

}  // namespace telk::specbench
