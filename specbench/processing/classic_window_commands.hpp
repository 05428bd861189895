// Commands only telk20t's spectrum window has: the dispersion knots file made from the window's dispersion marks
// ("Create *.TXT from current *.DIS") and shown ("Edit *.TXT file"), and the replay of a cut-edges file ("Cut
// edges..."). Both text commands use one name, KnotsFileName: the spectrum's path up to the last "." of its file
// name and ".txt" (a name without "." gets ".txt" appended), so that "Edit" always shows what "Create" wrote.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace telk::platform {
class Dialogs;
}

namespace telk::specbench {

struct SpectrumRecord;

// "Create *.TXT from current *.DIS": a missing or empty marks file `dcm` is rebuilt from its old ".dis" file
// ("Dispersion curve file is empty: " + path when there is none); an existing knots file with content is replaced
// only after "File <path> exists. Overwrite it ?"; then the knots file is written and "<path> was made" shown.
// True when the file was written; a failed write is reported.
bool CreateKnotsTextCommand(const SpectrumRecord& record, std::string dcm, platform::Dialogs& dialogs);

// "Edit *.TXT file": the knots file of the spectrum at `spectrum` handed to `show` when it has content; otherwise
// "File <path> not found". True when shown.
bool EditKnotsTextCommand(const std::string& spectrum, platform::Dialogs& dialogs,
                          const std::function<void(const std::string& path)>& show);

// "Cut edges..." of telk20t: the dialog "Select a CUT file to apply" (CUT files preselected, existing files only)
// starting in `folder` (the program folder, then the folder of the last file chosen, which `folder` becomes), and
// the chosen file replayed on `record` (ApplyCutEdgesFile); the records passed over for a pixel that is no pixel of
// the order are listed in one message afterwards. Returns the records applied; 0 after Cancel.
int ApplyCutEdgesCommand(SpectrumRecord& record, platform::Dialogs& dialogs, std::filesystem::path& folder);

}  // namespace telk::specbench
