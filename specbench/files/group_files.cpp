#include "specbench/files/group_files.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>

#include "common/atomic_file.hpp"
#include "common/fits_card.hpp"
#include "common/fits_header.hpp"
#include "common/fits_keyword_writer.hpp"
#include "common/multispec_wcs.hpp"
#include "common/number_text.hpp"
#include "common/text_file.hpp"
#include "numlib/include/fits_io.h"
#include "specbench/files/byte_order.hpp"
#include "specbench/files/file200.hpp"
#include "specbench/files/file_chores.hpp"
#include "specbench/files/spectrum_loader.hpp"

namespace telk::specbench {

namespace {

double number_of(const fits::HeaderCards& h, int n) {
  std::string card = h.card(n);
  return fits::get_card_number(card).value;
}

template <typename T>
T whole(double v) {
  const int64_t w = text::round_half_even(v);
  return static_cast<T>(std::clamp<int64_t>(w, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

}  // namespace

void ReadGroupHeaderSummary(GroupHeaderSummary& s, const std::filesystem::path& path, Edition edition) {
  // A replacement of the file and its FDS file that a kill cut short is finished first (as every loader does); a
  // pair that cannot be read whole is not read.
  const ReadSpectrumPair pair(path);
  const bool classic = edition == Edition::Classic;
  auto finish = [&] {
    if (s.object.empty()) s.object = "NoName";
    if (s.bscale == 0.0) s.bscale = 1.0;
  };
  s.valid = 0;
  if (!pair) {
    s.header_length = 0;
    finish();
    return;
  }
  const fits::HeaderCards h = fits::read_header(path, 0, {.require_simple = true, .end_ignore_case = true});
  if (h.status == fits::HeaderStatus::NotSimple || h.status == fits::HeaderStatus::Empty ||
      h.status == fits::HeaderStatus::ReadError) {
    s.header_length = 0;
    return finish();
  }
  if (!h.ok()) return finish();
  s.header_length = static_cast<int32_t>(h.header_length());
  int n = h.find("NAXIS");
  const int64_t naxis = n != 0 ? text::round_half_even(number_of(h, n)) : 0;
  if (naxis < 1 || (n = h.find("NAXIS1")) == 0) return finish();
  s.naxis1 = whole<int32_t>(number_of(h, n));
  if (naxis == 1) {
    s.naxis2 = 1;
  } else {
    if ((n = h.find("NAXIS2")) == 0) return finish();
    s.naxis2 = whole<int32_t>(number_of(h, n));
    if (naxis == 3) {
      if ((n = h.find("NAXIS3")) == 0) return finish();
      const int64_t planes = text::round_half_even(number_of(h, n));
      if (planes < 0 || planes > 255) return finish();
      s.naxis3 = static_cast<uint8_t>(planes);
    }
    if (s.naxis3 == 0) s.naxis3 = 1;
  }
  s.valid = 1;
  if ((n = h.find("BITPIX")) == 0) return finish();
  s.bitpix = whole<int16_t>(number_of(h, n));
  if (!classic) {
    if ((n = h.find("EXPTIME")) == 0) return finish();
    s.exptime = number_of(h, n);
  }
  auto value_or = [&](const char* keyword, double fallback) {
    const int c = h.find(keyword);
    return c != 0 ? number_of(h, c) : fallback;
  };
  if (!classic) {
    s.helio_correction = value_or("TELK-HELIOCORRECTION", 0.0);
    s.hjd_obs = value_or("TELK-HJD-OBS", 0.0);
  }
  s.datamin = value_or("DATAMIN", 0.0);
  s.datamax = value_or("DATAMAX", 0.0);
  s.bscale = value_or("BSCALE", 1.0);
  s.bzero = value_or("BZERO", 0.0);
  for (int c : h.find_all("OBJECT")) {
    const auto q = fits::find_quoted_value(h.card(c));
    s.object = q ? fits::trim_blanks(q->text) : std::string();
  }
  finish();
}

void SortGroupFileList(GroupFileTable& table) {
  std::stable_sort(table.rows.begin() + 1, table.rows.end(),
                   [](const GroupFileRow& a, const GroupFileRow& b) { return a.path < b.path; });
}

namespace {

// One input of a concatenation, read whole before anything is written.
struct Input {
  fits::FitsHeaderInfo info;
  std::string header;   // the header bytes
  std::vector<float> physical;  // BITPIX 16: the values with BSCALE/BZERO applied
  std::string stored;   // BITPIX -32: the data bytes as they lie in the file
  std::string fds_path;
  std::string wat2;
};

Result read_input(const std::filesystem::path& path, Input& in) {
  // A replacement of the file and its FDS file that a kill cut short is finished first (as every loader does).
  const ReadSpectrumPair pair(path);
  if (!pair) return Result::failure(pair.problem());
  const std::string name = path.string();
  fits::getFitsHeaderInfo(in.info, path, {});
  const auto& i = in.info;
  if (i.ok == 0 || i.header_length <= 0) return Result::failure(name + " is not a valid FITS spectrum");
  if (i.naxis1 < 1 || i.naxis2 < 1) return Result::failure(name + ": NAXIS1 and NAXIS2 must be at least 1");
  if (i.bitpix != -32 && i.bitpix != 16)
    return Result::failure(name + ": BITPIX=" + std::to_string(i.bitpix) + " cannot be joined (only -32 and 16)");
  const int64_t count = static_cast<int64_t>(i.naxis1) * i.naxis2;
  const int64_t bytes = count * (i.bitpix == 16 ? 2 : 4);
  if (size_of_file(path) < i.header_length + bytes)
    return Result::failure(name + ": the data are shorter than the header says");
  bool ok = false;
  in.header = read_file_range(path, 0, i.header_length, ok);
  if (!ok) return Result::failure("cannot read " + name);
  if (i.bitpix == -32) {
    in.stored = read_file_range(path, i.header_length, bytes, ok);
    if (!ok) return Result::failure("cannot read " + name);
  } else {
    in.physical.assign(static_cast<size_t>(count), 0.0f);
    const auto r = telk95::read_be_int16_as_float(path, i.header_length, in.physical, i.bscale, i.bzero);
    if (!r) return Result::failure(r.message);
  }
  in.fds_path = i.fds_file.empty() ? std::string() : FdsPathFor(path, i.fds_file);
  return Result::success();
}

// The data of an input in the output's stored form (physical = stored x bscale + bzero).
std::string stored_form(const Input& in, double bscale, double bzero) {
  if (in.info.bitpix == -32) return in.stored;
  std::string out;
  out.reserve(in.physical.size() * 4);
  for (float v : in.physical) append_be_float(out, static_cast<float>((static_cast<double>(v) - bzero) / bscale));
  return out;
}

Result set_card(const PairRewrite& held, const std::filesystem::path& path, const std::string& keyword,
                const std::string& value, bool text) {
  const auto r = fits::write_keyword(held, path, keyword, value, text);
  if (r.ok()) return Result::success();
  return Result::failure(path.string() + ": cannot set " + keyword + (r.message.empty() ? "" : ": " + r.message));
}

std::string leading_zero_text(double v) { return text::general_text_leading_zero(v, text::FloatWidth::Double); }

}  // namespace

Result ConcatenateFitsSpectra(const std::filesystem::path& first, const std::filesystem::path& second,
                              const std::filesystem::path& output, std::filesystem::path* kept_fds) {
  if (kept_fds) kept_fds->clear();
  // The output (which may be one of the inputs) and its FDS file are held from before the inputs are read to the
  // output's rename, with the inputs' pairs, all by one object (in the one order every transaction takes folders
  // in): two joins that cross the same two folders take them one after the other, instead of each holding its
  // output's folder and waiting for the other's until one gives up.
  const PairRewrite pair({output, first, second}, PairRewrite::Together{});
  if (!pair) return Result::failure(pair.problem());
  Input a, b;
  if (Result r = read_input(first, a); !r) return r;
  if (Result r = read_input(second, b); !r) return r;
  if (a.info.naxis1 != b.info.naxis1)
    return Result::failure(second.string() + ": NAXIS1=" + std::to_string(b.info.naxis1) + " differs from " +
                           std::to_string(a.info.naxis1) + " of " + first.string());
  if (a.info.bitpix == -32 && b.info.bitpix == -32 &&
      (a.info.bscale != b.info.bscale || a.info.bzero != b.info.bzero))
    return Result::failure(second.string() + ": BSCALE/BZERO differ from those of " + first.string());
  const int32_t P = a.info.naxis1;
  const int32_t R1 = a.info.naxis2, R2 = b.info.naxis2;
  if (static_cast<int64_t>(R1) + R2 > 32767) return Result::failure(output.string() + ": too many orders");

  // Scales: both FDS files, both WAT2 texts, or none at all.
  if (a.fds_path.empty()) a.wat2 = fits::JoinWat2Cards(first, a.info.header_length, static_cast<int16_t>(R1), 0);
  if (b.fds_path.empty()) b.wat2 = fits::JoinWat2Cards(second, b.info.header_length, static_cast<int16_t>(R2), R1);
  const bool fds_a = !a.fds_path.empty(), fds_b = !b.fds_path.empty();
  const bool wat_a = !a.wat2.empty(), wat_b = !b.wat2.empty();
  if (fds_a != fds_b || wat_a != wat_b)
    return Result::failure("The wavelength scales of " + first.string() + " and " + second.string() +
                           " are of different kinds (FDS file, WAT2 cards or none); they cannot be joined");
  std::string fds_bytes;
  if (fds_a) {
    for (const Input* in : {&a, &b}) {
      const int64_t need = static_cast<int64_t>(P) * 4 * in->info.naxis2;
      bool ok = false;
      const std::string part = read_file_range(in->fds_path, 0, need, ok);
      if (!ok) return Result::failure(in->fds_path + ": missing or shorter than " + std::to_string(need) + " bytes");
      fds_bytes += part;
    }
  }

  // The output's scaling: that of a -32 input, else none.
  double bscale = 1.0, bzero = 0.0;
  if (a.info.bitpix == -32) {
    bscale = a.info.bscale;
    bzero = a.info.bzero;
  } else if (b.info.bitpix == -32) {
    bscale = b.info.bscale;
    bzero = b.info.bzero;
  }
  std::string data = stored_form(a, bscale, bzero) + stored_form(b, bscale, bzero);
  data.resize((data.size() + 2879) / 2880 * 2880, '\0');

  // The whole output is made in a temporary file beside it and renamed over it when complete.
  const std::filesystem::path tmp = output.parent_path() / ("." + output.filename().string() + ".telk-join");
  struct Cleanup {
    std::filesystem::path p;
    ~Cleanup() {
      std::error_code ec;
      std::filesystem::remove(p, ec);
    }
  } cleanup{tmp};
  if (Result r = write_file_atomically(tmp, a.header + data); !r) return r;
  if (Result r = set_card(pair, tmp, "NAXIS", "2", false); !r) return r;
  if (Result r = set_card(pair, tmp, "BITPIX", "-32", false); !r) return r;
  if (Result r = set_card(pair, tmp, "NAXIS2", std::to_string(R1 + R2), false); !r) return r;
  if (a.info.bitpix != -32) {
    if (Result r = set_card(pair, tmp, "BSCALE", leading_zero_text(bscale), false); !r) return r;
    if (Result r = set_card(pair, tmp, "BZERO", leading_zero_text(bzero), false); !r) return r;
  }
  std::string shown;
  auto sink = [&](std::string_view t) { shown += std::string(t) + " "; };
  if (wat_a) {
    int32_t hb = 0, pixels = 0;
    int16_t orders = 0;
    if (!fits::WriteMultispecScale(pair, tmp, hb, pixels, orders, a.wat2 + " " + b.wat2, sink))
      return Result::failure(output.string() + ": cannot write the wavelength cards " + shown);
  }
  if (fds_a) {
    // The joined spectrum and its FDS file are one change of the pair: the output may be one of the inputs, whose
    // old spectrum must never stand beside the new wavelengths (nor the new one beside the old).
    const std::filesystem::path fds = FdsNameFor(output);
    if (Result r = set_card(pair, tmp, "TELK-FDS-FILE", fds.filename().string(), true); !r) return r;
    const ResultOf<std::string> joined = read_file_bytes(tmp);
    if (!joined) return Result::failure("cannot write " + output.string() + ": " + joined.message());
    return replace_spectrum_and_fds(pair, output, fds, fds_bytes, [&](const std::filesystem::path& pending) {
      return write_file_atomically(pending, *joined);
    });
  }
  // Without an FDS file of its own, through the pair's write path: an FDS file that a spectrum it replaces named
  // beside it is kept aside, not left where a reader pairs it with the joined orders by name. The file made here is
  // the one put in place.
  return commit_output(pair, tmp, output, ReplacedFds::kept_aside, kept_fds);
}

}  // namespace telk::specbench
