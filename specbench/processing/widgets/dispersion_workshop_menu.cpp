/*
 * Fills a menu with commands that run the dispersion workshop's functions on a window's spectrum.
 * The target's callbacks are not asked while the menu is built. On a click the wrapper on_record
 * fetches the slots, the slot number and a fresh workshop, then hands them to the entry's lambda.
 * Entries that need the marks file ask for its path at that moment too.
 */
#include "specbench/processing/widgets/dispersion_workshop_menu.hpp"

#include <memory>

#include "specbench/files/spectrum_record.hpp"

namespace telk::specbench {

void AddDispersionWorkshopItems(QMenu* menu, const AddMenuItem& add, DispersionWorkshopTarget target) {
  // The lambdas outlive this call, so they share one heap copy of the target, which lives as long
  // as any of them.
  auto t = std::make_shared<DispersionWorkshopTarget>(std::move(target));
  // A command runs only on a loaded window.
  auto on_record = [t](std::function<void(SpectrumSlots&, int16_t, DispersionWorkshop&)> run) {
    return [t, run = std::move(run)] {
      SpectrumSlots* spectra = t->spectra ? t->spectra() : nullptr;
      // Slots count from 1, so the 0 used when there is no slot callback fails the range check and
      // the click does nothing.
      const int16_t slot = t->slot ? t->slot() : 0;
      if (!spectra || slot < 1 || slot > spectra->slot_count()) return;
      DispersionWorkshop ws = t->workshop ? t->workshop() : DispersionWorkshop{};
      run(*spectra, slot, ws);
    };
  };
  auto dcm = [t] { return t->dcm_file ? t->dcm_file() : std::filesystem::path(); };
  add(menu, "menuDisAll", "Approach all Orders", on_record([dcm](SpectrumSlots& s, int16_t slot, DispersionWorkshop& ws) {
        // A record with one order passes 100, a record with several passes 30.
        ApproachAllOrders(s, slot, dcm(), s.record(slot).OrderCount == 1 ? 100 : 30, ws);
      }));
  add(menu, "menuDisSaveFDS", "Save current Wavelengths in FDS",
      on_record([](SpectrumSlots& s, int16_t slot, DispersionWorkshop& ws) { SaveWavelengthsInFds(s, slot, ws); }));
  add(menu, "menuDisSaveFITS", "Save current Wavelengths in WAVE",
      on_record([](SpectrumSlots& s, int16_t slot, DispersionWorkshop& ws) {
        SaveWavelengthsInWave(s, slot, std::filesystem::path(s.record(slot).FilePath).filename().string(), ws);
      }));
  add(menu, "menuDisLoadFDS", "Load FDS",
      on_record([](SpectrumSlots& s, int16_t slot, DispersionWorkshop& ws) { LoadFds(s, slot, ws); }));
  add(menu, "menuCurveDisInfo", "*.DCM info...", on_record([dcm](SpectrumSlots& s, int16_t slot, DispersionWorkshop& ws) {
        ShowDispersionMarksInfo(s, slot, dcm(), ws);
      }));
  add(menu, "menuCurveAllWave", "All orders Wave Info...",
      on_record([](SpectrumSlots&, int16_t slot, DispersionWorkshop& ws) { ShowAllOrdersWaveInfo(slot, ws); }));
  // Qt shows "&&" as one ampersand; a single one would mark a shortcut key.
  add(menu, "mnuMakeGlobalFDS", "Global Fit  && Create FDS file",
      on_record([dcm](SpectrumSlots& s, int16_t slot, DispersionWorkshop& ws) {
        StartGlobalDispersionFit(s, slot, dcm(), ws);
      }));
  add(menu, "menuVacAir", "Vacuum To Air (Current Order)",
      on_record([](SpectrumSlots& s, int16_t slot, DispersionWorkshop& ws) {
        // True converts vacuum to air, false the reverse.
        ConvertCurrentOrderVacuumAir(s.record(slot), true);
        if (ws.repaint) ws.repaint();
      }));
  add(menu, "menuAirVac", "Air to Vacuum (Current Order)",
      on_record([](SpectrumSlots& s, int16_t slot, DispersionWorkshop& ws) {
        ConvertCurrentOrderVacuumAir(s.record(slot), false);
        if (ws.repaint) ws.repaint();
      }));
}

}  // namespace telk::specbench
