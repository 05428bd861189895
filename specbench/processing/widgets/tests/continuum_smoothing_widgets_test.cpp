// The continuum and smoothing commands as a user reaches them in the main window, offscreen: Continuum Make with
// Approach through the yes/no frame, Use Continuum and Set Divided items, the toolbar's smoothing, the PolyLine
// tool window of "CONTI", and the smoothing-filters window.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTimer>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/files/marks_files.hpp"
#include "specbench/processing/widgets/auto_continuum_window.hpp"
#include "specbench/app/continuum_smoothing_services.hpp"
#include "specbench/processing/widgets/savgol_window.hpp"
#include "specbench/shell/command_dispatch.hpp"
#include "specbench/app/telk_fits_app.hpp"
#include "specbench/app/spectrum_window_widget.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

// Builds a small FITS image in memory: header cards, then big-endian 32-bit floats, one identical
// row per order. The flux is a ramp of 1000 + i with a Gaussian dip 400 deep at i = pixels / 2. As
// i starts at 0, pixel 20 counted from 1 holds 1019, a number the tests rely on.
std::string star_spectrum(int orders, int pixels) {
  std::string bytes = telk::testing::header(
      {telk::testing::value_card("SIMPLE", "T"), telk::testing::value_card("BITPIX", "-32"),
       telk::testing::value_card("NAXIS", "2"), telk::testing::value_card("NAXIS1", std::to_string(pixels)),
       telk::testing::value_card("NAXIS2", std::to_string(orders)), "OBJECT  = 'STAR'"});
  for (int k = 0; k < orders * pixels; ++k) {
    const int i = k % pixels;
    const float v = static_cast<float>(1000.0 + i - 400.0 * std::exp(-0.5 * std::pow((i - pixels / 2.0) / 3.0, 2)));
    uint32_t u;
    // Copies the bit pattern of the float; a pointer cast would break the aliasing rules.
    std::memcpy(&u, &v, 4);
    // FITS stores the highest byte first, so 1000.0 goes out as 44 7A 00 00 whatever the byte
    // order of the host.
    for (int s = 24; s >= 0; s -= 8) bytes.push_back(static_cast<char>((u >> s) & 0xff));
  }
  // FITS files consist of 2880-byte blocks. The rounding takes 4480 bytes to 5760 and leaves an
  // exact multiple as it is.
  bytes.resize((bytes.size() + 2879) / 2880 * 2880, '\0');
  return bytes;
}

// Gives each test a shown main window with a two-order, 200-pixel spectrum open in it. Dialogs are
// scripted, so tests can read the messages afterwards.
class ContinuumSmoothingShown : public ::testing::Test {
 protected:
  void SetUp() override {
    telk::testing::ensure_qt_application("specbench_widget_tests");
    dialogs.set_default_answer(platform::Answer::OK);
    dialogs.on_unanswered([](const platform::DialogRecord&) {});
    main_window = std::make_unique<TelkFitsMainWindow>(dialogs, settings, dir / "telk-fits.ini");
    main_window->attach(state, records);
    // The services are attached before the spectrum is opened, so its window finds them in place.
    AttachContinuumSmoothingServices(*main_window, records, state, settings, dialogs, dir / "telk-fits.ini");
    main_window->resize(1200, 900);
    main_window->show();
    telk::testing::write_file(dir / "star.fits", star_spectrum(2, 200));
    CommandDispatcher d(state, settings, records, dialogs,
                        DispatchServices{.start_program = {},
                                         .open_spectrum_window = [this](int16_t s) { return main_window->open_spectrum_window(s); },
                                         .yield = [] { QApplication::processEvents(); },
                                         .open_200_in_dialog = {},
                                         .open_common_window = {},
                                         .place_project_window = {}});
    slot = d.OpenSpectrumFile(dir / "star.fits");
    QApplication::processEvents();
    w = main_window->spectrum_window(slot);
    // A fatal failure here makes the test framework skip the test body, so the tests can use w
    // without checking it.
    ASSERT_NE(w, nullptr);
  }
  void TearDown() override {
    // Silent mode keeps the closing of a changed spectrum from asking questions.
    settings.SilentMode = true;
    main_window->mdi()->closeAllSubWindows();
    QApplication::processEvents();
  }
  SpectrumRecord& r() { return records.record(slot); }
  telk::testing::ScratchDir dir;
  platform::ScriptedDialogs dialogs;
  ProgramState state;
  SpectrumSettings settings;
  SpectrumSlots records;
  // Declared after the dialogs, state, settings and records it works with, so it is destroyed
  // before them.
  std::unique_ptr<TelkFitsMainWindow> main_window;
  int16_t slot = 0;
  SpectrumWindowWidget* w = nullptr;
};

TEST_F(ContinuumSmoothingShown, ContinuumMakeApproachSavesAndDividesThroughTheFrame) {
  ASSERT_TRUE(w->action("mode:MAKECONTINUUM")->isEnabled());
  w->action("mode:MAKECONTINUUM")->trigger();
  QApplication::processEvents();
  EXPECT_EQ(r().Mode, "MAKECONTINUUM");
  EXPECT_TRUE(w->action("Approach")->isVisible());
  ModeWorkState& work = w->logic().modes().work();
  // Marks count from 1: element 0 is filler and not part of cont_count. They are entered out of
  // order on purpose, since the file read below must hold them sorted by pixel.
  work.cont_count = 3;
  work.cont_x = {0.0f, 150.0f, 20.0f, 90.0f};
  work.cont_y = {0.0f, 1150.0f, 1020.0f, 1090.0f};
  w->action("Approach")->trigger();
  EXPECT_TRUE(w->question_frame()->isVisibleTo(w));
  EXPECT_EQ(w->question_frame()->findChild<QPushButton*>("Command1")->text(), "save marks");
  // The same button answers two questions in turn: the first click saves the marks, the second
  // divides.
  w->question_frame()->findChild<QPushButton*>("Command1")->click();
  EXPECT_EQ(w->question_frame()->findChild<QPushButton*>("Command1")->text(), "divide");
  EXPECT_EQ(w->logic().continuum_curve.size(), 200u);
  w->question_frame()->findChild<QPushButton*>("Command1")->click();
  EXPECT_FALSE(w->question_frame()->isVisibleTo(w));
  EXPECT_EQ(r().Mode, "");
  EXPECT_FALSE(w->action("Approach")->isVisible());
  // Flags are indexed by order from 1, and -1 means set.
  EXPECT_EQ(r().DividedFlags[1], -1);
  EXPECT_NEAR(r().Flux(20, 1), 1019.0 / 1020.0, 1e-6) << "pixel 20 holds 1019 under the mark at 1020";
  const auto marks = ReadOrderMarksFile(r().CcmPath, 1);
  ASSERT_TRUE(marks);
  EXPECT_EQ(marks.value().x, (std::vector<float>{20.0f, 90.0f, 150.0f}));

  // Use Continuum on order 2 from the saved marks of order 1 is "not prepared"; Set Divided marks order 2.
  r().CurrentOrder = 2;
  // Drops earlier messages so that the comparison sees only the answer of the next command.
  dialogs.clear();
  w->action("UseContinuum")->trigger();
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"order 2 not prepared"}));
  w->action("SetDivided")->trigger();
  EXPECT_EQ(r().DividedFlags[2], -1);
  EXPECT_FALSE(w->action("ConvLorentz")->isEnabled());
  EXPECT_FALSE(w->action("SmoothMedianAll")->isEnabled());
  EXPECT_TRUE(w->action("ConvGauss")->isEnabled());
}

TEST_F(ContinuumSmoothingShown, SilentModeSavesWithoutAskingButStillAsksToDivide) {
  settings.SilentMode = true;
  w->action("mode:MAKECONTINUUM")->trigger();
  ModeWorkState& work = w->logic().modes().work();
  work.cont_count = 2;
  work.cont_x = {0.0f, 20.0f, 150.0f};
  work.cont_y = {0.0f, 1020.0f, 1150.0f};
  // The key goes straight to the input logic and not through a menu action, so show_mode_state has
  // to be called by hand before the frame is checked.
  w->logic().input().key_down(121, 0);  // F10
  w->logic().input().key_up(121, 0);
  w->show_mode_state();
  ASSERT_TRUE(w->question_frame()->isVisibleTo(w));
  EXPECT_EQ(w->question_frame()->findChild<QPushButton*>("Command1")->text(), "divide");
  EXPECT_TRUE(std::filesystem::exists(r().CcmPath)) << "saved without the question";
  w->question_frame()->findChild<QPushButton*>("Command2")->click();  // escape
  // Refusing to divide leaves the mode active and the order undivided, although the marks are
  // already on disk.
  EXPECT_EQ(r().Mode, "MAKECONTINUUM");
  EXPECT_EQ(r().DividedFlags[1], 0);
}

TEST_F(ContinuumSmoothingShown, ToolbarSmoothingAndThePolyLineToolWindow) {
  // The toolbar acts on the active spectrum window, so that is set before its items are refreshed.
  main_window->mdi()->setActiveSubWindow(w->sub_window());
  QApplication::processEvents();
  main_window->update_toolbar();
  QAction* smooth3 = main_window->findChild<QAction*>("Smooth3");
  ASSERT_NE(smooth3, nullptr);
  EXPECT_TRUE(smooth3->isEnabled());
  // Pixel 100 is next to the centre of the dip, where smoothing must change the flux; on the
  // straight ramp a symmetric filter could leave it equal.
  const float before = r().Flux(100, 1);
  smooth3->trigger();
  EXPECT_NE(r().Flux(100, 1), before);
  EXPECT_EQ(r().SavedFlags[1], 0);

  w->action("mode:CONTI")->trigger();
  QApplication::processEvents();
  EXPECT_EQ(r().Mode, "CONTI");
  auto* tool = main_window->findChild<AutoContinuumWidget*>("FormConti");
  ASSERT_NE(tool, nullptr);
  EXPECT_TRUE(tool->isVisible());
  EXPECT_TRUE(tool->windowFlags() & Qt::WindowStaysOnTopHint);
  tool->segment_box()->setText("10");
  tool->do_it_button()->click();
  // The click replaces the entry of 10 by 20 and still divides the order.
  EXPECT_EQ(tool->segment_box()->text(), "20");
  EXPECT_EQ(r().DividedFlags[1], -1);
  EXPECT_EQ(r().WorkFlux.size2(), 2u);
  tool->findChild<QPushButton*>("Command2")->click();  // End
  // Objects released with deleteLater go only when their deferred delete event is handled; sending
  // it here makes the findChild check below meaningful.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(r().Mode, "");
  EXPECT_TRUE(r().WorkFlux.empty());
  EXPECT_EQ(main_window->findChild<AutoContinuumWidget*>("FormConti"), nullptr);
}

TEST_F(ContinuumSmoothingShown, SmoothingFiltersWindowPreviewsAndAppliesSavitzkyGolay) {
  const float edge = r().Flux(1, 1);
  const float inner = r().Flux(100, 1);
  bool seen = false;
  // Triggering the action blocks inside the modal window, so the clicks are queued beforehand and
  // run in its event loop.
  QTimer::singleShot(0, [&] {
    auto* d = dynamic_cast<SavGolWidget*>(QApplication::activeModalWidget());
    if (!d) {
      // If the platform reports no active modal widget, the visible top-level windows are searched
      // instead.
      for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* s = dynamic_cast<SavGolWidget*>(top); s && s->isVisible()) d = s;
    }
    // A failed assertion leaves only this lambda, so the test body checks the seen flag
    // separately.
    ASSERT_NE(d, nullptr);
    seen = true;
    d->preview_button()->click();
    // A successful apply accepts the dialog, which lets the blocked trigger call return.
    d->apply_current_button()->click();
  });
  w->action("SmoothSavGol")->trigger();
  EXPECT_TRUE(seen);
  EXPECT_FALSE(state.ModalBusyFlag);
  EXPECT_EQ(r().Flux(1, 1), edge) << "the first NL pixels keep their flux";
  EXPECT_NE(r().Flux(100, 1), inner);
  EXPECT_EQ(r().SavedFlags[1], 0);
  EXPECT_TRUE(std::filesystem::exists(dir / "telk-fits.ini"));
}

// Entering the smoothing mode and finishing without any filter must not mark the order as changed.
TEST_F(ContinuumSmoothingShown, SmoothingMacroFinishWithoutStepLeavesTheOrderSaved) {
  w->action("mode:SMOOTHING")->trigger();
  EXPECT_EQ(r().Mode, "SMOOTHING");
  // While the mode runs, the Close action carries the text Finish and ends the mode.
  EXPECT_EQ(w->action("Close")->text().toStdString(), "Finish");
  w->action("Close")->trigger();
  EXPECT_EQ(r().Mode, "");
  EXPECT_EQ(r().SavedFlags[1], -1);
}

// The hand profile: "Approach" in "CALCEWHAND" draws the spline through the knots and "apply" hands it to the
// lines commands, which open the record prompt with its width and keep its bisector.
TEST_F(ContinuumSmoothingShown, HandProfileApplyOpensTheRecordPromptAndTakesTheBisector) {
  // Sets up a normalized order directly: flagged as divided, level 1 and flat flux, so the only
  // line is the one drawn by hand.
  r().DividedFlags[1] = -1;
  r().ContinuumLevel = 1.0;
  for (int p = 1; p <= 200; ++p) r().Flux(p, 1) = 1.0f;
  w->action("mode:CALCEW")->trigger();
  ASSERT_EQ(r().Mode, "CALCEW") << dialogs.transcript();
  SpectrumWindow& logic = w->logic();
  ASSERT_TRUE(logic.modes().enter("CALCEWHANDINIT"));
  // Each click becomes a knot on the continuum; together they bound the profile at pixels 80 and
  // 120.
  for (double x : {80.0, 120.0}) {
    logic.input().mouse_move(0, 0, x, 1.0);
    logic.input().mouse_up(1, 0, x, 1.0);
  }
  ASSERT_EQ(r().Mode, "CALCEWHAND");
  ModeWorkState& work = logic.modes().work();
  ASSERT_EQ(work.cont_count, 2);
  // Room for the filler element and three knots. The third, the bottom of the dip at pixel 100, is
  // written in directly and the count raised to match.
  work.cont_x.resize(4);
  work.cont_y.resize(4);
  work.cont_x[3] = 100.0f;
  work.cont_y[3] = 0.6f;
  work.cont_count = 3;
  w->show_mode_state();
  ASSERT_TRUE(w->action("Approach")->isVisible());
  w->action("Approach")->trigger();
  QApplication::processEvents();
  auto* yes = w->question_frame()->findChild<QPushButton*>("Command1");
  ASSERT_TRUE(w->question_frame()->isVisibleTo(w));
  EXPECT_EQ(yes->text(), "apply");
  yes->click();
  QApplication::processEvents();
  EXPECT_EQ(r().Mode, "CALCEWHAND");
  // The knots are used up while the mode stays on.
  EXPECT_EQ(work.cont_count, 0);
  EXPECT_TRUE(logic.input().state().hand_profile_present);
  // The prompt shows the width of the dip: the trapezoid sum of 1 - curve over 80..120 at the file's step.
  ASSERT_TRUE(w->write_frame()->isVisibleTo(w));
  const std::vector<float>& curve = logic.continuum_curve;
  // Mean step per pixel over the 40 intervals, with the factor 10000 bringing it to the unit of
  // the prompt.
  const double step = (r().Wavelength(120, 1) - r().Wavelength(80, 1)) / 40.0 / 10000.0;
  double area = 0.0;
  // One trapezoid is the mean of the two depths 1 - curve, hence the 2.0; curve[p - 1] belongs to
  // pixel p.
  for (int p = 80; p < 120; ++p) area += 0.5 * (2.0 - curve[p - 1] - curve[p]) * step;
  ASSERT_GT(area, 0.0);
  auto* box = w->write_frame()->findChild<QLineEdit*>("Text1");
  ASSERT_NE(box, nullptr);
  // Compared as a ratio, so the tolerance is two percent whatever the size of the width.
  EXPECT_NEAR(std::stod(box->text().toStdString()) / area, 1.0, 0.02) << box->text().toStdString();
  EXPECT_GT(work.bisector_count, 1);
}

// The bisector frame: shown in "CALCBISECTOR"; "apply" takes the median of the width in its box, "restore"
// rereads the order from the file, "divide" is Use Continuum of the current order.
TEST_F(ContinuumSmoothingShown, BisectorFrameButtons) {
  w->action("mode:CALCBISECTOR")->trigger();
  QApplication::processEvents();
  ASSERT_EQ(r().Mode, "CALCBISECTOR");
  auto* frame = w->findChild<QFrame*>("FrameBisec");
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->isVisibleTo(w));
  auto* width = frame->findChild<QLineEdit*>("TextBisecMedFit");
  ASSERT_NE(width, nullptr);
  EXPECT_EQ(width->text(), "21");
  EXPECT_EQ(width->toolTip(), "Median filter width");
  ASSERT_NE(frame->findChild<QCheckBox*>("Check1"), nullptr);
  const float original = r().Flux(50, 1);
  r().Flux(50, 1) = 1e5f;  // a spike
  // With five values one spike cannot win the median: around pixel 50 the neighbours hold 1047 to
  // 1051, so the result stays below 1100.
  width->setText("5");
  frame->findChild<QPushButton*>("CommandBisecMedFit")->click();
  EXPECT_LT(r().Flux(50, 1), 1100.0f);
  EXPECT_EQ(r().SavedFlags[1], 0);
  frame->findChild<QPushButton*>("CommandBisecRestore")->click();
  // Exact equality holds because the order is reread from the file and not computed back.
  EXPECT_EQ(r().Flux(50, 1), original);
  dialogs.clear();
  frame->findChild<QPushButton*>("CommandBisecNormal")->click();
  // Use Continuum's own refusal: no continuum marks for this spectrum.
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"File " + (dir / "star.ccm").string() + " not found"}));
  settings.SilentMode = true;  // Exit without the question
  w->logic().modes().menuClose_Click();
  w->show_mode_state();
  EXPECT_FALSE(frame->isVisibleTo(w));
}

}  // namespace
}  // namespace telk::specbench
