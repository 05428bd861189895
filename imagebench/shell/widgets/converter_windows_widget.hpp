// The converter windows on Qt Widgets: "BINTABLE -> FITS" (frmBINTABLE), "ESPADONS -> FITS" (frmESPADONS) and
// "KECKTBL -> FITS" (frmKECKTBL). Each shows its logic's fields and forwards RUN and Cancel; the logic converts.
#pragma once

#include <QDialog>

#include "imagebench/fitsheader/converters/bintable_dialog.hpp"
#include "imagebench/fitsheader/converters/espadons_dialog.hpp"
#include "imagebench/fitsheader/converters/keck_dialog.hpp"

class QCheckBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTextEdit;
class QTreeWidget;

namespace telk::imagebench {

class BintableWidget : public QDialog {
 public:
  BintableWidget(converters::BintableDialog& logic, QWidget* parent = nullptr);
  QLineEdit* box(const char* name) const;  // "wave", "intensity", "factor", "prefix"
  QCheckBox* odd_even_box() const { return odd_even_; }
  QCheckBox* table_box() const { return table_; }
  QPushButton* run_button() const { return run_; }
  QPushButton* cancel_button() const { return cancel_; }
  QTextEdit* report_box() const { return report_; }
  QTreeWidget* tree() const { return tree_; }
  QTableWidget* grid() const { return grid_; }
  void run();

 protected:
  void reject() override;  // the close box and Escape: refused while a run goes on

 private:
  converters::BintableDialog& logic_;
  QTreeWidget* tree_ = nullptr;
  QTableWidget* grid_ = nullptr;
  QLineEdit* wave_ = nullptr;
  QLineEdit* intensity_ = nullptr;
  QLineEdit* factor_ = nullptr;
  QLineEdit* prefix_ = nullptr;
  QCheckBox* odd_even_ = nullptr;
  QCheckBox* table_ = nullptr;
  QPushButton* run_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QTextEdit* report_ = nullptr;
};

class EspadonsWidget : public QDialog {
 public:
  EspadonsWidget(converters::EspadonsDialog& logic, QWidget* parent = nullptr);
  QLineEdit* box(const char* name) const;  // "wave", "intensity", "factor", "prefix"
  QCheckBox* text_box() const { return text_; }
  QPushButton* run_button() const { return run_; }
  QTextEdit* report_box() const { return report_; }
  QTableWidget* files() const { return files_; }
  QTableWidget* columns() const { return columns_; }
  void run();

 protected:
  void reject() override;  // the close box and Escape: refused while a run goes on

 private:
  void fill_columns(int row);
  converters::EspadonsDialog& logic_;
  QTableWidget* files_ = nullptr;
  QTableWidget* columns_ = nullptr;
  QLineEdit* wave_ = nullptr;
  QLineEdit* intensity_ = nullptr;
  QLineEdit* factor_ = nullptr;
  QLineEdit* prefix_ = nullptr;
  QCheckBox* text_ = nullptr;
  QPushButton* run_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QTextEdit* report_ = nullptr;
};

class KeckWidget : public QDialog {
 public:
  KeckWidget(converters::KeckDialog& logic, QWidget* parent = nullptr);
  QLineEdit* box(const char* name) const;  // "header", "wave", "intensity", "thar"
  QCheckBox* echelle_box() const { return echelle_; }
  QPushButton* run_button() const { return run_; }
  QTextEdit* report_box() const { return report_; }
  QTableWidget* files() const { return files_; }
  void run();

 protected:
  void reject() override;  // the close box and Escape: refused while a run goes on

 private:
  converters::KeckDialog& logic_;
  QTableWidget* files_ = nullptr;
  QLineEdit* header_ = nullptr;
  QLineEdit* wave_ = nullptr;
  QLineEdit* intensity_ = nullptr;
  QLineEdit* thar_ = nullptr;
  QCheckBox* echelle_ = nullptr;
  QPushButton* run_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QTextEdit* report_ = nullptr;
};

}  // namespace telk::imagebench
