// Writing the wavelength scale of a spectrum record back to its store: the raw values into its FDS file, or a
// fitted IRAF multispec description (one Chebyshev polynomial per order in WAT2_nnn cards) into a FITS header.
//
// FDS file: no header; 32-bit little-endian integers, the wavelength of each pixel in 0.0001 Angstrom, order 1
// pixel 1 first, all pixels of an order before the next; pixel j of order k at byte 4 x (N x (k - 1) + j - 1).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/fits_header_info.hpp"
#include "common/multispec_wcs.hpp"
#include "common/spectral_frame.hpp"
#include "common/spectrum_pair.hpp"

namespace telk::platform {
class Dialogs;
}

namespace telk::specbench {

class SpectrumSlots;
struct SpectrumRecord;

// The bytes of the FDS file `path` holding every order's wavelengths of the record (the file's bytes beyond the
// record's orders kept).
std::string FdsFileBytes(const std::filesystem::path& path, const SpectrumRecord& record);

// MediumToWrite - the medium the cards of the record's file are to say once its wavelengths are written: none when
// every order is in the medium the file's cards say (the cards stay as they are; so for a record not read from a
// file), Medium::unknown when the orders are in different media (a Vacuum To Air of some orders only: no card may
// name one medium for all).
std::optional<fits::Medium> MediumToWrite(const SpectrumRecord& record);
// MixedMediumNote - what a write says of a record whose orders are in different media ("<file>: orders 2, 5 are in
// air, the others in vacuum: no card of the file names the medium"); empty otherwise.
std::string MixedMediumNote(const SpectrumRecord& record);
// WriteMediumCards - makes the cards of the FITS file `copy` (a private copy of `target`, which a failure names) say
// `medium` (fits::SetMediumCards); the copy is rewritten in place.
Result WriteMediumCards(const std::filesystem::path& copy, const std::filesystem::path& target, fits::Medium medium);

// Every writer below writes under `held`: the caller's PairRewrite of the spectrum it writes (the record's file,
// or the `path` given), taken before it read what it changes and kept until the writer returns. A write without
// it does not compile; a `held` that is false writes nothing and shows its problem (naming the file).

// Writes every order's wavelengths of the record into its FDS file `path` as one change of the pair (the
// record's spectrum, its bytes as they are, with the new FDS file: replace_spectrum_and_fds); bytes beyond the
// record's orders are kept, the file is never shortened. The old FDS bytes are read under `held`. Returns false
// with a message on failure.
bool WriteFdsFile(const PairRewrite& held, const std::filesystem::path& path, SpectrumSlots& records, int16_t slot,
                  const fits::MessageSink& show);

// SaveWavelengthScale - stores the record's wavelengths of all orders
// With an FDS path only the FDS file is written (WriteFdsFile). Otherwise every order is fitted with its wavelength-function
// order as degree (2 when 0) and the multispec scale replaces the one in the record's file (its header length
// follows). Orders whose fit misses a stored wavelength by more than 0.001 Angstrom are named with their largest
// miss, before the file is changed ("Wavelength fit worse than 0.001 A in order(s): 2 (0.0260 A), 5 (2.1034 A);
// the scale is written with these misses"); they are written all the same, since the record's own scale cannot
// be written more exactly in that form. Returns false when nothing was written.
bool SaveWavelengthScale(const PairRewrite& held, SpectrumSlots& records, int16_t slot, const fits::MessageSink& show,
                         const fits::LocalTimeSource& now = {});
// WriteWavelengthScaleInto - SaveWavelengthScale's multispec scale written into `file`: the record's own file, or a
// private copy of it that replaces it (with other changes) under `held`. The record's header length follows only
// for its own file.
bool WriteWavelengthScaleInto(const PairRewrite& held, SpectrumSlots& records, int16_t slot,
                              const std::filesystem::path& file, const fits::MessageSink& show,
                              const fits::LocalTimeSource& now = {});

// StoreWavelengthSolution - fits and writes the multispec scale of the record's wavelengths into `path` (empty:
// the record's own file), raising the degree from 5 until every pixel fits to 0.001 Angstrom
// Pixels that miss are listed in "<target>.log" (order, pixel, fitted and stored wavelength [Angstrom]); the log
// is deleted when the chosen degree fits every pixel. At degree 10 without success the user chooses: accept, try
// another degree, keep the raw values in the FDS file named by TELK-FDS-FILE ("<target up to its last period>fds",
// or the record's own FDS file; the FDS file and the keyword are one change of the pair, see replace_spectrum_and_fds),
// or cancel. The fits are made and the question asked before the pair is taken, so no other program waits on the
// user: the record's own file is written back over the version the record was read from (its WriteBackVersion; a
// file changed since is refused by name), another file under its pair as it stands. Returns true when a scale (or
// the FDS file and its keyword) was written.
bool StoreWavelengthSolution(SpectrumSlots& records, int16_t slot, const std::filesystem::path& path,
                             platform::Dialogs& dialogs, const fits::LocalTimeSource& now = {});

// StoreWavelengthSolutionWithCards - StoreWavelengthSolution with further cards that belong to the new scale (the
// shift keywords of a copy whose wavelengths hold every shift): the scale (or TELK-FDS-FILE) and the cards reach the
// file in one replacement, so a kill leaves the old file or the new one, never the new scale under the old cards.
// With "Use TELK-FDS-FILE keyword" the FDS file, the keyword and the cards are one change of the pair.
// This form is a window's write-back of the record's own wavelengths into its own file: the fits are made and the
// questions asked first, then the pair is taken from `loaded` (the record's WriteBackVersion), so a file changed
// since the window read it is refused by name ("<file> changed on disk since it was opened: ...").
bool StoreWavelengthSolutionWithCards(PairVersion& loaded, SpectrumSlots& records, int16_t slot,
                                      platform::Dialogs& dialogs, const std::vector<fits::ScaleCard>& further,
                                      const fits::LocalTimeSource& now = {});
// The same into `path`, a file other than the record's (a copy just written): questions first, then the pair of
// `path` (with its FDS file when the raw values go there), held to the last rename.
bool StoreWavelengthSolutionWithCards(const std::filesystem::path& path, SpectrumSlots& records, int16_t slot,
                                      platform::Dialogs& dialogs, const std::vector<fits::ScaleCard>& further,
                                      const fits::LocalTimeSource& now = {});

}  // namespace telk::specbench
