// Realfy: converts FITS images to 32-bit float images named "<stem>_r4.fits", optionally dumping the pixels.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "common/file_names.hpp"
#include "common/fits_header.hpp"
#include "common/number_text.hpp"
#include "common/spectrum_pair.hpp"
#include "consoletools/toolkit/image_tools.hpp"
#include "platform/files.hpp"

namespace ct = telk::consoletools;

namespace {

const std::vector<std::string> kUsage = {
    std::string(76, '*'),
    "REALFY  * Program converts FITS-file(s) to BITPIX=-32 format  (real*4)",
    std::string(76, '*'),
    "Program creates new FITS-file(s) (UNIX-type) with the \"_r4\" suffix in name",
    "Usage: Realfy @imageslist|*.fits <DOS> <TXT>",
    "",
    "  where:",
    "   imageslist - file with names of files to be processed",
    "   (leading @ symbol must be used),",
    "   also, a wild card like *.fits can be used.",
    "",
    "   DOS - if images are stored in DOS convention (optional)",
    "   TXT  - ASCII data of INPUT file (order, pixel, intensity)   (optional)",
    "",
    " Examples:",
    "   Realfy @objects",
    "   Realfy *.fits DOS",
    "   Realfy *.fits DOS TXT",
    "   Realfy *.fits TXT",
};

std::string option_word(const std::vector<std::string>& args, size_t i) {
  if (i >= args.size()) return "   ";
  std::string w = args[i].substr(0, 3);
  for (char& ch : w)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return w;
}

template <class T>
T load(const char* p, bool little) {
  T value;
  std::memcpy(&value, p, sizeof(T));
  if (!little) {
    auto* b = reinterpret_cast<unsigned char*>(&value);
    std::reverse(b, b + sizeof(T));
  }
  return value;
}

// Infinities and magnitudes where x - 1 == x are not data. NaN is not either, but it is the float form of "no
// data" and stays NaN in the float output.
bool unusable(double x) { return !std::isnan(x) && x - 1.0 == x; }

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (telk::platform::asks_for_help(args)) {
    ct::print_usage(kUsage, false, std::cout);
    return 0;
  }
  // An unquoted pattern arrives as the names the shell found: they stand in the place of the file argument.
  const telk::platform::WordRun file_run = ct::names_forward(args, 0);
  const std::vector<std::string> file_names = telk::platform::run_words(args, file_run);
  args = telk::platform::fold_run(args, file_run);
  if (args.empty()) {
    ct::print_usage(kUsage, true, std::cout);
    return 1;
  }
  const std::string w1 = option_word(args, 1), w2 = option_word(args, 2);
  const bool dos = w1 == "DOS" || w2 == "DOS";
  const bool txt = w1 == "TXT" || w2 == "TXT";

  ct::FileArgument files = ct::files_of_run(file_names);
  if (files.list_missing) {
    std::cerr << " >> Cannot read the list file " << args[0].substr(1) << '\n';
    return 1;
  }
  if (files.is_pattern) {
    (files.names.empty() ? std::cerr : std::cout) << ' ' << files.names.size() << " files found" << '\n';
    if (files.names.empty()) return 1;
  }
  int failures = 0;
  // The outputs written in this run, by name, with the input each was made from: "a.fits" and "a.fit" both give
  // "a_r4.fits", and the second must not silently replace the first one's conversion.
  std::map<std::string, std::string> written;
  for (const std::string& name : files.names) {
    // The input's pair is held from before it is read, and the output's (below) to its rename; a replacement that
    // a kill left waiting is settled first.
    const telk::PairRewrite input_pair(name);
    if (!input_pair) {
      std::cerr << " >> " << input_pair.problem() << ". Skipped" << '\n';
      ++failures;
      continue;
    }
    // A file that is missing, empty or no FITS file is named for what it is, on standard error.
    if (std::string problem = ct::fits_file_problem(name); !problem.empty() && problem != "has no END card") {
      if (problem == "not found") std::cerr << " >> Cannot find file " << name << '\n';
      else std::cerr << " >> " << name << ' ' << problem << ". Skipped" << '\n';
      ++failures;
      continue;
    }
    ct::ImageKeys keys = ct::get_fits_info(name, true, std::cerr);
    if (keys.status != 0) {
      ++failures;
      continue;
    }
    if (keys.naxis2 < 0 || keys.naxis1 < 0) {
      std::cerr << " >> " << name << " announces a negative NAXIS1 or NAXIS2. Skipped" << '\n';
      ++failures;
      continue;
    }
    // A primary unit without an image (random groups, a header only, data in extensions) is named for what it is.
    if (const std::string problem = ct::primary_unit_problem(name); !problem.empty()) {
      std::cerr << " >> " << name << ' ' << problem << ". Skipped" << '\n';
      ++failures;
      continue;
    }
    // A one-dimensional image (no NAXIS2) is one row; a second axis of length 0 holds no pixels at all, and reading
    // a row there would convert whatever follows the header (an extension's header) into pixels.
    if (keys.naxis2 == 0 && ct::keyword_number(ct::read_header_cards(name).cards, "NAXIS") >= 2) {
      std::cerr << " >> " << name << " has no pixels (NAXIS2 = 0). Skipped" << '\n';
      ++failures;
      continue;
    }
    if (keys.naxis2 <= 0) keys.naxis2 = 1;
    std::cout << ct::image_line(name, keys, 7, 7) << " "
              << (dos ? telk::text::right_align("DOS->UNIX", 10) : std::string("no DOS-UNIX conversion")) << '\n';

    const std::string stem = telk::stem(name);
    const std::string output = stem + "_r4.fits";
    const std::string dump = stem + ".txt";
    const std::string output_key = std::filesystem::path(output).lexically_normal().string();
    if (auto earlier = written.find(output_key); earlier != written.end()) {
      std::cerr << " >> " << name << " would replace " << output << ", written for " << earlier->second
                << ". Skipped" << '\n';
      ++failures;
      continue;
    }

    int size = 0;
    switch (keys.bitpix) {
      case 16: size = 2; break;
      case 32: case -32: size = 4; break;
      case -64: size = 8; break;
      default:
        std::cerr << "BITPIX= " << keys.bitpix << " NOT SUPPORTED. SUPPORTED BITPIX ARE 16, 32, -32, -64 " << name
                  << '\n';
        ++failures;
        continue;
    }
    if (keys.naxis1 <= 0) {
      // Without a pixel count the output would be a header that announces data it does not hold.
      std::cerr << " >> NAXIS1 missing or not positive in " << name << ". Skipped" << '\n';
      ++failures;
      continue;
    }
    if (keys.planes != 1) {
      // The output holds one image of two axes behind the copied header; the planes of further axes would be lost.
      std::cerr << " >> " << name << " has axes beyond the second. Skipped" << '\n';
      ++failures;
      continue;
    }
    auto content = ct::read_whole_file(name);
    const std::uint64_t count = static_cast<std::uint64_t>(keys.naxis1) * static_cast<std::uint64_t>(keys.naxis2);
    // Compared by division: count x 8 bytes can pass 2^64 for sizes a header may claim.
    const std::uint64_t length = content ? content->size() : 0;
    const std::uint64_t header_length = static_cast<std::uint64_t>(keys.header_length);
    if (!content || length < header_length || count > (length - header_length) / static_cast<std::uint64_t>(size)) {
      std::cerr << " >> File " << name << " is shorter than its header announces. Skipped" << '\n';
      ++failures;
      continue;
    }
    const char* raw = content->data() + keys.header_length;
    ct::FloatImage out(count);
    std::string text;
    const double bscale = keys.bscale, bzero = keys.bzero;
    auto dump_line = [&](std::uint64_t i, const std::string& value) {
      const std::uint64_t order = i / static_cast<std::uint64_t>(keys.naxis1) + 1;
      const std::uint64_t pixel = i % static_cast<std::uint64_t>(keys.naxis1) + 1;
      text += std::to_string(order) + " " + std::to_string(pixel) + " " + value + "\r\n";
    };
    if (keys.bitpix == 16 || keys.bitpix == 32) {
      for (std::uint64_t i = 0; i < count; ++i) {
        double v = keys.bitpix == 16 ? load<std::int16_t>(raw + 2 * i, dos) : load<std::int32_t>(raw + 4 * i, dos);
        double physical = v * bscale + bzero;
        if (txt) {
          std::int64_t whole = telk::text::truncate_toward_zero(physical);
          // The dump of 16-bit images holds the integer in 16 bits, as it always did: large values wrap.
          if (keys.bitpix == 16) whole = static_cast<std::int16_t>(static_cast<std::uint16_t>(whole & 0xFFFF));
          dump_line(i, std::to_string(whole));
        }
        // A pixel holding the BLANK value has no data: NaN in the float image, whose header has no BLANK card.
        out[i] = keys.blank_card > 0 && v == keys.blank ? std::numeric_limits<float>::quiet_NaN()
                                                        : static_cast<float>(physical);
      }
    } else if (keys.bitpix == -32) {
      for (std::uint64_t i = 0; i < count; ++i) {
        double x = load<float>(raw + 4 * i, dos);
        if (unusable(x)) x = 0.0;
        out[i] = static_cast<float>(x * bscale + bzero);
        if (txt) dump_line(i, telk::text::general_text_leading_zero(out[i], telk::text::FloatWidth::Single));
      }
    } else {
      double lo = 1e200, hi = -1e200;
      std::vector<double> values(count);
      for (std::uint64_t i = 0; i < count; ++i) {
        double x = load<double>(raw + 8 * i, dos);
        if (txt) dump_line(i, telk::text::general_text_leading_zero(x * bscale + bzero));
        if (unusable(x)) x = 0.0;
        values[i] = x;
        lo = std::min(lo, x * bscale + bzero);
        hi = std::max(hi, x * bscale + bzero);
      }
      // The values' span must stay below about 4.7e9; the line is a warning, shown only when the span is larger.
      if (hi - lo >= 4.7e9)
        std::cerr << "(max-min must less than some 4.7e+9)! min & max found are " << ct::free_number(lo) << " "
                  << ct::free_number(hi) << '\n';
      for (std::uint64_t i = 0; i < count; ++i)
        out[i] = static_cast<float>(bscale * static_cast<double>(static_cast<float>(values[i])) + bzero);
    }
    if (!txt) std::cout << ' ' << w1 << ' ' << w2 << " no dump" << '\n';

    std::string bytes = content->substr(0, static_cast<size_t>(keys.header_length));
    auto replace = [&](int k, const char* card_text) {
      if (k > 0) bytes.replace(static_cast<size_t>(k - 1) * ct::kCardBytes, ct::kCardBytes, ct::card(card_text));
    };
    replace(keys.bitpix_card, "BITPIX  =                  -32 /");
    replace(keys.bzero_card, "BZERO   =                 0.00 / real = tape*bscale + bzero");
    replace(keys.bscale_card, "BSCALE  =             1.000000 / real = tape*bscale + bzero");
    ct::blank_out_blank_card(bytes, keys);
    // The sums of the input's header and data do not hold for the new file.
    telk::fits::blank_out_cards(bytes, telk::fits::is_checksum_keyword);
    ct::append_floats(bytes, out, ct::ByteOrder::Big);
    ct::pad_to_block(bytes);
    // Units behind the primary (extensions such as SCI and ERR) are carried over as they are.
    bytes += ct::units_behind_primary(*content, header_length, count * static_cast<std::uint64_t>(size));
    // The dump is written in the same change as the output: the transaction names both.
    const telk::PairRewrite output_pair(txt ? std::vector<std::filesystem::path>{output, dump}
                                            : std::vector<std::filesystem::path>{output},
                                        telk::PairRewrite::Together{});
    if (!output_pair) {
      std::cerr << " >> " << output_pair.problem() << ". Skipped" << '\n';
      ++failures;
      continue;
    }
    if (!ct::write_whole_file(output_pair, output, bytes, std::cerr)) {
      ++failures;
      continue;
    }
    written.emplace(output_key, name);
    if (txt) {
      // An input named "<stem>.txt" would be replaced by its own dump.
      std::error_code same_ec;
      if (std::filesystem::equivalent(dump, name, same_ec)) {
        std::cerr << " >> The dump " << dump << " would replace its input. No dump written" << '\n';
        ++failures;
      } else if (!ct::write_whole_file(output_pair, dump, text, std::cerr)) {
        ++failures;
      }
    }
  }
  if (failures > 0) {
    std::cerr << ' ' << failures << " file(s) failed" << '\n';
    return 1;
  }
  return 0;
}
