#include "specbench/shell/command_dispatch.hpp"

#include <algorithm>
#include <cctype>
#include <ctime>

#include "common/local_time.hpp"
#include "common/number_text.hpp"
#include "platform/files.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/files/file200.hpp"
#include "specbench/files/fits_header_access.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/files/text_fields.hpp"
#include "specbench/shell/project_files.hpp"

namespace telk::specbench {

namespace {

bool ends_with_ci(const std::string& name, const std::string& ending) {
  return name.size() >= ending.size() && text::upper_ascii(name.substr(name.size() - ending.size())) == ending;
}

std::string folder_of(const std::filesystem::path& p) { return p.parent_path().string(); }

}  // namespace

std::string ClassicFitsAdvice() {
  return "telk20t opens .200 spectra only. A FITS spectrum opens in telk-fits (telk-fits file.fits), or becomes a "
         ".200 file through \"Transform FITS files to 200...\" in the File menu of the Common window.";
}

bool HasFitsName(const std::filesystem::path& path) {
  const std::string ext = text::upper_ascii(path.extension().string());
  return ext == ".FITS" || ext == ".FIT" || ext == ".FTS";
}

CommandDispatcher::CommandDispatcher(ProgramState& state, SpectrumSettings& settings, SpectrumSlots& spectrum_slots,
                                     platform::Dialogs& dialogs, DispatchServices services)
    : state_(state), settings_(settings), slots_(spectrum_slots), dialogs_(dialogs), services_(std::move(services)) {}

std::string CommandDispatcher::command_line_help(Edition edition) {
  // Each program names itself as it is typed. telk20t opens .200 spectra only: its examples say so and where a
  // FITS spectrum goes instead.
  const bool classic = edition == Edition::Classic;
  const EditionNames names = NamesOf(edition);
  const std::string w = names.program;
  std::string help = w + " [options] file1 file2... \r\n"
                         "Options:\r\n"
                         "HELP /HELP /H /? - call this window\r\n"
                         "examples: \r\n";
  if (classic) {
    help += w + " file.200 file.fds - load .200 spectrum with its FDS file \r\n" +
            w + " file1.200 file2.200 file.fds - load group of spectra \r\n" +
            w + " file1.200 file.txt - load group of spectra \r\n";
  } else {
    help += w + " file.fits - load binary spectrum \r\n" +
            w + " file1.fits file2.fits file3.fits - load group of spectra \r\n" +
            w + " file1.fits file2.fits file.txt - load group of spectra \r\n";
  }
  help += w + " file.txt - load ASCII file \r\n"
              "\r\n"
              "Special feature: \r\n"
              "/FORCE - start new session of the program";
  if (classic) help += "\r\n\r\n" + ClassicFitsAdvice();
  if (classic) {
    help += std::string("\r\n\r\nBeside the program: ") + names.settings_file + " (settings), " + names.help_file +
            " (help)";
  }
  return help;
}

void CommandDispatcher::ShowCommandLineHelp() {
  dialogs_.message(command_line_help(classic_ ? Edition::Classic : Edition::Telk30), "Command line options",
                   platform::MessageButtons::OK, platform::MessageIcon::Information);
}

namespace {
constexpr int kMaxPatternFields = 10;  // patterns taken from one token
}  // namespace

std::vector<std::string> CommandDispatcher::ExpandFilePatterns(const std::filesystem::path& folder,
                                                               const std::string& patterns) {
  std::vector<std::string> names;
  for (const std::string& field : SplitCommaFields(patterns, kMaxPatternFields)) {
    const std::string pattern(text::trim_blanks_tabs(field));
    if (pattern.empty()) continue;
    // A pattern with a folder part ("raw/*.fits") finds the files of that folder: its names keep the part as
    // typed, so that they open from there and not from the working folder.
    const std::size_t slash = pattern.rfind('/');
    const std::string part = slash == std::string::npos ? std::string() : pattern.substr(0, slash + 1);
    for (const std::string& name : platform::list_files(folder, pattern)) names.push_back(part + name);
  }
  return names;
}

bool CommandDispatcher::DispatchCommandLine(const std::filesystem::path& folder,
                                            const std::vector<std::string>& arguments) {
  if (state_.ModalBusyFlag || dispatching_) return false;
  std::vector<std::string> tokens;
  // A shell expands "*.fits" of a night's folder into any number of names; those beyond the limit are counted, so
  // that the user learns that they were not opened.
  std::size_t dropped = 0;
  for (const std::string& a : arguments) {
    const std::string_view token = text::trim_blanks_tabs(a);
    if (token.empty()) continue;
    if (static_cast<int>(tokens.size()) + 1 >= kMaxCommandTokens) {
      ++dropped;
      continue;
    }
    tokens.emplace_back(token);
  }
  if (tokens.empty()) return true;
  if (classic_) {
    std::string whole;
    for (const std::string& t : tokens) whole += (whole.empty() ? "" : " ") + t;
    if (text::upper_ascii(whole) == "/FORCE") return true;
    const std::filesystem::path here = platform::folder_exists(folder) ? folder : state_.working_folder;
    classic_fds_.clear();
    for (const std::string& t : tokens)
      if (classic_fds_.empty()) classic_fds_ = ResolveFdsArgument(t, here);
    if (tokens.size() == 1 && !classic_fds_.empty()) {
      dialogs_.message("No spectrum exists.");
      if (end_program_) end_program_();
      return true;
    }
  }
  if (platform::is_workbench_help_word(tokens[0])) {
    ShowCommandLineHelp();
    return true;
  }
  if (!classic_ && text::upper_ascii(tokens[0]) == "/FORCE") return true;
  dispatching_ = true;
  if (platform::folder_exists(folder)) state_.working_folder = folder;
  for (const std::string& token : tokens) {
    if (token.find('*') == std::string::npos) {
      OpenCommandLineFile(token);
    } else {
      // Patterns match in the folder of the start, whatever an earlier name made current.
      for (const std::string& name : ExpandFilePatterns(folder, token)) OpenCommandLineFile((folder / name).string());
    }
  }
  if (dropped > 0)
    dialogs_.message(std::to_string(dropped) + " more file name(s) on the command line were not opened: " +
                     std::to_string(kMaxCommandTokens - 1) + " names are taken at a time.");
  dispatching_ = false;
  return true;
}

void CommandDispatcher::not_opened(const std::string& what) {
  dialogs_.message(what, "", platform::MessageButtons::OK, platform::MessageIcon::Information);
}

void CommandDispatcher::OpenCommandLineFile(const std::string& given) {
  std::string name(text::trim_blanks_tabs(given));
  if (!name.empty() && name.front() == '"') name.erase(0, 1);
  if (!name.empty() && name.back() == '"') name.pop_back();
  std::filesystem::path path(name);
  if (path.is_relative()) {
    path = state_.working_folder / path;
  } else {
    // An absolute name makes its folder the one later relative names resolve against.
    state_.working_folder = path.parent_path();
  }
  if (std::error_code ec; std::filesystem::is_directory(path, ec)) {
    dialogs_.message(path.string() + " is a folder, not a file: name the files in it (for example " +
                     (path / "*.fits").string() + ")");
    return;
  }
  if (!platform::file_exists(path)) {
    dialogs_.message("File " + path.string() + " not found");
    return;
  }
  const std::string s = path.string();
  // A file that starts like FITS is read as FITS whatever its name (".fz", ".fts"): a table reading would only
  // find no numbers in it.
  if (ends_with_ci(s, "FITS") || ends_with_ci(s, ".200") || (!ends_with_ci(s, ".FDS") && StartsLikeFits(path))) {
    OpenSpectrumFile(path);
    settings_.Default100Dir = folder_of(path) + "/";
  } else if (ends_with_ci(s, ".FDS")) {
    // FDS files come with their spectra.
  } else if (ends_with_ci(s, ".INF")) {
    settings_.DefaultINFDir = folder_of(path);
    if (open_dataset_file_) open_dataset_file_(path, 'I');
    else not_opened(s + ": INF files open in a common window, and none could be opened");
  } else if (ends_with_ci(s, ".TAB")) {
    state_.TabFolder = folder_of(path);
    if (open_dataset_file_) open_dataset_file_(path, 'T');
    else not_opened(s + ": TAB files open in a common window, and none could be opened");
  } else if (ends_with_ci(s, ".P20")) {
    open_project(path);
    settings_.Default100PrgDir = folder_of(path);
  } else {
    settings_.DefaultDir = folder_of(path);
    if (open_dataset_file_) open_dataset_file_(path, 'A');
    else not_opened(s + ": ASCII tables open in a common window, and none could be opened");
  }
}

int16_t CommandDispatcher::load_into_new_slot(const std::filesystem::path& path, int16_t current_order,
                                              const std::optional<std::filesystem::path>& fds200,
                                              const ProjectSpectrum* project) {
  slots_.append_slot();
  int16_t slot = -1;
  SpectrumLoadContext context;
  context.show = [this](std::string_view text) { dialogs_.message(std::string(text)); };
  // A project's own shift replaces the file's: the file's is not applied first.
  const bool project_shift = project && project->ShiftWave.has_value();
  context.AutoRVshift = settings_.AutoRVshift && !project_shift;
  context.yield = services_.yield;
  context.progress = services_.progress;
  const bool loaded = fds200 ? Load200Spectrum(slots_, slot, path, *fds200, context)
                             : LoadFitsSpectrum(slots_, slot, path, context);
  if (!loaded) {
    slots_.release(slots_.slot_count());  // a failed load frees its slot
    return 0;
  }
  SpectrumRecord& r = slots_.record(slot);
  if (project && project->HelioCorrection) r.HelioCorrection = *project->HelioCorrection;
  // Wavelengths that are pixel numbers (a .200 file without FDS file) are not shifted.
  if (project_shift && *project->ShiftWave != 0.0 && !(fds200 && fds200->empty())) {
    r.RvShiftInUse = r.StoredRvShift = *project->ShiftWave;
    ApplyStoredRvShift(slots_, slot, services_.yield, fds200 ? services_.progress : nullptr);
  }
  if (current_order > 1) r.CurrentOrder = std::min<int16_t>(current_order, r.OrderCount);
  slots_.PendingSpectrumIndex = slot;
  // The window counts itself when it loads.
  if (services_.open_spectrum_window && services_.open_spectrum_window(slot)) {
    if (services_.yield) services_.yield();
    return slot;
  }
  const std::string orders = std::to_string(r.OrderCount) + (r.OrderCount == 1 ? " order" : " orders");
  not_opened(path.string() + ": read, " + orders + "; no spectrum window could be opened for it");
  slots_.release(slot);
  return 0;
}

int16_t CommandDispatcher::OpenSpectrumFile(const std::filesystem::path& path) {
  state_.LoadingFromCommandLine = true;
  int32_t length = 0, naxis1 = 0, naxis2 = 0;
  std::string object;
  int16_t verdict = 0;
  Check100File(path, length, object, naxis2, naxis1, verdict,
               [this](std::string_view text) { dialogs_.message(std::string(text)); },
               classic_ ? Edition::Classic : Edition::Telk30);
  if (verdict == 0) {
    // telk20t reads no FITS spectrum: it says where one goes instead of opening nothing in silence.
    if (classic_) {
      if (HasFitsName(path)) dialogs_.message(path.string() + ":\r\n" + ClassicFitsAdvice());
      return 0;
    }
    // A FITS file that is no spectrum (extensions, a table, random groups, no pixels, one pixel) is named with
    // what it is; a file the header reader refused has had its message.
    if (const std::string refusal = SpectrumRefusal(path, 2); !refusal.empty()) dialogs_.message(refusal);
    return 0;
  }
  if (naxis2 > 200) {
    const std::error_code ec =
        services_.start_program ? services_.start_program("telk95", {path.string()}) : std::make_error_code(std::errc::not_supported);
    if (ec) dialogs_.message("telk95 could not be started for " + path.string() + ": " + ec.message());
    return 0;
  }
  if (classic_ && HasName200(path)) {
    // Opened as it is (never converted) with the command's FDS file, else the one the folder suggests.
    const std::string fds =
        !classic_fds_.empty() ? classic_fds_ : PickSingleFdsInFolder(path.string(), state_.working_folder);
    return load_into_new_slot(path, 1, std::filesystem::path(fds));
  }
  if (ends_with_ci(path.string(), ".200")) {
    state_.OpenRequest = "200file" + path.string();
    if (services_.open_200_in_dialog) {
      services_.open_200_in_dialog(path);
      state_.OpenRequest.clear();
      return 0;
    }
    not_opened(path.string() + ": .200 spectra are converted in the spectrum open dialog, which could not be shown");
    state_.OpenRequest.clear();
    return 0;
  }
  return load_into_new_slot(path, 1);
}

void CommandDispatcher::open_project(const std::filesystem::path& path) {
  state_.LoadingFromCommandLine = true;
  const ProjectPlan plan = LoadProject(path, local_time_now());
  if (!plan.found) {
    dialogs_.message(plan.message);
    return;
  }
  const bool was_busy = state_.ModalBusyFlag;
  state_.ModalBusyFlag = true;
  for (const ProjectSpectrum& s : plan.spectra) {
    // telk20t opens a .200 item with the project's FDS file and takes its velocity values.
    const bool classic200 = classic_ && HasName200(s.File);
    const int16_t slot = classic_ ? load_into_new_slot(s.File, s.CurrentOrder,
                                                       classic200 ? std::optional(std::filesystem::path(s.FDS))
                                                                  : std::nullopt,
                                                       &s)
                                  : load_into_new_slot(s.File, s.CurrentOrder);
    if (slot == 0) continue;
    SpectrumRecord& r = slots_.record(slot);
    r.DivisorPath = s.FF;
    r.LineListFile = s.LinFile;
    r.WinState = s.placement.WinState;
    r.WinLeft = s.placement.WinLeft;
    r.WinTop = s.placement.WinTop;
    r.WinWidth = s.placement.WinWidth;
    r.WinHeight = s.placement.WinHeight;
    if (services_.place_project_window) services_.place_project_window(slot, s.placement, s.has_size);
  }
  if (services_.open_common_window) {
    for (const ProjectCommonWindow& c : plan.common) services_.open_common_window(c);
  } else if (!plan.common.empty()) {
    not_opened(path.string() + ": " + std::to_string(plan.common.size()) +
                 " common window(s) of the project were not opened");
  }
  state_.ModalBusyFlag = was_busy;
}

}  // namespace telk::specbench
