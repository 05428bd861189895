#include "specbench/files/convert200.hpp"

#include <bit>
#include <cmath>
#include <fstream>
#include <vector>

#include "common/atomic_file.hpp"
#include "common/fits_header.hpp"
#include "common/fits_keyword_writer.hpp"
#include "common/number_text.hpp"
#include "platform/files.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/files/byte_order.hpp"
#include "specbench/processing/dispersion_fit.hpp"

namespace telk::specbench {

namespace {

int64_t size_of(const std::filesystem::path& path) {
  std::error_code ec;
  const auto n = std::filesystem::file_size(path, ec);
  return ec ? -1 : static_cast<int64_t>(n);
}

std::string read_all(const std::filesystem::path& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ok = static_cast<bool>(in) || in.eof();
  return bytes;
}

struct TempFile {
  std::filesystem::path path;
  ~TempFile() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove(path, ec);
  }
};

}  // namespace

std::filesystem::path FitsNameFor200(const std::filesystem::path& path200) {
  const std::string s = path200.string();
  const size_t slash = s.find_last_of('/');
  const size_t dot = s.find_last_of('.');
  std::string name = (dot == std::string::npos || (slash != std::string::npos && dot < slash))
                         ? s + ".fits"
                         : s.substr(0, dot + 1) + "fits";
  while (size_of(name) > 0) name += ".fits";
  return name;
}

Convert200Outcome Convert200ToFits(const std::filesystem::path& path200, const std::filesystem::path& fds,
                                   int32_t pixels, int32_t orders, const Convert200Context& ctx) {
  Convert200Outcome out;
  auto label = [&](const std::string& t) {
    if (ctx.label) ctx.label(t);
  };
  platform::Dialogs& dialogs = *ctx.dialogs;
  const std::string name200 = path200.string();
  if (pixels < 2 || orders < 1) {
    out.message = name200 + ": NAXIS1 must be at least 2 and NAXIS2 at least 1";
    return out;
  }
  const int64_t count = static_cast<int64_t>(pixels) * orders;

  // Step 3: an FDS file of the wrong length.
  bool use_fds = !fds.empty();
  if (use_fds && size_of(fds) != count * 4) {
    platform::ChoiceRequest q;
    q.text = fds.string() + " is incorrect FDS file";
    q.caption = "Select a button";
    q.icon = platform::MessageIcon::Question;
    q.default_button = 1;
    q.buttons = {"Try another FDS file", "Continue without wavelength data"};
    if (dialogs.choose(q).button == 1) {
      out.status = Convert200Outcome::Status::RetryFds;
      return out;
    }
    use_fds = false;
  }

  // Step 5: the .200 file, checked against its sizes before anything is written.
  const fits::HeaderCards h = fits::read_header(path200, 0, {.require_simple = true, .end_ignore_case = true});
  if (!h.ok()) {
    out.message = name200 + " is not a valid .200 file (no SIMPLE or END card)";
    return out;
  }
  const int64_t header_length = h.header_length();
  bool ok = false;
  const std::string bytes = read_all(path200, ok);
  if (!ok || static_cast<int64_t>(bytes.size()) < header_length + 4 * count) {
    out.message = name200 + ": the data are shorter than NAXIS1 x NAXIS2 say";
    return out;
  }
  std::vector<int32_t> fds_values;
  if (use_fds) {
    const std::string f = read_all(fds, ok);
    if (!ok || static_cast<int64_t>(f.size()) != count * 4) {
      out.message = "cannot read " + fds.string();
      return out;
    }
    fds_values.resize(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) fds_values[static_cast<size_t>(i)] = le_int32_at(f.data() + 4 * i);
  }

  // Steps 6-7: the header and the data as floats, made in a temporary file beside the chosen name.
  out.fits_path = FitsNameFor200(path200);
  const std::filesystem::path target = out.fits_path;
  TempFile tmp{target.parent_path() / ("." + target.filename().string() + ".telk-200")};
  std::string image = bytes.substr(0, static_cast<size_t>(header_length));
  image.reserve(static_cast<size_t>(header_length + 4 * count + 2880));
  for (int64_t i = 0; i < count; ++i)
    append_be_float(image, static_cast<float>(le_int32_at(bytes.data() + header_length + 4 * i)));
  image.resize((image.size() + 2879) / 2880 * 2880, '\0');
  if (Result r = write_file_atomically(tmp.path, image); !r) {
    out.message = r.message();
    return out;
  }
  if (auto r = fits::write_keyword(tmp.path, "BITPIX", "-32", false); !r.ok()) {
    out.message = target.string() + ": cannot set BITPIX " + r.message;
    return out;
  }

  bool erase200 = false;
  std::string wat2;
  bool write_wcs = false;
  if (use_fds) {
    const std::filesystem::path log = target.string() + ".log";
    int16_t degree = 5;
    std::vector<double> x(static_cast<size_t>(pixels)), y(static_cast<size_t>(pixels)), w(static_cast<size_t>(pixels));
    for (int32_t p = 1; p <= pixels; ++p) x[static_cast<size_t>(p - 1)] = p;
    bool decided = false;
    while (!decided) {
      label("WAIT!  Do wavelength fit - trying polydeg= " + std::to_string(degree));
      std::string log_text;
      wat2 = "wtype=multispec";
      bool fit_failed = false;
      const int16_t asked = degree;
      for (int32_t o = 1; o <= orders; ++o) {
        const int32_t* v = fds_values.data() + static_cast<size_t>(o - 1) * static_cast<size_t>(pixels);
        for (int32_t p = 0; p < pixels; ++p) y[static_cast<size_t>(p)] = v[p] / 10000.0;
        std::string spec;
        if (!FitDispersionPolynomial(x, y, pixels, w, degree, spec, static_cast<int16_t>(o), {})) {
          fit_failed = true;
          break;
        }
        wat2 += spec;
        for (int32_t p = 0; p < pixels; ++p) {
          const int64_t fitted = std::llround(w[static_cast<size_t>(p)] * 10000.0);
          if (std::llabs(fitted - v[p]) > 10)
            log_text += text::print_text(static_cast<int64_t>(o)) + text::print_text(static_cast<int64_t>(p + 1)) +
                        text::print_text(static_cast<int64_t>(v[p])) + text::print_text(fitted) + "\r\n";
        }
      }
      if (fit_failed) log_text = " fit failed at degree " + std::to_string(degree) + "\r\n";
      if (Result r = write_file_atomically(log, log_text); !r) {
        out.message = r.message();
        return out;
      }
      if (log_text.empty()) {
        std::error_code ec;
        std::filesystem::remove(log, ec);
        platform::ChoiceRequest q;
        q.text = "Selected 200 file successfully converted to FITS. Remove the 200 file?";
        q.caption = "Select a button";
        q.icon = platform::MessageIcon::Question;
        q.buttons = {"Yes. I need only the FITS one", "No. I want to keep both"};
        if (dialogs.choose(q).button == 1) erase200 = true;
        write_wcs = true;
        decided = true;
      } else if (degree < 10 && !fit_failed && degree == asked) {
        ++degree;
      } else {
        platform::ChoiceRequest q;
        q.text = "Wavelength solution problem: Pdeg=" + std::to_string(degree) + " is not enough. See " +
                 target.string() + ".log" + " file";
        q.caption = "Select a button";
        q.icon = platform::MessageIcon::Question;
        q.default_button = 3;
        q.buttons = {"Accept Current Solution", "Accept Current Solution && Erase 200 file",
                     "Try Another Degree for Fitting", "Use TELK-FDS-FILE keyword",
                     "Use TELK-FDS-FILE keyword && Erase 200 file"};
        int button = dialogs.choose(q).button;
        if (button == 0) button = 1;
        if (fit_failed && (button == 1 || button == 2)) button = 3;  // nothing to accept
        switch (button) {
          case 2:
            erase200 = true;
            [[fallthrough]];
          case 1:
            write_wcs = true;
            decided = true;
            break;
          case 3: {
            const platform::InputAnswer a = dialogs.input("Enter a new degree", "Telk30", std::to_string(degree + 1));
            const double d = a.cancelled ? 0.0 : text::leading_number(a.text);
            const int64_t whole = text::round_half_even(d);
            degree = static_cast<int16_t>(std::clamp<int64_t>(whole, 1, 30));
            break;
          }
          default: {
            // The keyword holds a bare name: the FDS file must lie beside the FITS file.
            erase200 = button == 5;
            const std::filesystem::path beside = target.parent_path() / fds.filename();
            std::error_code ec;
            if (!std::filesystem::equivalent(fds, beside, ec)) {
              if (platform::file_exists(beside)) {
                bool same = false;
                const std::string old = read_all(beside, same);
                bool ok2 = false;
                if (!same || old != read_all(fds, ok2)) {
                  dialogs.message(beside.string() + " exists and differs from " + fds.string() +
                                  "; it is not replaced. The FITS file keeps no wavelength data.");
                  decided = true;
                  break;
                }
              } else if (auto e = platform::copy_file_to(fds, beside); e) {
                dialogs.message("cannot copy " + fds.string() + " to " + beside.string() + ": " + e.message());
                decided = true;
                break;
              }
            }
            if (auto r = fits::write_keyword(tmp.path, "TELK-FDS-FILE", fds.filename().string(), true); !r.ok()) {
              out.message = target.string() + ": cannot set TELK-FDS-FILE " + r.message;
              return out;
            }
            decided = true;
            break;
          }
        }
      }
    }
  }
  if (write_wcs) {
    label("WAIT!  Writing Header...");
    std::string shown;
    auto sink = [&](std::string_view t) { shown += std::string(t) + " "; };
    int32_t hb = 0, px = 0;
    int16_t ord = 0;
    bool wrote = fits::WriteMultispecWcs(tmp.path, hb, px, ord, sink, ctx.now);
    if (wrote) fits::WriteWat2Cards(wrote, tmp.path, hb, wat2, sink);
    if (!wrote) {
      out.message = target.string() + ": cannot write the wavelength cards " + shown;
      return out;
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp.path, target, ec);
  if (ec) {
    out.message = "cannot write " + target.string() + ": " + ec.message();
    return out;
  }
  tmp.path.clear();
  if (erase200) out.removed_200 = std::filesystem::remove(path200, ec);
  label("Done!");
  out.status = Convert200Outcome::Status::Done;
  return out;
}

}  // namespace telk::specbench
