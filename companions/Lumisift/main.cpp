// Lumisift: finds spectra by object name and opens them in telk-fits (see lumisift.hpp). It takes no command
// line; "--help" or "-h" prints what it does and nothing starts.
#include <QApplication>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "companions/Lumisift/lumisift.hpp"
#include "companions/Lumisift/lumisift_widget.hpp"
#include "platform/files.hpp"
#include "platform/gui/widgets/qt_dialogs.hpp"
#include "platform/process.hpp"

int main(int argc, char** argv) {
  if (telk::platform::asks_for_help(std::vector<std::string>(argv + std::min(argc, 1), argv + argc))) {
    std::cout << "Usage: Lumisift\n"
                 "Finds spectra (*.fits, *.200) in a folder tree by the object names of their headers, opens them\n"
                 "in telk-fits and saves the findings as a project (.p20). It takes no arguments; its settings\n"
                 "are kept in Lumisift.ini.\n";
    return 0;
  }
  QApplication app(argc, argv);
  telk::platform::QtDialogs dialogs;
  telk::lumisift::LumisiftProgram program(dialogs, telk::platform::beside_program_dir() / "Lumisift.ini",
                                          [](const std::string& name, const std::vector<std::string>& arguments) {
                                            return telk::platform::start_program(name, arguments);
                                          });
  dialogs.set_parent(&program.window);
  program.start();
  return app.exec();
}
