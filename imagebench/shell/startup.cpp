#include "imagebench/shell/startup.hpp"

#include <langinfo.h>
#include <locale.h>

#include "imagebench/shell/command_line.hpp"

namespace telk::imagebench {

char user_decimal_separator(const char* locale_name) {
  locale_t loc = newlocale(LC_NUMERIC_MASK, locale_name, static_cast<locale_t>(nullptr));
  if (loc == static_cast<locale_t>(nullptr)) return '.';
  const char* radix = nl_langinfo_l(RADIXCHAR, loc);
  const char sep = (radix != nullptr && *radix != '\0') ? *radix : '.';
  freelocale(loc);
  return sep;
}

std::string decimal_separator_warning() {
  return "The Decimal delimiter in the current Windows settings\r\n"
         "is not <.> (a period)\r\n"
         "You need to execute <Start|Control Panel> and replace the decimal delimiter \r\n"
         "in <International> or <Regional and Language> section\r\n"
         "Ignore this and continue (not recommended)? ";
}

StartupOutcome run_startup(const StartupEnvironment& env, platform::Dialogs& dialogs, WorkbenchSettings& settings,
                           Log2TableLoad& log2_table, MainWindowLogic& window, ImageSession& session,
                           const std::function<void()>& show_window) {
  if (env.decimal_separator != '.') {
    const auto answer = dialogs.message(decimal_separator_warning(), kDecimalWarningTitle,
                                        platform::MessageButtons::YesNo, platform::MessageIcon::None);
    if (answer != platform::Answer::Yes) return StartupOutcome::quit;
  }
  settings.ini_path = env.beside_program_folder / kSettingsFileName;
  log2_table = load_log2_table(log2_table_candidates(env.telklgd.c_str(), env.program_folder,
                                                     env.beside_program_folder));
  LoadWorkbenchSettings(settings, env.screen, 0);
  window.screen = env.screen;
  window.load_window();
  if (show_window) show_window();
  if (!log2_table.complete) dialogs.message(log2_table_warning(log2_table), "", platform::MessageButtons::OK,
                                            platform::MessageIcon::Exclamation);

  std::vector<std::string> words = env.words;
  if (words.size() > 3) words.resize(3);
  const CommandLineRequest req =
      interpret_command_words(words, env.current_folder, settings.SwapByte, settings.TranImage);
  switch (req.kind) {
    case CommandLineRequest::Kind::none:
      settings.DefaultPath = req.data_folder;
      break;
    case CommandLineRequest::Kind::help:
      dialogs.message(command_line_usage());
      break;
    case CommandLineRequest::Kind::image:
      settings.DefaultPath = req.data_folder;
      settings.SwapByte = req.swap.value_or(settings.SwapByte);
      settings.TranImage = req.rotate.value_or(settings.TranImage);
      session.load_from_command_line(req.image_path);
      break;
  }
  return StartupOutcome::run;
}

}  // namespace telk::imagebench
