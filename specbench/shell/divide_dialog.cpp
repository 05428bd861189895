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
#include "common/spectrum_pair.hpp"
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
  if (!h.ok() || h.end_card == 0) return {};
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

// Sets a card in a header image held in memory; false when it cannot be set.
bool set_header_card(std::string& header, const std::string& keyword, const std::string& value, bool text) {
  return fits::write_keyword_in_header(header, keyword, value, text).ok();
}

std::filesystem::path temp_for(const std::filesystem::path& target) {
  return target.parent_path() / ("." + target.filename().string() + ".telk-div");
}

// Puts an output (without an FDS file of its own) in place of `target` through the pair's write path, under `held`:
// an FDS file that the spectrum it replaces named beside it, and that the output does not name, is kept aside
// (`kept` its new name, or empty).
Result put_output(const PairRewrite& held, const std::filesystem::path& target, std::string_view bytes,
                  std::filesystem::path& kept) {
  return write_output(held, target, bytes, ReplacedFds::kept_aside, &kept);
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

// The chosen file read as it stands. The divide job: telk20t takes a .200 file (its integers), telk-fits a 32-bit
// float FITS file. The conversion: a .wave file (OBJECT 'completeFDSinfo_R4', 32-bit floats) and its WAT2 text.
DivideDialogLogic::Divisor DivideDialogLogic::load_divisor(const std::filesystem::path& path) const {
  Divisor d;
  const std::string name = path.string();
  const bool classic = edition_ == Edition::Classic;
  // A name that cannot be the job's file is refused as such; a file that is not there as that.
  const std::string misnamed = conversion_                        ? std::string()
                               : classic && !HasName200(path)     ? "ERROR: Selected File is not a 200 file!"
                               : !classic && text::upper_ascii(name.size() >= 4 ? name.substr(name.size() - 4) : name) != "FITS"
                                   ? "ERROR: Selected File is not a FITS file!"
                                   : std::string();
  std::error_code ec;
  d.refusal = !misnamed.empty()                               ? misnamed
              : !std::filesystem::is_regular_file(path, ec) ? name + " is not there"
                                                              : std::string();
  if (!d.refusal.empty()) return d;
  fits::FitsHeaderInfo info;
  if (conversion_) {
    fits::getFitsHeaderInfo(info, path, {});
    if (info.ok == 0 || info.object != "completeFDSinfo_R4") {
      d.refusal = "Wrong WAVE file";
      return d;
    }
    d.values.assign(static_cast<size_t>(info.naxis1) * static_cast<size_t>(std::max(info.naxis2, 0)), 0.0f);
    const auto r = info.bitpix == -32
                       ? telk95::fits_body_io(path, info.header_length, d.values, info.bscale, info.bzero,
                                              telk95::DataMode::ReadScaled)
                       : telk95::IoResult{false, name + ": a WAVE file holds 32-bit floats (BITPIX -32)"};
    if (!r || info.naxis1 < 1 || info.naxis2 < 1) {
      d.refusal = r ? name + ": empty WAVE file" : r.message;
      return d;
    }
    d.wat2 = fits::JoinWat2Cards(path, info.header_length, static_cast<int16_t>(info.naxis2), 0);
  } else {
    fits::getFitsHeaderInfo(info, path, [&](std::string_view t) { dialogs_.message(std::string(t)); });
    if (classic) {
      if (info.ok == 0 || info.naxis1 < 1 || info.naxis2 < 1 || info.bitpix != 32) {
        d.refusal = name + " is not a valid 200 file";
        return d;
      }
      Spectrum200Data data;
      if (Result r = Read200Data(path, int64_t{info.naxis1} * info.naxis2, data); !r) {
        d.refusal = r.message();
        return d;
      }
      d.values.assign(data.values.begin(), data.values.end());
    } else {
      if (info.ok == 0) {
        d.refusal = name + " is not a valid FITS file";
        return d;
      }
      if (info.bitpix != -32) {
        d.refusal = name + ": only 32-bit float (BITPIX -32) divisors can be used";
        return d;
      }
      d.values.assign(static_cast<size_t>(info.naxis1) * static_cast<size_t>(std::max(info.naxis2, 0)), 0.0f);
      const auto r =
          telk95::fits_body_io(path, info.header_length, d.values, info.bscale, info.bzero, telk95::DataMode::ReadScaled);
      if (!r) {
        d.refusal = r.message;
        return d;
      }
    }
    d.header = fits::read_header(path);
  }
  d.naxis1 = info.naxis1;
  d.naxis2 = info.naxis2;
  return d;
}

bool DivideDialogLogic::Divisor::same_as(const Divisor& other) const {
  // Values compared as bits: a NaN read twice is the same value.
  return refusal == other.refusal && naxis1 == other.naxis1 && naxis2 == other.naxis2 &&
         values.size() == other.values.size() &&
         std::equal(values.begin(), values.end(), other.values.begin(),
                    [](float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }) &&
         header.cards == other.header.cards && header.end_card == other.header.end_card && wat2 == other.wat2;
}

void DivideDialogLogic::use_file(const std::filesystem::path& path) {
  picked_ = load_divisor(path);
  // The conversion's .wave file is judged when the job runs.
  if (!conversion_ && !picked_.refusal.empty()) {
    dialogs_.message(picked_.refusal);
    chosen_.clear();
    run_enabled_ = false;
    return;
  }
  chosen_ = path;
  label_ = path.string();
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
  // The chosen file as it stands now: another program may have changed it, or taken it away, since it was chosen.
  const char* what = conversion_ ? "WAVE file " : "divisor ";
  divisor_ = load_divisor(chosen_);
  if (!divisor_.refusal.empty()) {
    const bool gone = picked_.refusal.empty() && !std::filesystem::exists(chosen_);
    dialogs_.message(gone ? "The " + std::string(what) + chosen_.string() + " is gone since it was chosen: nothing was written"
                          : divisor_.refusal);
    return finish();
  }
  if (!divisor_.same_as(picked_) && picked_.refusal.empty())
    say(" The " + std::string(what) + chosen_.string() + " changed since it was chosen: " +
        (conversion_ ? "the files are resampled onto its grid" : "the files are divided by it") + " as it stands now");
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
  GroupFileRow current;
  if (!read_as_it_stands(row, current)) return false;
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
  if (const std::string other = ScaledLinesProblem(divisor_.header, chosen_.string(), fits::parse_header(header), row.path,
                                                   static_cast<long>(P), static_cast<long>(R));
      !other.empty()) {
    say(" " + other + ". Skipped ");
    return false;
  }
  divide_values(data, P, R);
  // The input's header with NAXIS 2, NAXIS3 1 where present and the HISTORY card; the values stored with the file's
  // own scaling, as its header says.
  std::string image = header;
  const bool cards = set_header_card(image, "NAXIS", "2", false) &&
                     (fits::parse_header(image).find("NAXIS3") == 0 || set_header_card(image, "NAXIS3", "1", false)) &&
                     set_header_card(image, "HISTORY", DividedHistoryText(chosen_.string()), true);
  const bool scaled = s.bscale != 1.0 || s.bzero != 0.0;
  for (float v : data) append_be_float(image, scaled ? static_cast<float>((v - s.bzero) / s.bscale) : v);
  image.resize((image.size() + 2879) / 2880 * 2880, '\0');
  std::filesystem::path kept;
  const Result r = cards ? put_output(held, target, image, kept) : Result::failure("cannot edit its header");
  if (!r) {
    say(" File " + row.path + ": " + r.message() + ". Skipped ");
    return false;
  }
  say(" File " + row.path + " -> " + target.string() + kept_fds_note(kept));
  return true;
}

bool DivideDialogLogic::read_as_it_stands(const GroupFileRow& row, GroupFileRow& current) {
  current = row;
  ReadGroupHeaderSummary(current.summary, row.path, edition_);
  if (current.summary.header_length != 0) return true;
  say(" File " + row.path + (edition_ == Edition::Classic ? " is not 200 file. Skipped " : " is not a FITS file. Skipped "));
  return false;
}

bool DivideDialogLogic::matches_divisor(const GroupFileRow& row) {
  const GroupHeaderSummary& s = row.summary;
  if (s.naxis1 == divisor_.naxis1 && s.naxis2 == divisor_.naxis2) return true;
  say(" File " + row.path + " does not match to Divisor. Skipped ");
  say("File: " + num(s.naxis1) + ":" + num(s.naxis2) + " Div: " + num(divisor_.naxis1) + ":" + num(divisor_.naxis2));
  return false;
}

void DivideDialogLogic::divide_values(std::vector<float>& data, size_t P, size_t R) {
  double D = -1e300;
  if (global_max)
    for (float v : divisor_.values) D = std::max(D, static_cast<double>(v));
  if (D == 0) D = 1;
  for (size_t o = 0; o < R; ++o) {
    float* d = divisor_.values.data() + o * P;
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
  GroupFileRow current;
  if (!read_as_it_stands(row, current)) return false;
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
  // The output names no FDS file, and a reader pairs a .200 file with the FDS file of its name: one left there by
  // an earlier file of that name is not the output's, and is kept aside (star_n.fds.old) in the same transaction.
  std::filesystem::path kept;
  const Result r = ok ? Write200File(held, target, header, out, ReplacedFds::kept_aside, &kept)
                      : Result::failure("cannot edit its header");
  if (!r) {
    say(" File " + row.path + ": " + r.message() + ". Skipped ");
    return false;
  }
  say(" File " + row.path + " -> " + target.string() + kept_fds_note(kept));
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
  if (!held) {
    say(" File " + row.path + ": " + held.problem() + ". Skipped ");
    return false;
  }
  // The input is read as it stands now, under the lock: the table's summary was read when the files were picked,
  // and another program may have changed the file's header length, size or scaling since.
  GroupFileRow current;
  if (!read_as_it_stands(row, current)) return false;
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
  const int32_t N = divisor_.naxis1;
  std::vector<float> out(static_cast<size_t>(N) * static_cast<size_t>(divisor_.naxis2), 0.0f);
  std::vector<float> a(static_cast<size_t>(P)), b(static_cast<size_t>(P)), c(static_cast<size_t>(P)),
      d(static_cast<size_t>(P));
  int failed_orders = 0;
  for (int32_t o = 0; o < divisor_.naxis2; ++o) {
    float* w = divisor_.values.data() + static_cast<size_t>(o) * static_cast<size_t>(N);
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
      {"NAXIS", "2"}, {"NAXIS1", std::to_string(N)}, {"NAXIS2", std::to_string(divisor_.naxis2)},
      {"NAXIS3", "1"}, {"BSCALE", "1"}, {"BZERO", "0"}};
  // The output and its FDS file are one change of the pair: an earlier output must never stand beside the new
  // wavelengths, nor the new one beside the old.
  const std::string fds_out = DivideOutputName(row.path, "_m", ".fds");
  std::string image = edited_header(header, values);
  const bool cards = !image.empty() && set_header_card(image, "HISTORY", "TELK30: Splited from a single-oder file", true) &&
                     (fds.empty() ||
                      set_header_card(image, "TELK-FDS-FILE", std::filesystem::path(fds_out).filename().string(), true));
  for (float v : out) append_be_float(image, v);
  image.resize((image.size() + 2879) / 2880 * 2880, '\0');
  Result r = cards ? Result::success() : Result::failure("cannot edit its header");
  std::filesystem::path kept;
  if (r && !fds.empty()) {
    std::string fb;
    for (float v : divisor_.values) {
      const auto u = static_cast<uint32_t>(static_cast<int32_t>(std::lround(static_cast<double>(v) * 10000.0)));
      for (int sft = 0; sft < 32; sft += 8) fb.push_back(static_cast<char>(u >> sft));
    }
    r = replace_spectrum_and_fds(held, target, fds_out, fb, [&](const std::filesystem::path& pending) {
      return write_file_atomically(pending, image);
    });
  } else if (r) {
    // The wavelength cards are written by the file writers of the scale: the output is made whole in a scratch file
    // beside it first.
    ScratchFile tmp{temp_for(target)};
    r = write_file_atomically(tmp.path, image);
    std::string shown;
    auto sink = [&](std::string_view t) { shown += std::string(t); };
    int32_t hb = 0, px = 0;
    int16_t ord = 0;
    if (r && !fits::WriteMultispecScale(held, tmp.path, hb, px, ord, divisor_.wat2, sink, now))
      r = Result::failure("cannot write the wavelength cards " + shown);
    if (r) r = set_wavel_card(held, tmp.path, "WAVELMIN", divisor_.values.front() / 10.0, " / [nm] Minimum wavelength");
    if (r) r = set_wavel_card(held, tmp.path, "WAVELMAX", divisor_.values.back() / 10.0, " / [nm] Maximum wavelength");
    if (r) r = commit_output(held, tmp.path, target, ReplacedFds::kept_aside, &kept);
  }
  if (!r) {
    say(" File " + row.path + ": " + r.message() + ". Skipped ");
    return false;
  }
  say(" File " + row.path + " -> " + target.string() + kept_fds_note(kept) +
      (failed_orders > 0 ? " (" + std::to_string(failed_orders) + " order(s) left 0: no spline)" : ""));
  return true;
}

}  // namespace telk::specbench
