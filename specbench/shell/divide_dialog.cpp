#include "specbench/shell/divide_dialog.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>

#include "common/atomic_file.hpp"
#include "common/fits_card.hpp"
#include "common/fits_header.hpp"
#include "common/fits_keyword_writer.hpp"
#include "common/number_text.hpp"
#include "common/text_file.hpp"
#include "common/wavelength_grid.hpp"
#include "numlib/include/fits_io.h"
#include "numlib/include/natural_splines.h"
#include "numlib/include/telk95.h"
#include "platform/gui/dialogs.hpp"
#include "specbench/files/byte_order.hpp"
#include "specbench/files/file200.hpp"
#include "specbench/files/file_chores.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/files/wavelength_scale.hpp"

namespace telk::specbench {

namespace {

std::string num(double v) { return text::signed_text(v, text::FloatWidth::Double); }

// Header bytes with cards changed in memory: `values` (keyword, number text) replace existing cards; a missing
// NAXIS2 goes right after NAXIS1, where the standard wants it.
std::string edited_header(const std::string& header, const std::vector<std::pair<std::string, std::string>>& values) {
  fits::HeaderCards h = fits::parse_header(header, {.require_simple = true, .end_ignore_case = true});
  std::vector<std::string> cards(h.cards.begin(), h.cards.begin() + h.end_card);
  std::string naxis2;
  for (const auto& [key, value] : values) {
    const int n = h.find(key);
    if (n != 0) {
      cards[static_cast<size_t>(n - 1)] = fits::updated_card(cards[static_cast<size_t>(n - 1)], key, value, false).value();  // numbers
    } else if (key == "NAXIS2") {
      naxis2 = "NAXIS2  = " + std::string(20 - std::min<size_t>(20, value.size()), ' ') + value;
      naxis2.resize(80, ' ');
    }
  }
  if (!naxis2.empty()) {
    const int n1 = h.find("NAXIS1");
    cards.insert(cards.begin() + (n1 != 0 ? n1 : h.end_card - 1), naxis2);
  }
  std::string out;
  for (const auto& c : cards) out += c;
  out.resize((out.size() + 2879) / 2880 * 2880, ' ');
  return out;
}

std::filesystem::path temp_for(const std::filesystem::path& target) {
  return target.parent_path() / ("." + target.filename().string() + ".telk-div");
}

Result set_target_card(const PairRewrite& held, const std::filesystem::path& path, const std::string& keyword,
                       const std::string& value, bool text) {
  const auto r = fits::write_keyword(held, path, keyword, value, text);
  if (r.ok()) return Result::success();
  return Result::failure("cannot set " + keyword + (r.message.empty() ? "" : ": " + r.message));
}

Result commit(const PairRewrite& held, ScratchFile& tmp, const std::filesystem::path& target) {
  if (Result h = held.holds(target); !h) return h;
  std::error_code ec;
  std::filesystem::rename(tmp.path, target, ec);
  if (ec) return Result::failure("cannot write " + target.string() + ": " + ec.message());
  tmp.path.clear();
  return Result::success();
}

// Replaces a WAVELMIN / WAVELMAX card in place with the grid's value in nanometres.
Result set_wavel_card(const PairRewrite& held, const std::filesystem::path& path, const char* keyword, double nm,
                      const char* comment) {
  if (Result h = held.holds(path); !h) return h;
  const fits::HeaderCards h = fits::read_header(path);
  const int n = h.find(keyword);
  if (n == 0) return Result::success();
  std::string card = std::string(keyword) + "=             " + text::format_pattern(nm, "###.####") + comment;
  card.resize(80, ' ');
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(static_cast<std::streamoff>(h.start_offset + 80 * (n - 1)));
  f.write(card.data(), 80);
  return f ? Result::success() : Result::failure("cannot write " + path.string());
}

}  // namespace

std::string DivideOutputName(const std::string& input, const std::string& suffix, const std::string& extension) {
  const size_t slash = input.find_last_of('/');
  const size_t dot = input.find_last_of('.');
  const std::string stem =
      (dot == std::string::npos || (slash != std::string::npos && dot < slash)) ? input : input.substr(0, dot);
  return stem + suffix + extension;
}

std::string DividedHistoryText(const std::string& divisorPath, Edition edition) {
  const std::string p(fits::trim_blanks(divisorPath));
  return std::string(edition == Edition::Classic ? "TELK20T" : "TELK30") + ": Divided by " +
         (p.size() > 40 ? "..." + p.substr(p.size() - 37) : p);
}

DivideDialogLogic::DivideDialogLogic(std::string whatToDo, const GroupFileTable& table, platform::Dialogs& dialogs,
                                     std::filesystem::path lastGroupFolder, Edition edition)
    : edition_(edition), what_(std::move(whatToDo)), table_(table), dialogs_(dialogs),
      last_folder_(std::move(lastGroupFolder)) {
  // The classic rules concern its divide job only.
  if (edition_ == Edition::Classic && (what_ == kDivideJob || what_ == kClassicDivideJob))
    what_ = kClassicDivideJob;
  else
    edition_ = Edition::Telk30;
  conversion_ = what_ == kSingleToMultiJob;
  label_ = conversion_ ? "Clcik here to select Wave file" : "Clcik here to select Divisor file";
  for (int k = 1; k <= table_.count(); ++k) {
    const GroupFileRow& r = table_.row(k);
    const GroupHeaderSummary& s = r.summary;
    TreeNode node{" " + std::to_string(k) + "r", r.path, {}};
    node.children = {"Object: " + s.object,
                     "H=" + num(s.header_length),
                     "X=" + num(s.naxis1),
                     "Y=" + num(s.naxis2),
                     "Z=" + num(s.naxis3),
                     "EXPTIME=" + num(s.exptime),
                     "BITPIX=" + num(s.bitpix),
                     "BZERO=" + num(s.bzero),
                     "BSCALE=" + num(s.bscale),
                     "DATAMIN=" + num(s.datamin),
                     "DATAMAX=" + num(s.datamax),
                     "HJD=" + num(s.hjd_obs),
                     "VHELIO=" + num(s.helio_correction)};
    tree_.push_back(std::move(node));
  }
}

void DivideDialogLogic::choose_file() {
  platform::FileRequest q;
  q.folder = last_folder_;
  q.filter = conversion_                       ? "All Files (*.*)|*.*|WAVE Files (*.wave)|*.wave"
             : edition_ == Edition::Classic ? "All Files (*.*)|*.*|200 Files (*.200)|*.200"
                                            : "All Files (*.*)|*.*|FITS Files (*.fits)|*.fits";
  q.filter_index = 2;
  const platform::FileAnswer a = dialogs_.open_file(q);
  if (a.cancelled()) return;
  use_file(a.path);
}

// The divisor's header and values; the text that refuses it, or "". telk20t takes a .200 file (its integers),
// telk-fits a 32-bit float FITS file.
std::string DivideDialogLogic::read_divisor(const std::filesystem::path& path, fits::FitsHeaderInfo& info,
                                            std::vector<float>& data) {
  const std::string name = path.string();
  const bool classic = edition_ == Edition::Classic;
  if (classic && !HasName200(path)) return "ERROR: Selected File is not a 200 file!";
  if (!classic && text::upper_ascii(name.size() >= 4 ? name.substr(name.size() - 4) : name) != "FITS")
    return "ERROR: Selected File is not a FITS file!";
  fits::getFitsHeaderInfo(info, path, [&](std::string_view t) { dialogs_.message(std::string(t)); });
  if (classic) {
    if (info.ok == 0 || info.naxis1 < 1 || info.naxis2 < 1 || info.bitpix != 32) return name + " is not a valid 200 file";
    Spectrum200Data d;
    if (Result r = Read200Data(path, int64_t{info.naxis1} * info.naxis2, d); !r) return r.message();
    data.assign(d.values.begin(), d.values.end());
    return {};
  }
  if (info.ok == 0) return name + " is not a valid FITS file";
  if (info.bitpix != -32) return name + ": only 32-bit float (BITPIX -32) divisors can be used";
  data.assign(static_cast<size_t>(info.naxis1) * static_cast<size_t>(std::max(info.naxis2, 0)), 0.0f);
  const auto r =
      telk95::fits_body_io(path, info.header_length, data, info.bscale, info.bzero, telk95::DataMode::ReadScaled);
  return r ? std::string() : r.message;
}

void DivideDialogLogic::use_file(const std::filesystem::path& path) {
  const std::string name = path.string();
  if (!conversion_) {
    fits::FitsHeaderInfo info;
    std::vector<float> data;
    const std::string refusal = read_divisor(path, info, data);
    if (!refusal.empty()) {
      dialogs_.message(refusal);
      chosen_.clear();
      run_enabled_ = false;
      return;
    }
    div_naxis1_ = info.naxis1;
    div_naxis2_ = info.naxis2;
    divisor_ = std::move(data);
    divisor_header_ = fits::read_header(path);
  }
  chosen_ = path;
  label_ = name;
  run_enabled_ = true;
}

void DivideDialogLogic::run(const std::function<void(int, int)>& step) {
  if (!run_enabled_ || chosen_.empty()) return;
  report_.clear();
  failures_ = 0;
  std::string sfx = conversion_ ? "_m" : (suffix.empty() ? "_n" : suffix);
  if (sfx.find('/') != std::string::npos || sfx.find('\\') != std::string::npos) {
    dialogs_.message("The suffix must not hold \"/\": the results are written beside their inputs.");
    return;
  }
  suffix = conversion_ ? suffix : sfx;
  close_caption_ = "Please Wait";
  close_enabled_ = false;
  run_enabled_ = false;
  auto finish = [&] {
    close_caption_ = "Close";
    close_enabled_ = true;
    report_visible_ = true;
  };
  if (conversion_) {
    fits::FitsHeaderInfo info;
    fits::getFitsHeaderInfo(info, chosen_, {});
    if (info.ok == 0 || info.object != "completeFDSinfo_R4") {
      dialogs_.message("Wrong WAVE file");
      return finish();
    }
    std::vector<float> grid(static_cast<size_t>(info.naxis1) * static_cast<size_t>(std::max(info.naxis2, 0)));
    const auto r = info.bitpix == -32
                       ? telk95::fits_body_io(chosen_, info.header_length, grid, info.bscale, info.bzero,
                                              telk95::DataMode::ReadScaled)
                       : telk95::IoResult{false, chosen_.string() + ": a WAVE file holds 32-bit floats (BITPIX -32)"};
    if (!r || info.naxis1 < 1 || info.naxis2 < 1) {
      dialogs_.message(r ? chosen_.string() + ": empty WAVE file" : r.message);
      return finish();
    }
    wave_naxis1_ = info.naxis1;
    wave_naxis2_ = info.naxis2;
    wave_ = std::move(grid);
    wave_wat2_ = fits::JoinWat2Cards(chosen_, info.header_length, static_cast<int16_t>(info.naxis2), 0);
  }
  if (!conversion_) {
    // The divisor as it stands now: another program may have changed it since it was chosen.
    fits::FitsHeaderInfo info;
    std::vector<float> data;
    if (const std::string refusal = read_divisor(chosen_, info, data); !refusal.empty()) {
      dialogs_.message(refusal);
      return finish();
    }
    div_naxis1_ = info.naxis1;
    div_naxis2_ = info.naxis2;
    divisor_ = std::move(data);
    divisor_header_ = fits::read_header(chosen_);
  }
  report_visible_ = false;
  const int n = table_.count();
  for (int k = 1; k <= n; ++k) {
    const GroupFileRow& row = table_.row(k);
    bool ok = false;
    if (edition_ == Edition::Classic) {
      // A .200 file holds 32-bit integers; a float FITS file that only carries the name is not one.
      if (!HasName200(row.path) || row.summary.bitpix != 32)
        say(" File " + row.path + " is not 200 file. Skipped ");
      else
        ok = divide_one_200(row);
    } else if (row.summary.header_length == 0) {
      say(" File " + row.path + " is not a FITS file. Skipped ");
    } else if (row.summary.bitpix != -32) {
      say(" File " + row.path + " is not a 32-bit float (BITPIX -32) FITS file. Skipped ");
    } else {
      ok = conversion_ ? convert_one(row) : divide_one(row);
    }
    if (!ok) ++failures_;
    if (step) step(k, n);
  }
  say(failures_ == 0 ? "All done"
                     : "Done: " + std::to_string(failures_) + " of " + std::to_string(n) + " file(s) skipped or failed");
  finish();
}

bool DivideDialogLogic::divide_one(const GroupFileRow& row) {
  // The output (beside its input) is written under its pair, held from before the input's header and flux are read
  // to the output's rename: a program that changes the input meanwhile waits (its old flux is never divided under
  // the new wavelengths of the FDS file the output names), and one that holds the folder makes this file refused
  // by name.
  const std::filesystem::path target = DivideOutputName(row.path, suffix);
  const PairRewrite held(target);
  if (!held) {
    say(" File " + row.path + ": " + held.problem() + ". Skipped ");
    return false;
  }
  GroupFileRow current = row;
  ReadGroupHeaderSummary(current.summary, row.path);
  const GroupHeaderSummary& s = current.summary;
  if (s.bitpix != -32) {
    say(" File " + row.path + " is not a 32-bit float (BITPIX -32) FITS file. Skipped ");
    return false;
  }
  if (!matches_divisor(current)) return false;
  const size_t P = static_cast<size_t>(s.naxis1), R = static_cast<size_t>(s.naxis2);
  std::vector<float> data(P * R);
  if (auto r = telk95::fits_body_io(row.path, s.header_length, data, s.bscale, s.bzero, telk95::DataMode::ReadScaled);
      !r) {
    say(" File " + row.path + ": " + r.message + ". Skipped ");
    return false;
  }
  bool ok = false;
  const std::string header = read_file_range(row.path, 0, s.header_length, ok);
  if (!ok) {
    say(" File " + row.path + ": cannot read its header. Skipped ");
    return false;
  }
  // Pixel by pixel only on one grid: a file and a divisor that both carry a wavelength scale must agree on it
  // (a divisor without one, a flat or a response in pixels, meets each pixel as it stands).
  if (const std::string other = ScaledLinesProblem(divisor_header_, chosen_.string(), fits::parse_header(header), row.path,
                                                   static_cast<long>(P), static_cast<long>(R));
      !other.empty()) {
    say(" " + other + ". Skipped ");
    return false;
  }
  divide_values(data, P, R);
  // Stored with the file's own scaling, as its header says.
  const bool scaled = s.bscale != 1.0 || s.bzero != 0.0;
  std::string image = header;
  for (float v : data) append_be_float(image, scaled ? static_cast<float>((v - s.bzero) / s.bscale) : v);
  image.resize((image.size() + 2879) / 2880 * 2880, '\0');
  ScratchFile tmp{temp_for(target)};
  Result r = write_file_atomically(tmp.path, image);
  if (r) r = set_target_card(held, tmp.path, "NAXIS", "2", false);
  if (r && fits::read_header(tmp.path).find("NAXIS3") != 0) r = set_target_card(held, tmp.path, "NAXIS3", "1", false);
  if (r) r = set_target_card(held, tmp.path, "HISTORY", DividedHistoryText(chosen_.string()), true);
  if (r) r = commit(held, tmp, target);
  if (!r) {
    say(" File " + row.path + ": " + r.message() + ". Skipped ");
    return false;
  }
  say(" File " + row.path + " -> " + target.string());
  return true;
}

bool DivideDialogLogic::matches_divisor(const GroupFileRow& row) {
  const GroupHeaderSummary& s = row.summary;
  if (s.naxis1 == div_naxis1_ && s.naxis2 == div_naxis2_) return true;
  say(" File " + row.path + " does not match to Divisor. Skipped ");
  say("File: " + num(s.naxis1) + ":" + num(s.naxis2) + " Div: " + num(div_naxis1_) + ":" + num(div_naxis2_));
  return false;
}

void DivideDialogLogic::divide_values(std::vector<float>& data, size_t P, size_t R) {
  double D = -1e300;
  if (global_max)
    for (float v : divisor_) D = std::max(D, static_cast<double>(v));
  if (D == 0) D = 1;
  for (size_t o = 0; o < R; ++o) {
    float* d = divisor_.data() + o * P;
    double m = -1e300;
    for (size_t p = 0; p < P; ++p) m = std::max(m, static_cast<double>(d[p]));
    if (!global_max && m == 0) m = 1;
    const double scale = global_max ? D : m;
    for (size_t p = 0; p < P; ++p) {
      if (d[p] == 0) d[p] = 1;
      float& v = data[o * P + p];
      double q = scale * v / d[p];
      if (q < 0) q = 1e-5;
      if (d[p] < 0.001 * m) q = 1e-5;
      v = static_cast<float>(q);
    }
  }
}

// A .200 file: its integers divided as floats, the quotients stored as integers again; the header keeps its
// cards with NAXIS 2, NAXIS3 1 where present and the HISTORY card; written whole under "<stem><suffix>.200".
bool DivideDialogLogic::divide_one_200(const GroupFileRow& row) {
  const std::filesystem::path target = DivideOutputName(row.path, suffix, ".200");
  // The output is written under its pair, held from before the input is read to the output's rename: a program
  // that changes the input meanwhile waits, and one that holds the folder makes this file refused by name.
  const PairRewrite held(target);
  if (!held) {
    say(" File " + row.path + ": " + held.problem() + ". Skipped ");
    return false;
  }
  // The input's shape as it stands now, under the lock: the table's summary was read when the files were picked,
  // and another program may have rewritten the file since (its values read by the old shape would be divided by
  // the wrong divisor pixels).
  GroupFileRow current = row;
  ReadGroupHeaderSummary(current.summary, row.path, Edition::Classic);
  const GroupHeaderSummary& s = current.summary;
  if (!HasName200(row.path) || s.bitpix != 32) {
    say(" File " + row.path + " is not 200 file. Skipped ");
    return false;
  }
  if (!matches_divisor(current)) return false;
  const size_t P = static_cast<size_t>(s.naxis1), R = static_cast<size_t>(s.naxis2);
  Spectrum200Data in;
  if (Result r = Read200Data(row.path, static_cast<int64_t>(P * R), in); !r) {
    say(" File " + row.path + ": " + r.message() + ". Skipped ");
    return false;
  }
  std::vector<float> data(in.values.begin(), in.values.end());
  divide_values(data, P, R);
  std::vector<int32_t> out(data.size());
  for (size_t k = 0; k < data.size(); ++k) {
    if (!RoundToInt32(data[k], out[k])) {
      say(" File " + row.path + ": a quotient lies outside the 32-bit integer range. Skipped ");
      return false;
    }
  }
  std::string header = in.header;
  const fits::HeaderCards h = fits::parse_header(header, {.require_simple = true, .end_ignore_case = true});
  bool ok = fits::write_keyword_in_header(header, "NAXIS", "2", false).ok();
  if (ok && h.find("NAXIS3") != 0) ok = fits::write_keyword_in_header(header, "NAXIS3", "1", false).ok();
  const std::string history = DividedHistoryText(chosen_.string(), edition_);
  if (ok) ok = fits::write_keyword_in_header(header, "HISTORY", history, true).ok();
  const Result r = ok ? Write200File(held, target, header, out) : Result::failure("cannot edit its header");
  if (!r) {
    say(" File " + row.path + ": " + r.message() + ". Skipped ");
    return false;
  }
  say(" File " + row.path + " -> " + target.string());
  return true;
}

bool DivideDialogLogic::convert_one(const GroupFileRow& row) {
  if (row.summary.naxis2 != 1) {
    say(" File " + row.path + " is not a Single-Order FITS file. Skipped ");
    return false;
  }
  // The output (beside its input) is written under its pair, held from before the input's flux, header and FDS
  // file are read to the output's rename: a program that changes the input meanwhile waits (its flux is never read
  // with the wavelengths of another pair), and one that holds the folder makes this file refused by name.
  const std::filesystem::path target = DivideOutputName(row.path, "_m");
  const PairRewrite held(target);
  // The input is read as it stands now, under the lock: the table's summary was read when the files were picked,
  // and another program may have changed the file's header length, size or scaling since.
  GroupFileRow current = row;
  ReadGroupHeaderSummary(current.summary, row.path);
  const GroupHeaderSummary& s = current.summary;
  if (s.naxis2 != 1) {
    say(" File " + row.path + " is not a Single-Order FITS file. Skipped ");
    return false;
  }
  if (s.bitpix != -32) {
    say(" File " + row.path + " is not a 32-bit float (BITPIX -32) FITS file. Skipped ");
    return false;
  }
  int32_t P = s.naxis1;
  std::vector<float> flux(static_cast<size_t>(P));
  if (auto r = telk95::fits_body_io(row.path, s.header_length, flux, s.bscale, s.bzero, telk95::DataMode::ReadScaled);
      !r) {
    say(" File " + row.path + ": " + r.message + ". Skipped ");
    return false;
  }
  fits::FitsHeaderInfo info;
  fits::getFitsHeaderInfo(info, row.path, {});
  const std::string fds = info.fds_file.empty() ? std::string() : FdsPathFor(row.path, info.fds_file);
  std::vector<float> L(static_cast<size_t>(P));
  if (!fds.empty()) {
    bool ok = false;
    const std::string b = read_file_range(fds, 0, 4 * static_cast<int64_t>(P), ok);
    if (!ok) {
      say(" File " + row.path + ": its FDS file " + fds + " is missing or short. Skipped ");
      return false;
    }
    for (int32_t p = 0; p < P; ++p) {
      L[static_cast<size_t>(p)] = static_cast<float>(le_int32_at(b.data() + 4 * p) / 10000.0);
    }
  } else {
    std::vector<int32_t> w(static_cast<size_t>(P));
    int16_t fo = 0;
    const DataPixelRange data = DataPixels(ReadFitsWavelengthScale(w, row.path, P, 1, 0, fo), P);
    // An aperture shorter than the image (IRAF's nw) is the spectrum of its own pixels: those past its length are
    // no data, and nothing is interpolated from them.
    if (data.count() < 2) {
      say(" File " + row.path + " holds fewer than two pixels of data. Skipped ");
      return false;
    }
    for (int32_t p = 0; p < P; ++p) L[static_cast<size_t>(p)] = static_cast<float>(w[static_cast<size_t>(p)] / 10000.0);
    if (data.first > 1 || data.last < P) {
      L = std::vector<float>(L.begin() + (data.first - 1), L.begin() + data.last);
      flux = std::vector<float>(flux.begin() + (data.first - 1), flux.begin() + data.last);
      P = data.count();
    }
  }
  const int32_t N = wave_naxis1_;
  std::vector<float> out(static_cast<size_t>(N) * static_cast<size_t>(wave_naxis2_), 0.0f);
  std::vector<float> a(static_cast<size_t>(P)), b(static_cast<size_t>(P)), c(static_cast<size_t>(P)),
      d(static_cast<size_t>(P));
  int failed_orders = 0;
  for (int32_t o = 0; o < wave_naxis2_; ++o) {
    float* w = wave_.data() + static_cast<size_t>(o) * static_cast<size_t>(N);
    if (w[0] > L[static_cast<size_t>(P - 1)] || w[N - 1] < L[0]) continue;
    int32_t first = 0;
    for (int32_t p = 1; p <= P; ++p)
      if (L[static_cast<size_t>(p - 1)] > w[0]) {
        first = p - 1;
        break;
      }
    if (first < 1) first = 1;
    int32_t last = P;
    for (int32_t p = first; p <= P; ++p)
      if (L[static_cast<size_t>(p - 1)] > w[N - 1]) {
        last = p - 1;
        break;
      }
    if (last < first + 1) last = std::min(first + 1, P);
    int32_t n = last - first + 1;
    if (n < 2) {
      ++failed_orders;
      continue;
    }
    int32_t one = 1, lastN = N;
    telk95_clear_failure();
    SPLINE_NEWX(&n, L.data() + first - 1, flux.data() + first - 1, w, out.data() + static_cast<size_t>(o) * N, &one,
                &lastN, a.data(), b.data(), c.data(), d.data());
    if (telk95_failed()) {
      std::fill_n(out.data() + static_cast<size_t>(o) * N, N, 0.0f);
      ++failed_orders;
      continue;
    }
    // Outside the spectrum's wavelengths the spline's straight ends would make up flux from no data (tens of
    // Angstrom of it, running far below 0): those grid pixels stay 0, as an order beyond the spectrum does.
    float* values = out.data() + static_cast<size_t>(o) * static_cast<size_t>(N);
    for (int32_t i = 0; i < N; ++i)
      if (w[i] < L[0] || w[i] > L[static_cast<size_t>(P - 1)]) values[i] = 0.0f;
  }
  bool ok = false;
  const std::string header = read_file_range(row.path, 0, s.header_length, ok);
  if (!ok) {
    say(" File " + row.path + ": cannot read its header. Skipped ");
    return false;
  }
  std::vector<std::pair<std::string, std::string>> values = {
      {"NAXIS", "2"}, {"NAXIS1", std::to_string(N)}, {"NAXIS2", std::to_string(wave_naxis2_)},
      {"NAXIS3", "1"}, {"BSCALE", "1"}, {"BZERO", "0"}};
  std::string image = edited_header(header, values);
  for (float v : out) append_be_float(image, v);
  image.resize((image.size() + 2879) / 2880 * 2880, '\0');
  ScratchFile tmp{temp_for(target)};
  Result r = held ? write_file_atomically(tmp.path, image) : Result::failure(held.problem());
  if (r) r = set_target_card(held, tmp.path, "HISTORY", "TELK30: Splited from a single-oder file", true);
  if (r && !fds.empty()) {
    std::string fb;
    for (float v : wave_) {
      const auto u = static_cast<uint32_t>(static_cast<int32_t>(std::lround(static_cast<double>(v) * 10000.0)));
      for (int sft = 0; sft < 32; sft += 8) fb.push_back(static_cast<char>(u >> sft));
    }
    // The output and its FDS file are one change of the pair: an earlier output must never stand beside the new
    // wavelengths, nor the new one beside the old.
    const std::string fds_out = DivideOutputName(row.path, "_m", ".fds");
    r = set_target_card(held, tmp.path, "TELK-FDS-FILE", std::filesystem::path(fds_out).filename().string(), true);
    if (r) {
      const ResultOf<std::string> made = read_file_bytes(tmp.path);
      r = made ? replace_spectrum_and_fds(held, target, fds_out, fb,
                                       [&](const std::filesystem::path& pending) {
                                         return write_file_atomically(pending, *made);
                                       })
               : Result::failure(made.message());
    }
  } else if (r) {
    std::string shown;
    auto sink = [&](std::string_view t) { shown += std::string(t); };
    int32_t hb = 0, px = 0;
    int16_t ord = 0;
    bool wrote = fits::WriteMultispecScale(held, tmp.path, hb, px, ord, wave_wat2_, sink, now);
    if (!wrote) r = Result::failure("cannot write the wavelength cards " + shown);
    if (r) r = set_wavel_card(held, tmp.path, "WAVELMIN", wave_.front() / 10.0, " / [nm] Minimum wavelength");
    if (r) r = set_wavel_card(held, tmp.path, "WAVELMAX", wave_.back() / 10.0, " / [nm] Maximum wavelength");
  }
  if (r && fds.empty()) r = commit(held, tmp, target);
  if (!r) {
    say(" File " + row.path + ": " + r.message() + ". Skipped ");
    return false;
  }
  say(" File " + row.path + " -> " + target.string() +
      (failed_orders > 0 ? " (" + std::to_string(failed_orders) + " order(s) left 0: no spline)" : ""));
  return true;
}

}  // namespace telk::specbench
