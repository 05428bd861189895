#include "specbench/files/spectrum_record.hpp"

#include <stdexcept>

namespace telk::specbench {

PairVersion& WriteBackVersion(SpectrumRecord& r) {
  // A version of another file (the record now names another one) says nothing about this one.
  if (r.Loaded.spectrum.path != std::filesystem::path(r.FilePath)) {
    r.Loaded = PairVersion{};
    r.Loaded.spectrum.path = r.FilePath;
    r.Loaded.fds.path = r.FdsPath.empty() ? fds_name_for(r.FilePath) : std::filesystem::path(r.FdsPath);
  }
  return r.Loaded;
}

SpectrumRecord::PixelRange OrderDataPixels(const SpectrumRecord& r, int order) {
  if (order >= 1 && static_cast<size_t>(order) < r.DataPixels.size()) {
    const SpectrumRecord::PixelRange range = r.DataPixels[static_cast<size_t>(order)];
    if (range.first != 0 || range.last != 0) return range;
  }
  return {1, r.PixelCount, 0};
}

std::string CaptionObjectName(const SpectrumRecord& r) {
  return r.ObjectFullName.size() > 10 ? r.ObjectFullName : r.ObjectName;
}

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
  if (!in_use(slot)) return;
  records_[static_cast<size_t>(slot - 1)] = SpectrumRecord{};
  in_use_[static_cast<size_t>(slot - 1)] = 0;
  --open_count_;
}

}  // namespace telk::specbench
