// telk: opens a file in the workbench that suits it (see launcher.hpp). The launcher has no window: what a message
// box would show goes to standard error.
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "companions/telk/launcher.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

int main(int argc, char** argv) {
  namespace tl = telk::launcher;
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (telk::platform::asks_for_help(arguments)) {
    // The usage is asked for: it goes to standard output, with the terminal's line ends, and nothing starts.
    std::cout << tl::explanation_for_terminal() << '\n';
    return 0;
  }
  tl::Decision decision = tl::decide(arguments);
  for (const auto& message : decision.messages) std::cerr << message << '\n';
  switch (decision.action) {
    case tl::Decision::Action::Explain:
      // Nothing was given to open: the rule on standard error and a failure status, as a command-line tool
      // called without its argument ends ("--help" above is the asked-for usage and ends with 0).
      std::cerr << tl::explanation_for_terminal() << '\n';
      return 2;
    case tl::Decision::Action::Fail:
      return 1;
    case tl::Decision::Action::Start:
      break;
  }
  // The workbenches are installed beside the launcher; they are started there and nowhere else.
  const std::filesystem::path program = telk::platform::program_dir() / decision.program;
  std::error_code error;
  if (!std::filesystem::is_regular_file(program, error)) {
    std::cerr << "telk: " << decision.program << " is not installed (" << program.string() << ")\n";
    return 1;
  }
  error = telk::platform::start_program(program.string(), decision.arguments);
  if (error) {
    std::cerr << "telk: cannot start " << program.string() << ": " << error.message() << '\n';
    return 1;
  }
  return 0;
}
