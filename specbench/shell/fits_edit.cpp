/*
 * Ties the header editor to the spectrum slots: a record supplies the file path and header length
 * to open with, and after the editor closes the new length goes back into the record, so both
 * calls need the same slot number.
 */
#include "specbench/shell/fits_edit.hpp"

namespace telk::specbench {

HeaderEditOptions SpectrumHeaderEditOptions(bool silentMode) {
  HeaderEditOptions o;
  o.silent_mode = silentMode;
  o.mark_before_asking = true;
  o.end_test = HeaderEditEndTest::FirstFourCards;
  o.row_labels = false;
  o.loading_caption = " FITS header Edit";
  return o;
}

ResultOf<HeaderEditModel> OpenSpectrumHeaderEditor(const SpectrumSlots& records, int16_t slot, bool silentMode) {
  if (slot < 1 || slot > records.slot_count() || !records.in_use(slot))
    return ResultOf<HeaderEditModel>::failure("No spectrum window " + std::to_string(slot) + " to edit");
  const SpectrumRecord& r = records.record(slot);
  return HeaderEditModel::open(r.FilePath, r.HeaderBytes, SpectrumHeaderEditOptions(silentMode));
}

void TakeEditedHeader(const HeaderEditModel& model, SpectrumSlots& records, int16_t slot) {
  // Slots count from 1, and a model that wrote nothing leaves the record's length as it was.
  if (!model.written() || slot < 1 || slot > records.slot_count()) return;
  records.record(slot).HeaderBytes = static_cast<int32_t>(model.header_length());
}

}  // namespace telk::specbench
