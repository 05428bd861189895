/*
 * Both commands fill a ChosenFiles and pass it to the show_window callback; an empty callback is
 * skipped, but the service pointers a command uses must be set.
 */
#include "imagebench/averaging/averaging_commands.hpp"

#include "platform/gui/dialogs.hpp"
#include "platform/profile.hpp"

namespace telk::imagebench::averaging {

void AverageVectorsCommand(const AveragingCommandServices& s, AveragingVariant variant) {
  ChosenFiles chosen;
  chosen.job = std::string(kJobAverage);
  chosen.pattern = LoadAveragingPattern(*s.ini);
  if (s.pick_files) s.pick_files(chosen);
  // Stored before the count is tested, so a pattern changed in the picker is kept even when no
  // file was chosen.
  s.ini->set(kAverageSection, kPatternKey, chosen.pattern);
  (void)s.ini->save();
  if (chosen.count() >= 1) {
    if (s.show_window) s.show_window(variant, chosen);
  } else {
    s.dialogs->message("At least 1 file must be selected");
  }
}

void AverageByListCommand(const AveragingCommandServices& s) {
  platform::FileRequest request;
  request.title = "Select File";
  request.folder = s.default_path;
  request.filter = "All Files (*.*)|*.*|TXT files (*.txt)|*.txt";
  // Counted from one: 2 selects the TXT pair of the filter.
  request.filter_index = 2;
  request.must_exist = true;
  platform::FileAnswer a = s.dialogs->open_file(request);
  if (a.cancelled()) return;
  ChosenFiles chosen;
  chosen.job = std::string(kJobAverage);
  ChosenFile f;
  // The only entry is the list file itself; its contents are not read here.
  f.path = a.path.string();
  chosen.files.push_back(f);
  if (s.show_window) s.show_window(AveragingVariant::Current, chosen);
}

}  // namespace telk::imagebench::averaging
