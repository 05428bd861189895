// The averaging windows "Average vectors" (the current window and the 2022 window) without widgets: the grid of
// chosen spectra, the options, "Start" with its checks, and the runs over the grid and over a list file that
// clean and average the spectra group by group (the kernels are in averaging_kernels.hpp).
//
// A run is a state of the window, not a loop that blocks it: `start` checks the fields, writes the settings and
// lays out the log; `process_next_group` treats one group and returns; the widget calls it until the run pauses
// ("Pause with new object", current window) or ends. "Continue" resumes a paused run. "Cancel" during a group
// takes effect after the kernel call in progress: the group's temporary files are removed, its result is not
// made (a result that a completed average already wrote stays), and the window closes.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "imagebench/averaging/averaging_kernels.hpp"
#include "imagebench/averaging/averaging_settings.hpp"
#include "imagebench/fitsheader/chosen_files.hpp"

namespace telk::platform {
class Dialogs;
class Profile;
}  // namespace telk::platform

namespace telk::imagebench {
class FitsModule;
}

namespace telk::imagebench::averaging {

// One row of the grid: the texts of the columns "N", "Object", "Xsize", "Orders" and "File".
using GridRow = std::array<std::string, 5>;

enum class RunState { Idle, Running, Paused, Done, Closed };

// One group of a run: its name (grid) or result base (list), and its files in order.
struct AveragingGroup {
  std::string name;
  std::vector<std::string> files;
};

// What a list file holds, as the list runs read it.
struct AveragingList {
  bool readable = false;  // the list file could be opened
  bool odd_even_mode = false;
  std::int16_t odd_offset = 0, even_offset = 0;
  int member_count = 0;                 // every member line, also those of no group
  std::vector<AveragingGroup> groups;   // name = the result base (folder + name word)
  std::vector<std::string> bad_names;   // per group: the name word when it is not a bare file name, else empty
  std::string refusal;                  // why the file is no list (a folder, a FITS file); then nothing is read
};
AveragingList ReadAveragingList(const std::filesystem::path& list);

// The parameters "ODD+EVEN" carries in a title line: (found, a, b).
struct OddEvenTitle {
  bool found = false;
  std::int16_t a = 0, b = 0;
};
OddEvenTitle ParseOddEvenTitle(const std::string& title);

// Result names.
// Grid runs: folder of `last_file`, group name, "_", suffix (trimmed; "ave" when empty), count, "." and the
// extension (last four characters when they read "fits" in any case, else last three). Blanks of the name become
// "_"; "/" and control characters too. Empty when the name cannot form a file name.
std::string GridResultName(const std::string& last_file, const std::string& group_name, const std::string& suffix,
                           int count);
// List runs: the base with "_", the suffix, the count and ".fits", or the base's own extension when the base ends in
// "FITS".
std::string ListResultName(const std::string& base, const std::string& suffix, int count);
// "Telk20Txx00001.fits" and so on in the folder of `first_file`.
std::string TemporaryName(const std::string& first_file, int index, const std::string& extension);

class AveragingWindow : public AveragingHost {
 public:
  AveragingWindow(AveragingVariant variant, const ChosenFiles& chosen, platform::Profile& ini,
                  platform::Dialogs& dialogs, FitsModule& fits);

  AveragingVariant variant() const { return variant_; }
  bool list_mode() const { return list_mode_; }
  const std::string& caption() const { return caption_; }

  // --- the options as the controls show them -------------------------------------------------------------
  std::string median_window_text, n_sigma_text, suffix_text, fixed_star_text, median_window_thar_text,
      n_sigma_thar_text;
  AveragingSettings settings;  // the boxes and option buttons; the numbers as loaded or set by a run or preset

  void preset_spectra();  // "Sp"
  void preset_thar();     // "ThAr"
  void set_fixed_star_name(bool ticked);

  // --- the grid ---------------------------------------------------------------------------------------------
  const std::vector<GridRow>& rows() const { return rows_; }
  int current_column() const { return current_column_; }
  // A click on the heading of `column` sorts the rows by it (case-sensitive; "N" moves with its row).
  void click_heading(int column);
  // D or Delete on the grid, `selected_row` the end row of the selection (1-based; 0 the heading).
  void key_down(bool key_is_d_or_delete, bool shift, bool ctrl, bool alt, int selected_row);
  bool start_enabled() const { return start_enabled_; }

  // --- the run ------------------------------------------------------------------------------------------------
  RunState state() const { return state_; }
  // "Start": checks the fields (a refusal shows its message and leaves the window idle), then prepares the run.
  void start();
  // Treats the next group; false when nothing more is to be done now (paused, done or closed).
  bool process_next_group();
  // Runs groups until the run pauses or ends.
  void run_until_pause();
  void press_continue();
  void press_cancel();
  void press_close();

  // --- what the widget shows ------------------------------------------------------------------------------------
  const std::string& log_text() const { return log_; }
  bool options_visible() const { return state_ == RunState::Idle; }
  bool log_visible() const { return list_mode_ || state_ != RunState::Idle; }
  bool start_visible() const { return state_ == RunState::Idle; }
  bool close_visible() const { return state_ == RunState::Idle || state_ == RunState::Done; }
  bool cancel_visible() const { return state_ == RunState::Running || state_ == RunState::Paused; }
  bool continue_visible() const { return state_ == RunState::Paused; }
  bool plots_visible() const { return plots_shown_; }
  bool fixed_star_controls_visible() const { return fixed_star_visible_; }
  struct Bar {
    int maximum = 0, value = 0;
    bool visible = false;
  };
  const Bar& bar(int which) const { return bars_[which == 1 ? 0 : 1]; }
  const AveragingList& list() const { return list_; }

  // Wiring by the widget.
  std::function<void()> on_yield;       // lets the window process its events
  std::function<void()> on_changed;     // the log or the layout changed
  PlotSink* plot_sink = nullptr;        // the two panels

  // AveragingHost
  void append_log(std::string_view text) override;
  void message(const std::string& text) override;
  void yield() override;
  void progress(int bar, int maximum, int value, bool visible) override;
  void set_caption(const std::string& caption) override { caption_ = caption; }
  PlotSink* plot() override { return settings.show_plot ? plot_sink : nullptr; }

 private:
  void line(const std::string& text) { append_log(text + "\r\n"); }
  KernelOptions kernel_options() const;
  void process_grid_group(int g);
  void process_list_group(int g);
  // Copies a one-file group and sets its mid-exposure keywords; false (with a log line) on failure.
  bool copy_single(const std::string& input, const std::string& result);
  // The pair cleaning and average of a group of three or more; returns false when the group was skipped.
  void average_many(int g, AveragingGroup& group, const std::string& label, bool grid);
  bool cancelled_now();
  void finish_group(int g);
  void finish_run();

  AveragingVariant variant_;
  platform::Profile& ini_;
  platform::Dialogs& dialogs_;
  FitsModule& fits_;
  int chosen_count_ = 0;
  std::string list_path_;
  bool list_mode_ = false;
  std::string caption_ = "Average vectors";
  std::vector<GridRow> rows_;
  int current_column_ = 4;
  bool start_enabled_ = true;
  bool fixed_star_visible_ = false;

  RunState state_ = RunState::Idle;
  bool run_is_list_ = false;
  bool cancel_requested_ = false;
  bool plots_shown_ = false;
  std::string log_;
  Bar bars_[2];
  ValidatedFields fields_;
  AveragingList list_;
  std::vector<AveragingGroup> groups_;
  int next_group_ = 0;
  std::vector<std::string> group_temporaries_;  // written by the group in progress
  bool group_written_ = false;                  // the group in progress wrote its result
  int groups_not_written_ = 0;
};

}  // namespace telk::imagebench::averaging
