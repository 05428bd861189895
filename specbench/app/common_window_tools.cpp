/*
 * Fills a Common window host's menu hooks and its line-generator callback, for later use.
 */
#include "specbench/app/common_window_tools.hpp"

#include "specbench/common_window/widgets/common_window_widget.hpp"
#include "specbench/app/common_window_velocity_menus.hpp"
#include "specbench/lines/widgets/line_tool_windows.hpp"

namespace telk::specbench {

void AttachCommonWindowTools(CommonWindowHost& host) {
  host.tool_menus = {ConnectRvTemplateMenu, ConnectClassicCcfMenu};
  // The host is captured by reference, so its ini and busy pointer are read at each call.
  host.show_line_generator = [&host](int16_t slot, QWidget* parent) {
    ShowLineGenerator(host, slot, host.ini, host.modal_busy, parent);
  };
}

}  // namespace telk::specbench
