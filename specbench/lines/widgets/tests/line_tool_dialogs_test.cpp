// The spectrum windows' line tools offscreen, reached through the main window's services: each dialog is shown
// modally with the busy flag set, driven through its controls, and its result checked.
#include "specbench/lines/widgets/line_tool_windows.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTimer>

#include "platform/files.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "platform/profile.hpp"
#include "specbench/common_window/widgets/common_window_widget.hpp"
#include "specbench/lines/spectroscopic_parallax.hpp"
#include "specbench/lines/widgets/ew_database_window_widget.hpp"
#include "specbench/app/spectrum_window_widget.hpp"
#include "specbench/shell/command_dispatch.hpp"
#include "specbench/shell/spectrum_settings.hpp"
#include "specbench/app/telk_fits_app.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

class LineToolDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    telk::testing::ensure_qt_application("specbench_widget_tests");
    platform::set_beside_program_dir_override(dir.path());
    dialogs.on_unanswered([](const platform::DialogRecord& r) { ADD_FAILURE() << "unanswered: " << r.text; });
    window = std::make_unique<TelkFitsMainWindow>(dialogs, settings, dir / "telk-fits.ini");
    window->attach(state, records);
    tools = &AttachLineToolServices(*window, window->services(), window->common_windows(), window->edition(),
                                    state, records, dialogs, dir / "telk-fits.ini");
    slot = records.append_slot();
    SpectrumRecord& r = records.record(slot);
    r.OrderCount = 1;
    r.PixelCount = 100;
    r.Flux.resize(100, 1, 1000.0f);
    r.Wavelength.resize(100, 1, 0);
    for (int i = 1; i <= 100; ++i) {
      r.Wavelength(static_cast<std::size_t>(i), 1) = 49980000 + 500 * (i - 1);
      const double v = 299792.458 * ((49980000 + 500 * (i - 1)) / 10000.0 - 5000.0) / 5000.0;
      r.Flux(static_cast<std::size_t>(i), 1) = static_cast<float>(1000.0 * (1.0 - 0.5 * std::exp(-0.5 * v * v / 25.0)));
    }
    r.FilePath = (dir / "star.fits").string();
    r.CurrentOrder = 1;
  }
  void TearDown() override {
    window.reset();
    platform::set_beside_program_dir_override(std::nullopt);
  }
  // Runs `drive` on the modal dialog once it shows; the busy flag must be set meanwhile.
  void when_shown(std::function<void(QWidget&)> drive) {
    auto* timer = new QTimer(window.get());
    QObject::connect(timer, &QTimer::timeout, [this, timer, drive] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || !modal->isVisible()) return;
      timer->stop();
      timer->deleteLater();
      EXPECT_TRUE(state.ModalBusyFlag);
      drive(*modal);
    });
    timer->start(10);
  }
  static void type(QWidget& d, const char* name, const char* text) {
    auto* e = d.findChild<QLineEdit*>(name);
    ASSERT_NE(e, nullptr) << name;
    e->setText(text);
    emit e->textEdited(text);
  }
  static void click(QWidget& d, const char* name) {
    auto* b = d.findChild<QPushButton*>(name);
    ASSERT_NE(b, nullptr) << name;
    b->click();
  }
  static std::string text_of(QWidget& d, const char* name) {
    if (auto* e = d.findChild<QLineEdit*>(name)) return e->text().toStdString();
    if (auto* l = d.findChild<QLabel*>(name)) return l->text().toStdString();
    if (auto* p = d.findChild<QPlainTextEdit*>(name)) return p->toPlainText().toStdString();
    ADD_FAILURE() << "no control " << name;
    return {};
  }

  telk::testing::ScratchDir dir;
  platform::ScriptedDialogs dialogs;
  SpectrumSettings settings;
  ProgramState state;
  SpectrumSlots records;
  std::unique_ptr<TelkFitsMainWindow> window;
  int16_t slot = 0;
  LineTools* tools = nullptr;
};

TEST_F(LineToolDialogs, SpectroscopicParallaxAndColumnDensity) {
  bool seen = false;
  when_shown([&](QWidget& d) {
    seen = true;
    EXPECT_EQ(d.windowTitle().toStdString(), "Spectral parallax");
    // The option buttons carry the tables' captions; the frame names the relation of this edition.
    for (int t = 0; t < 4; ++t) {
      auto* option = d.findChild<QRadioButton*>(QString("Option%1").arg(t + 1));
      ASSERT_NE(option, nullptr);
      EXPECT_EQ(option->text().toStdString(), ParallaxTables()[static_cast<std::size_t>(t)].caption);
    }
    EXPECT_EQ(d.findChild<QRadioButton*>("Option2")->text().toStdString(),
              "2000 journal calibration of absolute magnitudes");
    auto* frame = d.findChild<QGroupBox*>();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->title().toStdString(), " By interstellar CaII (distance from the K and H equivalent widths)");
    auto* grid = d.findChild<QTableWidget*>("MSFlexGrid1");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->item(10, 0)->text().toStdString(), "B2");
    emit grid->cellClicked(10, 1);
    EXPECT_EQ(text_of(d, "TextMv"), "-2.45");
    EXPECT_EQ(text_of(d, "answer"), "d(pc) = 31");
    EXPECT_EQ(d.windowTitle().toStdString(), "Spectral parallax: B2V");
    type(d, "TextcaIIK", "100");
    type(d, "TextCaIIH", "50");
    EXPECT_EQ(text_of(d, "answer"), "d(pc)=338");
    click(d, "Command2");
  });
  window->services().spectroscopic_parallax(slot);
  EXPECT_TRUE(seen);
  EXPECT_FALSE(state.ModalBusyFlag);

  when_shown([&](QWidget& d) {
    type(d, "Text1", "0.1");
    type(d, "Text2", "3933.66");
    type(d, "Text3", "0.6267");
    click(d, "Command1");
    EXPECT_EQ(text_of(d, "Text4"), "1.1648E+012");
    click(d, "Command2");
  });
  window->services().column_density(slot);
}

// The classic build's windows: the CaII frame names the earlier relation and answers each text alone; the column
// density shows a zero for an EW of 0.
TEST_F(LineToolDialogs, ClassicParallaxAndColumnDensity) {
  window = std::make_unique<TelkFitsMainWindow>(dialogs, settings, dir / "telk-fits.ini", Edition::Classic);
  window->attach(state, records);
  AttachLineToolServices(*window, window->services(), window->common_windows(), window->edition(),
                         state, records, dialogs, dir / "telk-fits.ini");
  bool seen = false;
  when_shown([&](QWidget& d) {
    seen = true;
    auto* frame = d.findChild<QGroupBox*>();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->title().toStdString(), kCaIIFrameCaptionClassic);
    type(d, "TextcaIIK", "60");
    EXPECT_EQ(text_of(d, "answer"), "d(pc)=262");
    type(d, "TextCaIIH", "50");
    EXPECT_EQ(text_of(d, "answer"), "d(pc)=331");
    click(d, "Command2");
  });
  window->services().spectroscopic_parallax(slot);
  EXPECT_TRUE(seen);

  seen = false;
  when_shown([&](QWidget& d) {
    seen = true;
    type(d, "Text1", "0");
    type(d, "Text2", "3933.66");
    type(d, "Text3", "0.6267");
    click(d, "Command1");
    EXPECT_EQ(text_of(d, "Text4"), "0.0000E+000");
    type(d, "Text3", "0");
    click(d, "Command1");
    EXPECT_EQ(text_of(d, "Text4"), "error");
    click(d, "Command2");
  });
  window->services().column_density(slot);
  EXPECT_TRUE(seen);
}

TEST_F(LineToolDialogs, FluxCalibrationCopiesItsCurvesToTwoCommonWindows) {
  telk::testing::write_file(dir / "std.txt", "TELK FLUX DATA (DO NOT EDIT THIS FILE!)\r\nx\r\n1 0\r\n5000 1000000\r\n");
  telk::testing::write_file(dir / "telk-fits.ini",
                            "[FluxCalib]\r\nPrimaryMirror=1\r\nSecondaryMirror=0.3\r\n"
                            "UseExtinctionCurve=0\r\nfileStandardStar=" +
                                (dir / "std.txt").string() + "\r\n");
  const int16_t before = window->common_windows().records().open_count();
  when_shown([&](QWidget& d) {
    EXPECT_EQ(text_of(d, "TextPrimaryMirror"), "1");
    type(d, "TextGain", "2");
    type(d, "TextExposure", "10");
    click(d, "OKButton");
    EXPECT_NE(text_of(d, "TextReport").find("Telescope miror area = .714712"), std::string::npos);
    EXPECT_EQ(d.findChild<QPushButton*>("CancelButton")->text().toStdString(), "Close");
    // The progress frame ran to the standard's one point and hid with the rows.
    EXPECT_FALSE(d.findChild<QWidget*>("Frame6")->isVisible());
    EXPECT_EQ(d.findChild<QProgressBar*>("ProgressBar1")->value(), 100);
    click(d, "CloseAndPlotButton");
  });
  window->services().flux_calibration(slot);
  CommonWindowRecords& commons = window->common_windows().records();
  ASSERT_EQ(commons.open_count(), before + 2);
  const CommonWindowRecord& ratio = commons.record(static_cast<int16_t>(before + 1));
  ASSERT_EQ(ratio.DatasetCount, 1);
  ASSERT_EQ(ratio.dataset(1).YData.size(), 1u);
  // the line core: 500 ADU; 100 x (2 x 500 / 10 / 0.714712) / 150.92
  EXPECT_NEAR(ratio.dataset(1).YData[0], 100.0 * (100.0 / (M_PI * 0.2275)) / (1.5092e7 * 0.05 / 5000.0), 1e-9);
}

TEST_F(LineToolDialogs, MeanProfileAndClipboardOptions) {
  telk::testing::write_file(dir / "lines.sel", "5000.0\r\n");
  dialogs.answer_path(dir / "lines.sel");
  when_shown([&](QWidget& d) {
    click(d, "Label5");
    type(d, "Text3", "20");
    click(d, "Command1");
    EXPECT_EQ(text_of(d, "Text4"), "Line: 5000 A\n N=1 : Ord:1\n");
    // The report and the list label are back; the progress text and bar, which ran over the list, are hidden.
    EXPECT_TRUE(d.findChild<QWidget*>("Text4")->isVisible());
    EXPECT_TRUE(d.findChild<QWidget*>("Label5")->isVisible());
    EXPECT_FALSE(d.findChild<QWidget*>("Label6")->isVisible());
    EXPECT_FALSE(d.findChild<QWidget*>("ProgressBar1")->isVisible());
    EXPECT_EQ(d.findChild<QLabel*>("Label6")->text().toStdString(), "1 out of 1");
    EXPECT_EQ(d.findChild<QProgressBar*>("ProgressBar1")->value(), 100);
    auto* plot = d.findChild<QLabel*>("Picture1");
    ASSERT_NE(plot, nullptr);
    EXPECT_FALSE(plot->pixmap().isNull());
    click(d, "Command2");
  });
  window->services().mean_profile(slot);
  EXPECT_EQ(platform::Profile::load(dir / "telk-fits.ini").get("MeanProfile", "RVrange"), "20");

  state.EwClipboardColumns = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0};
  window->services().ew_clipboard_options(slot);
  auto* options = window->findChild<QDialog*>("FormEWclipboardOptions");
  ASSERT_NE(options, nullptr);
  EXPECT_TRUE(options->isVisible());
  EXPECT_FALSE(options->isModal());
  EXPECT_EQ(options->windowTitle().toStdString(), "Clipboard Options");
  for (int k = 0; k < 11; ++k) options->findChild<QCheckBox*>(QString("Check1_%1").arg(k))->setChecked(k == 8);
  options->findChild<QRadioButton*>("Option1_1")->setChecked(true);
  click(*options, "Command1");
  QApplication::processEvents();
  EXPECT_EQ(state.EwClipboardColumns[8], 1);
  EXPECT_EQ(state.EwClipboardColumns[0], 0);
  EXPECT_EQ(state.EwClipboardMilliAngstrom, -1);
  EXPECT_EQ(platform::Profile::load(dir / "telk-fits.ini").get("EWclipboard", "EWcliboard_milliAngstrom"), "1");
}

TEST_F(LineToolDialogs, SpectrumWindowCalcItemsOpenTheTools) {
  window->show();
  ASSERT_TRUE(window->open_spectrum_window(slot));
  SpectrumWindowWidget* sw = window->spectrum_window(slot);
  ASSERT_NE(sw, nullptr);
  for (const char* name : {"menuEWdatabase", "menuEWclipboardOptions", "menuCalcSpectroscopicParallax",
                           "menuCalcColumnDensity", "menuAddTotalFlux", "menuCalcMeanProfile"}) {
    SCOPED_TRACE(name);
    ASSERT_NE(sw->action(name), nullptr);
    EXPECT_TRUE(sw->action(name)->isEnabled());
  }
  sw->action("menuEWdatabase")->trigger();
  ASSERT_NE(tools->database_window(), nullptr);
  EXPECT_TRUE(tools->database_window()->isVisible());
  EXPECT_EQ(state.EwDatabasePath, dir / "NewDatabase.ewd");
  EXPECT_EQ(tools->database_window()->windowTitle().toStdString(), "EW database: " + (dir / "NewDatabase.ewd").string());
  tools->database_window()->close();
}

}  // namespace
}  // namespace telk::specbench
