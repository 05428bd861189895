// Data units of FITS and headed binary files: big-endian values moved between a file and the caller's arrays.

#include "numlib/include/fits_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "common/atomic_file.hpp"
#include "common/spectrum_pair.hpp"
#include "numlib/include/pixel_conversion.h"
#include "numlib/include/telk95.h"
#include "numlib/vector_clones.hpp"

namespace {

using telk95::IoResult;

// Pieces of about 1 MiB: large enough that system calls cost nothing, small enough to be swapped while in cache.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

IoResult failure(const std::filesystem::path& file, const std::string& what) {
  return IoResult{false, what + ": " + file.string()};
}

std::string errno_text() { return std::strerror(errno); }

// A file descriptor closed on every way out.
class File {
 public:
  File() = default;
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  bool open(const std::filesystem::path& path, int flags) {
    do fd_ = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    while (fd_ < 0 && errno == EINTR);
    return fd_ >= 0;
  }
  int64_t size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
  }
  // Whole transfers; false on an error or when the file ends first.
  bool read_at(void* buffer, std::size_t bytes, int64_t offset) const {
    auto* p = static_cast<uint8_t*>(buffer);
    while (bytes > 0) {
      const ssize_t got = ::pread(fd_, p, bytes, offset);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      p += got;
      bytes -= static_cast<std::size_t>(got);
      offset += got;
    }
    return true;
  }
  bool write_at(const void* buffer, std::size_t bytes, int64_t offset) const {
    const auto* p = static_cast<const uint8_t*>(buffer);
    while (bytes > 0) {
      const ssize_t put = ::pwrite(fd_, p, bytes, offset);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      p += put;
      bytes -= static_cast<std::size_t>(put);
      offset += put;
    }
    return true;
  }

 private:
  int fd_ = -1;
};

template <typename T>
struct Word;
template <>
struct Word<float> {
  using Bits = uint32_t;
  static Bits swap(Bits v) { return __builtin_bswap32(v); }
};
template <>
struct Word<double> {
  using Bits = uint64_t;
  static Bits swap(Bits v) { return __builtin_bswap64(v); }
};

// The work buffer of the writers, kept between calls so big writes do not fault in fresh pages each time.
std::vector<uint8_t>& work_buffer() {
  static std::vector<uint8_t> buffer;
  if (buffer.size() < kPieceBytes) buffer.resize(kPieceBytes);
  return buffer;
}

inline float read_scaled(float v, double bscale, double bzero) {
  // The clamp is the float constant 1e20 seen as a double.
  constexpr double kLimit = static_cast<double>(1e20f);
  double d = static_cast<double>(v) * bscale + bzero;
  if (std::isnan(d)) d = 1.0;
  d = std::clamp(d, -kLimit, kLimit);
  return static_cast<float>(d);
}

inline double read_scaled(double v, double bscale, double bzero) { return v * bscale + bzero; }

// Byte reversal of whole words in place; built for AVX2 as well, where it is a byte shuffle per vector.
TELK_VECTOR_CLONES void swap_words(uint32_t* __restrict p, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) p[k] = __builtin_bswap32(p[k]);
}
TELK_VECTOR_CLONES void swap_words(uint64_t* __restrict p, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) p[k] = __builtin_bswap64(p[k]);
}
template <typename T>
void swap_in_place(T* values, std::size_t n) {
  swap_words(reinterpret_cast<typename Word<T>::Bits*>(values), n);
}

// Whether a write may change `file`: under `held`, when the transaction holds it; else when it is no spectrum and
// no FDS file (those change only through their pair's transaction). The refusal names the file.
IoResult may_write(const std::filesystem::path& file, const telk::PairRewrite* held) {
  if (held) {
    if (const telk::Result h = held->holds(file); !h) return IoResult{false, h.message()};
    return {};
  }
  if (std::string refusal = telk::pair_file_refusal(file); !refusal.empty()) return IoResult{false, refusal};
  return {};
}

template <typename T>
IoResult body_io(const std::filesystem::path& file, int64_t offset, std::span<T> data, double bscale, double bzero,
                 telk95::DataMode mode, const telk::PairRewrite* held = nullptr) {
  using Bits = typename Word<T>::Bits;
  const bool scaled = bscale != 1.0 || bzero != 0.0;
  if (mode == telk95::DataMode::Write && scaled && bscale == 0.0)
    return failure(file, "BSCALE 0 cannot scale data for writing");
  // Callers of a scaled write find the array in its stored form afterwards and scale it back themselves, whatever
  // became of the file; so every way out below, refusals included, leaves the whole array scaled.
  auto scale_from = [&](std::size_t k0) {
    if (mode == telk95::DataMode::Write && scaled)
      for (std::size_t k = k0; k < data.size(); ++k)
        data[k] = static_cast<T>((static_cast<double>(data[k]) - bzero) / bscale);
  };
  if (offset < 0) {
    scale_from(0);
    return failure(file, "negative data offset " + std::to_string(offset));
  }
  if (file.empty()) {
    scale_from(0);
    return failure(file, "no file name given");
  }
  // The offset is taken exactly, also off the grid of value widths: moving it back to a word boundary would
  // write over the end of the header (callers pass header lengths and whole rows, which are on the grid).
  const std::size_t count = data.size();
  const std::size_t bytes = count * sizeof(T);

  if (mode == telk95::DataMode::Write) {
    if (IoResult allowed = may_write(file, held); !allowed) {
      scale_from(0);
      return allowed;
    }
    File f;
    // Created when missing, never truncated: a row written into a finished file keeps the rest of it.
    if (!f.open(file, O_WRONLY | O_CREAT)) {
      const std::string reason = errno_text();
      scale_from(0);
      return failure(file, "cannot open for writing (" + reason + ")");
    }
    auto& buffer = work_buffer();
    const std::size_t per_piece = buffer.size() / sizeof(T);
    for (std::size_t k0 = 0; k0 < count; k0 += per_piece) {
      const std::size_t k1 = std::min(count, k0 + per_piece);
      auto* out = reinterpret_cast<Bits*>(buffer.data());
      for (std::size_t k = k0; k < k1; ++k) {
        // The caller's array keeps the stored (scaled) values, as the callers expect.
        if (scaled) data[k] = static_cast<T>((static_cast<double>(data[k]) - bzero) / bscale);
        Bits b;
        std::memcpy(&b, &data[k], sizeof b);
        out[k - k0] = Word<T>::swap(b);
      }
      if (!f.write_at(out, (k1 - k0) * sizeof(T), offset + static_cast<int64_t>(k0 * sizeof(T)))) {
        // A half-scaled array could not be undone, so the rest is scaled as well.
        const std::string reason = errno_text();
        scale_from(k1);
        return failure(file, "cannot write " + std::to_string(bytes) + " data bytes (" + reason + ")");
      }
    }
    return {};
  }

  File f;
  if (!f.open(file, O_RDONLY)) return failure(file, "cannot open for reading (" + errno_text() + ")");
  const int64_t size = f.size();
  if (size < offset + static_cast<int64_t>(bytes))
    return failure(file, "file ends before the " + std::to_string(bytes) + " data bytes at offset " +
                             std::to_string(offset) + " (file has " + std::to_string(size) + " bytes)");
  const bool apply = mode == telk95::DataMode::ReadScaled && scaled;
  const std::size_t per_piece = kPieceBytes / sizeof(T);
  for (std::size_t k0 = 0; k0 < count; k0 += per_piece) {
    const std::size_t k1 = std::min(count, k0 + per_piece);
    T* piece = data.data() + k0;
    if (!f.read_at(piece, (k1 - k0) * sizeof(T), offset + static_cast<int64_t>(k0 * sizeof(T))))
      return failure(file, "cannot read data bytes (" + errno_text() + ")");
    // Swap (and scale) the piece while it is still in cache.
    swap_in_place(piece, k1 - k0);
    if (apply)
      for (std::size_t k = 0; k < k1 - k0; ++k) piece[k] = read_scaled(piece[k], bscale, bzero);
  }
  return {};
}

std::size_t extent(int32_t n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }

template <typename T>
void body_io_entry(const int32_t* H, T* data, const int32_t* naxis1, const int16_t* naxis2, const double* bscale,
                   const double* bzero, const char* mode, int32_t mode_length, const char* file,
                   int32_t file_length) {
  const std::size_t count = extent(*naxis1) * extent(*naxis2);
  const IoResult r = telk95::fits_body_io(telk95::text_argument(file, file_length), *H,
                                          std::span<T>(data, count), *bscale, *bzero,
                                          telk95::data_mode(telk95::text_argument(mode, mode_length)));
  if (!r) telk95::fail(r.message);
}

int32_t round_half_away(float v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(static_cast<double>(v));
  if (r >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (r <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(r);
}

}  // namespace

namespace telk95 {

DataMode data_mode(std::string_view mode) {
  while (!mode.empty() && mode.back() == ' ') mode.remove_suffix(1);
  if (mode == "W") return DataMode::Write;
  if (mode == "R") return DataMode::ReadScaled;
  return DataMode::ReadRaw;
}

IoResult fits_body_io(const std::filesystem::path& file, int64_t offset, std::span<float> data, double bscale,
                      double bzero, DataMode mode) {
  return body_io(file, offset, data, bscale, bzero, mode);
}

IoResult fits_body_io(const std::filesystem::path& file, int64_t offset, std::span<double> data, double bscale,
                      double bzero, DataMode mode) {
  return body_io(file, offset, data, bscale, bzero, mode);
}

IoResult fits_body_write(const telk::PairRewrite& held, const std::filesystem::path& file, int64_t offset,
                         std::span<float> data, double bscale, double bzero) {
  return body_io(file, offset, data, bscale, bzero, DataMode::Write, &held);
}

IoResult read_be_int16_as_float(const std::filesystem::path& file, int64_t offset, std::span<float> out,
                                double bscale, double bzero) {
  if (offset < 0) return failure(file, "negative data offset " + std::to_string(offset));
  File f;
  if (!f.open(file, O_RDONLY)) return failure(file, "cannot open for reading (" + errno_text() + ")");
  const std::size_t count = out.size();
  const int64_t bytes = static_cast<int64_t>(count) * 2;
  if (f.size() < offset + bytes)
    return failure(file, "file ends before the " + std::to_string(bytes) + " data bytes at offset " +
                             std::to_string(offset));
  // The size check above is what keeps `out` unchanged on a bad file; only an I/O error in the middle of the
  // transfer can leave part of it converted, and that is reported.
  const bool guard = int16_range_needs_guard(bscale, bzero);
  auto& buffer = work_buffer();
  const std::size_t per_piece = buffer.size() / 2;
  for (std::size_t k0 = 0; k0 < count; k0 += per_piece) {
    const std::size_t n = std::min(count - k0, per_piece);
    if (!f.read_at(buffer.data(), n * 2, offset + static_cast<int64_t>(k0) * 2))
      return failure(file, "cannot read data bytes (" + errno_text() + ")");
    if (guard)
      convert_be_int16_unguarded(buffer.data(), out.subspan(k0, n), 1.0, 0.0);  // exact; scaled below
    else
      convert_be_int16_unguarded(buffer.data(), out.subspan(k0, n), bscale, bzero);
  }
  // Scaled values that may leave the float range need BZRBSC's two passes; the 16-bit values are exact floats.
  if (guard) apply_bzero_bscale(out, bzero, bscale);
  return {};
}

}  // namespace telk95

extern "C" {

void UNIXFITSBODYIO_R4(const int32_t* H, float* data, const int32_t* naxis1, const int16_t* naxis2,
                       const double* bscale, const double* bzero, const char* mode, int32_t mode_length,
                       const char* file, int32_t file_length) {
  body_io_entry(H, data, naxis1, naxis2, bscale, bzero, mode, mode_length, file, file_length);
}

void UNIXFITSBODYIO_R8(const int32_t* H, double* data, const int32_t* naxis1, const int16_t* naxis2,
                       const double* bscale, const double* bzero, const char* mode, int32_t mode_length,
                       const char* file, int32_t file_length) {
  body_io_entry(H, data, naxis1, naxis2, bscale, bzero, mode, mode_length, file, file_length);
}

void UNIXIOR4(uint8_t* header, const int32_t* H, float* fmat, int32_t* imat, const uint8_t* flags,
              const int32_t* naxis1, const int16_t* naxis2, const double* scale, const char* mode,
              int32_t mode_length, const char* file, int32_t file_length) {
  const std::filesystem::path path = telk95::text_argument(file, file_length);
  const bool writing = telk95::data_mode(telk95::text_argument(mode, mode_length)) == telk95::DataMode::Write;
  const int64_t head = *H;
  const std::size_t columns = extent(*naxis1), rows = extent(*naxis2), count = columns * rows;
  if (head < 0) return telk95::fail("negative header length " + std::to_string(head) + ": " + path.string());
  if (writing && float(*scale) == 0.0f) {
    for (std::size_t j = 0; j < rows; ++j)
      if (flags[j] == 1) return telk95::fail("scale 0 cannot scale the rows to write: " + path.string());
  }
  if (writing)
    if (const IoResult allowed = may_write(path, nullptr); !allowed) return telk95::fail(allowed.message);
  File f;
  if (!f.open(path, writing ? O_RDWR : O_RDONLY))
    return telk95::fail("cannot open " + std::string(writing ? "for writing" : "for reading") + " (" +
                        errno_text() + "): " + path.string());
  const int64_t size = f.size();
  const int64_t need = head + (writing ? 0 : static_cast<int64_t>(count) * 4);
  if (size < need)
    return telk95::fail("file ends before its " + std::string(writing ? "header" : "header and data") + " (" +
                        std::to_string(need) + " bytes needed, " + std::to_string(size) + " present): " +
                        path.string());
  if (head > 0 && !f.read_at(header, static_cast<std::size_t>(head), 0))
    return telk95::fail("cannot read the header (" + errno_text() + "): " + path.string());

  if (writing) {
    const float divisor = static_cast<float>(*scale);
    for (std::size_t j = 0; j < rows; ++j) {
      float* frow = fmat + j * columns;
      const int32_t* irow = imat + j * columns;
      if (flags[j] == 1)
        for (std::size_t i = 0; i < columns; ++i) frow[i] = static_cast<float>(irow[i]) / divisor;
      else
        for (std::size_t i = 0; i < columns; ++i) frow[i] = static_cast<float>(irow[i]);
    }
    auto& buffer = work_buffer();
    const std::size_t per_piece = buffer.size() / 4;
    for (std::size_t k0 = 0; k0 < count; k0 += per_piece) {
      const std::size_t n = std::min(count - k0, per_piece);
      auto* out = reinterpret_cast<uint32_t*>(buffer.data());
      for (std::size_t k = 0; k < n; ++k) {
        uint32_t b;
        std::memcpy(&b, fmat + k0 + k, 4);
        out[k] = __builtin_bswap32(b);
      }
      if (!f.write_at(out, n * 4, head + static_cast<int64_t>(k0) * 4))
        return telk95::fail("cannot write the data (" + errno_text() + "): " + path.string());
    }
    return;
  }

  if (!f.read_at(fmat, count * 4, head))
    return telk95::fail("cannot read the data (" + errno_text() + "): " + path.string());
  for (std::size_t k = 0; k < count; ++k) {
    uint32_t b;
    std::memcpy(&b, fmat + k, 4);
    b = __builtin_bswap32(b);
    std::memcpy(fmat + k, &b, 4);
    imat[k] = round_half_away(fmat[k]);
  }
}

}  // extern "C"
