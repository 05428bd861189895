// Orbalin's conversion window, "Make LIN (\"WIDTH\"-type) file from VALD data": the chosen VALD extract files
// become one LIN line list of the WIDTH type, in the new layout ("WIDTHNEW", 122-byte records) or the old one
// ("ABUNDANCE", 68-byte records). This is the window's logic; the widget (orbalin_widgets.hpp) only shows it.
//
// A run: "GO" checks the settings, counts (stage 1) and reads (stage 2) the data lines of every file, sorts them
// by wavelength and stops in the depth range dialog, a state of this object (the widget shows the two boxes and
// "Continue"). "Continue" with an acceptable range writes the lines within it (stage 3; the old layout also a
// final stage), fills the index of record 1 and leaves the report.
//
// LIN file, new layout: record n at bytes (n-1)*122; record 1 = "WIDTHNEW", 98 blanks, 16 zero bytes; records 2..
// = 106 characters of the data line, the wavelength [Angstrom] as a little-endian double at 106, the depth as a
// single at 114, 4 characters of the element (its field's characters 2 to 5) at 118.
// Old layout: record n at bytes (n-1)*68; record 1 = "ABUNDANCE", 49 blanks, 10 zero bytes; records 2.. = the
// 58-character line text, the scaled wavelength times 1000 as int32 at 58, the species number 6(Z-1)+ion as
// int16 at 62, a 4-character label at 64.
// Index (both layouts): slot n, an int32 at byte 12 + 4(n-1) of record 1, holds the number of the first record
// whose wavelength (old layout: its integer wavelength / 100) exceeds n*1000; record 1 holds 27 slots (new) or
// 14 (old), and no slot is ever written outside it.
//
// Files: the output is written whole to a temporary file beside it and renamed over the old one only when
// complete, so a run that is closed half-way leaves the old file as it was. No work file is written: the old
// layout's three text lines per written line are kept in memory, and the index is only in the list's record 1.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace telk::platform {
class Dialogs;
}

namespace telk::orbalin {

// SplitAtCommas - the fields of a line: a run of commas separates once, commas at the start are skipped, blanks
// belong to the fields, at most `maximum` fields (the rest is dropped).
std::vector<std::string> SplitAtCommas(std::string_view line, int maximum = 100);

// The chemical symbols of the elements 1 to 99, two characters each ("H ", "He", ... "Es").
const std::vector<std::string>& ElementSymbols();
// The atomic number of a two-character symbol; 0 when it is not one of the 99.
int AtomicNumber(std::string_view symbol);

// Line B of the old layout (the line text) for one line: `element` the element field ("'Fe 1'"), `wl` the scaled
// wavelength, `excitation_eV`, `log_gf`; Z is `AtomicNumber` of the element's characters 2 and 3.
std::string OldLayoutLineText(const std::string& element, double wl, double excitation_eV, double log_gf);
// The species number 6(Z-1)+ion of an element field (151 for 'Fe 1', 380 for 'Gd 2').
int16_t SpeciesNumber(const std::string& element);

// The settings boxes as typed.
struct ConversionSettings {
  std::string element_column = "1";     // Text8
  std::string wavelength_column = "2";   // Text2
  std::string coefficient = "0.1";       // Text3 (old layout only)
  std::string excitation_column = "3";   // Text4 (old layout only)
  std::string log_gf_column = "5";       // Text5 (old layout only)
  std::string depth_column = "10";       // Text7
  std::string critical_length = "50";    // Text6
};

enum class Layout { NewWidth, OldWidth };


class LinConversion {
 public:
  enum class State {
    Ready,          // settings may change; "GO" runs
    AwaitingDepth,  // the depth range dialog is shown
    Done,           // the report stands; only "close" is left
    Stopped,        // closed during a stage: nothing was written
  };

  // Called for every unit of a stage: the stage's caption ("Stage 1...", ...), the units done and the stage's
  // number of units. Returning false stops the run (the window is being closed).
  using ProgressHook = std::function<bool(const std::string& stage, long done, long scale)>;

  LinConversion(platform::Dialogs& dialogs, std::vector<std::string> files, std::string signature);

  ConversionSettings settings;
  Layout layout = Layout::NewWidth;
  void set_progress(ProgressHook hook) { progress_ = std::move(hook); }

  // Click on Label6: the save dialog. True when a name was chosen.
  bool choose_output();
  void set_output(const std::filesystem::path& output);  // as if chosen in the dialog
  const std::filesystem::path& output() const { return output_; }

  // "GO": false when a check failed (its message shown; "GO" may be pressed again). Otherwise stages 1 and 2 run
  // and the state becomes AwaitingDepth (or Stopped when the progress hook stopped it).
  bool go();
  // "Continue" of the depth range dialog with the two boxes' texts. False when the range is refused (the message
  // is shown and the boxes show the presets again); otherwise the run ends (Done, or Stopped).
  bool continue_depth(const std::string& low_text, const std::string& high_text);

  State state() const { return state_; }
  const std::vector<std::string>& files() const { return files_; }
  // The depth range dialog: the boxes and the labels above them.
  const std::string& depth_low_text() const { return low_text_; }
  const std::string& depth_high_text() const { return high_text_; }
  const std::string& min_label() const { return min_label_; }
  const std::string& max_label() const { return max_label_; }
  // Label6, Label11 and text1 at the end of a run.
  const std::string& output_caption() const { return output_caption_; }
  const std::string& status_caption() const { return status_caption_; }
  const std::string& report() const { return report_; }
  // Data lines of each file (stage 1) and the records written.
  const std::vector<int32_t>& counts() const { return counts_; }
  long written() const { return written_; }
  // The old layout's text lines, three per written line, from which its records are built.
  const std::vector<std::string>& old_work_lines() const { return old_work_; }
  // Where the folder of the last list saved is kept ([Misc] LinFolder): the save dialog starts in the output's
  // folder, else in that one. Empty: nothing is kept.
  std::filesystem::path settings_file;

 private:
  struct NewLine {
    std::string text;  // 106 characters
    double wavelength = 0.0;
    float depth = 0.0f;
    std::string code;  // 4 characters
  };
  struct OldLine {
    std::string element;  // 6 characters
    double wavelength = 0.0;  // scaled
    double excitation = 0.0;
    double log_gf = 0.0;
    double depth = 0.0;
  };

  bool check_settings();
  bool step(const std::string& stage, long done, long scale);
  bool read_stages();
  void reset_depth_boxes();
  bool write_new(double low, double high);
  bool write_old(double low, double high);
  // Fills the index of record 1 from the written records' wavelengths and writes the output.
  void commit(std::string& bytes, int capacity, const std::vector<double>& wavelengths);
  void finish_report();

  platform::Dialogs& dialogs_;
  std::vector<std::string> files_;
  std::string signature_;
  std::filesystem::path output_;
  ProgressHook progress_;
  State state_ = State::Ready;

  // Settings as numbers, from the checks.
  int element_col_ = 1, wavelength_col_ = 2, excitation_col_ = 3, log_gf_col_ = 5, depth_col_ = 10;
  int critical_ = 50;
  double coefficient_ = 0.1;

  std::vector<std::vector<std::string>> data_;  // the data lines of each file
  std::vector<int32_t> counts_;
  long total_ = 0;
  std::vector<NewLine> new_table_;
  std::vector<OldLine> old_table_;
  double min_depth_ = 10.0, max_depth_ = -10.0;
  std::string preset_low_, preset_high_;
  std::string low_text_, high_text_, min_label_ = "Minimal Depth", max_label_ = "Maximal Depth";
  std::vector<std::string> removals_;
  std::vector<std::string> old_work_;
  long written_ = 0;
  bool made_ = false;  // the output file was written
  std::string output_caption_ = "Click Here To Set the Name of LIN File To Be Created";
  std::string status_caption_ = "WAIT";
  std::string report_;
};

}  // namespace telk::orbalin
