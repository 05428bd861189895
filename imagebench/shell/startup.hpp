// Start-up of telk95: the decimal-separator check, the settings, the Log2 look-up table, the main window and the
// command line. The program's entry calls `run_startup` once; tests call it with their own environment.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "imagebench/shell/image_session.hpp"
#include "imagebench/shell/log2_table.hpp"
#include "imagebench/shell/main_window.hpp"
#include "imagebench/shell/workbench_settings.hpp"
#include "platform/decimal_separator.hpp"
#include "platform/gui/dialogs.hpp"

namespace telk::imagebench {

// The decimal-separator check is shared with the spectrum workbench (platform/decimal_separator.hpp).
using platform::decimal_separator_warning;
using platform::kDecimalWarningTitle;
using platform::user_decimal_separator;

// What start-up needs to know of the process.
struct StartupEnvironment {
  std::vector<std::string> words;        // the command words (argv[1..])
  std::filesystem::path current_folder;  // where the program was started
  std::filesystem::path program_folder;  // the executable's folder
  std::filesystem::path beside_program_folder;  // where "telk.ini" lives
  std::string telklgd;                   // the environment variable "TELKLGD"
  char decimal_separator = '.';          // user_decimal_separator()
  ScreenTwips screen;
};

enum class StartupOutcome { run, quit };

// Runs start-up:
//  1. a decimal separator other than "." asks the warning (Yes/No, no icon); No quits before any window;
//  2. "telk.ini" beside the program; 3. the data folder empty; 6. the Log2 table from "TELKLGD" or beside the
//  program; 7. the settings; 9. the main window is loaded and shown (`show_window`), then a warning when the Log2
//  table is missing or short; 10-13. the command line: no word - the data folder is the current folder; a help
//  word - the usage box; else the image is loaded and shown, with the SWAP/ROT options applied to the flags.
StartupOutcome run_startup(const StartupEnvironment& env, platform::Dialogs& dialogs, WorkbenchSettings& settings,
                           Log2TableLoad& log2_table, MainWindowLogic& window, ImageSession& session,
                           const std::function<void()>& show_window);

}  // namespace telk::imagebench
