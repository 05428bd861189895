// "Scattered Light Browser": the modal Qt window over ScatterBrowser, with the menus "FULL", "FREE" and "Menu"
// ("Y-cut", "X-cut", "Finish"), the cut label (a click asks for a new position) and a one-panel status bar.
#pragma once

#include <memory>
#include <string>

#include <QDialog>

#include "imagebench/apertures/scatter_browser.hpp"

class QAction;
class QLabel;

namespace telk::apertures {

class ScatterBrowserWidget : public QDialog {
  Q_OBJECT
 public:
  ScatterBrowserWidget(ScatterBrowserContext context, QWidget* parent = nullptr);
  ~ScatterBrowserWidget() override;

  // Opens on the model; false (nothing to show) when it cannot be read.
  bool open(const std::string& sky_path);
  ScatterBrowser& logic() { return *logic_; }
  QAction* action(const std::string& name) const;
  QLabel* cut_label() const { return label1_; }
  QLabel* status_panel() const { return panel_; }
  QWidget* picture_box() const;
  void refresh();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  class Picture;
  std::unique_ptr<ScatterBrowser> logic_;
  std::vector<std::pair<std::string, QAction*>> actions_;
  Picture* picture_ = nullptr;
  QLabel* label1_ = nullptr;
  QLabel* panel_ = nullptr;
};

// Shows the browser modally on `sky_path`, centred on `parent`; nothing when the model cannot be read.
void ShowScatterBrowser(const ScatterBrowserContext& context, const std::string& sky_path, QWidget* parent);

}  // namespace telk::apertures
