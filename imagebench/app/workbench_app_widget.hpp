// The program telk95 assembled: settings, header layer, image display, the image session, the main window's logic
// and its widget, wired together; `main` and the smoke tests build it the same way.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "imagebench/shell/startup.hpp"

namespace telk::imagebench {

class MainWindowWidget;

class WorkbenchApp {
 public:
  WorkbenchApp();
  ~WorkbenchApp();

  // Runs start-up; the main window is shown on the way.
  StartupOutcome start(const StartupEnvironment& env);

  MainWindowWidget& window();
  MainWindowLogic& logic();
  ImageSession& session();
  WorkbenchSettings& settings();
  ImageDisplay& display();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// The environment of this process: argv words, folders, TELKLGD, the user's decimal separator, the screen size.
StartupEnvironment process_environment(int argc, char** argv);

}  // namespace telk::imagebench
