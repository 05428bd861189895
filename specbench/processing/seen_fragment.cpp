/*
 * Settles which pixels a command works on: the whole order, unless the switch is on, a true part
 * is shown and the user agrees.
 */
#include "specbench/processing/seen_fragment.hpp"

#include "platform/gui/dialogs.hpp"
#include "specbench/backend/rv_support.hpp"
#include "specbench/files/spectrum_record.hpp"

namespace telk::specbench {

CommandPixels AskSeenFragment(const SpectrumRecord& record, platform::Dialogs& dialogs, bool seen_part_only,
                              const std::string& question) {
  CommandPixels whole{1, record.PixelCount, false};
  if (!seen_part_only) return whole;
  const ShownPixels shown = ShownPixelRange(record);
  // With 2000 pixels, a view of 1..2000 returns unasked, 300..900 asks.
  if (shown.last <= shown.first || (shown.first <= 1 && shown.last >= record.PixelCount)) return whole;
  if (dialogs.message(question, {}, platform::MessageButtons::YesNo) != platform::Answer::Yes) return whole;
  return {shown.first, shown.last, true};
}

}  // namespace telk::specbench
