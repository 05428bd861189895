// Plusk: adds a constant to every value of the two-dimensional FITS spectra matching a pattern, in place,
// keeping the input as a ".old" copy.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "common/fits_header.hpp"
#include "common/number_text.hpp"
#include "common/spectrum_pair.hpp"
#include "consoletools/toolkit/image_tools.hpp"
#include "platform/files.hpp"

namespace ct = telk::consoletools;

namespace {

void usage() {
  const std::string wide(55, ' ');
  auto padded = [](std::string s) {
    s.resize(55, ' ');
    return s;
  };
  for (const std::string& line :
       {std::string(54, '*') + " ", padded(" PLUSK * PLUSK constant wildcard"), std::string(54, '*') + " ", wide,
        padded(" Program works with fits-type spectra"), wide, padded(" Example: Plusk -200.5 *.fits")})
    std::cout << ' ' << line << '\n';
}

// Free-form items end at the first blank, comma or slash.
std::string free_item(const std::string& argument) {
  auto end = argument.find_first_of(" ,/");
  return argument.substr(0, end);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const bool help = telk::platform::asks_for_help(args);
  // The file argument: a quoted pattern, or the names the shell expanded an unquoted one into.
  const telk::platform::WordRun run = telk::platform::run_to_end(args, 1);
  const std::vector<std::string> run_names = telk::platform::run_words(args, run);
  args = telk::platform::fold_run(args, run);
  if (args.size() != 2 || help) {
    usage();
    return help ? 0 : 1;
  }
  // The constant: the item up to the first blank, comma or slash, wholly a number that is finite in 32 bits.
  const std::string item = free_item(args[0]);
  const telk::text::LeadingNumber number = telk::text::parse_leading_number(item);
  const float constant = static_cast<float>(number.value);
  if (!number.found || number.length != item.size() || !std::isfinite(constant)) {
    std::cerr << " >> The constant " << args[0] << " is not a number finite in 32 bits. Nothing done" << '\n';
    return 1;
  }
  // The pattern is the whole word the shell passed: a folder ("raw/*.fits"), a blank in a name and a path of any
  // length belong to it.
  const std::vector<std::string> names =
      run_names.size() == 1 ? ct::search_pattern(run_names.front()) : run_names;
  if (names.empty()) {
    std::cerr << " File not found: " << run_names.front() << '\n';
    return 1;
  }
  int failures = 0;
  for (const std::string& name : names) {
    // The spectrum's pair is held from before it is read to its rename (a replacement that a kill cut short is
    // settled first, so that its new pair is what the constant is added to).
    const telk::PairRewrite pair(name);
    if (!pair) {
      std::cerr << ' ' << pair.problem() << ". Skipped" << '\n';
      ++failures;
      continue;
    }
    ct::HeaderCards header = ct::read_header_cards(name);
    if (header.problem == ct::HeaderProblem::Missing) {
      // Missing, a folder, empty or unreadable: each named for what it is.
      const std::string problem = ct::fits_file_problem(name);
      if (problem == "not found" || problem.empty())
        std::cerr << " File not found: " << name << '\n';
      else
        std::cerr << " File " << name << ' ' << problem << '\n';
      ++failures;
      continue;
    }
    if (header.problem == ct::HeaderProblem::NotSimple) {
      std::cerr << " File " << name << " is not FITS" << '\n';
      ++failures;
      continue;
    }
    if (header.problem == ct::HeaderProblem::NoEnd) {
      std::cerr << " File " << name << " has no END card. Skipped" << '\n';
      ++failures;
      continue;
    }
    const auto& cards = header.cards;
    // A primary unit without an image (random groups, a header only, data in extensions) is named for what it is.
    if (const std::string problem = ct::primary_unit_problem(name); !problem.empty()) {
      std::cerr << " File " << name << ' ' << problem << ". Skipped" << '\n';
      ++failures;
      continue;
    }
    // Header numbers beyond the 32-bit range are held at its ends (a plain cast of such a number is undefined).
    auto int32_of = [&](const char* keyword) {
      return static_cast<std::int32_t>(std::clamp(ct::keyword_number(cards, keyword), -2147483648.0, 2147483647.0));
    };
    const std::int32_t naxis1 = int32_of("NAXIS1");
    const std::int32_t naxis2 = int32_of("NAXIS2");
    const std::int32_t bitpix = int32_of("BITPIX");
    if (naxis1 <= 0 || naxis2 <= 0) {
      // Spectra of one order are not this tool's: they are left unchanged, and named, so that a user who gave one
      // is told why the constant was not added (and the run does not end as if every file was done).
      std::cerr << " File " << name
                << " is not a two-dimensional spectrum (NAXIS1 or NAXIS2 missing or 0). Skipped" << '\n';
      ++failures;
      continue;
    }
    // Only the first two axes are summed; planes of a third axis (the bands of a multispec file) would be cut
    // from the file and from its copy alike, so such a file is left as it is.
    bool more_axes = false;
    const int axes = static_cast<int>(std::clamp(ct::keyword_number(cards, "NAXIS"), 0.0, 999.0));
    for (int k = 3; k <= axes; ++k)
      if (ct::keyword_number(cards, "NAXIS" + std::to_string(k)) > 1) more_axes = true;
    if (more_axes) {
      std::cerr << " File " << name << " has more than two axes. Skipped" << '\n';
      ++failures;
      continue;
    }
    int size = bitpix == 16 ? 2 : (bitpix == 32 || bitpix == -32) ? 4 : 0;
    if (size == 0) {
      std::cerr << " File " << name << ": BITPIX " << bitpix << " is not 16, 32 or -32. Skipped" << '\n';
      ++failures;
      continue;
    }
    const std::int32_t header_length = ct::fits_header_size(static_cast<std::int64_t>(cards.size()));
    const std::uint64_t count = static_cast<std::uint64_t>(naxis1) * static_cast<std::uint64_t>(naxis2);
    auto content = ct::read_whole_file(name);
    if (!content || content->size() < header_length + count * static_cast<std::uint64_t>(size)) {
      std::cerr << " File " << name << " is shorter than its header announces. Skipped" << '\n';
      ++failures;
      continue;
    }
    const char* raw = content->data() + header_length;
    // A BLANK card marks undefined integer pixels; FITS forbids it with float data, so the new file carries the
    // undefined pixels as NaN instead of adding the constant to the marker value.
    const int blank_card = ct::find_card(cards, "BLANK", 1, static_cast<int>(cards.size()));
    const bool has_blank = blank_card != 0 && bitpix != -32;
    const double blank = has_blank ? ct::keyword_number(cards, "BLANK") : 0.0;
    // The constant goes to the physical values (stored x BSCALE + BZERO), the values every reader of the file
    // sees; the sums are written as they are, so the new file carries no scaling cards.
    const int bscale_card = ct::find_card(cards, "BSCALE", 1, static_cast<int>(cards.size()));
    const int bzero_card = ct::find_card(cards, "BZERO", 1, static_cast<int>(cards.size()));
    double bscale = bscale_card != 0 ? ct::keyword_number(cards, "BSCALE") : 1.0;
    if (bscale == 0.0) bscale = 1.0;
    const double bzero = bzero_card != 0 ? ct::keyword_number(cards, "BZERO") : 0.0;
    ct::FloatImage sums(count);
    bool overflow = false;
    for (std::uint64_t i = 0; i < count; ++i) {
      double v;
      if (bitpix == 16) {
        std::uint16_t u;
        std::memcpy(&u, raw + 2 * i, 2);
        v = static_cast<std::int16_t>(__builtin_bswap16(u));
      } else {
        std::uint32_t u;
        std::memcpy(&u, raw + 4 * i, 4);
        u = __builtin_bswap32(u);
        v = bitpix == 32 ? static_cast<double>(static_cast<std::int32_t>(u)) : std::bit_cast<float>(u);
      }
      sums[i] = has_blank && v == blank ? std::numeric_limits<float>::quiet_NaN()
                                        : static_cast<float>(v * bscale + bzero + static_cast<double>(constant));
      if (std::isfinite(v) && std::isinf(sums[i])) overflow = true;
    }
    if (overflow) {
      std::cerr << " File " << name << ": the sums exceed the range of 32-bit floats. Left unchanged" << '\n';
      ++failures;
      continue;
    }
    // The copy is the file byte for byte; an earlier copy is never replaced.
    // A write-protected file is left alone, before a copy of it is made.
    if (!ct::may_write(name, std::cerr)) {
      ++failures;
      continue;
    }
    const auto old_copy = ct::fresh_old_copy_name(name);
    std::string data_unit = content->substr(0, header_length + count * static_cast<std::uint64_t>(size));
    ct::pad_to_block(data_unit);
    // Units behind the padded data unit (extensions) are carried over whole into the new file.
    const std::string rest = content->size() > data_unit.size() ? content->substr(data_unit.size()) : std::string();
    if (!ct::write_whole_file(pair, old_copy, *content, std::cerr)) {
      ++failures;
      continue;
    }
    std::string bytes = content->substr(0, static_cast<size_t>(header_length));
    if (int k = ct::find_card(cards, "BITPIX", 1, static_cast<int>(cards.size())))
      bytes.replace(static_cast<size_t>(k - 1) * ct::kCardBytes, ct::kCardBytes,
                    ct::card("BITPIX  =                  -32 / Bits per pixel"));
    // BLANK belongs to integer data, BSCALE and BZERO were applied, and the sums of CHECKSUM and DATASUM no
    // longer match: the cards go, the cards behind them move up.
    bytes = telk::fits::without_cards(bytes, [](std::string_view keyword) {
      return keyword == "BLANK" || keyword == "BSCALE" || keyword == "BZERO" || telk::fits::is_checksum_keyword(keyword);
    });
    ct::append_floats(bytes, sums, ct::ByteOrder::Big);
    ct::pad_to_block(bytes);
    bytes += rest;
    if (!ct::write_whole_file(pair, name, bytes, std::cerr)) {
      ++failures;
      continue;
    }
    std::cout << " File " << name << " done" << '\n';
  }
  if (failures > 0) {
    std::cerr << ' ' << failures << " file(s) failed" << '\n';
    return 1;
  }
  return 0;
}
