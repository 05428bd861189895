// The entries of the "Dispersion Curve Workshop" submenu that act on a spectrum window's record (everything but
// "Create It", which enters the hand-marking mode).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "specbench/processing/dispersion_workshop.hpp"

class QAction;
class QMenu;

namespace telk::specbench {

// The window the entries act on, asked at the time of the click (the window loads after its menus are built).
struct DispersionWorkshopTarget {
  std::function<SpectrumSlots*()> spectra;
  std::function<int16_t()> slot;
  std::function<std::filesystem::path()> dcm_file;   // the window's dispersion marks file
  std::function<DispersionWorkshop()> workshop;      // dialogs, progress, busy flag, repaint, status, settings
};

// Adds the entries through the window's own item maker (name, caption, command).
using AddMenuItem = std::function<QAction*(QMenu*, const std::string&, const char*, std::function<void()>)>;
void AddDispersionWorkshopItems(QMenu* menu, const AddMenuItem& add, DispersionWorkshopTarget target);

}  // namespace telk::specbench
