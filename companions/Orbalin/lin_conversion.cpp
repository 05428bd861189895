/*
 * Converts comma-separated spectral line lists into one binary file of fixed-size records, in
 * either of two layouts. The work runs in two calls: go() checks the settings, reads the files
 * into a table sorted by wavelength and finds the depth extremes, then continue_depth() takes a
 * depth range, builds the records and composes the report. Both layouts end in commit(), which
 * fills the index in record 1 and writes the file. The state member enforces the order of the
 * calls, and a progress callback that returns false stops the work at any stage before the output
 * is written. The output name, layout and settings must be in place before go().
 */
#include "companions/Orbalin/lin_conversion.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "common/atomic_file.hpp"
#include "common/checked_integer.hpp"
#include "common/number_text.hpp"
#include "common/spectrum_pair.hpp"
#include "common/text_file.hpp"
#include "numlib/gap_halving.hpp"
#include "platform/gui/dialogs.hpp"
#include "platform/profile.hpp"
#include "platform/profile.hpp"

namespace telk::orbalin {
namespace {

// The record sizes are sums of their fields: 106 text + 8 wavelength + 4 depth + 4 code = 122
// here, and 58 text + 4 wavelength + 2 species + 4 label = 68 for the old layout.
constexpr int kNewRecord = 122;
constexpr int kOldRecord = 68;
// Each slot is a 4-byte record number, so 108 bytes give 27 slots and the old layout's 56 bytes
// give 14.
constexpr int kNewSlots = 27;  // bytes 12..119 of the 122-byte record 1
constexpr int kOldSlots = 14;  // bytes 12..67 of the 68-byte record 1

// Copying bytes avoids misaligned access, as fields sit at offsets such as 106 for a double. The
// caller must make sure that offset + sizeof(T) lies within the string, and must pass T explicitly
// where the width matters.
template <typename T>
void put_le(std::string& bytes, std::size_t offset, T value) {
  // The files are little-endian, as the machines that read them.
  std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

// The number of field `column` (1-based); 0 when the line has no such field.
double field_number(const std::vector<std::string>& fields, int column) {
  // Column numbers come from the user's settings and may be far larger than the line's field
  // count.
  if (column < 1 || column > static_cast<int>(fields.size())) return 0.0;
  return text::leading_number(fields[static_cast<std::size_t>(column - 1)]);
}

std::string field_text(const std::vector<std::string>& fields, int column) {
  if (column < 1 || column > static_cast<int>(fields.size())) return {};
  return fields[static_cast<std::size_t>(column - 1)];
}

// Characters `first`..`first+count-1` (1-based) of a text; what lies beyond its end is missing.
std::string chars(std::string_view s, std::size_t first, std::size_t count) {
  // The position must be at least 1, since first - 1 would wrap for 0. With the quoted element 'Fe
  // 1', characters 2 and 3 are the symbol "Fe" and characters 4 and 5 the ion " 1".
  if (first > s.size()) return {};
  return std::string(s.substr(first - 1, count));
}

// SortLinesByWavelength: the library's gap-halving exchange sort, so entries with equal wavelengths are never
// swapped with each other.
template <typename Entry>
void sort_by_wavelength(std::vector<Entry>& table) {
  // The sort addresses entries from 1, hence the - 1 in both callbacks.
  telk95::GapHalvingSort(
      static_cast<long>(table.size()), [&](long i) { return table[static_cast<std::size_t>(i - 1)].wavelength; },
      [&](long a, long b) { std::swap(table[static_cast<std::size_t>(a - 1)], table[static_cast<std::size_t>(b - 1)]); });
}

std::string wavelength_text(double w) { return text::general_text(w, text::FloatWidth::Double); }

// Zero-padded decimal of a small non-negative integer.
std::string two_digits(long v) {
  // A negative value keeps its sign before the padding: ion 0 is passed as -1 and gives "-01".
  std::string s = std::to_string(v < 0 ? -v : v);
  if (s.size() < 2) s.insert(0, 2 - s.size(), '0');
  return v < 0 ? "-" + s : s;
}

// An energy U (in units of 0.001 cm-1) as "integer part right-aligned in 7, '.', three decimals".
std::string energy_text(int64_t u) {
  const int64_t whole = u / 1000;
  int64_t frac = u % 1000;
  // Integer division drops the sign of values between -1 and 0, so it is put back by hand: u =
  // -500 gives whole 0 and the text "-0.500" after the padding.
  std::string head = (u < 0 && whole == 0) ? "-0" : std::to_string(whole);
  if (frac < 0) frac = -frac;
  std::string f = std::to_string(frac);
  // The remainder has at most three digits, so this subtraction cannot wrap.
  f.insert(0, 3 - f.size(), '0');
  return text::right_align(head, 7) + "." + f;
}

int ion_of(const std::string& element) {
  return static_cast<int>(text::round_half_even(text::leading_number(chars(element, 4, 2))));
}

}  // namespace

// A run of commas counts as one separator, so empty fields vanish and later columns move left:
// "a,,b" gives two fields, with b in column 2. Once `maximum` fields are found, the rest of the
// line is ignored.
std::vector<std::string> SplitAtCommas(std::string_view line, int maximum) {
  std::vector<std::string> fields;
  std::size_t i = 0;
  while (i < line.size() && static_cast<int>(fields.size()) < maximum) {
    while (i < line.size() && line[i] == ',') ++i;
    // Commas at the end of the line add no empty field.
    if (i >= line.size()) break;
    const std::size_t comma = line.find(',', i);
    const std::size_t end = comma == std::string_view::npos ? line.size() : comma;
    fields.emplace_back(line.substr(i, end - i));
    i = end;
  }
  return fields;
}

// The position gives the atomic number, index 0 being hydrogen, so the order of the names must not
// change. The table is built once, on the first call.
const std::vector<std::string>& ElementSymbols() {
  static const std::vector<std::string> symbols = [] {
    const char* names[] = {"H",  "He", "Li", "Be", "B",  "C",  "N",  "O",  "F",  "Ne", "Na", "Mg", "Al", "Si", "P",
                           "S",  "Cl", "Ar", "K",  "Ca", "Sc", "Ti", "V",  "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn",
                           "Ga", "Ge", "As", "Se", "Br", "Kr", "Rb", "Sr", "Y",  "Zr", "Nb", "Mo", "Tc", "Ru", "Rh",
                           "Pd", "Ag", "Cd", "In", "Sn", "Sb", "Te", "I",  "Xe", "Cs", "Ba", "La", "Ce", "Pr", "Nd",
                           "Pm", "Sm", "Eu", "Gd", "Tb", "Dy", "Ho", "Er", "Tm", "Yb", "Lu", "Hf", "Ta", "W",  "Re",
                           "Os", "Ir", "Pt", "Au", "Hg", "Tl", "Pb", "Bi", "Po", "At", "Rn", "Fr", "Ra", "Ac", "Th",
                           "Pa", "U",  "Np", "Pu", "Am", "Cm", "Bk", "Cf", "Es"};
    std::vector<std::string> out;
    // One-letter symbols are padded to two characters to match the two characters cut from an
    // element text.
    for (const char* n : names) out.push_back(text::fixed_width(n, 2));
    return out;
  }();
  return symbols;
}

// The comparison is exact: the symbol must be two characters long and in the table's case, so "Fe"
// gives 26 while "FE" gives 0, the result for an unknown symbol.
int AtomicNumber(std::string_view symbol) {
  const auto& s = ElementSymbols();
  for (std::size_t k = 0; k < s.size(); ++k)
    if (s[k] == symbol) return static_cast<int>(k + 1);
  return 0;
}

// Six numbers are set aside for each element: Fe 1 is 6 * 25 + 1 = 151 and Fe 2 is 152. An unknown
// symbol has z = 0 and gives a negative number for ions 1 to 5.
int16_t SpeciesNumber(const std::string& element) {
  const int z = AtomicNumber(chars(element, 2, 2));
  return static_cast<int16_t>(6 * (z - 1) + ion_of(element));
}

// Builds the 58-character text that opens an old-layout record; the widths add up to 58 as long as
// each part fits its own. The energies are those of the lower level and of the upper one, which
// adds the energy belonging to the wavelength. For 1 eV and wl = 500 they are 8065.479 and
// 28065.463.
std::string OldLayoutLineText(const std::string& element, double wl, double excitation_eV, double log_gf) {
  const int z = AtomicNumber(chars(element, 2, 2));
  const int ion = ion_of(element);
  const double wl3 = text::round_to_decimals_half_even(wl, 3);
  const int64_t u = text::round_half_even(excitation_eV * 8065.479 * 1000.0);
  const int64_t v = text::round_half_even((excitation_eV * 8065.479 + 99999922.03629 / (wl * 10.0)) * 1000.0);
  const int64_t g = text::round_half_even(log_gf * 100.0);  // hundredths; -0.005 rounds to 0 (halves to even)
  // The magnitude in unsigned arithmetic: a log gf beyond any line's rounds to the lowest int64_t, whose negation
  // does not fit.
  const uint64_t ga = g < 0 ? 0 - static_cast<uint64_t>(g) : static_cast<uint64_t>(g);
  // The sign is added as text because the whole part may be zero: log gf -0.5 gives g = -50 and "
  // -0.50", and -1.234 gives " -1.23".
  const std::string gf = text::right_align((g < 0 ? "-" : "") + std::to_string(ga / 100), 3) + "." + two_digits(static_cast<long>(ga % 100));
  return text::format_pattern(wl3, "000.000") + "  " + gf + "   0.0 " + energy_text(u) + "  0.0 " + energy_text(v) +
         "  " + text::right_align(std::to_string(z), 3) + "." + two_digits(ion - 1);
}

LinConversion::LinConversion(platform::Dialogs& dialogs, std::vector<std::string> files, std::string signature)
    : dialogs_(dialogs), files_(std::move(files)), signature_(std::move(signature)) {}

// Nothing is created here; the file appears when commit() writes it.
void LinConversion::set_output(const std::filesystem::path& output) {
  output_ = output;
  output_caption_ = " To be saved as: " + output.string();
}

// Cancelling returns false and leaves an earlier output name in force. A chosen folder is stored
// in the settings file, if there is one, as the starting folder for a later call.
bool LinConversion::choose_output() {
  platform::FileRequest request;
  request.filter = "All Files (*.*)|*.*|LIN Files(*.lin)|*.lin";
  request.filter_index = 2;
  request.confirm_overwrite = true;
  request.folder = output_.parent_path();
  // The folder of the present output takes precedence; the stored one serves when there is none.
  if (request.folder.empty() && !settings_file.empty())
    request.folder = platform::read_profile_string(settings_file, "Misc", "LinFolder");
  const platform::FileAnswer answer = dialogs_.save_file(request);
  if (answer.cancelled()) return false;
  set_output(answer.path);
  if (!settings_file.empty())
    platform::write_profile_string(settings_file, "Misc", "LinFolder", answer.path.parent_path().string());
  return true;
}

// Turns the setting texts into the numeric members that the reading stages use, so it must run
// before read_stages(). The excitation, log gf and coefficient settings are checked in both
// layouts, though the old one alone uses them.
bool LinConversion::check_settings() {
  auto column = [](const std::string& t) {
    // The clamp comes before the cast, so a huge number cannot overflow int; halves round to even,
    // so "2.5" means column 2.
    return static_cast<int>(std::clamp<int64_t>(text::round_half_even(text::leading_number(t)), -1000000, 1000000));
  };
  element_col_ = column(settings.element_column);
  wavelength_col_ = column(settings.wavelength_column);
  excitation_col_ = column(settings.excitation_column);
  log_gf_col_ = column(settings.log_gf_column);
  depth_col_ = column(settings.depth_column);
  critical_ = column(settings.critical_length);
  coefficient_ = text::leading_number(settings.coefficient);
  // The chain stops at the first failure, so the user sees one message at a time.
  const char* failure = nullptr;
  if (output_.empty()) failure = "At First, Set the Name of File To Be Created";
  else if (critical_ < 5) failure = "ERROR:Critical Length can't be lower than 5";
  else if (element_col_ <= 0) failure = "ERROR:Invalid Element's Column number";
  else if (wavelength_col_ <= 0) failure = "ERROR:Invalid Wavelength's Column number";
  else if (coefficient_ < 0) failure = "ERROR:Invalid Wavelength's Coefficient";
  else if (excitation_col_ <= 0) failure = "ERROR:Invalid Exitation Column number";
  else if (log_gf_col_ <= 0) failure = "ERROR:Invalid Log(gF) Column number";
  else if (depth_col_ <= 0) failure = "ERROR:Invalid Depth Column number";
  if (failure) dialogs_.message(failure);
  return failure == nullptr;
}

// Without a callback the work goes on. When the callback returns false the state becomes Stopped,
// which go() and continue_depth() both refuse, and the caller must return at once.
bool LinConversion::step(const std::string& stage, long done, long scale) {
  if (!progress_ || progress_(stage, done, scale)) return true;
  state_ = State::Stopped;
  return false;
}

bool LinConversion::read_stages() {
  // Stage 1: the data lines of every file (after the signature line, up to the first short line).
  data_.assign(files_.size(), {});
  counts_.assign(files_.size(), 0);
  total_ = 0;
  for (std::size_t f = 0; f < files_.size(); ++f) {
    // A file that cannot be read adds no lines and raises no message; the report lists it with a
    // count of 0.
    ResultOf<std::string> bytes = read_file_bytes(files_[f]);
    if (bytes) {
      std::vector<std::string> lines = split_lines(*bytes);
      std::size_t k = 0;
      while (k < lines.size() && lines[k].compare(0, signature_.size(), signature_) != 0) ++k;
      // The first ++k steps over the signature line itself. If no line begins with the signature,
      // k is already past the end and the file yields nothing.
      for (++k; k < lines.size(); ++k) {
        // The first line shorter than the critical length ends the data, even if longer lines
        // follow.
        if (static_cast<int>(lines[k].size()) < critical_) break;
        data_[f].push_back(std::move(lines[k]));
      }
    }
    counts_[f] = static_cast<int32_t>(data_[f].size());
    total_ += counts_[f];
    if (!step("Stage 1...", static_cast<long>(f + 1), static_cast<long>(files_.size()))) return false;
  }

  // Stage 2: the line table and the extremes of the depths.
  new_table_.clear();
  old_table_.clear();
  // The extremes start reversed so that ordinary depths replace both. With no data lines they stay
  // 10 and -10.
  min_depth_ = 10.0;
  max_depth_ = -10.0;
  double min_at = 0.0, max_at = 0.0;
  long done = 0;
  for (const auto& lines : data_) {
    for (const std::string& line : lines) {
      const std::vector<std::string> f = SplitAtCommas(line, 100);
      const std::string element = field_text(f, element_col_);
      double depth = 0.0, wavelength = 0.0;
      if (layout == Layout::NewWidth) {
        NewLine e;
        // These 106 characters are both the record's text and what write_new() compares to find
        // repeated lines.
        e.text = text::fixed_width(line, 106);
        e.wavelength = field_number(f, wavelength_col_);
        // The depth is narrowed to float here, as it is stored in the record, and the extremes are
        // taken from the narrowed value.
        e.depth = static_cast<float>(field_number(f, depth_col_));
        e.code = text::fixed_width(chars(element, 2, 4), 4);
        depth = e.depth;
        wavelength = e.wavelength;
        new_table_.push_back(std::move(e));
      } else {
        OldLine e;
        e.element = text::fixed_width(element, 6);
        // The coefficient scales wavelengths in this layout alone; the new layout takes them as
        // read.
        e.wavelength = field_number(f, wavelength_col_) * coefficient_;
        e.excitation = field_number(f, excitation_col_);
        e.log_gf = field_number(f, log_gf_col_);
        e.depth = field_number(f, depth_col_);
        depth = e.depth;
        wavelength = e.wavelength;
        old_table_.push_back(std::move(e));
      }
      // The strict comparison keeps the first of several equally deep lines, in file order,
      // because sorting comes later.
      if (depth < min_depth_) {
        min_depth_ = depth;
        min_at = wavelength;
      }
      if (depth > max_depth_) {
        max_depth_ = depth;
        max_at = wavelength;
      }
      if (!step("Stage 2...", ++done, total_)) return false;
    }
  }
  if (layout == Layout::NewWidth) {
    min_label_ = "Minimal Depth at " + wavelength_text(min_at);
    max_label_ = "Maximal Depth at " + wavelength_text(max_at);
    sort_by_wavelength(new_table_);
    // The presets stand for the data's extremes: shown with three decimals, the minimum is rounded down and the
    // maximum up, so that accepting them keeps the lines at both ends.
    preset_low_ = text::format_pattern(std::floor(min_depth_ * 1000.0) / 1000.0, "0.000");
    // A maximum of 0.9871 becomes 0.988; ordinary rounding would give 0.987 and shut that line
    // out.
    preset_high_ = text::format_pattern(std::ceil(max_depth_ * 1000.0) / 1000.0, "0.000");
  } else {
    sort_by_wavelength(old_table_);
    preset_low_ = text::general_text(min_depth_, text::FloatWidth::Double);
    preset_high_ = text::general_text(max_depth_, text::FloatWidth::Double);
  }
  reset_depth_boxes();
  return true;
}

// The presets are kept apart from the box texts, so a refused range can be replaced by them.
void LinConversion::reset_depth_boxes() {
  low_text_ = preset_low_;
  high_text_ = preset_high_;
}

// Failed settings leave the state at Ready, so the user can correct them and call again. Success
// leaves the sorted table waiting for a depth range.
bool LinConversion::go() {
  if (state_ != State::Ready) return false;
  if (!check_settings()) return false;
  status_caption_ = "WAIT";
  if (!read_stages()) return false;
  state_ = State::AwaitingDepth;
  return true;
}

// False means that the call was refused, and after an improper range the state still allows
// another try. True means that the range was accepted, even if the callback then stopped the work.
bool LinConversion::continue_depth(const std::string& low_text, const std::string& high_text) {
  if (state_ != State::AwaitingDepth) return false;
  double low = text::leading_number(low_text), high = text::leading_number(high_text);
  low_text_ = low_text;
  high_text_ = high_text;
  // Bounds given in reverse order are accepted, and the texts are exchanged along with the numbers
  // so that the boxes match.
  if (low > high) {
    std::swap(low, high);
    std::swap(low_text_, high_text_);
  }
  // The range must have some width and touch the data's extremes. With no data lines the presets
  // 10 and -10 are swapped to -10 and 10 and pass, so the writing methods must cope with an empty
  // table.
  if (low == high || high < min_depth_ || low > max_depth_) {
    dialogs_.message("Enter proper Min and Max Depth values");
    reset_depth_boxes();
    return false;
  }
  removals_.clear();
  written_ = 0;
  made_ = false;
  const bool finished = layout == Layout::NewWidth ? write_new(low, high) : write_old(low, high);
  if (!finished) return true;  // stopped: state is Stopped
  // Done is also reached when no file was made; made_ tells the two outcomes apart for the report.
  finish_report();
  state_ = State::Done;
  return true;
}

// Expects the wavelengths in ascending order, one for each record after record 1, as both writers
// supply them from the sorted table.
void LinConversion::commit(std::string& bytes, int capacity, const std::vector<double>& wavelengths) {
  // The index: slot n holds the first record whose wavelength exceeds n*1000; threshold is a 16-bit number in
  // the file's history, and the slot capacity keeps it far below its limit.
  int threshold = 1000;
  std::size_t k = 0;  // record k + 2
  std::vector<std::string> lines;
  while (k < wavelengths.size() && static_cast<int>(lines.size()) < capacity) {
    // The index k stays put on a hit, so one record can fill several slots. For 900, 2500 and
    // 3100, record 3 is stored for 1000 and again for 2000, then record 4 for 3000.
    if (wavelengths[k] > threshold) {
      const int32_t record = static_cast<int32_t>(k + 2);
      lines.push_back(std::to_string(threshold) + "," + std::to_string(record));
      // The entry has just been added, so a size of 1 addresses byte 12; the 27th slot ends at
      // byte 119.
      put_le<int32_t>(bytes, 12 + 4 * (lines.size() - 1), record);
      threshold += 1000;
    } else {
      ++k;
    }
  }
  // The name is the user's: over an existing spectrum the list goes through the pair's write path, and an FDS file
  // that spectrum named beside it is kept aside.
  if (const Result r = write_output(PairRewrite(output_), output_, bytes, ReplacedFds::kept_aside); !r) {
    // A failed write leaves made_ false, and the report then says that the file was not created.
    dialogs_.message(r.message());
    return;
  }
  made_ = true;
}

bool LinConversion::write_new(double low, double high) {
  // The bounds are narrowed like the stored depths. A float 0.1 is slightly above the double 0.1,
  // so a double upper bound of 0.1 would shut out a line of that very depth.
  const float low_f = static_cast<float>(low), high_f = static_cast<float>(high);
  std::string bytes(kNewRecord, '\0');
  std::memcpy(bytes.data(), "WIDTHNEW", 8);
  // The blanks cover bytes 8 to 105 and the rest stays zero; commit() overwrites the index slots
  // it needs.
  std::memset(bytes.data() + 8, ' ', 98);
  const NewLine* last = nullptr;
  std::vector<double> wavelengths;
  const long n = static_cast<long>(new_table_.size());
  for (long p = 1; p <= n; ++p) {
    const NewLine& e = new_table_[static_cast<std::size_t>(p - 1)];
    if (low_f <= e.depth && e.depth <= high_f) {
      // The comparison is with the last line written, so a repeat is found when no other written
      // line comes between the two in wavelength order. The pointer stays valid because the table
      // does not change during the loop.
      if (last == nullptr || e.text != last->text) {
        std::string rec(kNewRecord, '\0');
        std::memcpy(rec.data(), e.text.data(), 106);
        put_le<double>(rec, 106, e.wavelength);
        put_le<float>(rec, 114, e.depth);
        std::memcpy(rec.data() + 118, e.code.data(), 4);
        bytes += rec;
        wavelengths.push_back(e.wavelength);
        last = &e;
        ++written_;
      } else {
        // The number p is the place in the sorted table, not a line number in an input file.
        removals_.push_back(std::to_string(p) + " " + wavelength_text(e.wavelength) + "The same line. Removed.");
      }
    } else {
      removals_.push_back(std::to_string(p) + " " + wavelength_text(e.wavelength) + "Depth is out of range. Removed.");
    }
    // Stopping here leaves the disk untouched, since commit() runs after the loop.
    if (!step("Stage 3...", p, n)) return false;
  }
  if (written_ == 0) {
    // Nothing to write: no output file is made, and a file already there under the chosen name stays as it was.
    dialogs_.message("ERROR. No lines to be record. Try to increase MAXdepth and decrease MINdepth");
    return true;
  }
  commit(bytes, kNewSlots, wavelengths);
  return true;
}

// Works in two passes: the first turns each accepted line into three texts, the second cuts the
// binary fields out of those texts. The stored wavelength therefore carries the rounding to three
// decimals. Unlike write_new(), it adds no removal entry for a line outside the depth range.
bool LinConversion::write_old(double low, double high) {
  // Stage 3: the three text lines of every written line go to the work file first.
  std::vector<std::string> work;
  bool have_last = false;
  double last_wl = 0.0;
  const long n = static_cast<long>(old_table_.size());
  for (long p = 1; p <= n; ++p) {
    const OldLine& e = old_table_[static_cast<std::size_t>(p - 1)];
    if (low <= e.depth && e.depth <= high) {
      const std::string symbol = chars(e.element, 2, 2);
      // This entry is a notice: the line still goes on to the wavelength test and may be written.
      if (AtomicNumber(symbol) == 0) removals_.push_back(std::to_string(p) + " Invalid element " + symbol + " detected");
      // Equal wavelengths count as repeats whatever the element, so the first accepted entry in
      // table order is kept.
      if (have_last && e.wavelength == last_wl) {
        removals_.push_back(std::to_string(p) + " " + wavelength_text(e.wavelength) +
                            "The same wavelength as previous line. Removed.");
      } else {
        const double wl3 = text::round_to_decimals_half_even(e.wavelength, 3);
        const std::string wl3_text = text::format_pattern(wl3, "000.000");
        // For a wavelength below 1000 the prefix takes 16 characters, the wavelength 7 and the
        // blank 1, so the label starts at character 25, where the second pass reads it.
        work.push_back("LINE            " + wl3_text + " " + chars(e.element, 2, 4) + " " +
                       text::general_text(e.depth, text::FloatWidth::Double));
        work.push_back(OldLayoutLineText(e.element, e.wavelength, e.excitation, e.log_gf));
        work.push_back(wl3_text + "   " + text::right_align(std::to_string(SpeciesNumber(e.element)), 4));
        have_last = true;
        last_wl = e.wavelength;
        ++written_;
      }
    }
    if (!step("Stage 3...", p, n)) return false;
  }
  // The three lines of each written line stay in memory: no work file is left beside the user's list.
  old_work_ = work;

  // Final stage: record 1, then one record per counted line, built from the work file as read back.
  std::string bytes(kOldRecord, '\0');
  std::memcpy(bytes.data(), "ABUNDANCE", 9);
  std::memset(bytes.data() + 9, ' ', 49);
  // The message does not end the method: commit() still writes record 1 alone.
  if (written_ == 0)
    dialogs_.message("ERROR. No lines to be record. Try to increase MAXdepth and decrease MINdepth");
  const std::vector<std::string>& lines = old_work_;
  std::vector<double> wavelengths;
  for (long k = 0; k < written_ && static_cast<std::size_t>(3 * k + 2) < lines.size(); ++k) {
    const std::string& a = lines[static_cast<std::size_t>(3 * k)];
    const std::string& b = lines[static_cast<std::size_t>(3 * k + 1)];
    const std::string& c = lines[static_cast<std::size_t>(3 * k + 2)];
    const text::LeadingNumber wl = text::parse_leading_number(c);
    const float wl_single = static_cast<float>(wl.value);
    // The species is parsed from what follows the wavelength in the third text; a value that does
    // not fit 16 bits becomes 0.
    const int16_t species =
        text::checked_integer<int16_t>(text::leading_number(std::string_view(c).substr(wl.length))).value_or(0);
    std::string rec(kOldRecord, '\0');
    const std::string line_text = text::fixed_width(b, 58);
    std::memcpy(rec.data(), line_text.data(), 58);
    // Rounding recovers the thousandths that the float blurs: 500.123 is held as about 500.12299
    // and gives 500123.
    const int32_t wl_int = static_cast<int32_t>(text::round_half_even(static_cast<double>(wl_single) * 1000.0));
    put_le<int32_t>(rec, 58, wl_int);
    put_le<int16_t>(rec, 62, species);
    const std::string label = text::fixed_width(chars(a, 25, 4), 4);
    std::memcpy(rec.data() + 64, label.data(), 4);
    bytes += rec;
    // The index works on ten times the wavelength: 500123 becomes 5001.23, which passes the
    // thresholds 1000 to 5000.
    wavelengths.push_back(wl_int / 100.0);
    if (!step("Stage final...", k + 1, written_)) return false;
  }
  commit(bytes, kOldSlots, wavelengths);
  return true;
}

// Must run after the writer, whose counts, removals and made_ flag it puts into words. The total
// counts the data lines read, so it includes those left out by depth or as repeats.
void LinConversion::finish_report() {
  std::string r;
  for (const std::string& line : removals_) r += line + "\r\n";
  r += "\r\n";
  for (std::size_t f = 0; f < files_.size(); ++f) r += files_[f] + ":  " + std::to_string(counts_[f]) + "\r\n";
  r += "\r\n";
  r += "Recoded " + std::to_string(written_) + " of " + std::to_string(total_) + "\r\n";
  if (made_) {
    r += "All Done. File " + output_.string() + " created";
    output_caption_ = "File " + output_.string() + " created";
  } else {
    r += "All Done. File " + output_.string() + " not created";
    output_caption_ = "File " + output_.string() + " not created";
  }
  report_ = r;
  status_caption_ = "Done";
}

}  // namespace telk::orbalin
