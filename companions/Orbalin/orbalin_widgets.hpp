// The windows of Orbalin over the logic of vald_selection.hpp and lin_conversion.hpp: the file selection, which
// hands its list to the conversion window on "OK", and the conversion window with its depth range dialog and the
// "Processing..." progress window. The widgets keep no data of their own beyond the folder being browsed.
#pragma once

#include <QWidget>

#include <filesystem>
#include <memory>

#include "companions/Orbalin/lin_conversion.hpp"
#include "companions/Orbalin/vald_selection.hpp"

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace telk::platform {
class QtProgress;
}

namespace telk::orbalin {

// frmFilesGroup
class SelectionWidget : public QWidget {
 public:
  SelectionWidget(ValdFileSelection& logic, const std::filesystem::path& folder, QWidget* parent = nullptr);

  void set_folder(const std::filesystem::path& folder);
  const std::filesystem::path& folder() const { return folder_; }
  void sync();
  std::function<void()> on_accepted;  // "OK" with at least one file

  QListWidget* folders() const { return dir1_; }
  QLineEdit* pattern() const { return text1_; }
  QListWidget* files() const { return file1_; }
  QListWidget* chosen() const { return list1_; }
  QPlainTextEdit* results() const { return text2_; }
  QLineEdit* signature() const { return text3_; }
  QPushButton* button(const QString& caption) const;

 private:
  void fill_files();
  std::string path_of(const QString& name) const;

  ValdFileSelection& logic_;
  std::filesystem::path folder_;
  QLabel* folder_label_ = nullptr;
  QListWidget* dir1_ = nullptr;
  QLineEdit* text1_ = nullptr;
  QListWidget* file1_ = nullptr;
  QListWidget* list1_ = nullptr;
  QPlainTextEdit* text2_ = nullptr;
  QLineEdit* text3_ = nullptr;
};

// Form1
class ConversionWidget : public QWidget {
 public:
  explicit ConversionWidget(LinConversion& logic, QWidget* parent = nullptr);
  ~ConversionWidget() override;

  void sync();

  QListWidget* files() const { return list1_; }
  QPlainTextEdit* text() const { return text1_; }
  QRadioButton* new_layout() const { return option1_; }
  QRadioButton* old_layout() const { return option2_; }
  QLabel* output_label() const { return label6_; }
  QLabel* status_label() const { return label11_; }
  QLineEdit* min_depth() const { return text9_; }
  QLineEdit* max_depth() const { return text10_; }
  QPushButton* go_button() const { return command1_; }
  QPushButton* close_button() const { return command2_; }
  QPushButton* continue_button() const { return command3_; }
  // The settings box with this label caption.
  QLineEdit* setting(const QString& label) const;

  // Click on Label6.
  void choose_output();
  void go();
  void continue_depth();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  bool progress(const std::string& stage, long done, long scale);
  void finish_call();

  LinConversion& logic_;
  QListWidget* list1_ = nullptr;
  QPlainTextEdit* text1_ = nullptr;
  QWidget* settings_ = nullptr;
  QGroupBox* frame1_ = nullptr;
  QRadioButton* option1_ = nullptr;
  QRadioButton* option2_ = nullptr;
  QLabel* label6_ = nullptr;
  QPushButton* command1_ = nullptr;
  QPushButton* command2_ = nullptr;
  QPushButton* command3_ = nullptr;
  QLabel* label9_ = nullptr;
  QLabel* label10_ = nullptr;
  QLineEdit* text9_ = nullptr;
  QLineEdit* text10_ = nullptr;
  QLabel* label11_ = nullptr;
  std::unique_ptr<platform::QtProgress> progress_;
  std::string stage_;
  bool running_ = false;        // a stage is running (events are let through by the progress drawing)
  bool close_pending_ = false;  // closed while running: the run stops at its next unit
};

// The program: the selection window first, then the conversion window.
class OrbalinApp {
 public:
  OrbalinApp(platform::Dialogs& dialogs, const std::filesystem::path& folder);
  void show();
  SelectionWidget& selection_window() { return *selection_widget_; }
  ConversionWidget* conversion_window() { return conversion_widget_.get(); }
  LinConversion* conversion() { return conversion_.get(); }
  // The settings file that keeps the folder of the last LIN list saved (handed to the conversion).
  std::filesystem::path settings_file;

 private:
  platform::Dialogs& dialogs_;
  ValdFileSelection selection_;
  std::unique_ptr<SelectionWidget> selection_widget_;
  std::unique_ptr<LinConversion> conversion_;
  std::unique_ptr<ConversionWidget> conversion_widget_;
};

}  // namespace telk::orbalin
