#include "specbench/app/line_list_chooser_services.hpp"

#include "specbench/files/spectrum_record.hpp"
#include "specbench/processing/line_list_marks.hpp"
#include "specbench/processing/widgets/dispersion_tool_windows.hpp"
#include "specbench/app/telk_fits_app.hpp"
#include "specbench/window/window_services.hpp"

namespace telk::specbench {

void AttachLineListChooserServices(TelkFitsMainWindow& main, const std::filesystem::path& ini) {
  main.services().choose_line_list = [&main, ini](SpectrumRecord& record, int16_t) {
    // OK writes the chosen file into the record's LineListFile; Cancel leaves the record as it was.
    LoadLinPicker logic(record, ini);
    LoadLinPickerWidget window(logic, &main);
    window.setObjectName("frmLoadLin");
    window.exec();
  };
}

}  // namespace telk::specbench
