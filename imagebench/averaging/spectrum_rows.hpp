// Order rows of extracted spectra, read and written in place: FITS spectra (big-endian 32-bit floats, no scaling
// applied), ".200" spectra (little-endian 32-bit integers) and ".100" spectra (little-endian 16-bit integers, each
// written row scaled down on its own when it does not fit 16 bits).
//
// Order k (from 1) of a file with header length H and NAXIS1 values per order lies at byte
// H + (k - 1) * NAXIS1 * 4 (FITS, .200) or H + (k - 1) * NAXIS1 * 2 (.100). Every call opens the file, moves one
// row and closes it again, so callers may interleave calls on many files. A write extends a file whose row lies at
// its end; a read of a row beyond the end of the file fails and leaves the caller's row unchanged. A write into a
// spectrum or an FDS file is refused, naming it (pair_file_refusal), and changes no byte: rows go into the file a
// SpectrumFileBuilder builds, which is put in place under the target's pair.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "common/result.hpp"
#include "common/spectrum_pair.hpp"

namespace telk::imagebench::averaging {

enum class SpectrumKind { Fits, Int200, Int100 };

// Byte offset of order `order` (from 1).
std::int64_t SpectrumRowOffset(SpectrumKind kind, std::int64_t header_length, int order, std::int32_t naxis1);

// FileIO_R4 / FileIO_R4a: one FITS row of 32-bit floats ("R" read, "W" write; any other mode moves nothing).
Result FileIO_R4(const std::filesystem::path& file, std::int32_t header_length, char mode, std::span<float> row,
                 int order);
// FileIO4 / FileIO4a: one .200 row of 32-bit integers.
Result FileIO4(const std::filesystem::path& file, std::int32_t header_length, char mode,
               std::span<std::int32_t> row, int order);
// FileIO2: one .100 row, held as 32-bit integers by the caller. "W" scales the row by 32767 / max|v| (rounded
// halves to even) when its largest magnitude exceeds 32767; the caller's row is not changed.
Result FileIO2(const std::filesystem::path& file, std::int32_t header_length, char mode,
               std::span<std::int32_t> row, int order);

// The 16-bit values FileIO2 writes for a row.
void ScaleRowTo16Bits(std::span<const std::int32_t> row, std::span<std::int16_t> out);

// A result or cleaned copy built beside its target: the header goes into a temporary file in the target's folder,
// keywords and rows are written into it, and commit() pads a FITS data unit with zeros to a multiple of 2880 bytes
// and renames the file over the target. Until then the target is untouched; destroying an uncommitted builder
// removes the temporary file. The target is replaced under its pair (PairRewrite): a folder that stays busy makes
// commit() fail naming the target.
class SpectrumFileBuilder {
 public:
  SpectrumFileBuilder() = default;
  ~SpectrumFileBuilder();
  SpectrumFileBuilder(const SpectrumFileBuilder&) = delete;
  SpectrumFileBuilder& operator=(const SpectrumFileBuilder&) = delete;

  // Starts the file with `header` (the first H bytes of an input).
  Result begin(const std::filesystem::path& target, std::string_view header, SpectrumKind kind,
               std::int32_t naxis1, int orders);
  // Starts from a whole copy of `source` (the copy of a one-file group).
  Result begin_copy(const std::filesystem::path& target, const std::filesystem::path& source);
  // Sets one keyword in the header (UpdateFitsKeyword); the header may grow by a block.
  Result set_keyword(const std::string& keyword, const std::string& value, bool quoted);
  // The multispec entries of the header (a FITS file) given the lengths of the rows written: row k holds data in
  // its pixels 1 .. last[k - 1] alone (fits::LimitApertureLengths), as IRAF then reads it. The header keeps its
  // length, so rows already written stay where they are.
  Result limit_aperture_lengths(std::span<const long> last);
  Result write_row(int order, std::span<float> row);
  Result write_row(int order, std::span<std::int32_t> row);
  // Completes the file and renames it over the target.
  Result commit();
  void discard();

  const std::filesystem::path& temp_path() const { return temp_; }
  const std::filesystem::path& target() const { return target_; }
  std::int32_t header_length() const { return header_length_; }
  bool active() const { return !temp_.empty(); }

 private:
  std::filesystem::path target_;
  std::filesystem::path temp_;
  SpectrumKind kind_ = SpectrumKind::Fits;
  std::int32_t header_length_ = 0;
  std::int32_t naxis1_ = 0;
  int orders_ = 0;
  bool pad_ = false;
};

}  // namespace telk::imagebench::averaging
