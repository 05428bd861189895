/*
 * Takes the program from its environment to a shown main window and then acts on the command line.
 * Settings are loaded before the window and the command words are handled, because the words fall
 * back on the settings' flags. Only a refused decimal-separator question returns quit; an
 * incomplete Log2 table just warns.
 */
#include "imagebench/shell/startup.hpp"

#include "imagebench/shell/command_line.hpp"

namespace telk::imagebench {

StartupOutcome run_startup(const StartupEnvironment& env, platform::Dialogs& dialogs, WorkbenchSettings& settings,
                           Log2TableLoad& log2_table, MainWindowLogic& window, ImageSession& session,
                           const std::function<void()>& show_window) {
  if (env.decimal_separator != '.') {
    const auto answer = dialogs.message(decimal_separator_warning(), kDecimalWarningTitle,
                                        platform::MessageButtons::YesNo, platform::MessageIcon::None);
    // Any answer but Yes leaves here, before settings, table or window are touched.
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

  // The cut is made on a copy, so env keeps its words: of five words, the first three are
  // interpreted.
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
      // An option not given keeps the flag from the settings; folder and flags are in place before
      // the session loads the image.
      settings.SwapByte = req.swap.value_or(settings.SwapByte);
      settings.TranImage = req.rotate.value_or(settings.TranImage);
      session.load_from_command_line(req.image_path);
      break;
  }
  return StartupOutcome::run;
}

}  // namespace telk::imagebench
