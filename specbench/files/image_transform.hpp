// Batch transformation of FITS images into .200 spectra: each image's rows become .200 orders of 32-bit
// little-endian integers (pixel values scaled by BSCALE, BZERO and a user coefficient), under the image's own
// header with BITPIX, BZERO, BSCALE, DATAMIN and DATAMAX adjusted; optionally an FDS file from the image's IRAF
// wavelength keywords.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/spectrum_pair.hpp"
#include "specbench/files/group_files.hpp"

namespace telk::platform {
class Dialogs;
}

namespace telk::specbench {

// ReadFitsImageScaled - NAXIS1 x NAXIS2 x NAXIS3 values of BITPIX 16, 32 or -32 from byte `headerLength` of
// `path`, byte-swapped from the FITS order when `swap` (else taken little-endian), each made
// coefficient x (raw x BSCALE + BZERO) (coefficient x raw when BSCALE is 1 and BZERO 0) in extended precision and
// rounded half to even.
// Returned: values (zero-filled first); overflow true when a value was not a number or did not fit 32 bits (that
//   pixel stays 0).
// Returns: "" when read; otherwise what failed: "BITPIX=16, 32, -32 may be processed only" for another BITPIX, or a
//   text naming the file when its data are shorter than the sizes say.
std::string ReadFitsImageScaled(const std::filesystem::path& path, int32_t headerLength, int32_t naxis1,
                                int32_t naxis2, int32_t naxis3, int16_t bitpix, double bscale, double bzero,
                                double coefficient, bool swap, std::vector<int32_t>& values, bool& overflow);

struct ImageTransformOptions {
  bool swap_bytes = true;      // "Swap Bytes"
  bool keep_original = true;   // "Keep Original"
  bool create_fds = false;     // "Create FDS"
  bool fds_last_only = true;   // "last item only"
  bool per_cm = false;         // "1/cm to Angstroms"
  double coefficient = 1.0;    // "*Coeff."
};

// TransformImagesTo200 - the RUN command over the rows 1..count of `files`. Each image P becomes P + ".200",
// written whole (temporary file renamed into place) from P's header and the scaled rows; P itself is never
// patched, and is deleted only when "Keep Original" is off and P + ".200" is complete (one that cannot be
// deleted is named in the log in place of the step's " Renaming Done "). The FDS file P + ".fds"
// is likewise written anew, with P + ".200" as one change of their pair (replace_spectrum_and_fds), under the pair
// held from before P is read to its deletion; a folder another program holds makes that file " Skipped" with the
// reason, naming it. A file that cannot be read or written is logged with " Skipped", left as it was, and
// counted; the last log line then says how many failed. `log` receives each entry (without line end);
// messages (the BITPIX refusal as "<path>: BITPIX = <n>; BITPIX=16, 32, -32 may be processed only", the overflow
// notice once per file) go to `dialogs`. An IRAF aperture shorter than the line (its nw) is written as 0 past
// its length, and its FDS wavelengths there hold the one IRAF reads past the aperture's end (its scale at the
// edge, physical pixel nw + 0.5, in a section or binned copy of the image too).
// Returns the number of files that failed.
int TransformImagesTo200(const GroupFileTable& files, const ImageTransformOptions& options,
                         platform::Dialogs& dialogs, const std::function<void(const std::string&)>& log);

// ClearNaxis3Field - mends the header of a FITS file that carries an NAXIS3 card although its NAXIS is 1 or 2: that
// card is overwritten in place with "HISTORY= 'NAXIS3 IS REMOVED BY TELK '" (blank-padded to 80 columns); no other
// byte changes. An empty file, one that does not begin with "SIMPLE" or has no END card, an NAXIS other than 1 or 2
// and a header without NAXIS3 are left alone.
// A write: under `held`, the caller's PairRewrite of the file (nothing is changed when it is false or does not hold
// the file).
// Returns: true when the card was replaced; false when nothing was changed (or the file could not be written).
bool ClearNaxis3Field(const PairRewrite& held, const std::filesystem::path& path);

}  // namespace telk::specbench
