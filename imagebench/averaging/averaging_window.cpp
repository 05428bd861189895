/*
 * Runs the averaging for one window: it puts the inputs into groups, sends each group through the
 * cleaning and averaging kernels and logs the outcome. One chosen file means a list run, whose
 * groups are read from that text file; several mean a grid run grouped by the Object column.
 * start() checks the fields, builds groups_ and stores the settings; after that the caller drives
 * the work with process_next_group or run_until_pause. state_ decides what each call may do, and
 * cancel_requested_ with group_temporaries_ lets a cancel wait for the kernel and then delete its
 * temporary files.
 */
#include "imagebench/averaging/averaging_window.hpp"

#include <algorithm>
#include <fstream>
#include <string_view>

#include "common/file_names.hpp"
#include "common/number_text.hpp"
#include "common/spectrum_pair.hpp"
#include "common/text_file.hpp"
#include "imagebench/averaging/mid_exposure.hpp"
#include "imagebench/fitsheader/fits_module.hpp"
#include "imagebench/shell/shell_helpers.hpp"
#include "platform/gui/dialogs.hpp"
#include "platform/profile.hpp"

namespace telk::imagebench::averaging {
namespace fs = std::filesystem;

namespace {

// A string shorter than n comes back whole, so short names can be compared without a length check.
std::string last_chars(const std::string& s, std::size_t n) { return s.size() <= n ? s : s.substr(s.size() - n); }
// Tests the last four characters in any case; the dot before them is not looked at.
bool is_fits_name(const std::string& f) { return equals_ignore_case(last_chars(f, 4), "fits"); }
std::string count_text(std::int64_t v) { return std::to_string(v); }
// Errors are dropped on purpose of use: the same name may be passed twice, and a file that is
// already gone is no failure here.
void remove_file(const std::string& f) {
  std::error_code ec;
  fs::remove(f, ec);
}
// Removes an input spectrum whose copy was put into "Orig" of its folder, under its pair, and only while it still
// holds the bytes of that copy: a change another program made to it since the copy was made is not lost. Whether
// it was removed.
bool remove_copied_input(const std::string& input) {
  const fs::path in(input);
  const PairRewrite held(in);
  if (!held) return false;
  const ResultOf<std::string> now = read_file_bytes(in);
  const ResultOf<std::string> copy = read_file_bytes(in.parent_path() / "Orig" / in.filename());
  if (!now || !copy || *now != *copy) return false;
  std::error_code ec;
  return fs::remove(in, ec);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Names and lists

std::string GridResultName(const std::string& last_file, const std::string& group_name, const std::string& suffix,
                           int count) {
  // Builds the name beside the last file of the group: "HD 1" with suffix "ave", three files and a
  // last file ending in "fits" gives "HD_1_ave3.fits". An empty return means that no usable name
  // could be made, and callers must skip the group.
  std::string s(text::trim_blanks(suffix));
  if (s.empty()) s = "ave";
  // The extension is taken as written in the last file, four characters for FITS and three
  // otherwise, so its case is kept.
  const std::string ext = is_fits_name(last_file) ? last_chars(last_file, 4) : last_chars(last_file, 3);
  std::string name = group_name + "_" + s + count_text(count) + "." + ext;
  std::replace(name.begin(), name.end(), ' ', '_');
  auto safe = safe_name_from_header(name);
  if (!safe) return {};
  return join_path(folder_of(last_file), *safe);
}

// The base normally gets an ending added: "/d/HD1" with "ave" and 4 files gives
// "/d/HD1_ave4.fits". A base ending in upper case "FITS" keeps that ending, so "/d/N.FITS" gives
// "/d/N_ave4.FITS".
std::string ListResultName(const std::string& base, const std::string& suffix, int count) {
  const std::string s(text::trim_blanks(suffix));
  const std::string name = file_name(base);
  // The dot is looked for in the bare file name, so the rfind below cannot land on a dot in a
  // folder name.
  if (last_chars(base, 4) == "FITS" && name.find('.') != std::string::npos) {
    const std::size_t dot = base.rfind('.');
    return base.substr(0, dot) + "_" + s + count_text(count) + "." + base.substr(dot + 1);
  }
  return base + "_" + s + count_text(count) + ".fits";
}

// Index 1 with ".fits" gives "Telk20Txx00001.fits" in the folder of the first file. The name does
// not contain the group, so groups in the same folder use the same temporary names one after the
// other.
std::string TemporaryName(const std::string& first_file, int index, const std::string& extension) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%05d", index);
  return join_path(folder_of(first_file), std::string("Telk20Txx") + digits + extension);
}

// Reads two offsets written directly after the mark: "ODD+EVEN3+5 night" gives a = 3 and b = 5.
// Without a second plus sign the mode is still found, but the offsets keep their initial values.
OddEvenTitle ParseOddEvenTitle(const std::string& title) {
  OddEvenTitle t;
  const std::size_t at = title.find("ODD+EVEN");
  if (at == std::string::npos) return t;
  t.found = true;
  std::string param = title.substr(at + 8);
  // Without a blank, find returns npos and substr keeps the whole rest of the title.
  param = param.substr(0, param.find(' '));
  const std::size_t plus = param.find('+');
  if (plus != std::string::npos) {
    auto to16 = [](const std::string& s) {
      // Clamped before the cast so that a huge number in the title ends at the 16-bit limit
      // instead of wrapping round.
      return static_cast<std::int16_t>(std::clamp<std::int64_t>(text::round_half_even(text::leading_number(s)),
                                                                 -32768, 32767));
    };
    t.a = to16(param.substr(0, plus));
    t.b = to16(param.substr(plus + 1));
  }
  return t;
}

// The first line is the title. Then each line of two or more words adds its last word as a member,
// and a line of one word closes the group and names it. So the lines "1 a.fits", "2 b.fits", "HD1"
// give the group HD1 with two files, all placed in the folder of the list.
AveragingList ReadAveragingList(const fs::path& path) {
  AveragingList list;
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    list.refusal = path.string() + " is a folder, not a list of spectra";
    return list;
  }
  std::ifstream in(path, std::ios::binary);
  list.readable = static_cast<bool>(in);
  // A spectrum picked alone starts the list run; its header would otherwise be read as lines of names.
  char head[9] = {};
  if (in.read(head, 9) && std::string_view(head, 9) == "SIMPLE  =") {
    list.readable = false;
    list.refusal = path.string() + " is a FITS file, not a list of spectra";
    return list;
  }
  // A list shorter than nine bytes leaves the stream in a failed state after the read above;
  // without clear() the seek and every getline would fail.
  in.clear();
  in.seekg(0);
  const std::string folder = folder_of(path.string());
  std::string line;
  bool first = true;
  AveragingGroup run;
  while (std::getline(in, line)) {
    // The file is opened as binary, so the CR of a CR LF line end is still there and would become
    // part of a file name.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (first) {
      first = false;
      OddEvenTitle t = ParseOddEvenTitle(line);
      list.odd_even_mode = t.found;
      list.odd_offset = t.a;
      list.even_offset = t.b;
      continue;
    }
    std::vector<std::string> words = SplitIntoWords(line, 100);
    if (words.size() >= 2) {
      // Counts every member line, including members of a run that is dropped later because no name
      // closes it.
      ++list.member_count;
      run.files.push_back(join_path(folder, words.back()));
    } else if (words.size() == 1 && !run.files.empty()) {
      run.name = join_path(folder, words[0]);
      // bad_names grows together with groups, one entry for each; an empty entry means the name is
      // fine. process_list_group relies on the equal indexes.
      list.bad_names.push_back(words[0].find('/') != std::string::npos ? words[0] : std::string());
      list.groups.push_back(run);
      run = {};
    } else {
      // A blank line, or a lone word with no members before it, drops whatever was collected.
      // Members after the last name line are likewise not returned as a group.
      run = {};
    }
  }
  return list;
}

// ---------------------------------------------------------------------------------------------------------------
// The window

AveragingWindow::AveragingWindow(AveragingVariant variant, const ChosenFiles& chosen, platform::Profile& ini,
                                 platform::Dialogs& dialogs, FitsModule& fits)
    : variant_(variant), ini_(ini), dialogs_(dialogs), fits_(fits) {
  chosen_count_ = chosen.count();
  for (int i = 1; i <= chosen.count(); ++i) {
    const ChosenFile& f = chosen.entry(i);
    rows_.push_back({count_text(i), f.object, count_text(f.naxis1), count_text(f.naxis2), f.path});
  }
  // The number of files chosen at opening fixes the kind of run; a single file is taken as a list,
  // not as a spectrum.
  list_mode_ = chosen_count_ == 1;
  if (list_mode_) {
    list_path_ = chosen.entry(1).path;
    log_ = list_path_;
  }
  settings = LoadAveragingSettings(ini_, variant_);
  // The edit fields are filled from the settings once. From here on start() reads the texts, so
  // code that changes a number in settings must also change its text.
  median_window_text = SettingNumberText(settings.median_window);
  n_sigma_text = SettingNumberText(settings.n_sigma);
  median_window_thar_text = SettingNumberText(settings.median_window_thar);
  n_sigma_thar_text = SettingNumberText(settings.n_sigma_thar);
  suffix_text = settings.suffix;
  fixed_star_text = settings.fixed_star_name;
  start_enabled_ = true;
}

// The 2022 window asks first and then changes only the two texts, which reach settings at start().
// The current window applies the whole preset at once and has to set the texts as well, or start()
// would bring the old numbers back.
void AveragingWindow::preset_spectra() {
  if (variant_ == AveragingVariant::Window2022) {
    if (dialogs_.message(SpectraPresetQuestion2022(), {}, platform::MessageButtons::YesNo) !=
        platform::Answer::Yes) {
      return;
    }
    median_window_text = "21";
    n_sigma_text = "3";
    return;
  }
  ApplySpectraPreset(settings);
  median_window_text = "21";
  n_sigma_text = "3";
}

void AveragingWindow::preset_thar() {
  if (variant_ == AveragingVariant::Window2022) {
    if (dialogs_.message(ThArPresetQuestion2022(), {}, platform::MessageButtons::YesNo) !=
        platform::Answer::Yes) {
      return;
    }
    // This window's run has no separate ThAr fields, so 31 and 10 go into the main ones.
    median_window_text = "31";
    n_sigma_text = "10";
    settings.keep_cleaned = true;
    return;
  }
  ApplyThArPreset(settings);
  // Here the main fields get the spectra values, as ApplyThArPreset does in settings, and the ThAr
  // pair goes into its own fields.
  median_window_text = "21";
  n_sigma_text = "3";
  median_window_thar_text = "31";
  n_sigma_thar_text = "10";
}

void AveragingWindow::set_fixed_star_name(bool ticked) {
  settings.use_fixed_star_name = ticked;
  fixed_star_visible_ = ticked;
}

void AveragingWindow::click_heading(int column) {
  if (column < 0 || column > 4 || state_ != RunState::Idle) return;
  // Cells are compared as text, so "10" sorts before "2". The sort is stable, so rows equal in
  // this column keep the order of an earlier click.
  std::stable_sort(rows_.begin(), rows_.end(), [column](const GridRow& a, const GridRow& b) {
    return a[static_cast<std::size_t>(column)] < b[static_cast<std::size_t>(column)];
  });
  // start() uses this column again when it sorts the grid before grouping.
  current_column_ = column;
}

void AveragingWindow::key_down(bool key_is_d_or_delete, bool /*shift*/, bool ctrl, bool alt, int selected_row) {
  // Rows count from 1 here, and a change is allowed only before the run, because start() builds
  // the groups from rows_.
  if (!key_is_d_or_delete || ctrl || alt || rows_.empty() || selected_row < 1 || state_ != RunState::Idle) return;
  if (static_cast<std::size_t>(selected_row) > rows_.size()) return;
  if (rows_.size() == 1) {
    for (std::size_t c = 1; c < 5; ++c) rows_[0][c].clear();
    rows_.clear();
  } else {
    rows_.erase(rows_.begin() + (selected_row - 1));
  }
  // Fewer than two rows disable the start. chosen_count_ is not changed, so deleting rows does not
  // turn a grid run into a list run.
  if (rows_.size() < 2) start_enabled_ = false;
}

KernelOptions AveragingWindow::kernel_options() const {
  KernelOptions o;
  o.variant = variant_;
  o.ave_coe = settings.ave_coe;
  o.keep_cleaned = settings.keep_cleaned;
  o.three_sigma_clean = settings.three_sigma_clean;
  o.quick = settings.quick;
  o.median_window_thar = settings.median_window_thar;
  o.n_sigma_thar = settings.n_sigma_thar;
  o.clean_by_cut = settings.clean_by_cut;
  // The ODD+EVEN values belong to a list; a grid run passes false and zero offsets whatever list_
  // holds.
  o.odd_even_mode = run_is_list_ && list_.odd_even_mode;
  o.odd_offset = run_is_list_ ? list_.odd_offset : 0;
  o.even_offset = run_is_list_ ? list_.even_offset : 0;
  return o;
}

void AveragingWindow::append_log(std::string_view text) {
  log_ += text;
  if (on_changed) on_changed();
}

void AveragingWindow::message(const std::string& text) { dialogs_.message(text); }

void AveragingWindow::yield() {
  if (on_yield) on_yield();
}

void AveragingWindow::progress(int bar, int maximum, int value, bool visible) {
  Bar& b = bars_[bar == 1 ? 0 : 1];
  b.maximum = maximum;
  // The inner max keeps the upper bound from falling below 0, since std::clamp needs ordered
  // bounds.
  b.value = std::clamp(value, 0, std::max(maximum, 0));
  b.visible = visible;
}

// Until state_ becomes Running, a refused field or list only shows a message and returns, so the
// user can correct it and start again. The settings are stored after these checks, so a refused
// start writes nothing to the profile.
void AveragingWindow::start() {
  if (state_ != RunState::Idle) return;
  if (variant_ == AveragingVariant::Current) fixed_star_visible_ = false;
  if (chosen_count_ == 0) {
    press_close();
    return;
  }
  run_is_list_ = chosen_count_ == 1;
  const AveragingRunKind kind = run_is_list_ ? AveragingRunKind::List : AveragingRunKind::Grid;
  std::string refusal;
  // The limits for N*sigma depend on the kind of run, so the kind has to be settled before this
  // call.
  auto fields = ValidateAveragingFields(median_window_text, n_sigma_text, variant_, kind, refusal);
  if (!fields) {
    dialogs_.message(refusal);
    return;
  }
  fields_ = *fields;
  settings.median_window = fields_.median_window;
  settings.n_sigma = fields_.n_sigma;
  settings.suffix = suffix_text;
  settings.fixed_star_name = fixed_star_text;
  const bool current = variant_ == AveragingVariant::Current;
  if (current) {
    // The ThAr fields take what was typed there (a number, else the value held).
    if (text::has_leading_number(median_window_thar_text)) {
      settings.median_window_thar = text::leading_number(median_window_thar_text);
    }
    if (text::has_leading_number(n_sigma_thar_text)) settings.n_sigma_thar = text::leading_number(n_sigma_thar_text);
  }
  const std::string mw = SettingNumberText(fields_.median_window);
  const std::string ns = SettingNumberText(fields_.n_sigma);
  groups_.clear();
  if (!run_is_list_) {
    // The grid's sort: Object first, then the columns up to the current one.
    const int a = std::min(1, current_column_), b = std::max(1, current_column_);
    std::stable_sort(rows_.begin(), rows_.end(), [a, b](const GridRow& x, const GridRow& y) {
      for (int c = a; c <= b; ++c) {
        if (x[static_cast<std::size_t>(c)] != y[static_cast<std::size_t>(c)]) {
          return x[static_cast<std::size_t>(c)] < y[static_cast<std::size_t>(c)];
        }
      }
      return false;
    });
    log_ = "Files=" + count_text(static_cast<std::int64_t>(rows_.size())) + "\r\n" + "Median Window=" + mw +
           "\r\n" + "Clip (Sigma)=" + ns + "\r\n";
    // A fixed star name puts all rows into one group under that name, whatever their Object says.
    if (current && settings.use_fixed_star_name) {
      AveragingGroup g{fixed_star_text, {}};
      for (const GridRow& r : rows_) g.files.push_back(r[4]);
      if (!g.files.empty()) groups_.push_back(g);
    } else {
      for (std::size_t i = 0; i < rows_.size(); ++i) {
        // Only neighbouring rows are compared, so grouping depends on the sort above having
        // brought equal objects together.
        if (i == 0 || rows_[i][1] != rows_[i - 1][1]) groups_.push_back({rows_[i][1], {}});
        groups_.back().files.push_back(rows_[i][4]);
      }
    }
    line("");
    line("Objects= " + count_text(static_cast<std::int64_t>(groups_.size())));
    for (std::size_t g = 0; g < groups_.size(); ++g) {
      line(count_text(static_cast<std::int64_t>(g + 1)) + " " + groups_[g].name + " " +
           count_text(static_cast<std::int64_t>(groups_[g].files.size())));
    }
  } else {
    list_ = ReadAveragingList(list_path_);
    if (!list_.refusal.empty()) {
      dialogs_.message(list_.refusal);
      return;
    }
    groups_ = list_.groups;
    append_log("\r\n");
    // An unreadable list is logged and not refused; it gives no groups, so the run goes straight
    // to finish_run below.
    if (!list_.readable) line(" ERROR: cannot read " + list_path_);
    line("Files= " + count_text(list_.member_count));
    line("Median Window= " + mw);
    line("Clip (Sigma)= " + ns);
    line("");
    line("Groups= " + count_text(static_cast<std::int64_t>(groups_.size())));
  }
  plots_shown_ = settings.show_plot;
  state_ = RunState::Running;
  const bool odd_even = run_is_list_ && list_.odd_even_mode;
  // Cleared before kernel_options reads it for the groups; the store call gets odd_even so that
  // the saved choice stays as it was.
  if (odd_even) settings.keep_cleaned = false;
  StoreAveragingSettings(settings, ini_, variant_, kind, odd_even);
  (void)ini_.save();
  if (odd_even) line("WARNING: In the EVEN+ODD mode KEEP-CLEAN option is not available ");
  line("... begin (AveCoe=" + count_text(settings.ave_coe) + ")");
  if (run_is_list_) {
    progress(1, static_cast<int>(groups_.size()), 0, !groups_.empty());
    yield();
  }
  next_group_ = 0;
  // With no groups there is nothing for process_next_group to do, so the run is closed off here.
  if (groups_.empty()) finish_run();
}

// Asked after kernel calls, when the temporary files are no longer in use. On true the window is
// already Closed, and the caller must return without touching the group further.
bool AveragingWindow::cancelled_now() {
  if (!cancel_requested_) return false;
  for (const std::string& t : group_temporaries_) remove_file(t);
  group_temporaries_.clear();
  state_ = RunState::Closed;
  return true;
}

// Handles one group per call and returns true only while more work may follow at once. False means
// paused, done or closed.
bool AveragingWindow::process_next_group() {
  if (state_ != RunState::Running) return false;
  if (next_group_ >= static_cast<int>(groups_.size())) {
    finish_run();
    return false;
  }
  // next_group_ counts the groups begun, so g starts at 1 and the vectors are indexed with g - 1.
  const int g = ++next_group_;
  group_temporaries_.clear();
  group_written_ = false;
  if (run_is_list_) {
    process_list_group(g);
  } else {
    process_grid_group(g);
  }
  // A cancelled group gets no closing line and is not counted as unwritten.
  if (state_ == RunState::Closed) return false;
  finish_group(g);
  return state_ == RunState::Running;
}

// After a pause the caller has to call press_continue and then this again; press_continue itself
// only changes the state.
void AveragingWindow::run_until_pause() {
  while (process_next_group()) {
  }
}

void AveragingWindow::finish_group(int g) {
  if (!group_written_) ++groups_not_written_;
  line(std::string(run_is_list_ ? 28 : 17, '='));
  if (run_is_list_) progress(1, static_cast<int>(groups_.size()), g, true);
  yield();
  // The yield before this hands control to on_yield, during which the window can be closed, so the
  // state is read again.
  if (state_ == RunState::Closed) return;
  const int count = static_cast<int>(groups_.size());
  if (g >= count) {
    finish_run();
    return;
  }
  // Reached only when another group follows, so there is no pause after the last one.
  if (variant_ == AveragingVariant::Current && settings.pause_with_new_object && count > 1) {
    state_ = RunState::Paused;
  }
}

void AveragingWindow::finish_run() {
  if (run_is_list_) {
    progress(1, bars_[0].maximum, 0, false);
    yield();
  }
  if (groups_not_written_ > 0) {
    line(count_text(groups_not_written_) + " of " + count_text(static_cast<std::int64_t>(groups_.size())) +
         " groups not written");
  }
  line("+++ All Done +++");
  state_ = RunState::Done;
}

void AveragingWindow::press_continue() {
  if (state_ == RunState::Paused) state_ = RunState::Running;
}

void AveragingWindow::press_cancel() {
  // A non-empty list means that temporary files exist or are being written. Closing now would
  // leave them behind, so only the flag is set and cancelled_now does the rest.
  if (state_ == RunState::Running && next_group_ > 0 && !group_temporaries_.empty()) {
    // Inside a group: takes effect after the kernel call in progress.
    cancel_requested_ = true;
    return;
  }
  // The flag is set here too: a pair averaged straight into its result has no temporaries, and the
  // check after its kernel call must still see the cancel.
  cancel_requested_ = true;
  state_ = RunState::Closed;
}

void AveragingWindow::press_close() { state_ = RunState::Closed; }

bool AveragingWindow::copy_single(const std::string& input, const std::string& result) {
  std::error_code ec;
  // Catches an input and result that are one file under two spellings. A result that does not
  // exist yet makes equivalent return false through ec, and the copy goes on.
  if (fs::equivalent(input, result, ec)) {
    line(" ERROR: " + result + " would replace an input. Skipped");
    return false;
  }
  SpectrumFileBuilder b;
  Result r = b.begin_copy(result, input);
  if (r) {
    SpectrumFileInfo info = ReadSpectrumFileInfo(fits_, input);
    // A file whose header cannot be read, or one of kind Int100, is copied without the
    // mid-exposure keywords.
    if (info.readable && info.kind != SpectrumKind::Int100) {
      const double mid = MidExposureMjd({info.mjd_obs, info.exposure_s, info.date_text, info.time_text});
      r = SetMidExposureKeywords(b, mid);
    }
  }
  // Each step runs only if the one before succeeded, so a failed copy or keyword change is never
  // committed.
  if (r) r = b.commit();
  if (!r) {
    line(" ERROR: " + r.message());
    return false;
  }
  return true;
}

// One file is copied, two are averaged straight into the result, and three or more go through
// average_many with temporary files.
void AveragingWindow::process_grid_group(int g) {
  AveragingGroup& group = groups_[static_cast<std::size_t>(g - 1)];
  const std::string label = count_text(g) + " " + group.name;
  const int n = static_cast<int>(group.files.size());
  const bool current = variant_ == AveragingVariant::Current;
  if (n == 1) {
    const std::string result = GridResultName(group.files[0], group.name, suffix_text, 1);
    if (result.empty()) {
      line(label + " no file name can be made of the object - skipped");
    } else if (copy_single(group.files[0], result)) {
      group_written_ = true;
      line(label + " 1 file - Copied");
    } else {
      line(label + " 1 file - not copied");
    }
    return;
  }
  if (n == 2) {
    line(label + " 2 files averaged");
    yield();
    std::string f1 = group.files[0], f2 = group.files[1];
    if (last_chars(f1, 3) != last_chars(f2, 3)) {
      line(label + " diff. kinds - skipped");
      return;
    }
    const std::string result = GridResultName(f2, group.name, suffix_text, 2);
    if (result.empty()) {
      line(label + " no file name can be made of the object - skipped");
      return;
    }
    KernelOptions o = kernel_options();
    o.run_number = g;
    PairOutcome out;
    if (is_fits_name(f1)) {
      // "NONE" stands in the place where average_many passes a second temporary name; here the
      // pair has the single output result.
      out = AddRmvv_R4(*this, fits_, o, f1, f2, result, "NONE", fields_.median_window, fields_.n_sigma);
    } else if (current && last_chars(f1, 3) == "200") {
      out = AddRmvv(*this, fits_, o, f1, f2, result, "NONE", fields_.median_window, fields_.n_sigma);
    } else {
      line(label + " unknown type " + last_chars(f1, 3) + " - skipped");
      return;
    }
    // Must come before the status is used, so that a cancelled pair is not logged as a result.
    if (cancelled_now()) return;
    if (out.status == KernelStatus::Done) {
      group_written_ = true;
      line("->" + result);
    }
    return;
  }
  average_many(g, group, label, true);
}

// Cleans the files in pairs into temporaries and averages those; a quick run averages the inputs
// directly. The grid and list runs share this code and differ in the label, the name of the result
// and the log lines.
void AveragingWindow::average_many(int g, AveragingGroup& group, const std::string& label, bool grid) {
  const int n = static_cast<int>(group.files.size());
  const bool current = variant_ == AveragingVariant::Current;
  std::vector<std::string>& f = group.files;
  if (grid) {
    line(label + " " + count_text(n) + " files averaged");
    yield();
  }
  // Kinds of the group.
  for (int i = 1; i < n; ++i) {
    const std::size_t tail = grid ? 4 : 3;
    const bool differ = !equals_ignore_case(last_chars(f[static_cast<std::size_t>(i)], tail), last_chars(f[0], tail));
    if (differ) {
      line((grid ? label : f[static_cast<std::size_t>(i)]) + " diff. kinds - skipped");
      return;
    }
  }
  const bool fits_kind = is_fits_name(f[0]);
  const bool int_kind = current && last_chars(f[0], 3) == "200";
  auto unknown = [&] {
    line(grid ? label + " unknown type " + last_chars(f[0], 3) + " - skipped" : f[0] + " unknown type  - skipped");
  };
  // A quick run passes here even with an unknown kind and is refused further down, before the
  // averaging.
  if (!fits_kind && !int_kind && !settings.quick) {
    unknown();
    return;
  }
  const std::string extension = fits_kind ? ".fits" : (int_kind ? ".200" : ".xz");
  KernelOptions o = kernel_options();
  o.run_number = g;
  std::vector<std::string> work;
  std::vector<bool> original_kept(static_cast<std::size_t>(n), false);
  if (settings.quick) {
    work = f;
  } else {
    for (int i = 1; i <= n; ++i) work.push_back(TemporaryName(f[0], i, extension));
    std::vector<int> starts;
    for (int i = 1; i + 1 <= n; i += 2) starts.push_back(i);
    // An odd count pairs the last file with the one before it. For n = 5 the starts are 1, 3 and
    // 4, giving the pairs 1-2, 3-4 and 4-5, so file 4 is cleaned twice and its temporary is
    // written again.
    if (n % 2 == 1) starts.push_back(n - 1);
    for (int i : starts) {
      std::string& a = f[static_cast<std::size_t>(i - 1)];
      std::string& b = f[static_cast<std::size_t>(i)];
      const std::string& ta = work[static_cast<std::size_t>(i - 1)];
      const std::string& tb = work[static_cast<std::size_t>(i)];
      // Listed before the kernel call, so that a cancel during the call waits and a failure can
      // remove both files.
      group_temporaries_.push_back(ta);
      group_temporaries_.push_back(tb);
      PairOutcome out = fits_kind
                            ? AddRmvv_R4(*this, fits_, o, a, b, ta, tb, fields_.median_window, fields_.n_sigma)
                            : AddRmvv(*this, fits_, o, a, b, ta, tb, fields_.median_window, fields_.n_sigma);
      if (cancelled_now()) return;
      if (out.status != KernelStatus::Done) {
        // Every temporary file of the average must come from this group: the group is given up.
        for (const std::string& t : group_temporaries_) remove_file(t);
        group_temporaries_.clear();
        line((grid ? label : a) + " pair cleaning failed - skipped");
        return;
      }
      // Combined with or, because the shared file of an odd group passes here twice and one kept
      // copy is enough.
      original_kept[static_cast<std::size_t>(i - 1)] = original_kept[static_cast<std::size_t>(i - 1)] || out.original_kept[0];
      original_kept[static_cast<std::size_t>(i)] = original_kept[static_cast<std::size_t>(i)] || out.original_kept[1];
      line(" " + count_text(i) + " of " + count_text(n));
      yield();
      if (cancelled_now()) return;
    }
    // Only the grid run of the 2022 window removes its inputs. All pairs are done by now, and Am00
    // is given the temporaries, not these files.
    if (!current && grid && settings.keep_cleaned) {
      // The inputs go only where their copy in "Orig" is known to be whole.
      for (int i = 0; i < n; ++i) {
        if (is_fits_name(f[static_cast<std::size_t>(i)]) && original_kept[static_cast<std::size_t>(i)] &&
            !remove_copied_input(f[static_cast<std::size_t>(i)])) {
          line(f[static_cast<std::size_t>(i)] + " was not removed: it changed since its copy in Orig was made, or it"
                                                " is busy");
        }
      }
    }
  }
  std::string result;
  if (grid) {
    result = GridResultName(f.back(), group.name, suffix_text, n);
    if (result.empty()) {
      line(label + " no file name can be made of the object - skipped");
      return;
    }
  } else {
    result = ListResultName(group.name, suffix_text, n);
  }
  // Only a quick run can arrive here with an unknown kind.
  if (!fits_kind && !int_kind) {
    unknown();
    return;
  }
  const std::int16_t ret = Am00(*this, fits_, o, work, result);
  // A return of 1 or more counts as written; anything below leaves group_written_ false, and
  // finish_group counts the group as not written.
  if (ret >= 1) {
    group_written_ = true;
    line("->" + result);
    if (!settings.quick) {
      for (const std::string& t : group_temporaries_) remove_file(t);
    }
    // Emptied so that a cancel noticed just below closes the window without looking for files
    // already removed; the finished result stays.
    group_temporaries_.clear();
  }
  if (cancelled_now()) return;
  group_temporaries_.clear();
  yield();
  if (!grid && ret >= 1) {
    line(count_text(n) + " files averaged");
    line(result);
  }
}

void AveragingWindow::process_list_group(int g) {
  AveragingGroup& group = groups_[static_cast<std::size_t>(g - 1)];
  const int n = static_cast<int>(group.files.size());
  const bool current = variant_ == AveragingVariant::Current;
  const std::string head = " --- " + count_text(g) + ": ";
  // Changes the field's own text, so later groups use the same default. The settings were stored
  // before the first group and are not affected.
  if (text::trim_blanks(suffix_text).empty()) suffix_text = current ? "_ave" : "ave";
  const std::string& bad = list_.bad_names[static_cast<std::size_t>(g - 1)];
  if (!bad.empty()) {
    line(head + bad + " is not a bare file name - skipped");
    return;
  }
  const std::string result = ListResultName(group.name, suffix_text, n);
  std::vector<std::string>& f = group.files;
  // All members are checked before any work, so a folder among them skips the group with nothing
  // written.
  for (const std::string& member : f) {
    std::error_code ec;
    if (fs::is_directory(member, ec)) {
      line(head + member + " is a folder, not a spectrum - skipped");
      return;
    }
  }
  if (n == 1) {
    line(head + " 1 file to be copied");
    line(f[0]);
    if (copy_single(f[0], result)) {
      group_written_ = true;
      line(" 1 file copied");
      line(result);
    }
    return;
  }
  if (n == 2) {
    line(head + " 2 files to be averaged");
    line(f[0]);
    line(f[1]);
    yield();
    // Compares three characters in any case, while the grid run compares them exactly.
    if (!equals_ignore_case(last_chars(f[0], 3), last_chars(f[1], 3))) {
      line(f[0] + " unknown type  - skipped");
      return;
    }
    KernelOptions o = kernel_options();
    o.run_number = g;
    PairOutcome out;
    if (is_fits_name(f[0])) {
      out = AddRmvv_R4(*this, fits_, o, f[0], f[1], result, "NONE", fields_.median_window, fields_.n_sigma);
    } else if (current && last_chars(f[0], 3) == "200") {
      out = AddRmvv(*this, fits_, o, f[0], f[1], result, "NONE", fields_.median_window, fields_.n_sigma);
    } else {
      line(f[0] + " unknown type  - skipped");
      return;
    }
    if (cancelled_now()) return;
    if (out.status == KernelStatus::Done) {
      group_written_ = true;
      line("->" + result);
      yield();
      line(" 2 file averaged");
      line(result);
    }
    return;
  }
  line(head + count_text(n) + " files to be averaged");
  yield();
  for (const std::string& m : f) line(m);
  yield();
  // The head takes the place of the grid's label, and false selects the list's naming and log
  // lines.
  average_many(g, group, head, false);
}

}  // namespace telk::imagebench::averaging
