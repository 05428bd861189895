/*
 * Carries out three menu commands that talk to the user through Dialogs. The two text commands
 * derive the same knots file name from the spectrum's path, one writing the file and the other
 * passing it to a viewer callback. The third replays a chosen cut-edges file on the record and
 * gathers the lines passed over into one message.
 */
#include "specbench/processing/classic_window_commands.hpp"

#include <system_error>

#include "platform/gui/dialogs.hpp"
#include "specbench/files/cut_edges.hpp"
#include "specbench/files/knots_file.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/processing/marks_reading.hpp"

namespace telk::specbench {

namespace {

// Missing and empty files both give false; the error_code overload keeps a missing file from
// throwing.
bool has_content(const std::filesystem::path& p) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(p, ec);
  return !ec && size > 0;
}

}  // namespace

bool CreateKnotsTextCommand(const SpectrumRecord& r, std::string dcm, platform::Dialogs& dialogs) {
  if (!MarksFileWithContent(dcm, r.OrderCount)) {
    dialogs.message("Dispersion curve file is empty: " + dcm);
    return false;
  }
  const std::filesystem::path knots = KnotsFileName(r.FilePath);
  // An empty knots file is replaced without asking. Any answer other than Yes leaves the existing
  // file alone.
  if (has_content(knots) &&
      dialogs.message("File " + knots.string() + " exists. Overwrite it ?", {}, platform::MessageButtons::YesNo) !=
          platform::Answer::Yes)
    return false;
  const ResultOf<int32_t> written = WriteKnotsFile(dcm, knots, r.OrderCount);
  if (!written) {
    dialogs.message(written.message());
    return false;
  }
  dialogs.message(knots.string() + " was made");
  return true;
}

bool EditKnotsTextCommand(const std::string& spectrum, platform::Dialogs& dialogs,
                          const std::function<void(const std::string& path)>& show) {
  const std::string knots = KnotsFileName(spectrum).string();
  if (!has_content(knots)) {
    dialogs.message("File " + knots + " not found");
    return false;
  }
  if (show) show(knots);
  return true;
}

int ApplyCutEdgesCommand(SpectrumRecord& record, platform::Dialogs& dialogs, std::filesystem::path& folder) {
  platform::FileRequest request;
  request.title = "Select a CUT file to apply";
  request.filter = "All Files (*.*)|*.*|CUT Files(*.cut)|*.cut";
  request.filter_index = 2;
  request.must_exist = true;
  request.folder = folder;
  const platform::FileAnswer a = dialogs.open_file(request);
  if (a.cancelled()) return 0;
  // Remembered before the replay, so the folder is kept even when no line applies; Cancel leaves
  // it unchanged.
  folder = a.path.parent_path();
  std::string skipped;
  const int applied = ApplyCutEdgesFile(record, a.path, [&](const std::string& line) { skipped += line + "\n"; });
  if (!skipped.empty()) dialogs.message(skipped);
  return applied;
}

}  // namespace telk::specbench
