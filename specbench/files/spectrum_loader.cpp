#include "specbench/files/spectrum_loader.hpp"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <vector>

#include "common/atomic_file.hpp"
#include "common/fits_card.hpp"
#include "common/fits_header.hpp"
#include "common/fits_keyword_writer.hpp"
#include "common/multispec_wcs.hpp"
#include "common/number_text.hpp"
#include "common/spectral_frame.hpp"
#include "common/wavelength_keywords.hpp"
#include "numlib/include/fits_io.h"
#include "platform/files.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/files/byte_order.hpp"
#include "specbench/files/file200.hpp"
#include "specbench/files/file_chores.hpp"
#include "specbench/files/fits_header_access.hpp"
#include "specbench/files/order_wavelengths.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/files/wavelength_scale.hpp"

namespace telk::specbench {

namespace {

std::string bitpix_message(bool write, int16_t bitpix) {
  return std::string(write ? "Cannot write Bitpix=" : "Cannot read Bitpix=") + std::to_string(bitpix) + " data";
}

// Whether the header of `path` says BITPIX 32 now, of a FITS file (not a .200 file), which a load converts.
bool says_bitpix_32(const std::filesystem::path& path) {
  const fits::HeaderCards h = fits::read_header(path, 0, {.require_simple = true, .end_ignore_case = true});
  return h.ok() && h.number("BITPIX").value_or(0.0) == 32.0 && !HasName200(path);
}

// Rewrites a BITPIX 32 file as BITPIX -32: the header gets BITPIX = -32, BZERO = 0, BSCALE = 1 and loses BLANK;
// the data become BZERO + BSCALE x value (NaN for BLANK pixels). The new file replaces the old one whole.
bool convert_int32_file(const PairRewrite& held, const std::filesystem::path& path, SpectrumRecord& r,
                        const fits::MessageSink& show) {
  if (const fits::HeaderCards now = fits::read_header(path, 0, {.require_simple = true, .end_ignore_case = true});
      !now.ok() || now.number("BITPIX").value_or(0.0) != 32.0) {
    say_to(show, path.string() + " no longer holds the BITPIX 32 spectrum that was read; it was not converted");
    return false;
  }
  if (auto ec = platform::copy_file_to(held, path, path.string() + ".old", platform::IfExists::replace); ec) {
    say_to(show, path.string() + ".old: " + ec.message());
    return false;
  }
  say_to(show, "File with BITPIX=32 " + path.string() + " converted to BITPIX=-32 one");
  fits::HeaderCards h = fits::read_header(path);
  // Every plane is converted: the header will say BITPIX -32 for all of them, so a plane left as 32-bit integers
  // would read back as meaningless floats.
  const int64_t planes = r.Naxis3 == 0 ? 1 : r.Naxis3;
  const int64_t count = static_cast<int64_t>(r.PixelCount) * r.OrderCount * planes;
  const int64_t header_length = r.HeaderBytes;
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!h.ok() || static_cast<int64_t>(bytes.size()) < header_length + 4 * count) {
    say_to(show, path.string() + ": the data unit is shorter than the FITS header says");
    return false;
  }
  std::optional<int64_t> blank;
  if (int n = h.find("BLANK"); n != 0) {
    std::string card = h.card(n);
    const fits::CardNumber number = fits::get_card_number(card);
    // BLANK names one value of the 32-bit data; anything else (1E30, 2.5, NaN) matches no pixel.
    if (number.found && number.value >= -2147483648.0 && number.value <= 2147483647.0 &&
        number.value == std::floor(number.value))
      blank = static_cast<int64_t>(number.value);
    else if (number.found)
      say_to(show, path.string() +
                       ": BLANK = " + fits::trim_blanks(card.substr(std::min<size_t>(10, card.size()), 20)) +
                       " is not a 32-bit integer and is ignored");
  }
  // Header: the cards up to END with the three values set and BLANK dropped (not valid with BITPIX -32), and
  // another program's CHECKSUM and DATASUM, which the new header and data no longer match.
  std::vector<std::string> cards;
  bool have_bzero = false, have_bscale = false;
  for (int n = 1; n < h.end_card; ++n) {
    const std::string& card = h.card(n);
    const std::string key = fits::card_keyword(card);
    if (key == "BLANK" || fits::is_checksum_keyword(key)) continue;
    if (key == "BITPIX") {
      cards.push_back(fits::updated_card(card, "BITPIX", "-32", false).value());  // header text: never refused
    } else if (key == "BZERO") {
      cards.push_back(fits::updated_card(card, "BZERO", "0", false).value());
      have_bzero = true;
    } else if (key == "BSCALE") {
      cards.push_back(fits::updated_card(card, "BSCALE", "1", false).value());
      have_bscale = true;
    } else {
      cards.push_back(card);
    }
  }
  if (!have_bzero) cards.push_back(fits::compose_card("BZERO", "0", false).value());
  if (!have_bscale) cards.push_back(fits::compose_card("BSCALE", "1", false).value());
  std::string header;
  for (const std::string& c : cards) header += c;
  header += fits::end_card();
  header.resize(static_cast<size_t>(fits::round_up_to_block(static_cast<int64_t>(header.size()))), ' ');

  std::string data;
  data.reserve(static_cast<size_t>(4 * count));
  for (int64_t i = 0; i < count; ++i) {
    const int32_t v = be_int32_at(bytes.data() + header_length + 4 * i);
    const float f = (blank && v == *blank) ? std::numeric_limits<float>::quiet_NaN()
                                           : static_cast<float>(r.Bzero + r.Bscale * static_cast<double>(v));
    append_be_float(data, f);
  }
  // What followed the data values (padding, further units) stays as it was.
  const std::string rest = bytes.substr(static_cast<size_t>(header_length + 4 * count));
  if (Result w = write_output(held, path, header + data + rest); !w) {
    say_to(show, w.message());
    return false;
  }
  r.HeaderBytes = static_cast<int32_t>(header.size());
  r.Bitpix = -32;
  r.Bzero = 0.0;
  r.Bscale = 1.0;
  return true;
}

// A read, or with `held` (the transaction of the file's pair) a write in place.
bool body_io(const std::filesystem::path& path, int64_t offset, float* data, size_t count, double bscale,
             double bzero, const PairRewrite* held, const fits::MessageSink& show) {
  const std::span<float> values(data, count);
  const telk95::IoResult io =
      held ? telk95::fits_body_write(*held, path, offset, values, bscale, bzero)
           : telk95::fits_body_io(path, offset, values, bscale, bzero, telk95::DataMode::ReadScaled);
  if (!io) say_to(show, io.message);
  return io.ok;
}

// The stored integers of orders 1..orders of a .200 file as the record's flux.
bool read_200_flux(const std::filesystem::path& path, SpectrumRecord& r, int16_t orders, const fits::MessageSink& show) {
  Spectrum200Data data;
  if (Result read = Read200Data(path, static_cast<int64_t>(r.PixelCount) * orders, data); !read) {
    say_to(show, read.message());
    return false;
  }
  for (int32_t k = 1; k <= orders; ++k)
    for (int32_t j = 1; j <= r.PixelCount; ++j)
      r.Flux(static_cast<size_t>(j), static_cast<size_t>(k)) =
          static_cast<float>(data.values[static_cast<size_t>(k - 1) * static_cast<size_t>(r.PixelCount) +
                                         static_cast<size_t>(j - 1)]);
  return true;
}

// The stored integers of pixels 1..pixels of one order of a .200 file (rows of r.PixelCount after the header).
bool read_200_order(const std::filesystem::path& path, SpectrumRecord& r, int16_t order, int32_t pixels,
                    const fits::MessageSink& show) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(r.HeaderBytes) +
           4 * static_cast<std::streamoff>(r.PixelCount) * static_cast<std::streamoff>(order - 1));
  std::string bytes(4 * static_cast<size_t>(pixels), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!in) {
    say_to(show, path.string() + ": order " + std::to_string(order) + " could not be read");
    return false;
  }
  for (int32_t j = 1; j <= pixels; ++j)
    r.Flux(static_cast<size_t>(j), static_cast<size_t>(order)) =
        static_cast<float>(le_int32_at(bytes.data() + 4 * static_cast<size_t>(j - 1)));
  return true;
}

}  // namespace

namespace {

// The record of a spectrum file from its header (read once into `header`), its arrays sized but not filled (the
// caller reads the flux and the wavelengths over them); false (record untouched) for a header or sizes the file
// does not hold. `fixed_bitpix`: the one BITPIX the caller's data path reads (0: any FITS type).
bool FillRecordFromHeader(SpectrumSlots& slots, int16_t& slot, const std::filesystem::path& path,
                          const SpectrumLoadContext& context, int fixed_bitpix, fits::HeaderCards& header) {
  fits::FitsHeaderInfo info;
  header = fits::read_header(path, 0, {.require_simple = true, .end_ignore_case = true});
  fits::getFitsHeaderInfo(info, header, path, context.show);
  // A FITS file of another kind (extensions, a table, random groups, no pixels, integers of 8 or 16 bits, doubles)
  // is refused with what it is: its data would otherwise be shown as a spectrum of zeros, or nothing be said.
  if (fixed_bitpix == 0) {
    if (const std::string refusal = SpectrumRefusal(path, info, header, 1); !refusal.empty()) {
      say_to(context.show, refusal);
      return false;
    }
  }
  if (info.ok == 0) return false;
  const int16_t target = slot == -1 ? slots.slot_count() : slot;
  if (target < 1 || target > slots.slot_count()) {
    say_to(context.show, "File access error");
    return false;
  }
  // Sizes from the file are checked before any array is made for them.
  const int bitpix = info.bitpix;
  if (fixed_bitpix != 0 && bitpix != fixed_bitpix) {
    say_to(context.show, path.string() + ": BITPIX = " + std::to_string(bitpix) + " is not that of a .200 file (" +
                             std::to_string(fixed_bitpix) + "); it was not loaded");
    return false;
  }
  if (bitpix != 8 && bitpix != 16 && bitpix != 32 && bitpix != 64 && bitpix != -32 && bitpix != -64) {
    say_to(context.show,
           path.string() + ": BITPIX = " + std::to_string(bitpix) + " is not a FITS pixel type; it was not loaded");
    return false;
  }
  const int64_t value_bytes = std::abs(bitpix) / 8;
  const int64_t planes = info.naxis3 == 0 ? 1 : info.naxis3;
  if (info.naxis1 < 1 || info.naxis2 < 1) {
    say_to(context.show, path.string() + ": NAXIS1 = " + std::to_string(info.naxis1) +
                             ", NAXIS2 = " + std::to_string(info.naxis2) + ": no pixels; it was not loaded");
    return false;
  }
  if (info.naxis2 > 32767) {
    say_to(context.show, path.string() + ": NAXIS2 = " + std::to_string(info.naxis2) +
                             " lines; a spectrum holds at most 32767 orders (lines); it was not loaded");
    return false;
  }
  if (info.header_length + static_cast<int64_t>(info.naxis1) * info.naxis2 * planes * value_bytes >
          size_of_file(path)) {
    say_to(context.show, path.string() + ": the file is shorter than its NAXIS1 = " + std::to_string(info.naxis1) +
                             " and NAXIS2 = " + std::to_string(info.naxis2) + " say; it was not loaded");
    return false;
  }
  slot = target;
  SpectrumRecord& r = slots.record(slot);
  r = SpectrumRecord{};
  r.HeaderBytes = info.header_length;
  r.JdObs = info.jd_obs;
  r.HjdObs = info.hjd_obs;
  r.ResVel = info.resvel;
  r.AutoReplotLin = info.autoreplot_lin;
  r.DateObs = info.date_obs;
  r.TimeObs = info.time_obs;
  r.HelioCorrection = info.helio_correction_kms;
  r.LsrCorrection = info.lsr_correction_kms;
  if (context.AutoRVshift) {
    r.RvShiftInUse = info.rv_shift_kms;
    r.StoredRvShift = info.rv_shift_kms;
    r.RefRvShift = info.ref_rv_shift;
  }
  r.Naxis3 = info.naxis3;
  SetObjectName(r, info.object);
  r.OrderCount = static_cast<int16_t>(info.naxis2);
  r.PixelCount = info.naxis1;
  r.CurrentOrder = 1;
  r.Bitpix = info.bitpix;
  r.Bscale = info.bscale;
  r.Bzero = info.bzero;
  r.FilePath = path.string();
  r.FdsPath = FdsPathFor(path, info.fds_file);

  const size_t orders = static_cast<size_t>(r.OrderCount), pixels = static_cast<size_t>(r.PixelCount);
  r.Flux.resize_for_overwrite(pixels, orders);
  r.Wavelength.resize_for_overwrite(pixels, orders);
  r.DividedFlags.assign(orders + 1, 0);
  r.LinearizedFlags.assign(orders + 1, 0);
  r.WatFunctionOrder.assign(orders + 1, 0);
  r.DataPixels.assign(orders + 1, {});
  r.DispersionSigma.assign(orders + 1, 0.0f);
  r.SavedFlags.assign(orders + 1, -1);
  return true;
}

// The note on a spectrum whose header gives no wavelength scale the suite reads (every wavelength is its pixel
// number), said once at load so that nobody takes pixel numbers for wavelengths: "<path>: no wavelength scale; the
// orders are shown in pixel numbers"; "<path>: no wavelength scale: CTYPE1 'RA---TAN' is not a spectral axis; the
// orders are shown in pixel numbers" when axis 1 is no spectral axis (fits::NonSpectralAxis); or, when the header
// has keywords that look like a scale (an echelle product's polynomials in HIERARCH cards), a note naming them.
// Empty when some order has a scale, or when the header itself says that its axis is in pixels.
std::string no_scale_note(const SpectrumRecord& r, const fits::HeaderCards* header) {
  for (int32_t k = 1; k <= r.OrderCount; ++k)
    for (int32_t j = 1; j <= r.PixelCount; ++j)
      if (r.Wavelength(static_cast<size_t>(j), static_cast<size_t>(k)) != j * 10000) return {};
  const fits::HeaderCards read = header && header->ok() ? fits::HeaderCards() : fits::read_header(r.FilePath);
  const fits::HeaderCards& h = header && header->ok() ? *header : read;
  // A header whose axis 1 is no spectral axis (a sky image's 'RA---TAN') is named: its CRVAL1 and CDELT1 are no
  // wavelengths, which is why the pixel numbers are shown.
  if (const std::string why = fits::ReadWavelengthKeywords(h).not_spectral; !why.empty())
    return r.FilePath + ": no wavelength scale: " + why + "; the orders are shown in pixel numbers";
  // A header that states its axis is in pixels says so itself: CTYPE1 'PIXEL' (the suite's extracted orders, and
  // the FITS habit for an axis without world coordinates); CTYPE1 'LINEAR' whose values are the pixel numbers
  // (IRAF's linear axis without dispersion cards is the identity, or one of 1 per pixel from pixel 1); WAT1
  // label=Pixel and IRAF's physical system; a file the suite's extraction wrote before its dispersion solution.
  for (int n = 1; n < h.end_card; ++n) {
    const std::string& card = h.card(n);
    const std::string key = fits::card_keyword(card);
    const auto q = fits::find_quoted_value(card);
    const std::string value = q ? text::upper_ascii(q->text) : std::string();
    if ((key == "CTYPE1" && (value.rfind("PIXEL", 0) == 0 || fits::trim_blanks(value) == "LINEAR")) ||
        (key == "WAT1_001" && value.find("LABEL=PIXEL") != std::string::npos) ||
        (key == "WAT0_001" && value.rfind("SYSTEM=PHYSICAL", 0) == 0) ||
        (key == "HISTORY" && card.find("FILE WAS GENERATED BY TELK") != std::string::npos))
      return {};
  }
  const std::vector<std::string> lookalikes = fits::ScaleLookalikeKeywords(h);
  if (lookalikes.empty()) return r.FilePath + ": no wavelength scale; the orders are shown in pixel numbers";
  std::string note = r.FilePath + ": no wavelength scale the suite reads; the wavelengths are pixel numbers";
  constexpr size_t kNamed = 6;
  note += ". Keywords that look like a scale but are not read: ";
  for (size_t n = 0; n < lookalikes.size() && n < kNamed; ++n) note += (n == 0 ? "" : ", ") + lookalikes[n];
  if (lookalikes.size() > kNamed) note += " and " + std::to_string(lookalikes.size() - kNamed) + " more";
  return note;
}

// The orders whose file gives them fewer pixels than the image's lines (IRAF's multispec apertures of their own
// length nw): their other pixels are no spectrum (the image's padding, or the last flux repeated by dispcor), so
// their flux becomes NaN, which is neither drawn, measured, averaged nor exported as data. Said once, naming the
// short apertures: "<path>: apertures shorter than the image; their other pixels are no data: aperture 21: 800 of
// 1200 pixels, ...". Empty when every order is whole.
std::string short_apertures_note(SpectrumRecord& r) {
  std::string named;
  for (int32_t k = 1; k <= r.OrderCount; ++k) {
    const SpectrumRecord::PixelRange range = OrderDataPixels(r, k);
    if (range.first <= 1 && range.last >= r.PixelCount) continue;
    float* f = r.Flux.line(static_cast<size_t>(k));
    for (int32_t j = 1; j <= r.PixelCount; ++j)
      if (j < range.first || j > range.last) f[j - 1] = std::numeric_limits<float>::quiet_NaN();
    const int32_t held = range.last >= range.first ? range.last - range.first + 1 : 0;
    named += (named.empty() ? "" : ", ") + std::string(range.aperture != 0 ? "aperture " : "order ") +
             std::to_string(range.aperture != 0 ? range.aperture : k) + ": " + std::to_string(held) + " of " +
             std::to_string(r.PixelCount) + " pixels";
  }
  if (named.empty()) return {};
  return r.FilePath + ": apertures shorter than the image; their other pixels are no data: " + named;
}

// The pixels of each order that hold data in a file whose wavelengths an FDS file gives: its multispec entries
// (of type -1, without a dispersion function) may still give an order a length nw of its own, shorter than the
// image; its pixels 1 .. nw hold data then.
void fds_file_apertures(SpectrumRecord& r, const fits::HeaderCards* header) {
  const fits::HeaderCards read = header && header->ok() ? fits::HeaderCards() : fits::read_header(r.FilePath);
  const fits::HeaderCards& h = header && header->ok() ? *header : read;
  if (!h.ok() || h.end_card < 1) return;
  const std::vector<fits::ApertureId> ids =
      fits::HeaderApertureIds(std::span<const std::string>(h.cards).first(static_cast<size_t>(h.end_card)));
  if (ids.size() != static_cast<size_t>(r.OrderCount)) return;
  r.DataPixels.assign(static_cast<size_t>(r.OrderCount) + 1, {});
  for (int32_t k = 1; k <= r.OrderCount; ++k) {
    const fits::ApertureId& id = ids[static_cast<size_t>(k - 1)];
    const long length = id.length.empty() ? 0 : std::stol(id.length);
    if (length < 1 || length >= r.PixelCount) continue;
    const long aperture = id.aperture.empty() ? 0 : std::stol(id.aperture);
    r.DataPixels[static_cast<size_t>(k)] = {1, static_cast<int32_t>(length), static_cast<int32_t>(aperture)};
  }
}

// The wavelengths of every order and the stored velocity shift applied (with the progress window only when
// `progress` is given). `header`: the file's header as FillRecordFromHeader read it, when the file has not been
// rewritten since; the scale cards are taken from it once for all orders.
void FinishLoading(SpectrumSlots& slots, int16_t slot, const SpectrumLoadContext& context,
                   const fits::HeaderCards* header, platform::Progress* progress = nullptr) {
  SpectrumRecord& r = slots.record(slot);
  r.WavenumberScale = 0;
  // The medium the header's cards say (CTYPE1, AIRORVAC, VACUUM), the same for the wavelengths of an FDS file.
  r.FileMedium = fits::ReadSpectralFrame(header && header->ok() ? *header : fits::read_header(r.FilePath)).medium;
  r.OrderMedium.assign(static_cast<size_t>(r.OrderCount) + 1, r.FileMedium);
  bool fds_complete = true;
  std::optional<FitsScaleCards> cards;
  if (r.FdsPath.empty()) {
    // The header reader ends a header at an "end" card of any case, the scale reader only at "END": the cards
    // are the same when the header read ends at "END", and are read again otherwise.
    if (header && header->ok() && fits::is_end_card(header->card(header->end_card), false))
      cards = ReadFitsScaleCards(*header);
    else
      cards = ReadFitsScaleCards(fits::read_header(r.FilePath));
  }
  for (int16_t k = 1; k <= r.OrderCount; ++k)
    fds_complete = LoadOrderWavelengths(slots, slot, k, cards ? &*cards : nullptr) && fds_complete;
  if (!r.FdsPath.empty()) fds_file_apertures(r, header);
  if (const std::string note = short_apertures_note(r); !note.empty()) say_to(context.show, note);
  if (r.FdsPath.empty()) {
    if (const std::string note = no_scale_note(r, header); !note.empty()) say_to(context.show, note);
  }
  if (!fds_complete) {
    say_to(context.show, r.FdsPath + ": the FDS file is missing or shorter than " + std::to_string(r.OrderCount) +
                             " orders of " + std::to_string(r.PixelCount) +
                             " pixels; the wavelengths it lacks are pixel numbers");
  }
  if (r.RvShiftInUse != 0.0 && context.AutoRVshift) {
    if (context.close_open_dialog) context.close_open_dialog();
    ApplyStoredRvShift(slots, slot, context.yield, progress);
  }
}

// The note on pixels that hold no number (NaN, as a reduction leaves in a gap or BLANK pixels become, or an
// infinity): how many, and where their first runs lie, "order <k> pixels <a>..<b>". Empty when every pixel holds a
// number. The flux is kept as it is; the window's repair and the measurements decide what to do with them.
std::string non_finite_pixels_note(const std::filesystem::path& path, const SpectrumRecord& r) {
  constexpr int kRunsNamed = 3;
  int64_t count = 0, runs = 0;
  std::string where;
  for (int32_t k = 1; k <= r.OrderCount; ++k) {
    const float* f = r.Flux.line(static_cast<size_t>(k));
    for (int32_t j = 1; j <= r.PixelCount; ++j) {
      if (std::isfinite(f[j - 1])) continue;
      int32_t last = j;
      while (last < r.PixelCount && !std::isfinite(f[last])) ++last;
      count += last - j + 1;
      if (++runs <= kRunsNamed)
        where += (runs == 1 ? "" : ", ") + std::string("order ") + std::to_string(k) + " pixel" +
                 (last == j ? " " + std::to_string(j) : "s " + std::to_string(j) + ".." + std::to_string(last));
      j = last;
    }
  }
  if (count == 0) return {};
  if (runs > kRunsNamed) where += " and " + std::to_string(runs - kRunsNamed) + " more run" + (runs > 4 ? "s" : "");
  return path.string() + ": " + std::to_string(count) + (count == 1 ? " pixel holds" : " pixels hold") +
         " no number (NaN or infinite): " + where + "; the flux is kept as it is";
}

}  // namespace

void ApplyStoredRvShift(SpectrumSlots& slots, int16_t slot, const std::function<void()>& yield,
                        platform::Progress* progress) {
  const int16_t orders = slots.record(slot).OrderCount;
  if (progress) progress->begin("Shift WaveScale...");
  for (int16_t k = 1; k <= orders; ++k) {
    ShiftOrderWavelengthsByRv(slots, slot, k);
    if (progress) progress->report(static_cast<int>(int64_t{k} * 100 / orders));
    if (yield) yield();
  }
  if (progress) progress->end();
}

bool LoadFitsSpectrum(SpectrumSlots& slots, int16_t& slot, const std::filesystem::path& path,
                      const SpectrumLoadContext& context) {
  // A replacement of the file and the FDS file it names that a kill cut short is finished before either is read,
  // and no other process changes the pair while they are read (a shared lock). A BITPIX 32 file is converted by
  // the load, which is a write: it is loaded under the pair's transaction instead, and its header read under it,
  // so two loads at once convert it once. A file that became BITPIX 32 between the look and the lock is loaded
  // again under the transaction.
  for (bool converting = says_bitpix_32(path);; converting = true) {
    std::optional<ReadSpectrumPair> reading;
    std::optional<PairRewrite> writing;
    // The conversion keeps the original as "<file>.old", a spectrum of its own that it may replace: both are held.
    if (converting)
      writing.emplace(std::vector<std::filesystem::path>{path, path.string() + ".old"}, PairRewrite::Together{});
    else
      reading.emplace(path);
    if (const std::string& problem = converting ? writing->problem() : reading->problem(); !problem.empty()) {
      say_to(context.show, problem);
      return false;
    }
    fits::HeaderCards header;
    if (!FillRecordFromHeader(slots, slot, path, context, 0, header)) return false;
    SpectrumRecord& r = slots.record(slot);
    const bool convert = r.Bitpix == 32 && !HasName200(path);
    if (convert && !converting) continue;
    // The converted file's header is read again for the wavelengths. A flux that cannot be read or converted (its
    // message said why) is no spectrum to show: zeros would pass for data.
    if ((convert && !ConvertFits32ToFloat(*writing, path, slots, slot, context.show)) ||
        !ReadSpectrumFlux(path, slots, slot, r.OrderCount, r.PixelCount, context.show)) {
      r = SpectrumRecord{};
      return false;
    }
    // Said once, when the spectrum is loaded: the tools that meet such pixels later name them again where they
    // matter.
    if (const std::string note = non_finite_pixels_note(path, r); !note.empty()) say_to(context.show, note);
    // Still under the pair's lock: the version that the window's content was read from.
    r.Loaded = read_pair_version(path, r.FdsPath);
    KeepLoadedHeader(r);
    FinishLoading(slots, slot, context, convert ? nullptr : &header);
    return true;
  }
}

bool Load200Spectrum(SpectrumSlots& slots, int16_t& slot, const std::filesystem::path& path,
                     const std::filesystem::path& fds, const SpectrumLoadContext& context) {
  // A replacement of the file and its FDS file that a kill cut short is finished before either is read, and no
  // other process changes the pair while they are read.
  const ReadSpectrumPair pair(path);
  if (!pair) {
    say_to(context.show, pair.problem());
    return false;
  }
  int16_t target = slot;
  fits::HeaderCards header;
  if (!FillRecordFromHeader(slots, target, path, context, 32, header)) return false;
  SpectrumRecord& r = slots.record(target);
  // telk20t's header reading knows neither TELK-DATE-OBS, TELK-TIME-OBS, TELK-AUTOREPLOT-LIN nor RESVEL: the
  // record keeps the values of a header without them.
  r.ResVel = -1.0;
  r.AutoReplotLin = 0;
  r.DateObs = 0;
  r.TimeObs.clear();
  // The stored integers are the flux; the continuum level of the settings scales them for display.
  if (!read_200_flux(path, r, r.OrderCount, context.show)) {
    r = SpectrumRecord{};
    return false;
  }
  slot = target;
  r.FdsPath = fds.string();
  r.Loaded = read_pair_version(path, fds);
  KeepLoadedHeader(r);
  if (fds.empty()) {
    // Without an FDS file the wavelengths are the pixel numbers.
    for (int32_t k = 1; k <= r.OrderCount; ++k)
      for (int32_t j = 1; j <= r.PixelCount; ++j)
        r.Wavelength(static_cast<size_t>(j), static_cast<size_t>(k)) = j * 10000;
    r.WavenumberScale = 0;
    return true;
  }
  FinishLoading(slots, slot, context, &header, context.progress);
  return true;
}

namespace {

// The file may have been replaced since the spectrum was loaded (extracted again, or another spectrum copied over
// it by another program): an order placed by the record's sizes would then land in the middle of another
// spectrum's data, or be read from it. Its header must still give the record's shape: NAXIS1 pixels, NAXIS2
// orders (1 for a one-dimensional file), BITPIX -32. A file without a readable header is left to the data
// routine, which names its own failure.
bool file_still_holds_record(const std::filesystem::path& path, const SpectrumRecord& r, bool write,
                             const fits::MessageSink& show) {
  const fits::HeaderCards h = fits::read_header(path, 0, {.require_simple = true, .end_ignore_case = true});
  if (!h.ok()) return true;
  const double naxis = h.number("NAXIS").value_or(0.0);
  const double naxis1 = h.number("NAXIS1").value_or(0.0);
  const double naxis2 = naxis == 1.0 ? 1.0 : h.number("NAXIS2").value_or(0.0);
  const double bitpix = h.number("BITPIX").value_or(0.0);
  if (naxis1 == r.PixelCount && naxis2 == r.OrderCount && bitpix == -32.0) return true;
  auto whole = [](double v) { return std::to_string(static_cast<long long>(v)); };
  say_to(show, path.string() + " no longer holds this spectrum: its header gives NAXIS1 = " + whole(naxis1) +
                   ", NAXIS2 = " + whole(naxis2) + ", BITPIX = " + whole(bitpix) + ", the window holds " +
                   std::to_string(r.PixelCount) + " pixels in " + std::to_string(r.OrderCount) +
                   " orders; nothing was " + (write ? "written" : "read"));
  return false;
}

// CHECKSUM and DATASUM that another program wrote no longer hold once the data change (fitsverify and astropy
// then call the file corrupt): their cards are blanked out where they stand, before the data are written, so the
// header keeps its length and every other card its place. False (with a message) when they could not be.
bool drop_stale_checksums(const std::filesystem::path& path, const SpectrumRecord& r, const fits::MessageSink& show) {
  const fits::HeaderCards h = fits::read_header(path, 0, {.require_simple = true, .end_ignore_case = true});
  if (!h.ok() || (h.find("CHECKSUM") == 0 && h.find("DATASUM") == 0)) return true;
  std::string header;
  for (int n = 1; n <= h.end_card; ++n) header += h.card(n);
  if (static_cast<int64_t>(header.size()) > r.HeaderBytes) return true;  // not the header the record knows
  fits::blank_out_cards(header, fits::is_checksum_keyword);
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  if (file) file.write(header.data(), static_cast<std::streamsize>(header.size()));
  if (!file) {
    say_to(show, path.string() + ": its CHECKSUM and DATASUM cards could not be removed; nothing was written");
    return false;
  }
  return true;
}

}  // namespace

namespace {

bool order_io(const std::filesystem::path& path, SpectrumSlots& slots, int16_t slot, int16_t order,
              int32_t pixelCount, const PairRewrite* held, const fits::MessageSink& show) {
  const bool write = held != nullptr;
  SpectrumRecord& r = slots.record(slot);
  if (const int32_t length = FitsHeaderLength(path); length > 0) r.HeaderBytes = length;
  // An order of a .200 file (telk20t) is read back as its stored integers; such a file is never written here.
  const bool file200 = !write && r.Bitpix == 32 && HasName200(path);
  if (r.Bitpix != -32 && !file200) {
    say_to(show, bitpix_message(write, r.Bitpix));
    return false;
  }
  if (order < 1 || order > r.OrderCount || pixelCount < 1 || pixelCount > r.PixelCount) return false;
  if (file200) return read_200_order(path, r, order, pixelCount, show);
  if (!file_still_holds_record(path, r, write, show)) return false;
  const int64_t offset = r.HeaderBytes + static_cast<int64_t>(pixelCount) * 4 * (order - 1);
  float* row = r.Flux.line(static_cast<size_t>(order));
  if (!write) return body_io(path, offset, row, static_cast<size_t>(pixelCount), r.Bscale, r.Bzero, nullptr, show);
  if (!drop_stale_checksums(path, r, show)) return false;
  // The write scales its values in place; the record keeps the physical ones.
  std::vector<float> copy(row, row + pixelCount);
  return body_io(path, offset, copy.data(), copy.size(), r.Bscale, r.Bzero, held, show);
}

// The held transaction of a write of `path`: false (and its problem said) when it is not held, or holds other
// files.
bool holds(const PairRewrite& held, const std::filesystem::path& path, const fits::MessageSink& show) {
  const Result h = held.holds(path);
  if (!h) say_to(show, h.message());
  return h.ok();
}

}  // namespace

bool ReadSpectrumOrder(const std::filesystem::path& path, SpectrumSlots& slots, int16_t slot, int16_t order,
                       int32_t pixelCount, const fits::MessageSink& show) {
  return order_io(path, slots, slot, order, pixelCount, nullptr, show);
}

bool WriteSpectrumOrder(const PairRewrite& held, const std::filesystem::path& path, SpectrumSlots& slots,
                        int16_t slot, int16_t order, int32_t pixelCount, const fits::MessageSink& show) {
  return holds(held, path, show) && order_io(path, slots, slot, order, pixelCount, &held, show);
}

bool ReadSpectrumFlux(const std::filesystem::path& path, SpectrumSlots& slots, int16_t slot, int16_t orderCount,
                      int32_t pixelCount, const fits::MessageSink& show) {
  SpectrumRecord& r = slots.record(slot);
  if (orderCount < 1 || pixelCount < 1 || orderCount > r.OrderCount || pixelCount > r.PixelCount) return false;
  const size_t count = static_cast<size_t>(orderCount) * static_cast<size_t>(pixelCount);
  // A .200 file (little-endian integers, telk20t) is read as it is and never converted.
  if (r.Bitpix == 32 && HasName200(path)) return read_200_flux(path, r, orderCount, show);
  if (r.Bitpix != -32) {
    say_to(show, bitpix_message(false, r.Bitpix));
    return false;
  }
  return body_io(path, r.HeaderBytes, r.Flux.data(), count, r.Bscale, r.Bzero, nullptr, show);
}

bool WriteSpectrumFlux(const PairRewrite& held, const std::filesystem::path& path, SpectrumSlots& slots,
                       int16_t slot, int16_t orderCount, int32_t pixelCount, const fits::MessageSink& show) {
  SpectrumRecord& r = slots.record(slot);
  if (orderCount < 1 || pixelCount < 1 || orderCount > r.OrderCount || pixelCount > r.PixelCount) return false;
  if (!holds(held, path, show)) return false;
  const size_t count = static_cast<size_t>(orderCount) * static_cast<size_t>(pixelCount);
  if (r.Bitpix != -32) {
    say_to(show, bitpix_message(true, r.Bitpix));
    return false;
  }
  if (!file_still_holds_record(path, r, true, show)) return false;
  if (!drop_stale_checksums(path, r, show)) return false;
  std::vector<float> copy(r.Flux.data(), r.Flux.data() + count);
  return body_io(path, r.HeaderBytes, copy.data(), count, r.Bscale, r.Bzero, &held, show);
}

bool ConvertFits32ToFloat(const PairRewrite& held, const std::filesystem::path& path, SpectrumSlots& slots,
                          int16_t slot, const fits::MessageSink& show) {
  SpectrumRecord& r = slots.record(slot);
  if (!holds(held, path, show)) return false;
  if (r.Bitpix != 32 || HasName200(path)) {
    say_to(show, path.string() + ": BITPIX = " + std::to_string(r.Bitpix) + ": only a BITPIX 32 FITS file is converted");
    return false;
  }
  return convert_int32_file(held, path, r, show);
}

}  // namespace telk::specbench
