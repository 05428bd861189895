/*
 * Lists window captions by walking the slots upward from 1; free slots are skipped and leave no
 * gap.
 */
#include "specbench/common_window/common_captions.hpp"

#include "specbench/backend/common_records.hpp"

namespace telk::specbench {

std::vector<std::string> CommonCaptionsInSlotOrder(const CommonWindowRecords& windows) {
  std::vector<std::string> out;
  for (int16_t i = 1; i <= windows.slot_count(); ++i) {
    if (windows.in_use(i)) out.push_back(windows.record(i).Caption);
  }
  return out;
}

}  // namespace telk::specbench
