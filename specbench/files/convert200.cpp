#include "specbench/files/convert200.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <fstream>
#include <span>
#include <vector>

#include "common/atomic_file.hpp"
#include "common/fits_header.hpp"
#include "common/fits_keyword_writer.hpp"
#include "common/multispec_wcs.hpp"
#include "common/number_text.hpp"
#include "common/spectrum_pair.hpp"
#include "common/text_file.hpp"
#include "platform/files.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/files/byte_order.hpp"
#include "specbench/files/dispersion_fit.hpp"
#include "specbench/files/file200.hpp"
#include "specbench/files/file_chores.hpp"

namespace telk::specbench {

namespace {

std::string read_all(const std::filesystem::path& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ok = static_cast<bool>(in) || in.eof();
  return bytes;
}

}  // namespace

std::filesystem::path FitsNameFor200(const std::filesystem::path& path200) {
  const std::string s = path200.string();
  const size_t slash = s.find_last_of('/');
  const size_t dot = s.find_last_of('.');
  std::string name = (dot == std::string::npos || (slash != std::string::npos && dot < slash))
                         ? s + ".fits"
                         : s.substr(0, dot + 1) + "fits";
  while (size_of_file(name) > 0) name += ".fits";
  return name;
}

namespace {

// Step 3: whether the FDS file is used. One of the wrong length asks to pick another (Retry) or to go on without
// wavelength data (Skip).
enum class FdsChoice { Use, Skip, Retry };

FdsChoice CheckFdsLength(const std::filesystem::path& fds, int64_t count, platform::Dialogs& dialogs) {
  if (fds.empty()) return FdsChoice::Skip;
  if (size_of_file(fds) == count * 4) return FdsChoice::Use;
  platform::ChoiceRequest q;
  q.text = fds.string() + " is incorrect FDS file";
  q.caption = "Select a button";
  q.icon = platform::MessageIcon::Question;
  q.default_button = 1;
  q.buttons = {"Try another FDS file", "Continue without wavelength data"};
  return dialogs.choose(q).button == 1 ? FdsChoice::Retry : FdsChoice::Skip;
}

// The FDS values (wavelength x 10000, little-endian 32-bit), `count` of them.
Result ReadFdsValues(const std::filesystem::path& fds, int64_t count, std::vector<int32_t>& values) {
  bool ok = false;
  const std::string f = read_all(fds, ok);
  if (!ok || static_cast<int64_t>(f.size()) != count * 4) return Result::failure("cannot read " + fds.string());
  values.resize(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) values[static_cast<size_t>(i)] = le_int32_at(f.data() + 4 * i);
  return Result::success();
}

// Steps 6-7: the header and the data as big-endian floats (padded to whole blocks) in `file`, BITPIX set to -32.
Result WriteFloatImage(const PairRewrite& held, const std::filesystem::path& file, const std::filesystem::path& target,
                       const Spectrum200Data& data) {
  std::string image = data.header;
  image.reserve(image.size() + 4 * data.values.size() + 2880);
  for (int32_t v : data.values) append_be_float(image, static_cast<float>(v));
  image.resize((image.size() + 2879) / 2880 * 2880, '\0');
  if (Result r = write_file_atomically(file, image); !r) return r;
  if (auto r = fits::write_keyword(held, file, "BITPIX", "-32", false); !r.ok())
    return Result::failure(target.string() + ": cannot set BITPIX " + r.message);
  return Result::success();
}

// What the wavelength fit decided: the WAT2 text of the solution, whether to write it, whether to erase the .200.
struct WavelengthDecision {
  std::string wat2;
  bool write_wcs = false;
  bool erase200 = false;
  // The FDS file that the FITS file names, to be put beside it with it as one change of their pair (empty: none).
  std::filesystem::path fds_beside;
  std::string fds_bytes;
};

// One fit of every order's FDS wavelengths with a polynomial of `degree` over the order's own pixels 1 .. its
// length (lengths[o - 1]: IRAF's nw, which the .200 file's header kept from the image it was made from; past it
// the FDS file holds no scale of data): the WAT2 text into `wat2`, its entries keeping those lengths, each pixel
// missing its FDS value by more than 10 (x 10000) into `log_text`. False when an order cannot be fitted.
bool FitAllOrders(const std::vector<int32_t>& fds_values, int32_t pixels, int32_t orders,
                  const std::vector<int32_t>& lengths, int16_t& degree, std::string& wat2, std::string& log_text) {
  std::vector<double> x(static_cast<size_t>(pixels)), y(static_cast<size_t>(pixels)), w(static_cast<size_t>(pixels));
  for (int32_t p = 1; p <= pixels; ++p) x[static_cast<size_t>(p - 1)] = p;
  wat2 = "wtype=multispec";
  for (int32_t o = 1; o <= orders; ++o) {
    const int32_t length = lengths[static_cast<size_t>(o - 1)];
    const int32_t* v = fds_values.data() + static_cast<size_t>(o - 1) * static_cast<size_t>(pixels);
    for (int32_t p = 0; p < pixels; ++p) y[static_cast<size_t>(p)] = v[p] / 10000.0;
    std::string spec;
    if (!FitDispersionPolynomial(std::span<const double>(x).first(static_cast<size_t>(length)),
                                 std::span<const double>(y).first(static_cast<size_t>(length)), length, w, degree,
                                 spec, static_cast<int16_t>(o), {}))
      return false;
    wat2 += spec;
    for (int32_t p = 0; p < length; ++p) {
      // A fit gone wild (NaN, far beyond any wavelength) is logged as it is; only a sane value is rounded.
      const double f = w[static_cast<size_t>(p)] * 10000.0;
      const bool sane = std::fabs(f) < 1e15;
      const int64_t fitted = sane ? std::llround(f) : 0;
      if (!sane || std::llabs(fitted - v[p]) > 10)
        log_text += text::print_text(static_cast<int64_t>(o)) + text::print_text(static_cast<int64_t>(p + 1)) +
                    text::print_text(static_cast<int64_t>(v[p])) +
                    (sane ? text::print_text(fitted) : text::print_text(f, text::FloatWidth::Double)) + "\r\n";
    }
  }
  return true;
}

// The length of each order of a .200 file: the nw its header's multispec entries give an aperture shorter than the
// line (the .200 transformation keeps the image's header, and writes 0 past it), else the whole line.
std::vector<int32_t> OrderLengths(const std::string& header, int32_t pixels, int32_t orders) {
  std::vector<int32_t> lengths(static_cast<size_t>(orders), pixels);
  const fits::HeaderCards h = fits::parse_header(header);
  if (!h.ok() || h.end_card < 1) return lengths;
  const std::vector<fits::ApertureId> ids =
      fits::HeaderApertureIds(std::span<const std::string>(h.cards).first(static_cast<size_t>(h.end_card)));
  if (ids.size() != static_cast<size_t>(orders)) return lengths;
  for (int32_t o = 1; o <= orders; ++o) {
    const std::string& nw = ids[static_cast<size_t>(o - 1)].length;
    long length = 0;
    std::from_chars(nw.data(), nw.data() + nw.size(), length);
    if (length >= 2 && length < pixels) lengths[static_cast<size_t>(o - 1)] = static_cast<int32_t>(length);
  }
  return lengths;
}

// A fit that meets every FDS value: asks whether to remove the .200 file.
bool AskToRemove200(platform::Dialogs& dialogs) {
  platform::ChoiceRequest q;
  q.text = "Selected 200 file successfully converted to FITS. Remove the 200 file?";
  q.caption = "Select a button";
  q.icon = platform::MessageIcon::Question;
  q.buttons = {"Yes. I need only the FITS one", "No. I want to keep both"};
  return dialogs.choose(q).button == 1;
}

// A fit that misses: the choice (1 accept, 2 accept and erase, 3 another degree, 4 keyword, 5 keyword and erase);
// nothing chosen counts as 1, and with no fit to accept 1 and 2 become 3.
int AskAfterPoorFit(platform::Dialogs& dialogs, int16_t degree, const std::filesystem::path& target, bool fit_failed) {
  platform::ChoiceRequest q;
  q.text = "Wavelength solution problem: Pdeg=" + std::to_string(degree) + " is not enough. See " + target.string() +
           ".log" + " file";
  q.caption = "Select a button";
  q.icon = platform::MessageIcon::Question;
  q.default_button = 3;
  q.buttons = {"Accept Current Solution", "Accept Current Solution && Erase 200 file", "Try Another Degree for Fitting",
               "Use TELK-FDS-FILE keyword", "Use TELK-FDS-FILE keyword && Erase 200 file"};
  int button = dialogs.choose(q).button;
  if (button == 0) button = 1;
  if (fit_failed && (button == 1 || button == 2)) button = 3;  // nothing to accept
  return button;
}

// The degree typed for the next try, held to 1..30 (a cancelled box gives 1).
int16_t AskForDegree(platform::Dialogs& dialogs, int16_t degree) {
  const platform::InputAnswer a = dialogs.input("Enter a new degree", "Telk30", std::to_string(degree + 1));
  const double d = a.cancelled ? 0.0 : text::leading_number(a.text);
  const int64_t whole = text::round_half_even(d);
  return static_cast<int16_t>(std::clamp<int64_t>(whole, 1, 30));
}

// "Use TELK-FDS-FILE keyword": the keyword holds a bare name, so the FDS file must lie beside the FITS file; it is
// copied there (with the FITS file, as one change of their pair) unless a different file of that name is there
// already (then the FITS file keeps no wavelength data).
Result UseFdsKeyword(const PairRewrite& held, const std::filesystem::path& fds, const std::filesystem::path& target,
                     const std::filesystem::path& file, platform::Dialogs& dialogs, WavelengthDecision& d) {
  const std::filesystem::path beside = target.parent_path() / fds.filename();
  std::error_code ec;
  if (!std::filesystem::equivalent(fds, beside, ec)) {
    bool read = false;
    const std::string bytes = read_all(fds, read);
    if (platform::file_exists(beside)) {
      bool same = false;
      const std::string old = read_all(beside, same);
      if (!same || !read || old != bytes) {
        dialogs.message(beside.string() + " exists and differs from " + fds.string() +
                        "; it is not replaced. The FITS file keeps no wavelength data.");
        return Result::success();
      }
    } else if (!read) {
      dialogs.message("cannot copy " + fds.string() + " to " + beside.string() + ": it cannot be read");
      return Result::success();
    } else {
      d.fds_beside = beside;
      d.fds_bytes = bytes;
    }
  }
  if (auto r = fits::write_keyword(held, file, "TELK-FDS-FILE", fds.filename().string(), true); !r.ok())
    return Result::failure(target.string() + ": cannot set TELK-FDS-FILE " + r.message);
  return Result::success();
}

// The wavelength solution from the FDS values: fits from degree 5 up (to 10) while they miss, then the user's
// choice; the fit log "<fits>.log" is written after each try and removed after a clean fit.
Result DecideWavelengths(const PairRewrite& held, const std::vector<int32_t>& fds_values, int32_t pixels, int32_t orders,
                         const std::vector<int32_t>& lengths, const std::filesystem::path& fds, const std::filesystem::path& target,
                         const std::filesystem::path& file, const Convert200Context& ctx, WavelengthDecision& d) {
  platform::Dialogs& dialogs = *ctx.dialogs;
  const std::filesystem::path log = target.string() + ".log";
  int16_t degree = 5;
  for (;;) {
    if (ctx.label) ctx.label("WAIT!  Do wavelength fit - trying polydeg= " + std::to_string(degree));
    std::string log_text;
    const int16_t asked = degree;
    const bool fit_failed = !FitAllOrders(fds_values, pixels, orders, lengths, degree, d.wat2, log_text);
    if (fit_failed) log_text = " fit failed at degree " + std::to_string(degree) + "\r\n";
    if (Result r = write_file_atomically(log, log_text); !r) return r;
    if (log_text.empty()) {
      std::error_code ec;
      std::filesystem::remove(log, ec);
      if (AskToRemove200(dialogs)) d.erase200 = true;
      d.write_wcs = true;
      return Result::success();
    }
    if (degree < 10 && !fit_failed && degree == asked) {
      ++degree;
      continue;
    }
    const int button = AskAfterPoorFit(dialogs, degree, target, fit_failed);
    switch (button) {
      case 2:
        d.erase200 = true;
        [[fallthrough]];
      case 1:
        d.write_wcs = true;
        return Result::success();
      case 3:
        degree = AskForDegree(dialogs, degree);
        break;
      default:
        d.erase200 = button == 5;
        return UseFdsKeyword(held, fds, target, file, dialogs, d);
    }
  }
}

// The multispec wavelength cards of the solution written into `file` (the work copy of `target`, whose pair is
// `held`).
Result WriteWavelengthCards(const PairRewrite& held, const std::filesystem::path& file,
                            const std::filesystem::path& target, const std::string& wat2,
                            const fits::LocalTimeSource& now) {
  std::string shown;
  auto sink = [&](std::string_view t) { shown += std::string(t) + " "; };
  int32_t hb = 0, px = 0;
  int16_t ord = 0;
  bool wrote = fits::WriteMultispecScale(held, file, hb, px, ord, wat2, sink, now);
  if (!wrote) return Result::failure(target.string() + ": cannot write the wavelength cards " + shown);
  return Result::success();
}

}  // namespace

Convert200Outcome Convert200ToFits(const std::filesystem::path& path200, const std::filesystem::path& fds,
                                   int32_t pixels, int32_t orders, const Convert200Context& ctx) {
  Convert200Outcome out;
  auto label = [&](const std::string& t) {
    if (ctx.label) ctx.label(t);
  };
  auto failed = [&](const Result& r) {
    out.message = r.message();
    return out;
  };
  if (pixels < 2 || orders < 1) {
    out.message = path200.string() + ": NAXIS1 must be at least 2 and NAXIS2 at least 1";
    return out;
  }
  const int64_t count = static_cast<int64_t>(pixels) * orders;

  // Step 3: an FDS file of the wrong length.
  const FdsChoice fds_choice = CheckFdsLength(fds, count, *ctx.dialogs);
  if (fds_choice == FdsChoice::Retry) {
    out.status = Convert200Outcome::Status::RetryFds;
    return out;
  }
  const bool use_fds = fds_choice == FdsChoice::Use;

  // The FITS file (and an FDS file put beside it) is one change of its pair, held from before the inputs are read
  // to the last rename: a program that holds the folder makes the conversion refuse, naming the file.
  out.fits_path = FitsNameFor200(path200);
  const std::filesystem::path target = out.fits_path;
  // With the FDS file the FITS file may name (a copy of the chosen one beside it), so that the transaction names
  // every file the conversion can write.
  const PairRewrite held(target, use_fds ? target.parent_path() / fds.filename() : fds_name_for(target));
  if (!held) return failed(Result::failure(held.problem()));

  // Step 5: the .200 file and the FDS values.
  Spectrum200Data data;
  if (Result r = Read200Data(path200, count, data); !r) return failed(r);
  std::vector<int32_t> fds_values;
  if (use_fds) {
    if (Result r = ReadFdsValues(fds, count, fds_values); !r) return failed(r);
  }

  // Steps 6-7: the header and the data as floats, made in a temporary file beside the chosen name.
  ScratchFile tmp{target.parent_path() / ("." + target.filename().string() + ".telk-200")};
  if (Result r = WriteFloatImage(held, tmp.path, target, data); !r) return failed(r);

  // The wavelength solution and its cards.
  WavelengthDecision wavelengths;
  if (use_fds) {
    if (Result r = DecideWavelengths(held, fds_values, pixels, orders,
                                       OrderLengths(data.header, pixels, orders), fds, target, tmp.path, ctx,
                                       wavelengths); !r)
      return failed(r);
  }
  if (wavelengths.write_wcs) {
    label("WAIT!  Writing Header...");
    if (Result r = WriteWavelengthCards(held, tmp.path, target, wavelengths.wat2, ctx.now); !r) return failed(r);
  }

  // The finished file into place (with the FDS file it names, as one change of the pair); the .200 file removed
  // when asked.
  std::error_code ec;
  if (!wavelengths.fds_beside.empty()) {
    const Result r = replace_spectrum_and_fds(held, target, wavelengths.fds_beside, wavelengths.fds_bytes,
                                              [&](const std::filesystem::path& pending) {
                                                return move_finished_file(tmp.path, pending, target);
                                              });
    if (!r) return failed(r);
    tmp.path.clear();
  } else {
    // No FDS file of its own: the file made here put in place through the pair's write path, which keeps aside an
    // FDS file that a spectrum the FITS file replaces named beside it.
    const Result r = commit_output(held, tmp.path, target, ReplacedFds::kept_aside, &out.kept_fds);
    if (!r) return failed(r);
  }
  if (wavelengths.erase200) out.removed_200 = std::filesystem::remove(path200, ec);
  label("Done!");
  out.status = Convert200Outcome::Status::Done;
  return out;
}

}  // namespace telk::specbench
