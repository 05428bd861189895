// WriteExtractedOrdersFits: the one spectrum layout of the suite (one row per order, beam, strip or curve).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "common/atomic_file.hpp"
#include "common/fits_card.hpp"
#include "common/local_time.hpp"
#include "common/fits_header.hpp"
#include "common/fits_keyword_writer.hpp"
#include "common/number_text.hpp"
#include "imagebench/fitsheader/fits_card_readers.hpp"
#include "imagebench/fitsheader/fits_module.hpp"
#include "imagebench/fitsheader/output_fds_rule.hpp"

namespace telk::imagebench {

namespace {

std::string right_aligned(const std::string& text, size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// A path recorded in a card: a path longer than 60 characters keeps its last 57 behind "...".
std::string recorded_path(const std::string& path) {
  std::string trimmed = fits::trim_blanks(path);
  if (trimmed.size() > 60) return "..." + trimmed.substr(trimmed.size() - 57);
  return trimmed;
}

std::string true_false(bool value) { return value ? "True" : "False"; }

// mm-dd-yyyy hh:mm
// The date text as the header reader returns it has ":" turned into "_" (it also names files); a date with a
// time of day gets its ":" back so that DATE-OBS stays a standard date.
std::string date_obs_value(const std::string& date_text) {
  // yyyy-mm-ddThh_mm_ss with an optional fraction ".ddd" (scanned character by character).
  static constexpr const char kForm[] = "dddd-dd-ddTdd_dd_dd";
  constexpr size_t kLength = sizeof kForm - 1;
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (date_text.size() < kLength) return date_text;
  for (size_t i = 0; i < kLength; ++i) {
    if (kForm[i] == 'd' ? !digit(date_text[i]) : date_text[i] != kForm[i]) return date_text;
  }
  if (date_text.size() > kLength) {
    if (date_text[kLength] != '.') return date_text;
    for (size_t i = kLength + 1; i < date_text.size(); ++i)
      if (!digit(date_text[i])) return date_text;
  }
  return date_text.substr(0, 13) + ":" + date_text.substr(14, 2) + ":" + date_text.substr(17);
}

// The header copy of a raw frame without the cards that only an integer or a three-axis image may carry: BLANK
// (undefined integer pixels; the float rows mark theirs with -1e30) and NAXIS3 and up (the file has two axes), and
// without the raw frame's CHECKSUM and DATASUM, which would call the new file corrupt. A frame that carried a
// world-coordinate text over several cards (WAT2_001, WAT2_002, ...) loses all but the first of each axis: only
// WATn_001 is written anew, and a reader would join the old continuation cards to the new text.
// The cards behind them move up and the header ends with the block that holds END; the cards set afterwards take
// the blank cards behind END or grow the header by a block.
std::string header_of_float_rows(const std::string& copy) {
  return fits::without_cards(copy, [](std::string_view keyword) {
    const bool higher_axis = keyword.size() > 5 && keyword.rfind("NAXIS", 0) == 0 &&
                             keyword.find_first_not_of("0123456789", 5) == std::string_view::npos &&
                             std::stoll(std::string(keyword.substr(5, 9))) >= 3;
    const bool wat_continuation = keyword.size() == 8 && keyword.rfind("WAT", 0) == 0 &&
                                  keyword[3] >= '0' && keyword[3] <= '9' && keyword[4] == '_' &&
                                  keyword.find_first_not_of("0123456789", 5) == std::string_view::npos &&
                                  keyword.substr(5) != "001";
    return keyword == "BLANK" || fits::is_checksum_keyword(keyword) || higher_axis || wat_continuation;
  });
}

void put_card(std::string& block, int card_number, const std::string& text) {
  std::string card = fits::pad_card(text);
  block.replace(static_cast<size_t>(card_number - 1) * fits::kCardLength, fits::kCardLength, card);
}

void append_big_endian(std::string& bytes, size_t at, float value) {
  uint32_t word = std::bit_cast<uint32_t>(value);
  bytes[at] = static_cast<char>(word >> 24);
  bytes[at + 1] = static_cast<char>(word >> 16);
  bytes[at + 2] = static_cast<char>(word >> 8);
  bytes[at + 3] = static_cast<char>(word);
}

bool write_all(int fd, const std::string& bytes, int64_t offset) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = ::pwrite(fd, bytes.data() + done, bytes.size() - done, offset + static_cast<int64_t>(done));
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(put);
  }
  return true;
}

// Big-endian values of the given source rows (1-based; 0 leaves a row of zeros) as one block of bytes.
std::string rows_as_bytes(std::span<const float> data, int32_t pixel_count, const std::vector<int64_t>& rows) {
  std::string bytes(static_cast<size_t>(pixel_count) * 4 * rows.size(), '\0');
  for (size_t r = 0; r < rows.size(); ++r) {
    if (rows[r] == 0) continue;
    size_t source = static_cast<size_t>(rows[r] - 1) * static_cast<size_t>(pixel_count);
    for (int32_t p = 0; p < pixel_count; ++p) {
      append_big_endian(bytes, (r * static_cast<size_t>(pixel_count) + static_cast<size_t>(p)) * 4,
                        data[source + static_cast<size_t>(p)]);
    }
  }
  return bytes;
}

}  // namespace

bool FitsModule::WriteExtractedOrdersFits(const PairRewrite& held, const std::filesystem::path& path,
                                          int32_t& headerBytes, int32_t pixelCount, int16_t rowCount, int16_t aperture,
                                          std::span<const float> data, const std::string& objectName,
                                          const std::string& maskType, const std::string& backgroundText,
                                          const std::string& extractModeText, bool flipOrders,
                                          const std::string& maskPath, int16_t stripCount) {
  // Only under the transaction of the target's own pair: a later strip is written into the file in place.
  if (const Result h = held.holds(path); !h) {
    show(h.message());
    return false;
  }
  const ExtractionFitsSettings& settings = extraction.settings;
  LoadedImageFitsFields no_image;
  LoadedImageFitsFields& image = extraction.loaded_image ? *extraction.loaded_image : no_image;
  if (pixelCount < 1 || rowCount < 1) return false;
  const int64_t available_rows = static_cast<int64_t>(data.size()) / pixelCount;
  const int64_t row_bytes = static_cast<int64_t>(pixelCount) * 4;

  // Which rows of the data go where.
  const bool strips = settings.SaveEachStrip;
  int64_t declared_rows = strips ? stripCount : rowCount;  // NAXIS2
  std::vector<int64_t> rows;                                // source rows in file order
  int64_t strip_index = 1;
  if (strips) {
    const int64_t strip_rows = std::max<int64_t>(aperture, 1);
    if (headerBytes > 2880) {
      int64_t step = row_bytes * strip_rows;
      if ((headerBytes - 2880) % step != 0) return false;
      strip_index = (headerBytes - 2880) / step + 1;
    }
    if (declared_rows < strip_index * strip_rows || strip_rows > available_rows) return false;
    for (int64_t r = 1; r <= strip_rows; ++r) rows.push_back(r);
  } else if (!settings.OnlyOrderToSave) {
    if (rowCount > available_rows) return false;
    for (int64_t r = 1; r <= rowCount; ++r) rows.push_back(flipOrders ? rowCount + 1 - r : r);
  } else {
    int64_t count = fits::trim_blanks(maskType) == "ANALIZATOR" ? rowCount : 1;
    int64_t first = settings.OnlySaved;
    // The order to save must be one of the rows at hand.
    if (first < 1 || first + count - 1 > available_rows) return false;
    for (int64_t r = 0; r < count; ++r) rows.push_back(first + r);
  }

  if (strips && strip_index > 1) {
    // A later strip: the header and the zeroed data unit exist; the strip goes to its own place.
    fits::HeaderCards h = fits::read_header(path);
    if (!h.ok()) return false;
    const int64_t length = h.header_length();
    auto naxis1 = h.number("NAXIS1");
    auto naxis2 = h.number("NAXIS2");
    if (!naxis1 || !naxis2 || text::round_half_even(*naxis1) != pixelCount ||
        text::round_half_even(*naxis2) < strip_index * static_cast<int64_t>(rows.size()) ||
        h.file_size < length + text::round_half_even(*naxis2) * row_bytes) {
      return false;
    }
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    bool written = write_all(fd, rows_as_bytes(data, pixelCount, rows),
                             length + (strip_index - 1) * static_cast<int64_t>(rows.size()) * row_bytes);
    written = ::close(fd) == 0 && written;
    if (written) headerBytes = static_cast<int32_t>(length);
    return written;
  }

  const std::string stamp = history_date_time(now());
  // The header is built in memory with the keyword writer's rules (as UpdateFitsKeyword sets cards) and written
  // once with the data.
  // One editor takes every card (an APNUMn card for each of thousands of rows), the header parsed once.
  std::string header;
  std::optional<fits::HeaderCardEditor> editor;
  uint8_t status = 1;
  auto set_with = [&](const std::string& keyword, const std::string& value, bool quoted,
                      fits::KeywordWriteOptions options) {
    if (status == 0) return;
    if (!editor) editor.emplace(header);
    const fits::KeywordWriteResult w = editor->set(keyword, value, quoted, options);
    if (w.ok()) return;
    status = 0;
    // A text that a header cannot hold is named; the other failures are the caller's to report.
    if (w.status == fits::KeywordWriteStatus::NotText) show(path.string() + ": " + w.message);
  };
  auto set = [&](const std::string& keyword, const std::string& value, bool quoted) {
    fits::KeywordWriteOptions options;
    options.blank_apostrophes_for_number = true;
    options.add_when_missing = fits::trim_blanks(keyword) != "NAXIS3";
    set_with(keyword, value, quoted, options);
  };

  const bool fresh = image.header_copy.size() < 2880 || headerBytes < 1;
  if (fresh) {
    std::string block(fits::kBlockLength, ' ');
    put_card(block, 1, "SIMPLE  =                    T          / Standard FITS format");
    put_card(block, 2, "BITPIX  =                  -32          / # of bits storing pix values");
    put_card(block, 3, "NAXIS   =                    2          / # of axes in frame");
    put_card(block, 4, "NAXIS1  =              " + right_aligned(std::to_string(pixelCount), 7) +
                           "          / # pixels/axis");
    put_card(block, 5, "NAXIS2  =              " + right_aligned(std::to_string(declared_rows), 7) +
                           "          / # pixels/axis");
    put_card(block, 6, "BSCALE  =                  1.0          / pixel=FITS*BSCALE+BZERO");
    put_card(block, 7, "BZERO   =                  0.0          / pixel=FITS*BSCALE+BZERO");
    const ResultOf<std::string> made = fits::quote_text(objectName);
    if (!made) {
      show(path.string() + ": the object name: " + made.message());
      return false;
    }
    const std::string& quoted = made.value();
    const std::string name_field = right_aligned(quoted.substr(1, quoted.size() - 2), 10);
    std::string object_card = "OBJECT  =   '" + name_field + "'                / Star(object) name";
    // A name too long for the card is cut before its closing apostrophe, never through it. The closing
    // apostrophe is the one after the name field (a doubled apostrophe inside the name is not it).
    if (13 + name_field.size() > static_cast<size_t>(fits::kCardLength - 1)) {
      object_card = "OBJECT  =   " + fits::quote_text_fitting(objectName, fits::kCardLength - 12).value();
    }
    put_card(block, 8, object_card);
    put_card(block, 9, "TELK-RVSHIFT = 0.0                      / Shift in RV scale");
    put_card(block, 10, "TELK-REFRVSHIFT = 0                     / Wavelength of RV-shift base");
    put_card(block, 11, "TELK-HELIOCORRECTION = 0                / Heliocentric RV correction");
    put_card(block, 12, "HISTORY = FILE WAS GENERATED BY TELK95 " + stamp);
    put_card(block, 13, "END");
    header = std::move(block);
    std::string date = fits::trim_blanks(image.date_text);
    std::string time = fits::trim_blanks(image.time_text);
    if (!date.empty()) set("DATE-OBS", date_obs_value(date), true);
    if (!time.empty()) set("UT", time, true);
    // The image keeps its exposure time as a 32-bit float: 7 significant digits, so that 0.1 s is written as .1
    // and not as the widened float's .100000001490116.
    if (image.exposure_s != 0.0) set("EXPTIME", text::general_text(image.exposure_s, text::FloatWidth::Single), false);
    if (image.naxis1 == pixelCount) {
      if (image.crval1 != 0.0) set("CRVAL1", text::general_text(image.crval1, text::FloatWidth::Double), false);
      if (image.cdelt1 != 0.0) set("CDELT1", text::general_text(image.cdelt1, text::FloatWidth::Double), false);
    }
  } else {
    header = header_of_float_rows(image.header_copy);
    set("BITPIX", "-32", false);
    set("NAXIS", " 2", false);
    set("NAXIS1", " " + std::to_string(pixelCount), false);
    set("NAXIS2", " " + std::to_string(declared_rows), false);
    set("BSCALE", " 1.0", false);
    set("BZERO", " 0.0", false);
    set("OBJECT", right_aligned(objectName, 10), true);
    set("TELK-RVSHIFT", " 0.0", false);
    set("TELK-REFRVSHIFT", " 0.0", false);
    set("TELK-HELIOCORRECTION", " 0.0", false);
    set("TELK-MASK", recorded_path(maskPath), true);
    set("TELK-MASK-TYPE", fits::trim_blanks(maskType), true);
    set("TELK-REMOVEBACKGR", fits::trim_blanks(backgroundText), true);
    set("TELK-EXTRACT-MODE", fits::trim_blanks(extractModeText), true);
    set("TELK-CLEAN-COSMICS", true_false(settings.CleanCosmRaysHits), true);
    set("TELK-CLEAN-CHUNKSIZE", std::to_string(settings.CleanChunkSizeLimit), false);
    set("TELK-CLEAN-SIGMA", text::general_text(settings.Extraction_Clean_Sigma, text::FloatWidth::Double), false);
    set("TELK-APERTURE", extraction.from_database ? "-1" : std::to_string(aperture), false);
    set("TELK-FLIPORDERS", true_false(flipOrders), true);
    set("TELK-FLIPPIXELS", true_false(settings.SwapWavelengthScale), true);
    set("TELK-LEFT-CLIP", std::to_string(settings.LeftClip), true);
    set("TELK-RIGHT-CLIP", std::to_string(settings.RightClip), true);
    set("BANDID1", "spectrum - ", true);
    for (int k = 1; k <= rowCount; ++k) set("APNUM" + std::to_string(k), std::to_string(k) + " " + std::to_string(k), true);
    set("WCSDIM", "2", false);
    set("CTYPE1", "PIXEL    ", true);
    set("CTYPE2", "LINEAR   ", true);
    for (const char* keyword : {"CRVAL1", "CRPIX1", "CDELT1", "CDELT2", "CD1_1", "CD2_2", "LTM1_1", "LTM2_2"}) {
      set(keyword, "1.", false);
    }
    // The rows written run along the first axis, whatever the raw frame's DISPAXIS said.
    {
      fits::KeywordWriteOptions options;
      options.blank_apostrophes_for_number = true;
      options.add_when_missing = false;
      set_with("DISPAXIS", " 1", false, options);
    }
    set("WAT0_001", "system=equispec", true);
    set("WAT1_001", "wtype=linear label=Pixel", true);
    set("WAT2_001", "wtype=linear", true);
    if (!fits::trim_blanks(extraction.tilt_solution_path).empty() && extraction.tilt_solution_applies) {
      set("TELK-TILT", recorded_path(extraction.tilt_solution_path), true);
    }
    set("HISTORY", "FILE WAS GENERATED BY TELK95 " + stamp, true);
  }
  if (status == 0) return false;
  const int32_t length = static_cast<int32_t>(header.size());

  // Data unit: the declared rows (zeros where no row is written), padded with zeros to whole blocks.
  std::vector<int64_t> all_rows(static_cast<size_t>(declared_rows), 0);
  for (size_t r = 0; r < rows.size() && r < all_rows.size(); ++r) all_rows[r] = rows[r];
  const std::string unit = rows_as_bytes(data, pixelCount, all_rows);
  const std::string padding(
      static_cast<size_t>(fits::round_up_to_block(static_cast<int64_t>(unit.size())) - static_cast<int64_t>(unit.size())),
      '\0');
  // Built beside the target, synced, and renamed over it only when complete.
  AtomicFileWriter out;
  if (!out.open(path) || !out.write(header) || !out.write(unit) || !out.write(padding)) return false;
  // The one output path of a file over a spectrum: a frame keeps the replaced spectrum's own FDS file aside,
  // extracted orders leave it (the workbench's one rule).
  if (Result committed = commit_output(held, out, ReplacedFdsOf(ExtractedOrdersOutput(extractModeText)));
      !committed) {
    show(committed.message());
    return false;
  }

  headerBytes = length;
  if (!fresh && extraction.loaded_image) extraction.loaded_image->header_length = length;
  return true;
}

}  // namespace telk::imagebench
