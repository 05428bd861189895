// The FITS module of the image workbench: the header reader every image load and every group job goes through,
// the header summary used by the multispec writer, the writer of extracted orders and the multispec wavelength
// cards.
//
// The routines that show messages or keep module values are members of `FitsModule`; one object lives as long
// as the workbench. Messages go through `show_message`, which the workbench wires to its message boxes (tests
// record the texts). The module values that other parts of the workbench read right after a call
// (`PrimaryHeaderLength`, `BintableLayout`, `EspadonsTableInfo`) are public members.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "common/multispec_wcs.hpp"

namespace telk::imagebench {

// Shows one message box text with an OK button.
using ShowMessage = std::function<void(std::string_view text)>;

// The binary table read last by ReadFitsHeaderInfo. Column k (1-based) is element k - 1 of each list.
struct BintableLayoutInfo {
  std::string found = "FALSE";      // "TRUE" after a binary table was read
  uint8_t column_count = 0;         // TFIELDS (at most 255)
  std::vector<std::string> names;   // TTYPEk
  std::vector<std::string> units;   // TUNITk, "n/a" when empty or absent
  std::vector<int16_t> type_codes;  // -64 D, 64 K, -32 E, 32 J, 16 I, 8 B: |code| / 8 bytes a value
  std::vector<int32_t> value_counts;
  std::vector<int32_t> offsets;     // byte position of the column within a row (NAXIS = 2) or within the file
  int16_t extension_bitpix = 0;     // BITPIX of the extension, set when it has NAXIS = 2
};

// The column table (COLn cards of an ESPaDOnS product) read last by ReadFitsHeaderInfo.
struct EspadonsTableDescription {
  std::string found = "FALSE";      // "TRUE" when a COL1 card was read
  int32_t header_length = 0;
  int32_t points_per_column = 0;    // NAXIS1
  uint8_t column_count = 0;         // NAXIS2 (at most 255)
  std::vector<std::string> names;   // column k is element k - 1; the card's comment ("/ ...") appended
  int16_t order_count = 0;
  int16_t signal_to_noise = 0;
};

// The fields of the loaded image that the extracted-orders writer reads (the image model owns them).
struct LoadedImageFitsFields {
  std::string header_copy;   // the header bytes as read from the raw image
  int32_t header_length = 0; // stored into by the writer in image-header mode
  int32_t naxis1 = 0;
  std::string date_text;     // as ReadFitsHeaderInfo returned them
  std::string time_text;
  double exposure_s = 0.0;   // a 32-bit float in the image model, widened
  double crval1 = 0.0;
  double cdelt1 = 0.0;
};

// The extraction settings the extracted-orders writer records or obeys.
struct ExtractionFitsSettings {
  bool CleanCosmRaysHits = false;
  int16_t CleanChunkSizeLimit = 0;
  double Extraction_Clean_Sigma = 0.0;
  bool SwapWavelengthScale = false;
  int16_t LeftClip = 0;
  int16_t RightClip = 0;
  bool SaveEachStrip = false;    // output choice "save each strip"
  bool OnlyOrderToSave = false;  // switch " only order to save"
  int16_t OnlySaved = 1;         // order number, at least 1
};

// What WriteExtractedOrdersFits reads besides its arguments. The workbench points it at its own state.
struct ExtractedOrdersEnvironment {
  LoadedImageFitsFields* loaded_image = nullptr;  // nothing loaded: treated as an image without a header
  ExtractionFitsSettings settings;
  bool from_database = false;                     // the mask read last is an IRAF aperture database
  std::string tilt_solution_path;                 // chosen tilt solution file, empty when none
  bool tilt_solution_applies = false;
};

class FitsModule {
 public:
  explicit FitsModule(ShowMessage show_message);

  // --- module values, overwritten by the next ReadFitsHeaderInfo ---
  int32_t PrimaryHeaderLength = 0;
  BintableLayoutInfo BintableLayout;
  EspadonsTableDescription EspadonsTableInfo;

  // The job text of the file-group picker at the time of a call (it decides how ".100" files are read).
  std::string ChosenFilesJob;
  // The state WriteExtractedOrdersFits reads.
  ExtractedOrdersEnvironment extraction;
  // Local time for the HISTORY cards; tests set a fixed time.
  std::function<std::tm()> now;

  // ReadFitsHeaderInfo - header values of an image, a binary-table file, a column-table product or a ".100" file
  // Returned: ok  1 image header read; -1 binary-table extension read; 0 no usable header; unchanged for a
  //               ".100" file of the averaging job
  //   headerLength bytes before the data (0 when the file does not begin with "SIMPLE"); naxis1, naxis2 (1 when
  //   NAXIS is 1; binary table: row width in bytes and rows, or first column's value count and 1); object ("NoName"
  //   when none; inner blanks of an OBJECT value become "_"); date (DATE-OBS, DATE-OB1 or UT-DATE, ":" -> "_");
  //   bitpix; bscale (kept without a card, 1.0 instead of 0); bzero (kept without a card); exposure [s] (0 when
  //   absent); time (UT-TIME or UT, ":" -> "_"); jd, crval1, cdelt1 (0 when absent, and when axis 1 is no
  //   spectral axis: fits::NonSpectralAxis). Numbers keep 64-bit precision.
  // Messages, each after path + ": ": "extension 1 is an IMAGE, not a BINTABLE table; images in extensions are
  //   not read" (or "an ASCII TABLE", or the XTENSION value in quotes, then ", not a BINTABLE table"), "extension 1
  //   is a tile-compressed image (ZIMAGE = T), not a BINTABLE table; compressed images are not read", "No TFIELDS
  //   found in the FITS-header Extension", "There is no entry for TFORMn field in the FITS-header Extension", "Not
  //   Supported type of TFORMn in BINTABLE"; and, for a file that exists but cannot be read, "Cannot read " + path.
  void ReadFitsHeaderInfo(int16_t& ok, const std::filesystem::path& path, int32_t& headerLength, int32_t& naxis1,
                          int32_t& naxis2, std::string& object, std::string& date, int16_t& bitpix, double& bscale,
                          double& bzero, double& exposure, std::string& time, double& jd, double& crval1,
                          double& cdelt1);

  // getFitsHeaderInfo - the header summary: sizes, scaling, object, dispersion file and velocity keywords
  // Returned: ok 1 or 0; naxis2 1 when NAXIS is 1; naxis3 0 becomes 1 for NAXIS >= 2 (values above 255 refused,
  //   ok 0); object, fdsFile, refRvShift and bitpix kept when absent; bscale 1.0 when absent or 0; bzero,
  //   helioCorrection, lsrCorrection, jdObs, hjdObs, rvShift 0 when absent; resvel -1.0 when absent.
  // Messages: path + ": SIMPLE keyword ? (the file does not begin with a FITS header)"; path + " END keyword ? " +
  //   the number of 80-byte reads made.
  void getFitsHeaderInfo(uint8_t& ok, const std::filesystem::path& path, int32_t& headerLength, int32_t& naxis1,
                         int32_t& naxis2, uint8_t& naxis3, std::string& object, std::string& fdsFile,
                         int16_t& bitpix, double& bscale, double& bzero, double& helioCorrection,
                         double& lsrCorrection, double& jdObs, double& hjdObs, double& resvel, double& rvShift,
                         std::string& refRvShift);

  // WriteExtractedOrdersFits - rows of 32-bit floats as a FITS file with BITPIX -32
  // Given:  path; headerBytes (below 1: fresh header); pixelCount (NAXIS1); rowCount; aperture (TELK-APERTURE);
  //         data (row r, pixel p at element (r - 1) * pixelCount + p - 1; at least the rows written);
  //         objectName, maskType, backgroundText, extractModeText, flipOrders, maskPath, stripCount
  // Returned: headerBytes  the written header length (a multiple of 2880)
  // Returns: true when the file was written; false when it was refused (OnlySaved beyond the data, too few data
  //         values, sizes out of range) or could not be written, leaving any existing file as it was.
  // Written under `held`, the PairRewrite of the target (of the file its strips go into, with "save each strip"),
  // held by the caller from before it writes to its last rename: a write without it does not compile, and one that
  // is not held, or that does not hold the target (another pair's), writes nothing and shows its problem.
  // The file is built beside the target and renamed over it when complete; the data unit is padded with zeros to
  // a multiple of 2880 bytes. With "save each strip" the header is written once, by the call for the first strip
  // (headerBytes 2880 or below), with NAXIS2 = stripCount and the whole data unit zeroed; the call for strip k
  // (headerBytes = 2880 + pixelCount x 4 x aperture x (k - 1)) writes its `aperture` rows at that strip's place.
  bool WriteExtractedOrdersFits(const PairRewrite& held, const std::filesystem::path& path, int32_t& headerBytes,
                                int32_t pixelCount,
                                int16_t rowCount, int16_t aperture, std::span<const float> data,
                                const std::string& objectName, const std::string& maskType,
                                const std::string& backgroundText, const std::string& extractModeText,
                                bool flipOrders, const std::string& maskPath, int16_t stripCount);

  // The writers of the multispec cards below take `held` first: the PairRewrite of the file (or of the spectrum
  // whose work copy it is), held by the caller from before it read what it changes to its last rename (a write
  // without it does not compile); one that is not held writes nothing and shows its problem.

  // CompactFitsHeader - rewrites a file with its header cards trimmed, blank cards dropped and, when asked, the
  // old coordinate cards (WCSDIM, CRVAL1, WAT0_*, WAT1_*, WAT2_*, APNUM*, TELK-FDS-FILE) removed
  // Returned: headerBytes (the length before compaction), pixelCount (NAXIS1), orderCount (NAXIS2). A file whose
  //   header cannot be read is left untouched; so is one whose data unit is shorter than its header says (with a
  //   message).
  void CompactFitsHeader(const PairRewrite& held, const std::filesystem::path& path, int32_t& headerBytes,
                         int32_t& pixelCount, int16_t& orderCount, bool removeCoordinateCards);

  // WriteMultispecWcs - compacts the header and sets the fixed multispec cards through UpdateFitsKeyword
  // (HISTORY, LTM1_1, LTM2_2, WAT0_001, WAT1_001, BANDID1, CTYPE1, CTYPE2, CDELT1, CDELT2, CRPIX1 = 0., LTV1, CD1_1,
  // CD2_2)
  // Returned: headerBytes the header length after the last card; pixelCount, orderCount as CompactFitsHeader.
  void WriteMultispecWcs(const PairRewrite& held, const std::filesystem::path& path, int32_t& headerBytes,
                         int32_t& pixelCount, int16_t& orderCount);

  // WriteWat2Cards - stores a multispec text as WAT2_001, WAT2_002, ... cards (68 characters each) in front of END
  // Given:  headerBytes (the file's header length), text ("wtype=multispec" and the " specN = ..." entries; the
  //         entries are numbered spec1, spec2, ... in the order they stand, which is the order of the rows)
  // Returned: ok true when written; false with the message path + CR LF + "Write WAT1: Wrong FITS header" when no
  //         END card lies in the first headerBytes bytes. An empty text changes nothing (ok as passed).
  //         headerBytes the new header length.
  void WriteWat2Cards(const PairRewrite& held, bool& ok, const std::filesystem::path& path, int32_t& headerBytes,
                      const std::string& text);

  // Shows a message box text through the module's message sink (the converters' messages).
  void show_text(std::string_view text) const { show(text); }

  // Puts `sink` in the place of the message sink and returns the one it replaces (the image load gathers what
  // the reader says, to tell once why a file is refused).
  ShowMessage exchange_message_sink(ShowMessage sink) { return std::exchange(show_message_, std::move(sink)); }

 private:
  void show(std::string_view text) const;

  ShowMessage show_message_;
};

// The multispec text with its entries renumbered " spec1 = ", " spec2 = ", ... in the order they stand.
using fits::NumberMultispecEntries;

}  // namespace telk::imagebench
