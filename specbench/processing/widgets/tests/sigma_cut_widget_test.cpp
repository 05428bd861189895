// "Bad pixels > Auto" of telk20t's spectrum window offscreen: the smoothing window opens as the cut of noisy
// edges with its four boxes and no filter frames, its "Apply" cuts the noisy edge of an order, records the cut
// while "Write Cutted edges info" is on, and closes; telk-fits has no such item.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <cmath>

#include "platform/files.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "platform/profile.hpp"
#include "specbench/files/cut_edges.hpp"
#include "specbench/app/continuum_smoothing_services.hpp"
#include "specbench/processing/widgets/savgol_window.hpp"
#include "specbench/app/tests/shown_spectrum_window.hpp"
#include "tools/testsupport/fits_fixtures.hpp"

namespace telk::specbench {
namespace {

// Two orders of 200 pixels: 1000 + 0.5 k with a +-1 ripple, order 1 with a +-40 ripple on pixels 1..20.
float Flux(int k, int row) {
  const double ripple = std::sin(k * 2.39996) * (row == 1 && k <= 20 ? 40.0 : 1.0);
  return static_cast<float>(1000.0 + 0.5 * k + ripple);
}

// The shown main window of the given edition with the continuum and smoothing services, and a spectrum open.
class SigmaCutShown : public testing::ShownSpectrumWindow {
 protected:
  void open(Edition edition) {
    main_window->mdi()->closeAllSubWindows();
    main_window.reset();
    settings.edition = edition;
    ini = dir / (edition == Edition::Classic ? "telk20t.ini" : "telk-fits.ini");
    main_window = std::make_unique<TelkFitsMainWindow>(dialogs, settings, ini, edition);
    main_window->attach(state, records);
    AttachContinuumSmoothingServices(*main_window, records, state, settings, dialogs, ini);
    main_window->resize(1200, 900);
    main_window->show();
    QApplication::processEvents();
    telk::testing::write_file(dir / "star.fits", telk::testing::float_image(200, 2, Flux));
    w = open_file(dir / "star.fits");
    ASSERT_NE(w, nullptr);
    slot = w->logic().my100();
  }
  void TearDown() override {
    platform::set_beside_program_dir_override(std::nullopt);
    ShownSpectrumWindow::TearDown();
  }
  SpectrumRecord& r() { return records.record(slot); }
  std::filesystem::path ini;
  int16_t slot = 0;
  SpectrumWindowWidget* w = nullptr;
};

TEST_F(SigmaCutShown, AutoOfTelk20tCutsTheNoisyEdgeRecordsItAndCloses) {
  open(Edition::Classic);
  platform::set_beside_program_dir_override(dir.path());
  settings.SaveCuttedEdges = true;
  QAction* item = w->action("menuCurveBadPixelsAutoCut");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->text().toStdString(), "Auto");
  bool in_bad_pixels = false;
  for (QObject* o : item->associatedObjects())
    if (auto* m = qobject_cast<QMenu*>(o)) in_bad_pixels = m->title() == "Bad pixels";
  EXPECT_TRUE(in_bad_pixels);

  bool seen = false, busy = false;
  SavGolWidget* shown = nullptr;
  QTimer::singleShot(0, [&] {
    auto* d = dynamic_cast<SavGolWidget*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    shown = d;
    seen = true;
    busy = state.ModalBusyFlag;
    EXPECT_EQ(d->windowTitle().toStdString(), "Cut noisy edges using Sigma-Clip");
    const std::pair<const char*, const char*> boxes[] = {
        {"TextSigmaClip", "3"}, {"TextSegments", "10"}, {"TextOrd1", "1"}, {"TextOrd2", "2"}};
    for (auto [name, value] : boxes) {
      auto* e = d->findChild<QLineEdit*>(name);
      ASSERT_NE(e, nullptr) << name;
      EXPECT_TRUE(e->isVisible()) << name;
      EXPECT_EQ(e->text().toStdString(), value) << name;
    }
    for (int k = 1; k <= 4; ++k) EXPECT_FALSE(d->frame(k)->isVisible()) << k;
    EXPECT_FALSE(d->apply_all_button()->isVisible());
    EXPECT_FALSE(d->apply_current_button()->isVisible());
    EXPECT_EQ(d->preview_button()->text().toStdString(), "Apply");
    d->preview_button()->click();
    EXPECT_FALSE(d->isVisible()) << "the window closes after the cut";
  });
  const float kept = r().Flux(21, 1);
  item->trigger();
  ASSERT_TRUE(seen);
  EXPECT_TRUE(busy);
  EXPECT_FALSE(state.ModalBusyFlag);
  // Order 1: pixels 1..21 take the flux of pixel 21; order 2 has no noisy edge.
  for (int k = 1; k <= 21; ++k) EXPECT_EQ(r().Flux(k, 1), kept) << k;
  EXPECT_EQ(r().Flux(22, 1), Flux(22, 1));
  for (int k = 1; k <= 200; ++k) ASSERT_EQ(r().Flux(k, 2), Flux(k, 2)) << k;
  EXPECT_EQ(r().SavedFlags[1], 0);
  EXPECT_EQ(telk::testing::read_file(dir / kCutEdgesRecordFile), "1,-21,\"" + (dir / "star.fits").string() + "\"\r\n");
  EXPECT_EQ(platform::Profile::load(ini).get("Smoothing", "Sigma_Segments"), "10");
}

TEST_F(SigmaCutShown, NoAutoItemInTelkFits) {
  open(Edition::Telk30);
  EXPECT_EQ(w->action("menuCurveBadPixelsAutoCut"), nullptr);
  EXPECT_NE(w->action("MenuCurveCutEdges"), nullptr);
}

}  // namespace
}  // namespace telk::specbench
