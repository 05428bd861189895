// The mask editor "Edit Mask" and the nine-line profile tool attached to the main window: each opening builds the
// tool's logic on the image, aperture table, marks and settings of the moment, and the graph window of the
// order-tracing tools shows what they plot.
#pragma once

#include <cstdint>
#include <memory>

#include "imagebench/shell/image_services.hpp"
#include "imagebench/shell/main_window.hpp"
#include "imagebench/shell/widgets/order_tracing_tools.hpp"
#include "imagebench/shell/workbench_settings.hpp"
#include "imagebench/shell/workshop_shared_values.hpp"
#include "platform/gui/dialogs.hpp"
#include "platform/gui/widgets/qt_dialogs.hpp"

class QWidget;

namespace telk::maskedit {
class MaskEditorWidget;
class Profile9ToolWidget;
}  // namespace telk::maskedit

namespace telk::imagebench {

class MaskEditorTools {
 public:
  // Fills the slots `mask_editor` and `profile9_tool` of the main window's tools.
  MaskEditorTools(MainWindowLogic& logic, WorkbenchSettings& settings, ImageDisplay& display,
                  OrderTracingTools& tracing, WorkshopSharedValues& shared, platform::Dialogs& dialogs,
                  QWidget* main_window);
  ~MaskEditorTools();

  maskedit::MaskEditorWidget& editor_widget() { return *editor_; }
  maskedit::Profile9ToolWidget& profile9_widget() { return *profile9_; }

 private:
  class EditorSlot;
  class Profile9Slot;
  MainWindowLogic& logic_;
  WorkbenchSettings& settings_;
  ImageDisplay& display_;
  OrderTracingTools& tracing_;
  WorkshopSharedValues& shared_;
  platform::Dialogs& dialogs_;
  QWidget* main_window_;
  platform::QtProgress progress_;
  std::int32_t poly_power_ = 0;  // the terms of the order-geometry fit, read once from telk.ini
  std::unique_ptr<maskedit::MaskEditorWidget> editor_;
  std::unique_ptr<maskedit::Profile9ToolWidget> profile9_;
};

}  // namespace telk::imagebench
