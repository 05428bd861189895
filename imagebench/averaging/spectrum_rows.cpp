/*
 * Moves one order row at a time between memory and a spectrum file, and builds result files beside
 * their target before renaming them into place. The integer formats share one little-endian mover,
 * while float rows go through the numlib body routine; both get their position from the same
 * offset formula. A builder runs from begin or begin_copy through keywords and rows to commit. Its
 * row offsets use the header length held at that moment, which set_keyword refreshes. An empty
 * temp_ path marks a builder with nothing under construction, and the editing steps and commit
 * refuse to run then.
 */
#include "imagebench/averaging/spectrum_rows.hpp"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "common/atomic_file.hpp"
#include "common/fits_keyword_writer.hpp"
#include "common/multispec_wcs.hpp"
#include "common/number_text.hpp"
#include "common/temporary_files.hpp"
#include "imagebench/fitsheader/fits_card_readers.hpp"
#include "numlib/include/fits_io.h"
#include "numlib/include/telk95.h"

namespace telk::imagebench::averaging {
namespace fs = std::filesystem;

namespace {

Result failure(const fs::path& file, const std::string& what) {
  return Result::failure(what + " " + file.string());
}

// Opens for reading and writing, creating the file when it does not exist.
bool open_update(std::fstream& f, const fs::path& file) {
  // Opening with in and out neither creates nor truncates, so the other rows of an existing file
  // survive. A missing file is first made through an append stream, which would not empty a file
  // either, and then opened again.
  f.open(file, std::ios::in | std::ios::out | std::ios::binary);
  if (f) return true;
  { std::ofstream create(file, std::ios::binary | std::ios::app); }
  f.clear();
  f.open(file, std::ios::in | std::ios::out | std::ios::binary);
  return static_cast<bool>(f);
}

// Moves words of one integer type byte by byte, so the file layout does not depend on the byte
// order of the machine. Any mode other than R or W succeeds without touching the file or the
// words.
template <class Word>
Result move_little_endian(const fs::path& file, std::int64_t offset, char mode, std::span<Word> words) {
  if (mode != 'R' && mode != 'W') return Result::success();
  std::vector<unsigned char> bytes(words.size() * sizeof(Word));
  if (mode == 'R') {
    std::ifstream f(file, std::ios::binary);
    if (!f) return failure(file, "cannot open");
    f.seekg(offset);
    // The whole row is read into the byte buffer before any word is decoded, so a short read fails
    // with the caller's words unchanged.
    if (!f.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
      return failure(file, "row beyond the end of");
    }
    // The lowest byte comes first: bytes 0xFE 0xFF give 0xFFFE, which as a signed 16-bit word is
    // -2.
    for (std::size_t i = 0; i < words.size(); ++i) {
      std::uint64_t u = 0;
      for (std::size_t b = 0; b < sizeof(Word); ++b) u |= static_cast<std::uint64_t>(bytes[i * sizeof(Word) + b]) << (8 * b);
      words[i] = static_cast<Word>(static_cast<std::make_unsigned_t<Word>>(u));
    }
    return Result::success();
  }
  // A spectrum or an FDS file changes only through its pair's transaction; the builder's own file is neither.
  if (std::string refusal = pair_file_refusal(file); !refusal.empty()) return Result::failure(refusal);
  for (std::size_t i = 0; i < words.size(); ++i) {
    auto u = static_cast<std::uint64_t>(static_cast<std::make_unsigned_t<Word>>(words[i]));
    for (std::size_t b = 0; b < sizeof(Word); ++b) bytes[i * sizeof(Word) + b] = static_cast<unsigned char>(u >> (8 * b));
  }
  std::fstream f;
  if (!open_update(f, file)) return failure(file, "cannot write");
  f.seekp(offset);
  if (!f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())) || !f.flush()) {
    return failure(file, "cannot write");
  }
  return Result::success();
}

}  // namespace

std::int64_t SpectrumRowOffset(SpectrumKind kind, std::int64_t header_length, int order, std::int32_t naxis1) {
  const std::int64_t width = kind == SpectrumKind::Int100 ? 2 : 4;
  // The product is formed in 64 bits, so it cannot overflow 32 bits. With a header of 2880 bytes
  // and 2048 values per order, order 3 starts at 2880 + 2 * 2048 * 4 = 19264, or at 2880 + 2 *
  // 2048 * 2 = 11072 for Int100.
  return header_length + static_cast<std::int64_t>(order - 1) * naxis1 * width;
}

Result FileIO_R4(const fs::path& file, std::int32_t header_length, char mode, std::span<float> row, int order) {
  if (mode != 'R' && mode != 'W') return Result::success();
  const std::int64_t offset =
      SpectrumRowOffset(SpectrumKind::Fits, header_length, order, static_cast<std::int32_t>(row.size()));
  // The body routine takes its start as a 32-bit integer, so a larger offset must be refused
  // before the narrowing below.
  if (offset > INT32_MAX) return failure(file, "row beyond 2 GB in");
  // The row's own offset is passed in place of the header length, with a single row as the second
  // dimension, so the routine moves just this order.
  const auto H = static_cast<std::int32_t>(offset);
  const auto n1 = static_cast<std::int32_t>(row.size());
  const std::int16_t n2 = 1;
  const double bscale = 1.0, bzero = 0.0;
  const char m[1] = {mode};
  const std::string name = file.string();
  // The routine returns no status; a failure is asked for afterwards. Clearing first keeps an
  // earlier failure from being taken for one of this call.
  telk95_clear_failure();
  UNIXFITSBODYIO_R4(&H, row.data(), &n1, &n2, &bscale, &bzero, m, 1, name.data(),
                    static_cast<std::int32_t>(name.size()));
  if (telk95_failed()) return Result::failure(telk95_failure_text());
  return Result::success();
}

Result FileIO4(const fs::path& file, std::int32_t header_length, char mode, std::span<std::int32_t> row,
               int order) {
  return move_little_endian(file,
                            SpectrumRowOffset(SpectrumKind::Int200, header_length, order,
                                              static_cast<std::int32_t>(row.size())),
                            mode, row);
}

void ScaleRowTo16Bits(std::span<const std::int32_t> row, std::span<std::int16_t> out) {
  double largest = -1e20;
  // The magnitude is taken in double because the absolute value of the smallest 32-bit integer
  // does not fit in 32 bits.
  for (std::int32_t v : row) largest = std::max(largest, std::fabs(static_cast<double>(v)));
  if (largest > 32767) {
    const double f = 32767.0 / largest;
    for (std::size_t i = 0; i < row.size(); ++i) {
      out[i] = static_cast<std::int16_t>(text::round_half_even(row[i] * f));
    }
  } else {
    for (std::size_t i = 0; i < row.size(); ++i) out[i] = static_cast<std::int16_t>(row[i]);
  }
}

// Goes through a 16-bit work row in both directions, so a failed read leaves the caller's row
// alone. The scale factor is not stored, so a row that was scaled on writing reads back as its
// scaled values.
Result FileIO2(const fs::path& file, std::int32_t header_length, char mode, std::span<std::int32_t> row,
               int order) {
  const std::int64_t offset =
      SpectrumRowOffset(SpectrumKind::Int100, header_length, order, static_cast<std::int32_t>(row.size()));
  std::vector<std::int16_t> work(row.size());
  if (mode == 'R') {
    if (Result r = move_little_endian(file, offset, mode, std::span<std::int16_t>(work)); !r) return r;
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = work[i];
    return Result::success();
  }
  if (mode != 'W') return Result::success();
  ScaleRowTo16Bits(row, work);
  return move_little_endian(file, offset, mode, std::span<std::int16_t>(work));
}

// ---------------------------------------------------------------------------------------------------------------

SpectrumFileBuilder::~SpectrumFileBuilder() { discard(); }

// Can be called repeatedly: the first call clears temp_ and later ones return at once. Removal
// errors, such as a file that is already gone, are ignored.
void SpectrumFileBuilder::discard() {
  if (temp_.empty()) return;
  std::error_code ec;
  fs::remove(temp_, ec);
  fs::remove(fs::path(temp_.string() + ".tmp"), ec);
  temp_.clear();
}

Result SpectrumFileBuilder::begin(const fs::path& target, std::string_view header, SpectrumKind kind,
                                  std::int32_t naxis1, int orders) {
  discard();
  target_ = target;
  kind_ = kind;
  naxis1_ = naxis1;
  orders_ = orders;
  pad_ = kind == SpectrumKind::Fits;
  header_length_ = static_cast<std::int32_t>(header.size());
  // The temporary file lies in the target's folder so that commit can put it in place by a plain
  // rename.
  temp_ = temporary_path_beside(target, "part");
  // An averaged spectrum runs along the first axis: a DISPAXIS its input took from a raw frame says 1 here.
  std::string head(header);
  // header_length_ was taken from the header as given, so this step must not lengthen it; with
  // add_when_missing off, a header without the card gets none.
  if (kind == SpectrumKind::Fits && !head.empty()) {
    fits::KeywordWriteOptions options;
    options.blank_apostrophes_for_number = true;
    options.add_when_missing = false;
    (void)fits::write_keyword_in_header(head, "DISPAXIS", " 1", false, options);
  }
  std::ofstream f(temp_, std::ios::binary | std::ios::trunc);
  if (!f || !f.write(head.data(), static_cast<std::streamsize>(head.size())) || !f.flush()) {
    f.close();
    discard();
    return Result::failure("cannot write " + target.string());
  }
  return Result::success();
}

Result SpectrumFileBuilder::begin_copy(const fs::path& target, const fs::path& source) {
  // A folder opens as a stream on Linux, and reading it throws.
  std::error_code ec;
  if (!fs::is_regular_file(source, ec)) return Result::failure("cannot read " + source.string());
  std::ifstream in(source, std::ios::binary);
  if (!in) return Result::failure("cannot read " + source.string());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return Result::failure("cannot read " + source.string());
  // The whole file is passed as the header, and the kind Int200 keeps begin from editing a
  // DISPAXIS card or asking for padding. The copy therefore starts byte for byte equal to the
  // source.
  if (Result r = begin(target, bytes, SpectrumKind::Int200, 0, 0); !r) return r;
  pad_ = false;
  // begin took the size of the whole file as the header length; that is not a header length, so it
  // is reset.
  header_length_ = 0;
  return Result::success();
}

Result SpectrumFileBuilder::set_keyword(const std::string& keyword, const std::string& value, bool quoted) {
  if (temp_.empty()) return Result::failure("no file under construction");
  std::uint8_t status = 0;
  std::int32_t h = header_length_;
  // The file under construction is this builder's own: the pair of the target is held only for the rename.
  UpdateFitsKeyword(PairRewrite(temp_), status, keyword, value, quoted ? 1 : 0, temp_, h);
  if (status != 1) return Result::failure("cannot set " + keyword + " in " + target_.string());
  header_length_ = h;
  return Result::success();
}

Result SpectrumFileBuilder::limit_aperture_lengths(std::span<const long> last) {
  if (temp_.empty()) return Result::failure("no file under construction");
  if (kind_ != SpectrumKind::Fits || header_length_ <= 0) return Result::success();
  std::fstream f(temp_, std::ios::binary | std::ios::in | std::ios::out);
  std::string header(static_cast<std::size_t>(header_length_), '\0');
  if (!f || !f.read(header.data(), static_cast<std::streamsize>(header.size())))
    return Result::failure("cannot write " + target_.string());
  // Zero ends the step without rewriting the header.
  if (fits::LimitApertureLengths(header, last) == 0) return Result::success();
  // The stream was just read up to the end of the header, so it must be repositioned before
  // writing, here to overwrite the same bytes.
  f.seekp(0);
  if (!f.write(header.data(), static_cast<std::streamsize>(header.size())) || !f.flush())
    return Result::failure("cannot write " + target_.string());
  return Result::success();
}

Result SpectrumFileBuilder::write_row(int order, std::span<float> row) {
  std::vector<float> copy(row.begin(), row.end());  // a write never changes the caller's row
  // The offset comes from the length of the row passed, not from naxis1_, so every row of a file
  // must have the same length or orders would overlap or leave gaps.
  return FileIO_R4(temp_, header_length_, 'W', copy, order);
}

Result SpectrumFileBuilder::write_row(int order, std::span<std::int32_t> row) {
  if (kind_ == SpectrumKind::Int100) return FileIO2(temp_, header_length_, 'W', row, order);
  return FileIO4(temp_, header_length_, 'W', row, order);
}

Result SpectrumFileBuilder::commit() {
  if (temp_.empty()) return Result::failure("no file under construction");
  std::error_code ec;
  if (pad_) {
    const std::int64_t data_end = static_cast<std::int64_t>(header_length_) +
                                  static_cast<std::int64_t>(naxis1_) * orders_ * 4;
    // Rounds up to whole 2880-byte blocks: a 5760-byte header with 50 orders of 2048 floats ends
    // at 415360 and is padded to 417600. An exact multiple stays as it is.
    const std::int64_t padded = (data_end + 2879) / 2880 * 2880;
    const auto size = static_cast<std::int64_t>(fs::file_size(temp_, ec));
    if (ec) return Result::failure("cannot write " + target_.string());
    // The file is only ever lengthened here. Trailing orders that were not written also become
    // zeros, since the end is computed from the declared number of orders.
    if (size < padded) {
      fs::resize_file(temp_, static_cast<std::uintmax_t>(padded), ec);  // the new bytes read as zeros
      if (ec) return Result::failure("cannot write " + target_.string() + ": " + ec.message());
    }
  }
  // The bytes reach the disk before the name changes, so a crash leaves the old target or the whole new one.
  if (const int fd = ::open(temp_.c_str(), O_RDWR); fd >= 0) {
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!synced) return Result::failure("cannot write " + target_.string());
  } else {
    return Result::failure("cannot write " + target_.string());
  }
  // The target is replaced under its pair: a program that holds it makes the commit wait, or fail naming it.
  const PairRewrite held(target_);
  if (!held) return Result::failure(held.problem());
  fs::rename(temp_, target_, ec);
  if (ec) return Result::failure("cannot write " + target_.string() + ": " + ec.message());
  // After the rename the temporary name is gone, and clearing it makes the destructor do nothing.
  // On the failures above it stays set, so discard or the destructor still removes the file.
  temp_.clear();
  return Result::success();
}

}  // namespace telk::imagebench::averaging
