// The order-tracing windows of telk95 attached to the main window: the graph window "Vector" (with the curve
// table and its view state, which every plotting tool shares) and the mask tool of "Create" and "&Profile" with
// its automatic mask.
#pragma once

#include <memory>

#include "imagebench/orders/graph_curves.hpp"
#include "imagebench/orders/graph_plot.hpp"
#include "imagebench/orders/graph_window.hpp"
#include "imagebench/orders/mask_tool.hpp"
#include "imagebench/orders/widgets/graph_window_widget.hpp"
#include "imagebench/orders/widgets/mask_tool_widget.hpp"
#include "imagebench/orders/widgets/order_finder_widget.hpp"
#include "imagebench/orders/widgets/tilt_map_widget.hpp"
#include "imagebench/shell/image_services.hpp"
#include "imagebench/shell/main_window.hpp"
#include "imagebench/shell/workbench_settings.hpp"
#include "platform/gui/widgets/qt_clipboard.hpp"
#include "platform/gui/widgets/qt_dialogs.hpp"

class QWidget;

namespace telk::imagebench {

class FitsModule;

class OrderTracingTools {
 public:
  // Fills the slots `mask_tool` and `graph_window` of the main window's tools. `fits` may be null (no header
  // layer in the build: the FITS save of the graph window then writes nothing).
  OrderTracingTools(MainWindowLogic& logic, WorkbenchSettings& settings, ImageDisplay& display, FitsModule* fits,
                    platform::Dialogs& dialogs, QWidget* main_window);
  ~OrderTracingTools();

  // Start-up, after the settings were read: the first frame active, the zoom width from [Misc] Zoom-grw.
  void settings_loaded();
  // The mask tool's "A": the order finder on the loaded image.
  void open_order_finder();

  // For the tools that plot: the curve table, the view and the window that shows them.
  orders::GraphCurves& curves() { return curves_; }
  orders::GraphViewState& graph_view() { return graph_view_; }
  orders::GraphHost& graph() { return *graph_; }
  orders::GraphWindowWidget& graph_widget() { return *graph_widget_; }
  orders::MaskToolWidget& mask_widget() { return *mask_widget_; }
  orders::OrderFinderWidget& finder_widget() { return *finder_widget_; }
  orders::TiltMapWidget& tilt_widget() { return *tilt_widget_; }

 private:
  class MaskToolSlot;
  class GraphWindowSlot;
  class TracingView;
  class TiltToolSlot;

  MainWindowLogic& logic_;
  WorkbenchSettings& settings_;
  ImageDisplay& display_;
  platform::Dialogs& dialogs_;
  orders::GraphCurves curves_;
  orders::GraphViewState graph_view_;
  orders::MaskCreateSettings create_;
  orders::AutoMaskSettings auto_settings_;
  platform::QtProgress progress_;
  platform::QtClipboard clipboard_;
  std::unique_ptr<orders::GraphWindowWidget> graph_widget_;
  std::unique_ptr<orders::GraphWindow> graph_;
  std::unique_ptr<orders::MaskToolWidget> mask_widget_;
  std::unique_ptr<TracingView> tracing_view_;
  std::unique_ptr<orders::OrderFinderWidget> finder_widget_;
  std::unique_ptr<orders::TiltMapWidget> tilt_widget_;
};

}  // namespace telk::imagebench
