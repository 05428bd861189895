// "Prepare Data": the modal dialog that turns the chosen files into the workshop's records (PrepareWorkshop).
#pragma once

#include <QDialog>

#include "imagebench/apertures/workshop_preparation.hpp"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace telk::platform {
class Dialogs;
}

namespace telk::apertures {

class PrepareDataDialog : public QDialog {
  Q_OBJECT
 public:
  // `native_fits` and `rotate` are the workbench's reading flags, which the check boxes start from; files that
  // cannot be read are named through `dialogs` after the preparation (may be null).
  PrepareDataDialog(imagebench::ChosenFiles& chosen, WorkshopGroup& group, bool native_fits, bool rotate,
                    platform::Dialogs* dialogs, QWidget* parent = nullptr);

  QCheckBox* native_fits_box() const { return native_fits_; }
  QCheckBox* rotate_box() const { return rotate_; }
  QLineEdit* cross_cut_box() const { return cross_cut_; }
  QPushButton* ok_button() const { return ok_; }
  QPushButton* cancel_button() const { return cancel_; }
  const PrepareOutcome& outcome() const { return outcome_; }

  // Esc and the window's close button end the dialog as Cancel does: the chosen files are dropped, so the workshop
  // never opens over images that were not prepared. While the preparation runs they are ignored.
  void reject() override;

 private:
  void run();

  imagebench::ChosenFiles& chosen_;
  WorkshopGroup& group_;
  platform::Dialogs* dialogs_;
  PrepareOutcome outcome_;
  bool running_ = false;
  QCheckBox* native_fits_ = nullptr;
  QCheckBox* rotate_ = nullptr;
  QLineEdit* cross_cut_ = nullptr;
  QLabel* cross_cut_label_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* path_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace telk::apertures
