// telk95: the image workbench.
#include <clocale>

#include <QApplication>

#include "common/big_array.hpp"
#include "imagebench/shell/widgets/workbench_app_widget.hpp"
#include "platform/gui/widgets/screen_fit.hpp"

int main(int argc, char** argv) {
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
