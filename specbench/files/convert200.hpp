// Conversion of a .200 spectrum (header cards, then NAXIS2 orders of NAXIS1 little-endian 32-bit integers) into a
// FITS spectrum beside it: the header copied with BITPIX -32, the integers as big-endian 32-bit floats, and, when
// the user names the file's FDS file, the wavelengths of every order fitted by a Chebyshev polynomial and written
// as IRAF multispec cards (or the FDS file kept in use through TELK-FDS-FILE). An order whose aperture the header
// gives a length of its own (IRAF's nw, kept from the image the .200 file was made from) is fitted over its pixels
// 1 .. nw alone, and its entry keeps that length.
//
// The FDS choice is the open dialog's second stage, a state of that dialog: the conversion is called with the
// chosen FDS file (or none) and answers RetryFds when the user wants to pick another one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "common/multispec_wcs.hpp"
#include "common/result.hpp"

namespace telk::platform {
class Dialogs;
}

namespace telk::specbench {

// The FITS name of a .200 file: everything after the last "." of its name replaced by "fits"; while a non-empty
// file of that name exists, ".fits" is appended again (star.fits.fits, ...).
std::filesystem::path FitsNameFor200(const std::filesystem::path& path200);

struct Convert200Outcome {
  enum class Status {
    Done,      // the FITS file is written (fits_path)
    RetryFds,  // the FDS file did not fit and the user wants another: nothing was written
    Failed,    // nothing usable was written (message)
  } status = Status::Failed;
  std::filesystem::path fits_path;
  bool removed_200 = false;  // the user asked to erase the .200 file and it was removed
  std::filesystem::path kept_fds;  // the FDS file of a spectrum the FITS file replaced, kept aside (or empty)
  std::string message;
};

struct Convert200Context {
  platform::Dialogs* dialogs = nullptr;                // the own message box and the degree input box
  std::function<void(const std::string&)> label;       // the dialog's progress label
  fits::LocalTimeSource now;                           // HISTORY time of the multispec cards (tests fix it)
};

// Convert200ToFits - converts `path200` (pixels NAXIS1, orders NAXIS2 as the caller read them with Check100File)
// with the FDS file `fds` (empty: none). The FITS file is made whole in a temporary file and renamed into place
// when complete; its data unit is padded to whole 2880-byte blocks. The fit log "<fits>.log" lists each pixel whose
// fit misses the FDS value by more than 0.001 Angstrom (order, pixel, FDS value, fitted value, x 10000, CR LF).
// "Use TELK-FDS-FILE keyword" copies an FDS file from another folder beside the FITS file, since the keyword holds
// a bare name.
Convert200Outcome Convert200ToFits(const std::filesystem::path& path200, const std::filesystem::path& fds,
                                   int32_t pixels, int32_t orders, const Convert200Context& context);

}  // namespace telk::specbench
