// The help of telk-fits: the HTML file "telk30.html" beside the program, opened in the desktop's browser at its
// contents or at the topic of a context number (the anchor "context-<n>").
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "specbench/files/edition.hpp"

namespace telk::platform {
class Dialogs;
}

namespace telk::specbench {

inline constexpr const char* kHelpFileName = "telk30.html";
inline constexpr int kOptionsHelpContext = 1280;
// The topics of a Common window's "F&REE" and "Options > Grid", reached by F1 on the item.
inline constexpr int kFreeHelpContext = 1020;
inline constexpr int kGridHelpContext = 1030;

// The help file's path: the program's folder and "telk30.html" (telk20t: "telk20t.html").
std::filesystem::path HelpFilePath(const std::filesystem::path& programFolder, Edition edition = Edition::Telk30);

// The address handed to the browser: "file://" + path, with "#context-<n>" for a context number above 0.
std::string HelpAddress(const std::filesystem::path& helpFile, int context);

// Opens the help (context 0: the contents). A missing file is named in a message; so is the file when the browser
// cannot be started, saying when the desktop's opener is not installed. `start` starts a program with an argument vector (tests record the call).
using ProgramStarter = std::function<std::error_code(const std::string&, const std::vector<std::string>&)>;
void OpenHelp(const std::filesystem::path& helpFile, int context, platform::Dialogs& dialogs,
              const ProgramStarter& start);

}  // namespace telk::specbench
