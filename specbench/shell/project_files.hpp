// Project files (".p20"): an INI file that records the open spectrum and common windows with their files, current
// orders and placements, so a working state can be reopened in one step.
//
//   [100_files_Project]  Items, Common_Windows, Date, Time, Polar_Mask_in_Project
//   [Item1] ...          Object, File, FDS, FF, LinFile, CurrentOrder, WinState, WinLeft, WinTop, WinWidth, WinHeight
//   [CommonWin1] ...     Caption, File, LinFile, WinState, WinLeft, WinTop, WinWidth, WinHeight
//
// Writing builds the whole file and replaces the old one only when complete. Reading turns a project into an open
// plan that the program carries out with its window factories.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace telk::specbench {

class SpectrumSlots;

// Window state and placement as the windows keep them (twips).
struct WindowPlacement {
  int16_t WinState = 0;  // 0 normal, 1 minimised, 2 maximised
  int32_t WinLeft = 0, WinTop = 0, WinWidth = 0, WinHeight = 0;
};

// What a project keeps of a common window.
struct CommonWindowEntry {
  std::string Caption;
  std::string InfFile;
  std::string LinFile;
  WindowPlacement placement;
};

// SaveProject - the open spectrum windows (slots in use, in slot order) and common windows
Result SaveProject(const std::filesystem::path& path, const SpectrumSlots& records,
                   const std::vector<CommonWindowEntry>& common, const std::string& polarMask, const std::tm& now);

// SavePolarimetryProject - one spectrum section per chosen slot (four for circular polarisation, eight for
// linear), section n holding the slot `chosen[n-1]`, with the velocity keys; Items says how many sections there
// are (0 when no spectrum window is open).
Result SavePolarimetryProject(const std::filesystem::path& path, const SpectrumSlots& records,
                              std::span<const int16_t> chosen, const std::vector<CommonWindowEntry>& common,
                              const std::tm& now);

// What LoadProject found.
struct ProjectSpectrum {
  std::string File;
  std::string FDS;  // telk20t opens a .200 File with it when it is not empty
  // telk20t: the velocity shift (km/s) to apply to the wavelengths and the heliocentric correction (km/s), when
  // the item has them (the polarimetry variant writes them).
  std::optional<double> ShiftWave, HelioCorrection;
  std::string FF;
  std::string LinFile;
  int16_t CurrentOrder = 1;  // at least 1
  WindowPlacement placement;
  bool has_size = false;     // WinWidth and WinHeight present (else half the screen)
};
struct ProjectCommonWindow {
  std::string InfFile;
  std::string LinFile;
  WindowPlacement placement;
  bool has_size = false;
};
struct ProjectPlan {
  bool found = false;                   // false: the message below was all
  std::string message;                  // "Project file <path> not found..."
  std::string PolarMaskInProject;
  std::vector<ProjectSpectrum> spectra;  // items with an existing File, in item order
  std::vector<ProjectCommonWindow> common;
};

// LoadProject - reads the plan; items without File are skipped, items whose file is missing get the line
// "File not found: <file> <date> <time>" in "<project>.log".
ProjectPlan LoadProject(const std::filesystem::path& path, const std::tm& now);

}  // namespace telk::specbench
