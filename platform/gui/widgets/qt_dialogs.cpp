#include "platform/gui/widgets/qt_dialogs.hpp"

#include "platform/gui/canvas.hpp"
#include "platform/gui/progress_percent.hpp"
#include "platform/gui/widgets/msg_box_widget.hpp"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QPushButton>
#include <QVBoxLayout>

namespace telk::platform {

QMessageBox::StandardButtons qt_buttons(MessageButtons buttons) {
  QMessageBox::StandardButtons out;
  for (Answer a : buttons_of(buttons)) out |= qt_button(a);
  return out;
}

QMessageBox::StandardButton qt_button(Answer answer) {
  switch (answer) {
    case Answer::OK: return QMessageBox::Ok;
    case Answer::Cancel: return QMessageBox::Cancel;
    case Answer::Abort: return QMessageBox::Abort;
    case Answer::Retry: return QMessageBox::Retry;
    case Answer::Ignore: return QMessageBox::Ignore;
    case Answer::Yes: return QMessageBox::Yes;
    case Answer::No: return QMessageBox::No;
  }
  return QMessageBox::NoButton;
}

std::optional<Answer> answer_from_qt(QMessageBox::StandardButton button) {
  switch (button) {
    case QMessageBox::Ok: return Answer::OK;
    case QMessageBox::Cancel: return Answer::Cancel;
    case QMessageBox::Abort: return Answer::Abort;
    case QMessageBox::Retry: return Answer::Retry;
    case QMessageBox::Ignore: return Answer::Ignore;
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    default: return std::nullopt;
  }
}

QMessageBox::Icon qt_icon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::None: return QMessageBox::NoIcon;
    case MessageIcon::Critical: return QMessageBox::Critical;
    case MessageIcon::Question: return QMessageBox::Question;
    case MessageIcon::Exclamation: return QMessageBox::Warning;
    case MessageIcon::Information: return QMessageBox::Information;
  }
  return QMessageBox::NoIcon;
}

QString qt_text(const std::string& text) {
  QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return s;
}

QStringList qt_name_filters(const std::vector<FileFilter>& filters) {
  QStringList out;
  for (const FileFilter& f : filters) {
    QStringList patterns;
    for (const std::string& p : f.patterns) patterns << (p == "*.*" ? QStringLiteral("*") : QString::fromStdString(p));
    if (patterns.isEmpty()) patterns << QStringLiteral("*");
    QString description = QString::fromStdString(f.description);
    // Qt reads the patterns from the last parenthesised list; a description such as "All Files (*.*)" that
    // already shows its list gets ours in its place, so the entry reads naturally and matches as meant.
    const qsizetype open = description.lastIndexOf('(');
    if (description.endsWith(')') && open >= 0) {
      QStringList shown = description.mid(open + 1, description.size() - open - 2).split(';', Qt::SkipEmptyParts);
      for (QString& s : shown) s = s.trimmed();
      QStringList own;
      for (const std::string& p : f.patterns) own << QString::fromStdString(p);
      if (shown == own) description.truncate(open);
    }
    if (!description.isEmpty() && !description.endsWith(' ') && !description.endsWith('(')) description += ' ';
    out << description + '(' + patterns.join(' ') + ')';
  }
  return out;
}

namespace {

QString caption_or_name(const std::string& caption) {
  return caption.empty() ? QApplication::applicationName() : qt_text(caption);
}

// A window of the program that stays on top (the heliocentric window, the progress window) covers a dialog
// shown over the main window; the dialog, modal, then takes every click from it and cannot be seen. While such a
// window is shown, a dialog stays on top too, and so comes up above it.
void keep_in_view(QWidget& dialog) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w == &dialog || !w->isVisible() || !w->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) continue;
    if (w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip) continue;
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    return;
  }
}

}  // namespace

Answer QtDialogs::message(const MessageRequest& request) {
  QMessageBox box(qt_icon(request.icon), caption_or_name(request.caption), qt_text(request.text),
                  qt_buttons(request.buttons), parent_);
  box.setTextFormat(Qt::PlainText);
  keep_in_view(box);
  box.setDefaultButton(qt_button(answer_at(request.buttons, request.default_button)));
  const auto set = buttons_of(request.buttons);
  if (std::find(set.begin(), set.end(), Answer::Cancel) != set.end())
    box.setEscapeButton(QMessageBox::Cancel);
  else if (request.buttons == MessageButtons::OK)
    box.setEscapeButton(QMessageBox::Ok);
  box.exec();
  const auto clicked = box.standardButton(box.clickedButton());
  if (auto a = answer_from_qt(clicked)) return *a;
  return close_answer(request.buttons, request.default_button);
}

ChoiceAnswer QtDialogs::choose(const ChoiceRequest& request) {
  // The suite's own box, laid out by LayOutMsgBox (rows of buttons, wrap at three quarters of the screen).
  MsgBoxWidget box(request, parent_);
  keep_in_view(box);
  box.exec();
  return ChoiceAnswer{box.clicked(), box.clicked() != 0 && box.dont_ask()};
}

InputAnswer QtDialogs::input(const InputRequest& request) {
  QInputDialog dialog(parent_);
  dialog.setInputMode(QInputDialog::TextInput);
  dialog.setWindowTitle(caption_or_name(request.title));
  dialog.setLabelText(qt_text(request.prompt));
  dialog.setTextValue(qt_text(request.default_text));
  keep_in_view(dialog);
  if (dialog.exec() != QDialog::Accepted) return InputAnswer{{}, true};
  return InputAnswer{dialog.textValue().toStdString(), false};
}

FileAnswer QtDialogs::file_dialog(const FileRequest& request, bool save) {
  QFileDialog dialog(parent_, qt_text(request.title), QString::fromStdString(request.folder.string()));
  // Qt's own dialog on every desktop, so that behaviour does not depend on the platform plugin.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(!save && request.must_exist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !(save && request.confirm_overwrite));
  // Patterns match without regard to case, as file types always did for the suite's users.
  dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
  const QStringList filters = qt_name_filters(parse_file_filter(request.filter));
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    const int index = std::clamp(request.filter_index, 1, static_cast<int>(filters.size()));
    dialog.selectNameFilter(filters[index - 1]);
    // A name typed without an extension gets that of the filter in force (and the overwrite question is asked
    // for the name with it).
    if (save) {
      dialog.setDefaultSuffix(QString::fromStdString(filter_extension(request.filter, index)));
      QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, &filters, &request](const QString& f) {
        const qsizetype k = filters.indexOf(f);
        dialog.setDefaultSuffix(QString::fromStdString(filter_extension(request.filter, static_cast<int>(k) + 1)));
      });
    }
  }
  if (!request.default_name.empty()) dialog.selectFile(QString::fromStdString(request.default_name));
  FileAnswer answer;
  answer.filter_index = request.filter_index;
  keep_in_view(dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return answer;
  answer.path = dialog.selectedFiles().front().toStdString();
  const qsizetype chosen = filters.indexOf(dialog.selectedNameFilter());
  if (chosen >= 0) answer.filter_index = static_cast<int>(chosen) + 1;
  return answer;
}

FileAnswer QtDialogs::open_file(const FileRequest& request) { return file_dialog(request, false); }
FileAnswer QtDialogs::save_file(const FileRequest& request) { return file_dialog(request, true); }

std::filesystem::path QtDialogs::choose_folder(const FolderRequest& request) {
  QFileDialog dialog(parent_, qt_text(request.title), QString::fromStdString(request.folder.string()));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  keep_in_view(dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front().toStdString();
}

QtProgress::QtProgress(QWidget* owner) {
  auto* w = new QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  w->setWindowTitle(QStringLiteral("Processing..."));
  w->setStyleSheet(QStringLiteral("background-color: rgb(192, 192, 192);"));
  auto* layout = new QVBoxLayout(w);
  label_ = new QLabel(w);
  QFont bold = label_->font();
  bold.setBold(true);
  label_->setFont(bold);
  picture_ = new QLabel(w);
  picture_->setFixedSize(3012 / 15, 312 / 15);
  layout->addWidget(label_);
  layout->addWidget(picture_);
  window_ = w;
  report(0);
}

QtProgress::~QtProgress() {
  // An owned window goes with its owner; one without an owner is ours to delete.
  if (window_ && window_->parent() == nullptr) delete window_.data();
}

void QtProgress::begin(const std::string& caption) {
  if (!window_) return;
  window_->setWindowTitle(qt_text(caption));
  label_->clear();
  report(0);
  window_->adjustSize();
  if (const QScreen* screen = QApplication::primaryScreen()) {
    const QRect g = screen->geometry();
    window_->move((g.width() - window_->width()) / 2, (g.height() - window_->height()) / 2);
  }
  window_->show();
  window_->raise();
}

void QtProgress::report(int percent, const std::string& text) {
  if (!window_) return;
  percent_ = std::clamp(percent, 0, 100);
  Canvas picture(picture_->width(), picture_->height());
  picture.set_scale(0, 0, 100, picture_->height());
  picture.set_fore_colour({0, 0, 128});
  picture.set_font(CanvasFont{"DejaVu Sans", 8.25, true, false});
  DrawProgressPercent(picture, percent_);
  picture_->setPixmap(QPixmap::fromImage(picture.image()));
  if (!text.empty() || !label_->text().isEmpty()) label_->setText(qt_text(text));
  // Paint now: the operation runs on the interface thread and returns to the event loop only at its end.
  window_->repaint();
}

void QtProgress::set_caption(const std::string& caption) {
  if (window_) window_->setWindowTitle(qt_text(caption));
}

void QtProgress::end() {
  if (window_) window_->hide();
}

int QtProgress::percent() const { return window_ ? percent_ : 0; }

}  // namespace telk::platform
