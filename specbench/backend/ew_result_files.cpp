/*
 * Appends fixed 110-byte text records to a binary file that opens with a 32-bit record count and a
 * title. The slot for a new record comes from the stored count when the file length bears it out,
 * and otherwise from the length alone. The record is written before the raised count.
 */
#include "specbench/backend/ew_result_files.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "common/atomic_file.hpp"
#include "common/file_names.hpp"
#include "common/number_text.hpp"

namespace telk::specbench {

const char* const kEwResultTitle =
    "EW(mA)   err(mA)  errOld(mA) SN   Intensity  gravW   gravX         centL     FWHM(km/s)  Method Quality";

namespace {

constexpr int64_t kTitleEnd = 109;   // count (4) + title (103) + CR LF
constexpr int64_t kRecordLength = 110;

// A field without a value becomes ten NUL bytes, while an empty string is still padded as text.
std::string field(const std::optional<std::string>& text) {
  return text ? text::fixed_width(*text, 10) : std::string(10, '\0');
}

}  // namespace

std::string EwSideFilePath(std::string_view spectrum_path, std::string_view ext) {
  return replace_extension(spectrum_path, ext);
}

std::string EwResultRecordBytes(const EwResultRecord& r) {
  // CR LF shares the ten characters of the last field, which leaves eight for the quality word.
  return field(r.ew) + field(r.err) + field(r.err_old) + field(r.sn) + field(r.intensity) + field(r.grav_w) +
         field(r.grav_x) + field(r.cent_l) + field(r.fwhm) + field(r.method) + field(r.quality + "\r\n");
}

Result AppendEwResultRecord(const std::string& path, const EwResultRecord& record) {
  // A side file named like a spectrum or its FDS file is that file: it changes only with its pair.
  if (std::string refusal = pair_file_refusal(path); !refusal.empty()) return Result::failure(refusal);
  { std::ofstream create(path, std::ios::binary | std::ios::app); }  // the file exists from here on
  // This mode needs an existing file, hence the creation above; append mode would force every
  // write to the end, and the count could not be rewritten.
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  if (!f) return Result::failure("Cannot open " + path);
  f.seekg(0, std::ios::end);
  const int64_t length = static_cast<int64_t>(f.tellg());
  int32_t n = 0;
  if (length >= 4) {
    f.seekg(0);
    f.read(reinterpret_cast<char*>(&n), 4);
  }
  // With a count of 3 the file must hold 109 + 330 = 439 bytes; at 400 bytes n becomes 291 / 110 =
  // 2, and the new record starts at byte 329, over the incomplete third.
  if (!(n >= 1 && kTitleEnd + kRecordLength * static_cast<int64_t>(n) <= length)) {
    n = static_cast<int32_t>(std::max<int64_t>(0, (length - kTitleEnd) / kRecordLength));
    if (length < kTitleEnd) {
      const std::string title = std::string(kEwResultTitle) + "\r\n";
      f.seekp(4);
      f.write(title.data(), static_cast<std::streamsize>(title.size()));
    }
  }
  const std::string bytes = EwResultRecordBytes(record);
  f.seekp(kTitleEnd + kRecordLength * n);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const int32_t count = n + 1;
  f.seekp(0);
  f.write(reinterpret_cast<const char*>(&count), 4);
  f.flush();
  if (!f) return Result::failure("Cannot write " + path);
  return Result();
}

}  // namespace telk::specbench
