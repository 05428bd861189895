/*
 * Runs a Common window's file commands and opens dataset files that arrive from the command line
 * or a project. Each entry point builds a new DatasetFileContext from the host and hands it, with
 * the window's record, to a reader or writer. After a load the full range is set first and the
 * window redrawn second, so the picture uses the new limits. Whatever must outlast one command
 * goes into the host's settings or the caller's DatasetFileMemory, because the context ends with
 * the call.
 */
#include "specbench/common_window/widgets/dataset_file_commands.hpp"

#include <QApplication>

#include "platform/gui/colours.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/common_window/inf_file.hpp"
#include "specbench/common_window/widgets/ascii_load_dialog_widget.hpp"
#include "specbench/common_window/widgets/common_window_widget.hpp"
#include "specbench/shell/spectrum_settings.hpp"

namespace telk::specbench {

DatasetFileContext HostDatasetContext(CommonWindowHost& host) {
  DatasetFileContext ctx{host.settings(), host.dialogs()};
  ctx.log = host.log_path;
  std::error_code ec;
  // A null or empty working folder falls back to the process's current folder. The error-code
  // overload gives an empty path instead of throwing when that folder cannot be determined.
  ctx.working_folder = host.working_folder && !host.working_folder->empty() ? *host.working_folder
                                                                            : std::filesystem::current_path(ec);
  return ctx;
}

namespace {

// "Load *.&INF": the open dialog, then the INF file read into the window.
bool load_inf(CommonWindowHost& host, int16_t n, DatasetFileMemory& memory, DatasetFileContext& ctx) {
  ctx.batch_load = true;
  platform::FileRequest request;
  request.title = "Open INF file";
  request.filter = "All Files (*.*)|*.*|INF Files(*.inf)|*.inf";
  request.filter_index = 2;
  request.folder = host.settings().DefaultINFDir;
  request.default_name = memory.last_inf;
  request.must_exist = true;
  const platform::FileAnswer answer = host.dialogs().open_file(request);
  if (answer.cancelled()) return false;
  // Folder and name are kept before the file is read, so a file that fails to read is still
  // offered in the next dialog. "Make *.INF" is handed the same name.
  host.settings().DefaultINFDir = answer.path.parent_path().string();
  memory.last_inf = answer.path.string();
  if (ReadInfFile(host.records(), n, answer.path, false, ctx) != InfReadOutcome::Read) return false;
  // Reached only after a complete read; a cancelled or failed load neither sets the file name here
  // nor writes the log line.
  host.records().record(n).InfFile = answer.path.string();
  ctx.log_file(answer.path, "OPEN");
  return true;
}

// An empty settings path means nothing is kept on disk. A failed write is only reported to the
// user, so the caller carries on either way.
void write_settings(CommonWindowHost& host) {
  if (host.ini.empty()) return;
  if (Result r = WriteSettings(host.settings(), host.ini); !r) host.dialogs().message(r.message());
}

// A slot without a widget is skipped; its record stays as loaded.
void show_loaded(CommonWindowHost& host, int16_t n) {
  if (CommonWindowWidget* w = host.widget(n)) w->datasets_loaded();
}

}  // namespace

// Picks the command by comparing names; an unknown name does nothing and returns false. Only the
// three loading branches can set `changed`, so saving, making files and opening a project also
// return false.
bool RunDatasetFileCommand(CommonWindowHost& host, int16_t slot, const std::string& name, DatasetFileMemory& memory,
                           QWidget* parent) {
  DatasetFileContext ctx = HostDatasetContext(host);
  CommonWindowRecord& w = host.records().record(slot);
  bool changed = false;
  if (name == "menuFileLoad") {
    if (host.modal_busy) *host.modal_busy = true;
    // The settings writer goes in as a callback, so the dialog can store settings while it is
    // still open and needs no knowledge of the host.
    changed = RunAsciiLoadDialog(host.records(), slot, ctx, host.ascii_patterns, host.ini, parent,
                                 [&host] { write_settings(host); });
    if (host.modal_busy) *host.modal_busy = false;
  } else if (name == "menuFileLoadINF") {
    changed = load_inf(host, slot, memory, ctx);
  } else if (name == "menuFileMakeINF") {
    MakeInfFile(w, memory.last_inf, ctx);
  } else if (name == "menuFileLoadDAT") {
    // Bound by reference, so a folder the command stores here is still there for the next load.
    std::string& folder = host.tab_folder ? *host.tab_folder : host.own_tab_folder;
    changed = LoadTabCommand(w, memory.tab, folder, ctx);
  } else if (name == "menuFileMakeDAT" || name == "menuMakeDATasIs") {
    // The rebinned curves are drawn over the window's picture in the highlight colour as they are computed.
    CommonWindowWidget* widget = host.widget(slot);
    // Stays empty when the slot has no widget, and is passed on that way.
    RebinnedCurveSink draw;
    if (widget != nullptr) {
      draw = [widget](const std::vector<double>& x, const std::vector<float>& y) {
        platform::Canvas& c = widget->picture();
        // The first sample sets the pen and the rest are joined to it: 3 samples give one point
        // and two segments. A curve therefore needs at least one sample, and as many y as x
        // values.
        c.point(x[0], y[0], platform::kStandardPalette[12]);
        for (std::size_t k = 1; k < x.size(); ++k) c.line_to(x[k], y[k], platform::kStandardPalette[12]);
        widget->update();
      };
    }
    // One command serves both items; the flag is true for "menuFileMakeDAT" and false for
    // "menuMakeDATasIs".
    MakeTabCommand(w, name == "menuFileMakeDAT", memory.tab, ctx, draw);
  } else if (name == "menuLoad100Project") {
    platform::FileRequest request;
    request.title = "Open FITS project";
    request.filter = "All Files (*.*)|*.*|p20 Files(*.p20)|*.p20";
    request.filter_index = 2;
    request.folder = host.settings().Default100PrgDir;
    request.default_name = memory.last_project;
    request.must_exist = true;
    const platform::FileAnswer answer = host.dialogs().open_file(request);
    if (answer.cancelled()) return false;
    if (host.open_project) host.open_project(answer.path);
    // Stored after the project was opened, so the chosen folder stands even if opening changed the
    // settings.
    host.settings().Default100PrgDir = answer.path.parent_path().string();
    memory.last_project = answer.path.string();
    ctx.log_file(answer.path, "OPEN");
  } else if (name == "mnuPopupSave") {
    SaveActiveDatasetAsAscii(w, memory.last_ascii_save, ctx);
  }
  // A load that leaves the window without datasets still returns true, but there is no range to
  // set and nothing is redrawn here.
  if (changed && w.DatasetCount > 0) {
    ShowCommonFullRange(w);
    show_loaded(host, slot);
  }
  return changed;
}

void OpenDatasetFile(CommonWindowHost& host, const std::filesystem::path& path, DatasetFileKind kind) {
  DatasetFileContext ctx = HostDatasetContext(host);
  ctx.batch_load = true;
  if (kind == DatasetFileKind::Inf) {
    // The window is made before the read and stays open if the read fails; only its InfFile then
    // remains unset here.
    const int16_t n = host.create(true);
    if (ReadInfFile(host.records(), n, path, false, ctx) == InfReadOutcome::Read)
      host.records().record(n).InfFile = path.string();
    ShowCommonFullRange(host.records().record(n));
    show_loaded(host, n);
    return;
  }
  if (kind == DatasetFileKind::Tab) {
    const int16_t n = host.create(true);
    // The range is set only after a successful read, while the redraw below happens in both cases.
    if (ReadTabFile(host.records().record(n), path, ctx)) ShowCommonFullRange(host.records().record(n));
    show_loaded(host, n);
    return;
  }
  // Slots count from 1, so 0 means none found yet and also ends the search at the first hit: with
  // slots 2 and 5 in use, n becomes 2.
  int16_t n = 0;
  for (int16_t s = 1; s <= host.records().slot_count() && n == 0; ++s)
    if (host.records().in_use(s)) n = s;
  if (n == 0) n = host.create(true);
  CommonWindowRecord& w = host.records().record(n);
  const SpectrumSettings& s = host.settings();
  CommonDataset d;
  d.FileName = path.string();
  d.HeaderRows = s.HeaderRows;
  d.XColumn = s.Column_X_No;
  d.YColumn = s.Column_Y_No;
  d.MultCoeff = s.MulKoe;
  // Cuts or pads the list to the counted length, so the new entry lands right behind the last
  // counted one. With a count of 2 and 3 stored entries, the third is dropped and the new dataset
  // becomes number 3.
  w.Datasets.resize(static_cast<std::size_t>(w.DatasetCount));
  w.Datasets.push_back(std::move(d));
  w.DatasetCount = static_cast<int16_t>(w.Datasets.size());
  w.ListCount = w.DatasetCount;
  // Dataset numbers start at 1. A window that had no active dataset gets the first one; an
  // existing choice is kept.
  if (w.ActiveDataset < 1) w.ActiveDataset = 1;
  // Only the appended dataset is read: the others may be computed or edited in memory.
  ReadAsciiDataset(w, w.DatasetCount, ctx);
  MarkActiveDataset(w);
  // The count was at least 1 before the read, so this test matters only if reading or marking took
  // datasets away.
  if (w.DatasetCount > 0) {
    RecomputeCommonLimits(w);
    ShowCommonFullRange(w);
  }
  show_loaded(host, n);
}

void LoadProjectInfFile(CommonWindowHost& host, int16_t n, const std::filesystem::path& inf) {
  DatasetFileContext ctx = HostDatasetContext(host);
  ctx.batch_load = true;
  CommonWindowRecord& w = host.records().record(n);
  // Number of the first dataset the INF file will add, taken before the read raises the count:
  // with 3 datasets present it is 4.
  const int first = w.DatasetCount + 1;
  if (ReadInfFile(host.records(), n, inf, true, ctx) != InfReadOutcome::Read) return;
  ReadAsciiDataset(w, first, ctx);
  MarkActiveDataset(w);
  if (w.DatasetCount > 0) {
    RecomputeCommonLimits(w);
    ShowCommonFullRange(w);
  }
  show_loaded(host, n);
}

}  // namespace telk::specbench
