/*
 * Keeps the state behind a window that sets up a chunk correlation run: settings from an ini
 * profile, a grid pairing spectra with ThAr exposures by name, and two chunk masks. load() fills
 * that state, and the click and choose methods change it. begin_run() checks it and copies it into
 * a ChunkRunInput without running anything. The caller does the run and passes it to end_run(),
 * which fills the report box and the results that plot() and mouse_caption() use. Between the two,
 * running_ refuses a second run and close(), so end_run() is needed after a failed run too.
 */
#include "specbench/velocity/chunk_window.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "common/number_text.hpp"
#include "platform/gui/canvas.hpp"
#include "platform/gui/dialogs.hpp"
#include "platform/profile.hpp"
#include "specbench/files/marks_files.hpp"
#include "specbench/velocity/chunk_outputs.hpp"

namespace telk::specbench {

namespace {

constexpr const char* kChunkSection = "CCFchunks";

std::string lower_ascii(std::string s) {
  // The cast to unsigned char matters for non-ASCII names: std::tolower is undefined for a
  // negative char.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
// "thar" anywhere in the stem, in any letter case, marks a ThAr exposure, so "hd1_ThAr" and
// "THAR_hd1" both count.
bool has_thar(const std::string& stem) { return lower_ascii(stem).find("thar") != std::string::npos; }

// The open dialog of a mask: in the current mask's folder, CCFM files preselected, an existing file only.
platform::FileRequest mask_request(const std::string& title, const std::filesystem::path& current) {
  platform::FileRequest request;
  request.title = title;
  if (!current.empty()) request.folder = current.parent_path();
  request.filter = "All Files (*.*)|*.*|CCFM Files (*.ccfm)|*.ccfm";
  request.filter_index = 2;
  request.default_name = current.string();
  request.must_exist = true;
  return request;
}

}  // namespace

// Four files are the smallest group because one pair is the reference and at least one more must
// be measured. Five files pass the first test but fail the second; nullopt means the count is
// usable.
std::optional<std::string> ChunkGroupCountMessage(int32_t file_count) {
  if (file_count < 4) return std::string("ERROR: At least 4 spectra needed (including ThAr).");
  if (file_count % 2 != 0)
    return std::string(
        "ERROR: All spectra must be paired with corresponding ThAr. \r\nExample: \r\n     spectrum.fits "
        "spectrum_ThAr.fits");
  return std::nullopt;
}

ChunkWindow::ChunkWindow(GroupFileTable& table, platform::Dialogs& dialogs, std::filesystem::path ini)
    : table_(table), dialogs_(dialogs), ini_(std::move(ini)) {}

void ChunkWindow::read_settings() {
  const platform::Profile ini = platform::Profile::load(ini_);
  // A key's value as a whole number; nothing when the key is present but empty.
  auto number = [&](const char* key, const char* fallback) -> std::optional<double> {
    const std::string v = ini.get(kChunkSection, key, fallback);
    if (text::trim_blanks(v).empty()) return std::nullopt;
    return text::leading_number(v);
  };
  // A missing key reads as 1, which switches a check box on but matches no normalization code.
  // Halves round to even, so "0.5" becomes 0 and "1.5" becomes 2.
  auto whole = [&](const char* key) -> std::optional<int64_t> {
    auto v = number(key, "1");
    if (!v) return std::nullopt;
    return text::round_half_even(*v);
  };
  // An empty value leaves the box as it was; otherwise every nonzero number ticks it.
  auto check = [&](const char* key, bool& box) {
    if (auto v = whole(key)) box = *v != 0;
  };
  // The two frames use different codes for the same choice, so the caller passes its own pair. An
  // empty value or another number gives None.
  auto normalization = [&](const char* key, int polyline, int mean) {
    auto v = whole(key);
    if (v && *v == polyline) return ChunkNormalization::Polyline;
    if (v && *v == mean) return ChunkNormalization::Mean;
    return ChunkNormalization::None;
  };
  ChunkPreparation& r = settings_.reference;
  ChunkPreparation& m = settings_.measured;
  r.normalization = normalization("REFSPECnormalize", 2, 3);
  check("REFSPECclean", r.spectrum_emission);
  check("REFSPECcleanA", r.spectrum_absorption);
  check("REFSPECTHARclean", r.thar_emission);
  check("REFSPECTHARcleanA", r.thar_absorption);
  m.normalization = normalization("SPECnormalize", 7, 6);
  check("SPECclean", m.spectrum_emission);
  check("SPECcleanA", m.spectrum_absorption);
  check("SPECTHARclean", m.thar_emission);
  check("SPECTHARcleanA", m.thar_absorption);
  // Unlike the boxes above, an empty value here switches the option off instead of leaving it
  // unchanged.
  auto w = whole("WriteCCFTAB");
  settings_.write_ccf_tab = w && *w != 0;
  auto pc = whole("PlotChunks");
  settings_.plot_chunks = pc && *pc != 0;
  auto s = number("SigmaClip", "3.0");
  // The limits 1 and 3 are themselves allowed. A value outside is replaced by 3, not moved to the
  // nearer limit: 0.5 becomes 3, not 1.
  if (!s || *s < 1 || *s > 3) {
    settings_.n_sigma = 3;
    sigma_text_ = "3.0";
  } else {
    settings_.n_sigma = *s;
    // The text is kept as written in the profile, so "2.50" is shown as such.
    sigma_text_ = std::string(text::trim_blanks(ini.get(kChunkSection, "SigmaClip", "3.0")));
  }
}

// Reads into a local mask because ReadChunkMaskFile empties its target first; a failed read thus
// leaves the caller's mask intact. True does not promise any chunks: a file with just the right
// first line also succeeds.
bool ChunkWindow::read_mask_into(const std::filesystem::path& path, ChunkMask& mask) {
  ChunkMask read;
  if (ReadChunkMaskFile(path, read) != ChunkMaskStatus::Read) return false;
  mask = std::move(read);
  return true;
}

void ChunkWindow::load() {
  read_settings();
  if (table_.count() < 2) return;
  // Sorting must precede the row building: begin_run() hands the files over in table order and
  // uses a row's position as its pair number.
  SortGroupFileList(table_);
  rows_.clear();
  report_box_.clear();
  for (int j = 1; j <= table_.count(); ++j) {
    const std::string stem = ChunkFileStem(table_.row(j).path);
    if (has_thar(stem)) continue;
    ChunkPairRow row;
    row.object = stem;
    // Takes the first file in table order that is a ThAr exposure and contains the spectrum's
    // stem. The stem must match in letter case; without a match row.thar stays empty, which
    // check_pairing() treats separately.
    for (int i = 1; i <= table_.count(); ++i) {
      const std::string other = ChunkFileStem(table_.row(i).path);
      if (has_thar(other) && other.find(stem) != std::string::npos) {
        row.thar = other;
        break;
      }
    }
    rows_.push_back(row);
  }
  // One row starts as the reference because begin_run() refuses to run without one.
  if (!rows_.empty()) rows_.front().reference = true;

  // The spectra mask: the first *.ccfm beside the first file, else the remembered one.
  const std::filesystem::path folder = std::filesystem::path(table_.row(1).path).parent_path();
  std::string found;
  FindFirstMatchingEntry(folder, "*.ccfm", found);
  const platform::Profile ini = platform::Profile::load(ini_);
  if (!found.empty()) {
    mask_path_ = found;
    if (!read_mask_into(mask_path_, mask_)) return;
    label1_ = mask_path_.string();
  } else {
    const std::string remembered = ini.get(kChunkSection, "MaskFile", "");
    std::error_code ec;
    if (!remembered.empty() && std::filesystem::is_regular_file(remembered, ec)) {
      mask_path_ = remembered;
      label1_ = remembered;
      (void)read_mask_into(mask_path_, mask_);
    } else {
      mask_path_.clear();
    }
  }
  const std::string thar(text::trim_blanks(ini.get(kChunkSection, "ThArMaskFile", "")));
  // With an error_code, is_regular_file answers false for a path it cannot query instead of
  // throwing, so an outdated remembered path is simply dropped.
  std::error_code ec;
  // The order of the tests matters: the file is read just when it exists, and thar_mask_ changes
  // just when the read succeeds. Otherwise the mask is emptied, which makes the run use one ThAr
  // chunk per order.
  if (!thar.empty() && std::filesystem::is_regular_file(thar, ec) && read_mask_into(thar, thar_mask_)) {
    thar_mask_path_ = thar;
    label5_ = thar;
  } else {
    thar_mask_path_.clear();
    thar_mask_ = ChunkMask{};
    label5_ = kThArMaskCaption;
  }
}

// A click in column 3 makes that row the sole reference; other columns change nothing. The row's
// object is returned for every valid row, and an empty string outside the grid.
std::string ChunkWindow::click_grid(int32_t row, int32_t column) {
  if (row < 1 || row > static_cast<int32_t>(rows_.size())) return {};
  if (column == 3)
    for (size_t i = 0; i < rows_.size(); ++i) rows_[i].reference = static_cast<int32_t>(i + 1) == row;
  return rows_[static_cast<size_t>(row - 1)].object;
}

void ChunkWindow::choose_spectra_mask() {
  const platform::FileAnswer answer = dialogs_.open_file(mask_request("Select a Mask File to load", mask_path_));
  // Cancelling puts the caption back, and that caption is what begin_run() tests to refuse a run,
  // although the chunks stay in mask_.
  if (answer.cancelled()) {
    mask_path_.clear();
    label1_ = kSpectraMaskCaption;
    return;
  }
  mask_path_ = answer.path;
  if (!read_mask_into(mask_path_, mask_)) return;
  // The orders came from a run with the previous mask and do not belong to the new chunks.
  mask_orders_.clear();
  label1_ = mask_path_.string();
}

void ChunkWindow::choose_thar_mask() {
  const platform::FileAnswer answer =
      dialogs_.open_file(mask_request("Select a ThAr Mask File to load", thar_mask_path_));
  // The ThAr mask is optional, so a cancelled dialog and an unreadable file both mean going on
  // without one.
  if (answer.cancelled() || !read_mask_into(answer.path, thar_mask_)) {
    thar_mask_path_.clear();
    thar_mask_ = ChunkMask{};
    label5_ = kThArMaskCaption;
    return;
  }
  thar_mask_path_ = answer.path;
  label5_ = thar_mask_path_.string();
}

// The grid pairs by name, the run by sorted position: both must agree before a run.
Result ChunkWindow::check_pairing() const {
  const int32_t pair_count = table_.count() / 2;
  auto stem_of = [&](int32_t file) { return ChunkFileStem(table_.row(file).path); };
  for (size_t i = 1; i <= rows_.size(); ++i) {
    const ChunkPairRow& row = rows_[i - 1];
    const int32_t r = static_cast<int32_t>(i);
    // Spectra without a ThAr can make more rows than pairs: three spectra and one ThAr give three
    // rows but two pairs, so row 3 cannot be the reference.
    if (row.reference && r > pair_count)
      return Result::failure("The reference row " + std::to_string(r) + " (" + row.object + ") has no pair: the " +
                             std::to_string(table_.count()) + " files make " + std::to_string(pair_count) +
                             " pairs.");
    // A measured row without a ThAr is passed over here; the reference row goes on, and its
    // spectrum name is still compared.
    if (row.thar.empty() && !row.reference) continue;
    // Keeps the file numbers below within the table: r up to count / 2 means 2r up to count.
    if (r > pair_count)
      return Result::failure("Row " + std::to_string(r) + " (" + row.object + ", " + row.thar +
                             ") has no pair in the sorted files.");
    // Row r must hold files 2r-1 and 2r: row 2 is compared with files 3 and 4.
    const std::string a = stem_of(2 * r - 1), b = stem_of(2 * r);
    if (a != row.object || (!row.thar.empty() && b != row.thar))
      return Result::failure("Row " + std::to_string(r) + " pairs " + row.object + " with " +
                             (row.thar.empty() ? std::string("(none)") : row.thar) +
                             ", but in sorted order the run would pair " + a + " with " + b +
                             ". Rename the files so that every spectrum sorts directly before its ThAr exposure.");
  }
  return Result::success();
}

// Each refusal shows one message and returns nullopt. running_ is set after the last check, so a
// refusal leaves the window free for another try.
std::optional<ChunkRunInput> ChunkWindow::begin_run() {
  if (running_) return std::nullopt;
  if (label1_ == kSpectraMaskCaption) {
    dialogs_.message("No Mask file given");
    return std::nullopt;
  }
  if (mask_.count() == 0) {
    dialogs_.message("No Mask File found");
    return std::nullopt;
  }
  const auto ref = std::find_if(rows_.begin(), rows_.end(), [](const ChunkPairRow& r) { return r.reference; });
  if (ref == rows_.end()) {
    dialogs_.message("Template Sp or ThAr not available");
    return std::nullopt;
  }
  if (Result r = check_pairing(); !r) {
    dialogs_.message(r.message());
    return std::nullopt;
  }
  // The text is parsed again and written back, so the box shows the value the run uses: "4" turns
  // into 3.
  double n = text::leading_number(sigma_text_);
  if (n < 1 || n > 3) n = 3;
  settings_.n_sigma = n;
  sigma_text_ = text::general_text(n);

  ChunkRunInput in;
  for (int k = 1; k <= table_.count(); ++k) in.files.push_back(table_.row(k));
  // Rows count from 1 as pairs do, and check_pairing() has confirmed that the two agree: the third
  // row gives 3, hence files 5 and 6.
  in.reference_pair = static_cast<int32_t>(ref - rows_.begin()) + 1;
  in.spectra_mask_path = mask_path_;
  in.thar_mask_path = thar_mask_path_;
  in.spectra_mask = mask_;
  // Left empty, this mask tells the run to take one chunk per order of the reference ThAr.
  if (label5_ != kThArMaskCaption) in.thar_mask = thar_mask_;
  in.settings = settings_;
  in.threads = 0;  // one pair per core; the results are those of one thread
  running_ = true;
  return in;
}

void ChunkWindow::end_run(const ChunkRun& run, const Result& outcome) {
  running_ = false;
  mask_orders_ = run.reference_orders();
  // Without means there is nothing to report or plot, so results of an earlier run are dropped as
  // well.
  results_ = run.has_means() ? run.pairs() : std::vector<PairResult>{};
  if (!outcome) dialogs_.message(outcome.message());
  report_box_.clear();
  if (results_.empty()) return;
  // Results are matched to rows by stem, ignoring case. The reference pair is not among the
  // measured pairs, so its row gets no count.
  for (const PairResult& p : results_)
    for (ChunkPairRow& row : rows_)
      if (text::upper_ascii(row.object) == text::upper_ascii(p.stem))
        row.chunks = std::to_string(p.spectrum.clean_chunks.size());
  report_box_ = std::string(kChunkReportBoxTitle) + "\r\n";
  // Numbers the measured pairs, not the grid rows: with the reference in row 1, grid row 2 is
  // reported as 1.
  for (size_t r = 0; r < results_.size(); ++r)
    report_box_ += ChunkSummaryRow(static_cast<int32_t>(r + 1), results_[r]) + "\r\n";
}

void ChunkWindow::plot(int option, platform::Canvas& target) {
  if (option < 1 || option > 7) return;
  // The offset is kept because mouse_caption() needs it to turn plot positions back into full
  // values.
  day_offset_ = PlotScatter(target, results_, kScatterPlots[option - 1].column, "");
}

std::string ChunkWindow::mouse_caption(double x, double y) const {
  size_t best = 0;
  double distance = 1e300;
  for (size_t i = 0; i < results_.size(); ++i) {
    // Nearness is judged along x alone, and the first of equal distances wins. With an offset of
    // 2450000, a value of 2450003.2 lies at 3.2, so a cursor at 3.0 is 0.2 away.
    const double d = std::fabs(results_[i].table[15] - day_offset_ - x);
    if (d < distance) {
      distance = d;
      best = i;
    }
  }
  // x and y are the cursor's position, not the point's; N has the same numbering as the report
  // box.
  return "N= " + std::to_string(best + 1) + " x: " + text::format_pattern(x + day_offset_, "#0.00000") +
         " y: " + text::format_pattern(y, "#0.00000");
}

bool ChunkWindow::close() {
  if (running_) return false;
  // The profile is loaded afresh and then given this section's keys, so the save starts from the
  // file's present content.
  platform::Profile ini = platform::Profile::load(ini_);
  auto b = [](bool v) { return v ? "1" : "0"; };
  auto norm = [](ChunkNormalization n, const char* poly, const char* mean, const char* none) {
    return n == ChunkNormalization::Polyline ? poly : n == ChunkNormalization::Mean ? mean : none;
  };
  const ChunkPreparation& r = settings_.reference;
  const ChunkPreparation& m = settings_.measured;
  ini.set(kChunkSection, "REFSPECnormalize", norm(r.normalization, "2", "3", "4"));
  ini.set(kChunkSection, "REFSPECclean", b(r.spectrum_emission));
  ini.set(kChunkSection, "REFSPECcleanA", b(r.spectrum_absorption));
  ini.set(kChunkSection, "REFSPECTHARclean", b(r.thar_emission));
  ini.set(kChunkSection, "REFSPECTHARcleanA", b(r.thar_absorption));
  // The last code stands for None; read_settings() compares with the first two and takes anything
  // else as None, so 4 above and 5 here read back correctly.
  ini.set(kChunkSection, "SPECnormalize", norm(m.normalization, "7", "6", "5"));
  ini.set(kChunkSection, "SPECclean", b(m.spectrum_emission));
  ini.set(kChunkSection, "SPECcleanA", b(m.spectrum_absorption));
  ini.set(kChunkSection, "SPECTHARclean", b(m.thar_emission));
  ini.set(kChunkSection, "SPECTHARcleanA", b(m.thar_absorption));
  // Checked again because the text may have changed since the last begin_run(); the same rule
  // applies, out of range gives 3.
  double n = text::leading_number(sigma_text_);
  if (n < 1 || n > 3) n = 3;
  ini.set(kChunkSection, "SigmaClip", text::general_text(n));
  ini.set(kChunkSection, "WriteCCFTAB", b(settings_.write_ccf_tab));
  ini.set(kChunkSection, "PlotChunks", b(settings_.plot_chunks));
  // An empty path is not written, so cancelling a mask choice does not erase the remembered file.
  if (!mask_path_.empty()) ini.set(kChunkSection, "MaskFile", mask_path_.string());
  if (!thar_mask_path_.empty()) ini.set(kChunkSection, "ThArMaskFile", thar_mask_path_.string());
  // A failed save is reported but does not keep the window open.
  if (Result saved = ini.save(); !saved) dialogs_.message(saved.message());
  return true;
}

}  // namespace telk::specbench
