// The names that tell telk-fits and telk20t apart: titles, the settings file, the help page, the warning title.
#include "specbench/files/edition.hpp"

#include <gtest/gtest.h>

#include "specbench/shell/help_file.hpp"
#include "specbench/shell/main_window.hpp"
#include "specbench/shell/spectrum_settings.hpp"

namespace telk::specbench {
namespace {

// Runs one table row per edition and compares each function or name record with the literal text
// expected of it, so a changed name shows up as a mismatch. The row's program name goes into the
// trace and tells which edition failed. After the loop, the calls that name no edition must give
// the Telk30 names.
TEST(Edition, NamesOfEachProgram) {
  struct Row {
    Edition edition;
    const char *title, *caption, *ini, *help, *warning, *program;
  };
  const Row rows[] = {
      {Edition::Telk30, "Telk30 spectra processing V.3.0.12", "Telk30 3.0.12", "telk-fits.ini", "/opt/t/telk30.html",
       "TELK30: Warning", "telk-fits"},
      {Edition::Classic, "Telk20T spectra processing V.3.0.12", "Telk20T 3.0.12", "telk20t.ini",
       "/opt/t/telk20t.html", "TELK20T:Warning", "telk20t"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.program);
    EXPECT_EQ(ProgramTitle(r.edition), r.title);
    EXPECT_EQ(MainWindowCaption(r.edition), r.caption);
    // These names are C strings: STREQ compares their text, where EQ would compare pointers.
    EXPECT_STREQ(NamesOf(r.edition).settings_file, r.ini);
    EXPECT_EQ(HelpFilePath("/opt/t", r.edition).string(), r.help);
    EXPECT_STREQ(NamesOf(r.edition).warning_title, r.warning);
    EXPECT_STREQ(NamesOf(r.edition).program, r.program);
  }
  // The defaults stay telk-fits's.
  EXPECT_EQ(ProgramTitle(), rows[0].title);
  EXPECT_STREQ(kSettingsFileName, NamesOf(Edition::Telk30).settings_file);
}

}  // namespace
}  // namespace telk::specbench
