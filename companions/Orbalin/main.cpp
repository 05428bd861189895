// Orbalin: VALD extract files to one LIN line list (see lin_conversion.hpp). It takes no command line; "--help"
// or "-h" prints what it does and nothing starts.
#include <QApplication>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "companions/Orbalin/orbalin_widgets.hpp"
#include "platform/files.hpp"
#include "platform/gui/widgets/qt_dialogs.hpp"

int main(int argc, char** argv) {
  if (telk::platform::asks_for_help(std::vector<std::string>(argv + std::min(argc, 1), argv + argc))) {
    std::cout << "Usage: Orbalin\n"
                 "Converts VALD extract files into one LIN line list of the WIDTH type (the new WIDTHNEW layout or\n"
                 "the old ABUNDANCE one) for the spectrum workbench. It takes no arguments: the files are chosen\n"
                 "in its window.\n";
    return 0;
  }
  QApplication app(argc, argv);
  telk::platform::QtDialogs dialogs;
  std::error_code ec;
  telk::orbalin::OrbalinApp orbalin(dialogs, std::filesystem::current_path(ec));
  orbalin.settings_file = telk::platform::beside_program_dir() / "Orbalin.ini";
  orbalin.show();
  return app.exec();
}
