// Pixcalc: one arithmetic operation between every image of a list and an image or a constant.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_names.hpp"
#include "common/fits_header.hpp"
#include "common/number_text.hpp"
#include "common/spectrum_pair.hpp"
#include "common/wavelength_grid.hpp"
#include "consoletools/toolkit/image_tools.hpp"
#include "platform/files.hpp"

namespace ct = telk::consoletools;

namespace {

const std::vector<std::string> kUsage = {
    std::string(82, '*'),
    "PIXCALC * Arithmetics with images",
    std::string(82, '*'),
    "Usage: Pixcalc @Iimageslist|*.fits (+,-,/,*) Image|Const @Oimageslist|*.fits [DOS]",
    "",
    "  where: imageslist - file with names of files to be processed",
    "         (leading @ symbol must be used),",
    "         also, a wild card like *.fits can be used.",
    "",
    "         (+,-,/,*) - math operation",
    "",
    "         Image|Const - Image or constant",
    "",
    "         @Oimageslist|*.fits  - resulting image list (image(s))",
    "",
    "         DOS - optional parameter (if images are stored in DOS convention)",
    "",
    " Examples:",
    "   Pixcalc @Iobjects / flat.fits @Oobjects",
    "",
    "   Pixcalc abc.fits + 1000 abc_plus1000.fits DOS",
    "",
};

float apply(char op, float a, float b) {
  switch (op) {
    case '+': return a + b;
    case '-': return a - b;
    case '*': return a * b;
    default: return b == 0.0f ? 0.0f : a / b;  // a zero in the divisor gives 0, never an infinity
  }
}

// The operand as a constant: a number with nothing but blanks behind it, else 0 (refused). A mistyped image name
// such as "1flat.fits" must not pass for the constant 1.
double operand_constant(std::string_view text) {
  const telk::text::LeadingNumber number = telk::text::parse_leading_number(text);
  if (!number.found || text.substr(number.length).find_first_not_of(" \t") != std::string_view::npos) return 0.0;
  return number.value;
}

// Replaces the card that the reader took for a keyword (card number k, 1-based) in the header bytes.
void replace_card(std::string& header, int k, const std::string& text) {
  if (k <= 0) return;
  const size_t at = static_cast<size_t>(k - 1) * ct::kCardBytes;
  if (at + ct::kCardBytes <= header.size()) header.replace(at, ct::kCardBytes, ct::card(text));
}

// The output name for one input from a pattern with "*": the "*" stands for the input's stem (its file name
// without the last extension), so "*_z.fits" gives "star01_z.fits" for "star01.fits". Text in front of the "*"
// that the stem already begins with is not repeated: "star*_z.fits" gives "star01_z.fits" as well.
std::string output_name_from_pattern(const std::string& pattern, const std::string& input) {
  const std::string stem = telk::name_stem(ct::trim_right(input));
  const size_t star = pattern.find('*');
  const size_t slash = pattern.rfind('/', star);
  const size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  const std::string before = pattern.substr(name_start, star - name_start);
  const std::string filled = stem.rfind(before, 0) == 0 ? stem : before + stem;
  std::string name = pattern.substr(0, name_start) + filled + pattern.substr(star + 1);
  for (size_t more = name.find('*'); more != std::string::npos; more = name.find('*', more)) name.erase(more, 1);
  return name;
}

// The same file whatever way it is named ("a.fits", "./a.fits", a link to it).
std::string file_identity(const std::string& name) {
  std::error_code ec;
  const std::filesystem::path path(std::string(ct::trim_right(name)));
  std::filesystem::path canonical = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  return ec ? path.lexically_normal().string() : canonical.string();
}

// What is wrong with the output names: an output named like an input, or two inputs that would write one output.
std::string output_clash(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs) {
  std::vector<std::string> input_ids;
  for (const auto& name : inputs) input_ids.push_back(file_identity(name));
  std::vector<std::string> output_ids;
  for (size_t i = 0; i < outputs.size(); ++i) {
    const std::string id = file_identity(outputs[i]);
    for (size_t k = 0; k < input_ids.size(); ++k)
      if (id == input_ids[k]) return "The output " + outputs[i] + " would replace the input " + inputs[k];
    for (size_t k = 0; k < output_ids.size(); ++k)
      if (id == output_ids[k]) return "The outputs of " + inputs[k] + " and " + inputs[i] + " would both be " + outputs[i];
    output_ids.push_back(id);
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (telk::platform::asks_for_help(args)) {
    ct::print_usage(kUsage, false, std::cout);
    return 0;
  }
  // An unquoted pattern arrives as the names the shell found: they stand in the place of the input argument.
  const telk::platform::WordRun input_run = ct::names_forward(args, 0, {"+", "-", "*", "/"});
  const std::vector<std::string> input_names = telk::platform::run_words(args, input_run);
  args = telk::platform::fold_run(args, input_run);
  if (args.size() < 4) {
    ct::print_usage(kUsage, true, std::cout);
    return 1;
  }
  const ct::ByteOrder order = args.size() >= 5 && args[4] == "DOS" ? ct::ByteOrder::Little : ct::ByteOrder::Big;
  const std::string input_argument(ct::trim_right(args[0]));
  const char op = args[1].empty() ? ' ' : args[1][0];
  if (op != '*' && op != '/' && op != '+' && op != '-') {
    std::cerr << "ERROR: permitted operations are + , -, /, * " << '\n';
    ct::wait_for_enter_if_terminal();
    return 1;
  }
  const std::string operand_text = args[2];
  const std::string output_argument(ct::trim_right(args[3]));

  ct::FileArgument inputs =
      input_names.size() == 1 ? ct::list_of_files(input_argument) : ct::files_of_run(input_names);
  if (inputs.list_missing) {
    std::cerr << " >> Cannot read the list file " << input_argument.substr(1) << '\n';
    return 1;
  }
  if (inputs.is_pattern) {
    // Nothing to compute is a failure of the run: the caller's script must see it.
    (inputs.names.empty() ? std::cerr : std::cout) << ' ' << inputs.names.size() << " files found for input" << '\n';
    if (inputs.names.empty()) return 1;
  }
  const size_t n = inputs.names.size();
  std::vector<std::string> outputs;
  if (!output_argument.empty() && output_argument.front() == '@') {
    ct::FileArgument list = ct::list_of_files(output_argument);
    if (list.list_missing) {
      std::cerr << " >> Cannot read the list file " << output_argument.substr(1) << '\n';
      return 1;
    }
    if (list.names.size() != n) {
      std::cerr << "number of names in Input and Output lists are not equal " << '\n';
      return 1;
    }
    outputs = list.names;
  } else if (output_argument.find('*') != std::string::npos) {
    for (const auto& name : inputs.names) outputs.push_back(output_name_from_pattern(output_argument, name));
  } else if (n == 1) {
    outputs.push_back(output_argument);
  } else {
    std::cerr << " Output list is not found. Output name ignored. \"n.fits\" added" << '\n';
    for (const auto& name : inputs.names) outputs.push_back(std::string(ct::trim_right(name)) + "n.fits");
  }
  // An output over an input (or over another output) would destroy data before the run has read it: the run is
  // refused before anything is written.
  if (std::string clash = output_clash(inputs.names, outputs); !clash.empty()) {
    std::cerr << " >> " << clash << ". Nothing written" << '\n';
    return 1;
  }

  // The operand: an image when its header can be read, otherwise a constant other than 0.
  ct::FloatImage operand;
  std::string operand_header;
  float constant = 0.0f;
  double value = 0.0;  // the constant as typed, for the constant line
  // Spectra are read as one pair with their FDS files, as every reader of a spectrum does (a replacement that a kill
  // left waiting is settled first: the new pair is what is computed with); each input's pair and its output's are
  // held from before the input is read to the output's rename. The operand is read whole first.
  std::optional<telk::ReadSpectrumPair> operand_pair;
  if (std::error_code ec; std::filesystem::exists(std::string(ct::trim_right(operand_text)), ec))
    operand_pair.emplace(std::string(ct::trim_right(operand_text)));
  if (operand_pair && !*operand_pair) {
    std::cerr << " >> " << operand_pair->problem() << '\n' << "ERROR!" << '\n';
    return 1;
  }
  ct::ImageKeys operand_keys = ct::get_fits_info(operand_text, false, std::cerr);
  const bool operand_is_image = operand_keys.status == 0;
  if (!operand_is_image) {
    value = operand_constant(operand_text);
    if (value == 0.0) {
      std::error_code ec;
      const std::string operand_name(ct::trim_right(operand_text));
      const std::string problem = ct::fits_file_problem(operand_name);
      if (problem == "cannot be read" || problem == "is not a file")
        std::cerr << " >> " << operand_name << ' ' << problem << '\n';
      else if (std::filesystem::exists(operand_name, ec))
        std::cerr << " >> " << operand_name << " is neither a FITS image nor a number" << '\n';
      else
        std::cerr << " >> Cannot find file " << ct::trim_right(operand_text) << '\n';
      std::cerr << "ERROR!" << '\n';
      return 1;
    }
    constant = static_cast<float>(value);
    if (!std::isfinite(constant)) {
      std::cerr << " >> The constant " << ct::trim_right(operand_text) << " is not a number finite in 32 bits" << '\n';
      std::cerr << "ERROR!" << '\n';
      return 1;
    }
  } else if (const std::string problem = ct::primary_unit_problem(operand_text); !problem.empty()) {
    std::cerr << " >> " << ct::trim_right(operand_text) << ' ' << problem << '\n';
    std::cerr << "ERROR!" << '\n';
    return 1;
  } else if (operand_keys.planes != 1) {
    // Only the operand's first plane would meet the inputs, the others silently unused.
    std::cerr << " >> " << ct::trim_right(operand_text) << " has axes beyond the second" << '\n';
    std::cerr << "ERROR!" << '\n';
    return 1;
  } else if (!ct::read_data_unit(operand_text, operand_keys, order, operand, &operand_header, std::cerr)) {
    std::cerr << "ERROR!" << '\n';
    return 1;
  }

  operand_pair.reset();
  int failures = 0;
  for (size_t i = 0; i < n; ++i) {
    const std::string& name = inputs.names[i];
    // The input's pair and the output's are held as one: their folders are locked in the one order every program
    // takes them in, so a run reading in one folder and writing in another never waits for one doing the reverse.
    const telk::PairRewrite pairs({std::string(ct::trim_right(name)), std::string(ct::trim_right(outputs[i]))},
                                  telk::PairRewrite::Together{});
    if (!pairs) {
      std::cerr << " >> " << pairs.problem() << ". Skipped" << '\n';
      ++failures;
      continue;
    }
    ct::ImageKeys keys = ct::get_fits_info(name, false, std::cerr);
    if (keys.status != 0) {
      std::cerr << " >> Cannot read the header of " << ct::trim_right(name) << ". Skipped" << '\n';
      ++failures;
      continue;
    }
    std::cout << ct::image_line(name, keys, 5, 5) << '\n' << op << '\n';
    // A primary unit without an image (random groups, a header only, data in extensions) is named for what it is.
    if (const std::string problem = ct::primary_unit_problem(name); !problem.empty()) {
      std::cerr << " >> " << ct::trim_right(name) << ' ' << problem << ". Skipped" << '\n';
      ++failures;
      continue;
    }
    if (operand_is_image && (keys.naxis1 != operand_keys.naxis1 || keys.naxis2 != operand_keys.naxis2)) {
      // No output for it; noted and counted, so the run does not end as a full success.
      std::cerr << " >> " << ct::trim_right(name) << " has another size than " << ct::trim_right(operand_text)
                << ". Skipped" << '\n';
      ++failures;
      continue;
    }
    if (keys.planes != 1) {
      // The output holds one image of two axes behind the copied header; the planes of further axes would be lost.
      std::cerr << " >> " << ct::trim_right(name) << " has axes beyond the second. Skipped" << '\n';
      ++failures;
      continue;
    }
    std::string header;
    ct::FloatImage image;
    if (!ct::read_data_unit(name, keys, order, image, &header, std::cerr)) {
      ++failures;
      continue;
    }
    // Two spectra meet pixel by pixel only on one grid: when both carry a wavelength scale they must agree on it
    // (an operand without one, a flat or a response in pixels, meets each pixel as it stands).
    if (operand_is_image) {
      const std::string other = telk::ScaledLinesProblem(
          telk::fits::parse_header(operand_header), ct::trim_right(operand_text), telk::fits::parse_header(header),
          ct::trim_right(name), keys.naxis1, std::max<long>(keys.naxis2, 1));
      if (!other.empty()) {
        std::cerr << " >> " << other << ". Skipped" << '\n';
        ++failures;
        continue;
      }
    }
    bool overflow = false;
    if (operand_is_image) {
      std::cout << ct::image_line(operand_text, operand_keys, 5, 5) << '\n';
      for (size_t p = 0; p < image.size(); ++p) {
        const float before = image[p];
        image[p] = apply(op, image[p], operand[p]);
        if (std::isfinite(before) && std::isfinite(operand[p]) && std::isinf(image[p])) overflow = true;
      }
    } else {
      std::cout << " Const=" << ct::free_number(value) << '\n';
      for (float& v : image) {
        const float before = v;
        v = apply(op, v, constant);
        if (std::isfinite(before) && std::isinf(v)) overflow = true;
      }
    }
    if (overflow) {
      // Results beyond the 32-bit float range would be stored as infinities: the output is not written.
      std::cerr << " >> The results for " << ct::trim_right(name) << " exceed the range of 32-bit floats. Skipped"
                << '\n';
      ++failures;
      continue;
    }
    replace_card(header, keys.bitpix_card, "BITPIX  =                  -32 /");
    replace_card(header, keys.bzero_card, "BZERO   =                 0.00 / real = tape*bscale + bzero");
    replace_card(header, keys.bscale_card, "BSCALE  =             1.000000 / real = tape*bscale + bzero");
    ct::blank_out_blank_card(header, keys);
    // The sums of the input's header and data do not hold for the new file.
    telk::fits::blank_out_cards(header, telk::fits::is_checksum_keyword);
    const std::uint64_t header_length = header.size();
    std::string bytes = std::move(header);
    ct::append_floats(bytes, image, order);
    if (order == ct::ByteOrder::Big) ct::pad_to_block(bytes);
    // Units behind the primary (extensions such as SCI and ERR) are carried over as they are, behind the data unit
    // padded to whole blocks.
    const auto content = ct::read_whole_file(name);
    const std::string behind =
        content ? ct::units_behind_primary(*content, header_length,
                                           static_cast<std::uint64_t>(keys.naxis1) * static_cast<std::uint64_t>(keys.naxis2) *
                                               static_cast<std::uint64_t>(keys.bitpix < 0 ? -keys.bitpix : keys.bitpix) / 8)
                : std::string();
    if (!content) {
      std::cerr << " >> Cannot read " << ct::trim_right(name) << ". Skipped" << '\n';
      ++failures;
      continue;
    }
    if (!behind.empty()) {
      ct::pad_to_block(bytes);
      bytes += behind;
    }
    if (!ct::write_whole_file(pairs, outputs[i], bytes, std::cerr)) {
      ++failures;
      continue;
    }
    std::cout << ct::trim_right(outputs[i]) << '\n' << '\n';
  }
  if (failures > 0) {
    std::cerr << "ERROR! " << failures << " file(s) failed" << '\n';
    return 1;
  }
  return 0;
}
