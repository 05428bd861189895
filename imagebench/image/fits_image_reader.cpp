#include "imagebench/image/fits_image_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/fits_header.hpp"
#include "common/parallel.hpp"
#include "numlib/include/pixel_conversion.h"

namespace telk::imagebench {

namespace {

// A file descriptor closed on every way out.
class InputFile {
 public:
  explicit InputFile(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~InputFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  bool is_open() const { return fd_ >= 0; }
  // Size in bytes, or -1.
  long long size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<long long>(st.st_size);
  }
  // Reads exactly `count` bytes at `offset`; false when the file ends first or a read fails.
  bool read_at(void* into, std::size_t count, long long offset) const {
    auto* p = static_cast<unsigned char*>(into);
    while (count > 0) {
      const ssize_t got = ::pread(fd_, p, count, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      p += got;
      count -= static_cast<std::size_t>(got);
      offset += got;
    }
    return true;
  }

 private:
  int fd_;
};

std::string file_text(const std::filesystem::path& path) { return path.string(); }

bool sizes_ok(std::int32_t naxis1, std::int32_t naxis2) {
  return naxis1 >= 1 && naxis1 <= kMaxImageSide && naxis2 >= 1 && naxis2 <= kMaxImageSide;
}

Result bad_sizes(const std::filesystem::path& path, std::int32_t naxis1, std::int32_t naxis2) {
  return Result::failure(file_text(path) + ": image size " + std::to_string(naxis1) + " x " +
                         std::to_string(naxis2) + " is not supported (NAXIS1 and NAXIS2 must be 1..32767)");
}

// -64 pixels: rounded to single; a finite value beyond +-1e30 (the float's range included) becomes 0. A pixel that
// is not a number, or is infinite, stays so, as in -32 images: it marks a pixel without a measured value, which a 0
// would pass off as a measurement.
void convert_doubles(const unsigned char* src, float* out, std::int32_t naxis1, std::int32_t naxis2,
                     bool transpose) {
  constexpr float kLimit = 1e30F;
  auto value = [src](std::size_t k) {
    double d;
    std::memcpy(&d, src + 8 * k, sizeof d);
    const float f = static_cast<float>(d);
    return std::fabs(f) > kLimit && !std::isinf(d) ? 0.0F : f;
  };
  const std::size_t n1 = static_cast<std::size_t>(naxis1);
  const std::size_t n2 = static_cast<std::size_t>(naxis2);
  if (!transpose) {
    for (std::size_t k = 0; k < n1 * n2; ++k) out[k] = value(k);
    return;
  }
  for (std::size_t r = 0; r < n2; ++r)
    for (std::size_t c = 0; c < n1; ++c) out[c * n2 + r] = value(r * n1 + c);
}

void convert_bytes(const unsigned char* src, float* out, std::int32_t naxis1, std::int32_t naxis2,
                   bool transpose) {
  const std::size_t n1 = static_cast<std::size_t>(naxis1);
  const std::size_t n2 = static_cast<std::size_t>(naxis2);
  if (!transpose) {
    for (std::size_t k = 0; k < n1 * n2; ++k) out[k] = static_cast<float>(src[k]);
    return;
  }
  for (std::size_t r = 0; r < n2; ++r)
    for (std::size_t c = 0; c < n1; ++c) out[c * n2 + r] = static_cast<float>(src[r * n1 + c]);
}

// value x BSCALE + BZERO with the range guard of BZRBSC, for the pixel types whose raw values a float does not
// always hold (32-bit integers) or that may be infinite (singles). Two departures from BZRBSC, both to keep good
// pixels good:
//  - 32-bit integers are scaled from their exact value, not from the float nearest to it: with the unsigned
//    convention (BZERO 2^31) a raw value near -2^31 would otherwise lose up to 7 bits before the offset brings
//    it to a small number (1000 became 1024);
//  - an infinite (or NaN) raw pixel takes no part in the guard's extremes: one infinite single would otherwise
//    make the factor infinite and turn every other pixel of the frame into 0. It stays infinite (or NaN).
//
// The factor of the range guard for raw pixels value(0..n-1): 1, or the larger extreme's distance beyond 1e38.
template <class Value>
double guard_factor(std::size_t n, double bscale, double bzero, Value value) {
  double largest = -std::numeric_limits<double>::infinity();
  double smallest = std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k < n; ++k) {
    const double v = value(k);
    if (!std::isfinite(v)) continue;
    const double s = v * bscale + bzero;
    if (std::isnan(s)) continue;
    largest = std::max(largest, s);
    smallest = std::min(smallest, s);
  }
  if (!(smallest <= largest)) return 1.0;
  const double f = std::max(std::fabs(smallest / telk95::kFloatGuard), std::fabs(largest / telk95::kFloatGuard));
  return f > 1.0 ? f : 1.0;
}

inline float scaled(double v, double bscale, double bzero, double f) {
  return f > 1.0 ? static_cast<float>((v * bscale + bzero) / f) : static_cast<float>(v * bscale + bzero);
}

// value x BSCALE + BZERO over converted pixels (naxis1 x naxis2 as they are in memory), nothing when BSCALE = 1
// and BZERO = 0: singles with the guard that leaves non-finite pixels out, the other types through BZRBSC.
// Not for scaled 32-bit integers, which are scaled from their raw values.
void scale_converted(float* out, std::int32_t naxis1, std::int32_t naxis2, std::int16_t bitpix, double bscale,
                     double bzero) {
  if (bscale == 1.0 && bzero == 0.0) return;
  if (bitpix == -32) {
    const std::size_t n = static_cast<std::size_t>(naxis1) * static_cast<std::size_t>(naxis2);
    const double f = guard_factor(n, bscale, bzero, [out](std::size_t k) { return static_cast<double>(out[k]); });
    for (std::size_t k = 0; k < n; ++k) out[k] = scaled(out[k], bscale, bzero, f);
    return;
  }
  const std::int16_t c = static_cast<std::int16_t>(naxis1);
  const std::int16_t r = static_cast<std::int16_t>(naxis2);
  BZRBSC(&c, &r, out, &bzero, &bscale);
}

// Converts the raw data unit in `raw` (byte order as stored) into `out` (naxis1 x naxis2, or naxis2 x naxis1
// when transposed) and applies BZERO and BSCALE. `raw` is swapped in place when asked.
void convert(unsigned char* raw, float* out, std::int32_t naxis1, std::int32_t naxis2, std::int16_t bitpix,
             double bscale, double bzero, bool swap_bytes, bool transpose) {
  const std::int16_t columns = static_cast<std::int16_t>(naxis1);
  const std::int16_t rows = static_cast<std::int16_t>(naxis2);
  const std::int32_t row_count = naxis2;
  const bool scale = bscale != 1.0 || bzero != 0.0;
  switch (bitpix) {
    case 8:
      convert_bytes(raw, out, naxis1, naxis2, transpose);
      break;
    case 16:
      if (swap_bytes && !transpose) {
        // Standard FITS frames, the common case: swap, convert and scale in one pass.
        telk95::convert_be_int16(raw, std::span<float>(out, static_cast<std::size_t>(naxis1) * naxis2), bscale,
                                 bzero);
        return;
      }
      if (swap_bytes) {
        const std::int32_t row_bytes = 2 * naxis1;
        SWAP16BIT(&row_bytes, &row_count, raw);
      }
      if (transpose)
        TRAN16(&columns, &rows, out, reinterpret_cast<const std::int16_t*>(raw));
      else
        CPI2TOR4I(&rows, &columns, out, reinterpret_cast<const std::int16_t*>(raw));
      break;
    case 32:
    case -32: {
      if (swap_bytes) {
        const std::int32_t row_bytes = 4 * naxis1;
        SWAP32BIT(&row_bytes, &row_count, raw);
      }
      if (bitpix == 32 && scale) {
        const unsigned char* ints = raw;
        const std::size_t n1 = static_cast<std::size_t>(naxis1);
        const std::size_t n2 = static_cast<std::size_t>(naxis2);
        auto value = [ints](std::size_t k) {
          std::int32_t v;
          std::memcpy(&v, ints + 4 * k, sizeof v);
          return static_cast<double>(v);
        };
        const double f = guard_factor(n1 * n2, bscale, bzero, value);
        if (!transpose) {
          for (std::size_t k = 0; k < n1 * n2; ++k) out[k] = scaled(value(k), bscale, bzero, f);
          return;
        }
        // In blocks, so that the rows read and the columns written stay in cache on big frames.
        constexpr std::size_t kBlock = 64;
        for (std::size_t r0 = 0; r0 < n2; r0 += kBlock)
          for (std::size_t c0 = 0; c0 < n1; c0 += kBlock)
            for (std::size_t r = r0; r < std::min(n2, r0 + kBlock); ++r)
              for (std::size_t c = c0; c < std::min(n1, c0 + kBlock); ++c)
                out[c * n2 + r] = scaled(value(r * n1 + c), bscale, bzero, f);
        return;
      }
      if (bitpix == 32) {
        if (transpose)
          TRAN32I(&columns, &rows, out, reinterpret_cast<const std::int32_t*>(raw));
        else
          CPI4TOR4I(&rows, &columns, out, reinterpret_cast<const std::int32_t*>(raw));
      } else {
        if (transpose)
          TRAN32(&columns, &rows, out, reinterpret_cast<const float*>(raw));
        else
          CPR4TOR4I(&rows, &columns, out, reinterpret_cast<const float*>(raw));
        scale_converted(out, naxis1, naxis2, bitpix, bscale, bzero);
        return;
      }
      break;
    }
    case -64:
      if (swap_bytes) {
        const std::int32_t row_bytes = 8 * naxis1;
        SWAP64BIT(&row_bytes, &row_count, raw);
      }
      convert_doubles(raw, out, naxis1, naxis2, transpose);
      break;
    default:
      return;
  }
  // The sizes as the image is now in memory.
  if (transpose)
    scale_converted(out, naxis2, naxis1, bitpix, bscale, bzero);
  else
    scale_converted(out, naxis1, naxis2, bitpix, bscale, bzero);
}

// Raw bytes read and converted at a time when streaming: small enough to stay in the second-level cache, so
// that the raw data unit never passes through main memory on its way to the pixels.
constexpr std::size_t kChunkBytes = 128 * 1024;

// Whether the data unit can be streamed in whole rows: every pixel is converted on its own, and the scaling
// (whose guard looks at the whole frame) is a pass over the converted pixels afterwards. 32-bit integers with
// a scaling take their guard from the exact raw values: those are read whole. A transposed frame is streamed
// where the caller takes its rows only at the end (each chunk of rows becomes a stripe of every column).
bool streamable(std::int16_t bitpix, double bscale, double bzero, bool transpose, bool transpose_streams) {
  return (!transpose || transpose_streams) && !(bitpix == 32 && (bscale != 1.0 || bzero != 0.0));
}

// Rows r0 .. r0+rows-1 of a frame of n1 columns, converted to floats in `rows_in` (row after row), written into
// the transposed frame `out` (n1 lines of n2 pixels): each row becomes pixels r0.. of every line. The floats are
// moved as 32-bit patterns, so that every value (signalling NaNs included) passes unchanged, as TRAN32 does.
// With `big_endian`, the rows are the raw singles of the data unit as stored, byte-swapped on the way (the same bits
// as swapping them first and converting them, without the pass that copied them).
void transpose_rows_into(const void* rows_in, std::size_t rows, std::size_t n1, float* out, std::size_t n2,
                         std::size_t r0, bool big_endian = false) {
  const auto* src = static_cast<const std::uint32_t*>(rows_in);
  auto* dst = reinterpret_cast<std::uint32_t*>(out);
  for (std::size_t c = 0; c < n1; ++c) {
    std::uint32_t* line = dst + c * n2 + r0;
    if (big_endian)
      for (std::size_t r = 0; r < rows; ++r) line[r] = __builtin_bswap32(src[r * n1 + c]);
    else
      for (std::size_t r = 0; r < rows; ++r) line[r] = src[r * n1 + c];
  }
}

// Hands rows 0 .. rows-1 of `out` (`columns` pixels each) to `ready` in blocks, shared out among `threads`.
void hand_over_rows(const float* out, std::size_t columns, std::size_t rows, std::size_t threads,
                    const FitsImageReader::RowsReady& ready) {
  if (!ready) return;
  constexpr std::size_t kBlockRows = 16;
  telk::for_each_in_parallel(
      (rows + kBlockRows - 1) / kBlockRows,
      [&](std::size_t b) {
        const std::size_t r0 = b * kBlockRows;
        ready(out + r0 * columns, r0, std::min(kBlockRows, rows - r0));
      },
      std::max<std::size_t>(threads, 1));
}

// Reads the data unit at `offset` in chunks of whole rows and converts each chunk straight into `out` (naxis1 x
// naxis2), then scales; the same values as convert() on the whole unit. The chunks are shared out among
// `threads` threads, the calling one with `chunk`, the others each with one of `helper_chunks` (all kept by the
// reader for the next read, grown as needed). Rows whose values are final go to `ready` (from any of the
// threads): each chunk as it is converted, or every row after the scaling pass where there is one. False when a
// read fails (`out` then holds part of the image).
bool stream_convert(const InputFile& file, long long offset, BigArray<unsigned char>& chunk,
                    std::vector<BigArray<unsigned char>>& helper_chunks, float* out, std::int32_t naxis1,
                    std::int32_t naxis2, std::int16_t bitpix, double bscale, double bzero, bool swap_bytes,
                    std::size_t threads, const FitsImageReader::RowsReady& ready, bool transpose = false) {
  const std::size_t n1 = static_cast<std::size_t>(naxis1);
  const std::size_t n2 = static_cast<std::size_t>(naxis2);
  const std::size_t row_bytes = n1 * static_cast<std::size_t>(bytes_per_pixel(bitpix));
  const std::size_t rows_per_chunk = std::max<std::size_t>(1, kChunkBytes / row_bytes);
  const std::size_t chunks = (n2 + rows_per_chunk - 1) / rows_per_chunk;
  const std::size_t helpers = std::min(std::max<std::size_t>(threads, 1), chunks) - 1;
  if (helper_chunks.size() < helpers) helper_chunks.resize(helpers);
  auto fit = [&](BigArray<unsigned char>& buffer) {
    if (buffer.size() >= rows_per_chunk * row_bytes) return;
    buffer.clear();
    buffer.shrink_to_fit();
    buffer.resize(rows_per_chunk * row_bytes);
  };
  fit(chunk);
  for (std::size_t t = 0; t < helpers; ++t) fit(helper_chunks[t]);
  // Big-endian 16-bit frames whose scaled values stay inside the guard: swapped, converted and scaled in one
  // pass per chunk.
  const bool one_pass = !transpose && bitpix == 16 && swap_bytes && !telk95::int16_range_needs_guard(bscale, bzero);
  const bool final_per_chunk = one_pass || (bscale == 1.0 && bzero == 0.0);
  auto convert_chunk = [&](unsigned char* raw, std::size_t c, std::vector<float>& rows_in) {
    const std::size_t r0 = c * rows_per_chunk;
    const std::size_t rows = std::min(rows_per_chunk, n2 - r0);
    if (!file.read_at(raw, rows * row_bytes, offset + static_cast<long long>(r0 * row_bytes))) return false;
    if (transpose && bitpix == -32) {
      // Singles are their own values: turned into their stripe of the lines straight from the raw rows (scaled
      // afterwards).
      transpose_rows_into(raw, rows, n1, out, n2, r0, swap_bytes);
      return true;
    }
    if (transpose) {
      // Converted as they are stored, then turned into their stripe of the lines (scaled afterwards).
      rows_in.resize(rows_per_chunk * n1);
      convert(raw, rows_in.data(), naxis1, static_cast<std::int32_t>(rows), bitpix, 1.0, 0.0, swap_bytes, false);
      transpose_rows_into(rows_in.data(), rows, n1, out, n2, r0);
      return true;
    }
    float* dst = out + r0 * n1;
    if (one_pass)
      telk95::convert_be_int16(raw, std::span<float>(dst, rows * n1), bscale, bzero);
    else
      convert(raw, dst, naxis1, static_cast<std::int32_t>(rows), bitpix, 1.0, 0.0, swap_bytes, false);
    if (final_per_chunk && ready) ready(dst, r0, rows);
    return true;
  };
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  auto worker = [&](unsigned char* raw) {
    std::vector<float> rows_in;
    for (std::size_t c = next++; c < chunks && !failed; c = next++)
      if (!convert_chunk(raw, c, rows_in)) failed = true;
  };
  std::vector<std::thread> pool;
  for (std::size_t t = 0; t < helpers; ++t) {
    try {
      pool.emplace_back(worker, helper_chunks[t].data());
    } catch (const std::system_error&) {
      break;  // the chunks are left to the threads there are
    }
  }
  worker(chunk.data());
  for (auto& t : pool) t.join();
  if (failed) return false;
  if (transpose) {
    // The sizes as the image is now in memory; its rows go to no one (see streamable).
    scale_converted(out, naxis2, naxis1, bitpix, bscale, bzero);
    return true;
  }
  if (!final_per_chunk) {
    scale_converted(out, naxis1, naxis2, bitpix, bscale, bzero);
    hand_over_rows(out, n1, n2, threads, ready);
  }
  return true;
}

// The BLANK value of an integer image's header: the raw value that marks a pixel without a value. Nothing for
// floating-point images (they mark such pixels with NaN), without the card, or for a value that no pixel of the
// type can hold.
std::optional<std::int64_t> blank_value(const std::string& header, std::int16_t bitpix) {
  if (bitpix <= 0 || header.size() < 80) return std::nullopt;
  const std::optional<double> blank = fits::parse_header(header).number("BLANK");
  if (!blank || !std::isfinite(*blank) || *blank != std::floor(*blank)) return std::nullopt;
  const double lo = bitpix == 8 ? 0.0 : bitpix == 16 ? -32768.0 : -2147483648.0;
  const double hi = bitpix == 8 ? 255.0 : bitpix == 16 ? 32767.0 : 2147483647.0;
  if (*blank < lo || *blank > hi) return std::nullopt;
  return static_cast<std::int64_t>(*blank);
}

// Indexes (in file order, row after row) of the raw pixels equal to `blank`; `raw` as stored (big-endian when
// `big_endian`).
std::vector<std::size_t> blank_pixels(const unsigned char* raw, std::size_t count, std::int16_t bitpix,
                                      bool big_endian, std::int64_t blank) {
  std::vector<std::size_t> found;
  for (std::size_t k = 0; k < count; ++k) {
    std::int64_t v = 0;
    if (bitpix == 8) {
      v = raw[k];
    } else if (bitpix == 16) {
      const unsigned char* b = raw + 2 * k;
      v = static_cast<std::int16_t>(big_endian ? (b[0] << 8 | b[1]) : (b[1] << 8 | b[0]));
    } else {
      const unsigned char* b = raw + 4 * k;
      const std::uint32_t u = big_endian ? (std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 |
                                            std::uint32_t{b[2]} << 8 | b[3])
                                         : (std::uint32_t{b[3]} << 24 | std::uint32_t{b[2]} << 16 |
                                            std::uint32_t{b[1]} << 8 | b[0]);
      v = static_cast<std::int32_t>(u);
    }
    if (v == blank) found.push_back(k);
  }
  return found;
}

}  // namespace

std::string unsupported_bitpix_message(const std::filesystem::path& path, std::int16_t bitpix) {
  return path.string() + ": BITPIX = " + std::to_string(bitpix) +
         " cannot be read; images of BITPIX 8, 16, 32, -32 and -64 are read";
}

int bytes_per_pixel(std::int16_t bitpix) {
  switch (bitpix) {
    case 8:
      return 1;
    case 16:
      return 2;
    case 32:
    case -32:
      return 4;
    case -64:
      return 8;
    default:
      return 0;
  }
}

Result FitsImageReader::ReadFitsImage(const std::filesystem::path& path, const FitsDataLayout& layout,
                                      LoadedImage& image) {
  std::int16_t naxis1 = image.naxis1;
  std::int16_t naxis2 = image.naxis2;
  Result r = ReadFitsImage(path, layout, image.swap_bytes, image.transpose, image.pixels, naxis1, naxis2,
                           image.header_copy);
  if (!r) return r;
  image.naxis1 = naxis1;
  image.naxis2 = naxis2;
  image.bitpix = layout.bitpix;
  image.bscale = layout.bscale;
  image.bzero = layout.bzero;
  return r;
}

Result FitsImageReader::ReadFitsImage(const std::filesystem::path& path, const FitsDataLayout& layout,
                                      bool swap_bytes, bool transpose, Matrix<float>& pixels, std::int16_t& naxis1,
                                      std::int16_t& naxis2, std::string& header_copy) {
  const int width = bytes_per_pixel(layout.bitpix);
  if (width == 0) return Result::failure(unsupported_bitpix_message(path, layout.bitpix));
  if (!sizes_ok(layout.naxis1, layout.naxis2)) return bad_sizes(path, layout.naxis1, layout.naxis2);
  if (layout.header_length < 0)
    return Result::failure(file_text(path) + ": header length " + std::to_string(layout.header_length) +
                           " is not valid");

  InputFile file(path);
  if (!file.is_open()) return Result::failure("Cannot read " + file_text(path));
  const std::size_t data_bytes = static_cast<std::size_t>(layout.naxis1) * static_cast<std::size_t>(layout.naxis2) *
                                 static_cast<std::size_t>(width);
  const long long need = static_cast<long long>(layout.header_length) + static_cast<long long>(data_bytes);
  const long long have = file.size();
  if (have < need)
    return Result::failure(file_text(path) + ": the file ends before its data unit does (" + std::to_string(need) +
                           " bytes expected, " + std::to_string(have < 0 ? 0 : have) + " present)");

  // The caller's arrays are touched only once everything has been read: the pixels go to the reader's spare
  // array, which takes the place of the caller's on success, so a failing read changes nothing.
  std::string header;
  const std::size_t out1 = static_cast<std::size_t>(transpose ? layout.naxis2 : layout.naxis1);
  const std::size_t out2 = static_cast<std::size_t>(transpose ? layout.naxis1 : layout.naxis2);
  std::optional<std::int64_t> blank;
  bool stream = false;
  try {
    if (layout.header_length >= 1) {
      header.resize(static_cast<std::size_t>(layout.header_length));
      if (!file.read_at(header.data(), header.size(), 0)) return Result::failure("Cannot read " + file_text(path));
      blank = blank_value(header, layout.bitpix);
    } else {
      header.assign(2, '\0');
    }
    // An image with BLANK pixels is read whole: the raw values tell which pixels have no value.
    stream = !blank && streamable(layout.bitpix, layout.bscale, layout.bzero, transpose, true);
    if (!stream) {
      if (buffer_.size() < data_bytes) {
        buffer_.clear();
        buffer_.shrink_to_fit();
        buffer_.resize(data_bytes);
      }
      if (!file.read_at(buffer_.data(), data_bytes, layout.header_length))
        return Result::failure("Cannot read " + file_text(path));
    }
    // Every pixel is written by the conversion, so a spare of the right size is reused as it is.
    spare_.resize_frame_for_overwrite(out1, out2);
  } catch (const std::bad_alloc&) {
    return Result::failure(file_text(path) + ": not enough memory for an image of " + std::to_string(layout.naxis1) +
                           " x " + std::to_string(layout.naxis2) + " pixels");
  }

  if (stream) {
    try {
      if (!stream_convert(file, layout.header_length, buffer_, helper_buffers_, spare_.data(), layout.naxis1,
                          layout.naxis2, layout.bitpix, layout.bscale, layout.bzero, swap_bytes, 1, nullptr,
                          transpose))
        return Result::failure("Cannot read " + file_text(path));
    } catch (const std::bad_alloc&) {
      return Result::failure(file_text(path) + ": not enough memory for an image of " +
                             std::to_string(layout.naxis1) + " x " + std::to_string(layout.naxis2) + " pixels");
    }
  } else {
    // Found before the conversion, which may swap the raw values in place.
    const std::vector<std::size_t> blanks =
        blank ? blank_pixels(buffer_.data(), static_cast<std::size_t>(layout.naxis1) * layout.naxis2, layout.bitpix,
                             swap_bytes, *blank)
              : std::vector<std::size_t>{};
    convert(buffer_.data(), spare_.data(), layout.naxis1, layout.naxis2, layout.bitpix, layout.bscale, layout.bzero,
            swap_bytes, transpose);
    const std::size_t n1 = static_cast<std::size_t>(layout.naxis1), n2 = static_cast<std::size_t>(layout.naxis2);
    for (const std::size_t k : blanks)
      spare_.data()[transpose ? (k % n1) * n2 + k / n1 : k] = std::numeric_limits<float>::quiet_NaN();
  }
  adopt_spare(pixels);
  header_copy = std::move(header);
  naxis1 = static_cast<std::int16_t>(out1);
  naxis2 = static_cast<std::int16_t>(out2);
  return Result::success();
}

Result FitsImageReader::ReadFitsImageData(const std::filesystem::path& path, std::int32_t data_offset,
                                          Matrix<float>& pixels, std::int32_t& naxis1, std::int32_t& naxis2,
                                          std::int16_t bitpix, double bscale, double bzero, bool swap_bytes,
                                          bool transpose, std::size_t threads, const RowsReady& ready) {
  // This variant converts only the integer and single-precision types; others are left alone on purpose.
  if (bitpix != 16 && bitpix != 32 && bitpix != -32) return Result::success();
  if (!sizes_ok(naxis1, naxis2)) return bad_sizes(path, naxis1, naxis2);
  if (data_offset < 0)
    return Result::failure(file_text(path) + ": data offset " + std::to_string(data_offset) + " is not valid");
  const std::size_t n1 = static_cast<std::size_t>(naxis1);
  const std::size_t n2 = static_cast<std::size_t>(naxis2);
  if (!transpose && (pixels.size1() != n1 || pixels.size2() != n2))
    return Result::failure(file_text(path) + ": the image array is " + std::to_string(pixels.size1()) + " x " +
                           std::to_string(pixels.size2()) + ", the file's image " + std::to_string(naxis1) + " x " +
                           std::to_string(naxis2));

  InputFile file(path);
  if (!file.is_open()) return Result::failure("Cannot read " + file_text(path));
  const std::size_t data_bytes = n1 * n2 * static_cast<std::size_t>(bytes_per_pixel(bitpix));
  const long long need = static_cast<long long>(data_offset) + static_cast<long long>(data_bytes);
  const long long have = file.size();
  if (have < need)
    return Result::failure(file_text(path) + ": the file ends before its data unit does (" + std::to_string(need) +
                           " bytes expected, " + std::to_string(have < 0 ? 0 : have) + " present)");
  // As in ReadFitsImage: converted into the spare array, which takes the place of `pixels` on success.
  const bool stream = streamable(bitpix, bscale, bzero, transpose, false);
  try {
    if (!stream) {
      if (buffer_.size() < data_bytes) {
        buffer_.clear();
        buffer_.shrink_to_fit();
        buffer_.resize(data_bytes);
      }
      if (!file.read_at(buffer_.data(), data_bytes, data_offset))
        return Result::failure("Cannot read " + file_text(path));
    }
    if (transpose)
      spare_.resize_frame_for_overwrite(n2, n1);
    else
      spare_.resize_frame_for_overwrite(n1, n2);
    if (stream && !stream_convert(file, data_offset, buffer_, helper_buffers_, spare_.data(), naxis1, naxis2, bitpix,
                                  bscale, bzero, swap_bytes, threads, ready))
      return Result::failure("Cannot read " + file_text(path));
  } catch (const std::bad_alloc&) {
    return Result::failure(file_text(path) + ": not enough memory for an image of " + std::to_string(naxis1) +
                           " x " + std::to_string(naxis2) + " pixels");
  }
  if (!stream) {
    convert(buffer_.data(), spare_.data(), naxis1, naxis2, bitpix, bscale, bzero, swap_bytes, transpose);
    hand_over_rows(spare_.data(), spare_.size1(), spare_.size2(), threads, ready);
  }
  adopt_spare(pixels);
  if (transpose) std::swap(naxis1, naxis2);
  return Result::success();
}

Result LoadFitsImageInto(FitsImageReader& reader, const std::filesystem::path& path, const FitsDataLayout& layout,
                         LoadedImage& image) {
  const Result r = reader.ReadFitsImage(path, layout, image);
  if (!r) return r;
  image.path = path;
  image.file_name = path.filename().string();
  image.header_length = layout.header_length;
  image.header_naxis1 = layout.naxis1;
  image.header_naxis2 = layout.naxis2;
  image.header_read = layout.header_length > 0;
  return r;
}

ResultOf<LoadedImage> LoadFitsImage(FitsImageReader& reader, const std::filesystem::path& path,
                                    const FitsDataLayout& layout, bool swap_bytes, bool transpose) {
  LoadedImage image;
  image.swap_bytes = swap_bytes;
  image.transpose = transpose;
  const Result r = LoadFitsImageInto(reader, path, layout, image);
  if (!r) return r;
  return image;
}

void FitsImageReader::adopt_spare(Matrix<float>& pixels) {
  // The caller's old array becomes the next spare when it has the size of the new one (re-reading a frame then
  // touches no fresh memory); any other is freed.
  const bool same_size = pixels.size1() * pixels.size2() == spare_.size1() * spare_.size2();
  std::swap(pixels, spare_);
  if (!same_size) spare_.clear();
}

void FitsImageReader::release_buffer() {
  buffer_.clear();
  buffer_.shrink_to_fit();
  helper_buffers_.clear();
  spare_.clear();
}

}  // namespace telk::imagebench
