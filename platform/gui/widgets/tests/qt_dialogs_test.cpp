// QtDialogs offscreen: the mapping of buttons and filters, and real boxes answered by a timer.
#include "platform/gui/widgets/qt_dialogs.hpp"

#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "platform/gui/widgets/msg_box_widget.hpp"
#include "tools/testsupport/test_support.hpp"
#include <gtest/gtest.h>

namespace telk::platform {
namespace {

// Made on the first call and shared by the tests here; it is never deleted. Qt keeps references to
// argc and argv for as long as the application lives, which is why both are static and not locals.
QApplication& app() {
  static int argc = 1;
  static char name[] = "platform_widget_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* instance = new QApplication(argc, argv);
  return *instance;
}

// Runs `act` on the modal dialog as soon as it shows. A dialog that nobody handles within two seconds, or that
// `act` left open, is rejected then, so that a failing test cannot hang.
class Answerer {
 public:
  // Must be constructed before the call that opens the dialog: that call blocks in its own event
  // loop, and it is this loop that delivers the timer's ticks. app() comes before the start
  // because a timer needs a running application's event dispatcher.
  explicit Answerer(std::function<void(QWidget*)> act) : act_(std::move(act)) {
    app();
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      // The limit is counted in ticks: 400 ticks of 5 ms are 2000 ms, so the 401st tick is the
      // first late one. Counting begins with the first tick, not when a dialog appears.
      const bool late = ++ticks_ > 400;
      if (!handled_ && modal != nullptr && modal->isVisible()) {
        // Both are set before act_ runs. If act_ enters an event loop of its own, a tick delivered
        // there finds handled_ true and does not call act_ a second time.
        handled_ = true;
        answered_ = modal;
        act_(modal);
      } else if (handled_ && (answered_ == nullptr || !answered_->isVisible())) {
        // The dialog is closed or already destroyed, so nothing is left to watch. handled_ stays
        // true, and this object never answers a second dialog.
        timer_.stop();
      } else if (late) {
        // Reached when no visible modal came up in time, or when act_ ran but its dialog is still
        // open. Rejecting the visible dialogs lets the blocked call return, and the test goes on
        // to its expectations.
        timer_.stop();
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* d = qobject_cast<QDialog*>(w); d != nullptr && d->isVisible()) d->reject();
      }
    });
    timer_.start();
  }
  // True once act_ was called, whatever it did; it does not say that the dialog was closed by
  // act_.
  bool handled() const { return handled_; }

 private:
  std::function<void(QWidget*)> act_;
  QTimer timer_;
  bool handled_ = false;
  // Becomes null when the dialog is destroyed, so a tick that comes after that does not touch a
  // dead widget.
  QPointer<QWidget> answered_;
  int ticks_ = 0;
};

TEST(QtDialogsMapping, ButtonsIconsAndAnswers) {
  EXPECT_EQ(qt_buttons(MessageButtons::YesNoCancel), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  EXPECT_EQ(qt_buttons(MessageButtons::AbortRetryIgnore), QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore);
  // QMessageBox::Ok alone is a single enum value; it is wrapped so that both sides of the
  // comparison are flag sets.
  EXPECT_EQ(qt_buttons(MessageButtons::OK), QMessageBox::StandardButtons(QMessageBox::Ok));
  // Round trip: each answer turned into a Qt button must come back as the same answer.
  for (Answer a : {Answer::OK, Answer::Cancel, Answer::Abort, Answer::Retry, Answer::Ignore, Answer::Yes, Answer::No})
    EXPECT_EQ(answer_from_qt(qt_button(a)), a);
  // Save is a button of Qt without an Answer of its own, so the way back gives an empty optional.
  EXPECT_FALSE(answer_from_qt(QMessageBox::Save).has_value());
  EXPECT_EQ(qt_icon(MessageIcon::Exclamation), QMessageBox::Warning);
  EXPECT_EQ(qt_icon(MessageIcon::Critical), QMessageBox::Critical);
  EXPECT_EQ(qt_text("a\r\nb"), QStringLiteral("a\nb"));
}

TEST(QtDialogsMapping, NameFilters) {
  // Each pair of caption and patterns becomes one Qt filter. A pattern list already in the caption
  // is not repeated, "FITS" without one receives it, semicolons become spaces, and "*.*" becomes
  // "*".
  const QStringList f = qt_name_filters(parse_file_filter(
      "All Files (*.*)|*.*|BMP Files(*.bmp)|*.bmp|SYN Files(*.syn;*.gau;*.rot)|*.syn;*.gau;*.rot|FITS|*.fits;*.fit"));
  EXPECT_EQ(f, (QStringList{"All Files (*)", "BMP Files (*.bmp)", "SYN Files (*.syn *.gau *.rot)", "FITS (*.fits *.fit)"}));
}

TEST(QtDialogs, MessageBoxShowsTheTextAndReturnsTheClickedButton) {
  QtDialogs dialogs;
  QString shown_text, shown_title;
  bool no_is_default = false;
  Answerer answerer([&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    // A failed ASSERT returns from this lambda only, not from the test. The box then stays open
    // until the Answerer's time limit rejects it.
    ASSERT_NE(box, nullptr);
    // Read here and kept in the test's own variables, because the checks run after message() has
    // returned and the box is no longer up.
    shown_text = box->text();
    shown_title = box->windowTitle();
    no_is_default = box->defaultButton() == box->button(QMessageBox::No);
    box->button(QMessageBox::No)->click();
  });
  // The last argument is the default button, counted from 1: with Yes and No, 2 means No, which
  // no_is_default confirms.
  const Answer a = dialogs.message("Leave procedure? Are you sure?", "Telk30", MessageButtons::YesNo,
                                   MessageIcon::Question, 2);
  EXPECT_TRUE(answerer.handled());
  EXPECT_EQ(a, Answer::No);
  EXPECT_EQ(shown_text, QStringLiteral("Leave procedure? Are you sure?"));
  EXPECT_EQ(shown_title, QStringLiteral("Telk30"));
  EXPECT_TRUE(no_is_default);
}

// A window that stays on top (the heliocentric window, a tool window over the main one) would cover a dialog shown
// over the main window, and the dialog, modal, would take every click from it: while such a window is shown every
// kind of dialog stays on top too; without one, none does.
TEST(QtDialogs, DialogsComeUpAboveAWindowThatStaysOnTop) {
  app();
  QWidget main;
  main.show();
  QtDialogs dialogs(&main);
  std::vector<std::string> above;
  // Makes the action for one Answerer: it records `kind` if the dialog has the stay-on-top flag,
  // then closes the dialog. A message box with an Ok button is closed by a click on it, other
  // dialogs by reject().
  const auto note = [&above](const char* kind) {
    return [&above, kind](QWidget* w) {
      if (w->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) above.push_back(kind);
      if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->button(QMessageBox::Ok) != nullptr)
        box->button(QMessageBox::Ok)->click();
      else if (auto* d = qobject_cast<QDialog*>(w))
        d->reject();
    };
  };
  // Opens the five kinds of dialog one after another and returns those that stayed on top. Each
  // Answerer has a block of its own, so its timer is gone before the next dialog opens. The list
  // is cleared first, so that a second run does not see the names of the first.
  const auto ask_all = [&] {
    above.clear();
    {
      Answerer a(note("message"));
      dialogs.message("SIMBAD look-up failed: Host not found", "Telk30");
    }
    {
      Answerer a(note("choice"));
      dialogs.choose({"Pick one", "T", {"A", "B"}, MessageIcon::None, 1, false});
    }
    {
      Answerer a(note("input"));
      dialogs.input("Enter Header:", "T", "x");
    }
    {
      Answerer a(note("file"));
      FileRequest request;
      request.title = "Save";
      dialogs.save_file(request);
    }
    {
      Answerer a(note("folder"));
      dialogs.choose_folder(FolderRequest{});
    }
    return above;
  };
  {
    // Lives in this block only. Its destruction takes the window off the screen before the second
    // ask_all(), which expects an empty list.
    QDialog helio(&main, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    helio.show();
    EXPECT_EQ(ask_all(), (std::vector<std::string>{"message", "choice", "input", "file", "folder"}));
  }
  EXPECT_EQ(ask_all(), std::vector<std::string>{});
}

TEST(QtDialogs, EscapeOnYesNoCancelGivesCancel) {
  QtDialogs dialogs;
  // The box is closed by reject(), with no button clicked and no key sent; the result must still
  // be Cancel.
  Answerer answerer([](QWidget* w) { qobject_cast<QMessageBox*>(w)->reject(); });
  EXPECT_EQ(dialogs.message("Save?", "T", MessageButtons::YesNoCancel), Answer::Cancel);
  EXPECT_TRUE(answerer.handled());
}

TEST(QtDialogs, ChoiceWithOwnCaptionsAndDontAsk) {
  QtDialogs dialogs;
  Answerer answerer([](QWidget* w) {
    auto* box = dynamic_cast<MsgBoxWidget*>(w);
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->dont_ask_box(), nullptr);
    // Buttons are numbered from 1, in the order of the captions: the request's default 1 is
    // "Accept Current Solution", and button(3) is "Try Another Degree".
    EXPECT_TRUE(box->button(1)->isDefault());
    box->dont_ask_box()->setChecked(true);
    EXPECT_EQ(box->button(3)->text(), "Try Another Degree");
    box->button(3)->click();
  });
  const ChoiceAnswer c = dialogs.choose(
      {"Pick one", "Select a button", {"Accept Current Solution", "Stop", "Try Another Degree"}, MessageIcon::Question, 1, true});
  EXPECT_EQ(c.button, 3);
  EXPECT_TRUE(c.dont_ask);
  // Closed with its close box: 0, and the check box does not count.
  Answerer closer([](QWidget* w) {
    auto* box = dynamic_cast<MsgBoxWidget*>(w);
    ASSERT_NE(box, nullptr);
    // Ticked on purpose: dont_ask must come back false because the box was closed without a
    // button, not because the check box was empty.
    box->dont_ask_box()->setChecked(true);
    box->reject();
  });
  // The default button 9 lies beyond the four captions; the box must open all the same. The first
  // Answerer still exists here but has handled its dialog, so only `closer` acts.
  const ChoiceAnswer d = dialogs.choose({"Pick", "T", {"A", "B", "C", "D"}, MessageIcon::None, 9, true});
  EXPECT_EQ(d.button, 0);
  EXPECT_FALSE(d.dont_ask);
}

TEST(QtDialogs, InputBoxGivesTheTextOrCancel) {
  QtDialogs dialogs;
  {
    QString default_text;
    Answerer answerer([&](QWidget* w) {
      auto* d = qobject_cast<QInputDialog*>(w);
      ASSERT_NE(d, nullptr);
      default_text = d->textValue();
      d->setTextValue("-40");
      QMetaObject::invokeMethod(d, "accept");
    });
    const InputAnswer a = dialogs.input("Enter Zero level", "LOG2 plot", "-1");
    EXPECT_EQ(default_text, QStringLiteral("-1"));
    EXPECT_EQ(a.text, "-40");
    EXPECT_FALSE(a.cancelled);
  }
  {
    Answerer answerer([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
    const InputAnswer a = dialogs.input("Enter Zero level", "LOG2 plot", "-1");
    EXPECT_TRUE(a.cancelled);
    // The offered "-1" must not come back as the text when the user cancels.
    EXPECT_EQ(a.text, "");
  }
}

TEST(QtDialogs, CancelledFileDialogGivesNoPath) {
  QtDialogs dialogs;
  Answerer answerer([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
  const FileAnswer f = dialogs.save_file({"Create picture in BMP format", "/tmp", "All Files (*.*)|*.*|BMP Files(*.bmp)|*.bmp", 2, "", false, true});
  EXPECT_TRUE(answerer.handled());
  EXPECT_TRUE(f.cancelled());
}

TEST(QtDialogs, SaveDialogGivesATypedNameTheFiltersExtension) {
  telk::testing::ScratchDir dir;
  // The cases count these filters from 1: 1 is All Files, 2 FITS, 3 LIN. FITS has two patterns and
  // the first gives the extension, so "spec" becomes "spec.fits", not "spec.fit".
  const char* filter = "All Files (*.*)|*.*|FITS Files (*.fits;*.fit)|*.fits;*.fit|LIN Files(*.lin)|*.lin";
  const struct {
    int filter_index;
    const char* typed;
    const char* saved;
  } cases[] = {
      {2, "spec", "spec.fits"},        // no extension: the chosen filter's
      {3, "lines", "lines.lin"},
      {2, "spec.txt", "spec.txt"},     // an extension of the user's own is kept
      {1, "table", "table"},           // "All Files" adds nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    QtDialogs dialogs;
    Answerer answerer([&](QWidget* w) {
      auto* d = qobject_cast<QFileDialog*>(w);
      ASSERT_NE(d, nullptr);
      // Typed into the name field, as the user does. (selectFile() leaves a focused field as it is, and the
      // dialog would then only open its folder again.)
      auto* name = d->findChild<QLineEdit*>("fileNameEdit");
      // The field is found by the object name it has in Qt's own file dialog; a native dialog of
      // the desktop would have no such child, and the test would fail here.
      ASSERT_NE(name, nullptr);
      name->setFocus();
      name->setText(QString::fromStdString(c.typed));
      // accept() is protected in QFileDialog, so it is invoked by name through the meta-object.
      QMetaObject::invokeMethod(d, "accept");
    });
    const FileAnswer f = dialogs.save_file({"Save As", dir.path(), filter, c.filter_index, "", false, true});
    EXPECT_TRUE(answerer.handled());
    EXPECT_EQ(f.path, dir / c.saved);
    EXPECT_EQ(f.filter_index, c.filter_index);
  }
}

TEST(QtProgress, ShowsCaptionAndPercent) {
  app();
  QtProgress progress;
  progress.begin("Processing...");
  EXPECT_TRUE(progress.window()->isVisible());
  progress.report(130, "order 5");
  // The reported 130 is limited to 100.
  EXPECT_EQ(progress.percent(), 100);
  progress.set_caption("Reading Binary Spectrum...");
  EXPECT_EQ(progress.window()->windowTitle(), QStringLiteral("Reading Binary Spectrum..."));
  progress.end();
  EXPECT_FALSE(progress.window()->isVisible());
}

}  // namespace
}  // namespace telk::platform
