// Copies of the loaded image: see image_copy_writer.hpp.
#include "imagebench/image/image_copy_writer.hpp"

#include <bit>
#include <cstring>

#include "common/atomic_file.hpp"
#include "common/fits_header.hpp"
#include "common/fits_keyword_writer.hpp"

namespace telk::imagebench {

// Builds a copy of an image in three parts: CopyHeaderFor patches the header, the Encode functions
// turn the pixel matrix into data bytes, and WriteImageFile puts both into one padded file. The
// header is edited card for card in a copy of the caller's text, so its length never changes. The
// two encoders share one loop and differ only in how a pixel becomes bytes.
ResultOf<std::string> CopyHeaderFor(std::string header,
                                    const std::vector<std::pair<std::string_view, std::string_view>>& numbers) {
  const fits::HeaderCards cards = fits::parse_header(header);
  if (!cards.ok() || cards.end_card == 0) return Result::failure("the header has no END card");
  for (const auto& [keyword, value] : numbers) {
    const int n = cards.find(keyword);
    if (n == 0) {
      if (keyword == "BITPIX") return Result::failure("the header has no BITPIX card");
      continue;
    }
    const ResultOf<std::string> card = fits::updated_card(cards.card(n), keyword, value, false);
    if (!card) return Result::failure(card.message());
    // Card numbers start at 1, so card 3 occupies bytes 160 to 239.
    header.replace(static_cast<std::size_t>(n - 1) * 80, 80, card.value());
  }
  fits::blank_out_cards(header, [](std::string_view keyword) {
    return keyword == "BLANK" || fits::is_checksum_keyword(keyword);
  });
  return header;
}

namespace {

// Writes the file's first axis fastest; `put` must fill exactly `width` bytes. Transposed, the
// matrix's second index runs fastest: (1,1), (1,2), and so on before (2,1).
template <class T, class Put>
std::string encode(const Matrix<T>& pixels, bool transposed, std::size_t width, Put put) {
  const std::size_t cols = transposed ? pixels.size2() : pixels.size1();
  const std::size_t rows = transposed ? pixels.size1() : pixels.size2();
  std::string data(cols * rows * width, '\0');
  char* out = data.data();
  for (std::size_t r = 1; r <= rows; ++r)
    for (std::size_t c = 1; c <= cols; ++c, out += width) put(transposed ? pixels(r, c) : pixels(c, r), out);
  return data;
}

}  // namespace

std::string EncodeFloatPixels(const Matrix<float>& pixels, bool transposed, double bzero, double bscale,
                              bool big_endian) {
  // A zero scale would divide by zero, so it counts as 1.
  if (bscale == 0.0) bscale = 1.0;
  return encode(pixels, transposed, 4, [&](float v, char* out) {
    // With bzero 100 and bscale 2, a pixel of 110 is stored as 5.
    const float stored = static_cast<float>((static_cast<double>(v) - bzero) / bscale);
    std::uint32_t bits = std::bit_cast<std::uint32_t>(stored);
    if (big_endian) bits = ((bits & 0xFFu) << 24) | ((bits & 0xFF00u) << 8) | ((bits >> 8) & 0xFF00u) | (bits >> 24);
    std::memcpy(out, &bits, 4);
  });
}

std::string EncodeBytePixels(const Matrix<std::uint8_t>& pixels, bool transposed) {
  return encode(pixels, transposed, 1, [](std::uint8_t v, char* out) { *out = static_cast<char>(v); });
}

Result WriteImageFile(const PairRewrite& held, const std::filesystem::path& target, std::string_view header,
                      std::string_view data) {
  if (Result h = held.holds(target); !h) return h;
  const std::size_t total = header.size() + data.size();
  // The outer remainder makes a full block need no padding: 5760 bytes give 0, 3000 give 2760.
  const std::string padding((2880 - total % 2880) % 2880, '\0');
  AtomicFileWriter w;
  if (auto r = w.open(target); !r) return r;
  w.write(header);
  w.write(data);
  w.write(padding);
  return commit_output(held, w);
}

}  // namespace telk::imagebench
