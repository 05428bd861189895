/*
 * Keeps the table of spectrum records and decides which version of a file, and which header, a
 * record's window stands for. A loader sets Loaded and then calls KeepLoadedHeader; ShownHeader
 * later compares the two stored versions to choose between the kept text and the disk. Slots count
 * from 1 while the vectors count from 0, so each access subtracts one. records_, in_use_ and
 * open_count_ have to change together.
 */
#include "specbench/files/spectrum_record.hpp"

#include <fstream>
#include <stdexcept>

#include "specbench/files/fits_header_access.hpp"

namespace telk::specbench {

PairVersion& WriteBackVersion(SpectrumRecord& r) {
  // A version of another file (the record now names another one) says nothing about this one.
  if (r.Loaded.spectrum.path != std::filesystem::path(r.FilePath)) {
    // The fresh PairVersion drops the known state of the former file, so only the paths carry over
    // to the new one.
    r.Loaded = PairVersion{};
    r.Loaded.spectrum.path = r.FilePath;
    r.Loaded.fds.path = r.FdsPath.empty() ? fds_name_for(r.FilePath) : std::filesystem::path(r.FdsPath);
  }
  return r.Loaded;
}

namespace {

// The file's header (its first FitsHeaderLength bytes, else `fallback` bytes), or nothing.
bool read_header(const std::filesystem::path& file, int32_t fallback, std::string& out) {
  // The length found in the file wins over the caller's; with neither positive, nothing is read. A
  // short read also fails, but leaves `out` resized, so callers must not use it then.
  int32_t length = FitsHeaderLength(file);
  if (length <= 0) length = fallback;
  if (length <= 0) return false;
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  out.assign(static_cast<std::size_t>(length), '\0');
  return static_cast<bool>(in.read(out.data(), static_cast<std::streamsize>(length)));
}

}  // namespace

void KeepLoadedHeader(SpectrumRecord& r) {
  r.LoadedHeader.clear();
  r.LoadedHeaderVersion = {};
  if (!r.Loaded.known || !read_header(r.Loaded.spectrum.path, 0, r.LoadedHeader)) {
    r.LoadedHeader.clear();
    return;
  }
  // Set only after a successful read, so an empty LoadedHeader never carries a version.
  r.LoadedHeaderVersion = r.Loaded.spectrum;
}

Result ShownHeader(const SpectrumRecord& r, std::string& header) {
  const std::filesystem::path file(r.FilePath);
  const bool versioned = r.Loaded.known && r.Loaded.spectrum.path == file;
  // A write-back moves Loaded.spectrum on but not LoadedHeaderVersion; the mismatch retires the
  // kept header.
  if (versioned && !r.LoadedHeader.empty() && r.LoadedHeaderVersion.path == file &&
      same_version(r.LoadedHeaderVersion, r.Loaded.spectrum)) {
    header = r.LoadedHeader;
    return Result::success();
  }
  if (!read_header(file, r.HeaderBytes, header)) return Result::failure("cannot read the header of " + r.FilePath);
  // Read first, then compared: a header of a later version than the window's is not the one it shows.
  if (versioned && file_changed_since(r.Loaded.spectrum))
    return Result::failure(r.FilePath +
                           " changed on disk since the window read or wrote it last: its header is no longer the one"
                           " the window shows; reload it");
  return Result::success();
}

SpectrumRecord::PixelRange OrderDataPixels(const SpectrumRecord& r, int order) {
  if (order >= 1 && static_cast<size_t>(order) < r.DataPixels.size()) {
    const SpectrumRecord::PixelRange range = r.DataPixels[static_cast<size_t>(order)];
    // {0, 0} marks an order without its own range and falls through to 1..PixelCount.
    if (range.first != 0 || range.last != 0) return range;
  }
  return {1, r.PixelCount, 0};
}

std::string CaptionObjectName(const SpectrumRecord& r) {
  return r.ObjectFullName.size() > 10 ? r.ObjectFullName : r.ObjectName;
}

// "HD 209458 b" gives ObjectName "HD 209458 " and an 11-character full name, which
// CaptionObjectName then prefers; "Vega" is padded to 10 and its full name stays at 4.
void SetObjectName(SpectrumRecord& r, std::string_view object) {
  r.ObjectName = std::string(object.substr(0, 10));
  r.ObjectName.resize(10, ' ');
  const std::size_t last = object.find_last_not_of(' ');
  r.ObjectFullName = last == std::string_view::npos ? std::string() : std::string(object.substr(0, last + 1));
}

bool SpectrumSlots::in_use(int16_t slot) const {
  return slot >= 1 && slot <= slot_count() && in_use_[static_cast<size_t>(slot - 1)] == -1;
}

SpectrumRecord& SpectrumSlots::record(int16_t slot) {
  if (slot < 1 || slot > slot_count()) throw std::out_of_range("spectrum slot out of range");
  return records_[static_cast<size_t>(slot - 1)];
}

const SpectrumRecord& SpectrumSlots::record(int16_t slot) const {
  if (slot < 1 || slot > slot_count()) throw std::out_of_range("spectrum slot out of range");
  return records_[static_cast<size_t>(slot - 1)];
}

int16_t SpectrumSlots::append_slot() {
  // Growing the vector may move the records, so references from record() must not be kept across
  // this call.
  records_.emplace_back();
  in_use_.push_back(-1);
  ++open_count_;
  return slot_count();
}

int16_t SpectrumSlots::take_slot_for_dialog() {
  if (open_count_ == 0) {
    records_.assign(1, SpectrumRecord{});
    in_use_.assign(1, -1);
    open_count_ = 1;
    return 1;
  }
  // With slots 1 to 3 and 2 released, this returns 2, where append_slot would return 4.
  for (size_t i = 0; i < in_use_.size(); ++i) {
    if (in_use_[i] == 0) {
      records_[i] = SpectrumRecord{};  // nothing of the spectrum that held the slot before
      in_use_[i] = -1;
      ++open_count_;
      return static_cast<int16_t>(i + 1);
    }
  }
  return append_slot();
}

void SpectrumSlots::release(int16_t slot) {
  // Makes a second release harmless: open_count_ drops once per slot.
  if (!in_use(slot)) return;
  records_[static_cast<size_t>(slot - 1)] = SpectrumRecord{};
  in_use_[static_cast<size_t>(slot - 1)] = 0;
  --open_count_;
}

}  // namespace telk::specbench
