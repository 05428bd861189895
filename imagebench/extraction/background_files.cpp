// The background image files: see background_files.hpp.
#include "imagebench/extraction/background_files.hpp"

#include <bit>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "common/atomic_file.hpp"
#include "common/file_names.hpp"
#include "common/local_time.hpp"
#include "common/fits_card.hpp"
#include "common/fits_header.hpp"
#include "common/fits_keyword_writer.hpp"
#include "common/number_text.hpp"
#include "imagebench/fitsheader/output_fds_rule.hpp"

namespace telk::extraction {
namespace {

constexpr std::size_t kBlock = 2880;

// The data unit in the layout of the file that was read: turned back when the image was turned on reading.
// Big-endian 32-bit floats, zero-padded to whole blocks.
std::string DataUnit(const Matrix<float>& pixels, bool transposed) {
  const std::size_t n1 = pixels.size1(), n2 = pixels.size2();
  std::string bytes;
  bytes.reserve(n1 * n2 * 4 + kBlock);
  auto put = [&](float v) {
    const std::uint32_t u = __builtin_bswap32(std::bit_cast<std::uint32_t>(v));
    bytes.append(reinterpret_cast<const char*>(&u), 4);
  };
  if (transposed) {
    // The file's row j holds the memory column j.
    for (std::size_t x = 1; x <= n1; ++x)
      for (std::size_t y = 1; y <= n2; ++y) put(pixels(x, y));
  } else {
    for (std::size_t y = 1; y <= n2; ++y)
      for (std::size_t x = 1; x <= n1; ++x) put(pixels(x, y));
  }
  bytes.append((kBlock - bytes.size() % kBlock) % kBlock, '\0');
  return bytes;
}

// A header copy as whole blocks (a copy that is not is filled up with blanks).
std::string WholeBlocks(std::string_view header) {
  std::string h(header);
  h.append((kBlock - h.size() % kBlock) % kBlock, ' ');
  return h;
}

// The image's header copy without the cards that no longer describe a file of floats: BLANK (integer pixels
// only), the raw frame's CHECKSUM and DATASUM (they would call the new file corrupt) and, where the file is
// declared two-dimensional, NAXIS3 and up.
std::string FloatHeader(std::string_view header_copy, bool two_axes) {
  return fits::without_cards(WholeBlocks(header_copy), [two_axes](std::string_view keyword) {
    const bool higher_axis = two_axes && keyword.size() > 5 && keyword.substr(0, 5) == "NAXIS" &&
                             keyword.find_first_not_of("0123456789", 5) == std::string_view::npos &&
                             keyword.substr(5) != "1" && keyword.substr(5) != "2";
    return keyword == "BLANK" || fits::is_checksum_keyword(keyword) || higher_axis;
  });
}

std::string Plain(double v) { return text::general_text_leading_zero(v); }

// The object name right-aligned in a field of at least 10 characters.
std::string ObjectField(std::string_view object) { return text::right_align(object, 10); }

struct Keyword {
  const char* name;
  std::string value;
  bool quoted;
};

// Sets the keywords in the header in memory (the keyword writer's rules, as on a file: a full header grows by a
// block in front of the data) and writes the file once, as a temporary beside the target renamed over it when
// complete.
Result WriteWithKeywords(const PairRewrite& held, const std::string& path, std::string header,
                         const std::string& data, const std::vector<Keyword>& keywords) {
  fits::HeaderCardEditor editor(header);
  for (const Keyword& k : keywords) {
    const fits::KeywordWriteResult w = editor.set(k.name, k.value, k.quoted);
    if (!w.ok()) {
      return Result::failure("cannot set " + std::string(k.name) + " in " + path +
                             (w.message.empty() ? "" : ": " + w.message));
    }
  }
  return write_output(held, path, header + data, imagebench::ReplacedFdsOf(imagebench::ImageOutput::frame));
}

std::vector<Keyword> MethodKeywords(const BackgroundFileInfo& info) {
  return {
      {"TELK-YCUT-METHOD", info.ycut_method, true},
      {"TELK-YCUT-SPLINE3-ORDER", Plain(info.ycut_spline_order), true},
      {"TELK-YCUT-SPLINE3-MAXITER", Plain(info.ycut_clip_iterations), true},
      {"TELK-XFIT-METHOD", info.xfit_method, true},
      {"TELK-XFIT-SPLINE3-ORDER", Plain(info.spline_deg_x), true},
      {"TELK-XFIT-SPLINE3-MAXITER", Plain(info.spline_deg_x_max_iter), true},
      {"TELK-CLEAN-COSMICS", info.clean_cosmics ? "True" : "False", true},
      {"TELK-CLEAN-CHUNKSIZE", Plain(info.clean_chunk_size), false},
      {"TELK-CLEAN-SIGMA", Plain(info.clean_sigma), false},
  };
}

// The header of an image read without one: fixed cards, the record of the fits, a standard END.
ResultOf<std::string> FreshHeader(std::size_t naxis1, std::size_t naxis2, const BackgroundFileInfo& info) {
  // The object name as a FITS text (an apostrophe doubled); one that a header cannot hold is refused.
  const ResultOf<std::string> object = fits::quote_text(ObjectField(info.object));
  if (!object) return Result::failure("the object name: " + object.message());
  const std::vector<std::string> cards = {
      "SIMPLE  =                    T          / Standard FITS format",
      "BITPIX  =                  -32          / # of bits storing pix values",
      "NAXIS   =                    2          / # of axes in frame",
      "NAXIS1  =              " + text::right_align(std::to_string(naxis1), 7) + "          / # pixels/axis",
      "NAXIS2  =              " + text::right_align(std::to_string(naxis2), 7) + "          / # pixels/axis",
      "BSCALE  =                  1.0          / pixel=FITS*BSCALE+BZERO",
      "BZERO   =                  0.0          / pixel=FITS*BSCALE+BZERO",
      "OBJECT  =   " + object.value() + "                / Star(object) name",
      "TELK-YCUT-METHOD= " + info.ycut_method,
      "TELK-YCUT-SPLINE3-ORDER= " + Plain(info.ycut_spline_order),
      "TELK-YCUT-SPLINE3-MAXITER= " + Plain(info.ycut_clip_iterations),
      "TELK-XFIT-METHOD= " + info.xfit_method,
      "TELK-XFIT-SPLINE3-ORDER= " + Plain(info.spline_deg_x),
      "TELK-XFIT-SPLINE3-MAXITER= " + Plain(info.spline_deg_x_max_iter),
      std::string("TELK-CLEAN-COSMICS=") + (info.clean_cosmics ? "True" : "False"),
      "HISTORY = BACKGROUND IMAGE MADE BY TELK95 " + history_date_time(info.now),
  };
  std::string header;
  for (const std::string& c : cards) header += fits::pad_card(c);
  header += fits::end_card();
  return WholeBlocks(header);
}

}  // namespace

std::string BackgroundImagePath(std::string_view image_path) {
  return stem(text::trim_blanks(image_path)) + "_sky.fits";
}

std::string SubtractedImagePath(std::string_view image_path) {
  const std::string path(text::trim_blanks(image_path));
  return join_path(folder_of(path), "s" + file_name(path));
}

Result WriteBackgroundImage(const PairRewrite& held, const std::string& path, const Matrix<float>& model,
                            std::string_view header_copy, bool transposed, const BackgroundFileInfo& info) {
  if (!held) return Result::failure(held.problem());
  const std::string data = DataUnit(model, transposed);
  if (header_copy.size() < kBlock) {
    const std::size_t file_naxis1 = transposed ? model.size2() : model.size1();
    const std::size_t file_naxis2 = transposed ? model.size1() : model.size2();
    const ResultOf<std::string> header = FreshHeader(file_naxis1, file_naxis2, info);
    if (!header) return Result::failure(path + " is not written: " + header.message());
    return write_output(held, path, header.value() + data, imagebench::ReplacedFdsOf(imagebench::ImageOutput::frame));
  }
  std::vector<Keyword> keywords = {
      {"BITPIX", " -32", false},
      {"NAXIS", " 2", false},
      {"BSCALE", " 1.0", false},
      {"BZERO", " 0.0", false},
      {"OBJECT", ObjectField(info.object), true},
  };
  for (Keyword& k : MethodKeywords(info)) keywords.push_back(std::move(k));
  keywords.push_back({"HISTORY", "BACKGROUND IMAGE BY TELK95 " + history_date_time(info.now), true});
  return WriteWithKeywords(held, path, FloatHeader(header_copy, true), data, keywords);
}

Result WriteSubtractedImage(const PairRewrite& held, const std::string& path, const Matrix<float>& image,
                            std::string_view header_copy, bool transposed, const BackgroundFileInfo& info) {
  if (!held) return Result::failure(held.problem());
  if (header_copy.size() < kBlock)
    return Result::failure("the image has no FITS header: " + path + " is not written");
  std::vector<Keyword> keywords = {
      {"BITPIX", " -32", false},
      {"BSCALE", " 1.0", false},
      {"BZERO", " 0.0", false},
  };
  for (Keyword& k : MethodKeywords(info)) keywords.push_back(std::move(k));
  keywords.push_back({"HISTORY", "SCATTERED LIGHT REMOVED BY TELK95 " + history_date_time(info.now), true});
  return WriteWithKeywords(held, path, FloatHeader(header_copy, false), DataUnit(image, transposed), keywords);
}

}  // namespace telk::extraction
