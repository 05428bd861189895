// Offscreen smoke tests of the image-file tools' windows in the running workbench: "Arithmetics" doubles the
// frame, the erase box writes its rectangle after "Are you sure?", the section mover shows its list, the group
// statistics window tabulates a file, and the gain finder opens modeless in mode "GAIN" and closes through
// "Close". With TELK_SCREENSHOTS set, each window is saved there as a PNG.
#if defined(TELK_HAVE_WB_IMAGE) && defined(TELK_HAVE_FITSHEADER)
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imagebench/shell/wb_image_display.hpp"
#include "imagebench/shell/widgets/main_window_widget.hpp"
#include "imagebench/app/workbench_app_widget.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::imagebench {
namespace {

using telk::testing::read_file;
using telk::testing::ScratchDir;
using telk::testing::write_file;

void app() { telk::testing::ensure_qt_application("wb_app_widget_tests"); }

// A 64 x 48 frame of BITPIX -32 whose pixel (x, y) is x + 100 y.
std::string frame_bytes() {
  std::string header;
  for (const char* c : {"SIMPLE  =                    T", "BITPIX  =                  -32",
                        "NAXIS   =                    2", "NAXIS1  =                   64",
                        "NAXIS2  =                   48", "OBJECT  = 'Flat'", "END"}) {
    std::string card = c;
    card.resize(80, ' ');
    header += card;
  }
  header.resize(2880, ' ');
  std::string data;
  for (int r = 1; r <= 48; ++r)
    for (int c = 1; c <= 64; ++c) {
      const float v = static_cast<float>(c + 100 * r);
      std::uint32_t bits;
      std::memcpy(&bits, &v, 4);
      for (int k = 3; k >= 0; --k) data.push_back(static_cast<char>((bits >> (8 * k)) & 0xFF));
    }
  data.resize(2880 * 5, '\0');
  return header + data;
}

void screenshot(QWidget* w, const char* name) {
  if (const char* out = std::getenv("TELK_SCREENSHOTS")) w->grab().save(QString(out) + "/" + name + ".png");
}

// Runs `step` on every modal window that comes up (polled, since the workbench lets events run first) until it
// returns true.
class ModalDriver {
 public:
  explicit ModalDriver(std::function<bool(QWidget*)> step) : step_(std::move(step)) {
    poll_.setInterval(10);
    QObject::connect(&poll_, &QTimer::timeout, [this] {
      if (QWidget* w = QApplication::activeModalWidget(); w != nullptr && step_(w)) poll_.stop();
    });
    poll_.start();
  }

 private:
  std::function<bool(QWidget*)> step_;
  QTimer poll_;
};

class ImageFileTools : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    write_file(dir / "frame.fits", frame_bytes());
    StartupEnvironment env;
    env.current_folder = dir.path();
    env.program_folder = telk::testing::build_dir() / "bin";
    env.beside_program_folder = dir.path();
    env.words = {"frame.fits"};
    wb_ = std::make_unique<WorkbenchApp>();
    ASSERT_EQ(wb_->start(env), StartupOutcome::run);
    display = dynamic_cast<WbImageDisplay*>(&wb_->display());
    ASSERT_NE(display, nullptr);
  }
  float pixel(int x, int y) { return display->image().pixels(x, y); }

  ScratchDir dir;
  std::unique_ptr<WorkbenchApp> wb_;  // made once the application exists
  WbImageDisplay* display = nullptr;
};

TEST_F(ImageFileTools, ArithmeticAndEraseBoxChangeTheImageInMemory) {
  MainWindowWidget& w = wb_->window();
  ASSERT_TRUE(w.action("menuEditArith")->isEnabled());
  bool seen = false;
  {
    ModalDriver driver([&](QWidget* d) {
      if (d->objectName() != "formArith") return false;
      seen = true;
      EXPECT_EQ(d->windowTitle().toStdString(), "Arithmetics");
      EXPECT_TRUE(d->findChild<QRadioButton*>("Option1_0")->isChecked());
      d->findChild<QRadioButton*>("Option1_1")->setChecked(true);
      d->findChild<QLineEdit*>("Text1")->setText("2");
      screenshot(d, "formArith");
      d->findChild<QPushButton*>("OKButton")->click();
      return true;
    });
    w.action("menuEditArith")->trigger();
  }
  ASSERT_TRUE(seen);
  EXPECT_EQ(pixel(3, 2), 2.0f * 203);

  // Erase box: columns 5..10 of rows 2..4 set to 7 after "Yes".
  seen = false;
  {
    ModalDriver driver([&](QWidget* d) {
      if (auto* box = qobject_cast<QMessageBox*>(d)) {
        EXPECT_EQ(box->text().toStdString(), "Are you sure?");
        box->button(QMessageBox::Yes)->click();
        return false;
      }
      if (d->objectName() != "formSetEraseBox") return false;
      if (seen) {
        d->findChild<QPushButton*>("Command1")->click();
        return true;
      }
      seen = true;
      EXPECT_EQ(d->windowTitle().toStdString(), "Write in the image!");
      d->findChild<QLineEdit*>("Text1")->setText("10");
      d->findChild<QLineEdit*>("Text2")->setText("5");
      d->findChild<QLineEdit*>("Text3")->setText("2");
      d->findChild<QLineEdit*>("Text4")->setText("4");
      d->findChild<QLineEdit*>("Text5")->setText("7");
      screenshot(d, "formSetEraseBox");
      // Clicked once the poll returns: the question it asks is a nested modal box, which the poll (a timer that
      // does not fire inside its own slot) must be free to answer.
      QMetaObject::invokeMethod(d->findChild<QPushButton*>("Command2"), "click", Qt::QueuedConnection);
      return false;
    });
    w.action("menuEditEraseRectangle")->trigger();
  }
  ASSERT_TRUE(seen);
  EXPECT_EQ(pixel(5, 2), 7.0f);
  EXPECT_EQ(pixel(10, 4), 7.0f);
  EXPECT_EQ(pixel(11, 4), 2.0f * 411);
  EXPECT_EQ(pixel(5, 5), 2.0f * 505);
}

TEST_F(ImageFileTools, SectionMoverAppliesRestoresAndKeepsItsList) {
  MainWindowWidget& w = wb_->window();
  write_file(dir / "LastSection.txt", "1 64 1 48 2 0\r\n");
  bool seen = false;
  {
    ModalDriver driver([&](QWidget* d) {
      if (d->objectName() != "formSetSection") return false;
      seen = true;
      EXPECT_EQ(d->windowTitle().toStdString(), "Move Section(s)");
      EXPECT_EQ(d->findChild<QPlainTextEdit*>("RichTextBox1")->toPlainText().toStdString(), "1 64 1 48 2 0\n");
      d->findChild<QPushButton*>("Command2")->click();
      EXPECT_FALSE(d->findChild<QPushButton*>("Command2")->isVisible());
      EXPECT_TRUE(d->findChild<QPushButton*>("Command3")->isVisible());
      EXPECT_EQ(pixel(5, 1), 103.0f);  // moved 2 to the right
      screenshot(d, "formSetSection");
      d->findChild<QPushButton*>("Command3")->click();
      EXPECT_EQ(pixel(5, 1), 105.0f);  // read again from the file
      d->findChild<QPlainTextEdit*>("RichTextBox1")->setPlainText("1 2 3 4 5 6");
      d->findChild<QPushButton*>("Command1")->click();
      return true;
    });
    w.action("menuEditMoveSection")->trigger();
  }
  ASSERT_TRUE(seen);
  EXPECT_EQ(read_file(dir / "LastSection.txt"), "1 2 3 4 5 6\r\n");
}

TEST_F(ImageFileTools, GainFinderIsModelessInModeGainAndStatisticsTabulateTheGroup) {
  MainWindowWidget& w = wb_->window();
  ASSERT_TRUE(w.action("menuToolsFindGain")->isEnabled());
  w.action("menuToolsFindGain")->trigger();
  auto* gain = w.findChild<QDialog*>("frmFindGain");
  ASSERT_NE(gain, nullptr);
  EXPECT_TRUE(gain->isVisible());
  EXPECT_FALSE(gain->isModal());
  EXPECT_FALSE(gain->windowFlags().testFlag(Qt::WindowCloseButtonHint));
  EXPECT_EQ(gain->windowTitle().toStdString(), "  Find gain");
  EXPECT_EQ(wb_->logic().mode(), "GAIN");
  EXPECT_FALSE(w.action("menuFile")->isVisible());
  EXPECT_EQ(gain->findChild<QPushButton*>("LabelFF2")->text().toStdString(),
            "Click here to set the File Name of the FLAT-FIELD2");
  screenshot(gain, "frmFindGain");
  gain->findChild<QPushButton*>("CancelButton")->click();
  EXPECT_FALSE(gain->isVisible());
  EXPECT_NE(wb_->logic().mode(), "GAIN");
  EXPECT_TRUE(w.action("menuFile")->isVisible());

  // Statistics over a group of one file, chosen through the logic's group as the picker would leave it.
  ChosenFiles chosen;
  ChosenFile f;
  f.path = (dir / "frame.fits").string();
  f.object = "Flat";
  f.header_length = 2880;
  f.naxis1 = 64;
  f.naxis2 = 48;
  f.bitpix = -32;
  chosen.files.push_back(f);
  bool seen = false;
  std::vector<std::string> boxes;
  {
    ModalDriver driver([&](QWidget* d) {
      if (auto* box = qobject_cast<QMessageBox*>(d)) {
        boxes.push_back(box->text().toStdString());
        box->button(QMessageBox::Ok)->click();
        return false;
      }
      if (d->objectName() != "frmStatInImageGroup") return false;
      auto* table = d->findChild<QPlainTextEdit*>("TextBox1");
      if (!seen) {
        seen = true;
        EXPECT_EQ(d->windowTitle().toStdString(), "Statistic info in Image(s)...");
        EXPECT_EQ(d->findChild<QTreeWidget*>("TreeView1")->topLevelItem(0)->childCount(), 7);
        d->findChild<QLineEdit*>("Text1")->setText("1");
        d->findChild<QLineEdit*>("Text2")->setText("3");
        d->findChild<QLineEdit*>("Text3")->setText("1");
        d->findChild<QLineEdit*>("Text4")->setText("2");
        QMetaObject::invokeMethod(d->findChild<QPushButton*>("Command2"), "click", Qt::QueuedConnection);
        return false;
      }
      if (table->toPlainText().isEmpty()) return false;
      const std::string text = table->toPlainText().toStdString();
      EXPECT_NE(text.find("[    1 :     3] dX=3\n[    1 :     2] dY=2\n"), std::string::npos) << text;
      // 101 102 103 / 201 202 203: total 912, the maximum 203 at (3, 2).
      EXPECT_NE(text.find("           912      203.000      3:     2"), std::string::npos) << text;
      screenshot(d, "frmStatInImageGroup");
      d->findChild<QPushButton*>("Command1")->click();
      return true;
    });
    wb_->logic().tools().group_statistics(chosen);
  }
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace telk::imagebench
#endif
