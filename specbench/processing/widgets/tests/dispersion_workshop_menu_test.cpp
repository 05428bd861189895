// The workshop's menu entries on a real QMenu: their captions and the commands they run on the target record.
#include "specbench/processing/widgets/dispersion_workshop_menu.hpp"

#include <gtest/gtest.h>

#include <map>

#include <QAction>
#include <QMenu>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "tools/testsupport/qt_test_app.hpp"

namespace telk::specbench {
namespace {

// Builds the menu over one small record and triggers entries by name. The conversion has to change
// the record and repaint, and the two information entries each have to leave their message.
TEST(DispersionWorkshopMenu, EntriesRunTheirCommandsOnTheWindowsRecord) {
  telk::testing::ensure_qt_application("dispersion_workshop_menu_test");
  SpectrumSlots spectra;
  const int16_t slot = spectra.append_slot();
  SpectrumRecord& r = spectra.record(slot);
  r.OrderCount = 1;
  r.PixelCount = 2;
  r.CurrentOrder = 1;
  // Two pixels by one order, both indexed from 1, so (2, 1) is the last element.
  r.Wavelength.resize(2, 1);
  r.Wavelength(1, 1) = 50000000;
  r.Wavelength(2, 1) = 50010000;
  platform::ScriptedDialogs dialogs;
  int repaints = 0;
  DispersionWorkshopTarget target;
  target.spectra = [&] { return &spectra; };
  target.slot = [&] { return slot; };
  target.dcm_file = [] { return std::filesystem::path("/nonexistent/x.dcm"); };
  // Each call builds a new workshop, but all of them point at the same dialogs and counter, so
  // messages and repaints add up over the commands below.
  target.workshop = [&] {
    DispersionWorkshop ws;
    ws.dialogs = &dialogs;
    ws.repaint = [&] { ++repaints; };
    return ws;
  };
  QMenu menu;
  std::map<std::string, QAction*> actions;
  // The callback keeps each action under its name, so the test can trigger entries without relying
  // on captions or positions.
  AddDispersionWorkshopItems(&menu,
                             [&](QMenu* m, const std::string& name, const char* text, std::function<void()> run) {
                               QAction* a = m->addAction(text);
                               QObject::connect(a, &QAction::triggered, [run] { run(); });
                               actions[name] = a;
                               return a;
                             },
                             target);
  std::vector<std::string> captions;
  for (QAction* a : menu.actions()) captions.push_back(a->text().toStdString());
  // The actions come in the order they were added, so this fixes the menu's order too. The double
  // ampersand is Qt's escape for a literal one, and text() returns it unchanged.
  EXPECT_EQ(captions, (std::vector<std::string>{"Approach all Orders", "Save current Wavelengths in FDS",
                                                "Save current Wavelengths in WAVE", "Load FDS", "*.DCM info...",
                                                "All orders Wave Info...", "Global Fit  && Create FDS file",
                                                "Vacuum To Air (Current Order)", "Air to Vacuum (Current Order)"}));
  actions["menuVacAir"]->trigger();
  EXPECT_EQ(r.Wavelength(1, 1), VacuumAirWavelength(50000000, true));
  // A refractive index of air near 1.00028 takes roughly 14000 off 50000000, so a drop of more
  // than 10000 shows that the conversion ran in the right direction.
  EXPECT_LT(r.Wavelength(1, 1), 50000000 - 10000);
  EXPECT_EQ(repaints, 1);
  // Without its marks file the information entry says so.
  dialogs.answer(platform::Answer::OK);
  actions["menuCurveDisInfo"]->trigger();
  ASSERT_EQ(dialogs.records().size(), 1u);
  EXPECT_EQ(dialogs.records()[0].text, "Dispersion curve file is empty: /nonexistent/x.dcm");
  // The wavelength table is refused, with a message, while its window is not part of the program.
  dialogs.answer(platform::Answer::OK);
  actions["menuCurveAllWave"]->trigger();
  // The list still holds the first message, hence two.
  ASSERT_EQ(dialogs.records().size(), 2u);
  EXPECT_EQ(dialogs.records()[1].text, "The table \"Dispersion Curve info...\" is not available in this build.");
}

}  // namespace
}  // namespace telk::specbench
