// The Common window's dataset file commands (ASCII load dialog, INF and TAB files, saving the active dataset) and
// the opening of such files from the command line or a project. They work on the host's records and dialogs; the
// window shows the result (its shift menus appear once it holds datasets).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "specbench/common_window/ascii_datasets.hpp"
#include "specbench/common_window/tab_files.hpp"

class QWidget;

namespace telk::specbench {

class CommonWindowHost;

// What one Common window remembers between its file commands.
struct DatasetFileMemory {
  std::string last_inf;         // "Load *.&INF" and "Make *.INF"
  std::string last_ascii_save;  // "Save Active dataset as ASCII file"
  std::string last_project;     // "Load Project"
  TabFileMemory tab;
};

// The context of the host: its settings and dialogs, the activity log and the working folder.
DatasetFileContext HostDatasetContext(CommonWindowHost& host);

// Runs the File menu or popup command `name` of window `slot` ("menuFileLoad", "menuFileLoadINF",
// "menuFileMakeINF", "menuFileLoadDAT", "menuFileMakeDAT", "menuMakeDATasIs", "mnuPopupSave", and
// "menuLoad100Project", whose chosen file goes to the host's open_project). True when the window's datasets
// changed.
bool RunDatasetFileCommand(CommonWindowHost& host, int16_t slot, const std::string& name, DatasetFileMemory& memory,
                           QWidget* parent);

// Kinds of dataset files opened from outside the window.
enum class DatasetFileKind { Inf, Tab, Ascii };

// A file named on the command line: an INF or TAB file in a new Common window, an ASCII table appended to the
// first open Common window (a new one when none is open) and read alone.
void OpenDatasetFile(CommonWindowHost& host, const std::filesystem::path& path, DatasetFileKind kind);

// The INF file of a project's Common window `n`: its datasets are appended and read.
void LoadProjectInfFile(CommonWindowHost& host, int16_t n, const std::filesystem::path& inf);

}  // namespace telk::specbench
