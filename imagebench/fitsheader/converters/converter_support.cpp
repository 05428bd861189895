// Shared steps of the spectrum converters: see converter_support.hpp.
#include "imagebench/fitsheader/converters/converter_support.hpp"

#include <unistd.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <random>

#include "common/atomic_file.hpp"
#include "common/temporary_files.hpp"
#include "common/file_names.hpp"
#include "common/fits_card.hpp"
#include "common/fits_keyword_writer.hpp"
#include "common/number_text.hpp"
#include "common/text_file.hpp"
#include "numerics/multispec_dispersion.hpp"
#include "imagebench/fitsheader/fits_card_readers.hpp"

namespace telk::imagebench::converters {

// Supplies the pieces from which a converter builds a spectrum: a header edited in memory, floats
// encoded as a FITS data unit, a wavelength solution, and a hidden work file that takes the
// target's place at the end. A converter searches a fit degree for each order; if that fails, it
// picks an FDS name and encodes the wavelengths as bytes. That choice must come before the
// WorkFile is made, because its constructor takes the FDS path and bytes. After that the order is
// create(), any further edits of the work file, then commit().
std::string EncodeFloatDataUnit(std::span<const float> values) {
  std::string out;
  out.reserve(static_cast<std::size_t>(fits::round_up_to_block(static_cast<std::int64_t>(values.size()) * 4)));
  for (float v : values) {
    const auto u = std::bit_cast<std::uint32_t>(v);
    // The highest byte goes first, whatever the machine's own order: 1.0f is 0x3F800000 and is
    // written as 3F 80 00 00.
    for (int b = 3; b >= 0; --b) out.push_back(static_cast<char>((u >> (8 * b)) & 0xFF));
  }
  // 1000 floats take 4000 bytes and are padded to 5760, two blocks. The filler is zero bytes here,
  // while headers are filled with blanks.
  out.resize(static_cast<std::size_t>(fits::round_up_to_block(static_cast<std::int64_t>(out.size()))), '\0');
  return out;
}

int NumberFromBox(const std::string& text) {
  const double v = text::leading_number(text);
  // The range is tested before the cast, since casting a double that int cannot hold is undefined.
  // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
  return std::isfinite(v) && std::fabs(v) < 32768 ? static_cast<int>(text::round_half_even(v)) : 0;
}

double WavelengthFactorFromBox(const std::string& text, const std::function<void(std::string_view)>& show) {
  const text::LeadingNumber factor = text::parse_leading_number(text);
  if (factor.found && std::isfinite(factor.value) && factor.value >= 1.0) return factor.value;
  show("Wavelength coefficient must be >=1");
  return 1.0;
}

std::string NamePartFromHeader(const std::string& text) {
  if (text.empty()) return text;
  auto safe = safe_name_from_header(text);
  // Only "." and ".." are refused there; inside a longer name they lead nowhere.
  return safe ? *safe : text;
}

ResultOf<std::string> InsertMissingAxisCards(std::string header, int axes) {
  std::vector<std::string> cards;
  int end = 0;
  for (std::size_t at = 0; at + fits::kCardLength <= header.size(); at += fits::kCardLength) {
    cards.push_back(header.substr(at, fits::kCardLength));
    if (fits::is_end_card(cards.back())) {
      // `end` is a count, so the END card sits at index end - 1. The search below stops short of
      // it, and blocks after END are dropped from the list.
      end = static_cast<int>(cards.size());
      break;
    }
  }
  if (end == 0) return Result::failure("the header has no END card");
  auto find = [&](const std::string& keyword) {
    for (int i = 0; i + 1 < end; ++i)
      if (fits::card_has_keyword(cards[static_cast<std::size_t>(i)], keyword)) return i;
    return -1;
  };
  int after = find("NAXIS");
  if (after < 0) return Result::failure("the header has no NAXIS card");
  // `after` follows the last axis card seen, which keeps the cards in sequence: with NAXIS at 3,
  // NAXIS1 at 4 and NAXIS2 missing, `after` is 4 and NAXIS2 goes in at 5.
  for (int k = 1; k <= axes; ++k) {
    const std::string keyword = "NAXIS" + std::to_string(k);
    const int at = find(keyword);
    if (at >= 0) {
      after = at;
      continue;
    }
    cards.insert(cards.begin() + after + 1, fits::compose_card(keyword, text::right_align("0", 20), false).value());
    ++after;
    // The insertion moved END one place down; without this step the output loop would leave END
    // out.
    ++end;
  }
  std::string out;
  for (int i = 0; i < end; ++i) out += cards[static_cast<std::size_t>(i)];
  // 36 cards fill a block, so a 37th makes 2960 bytes, which become 5760. The result is never
  // shorter than the header passed in, even when cards after END were dropped.
  out.resize(std::max(static_cast<std::size_t>(fits::round_up_to_block(static_cast<std::int64_t>(out.size()))),
                      header.size()),
             ' ');
  return out;
}

namespace {
std::filesystem::path work_path_for(const std::filesystem::path& target) {
  return temporary_path_beside(target, "part");
}
}  // namespace

WorkFile::WorkFile(std::filesystem::path target)
    : target_(std::move(target)), work_(work_path_for(target_)), held_(target_) {}

// The members are initialised in their declared order, so work_ and held_ read target_ and fds_
// after the parameters have been moved into them. Declaring held_ before either path would hand it
// an unset one.
WorkFile::WorkFile(std::filesystem::path target, std::filesystem::path fds, std::string fds_bytes)
    : target_(std::move(target)),
      work_(work_path_for(target_)),
      fds_(std::move(fds)),
      fds_bytes_(std::move(fds_bytes)),
      held_(target_, fds_) {}

// The body runs before held_ is destroyed, so the hidden file is removed while the pair is still
// held. The error code keeps the destructor from throwing, and a work file that was never created
// is no error.
WorkFile::~WorkFile() {
  if (!committed_) {
    std::error_code ec;
    std::filesystem::remove(work_, ec);
  }
}

Result WorkFile::create(std::string_view bytes) {
  if (!held_) return Result::failure(held_.problem());
  return write_file_atomically(work_, bytes);
}

// committed_ is set only after the move has succeeded, so after a failed commit the destructor
// still removes the hidden file.
Result WorkFile::commit() {
  if (!held_) return Result::failure(held_.problem());
  if (!fds_.empty()) {
    // The callback moves the finished spectrum to the pending path it is given, not to the target;
    // putting spectrum and FDS file in place together is left to the called function.
    const Result r = replace_spectrum_and_fds(held_, target_, fds_, fds_bytes_, [&](const std::filesystem::path& pending) {
      return move_finished_file(work_, pending, target_);
    });
    if (r) committed_ = true;
    return r;
  }
  if (Result r = move_finished_file(work_, target_, target_); !r) return r;
  committed_ = true;
  return Result::success();
}

Result SetConvertedCards(std::string& header, const std::vector<ConvertedCard>& cards, CardRule rule) {
  fits::HeaderCardEditor editor(header);
  for (const ConvertedCard& c : cards) {
    fits::KeywordWriteOptions options;
    options.blank_apostrophes_for_number = rule == CardRule::update;
    // The spectra are 2-D, so a NAXIS3 card is changed where the copied header has one but never
    // added.
    options.add_when_missing = fits::trim_blanks(c.keyword) != "NAXIS3";
    const fits::KeywordWriteResult w = editor.set(c.keyword, c.value, c.quoted, options);
    if (!w.ok()) return Result::failure("cannot set " + c.keyword + (w.message.empty() ? "" : ": " + w.message));
  }
  return Result::success();
}

Result SetConvertedSpectrumKeywords(std::string& header, const std::vector<ConvertedCard>& cards) {
  // The EXTEND card is cleared where it stands; no card of the set is EXTEND, so clearing it before the set leaves
  // what clearing it after the first card left.
  for (std::size_t at = 0; at + fits::kCardLength <= header.size(); at += fits::kCardLength) {
    if (!fits::card_has_keyword(std::string_view(header).substr(at, fits::kCardLength), "EXTEND")) continue;
    // The new card is padded to the 80 characters it replaces, so the cards behind it keep their
    // places.
    header.replace(at, fits::kCardLength,
                   fits::pad_card("EXTEND  =                    F / FITS dataset may contain extensions"));
    break;
  }
  return SetConvertedCards(header, cards, CardRule::update);
}

FdsName ChooseFdsName(const std::filesystem::path& spectrum) {
  FdsName f;
  f.path = replace_extension(spectrum.string(), "fds");
  f.name = file_name(f.path.string());
  // A short name is taken as it stands, whether or not such a file exists. Only cut names need a
  // free number, since long names that share their first 50 characters would otherwise become the
  // same.
  if (f.name.size() <= 54) return f;
  static std::minstd_rand random(static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  const std::string head = f.name.substr(0, 50);
  int r = static_cast<int>(random() % 10001);
  // Starts at a random number and steps by one, wrapping from 10000 to 0, so the 10001 tries meet
  // each number once.
  for (int tries = 0; tries <= 10000; ++tries, r = (r + 1) % 10001) {
    std::string name = head + "_" + std::to_string(r) + ".fds";
    std::filesystem::path p = spectrum.parent_path() / name;
    std::error_code ec;
    if (!std::filesystem::exists(p, ec)) {
      f.name = name;
      f.path = p;
      return f;
    }
  }
  return f;  // every number taken: the long name is kept
}

std::string FdsFileBytes(std::span<const double> wavelengths_A) {
  std::string bytes;
  bytes.reserve(wavelengths_A.size() * 4);
  for (double w : wavelengths_A) {
    const double scaled = w * 10000.0;
    // 6562.8 A is stored as 65628000. The limit of 2.1e9, or 210000 A, lies below the largest
    // 32-bit integer, so the cast is defined; larger or non-finite values are stored as 0.
    const auto v = static_cast<std::uint32_t>(static_cast<std::int32_t>(
        std::isfinite(scaled) && std::fabs(scaled) < 2.1e9 ? text::round_half_even(scaled) : 0));
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<char>((v >> (8 * b)) & 0xFF));
  }
  return bytes;
}

std::optional<OrderFit> SearchOrderDegree(std::span<const float> x, std::span<const float> y, int32_t pixels,
                                          int first_degree, int last_degree, int spec_number,
                                          const std::filesystem::path& log_path, const BadPixelLines& bad_pixels,
                                          const std::function<void(const std::string&)>& show) {
  for (int requested = first_degree; requested <= last_degree; ++requested) {
    // The fit gets its own copy because it may lower the degree; `requested` alone drives the
    // loop, and the copy is what an accepted fit reports.
    int degree = requested;
    auto fit = numerics::BuildMultispecDispersion(x, y, pixels, degree, spec_number);
    std::vector<std::string> lines;
    if (!fit) {
      if (show) show(fit.message());
      lines.push_back(" fit failed at degree " + std::to_string(requested) + ": " + fit.message());
    } else {
      bool finite = true;
      // Tested here so that bad_pixels never sees a NaN, which an ordinary tolerance comparison
      // could let through.
      for (float f : fit->wavelengths) finite = finite && std::isfinite(f);
      if (!finite) lines.push_back(" fit not finite at degree " + std::to_string(degree));
      else lines = bad_pixels(fit->wavelengths);
    }
    std::string log;
    for (const std::string& l : lines) log += l + "\r\n";
    (void)write_file_atomically(log_path, log);
    // No lines is the only sign of acceptance, so bad_pixels has to return at least one line for a
    // fit it refuses. The log has just been overwritten with nothing and is now removed.
    if (lines.empty()) {
      std::error_code ec;
      std::filesystem::remove(log_path, ec);
      return OrderFit{degree, fit->text};
    }
  }
  return std::nullopt;
}

}  // namespace telk::imagebench::converters
