// Loading a FITS spectrum into a spectrum record, and moving the flux of one or all orders between the record
// and its file.
//
// The spectra are extracted-orders files: one primary array of NAXIS1 pixels by NAXIS2 orders, order 1 first,
// big-endian. BITPIX -32 is read and written directly; a BITPIX 32 file is converted to -32 once (the original
// kept as "<file>.old"); a file of any other BITPIX, or without a primary array, is refused when it is loaded
// (SpectrumRefusal names the file and the reason) and the order routines say "Cannot read Bitpix=<n> data".
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "common/spectrum_pair.hpp"
#include "common/fits_header_info.hpp"
#include "specbench/files/file200.hpp"  // FdsPathFor

namespace telk::platform {
class Progress;
}

namespace telk::specbench {

class SpectrumSlots;

// What the loader needs besides the record table.
struct SpectrumLoadContext {
  fits::MessageSink show;              // message boxes
  bool AutoRVshift = true;             // the stored TELK-RVSHIFT is applied when loading
  std::function<void()> yield;         // lets the interface run between orders while shifting
  std::function<void()> close_open_dialog;  // the open dialog closes before a stored shift is applied
  // telk20t's .200 loader shows its progress here while it applies the stored shift (ApplyStoredRvShift); the
  // FITS loader does not.
  platform::Progress* progress = nullptr;
};

// ApplyStoredRvShift - the record's RvShiftInUse applied to the wavelengths of every order
// (ShiftOrderWavelengthsByRv), `yield` (if set) called after each order. With `progress` the progress window
// "Shift WaveScale..." shows one step per order (order k of M: k x 100 / M %) and is hidden at the end.
void ApplyStoredRvShift(SpectrumSlots& records, int16_t slot, const std::function<void()>& yield,
                        platform::Progress* progress);

// LoadFitsSpectrum - fills the record of `slot` from `path`
// Given/Returned: slot  a slot of the table, or -1: the last slot (the caller has just appended it); replaced by
//                       that slot's number
// Returns: true when the record was filled. False, with the record as it was, for an invalid header (the reader's
//   own message, if any), a file that holds no spectrum the loader reads (SpectrumRefusal's message: no primary
//   array, an axis without pixels, a BITPIX other than -32 and 32), sizes that the file does not hold or that
//   exceed the arrays ("<path>: ..." message; more than 32767 lines: "<path>: NAXIS2 = <n> lines; a spectrum holds
//   at most 32767 orders (lines); it was not loaded"). False, with the record cleared, when the flux cannot be read (the
//   message of the failed read or conversion).
// Messages: those above; the BITPIX 32 conversion notice; pixels that hold no number (NaN or an infinity), once:
//   "<path>: <n> pixels hold no number (NaN or infinite): order <k> pixels <a>..<b>, ... and <m> more runs; the
//   flux is kept as it is" (the first three runs named); a missing or short FDS file; multispec apertures shorter
//   than the image, once, naming them; a header without a wavelength scale the suite reads, once: "<path>: no
//   wavelength scale; the orders are shown in pixel numbers" (or, when keywords look like a scale, a note naming
//   them), unless the header says its axis is in pixels (CTYPE1 'PIXEL', CTYPE1 'LINEAR' giving the pixel numbers,
//   WAT1 label=Pixel, IRAF's physical system).
bool LoadFitsSpectrum(SpectrumSlots& records, int16_t& slot, const std::filesystem::path& path,
                      const SpectrumLoadContext& context);

// Load200Spectrum - telk20t's loader of a .200 spectrum: the record of `slot` filled from the header and the
// little-endian 32-bit integers of `path` (taken as the flux as stored), with the wavelengths of the FDS file `fds`
// (empty: the word NOFDS, every wavelength the pixel number; no shift is applied then). A stored shift is applied
// with the context's progress window "Shift WaveScale...". Never rewrites the file. Returns as LoadFitsSpectrum;
// a BITPIX other than 32 is refused with a message. TELK-DATE-OBS, TELK-TIME-OBS, TELK-AUTOREPLOT-LIN and RESVEL
// are not read.
bool Load200Spectrum(SpectrumSlots& records, int16_t& slot, const std::filesystem::path& path,
                     const std::filesystem::path& fds, const SpectrumLoadContext& context);

// ReadSpectrumOrder - reads the flux of one order (pixels 1 .. pixelCount) from the file into the record; the header
// length is looked up again first. An order of a .200 file (BITPIX 32, name ending in "200") is read as its stored
// integers. A file whose header no longer gives the record's shape is not read. Returns false when nothing was read
// (message shown).
bool ReadSpectrumOrder(const std::filesystem::path& path, SpectrumSlots& records, int16_t slot, int16_t order,
                       int32_t pixelCount, const fits::MessageSink& show);
// WriteSpectrumOrder - writes one order from the record into the file in place, under `held`: the caller's
// PairRewrite of the file, taken before it read what it changes (a write without it does not compile; a `held`
// that is false writes nothing and shows its problem). Only BITPIX -32 files of the record's shape are written.
bool WriteSpectrumOrder(const PairRewrite& held, const std::filesystem::path& path, SpectrumSlots& records,
                        int16_t slot, int16_t order, int32_t pixelCount, const fits::MessageSink& show);

// ReadSpectrumFlux - ReadSpectrumOrder for orders 1 .. orderCount at once. A BITPIX 32 FITS file is not read: it
// is converted first (ConvertFits32ToFloat).
bool ReadSpectrumFlux(const std::filesystem::path& path, SpectrumSlots& records, int16_t slot, int16_t orderCount,
                      int32_t pixelCount, const fits::MessageSink& show);
// WriteSpectrumFlux - WriteSpectrumOrder for orders 1 .. orderCount at once, under `held`.
bool WriteSpectrumFlux(const PairRewrite& held, const std::filesystem::path& path, SpectrumSlots& records,
                       int16_t slot, int16_t orderCount, int32_t pixelCount, const fits::MessageSink& show);

// ConvertFits32ToFloat - rewrites a BITPIX 32 FITS file as BITPIX -32 (see the file comment; pixels equal to BLANK
// become NaN and the BLANK card is dropped; the original is kept as "<path>.old"), and sets the record's header
// length, BITPIX, BZERO and BSCALE to the new file's. A write: under `held`, the caller's PairRewrite of the file,
// taken before it read the header it converts from. BITPIX is read again from the file first: a file that no
// longer says 32 (another load converted it) is not converted again (false, with a message naming the file).
bool ConvertFits32ToFloat(const PairRewrite& held, const std::filesystem::path& path, SpectrumSlots& records,
                          int16_t slot, const fits::MessageSink& show);

}  // namespace telk::specbench
