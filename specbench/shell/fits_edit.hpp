// FITSedit of telk-fits: the header editor on the file of a spectrum window's record, with telk-fits's rules
// (no questions in SilentMode, the leaving mark set before asking, the END test on the first four characters,
// no row numbers, the caption " FITS header Edit" while loading). Apply&Exit hands the new header length back to
// the record.
#pragma once

#include <cstdint>

#include "common/header_edit_model.hpp"
#include "specbench/files/spectrum_record.hpp"

namespace telk::specbench {

// telk-fits's options of the header editor.
HeaderEditOptions SpectrumHeaderEditOptions(bool silentMode);

// Opens the editor on the record of `slot` (its file and header length). Fails, naming the file, when the slot is
// not in use or the file cannot be read.
ResultOf<HeaderEditModel> OpenSpectrumHeaderEditor(const SpectrumSlots& records, int16_t slot, bool silentMode);

// After the editor closed: a written header's length becomes the record's.
void TakeEditedHeader(const HeaderEditModel& model, SpectrumSlots& records, int16_t slot);

}  // namespace telk::specbench
