/*
 * Fills slots of the tool registry with closures that work on the workbench's display. The
 * statistics, export and plot closures look up the selection and the steps when they run, so they
 * follow the view as it is then, not as it was at attachment. The display and the dialogs are
 * captured by reference and must outlive the registry's use of these closures. Without the image
 * model in the build the function leaves the registry untouched.
 */
#include "imagebench/shell/widgets/view_tools_widget.hpp"

#ifdef TELK_HAVE_WB_IMAGE
#include <QApplication>

#include "imagebench/image/box_statistics.hpp"
#include "imagebench/image/display_steps.hpp"
#include "imagebench/image/surface_plot.hpp"
#include "imagebench/shell/wb_image_display.hpp"
#include "imagebench/shell/widgets/magnifier_widget.hpp"
#include "imagebench/shell/widgets/set_image_step_widget.hpp"
#include "imagebench/shell/widgets/stat_data_widget.hpp"
#include "imagebench/shell/widgets/surface_plot_widget.hpp"
#endif

namespace telk::imagebench {

#ifdef TELK_HAVE_WB_IMAGE

void AttachViewTools(WorkbenchTools& tools, WbImageDisplay& display, QMainWindow* main_window,
                     platform::Dialogs& dialogs, std::function<void()> picture_replaced) {
  tools.set_step = [&display, main_window, picture_replaced] {
    // The settings are stored whatever SetStep returns; only the repaint depends on its result,
    // and an empty callback is skipped.
    const bool stretched = SetStep(display.view(), display.image(), display.overlays(),
                                   [main_window](double x, double y) { return AskImageStep(main_window, x, y); });
    display.store_settings();
    if (stretched && picture_replaced) picture_replaced();
  };
  tools.magnifier = std::make_shared<MagnifierTool>(main_window, display.view(), display.image());

  // The closures below copy these hooks, because this local is gone once the function returns.
  BoxCommandHooks hooks;
  hooks.busy = [](bool on) {
    // Qt keeps override cursors on a stack, so each call with true needs one with false, or the
    // hourglass stays.
    if (on) QApplication::setOverrideCursor(Qt::WaitCursor);
    else QApplication::restoreOverrideCursor();
  };
  hooks.show_statistics = [main_window](const std::string& report) {
    // The window waits for the user: the hourglass gives way to the normal pointer meanwhile.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    ShowStatDataWindow(main_window, report);
    // Takes off only the arrow pushed above, which brings back the cursor that was under it.
    QApplication::restoreOverrideCursor();
  };
  tools.statistics = [&display, hooks] {
    const ImageViewState& s = display.view().state();
    RunBoxStatistics(display.image(), s.selection, s.step_x, s.step_y, hooks);
  };
  tools.export_table = [&display, &dialogs, hooks] {
    const ImageViewState& s = display.view().state();
    BoxCommandHooks export_hooks = hooks;
    // The save dialog is answered with the normal pointer; the hourglass covers the writing.
    export_hooks.busy = nullptr;
    RunBoxTableExport(display.image(), s.selection, s.step_x, s.step_y, dialogs, export_hooks);
  };
  tools.surface_plot = [&display, &dialogs, main_window] {
    const ImageViewState& s = display.view().state();
    RunSurfacePlot(display.image(), s.selection, s.step_x, s.step_y, dialogs,
                   [main_window](SurfacePlot& plot) { ShowSurfacePlotWindow(main_window, plot); });
  };
}

#else

void AttachViewTools(WorkbenchTools&, WbImageDisplay&, QMainWindow*, platform::Dialogs&, std::function<void()>) {}

#endif

}  // namespace telk::imagebench
