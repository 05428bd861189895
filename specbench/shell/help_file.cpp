/*
 * Builds a file address for the HTML help and hands it to the desktop's opener, reporting a
 * missing file or a failed start through a message.
 */
#include "specbench/shell/help_file.hpp"

#include "platform/files.hpp"
#include "platform/gui/dialogs.hpp"
#include "platform/process.hpp"

namespace telk::specbench {

std::filesystem::path HelpFilePath(const std::filesystem::path& programFolder, Edition edition) {
  return programFolder / NamesOf(edition).help_file;
}

std::string HelpAddress(const std::filesystem::path& helpFile, int context) {
  std::string path = std::filesystem::absolute(helpFile).lexically_normal().string();
  // Characters that would end the path part of the address are percent-encoded.
  std::string encoded;
  // "%" is encoded as well, so a folder really named "a%20b" becomes "a%2520b" and decodes back to
  // itself.
  for (char c : path) {
    if (c == '%' || c == '#' || c == '?' || c == ' ') {
      // Room for "%", two hex digits and the terminating null.
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(c));
      encoded += buf;
    } else {
      encoded += c;
    }
  }
  // The anchor is added after encoding so that its "#" stays a separator: context 1020 gives
  // "#context-1020".
  return "file://" + encoded + (context > 0 ? "#context-" + std::to_string(context) : std::string());
}

void OpenHelp(const std::filesystem::path& helpFile, int context, platform::Dialogs& dialogs,
              const ProgramStarter& start) {
  if (!platform::file_exists(helpFile)) {
    dialogs.message("The help file " + helpFile.string() + " is missing");
    return;
  }
  // An empty start selects the platform's own starter.
  const ProgramStarter run = start ? start : ProgramStarter(platform::start_program);
  if (const std::error_code ec = run("xdg-open", {HelpAddress(helpFile, context)}); ec)
    dialogs.message(platform::opener_failure_message("the help file " + helpFile.string(), ec));
}

}  // namespace telk::specbench
