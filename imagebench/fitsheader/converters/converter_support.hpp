// What the spectrum converters of the image workbench share: the work file that becomes the output only when it
// is complete, header cards set in a copied header, the degree search of a per-order dispersion fit, FDS files
// and the names built from header values.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "common/spectrum_pair.hpp"

namespace telk::imagebench::converters {

// Big-endian 32-bit floats, padded with zeros to a whole number of 2880-byte blocks.
std::string EncodeFloatDataUnit(std::span<const float> values);

// A column or row number typed in a converter's box: its leading number rounded half to even, or 0 when the box
// holds no number or one beyond the 16-bit range.
int NumberFromBox(const std::string& text);

// The wavelength factor typed in a converter's box: a number of at least 1; anything else is shown as "Wavelength
// coefficient must be >=1" through `show` and gives 1.
double WavelengthFactorFromBox(const std::string& text, const std::function<void(std::string_view)>& show);

// A header value (OBJECT, DATE-OBS) made safe for a file name: "/" and control characters become "_".
std::string NamePartFromHeader(const std::string& text);

// The header with NAXIS1 .. NAXISn cards (value 0) inserted right after the NAXIS card (NAXISk after
// NAXIS(k-1)) where they are missing, so that keywords set later by the keyword writer stand where FITS wants
// them; the header grows by a block when its last block is full. Failure when the header has no NAXIS or END.
ResultOf<std::string> InsertMissingAxisCards(std::string header, int axes);

// A spectrum written in steps: the steps work on a hidden file beside the target, which replaces the target only
// in commit(). The target's pair is held (PairRewrite) from the object's making to its end, so no other program
// changes the spectrum or its FDS file in between, and a folder that stays busy makes create() fail naming the
// target. A spectrum that goes with an FDS file names it at the making, so the transaction holds both files from
// the start; commit() puts the FDS file's bytes in place with the spectrum as one change of the pair. Dropping the
// object without commit() removes the hidden file.
class WorkFile {
 public:
  explicit WorkFile(std::filesystem::path target);
  WorkFile(std::filesystem::path target, std::filesystem::path fds, std::string fds_bytes);
  ~WorkFile();
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;
  const std::filesystem::path& path() const { return work_; }
  const std::filesystem::path& target() const { return target_; }
  // The transaction over the target's pair, for the writes of the steps.
  const PairRewrite& held() const { return held_; }
  // Writes the first content of the work file.
  Result create(std::string_view bytes);
  Result commit();

 private:
  std::filesystem::path target_;
  std::filesystem::path work_;
  std::filesystem::path fds_;  // empty: the spectrum goes without an FDS file
  std::string fds_bytes_;
  PairRewrite held_;
  bool committed_ = false;
};

// A card that a converter sets in the header of its new spectrum.
struct ConvertedCard {
  std::string keyword;
  std::string value;  // a number already written as text, or the text of a quoted value
  bool quoted = false;
};

// How a converter's cards are set, as the image workbench's two keyword writers set one card: like
// UpdateFitsKeyword (a number replaces a value once written as a text, its apostrophes blanked) or like
// SetFitsKeyword.
enum class CardRule { update, set };

// SetConvertedCards - sets `cards` in order in `header`, a new spectrum's header image held in memory (whole
// 2880-byte blocks through END), by the keyword writer's rules in one pass (fits::HeaderCardEditor: the header is
// parsed once, however many cards): an existing card is changed in its place, a missing one added (never NAXIS3),
// a full header grows by one block.
// Returns: failure at the first card that cannot be set, naming it and why ("cannot set TELK-FDS-FILE: the value
//   of TELK-FDS-FILE '...' cannot stand in a FITS header, which holds ASCII text only (codes 32 to 126)"); the
//   header is then not to be written.
Result SetConvertedCards(std::string& header, const std::vector<ConvertedCard>& cards, CardRule rule);

// SetConvertedSpectrumKeywords - the cards of a spectrum converted from a product (BITPIX, NAXISn, BSCALE, BZERO,
// ...) set as UpdateFitsKeyword sets them (SetConvertedCards), and the first EXTEND card made
// "EXTEND  =                    F / FITS dataset may contain extensions" as ClearExtendKeyword makes it: the new
// spectrum has no extensions.
Result SetConvertedSpectrumKeywords(std::string& header, const std::vector<ConvertedCard>& cards);

// The FDS file of a spectrum: its path (the spectrum path cut at its last "." + ".fds") and the name kept in
// TELK-FDS-FILE. A name longer than 54 characters becomes its first 50 characters + "_" + a number from 0 to
// 10000 + ".fds", the number chosen so that no file of that name exists yet.
struct FdsName {
  std::filesystem::path path;
  std::string name;
};
FdsName ChooseFdsName(const std::filesystem::path& spectrum);

// The bytes of an FDS file: round(wavelength x 10000) (halves to even) as 32-bit little-endian integers, no header.
std::string FdsFileBytes(std::span<const double> wavelengths_A);

// One dispersion fit accepted for an order.
struct OrderFit {
  int degree = 0;    // the degree fitted (after any lowering)
  std::string text;  // " spec<n> = ..." as BuildMultispecDispersion makes it
};

// The lines of the fit log of one attempt: empty when every tested pixel is within its tolerance.
using BadPixelLines = std::function<std::vector<std::string>(std::span<const float> fitted)>;

// The degree search of one order: degrees first .. last are requested in turn (the fit may lower a degree to
// points - 1; attempts are counted apart from the degree, so the search always ends). An attempt whose fit
// fails (its message goes to `show`) or gives a value that is not finite is a bad attempt. The log file is
// written anew for each attempt; it is removed when an attempt is accepted and stays with the last attempt's
// lines otherwise.
// Returns: the accepted fit, or nothing when no attempt was accepted.
std::optional<OrderFit> SearchOrderDegree(std::span<const float> x, std::span<const float> y, int32_t pixels,
                                          int first_degree, int last_degree, int spec_number,
                                          const std::filesystem::path& log_path, const BadPixelLines& bad_pixels,
                                          const std::function<void(const std::string&)>& show);

}  // namespace telk::imagebench::converters
