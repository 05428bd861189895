/*
 * Keeps the state behind a modal file chooser and fills the caller's ChosenFiles in place, so the
 * group changes while the dialog runs. load() resets that state and comes first, because it sets
 * the folder, the pattern and the keck_ mode that the later calls rely on. A new folder or pattern
 * refreshes listed_; the click methods turn a row or entry number into current_, which
 * check_file() then reads. add_selected() applies the job's acceptance rules, and ok() or cancel()
 * settles what the caller finds.
 */
#include "imagebench/shell/file_picker.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "common/number_text.hpp"
#include "platform/files.hpp"
#include "platform/profile.hpp"

namespace telk::imagebench {

namespace {

bool ends_with(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Returns at most `limit` bytes. The string is cut to what was really read, so a short file gives
// a short string and a file that does not open gives an empty one; callers test the size instead
// of a stream state.
std::string read_bytes(const std::filesystem::path& path, std::size_t limit) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(limit, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(limit));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// The header box shows NAXIS2 only as a 16-bit count: more rows cannot be entered.
constexpr std::int32_t kMaxRows = 32767;

}  // namespace

std::optional<Spectrum100Facts> read_spectrum100(const std::filesystem::path& path) {
  const std::string head = read_bytes(path, 14);
  if (head.size() < 14) return std::nullopt;
  // Each byte passes through uint8_t first, since a plain char may be signed and would spread its
  // sign into the other byte. Bytes 0x2C 0x01 give 44 + 256 = 300; a high byte of 0x80 or more
  // gives a negative count, which the test below refuses.
  auto le16 = [&](std::size_t at) {
    return static_cast<std::int16_t>(static_cast<std::uint8_t>(head[at]) |
                                     (static_cast<std::uint16_t>(static_cast<std::uint8_t>(head[at + 1])) << 8));
  };
  Spectrum100Facts f;
  f.name = head.substr(0, 10);
  f.orders = le16(10);
  f.pixels = le16(12);
  if (f.orders < 1 || f.pixels < 1) return std::nullopt;
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  // The product is formed in uintmax_t so that two large counts cannot overflow. 50 orders of 2048
  // pixels need 14 + 204800 = 204814 bytes; a longer file passes too.
  if (ec || size < 14U + 2U * static_cast<std::uintmax_t>(f.orders) * static_cast<std::uintmax_t>(f.pixels))
    return std::nullopt;
  return f;
}

// The test is case-sensitive and looks only at the part before the last dot: "a.b_i.fit" has the
// stem "a.b_i" and is passed over, "star.fit" is not. "_clv" needs its own test because a stem
// ending in "_clv" does not end in "_v".
bool extract_job_skips(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return true;
  const std::string stem = name.substr(0, dot);
  return ends_with(stem, "_v") || ends_with(stem, "_i") || ends_with(stem, "_clv") || ends_with(stem, "_cli");
}

FilePickerLogic::FilePickerLogic(ChosenFiles& chosen, PickerHeaderReader& headers, platform::Dialogs& dialogs,
                                 const WorkbenchSettings& settings)
    : chosen_(chosen), headers_(headers), dialogs_(dialogs), settings_(settings) {}

PickerPlace FilePickerLogic::load() {
  PickerPlace place;
  const platform::Profile ini = platform::Profile::load(settings_.ini_path);
  auto twips = [&](const char* key) -> std::optional<std::int32_t> {
    const auto v = ini.find("Windowing", key);
    if (!v) return std::nullopt;
    const double d = text::leading_number(*v);
    // The bound of 1e9 keeps the rounded value inside int32, whose largest value is 2147483647;
    // NaN and infinity are refused before the cast. A refused value counts as no stored place.
    if (!std::isfinite(d) || std::fabs(d) > 1e9) return std::nullopt;
    return static_cast<std::int32_t>(text::round_half_even(d));
  };
  place.top = twips("FilesGroupTop");
  place.width = twips("FilesGroupWidth");
  place.left = twips("FilesGroupLeft");
  keck_ = chosen_.job == kJobKeckTbl;
  chosen_.files.clear();
  // The pattern is the one input besides the job that survives the reset; an empty one is replaced
  // in the caller's object as well.
  if (chosen_.pattern.empty()) chosen_.pattern = "*.*";
  pattern_ = chosen_.pattern;
  header_text_.clear();
  boxes_ = {"0", "0", "0"};
  caption_ = chosen_.job;
  current_.clear();
  current_entry_ = 0;
  std::error_code ec;
  std::filesystem::path start(settings_.DefaultPath);
  // The error_code forms keep a missing or unreadable data folder from throwing; the dialog then
  // starts in the current folder.
  if (start.empty() || !std::filesystem::is_directory(start, ec)) start = std::filesystem::current_path(ec);
  folder_ = start;
  relist();
  return place;
}

std::vector<std::string> FilePickerLogic::chosen_paths() const {
  std::vector<std::string> p;
  for (const ChosenFile& f : chosen_.files) p.push_back(f.path);
  return p;
}

// Row numbers index listed_, so those obtained before this call no longer fit afterwards.
void FilePickerLogic::relist() { listed_ = platform::list_files(folder_, pattern_); }

void FilePickerLogic::set_folder(const std::filesystem::path& folder) {
  folder_ = folder;
  relist();
}

void FilePickerLogic::set_pattern(const std::string& pattern) {
  pattern_ = pattern;
  relist();
}

void FilePickerLogic::click_file(int row) {
  if (row < 0 || row >= static_cast<int>(listed_.size())) return;
  chosen_selection_cleared_ = chosen_.count() > 0;
  // Entry 0 means that the current file comes from the folder list, so remove_current() then does
  // nothing.
  current_entry_ = 0;
  current_ = (folder_ / listed_[static_cast<std::size_t>(row)]).string();
  header_text_.clear();
}

void FilePickerLogic::click_chosen(int n) {
  if (n < 1 || n > chosen_.count()) return;
  chosen_selection_cleared_ = false;
  current_entry_ = n;
  const ChosenFile& f = chosen_.entry(n);
  current_ = f.path;
  caption_ = text::integer_text(n) + ":" + f.path;
  // The boxes first show the values stored when the file was added; check_file() then reads the
  // file again and overwrites them if it recognises it. In keck_ mode the stored values stay.
  boxes_ = {text::integer_text(f.header_length), text::integer_text(f.naxis1), text::integer_text(f.naxis2)};
  check_file();
}

void FilePickerLogic::check_file() {
  if (keck_) {
    // In this mode the whole file is shown as text without asking the header reader; a file that
    // does not open gives an empty text.
    std::ifstream in(current_, std::ios::binary);
    header_text_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return;
  }
  if (current_.empty()) {
    dialogs_.message("ERROR: No File selected");
    return;
  }
  const PickedHeader h = headers_.read(current_, chosen_.job);
  if (h.accepted) {
    // A header is a run of 80-byte cards: 2880 bytes give 36. From 30000 bytes on, the display
    // stops at 375 cards, which is 30000 bytes.
    const std::int32_t cards = h.header_length < 30000 ? h.header_length / 80 : 375;
    const std::string bytes = read_bytes(current_, static_cast<std::size_t>(cards > 0 ? cards : 0) * 80U);
    header_text_.clear();
    // The loop takes whole cards only, so a cut-off last card is not shown.
    for (std::size_t at = 0; at + 80 <= bytes.size(); at += 80) header_text_ += bytes.substr(at, 80) + "\r\n";
    boxes_ = {text::integer_text(h.header_length), text::integer_text(h.naxis1), text::integer_text(h.naxis2)};
    return;
  }
  if (ends_with(current_, "100")) {
    if (const auto f = read_spectrum100(current_)) {
      boxes_ = {"14", text::integer_text(f->pixels), text::integer_text(f->orders)};
    } else {
      dialogs_.message("File " + current_ + " is too short for the counts of a .100 spectrum file");
    }
    return;
  }
  dialogs_.message("File is not FITS");
}

void FilePickerLogic::add_selected(const std::set<int>& rows) {
  // The folder and, below, the names are copied because process_events may let the user change
  // folder or pattern during the loop, while `rows` refers to the listing as it was at the start.
  const std::filesystem::path folder = folder_;
  if (progress) progress(static_cast<int>(listed_.size()), 0);
  if (process_events) process_events();
  const std::vector<std::string> names = listed_;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    const std::string path = (folder / name).string();
    bool take = rows.count(static_cast<int>(i)) != 0;
    // A path already in the group is not added twice; the comparison is on the path text.
    if (take)
      for (const ChosenFile& f : chosen_.files)
        if (f.path == path) take = false;
    ChosenFile entry;
    entry.path = path;
    entry.object.clear();
    if (take && !keck_) {
      const PickedHeader h = headers_.read(path, chosen_.job);
      entry.header_length = h.header_length;
      entry.naxis1 = h.naxis1;
      entry.object = h.object;
      entry.bitpix = h.bitpix;
      entry.bscale = h.bscale == 0.0 ? 1.0 : h.bscale;
      entry.bzero = h.bzero;
      std::int32_t rows_n = h.naxis2;
      // The job rules come before the ".100" fallback, so a file they refuse is not opened a
      // second time by read_spectrum100().
      if (chosen_.job == kJobBintable && !h.binary_table) take = false;
      if (chosen_.job == kJobEspadons && !h.text_table) take = false;
      if (chosen_.job == kJobExtract && extract_job_skips(name)) take = false;
      if (take && !h.accepted) {
        const auto f = ends_with(name, "100") ? read_spectrum100(path) : std::nullopt;
        if (f) {
          entry.object = f->name;
          rows_n = f->orders;
          entry.naxis1 = f->pixels;
          entry.header_length = 14;
          entry.bitpix = 16;
          entry.bscale = 1.0;
          entry.bzero = 0.0;
        } else {
          take = false;
        }
      }
      // Tested on the 32-bit value, before the narrowing below: 40000 rows would turn into -25536
      // in 16 bits.
      if (rows_n > kMaxRows || rows_n < 0) take = false;
      entry.naxis2 = static_cast<std::int16_t>(rows_n);
    }
    if (take) chosen_.files.push_back(entry);
    if (progress) progress(static_cast<int>(names.size()), static_cast<int>(i));
    if (process_events) process_events();
  }
  if (progress) progress(static_cast<int>(names.size()), -1);
}

void FilePickerLogic::remove_current() {
  if (chosen_.count() == 0 || current_entry_ < 1 || current_entry_ > chosen_.count()) return;
  header_text_.clear();
  // Entries count from 1, the vector from 0. Resetting current_entry_ afterwards keeps a second
  // call from removing the entry that has moved up into the gap.
  chosen_.files.erase(chosen_.files.begin() + (current_entry_ - 1));
  caption_ = chosen_.job;
  current_.clear();
  current_entry_ = 0;
}

void FilePickerLogic::remove_all() {
  if (chosen_.count() == 0) return;
  header_text_.clear();
  chosen_.files.clear();
  caption_ = chosen_.job;
  current_.clear();
  current_entry_ = 0;
}

bool FilePickerLogic::ok() {
  if (chosen_.count() <= 0) return false;
  // The pattern goes back to the caller only on OK, so that the next load() with the same object
  // starts from it; after Cancel the earlier one remains.
  chosen_.pattern = pattern_;
  return true;
}

void FilePickerLogic::cancel() { chosen_.files.clear(); }

void FilePickerLogic::closing(bool normal, std::int32_t top, std::int32_t left, std::int32_t width) {
  if (!normal) return;
  // The profile is loaded afresh, not kept from load(), so the three values are set on the
  // settings as they stand in the file now.
  platform::Profile ini = platform::Profile::load(settings_.ini_path);
  ini.set("Windowing", "FilesGroupTop", text::integer_text(top));
  ini.set("Windowing", "FilesGroupLeft", text::integer_text(left));
  ini.set("Windowing", "FilesGroupWidth", text::integer_text(width));
  if (Result r = ini.save(); !r) dialogs_.message("The settings were not saved: " + r.message());
}

}  // namespace telk::imagebench
