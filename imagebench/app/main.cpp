// telk95: the image workbench.
#include <algorithm>
#include <clocale>
#include <iostream>
#include <string>
#include <vector>

#include <QApplication>

#include "common/big_array.hpp"
#include "imagebench/app/workbench_app_widget.hpp"
#include "imagebench/shell/command_line.hpp"
#include "platform/files.hpp"
#include "platform/gui/widgets/screen_fit.hpp"

int main(int argc, char** argv) {
  // "--help" and "-h" in a terminal: the usage on standard output, and no window, no settings.
  if (telk::platform::asks_for_help(std::vector<std::string>(argv + std::min(argc, 1), argv + argc))) {
    std::string usage = telk::imagebench::command_line_usage();
    std::erase(usage, '\r');
    std::cout << usage << '\n';
    return 0;
  }
  telk::KeepWorkBlocksMapped();
  QApplication app(argc, argv);
  // Qt takes the user's locale for the C library; number input and output of the workbench stay in the C locale.
  std::setlocale(LC_NUMERIC, "C");
  app.setApplicationName("TELK95");
  telk::platform::keep_windows_on_screen(app);
  const auto env = telk::imagebench::process_environment(argc, argv);
  telk::imagebench::WorkbenchApp workbench;
  if (workbench.start(env) == telk::imagebench::StartupOutcome::quit) return 0;
  return app.exec();
}
