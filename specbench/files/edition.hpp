// The two programs built from the spectrum workbench's sources: telk-fits (Telk30) and its classic build telk20t,
// which works on .200 spectra with FDS wavelength files. One value says which program runs; what differs between
// them asks this value, never the program's name.
#pragma once

#include <string>

namespace telk::specbench {

enum class Edition { Telk30, Classic };

// The texts that name the program: its executable (also the single-instance mailbox and the application name),
// the title word of captions ("Telk30", "Telk20T"), the settings file and the help page beside the program, the
// title of the start-up decimal-separator warning, and the type key its own file associations use.
struct EditionNames {
  const char* program;
  const char* title_word;
  const char* settings_file;
  const char* help_file;
  const char* warning_title;
  const char* own_type_key;
};

constexpr EditionNames NamesOf(Edition e) {
  return e == Edition::Classic
             ? EditionNames{"telk20t", "Telk20T", "telk20t.ini", "telk20t.html", "TELK20T:Warning", "TELK20t"}
             : EditionNames{"telk-fits", "Telk30", "telk-fits.ini", "telk30.html", "TELK30: Warning", "TELK30"};
}

}  // namespace telk::specbench
