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
// target. An FDS file given by set_fds() is put in place with the spectrum as one change of the pair. Dropping the
// object without commit() removes the hidden file.
class WorkFile {
 public:
  explicit WorkFile(std::filesystem::path target);
  ~WorkFile();
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;
  const std::filesystem::path& path() const { return work_; }
  const std::filesystem::path& target() const { return target_; }
  // The transaction over the target's pair, for the keyword writes of the steps.
  const PairRewrite& held() const { return *held_; }
  // Writes the first content of the work file.
  Result create(std::string_view bytes);
  // The FDS file that goes with the new spectrum, and its bytes.
  void set_fds(std::filesystem::path fds, std::string bytes);
  Result commit();

 private:
  std::filesystem::path target_;
  std::filesystem::path work_;
  std::optional<PairRewrite> held_;  // always engaged; set_fds() may take it again to name the FDS file
  std::filesystem::path fds_;
  std::string fds_bytes_;
  bool committed_ = false;
};

// Sets keywords of a FITS file in order through the keyword writer (UpdateFitsKeyword), unquoted, and clears
// EXTEND (ClearExtendKeyword) after the first one, as the converters do. `header_length` follows the header.
Result SetConvertedSpectrumKeywords(const WorkFile& work, int32_t& header_length,
                                    const std::vector<std::pair<std::string, std::string>>& keywords);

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
