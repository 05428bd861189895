// Offscreen smoke test of the "Extraction options" dialog: it opens on its first page with "Extract" disabled,
// going through the pages enables it, and Extract runs the batch in the processing view.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>

#include "imagebench/extraction/extract_image.hpp"
#include "imagebench/extraction/extraction_options_widget.hpp"
#include "imagebench/extraction/integration.hpp"
#include "tools/echelle_synth/echelle_synth.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "platform/gui/widgets/screen_fit.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::extraction {
namespace {

QPushButton* button(QWidget* w, const QString& text) {
  for (auto* b : w->findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

// The window's context for a square frame "star.fits" of `size` pixels in the scratch folder.
ExtractionOptionsContext context(const telk::testing::ScratchDir& dir, platform::ScriptedDialogs& dialogs,
                                 ExtractionSettings& settings, std::string& mask, int size) {
  ExtractionOptionsContext ctx;
  ctx.dialogs = &dialogs;
  ctx.settings = &settings;
  ctx.current_mask_path = &mask;
  ctx.image_path = (dir / "star.fits").string();
  ctx.naxis1 = size;
  ctx.naxis2 = size;
  ctx.ini_path = dir / "telk.ini";
  return ctx;
}

template <class W>
W* titled(QWidget* w, const QString& text) {
  for (auto* c : w->findChildren<W*>()) {
    if constexpr (std::is_same_v<W, QGroupBox>) {
      if (c->title() == text) return c;
    } else if (c->text() == text) {
      return c;
    }
  }
  return nullptr;
}

// Each test's window: the Qt application, a scratch folder (its "star.fits" the frame, its telk.ini the settings
// file), the scripted dialogs, the settings and the mask path the window is given.
class ExtractionOptionsWidgetSmoke : public ::testing::Test {
 protected:
  ExtractionOptionsWidgetSmoke() { telk::testing::ensure_qt_application("extraction_widget_tests"); }

  telk::testing::ScratchDir dir;
  platform::ScriptedDialogs dialogs;
  ExtractionSettings settings;
  std::string mask;
};

// The Y-cut offsets carry their tool tips, and the minimum search and fit offsets sit in their captioned frames.
TEST_F(ExtractionOptionsWidgetSmoke, BackgroundPageCaptionsAndToolTips) {
  ExtractionOptionsContext ctx = context(dir, dialogs, settings, mask, 1024);
  ctx.enter_extraction_mode = [] {};
  QString x1_tip, x2_tip;
  QStringList search_zone_labels, fit_region_labels;
  QTimer::singleShot(0, [&] {
    QWidget* w = QApplication::activeModalWidget();
    ASSERT_NE(w, nullptr);
    if (auto* l = titled<QLabel>(w, "X1 offset")) x1_tip = l->toolTip();
    if (auto* l = titled<QLabel>(w, "X2 offset")) x2_tip = l->toolTip();
    if (auto* g = titled<QGroupBox>(w, " Search zone"))
      for (auto* l : g->findChildren<QLabel*>()) search_zone_labels << l->text();
    if (auto* g = titled<QGroupBox>(w, "Fit region"))
      for (auto* l : g->findChildren<QLabel*>()) fit_region_labels << l->text();
    button(w, "Cancel")->click();
  });
  RunExtractionOptionsWindow(ctx, [](const ApplyOutcome&, ExtractionRunView&) {}, {}, nullptr);
  EXPECT_EQ(x1_tip.toStdString(), "First X");
  EXPECT_EQ(x2_tip.toStdString(), "Last X");
  search_zone_labels.sort();
  fit_region_labels.sort();
  EXPECT_EQ(search_zone_labels.join("|").toStdString(), " byX +/-| byY +/-");
  EXPECT_EQ(fit_region_labels.join("|").toStdString(), "left offset|right offset");
}

TEST_F(ExtractionOptionsWidgetSmoke, PagesGateExtractAndTheBatchRunsInTheProcessingView) {
  dialogs.set_default_answer(platform::Answer::OK);
  mask = "/data/star.msk";
  ExtractionOptionsContext ctx = context(dir, dialogs, settings, mask, 2048);
  int modes = 0;
  ctx.enter_extraction_mode = [&] { ++modes; };
  bool extract_enabled_at_open = true, extract_enabled_after_pages = false;
  std::string caption;
  int batches = 0;
  RunBatch batch = [&](const ApplyOutcome&, PictureRunView& view) {
    ++batches;
    view.set_caption("Extracting star.fits");
    view.set_progress_range(10);
    view.set_progress(5);
    view.picture().set_fore_colour({255, 255, 0});
    view.picture().line(10, 10, 200, 120);
    view.picture_drawn();
    view.yield();
    caption = QApplication::activeModalWidget()->windowTitle().toStdString();
    QApplication::activeModalWidget()->grab().save(QString::fromStdString((dir / "processing.png").string()));
  };
  QTimer::singleShot(0, [&] {
    QWidget* w = QApplication::activeModalWidget();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle().toStdString(), "Extraction options");
    extract_enabled_at_open = button(w, "Extract")->isEnabled();
    auto* tabs = w->findChild<QTabWidget*>();
    tabs->setCurrentIndex(1);
    QApplication::processEvents();
    if (const char* keep = std::getenv("TELK_KEEP_SCREENSHOTS"))
      w->grab().save(QString(keep) + "/extraction_options_background.png");
    tabs->setCurrentIndex(2);
    QApplication::processEvents();
    extract_enabled_after_pages = button(w, "Extract")->isEnabled();
    w->grab().save(QString::fromStdString((dir / "options.png").string()));
    if (const char* keep = std::getenv("TELK_KEEP_SCREENSHOTS")) {
      w->grab().save(QString(keep) + "/extraction_options.png");
    }
    button(w, "Extract")->click();
  });
  RunExtractionOptionsWindow(ctx, batch, {}, nullptr);
  EXPECT_FALSE(extract_enabled_at_open);
  EXPECT_TRUE(extract_enabled_after_pages);
  EXPECT_EQ(batches, 1);
  EXPECT_EQ(modes, 1);
  EXPECT_EQ(caption, "Extracting star.fits");
  EXPECT_TRUE(std::filesystem::exists(dir / "options.png"));
  EXPECT_TRUE(std::filesystem::exists(dir / "processing.png"));
  EXPECT_EQ(mask, "");  // cleared when the window opened
}

// The real engine in the processing view: a synthetic frame extracted with "Visualize processing" on; the window
// shows the last order's row and the file is written.
TEST_F(ExtractionOptionsWidgetSmoke, TheEngineDrawsItsRowsInTheProcessingView) {
  synth::FrameOptions o;
  o.width_px = 400;
  o.height_px = 300;
  o.order_count = 8;
  o.bitpix = -32;
  const synth::Frame f = synth::make_frame(o);
  std::string error;
  const std::string image = synth::write_frame(f, dir.path(), "star", &error).front().string();
  std::string msk = "CENTRAL\r\n8\r\n";
  for (int k = 1; k <= 8; ++k) {
    msk += " 5  " + std::to_string(100 + k) + "\r\n";
    for (int x = 1; x <= 400; x += 99) msk += std::to_string(x) + " " + std::to_string(f.geometry.centre_y(k, x)) + " ";
    msk += "\r\n";
  }
  telk::testing::write_file(dir / "star.msk", msk);
  dialogs.set_default_answer(platform::Answer::OK);
  mask = (dir / "star.msk").string();
  ExtractionOptionsContext ctx = context(dir, dialogs, settings, mask, 400);
  ctx.image_path = image;
  ctx.naxis2 = 300;
  ctx.enter_extraction_mode = [] {};
  ExtractionOutcome outcome;
  std::vector<MainViewPoint> points;
  RunBatch batch = [&](const ApplyOutcome& applied, ExtractionRunView& view) {
    ExtractionSettings s = settings;
    s.GraphicOutput = true;
    s.Aperture = 9;
    ExtractImageEngine engine;
    ExtractionJob job;
    job.object = "SynStarA";
    job.image_path = image;
    job.mask_path = (dir / "star.msk").string();
    job.settings = &s;
    job.ycut_spline_order = applied.ycut_spline_order;
    job.ycut_clip_iterations = applied.ycut_clip_iterations;
    outcome = engine.extract(job, view);
    QApplication::processEvents();
    QWidget* w = QApplication::activeModalWidget();
    w->grab().save(QString::fromStdString((dir / "engine.png").string()));
    if (const char* keep = std::getenv("TELK_KEEP_SCREENSHOTS")) w->grab().save(QString(keep) + "/extraction_engine.png");
  };
  QTimer::singleShot(0, [&] {
    QWidget* w = QApplication::activeModalWidget();
    ASSERT_NE(w, nullptr);
    auto* tabs = w->findChild<QTabWidget*>();
    tabs->setCurrentIndex(1);
    QApplication::processEvents();
    tabs->setCurrentIndex(2);
    QApplication::processEvents();
    button(w, "Extract")->click();
  });
  RunExtractionOptionsWindow(ctx, batch, [&](const std::vector<MainViewPoint>& p) {
    points.insert(points.end(), p.begin(), p.end());
  }, nullptr);
  EXPECT_EQ(outcome.kind, ExtractionOutcome::Kind::Written) << outcome.message;
  EXPECT_TRUE(std::filesystem::exists(dir / "star_v.fits"));
  EXPECT_TRUE(std::filesystem::exists(dir / "engine.png"));
  EXPECT_EQ(points.size(), 2u * 400u * 8u);  // both window edges of every column of every order
}

// The engine's stand-in: records the mask of each job and writes nothing.
class MaskRecorder : public ExtractionEngine {
 public:
  ExtractionOutcome extract(const ExtractionJob& job, ExtractionRunView&) override {
    masks.push_back(job.mask_path);
    ExtractionOutcome o;
    o.kind = ExtractionOutcome::Kind::Written;
    return o;
  }
  std::vector<std::string> masks;
};

// "Fixed Mask for All Images" checked, its mask chosen and applied; opened again (another image loaded meanwhile),
// the box is still checked with the mask's path in view, and Extract runs the batch through that mask. When the
// mask has gone, the closing message says why the image was not extracted.
TEST_F(ExtractionOptionsWidgetSmoke, AnAppliedFixedMaskIsShownAndUsedWhenTheWindowOpensAgain) {
  telk::testing::write_file(dir / "pol.msk", "ANALIZATOR\r\n2\r\n");
  const std::string pol = (dir / "pol.msk").string();
  mask = (dir / "star.msk").string();
  ExtractionOptionsContext ctx = context(dir, dialogs, settings, mask, 1024);
  ctx.enter_extraction_mode = [] {};

  // First opening: the box is clicked (the chooser answers pol.msk) and Apply pressed.
  dialogs.answer_path(dir / "pol.msk");
  QTimer::singleShot(0, [&] {
    QWidget* w = QApplication::activeModalWidget();
    ASSERT_NE(w, nullptr);
    titled<QCheckBox>(w, "Fixed Mask for All Images")->click();
    button(w, "Apply")->click();
  });
  RunExtractionOptionsWindow(ctx, [](const ApplyOutcome&, ExtractionRunView&) {}, {}, nullptr);
  ASSERT_TRUE(settings.UseFixedMask);

  // The batch of the next openings: the real driver on the loaded image, with the engine's stand-in.
  MaskRecorder engine;
  RunBatch batch = [&](const ApplyOutcome& applied, ExtractionRunView& view) {
    IntegrationRequest rq;
    rq.settings = &settings;
    rq.loaded_image_path = (dir / "star.fits").string();
    rq.current_mask_path = mask;
    rq.ycut_spline_order = applied.ycut_spline_order;
    rq.ycut_clip_iterations = applied.ycut_clip_iterations;
    IntegrationHooks hooks;
    hooks.read_header = [](const std::string&) {
      BatchFile f;
      f.object = "Vega";
      f.header_length = 2880;
      f.naxis1 = 1024;
      f.naxis2 = 1024;
      return std::optional<BatchFile>(f);
    };
    Integration(rq, engine, view, dialogs, hooks);
  };
  struct Seen {
    bool checked = false, path_visible = false, aperture_enabled = false;
    QString mask_type;
  };
  auto open_and_extract = [&](Seen& seen, const char* screenshot) {
    QTimer::singleShot(0, [&seen, screenshot] {
      QWidget* w = QApplication::activeModalWidget();
      ASSERT_NE(w, nullptr);
      seen.checked = titled<QCheckBox>(w, "Fixed Mask for All Images")->isChecked();
      for (auto* e : w->findChildren<QLineEdit*>())
        if (e->text().endsWith("/pol.msk")) seen.path_visible = e->isVisible();
      for (auto* b : w->findChildren<QPushButton*>())
        if (b->toolTip() == "Click to change") seen.mask_type = b->text();
      if (const char* keep = std::getenv("TELK_KEEP_SCREENSHOTS"))
        w->grab().save(QString(keep) + "/" + screenshot);
      auto* tabs = w->findChild<QTabWidget*>();
      tabs->setCurrentIndex(1);
      tabs->setCurrentIndex(2);
      QApplication::processEvents();
      button(w, "Extract")->click();
    });
    RunExtractionOptionsWindow(ctx, batch, {}, nullptr);
  };

  mask = (dir / "other.msk").string();  // another image was loaded
  dialogs.set_default_answer(platform::Answer::OK);
  Seen seen;
  open_and_extract(seen, "extraction_options_fixed_mask_kept.png");
  EXPECT_TRUE(seen.checked);
  EXPECT_TRUE(seen.path_visible);
  EXPECT_EQ(seen.mask_type.toStdString(), "ANALIZATOR");
  EXPECT_EQ(mask, pol);
  EXPECT_EQ(engine.masks, std::vector<std::string>{pol});
  EXPECT_FALSE(std::filesystem::exists(dir / "database"));  // no image's own database was looked for
  EXPECT_EQ(dialogs.records().back().text, "All done");

  // The mask has gone: the box and path stay as applied, and the closing message names the file and the reason.
  std::filesystem::remove(dir / "pol.msk");
  Seen gone;
  open_and_extract(gone, "extraction_options_fixed_mask_gone.png");
  EXPECT_TRUE(gone.checked);
  EXPECT_EQ(engine.masks.size(), 1u);
  EXPECT_EQ(dialogs.records().back().caption, "TELK: Extraction");
  EXPECT_EQ(dialogs.records().back().text, "There are extraction problems. Check " + (dir / "log").string() +
                                               "\r\n1 of 1 file was not extracted.\r\nstar.fits: Mask not exists " +
                                               pol);
}

// The Aperture box on the "Extraction" page: 99999999 typed and Return pressed is refused with the range, and the
// box shows the aperture in use again; 12 is taken.
TEST_F(ExtractionOptionsWidgetSmoke, TheApertureBoxRefusesANumberOutOfRange) {
  dialogs.set_default_answer(platform::Answer::OK);
  settings.Aperture = 7;
  ExtractionOptionsContext ctx = context(dir, dialogs, settings, mask, 1024);
  ctx.enter_extraction_mode = [] {};
  QString after_refusal, after_twelve;
  QTimer::singleShot(0, [&] {
    QWidget* w = QApplication::activeModalWidget();
    ASSERT_NE(w, nullptr);
    w->findChild<QTabWidget*>()->setCurrentIndex(2);
    QApplication::processEvents();
    QLineEdit* box = nullptr;
    for (auto* e : w->findChildren<QLineEdit*>())
      if (e->toolTip() == "Disabled if the mask is IRAF-type") box = e;
    ASSERT_NE(box, nullptr);
    auto type = [box](const QString& text) {
      box->setFocus();
      box->selectAll();
      box->insert(text);  // as typed: the box is modified
      QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QApplication::sendEvent(box, &ret);
    };
    type("99999999");
    after_refusal = box->text();
    if (const char* keep = std::getenv("TELK_KEEP_SCREENSHOTS"))
      w->grab().save(QString(keep) + "/extraction_options_aperture_refused.png");
    type("12");
    after_twelve = box->text();
    button(w, "Cancel")->click();
  });
  RunExtractionOptionsWindow(ctx, [](const ApplyOutcome&, ExtractionRunView&) {}, {}, nullptr);
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"Aperture must be in range 0-999"});
  EXPECT_EQ(after_refusal.toStdString(), "7");
  EXPECT_EQ(after_twelve.toStdString(), "12");
}

// On a 1366 x 768 screen (and a smaller one) the window is fitted into the screen as every other window is, and its
// buttons below the pages stay inside it; each page scrolls instead.
TEST_F(ExtractionOptionsWidgetSmoke, FitsSmallScreensWithItsButtonsInView) {
  for (const QRect& screen : {QRect(0, 32, 1366, 736), QRect(0, 32, 1024, 568)}) {
    SCOPED_TRACE(std::to_string(screen.width()) + "x" + std::to_string(screen.height()));
    QObject* watcher = platform::keep_windows_on_screen(*qApp, [screen](const QWidget&) { return screen; });
    // Each screen a window of its own, with its own folder and settings file.
    telk::testing::ScratchDir screen_dir;
    ExtractionSettings screen_settings;
    std::string screen_mask;
    ExtractionOptionsContext ctx = context(screen_dir, dialogs, screen_settings, screen_mask, 2048);
    ctx.enter_extraction_mode = [] {};
    QRect frame;
    std::vector<std::pair<std::string, QRect>> buttons;
    int natural_height = 0;
    QTimer::singleShot(0, [&] {
      QWidget* w = QApplication::activeModalWidget();
      ASSERT_NE(w, nullptr);
      auto* tabs = w->findChild<QTabWidget*>();
      tabs->setCurrentIndex(2);  // the tallest page
      QApplication::processEvents();
      natural_height = w->sizeHint().height();
      frame = w->frameGeometry();
      for (const char* text : {"Extract", "Apply", "Cancel"}) {
        QPushButton* b = button(w, text);
        buttons.emplace_back(text, QRect(b->mapTo(w, QPoint(0, 0)), b->size()));
      }
      buttons.emplace_back("window", w->rect());
      if (const char* keep = std::getenv("TELK_KEEP_SCREENSHOTS"))
        w->grab().save(QString(keep) + QString("/extraction_options_%1x%2.png").arg(screen.width()).arg(screen.height()));
      button(w, "Cancel")->click();
    });
    RunExtractionOptionsWindow(ctx, [](const ApplyOutcome&, ExtractionRunView&) {}, {}, nullptr);
    delete watcher;
    EXPECT_TRUE(screen.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                        << frame.height() << " (natural height " << natural_height << ")";
    ASSERT_EQ(buttons.size(), 4u);
    const QRect inside = buttons.back().second;
    for (std::size_t k = 0; k + 1 < buttons.size(); ++k)
      EXPECT_TRUE(inside.contains(buttons[k].second)) << buttons[k].first;
  }
}

}  // namespace
}  // namespace telk::extraction
