// IRAF multispec wavelength cards of spectra written by the suite: compaction of a header with the removal of an
// old scale, the fixed multispec card set, and the WAT2_nnn cards that carry the per-order dispersion functions.
// Both workbenches write them (the image workbench for converted spectra, the spectrum workbench for new
// wavelength solutions), so they live here, on the card and header core.
//
// Every function here that changes a file takes `held` first: the writer's PairRewrite of the spectrum (or of the
// spectrum whose private copy the file is), taken before it read what it changes and kept to its last rename, so
// that no other program's change of the pair is lost under it (a write without it does not compile). A `held`
// that is false writes nothing: the call fails and shows its problem, which names the file.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "common/fits_header_info.hpp"
#include "common/number_text.hpp"
#include "common/spectrum_pair.hpp"

namespace telk::fits {

// Characters of the multispec text that one WAT2_nnn card holds.
inline constexpr int kWat2TextPerCard = 68;
// WAT2 cards a header can hold: their number has three digits in the eight characters of a keyword.
inline constexpr int kMaxWat2Cards = 999;

// CompactFitsHeader - rewrites a file with its header cards trimmed, blank cards dropped and, when asked, the old
// coordinate cards (WCSAXES, WCSDIM, CRVAL1, CUNIT1, WAT0_*, WAT1_*, WAT2_*, APNUM*, TELK-FDS-FILE, the PC matrix of
// axes 1 and 2, CD1_2 and CD2_1) removed; the units
// behind the primary one (extensions) are carried over as they are
// Returned: headerBytes (the length before compaction), pixelCount (NAXIS1), orderCount (NAXIS2). A file whose
//   header cannot be read is left untouched (returns true: nothing to do); so is one whose data unit is shorter
//   than its header says (with a message; returns false). The file is replaced whole through a temporary file.
bool CompactFitsHeader(const PairRewrite& held, const std::filesystem::path& path, int32_t& headerBytes,
                       int32_t& pixelCount, int16_t& orderCount, bool removeCoordinateCards,
                       const MessageSink& show = {});

// The time the HISTORY card of WriteMultispecWcs names; tests pass a fixed one.
using LocalTimeSource = std::function<std::tm()>;

// WriteMultispecWcs - compacts the header and sets the fixed multispec cards (HISTORY, WCSDIM = 2 (3 for a cube,
// whose third axis keeps its cards; the file's own WCSDIM when larger), LTM1_1, LTM2_2,
// WAT0_001, WAT1_001, BANDID1, CTYPE1, CTYPE2, CDELT1, CDELT2, CRPIX1 = 0., LTV1, CD1_1, CD2_2); the linear cards of
// axis 2 that would shift the lines against the multispec entries (CRVAL2, CRPIX2, LTV2) are removed. A card of
// that set already in the header keeps its place and loses its comment (written for the old value). A medium that
// only CTYPE1 stated ('AWAV', 'WAVE') is kept in AIRORVAC = 'air' or 'vac' (see spectral_frame.hpp). The new
// header is built in memory and the file replaced once.
// Returned: headerBytes the header length after the last card; pixelCount, orderCount as CompactFitsHeader.
// Returns false when the file was left without the cards (an unreadable header, sizes that do not match its
// data, a failed write).
bool WriteMultispecWcs(const PairRewrite& held, const std::filesystem::path& path, int32_t& headerBytes,
                       int32_t& pixelCount, int16_t& orderCount, const MessageSink& show = {},
                       const LocalTimeSource& now = {});

// WriteMultispecScale - WriteMultispecWcs and WriteWat2Cards in one replacement of the file: a kill or a full disk
// leaves the file with its old scale or the whole new one. An empty text writes the fixed cards alone. The entries
// keep the aperture numbers, beams and aperture limits the file gave its lines (HeaderApertureIds,
// KeepApertureIds).
// Returns false, the file unchanged, as WriteMultispecWcs, and when the text needs more than kMaxWat2Cards cards
// (with the message path + CR LF + "The wavelength scale needs <n> WAT2 cards; a FITS header holds at most 999
// (WAT2_001 to WAT2_999). The file was not changed").
bool WriteMultispecScale(const PairRewrite& held, const std::filesystem::path& path, int32_t& headerBytes,
                         int32_t& pixelCount, int16_t& orderCount, const std::string& wat2Text,
                         const MessageSink& show = {}, const LocalTimeSource& now = {});

// A card that goes into the same replacement of the file as a scale: a number (quoted false) replaces the value
// even where it was once written as a text; a missing card is added.
struct ScaleCard {
  std::string keyword;
  std::string value;
  bool quoted = false;
};

// WriteMultispecFdsReference - WriteMultispecWcs, the further cards that belong to the scale (written first, in
// their order) and the card TELK-FDS-FILE = fdsName (the file's wavelengths are those of that FDS file), all in one
// replacement of the file, as WriteMultispecScale. The old scale's entries go; where they gave a line a length of
// its own shorter than the image (IRAF's nw), every line keeps an entry without a dispersion function (type -1)
// that keeps its aperture, beam, limits and length, so that IRAF and the suite's loader still read the pixels past
// it as no data.
// Returns false, the file unchanged, as WriteMultispecWcs, and when a further card cannot be written.
bool WriteMultispecFdsReference(const PairRewrite& held, const std::filesystem::path& path, int32_t& headerBytes,
                                int32_t& pixelCount, int16_t& orderCount, const std::string& fdsName,
                                const std::vector<ScaleCard>& further = {}, const MessageSink& show = {},
                                const LocalTimeSource& now = {});

// WriteWat2Cards - stores a multispec text as WAT2_001, WAT2_002, ... cards (68 characters each) in front of END
// Given:  headerBytes (the file's header length), text ("wtype=multispec" and the " specN = ..." entries; the
//         entries are numbered spec1, spec2, ... in the order they stand, which is the order of the rows, given
//         the apertures, beams and limits that the header's cards still give the lines (HeaderApertureIds,
//         KeepApertureIds), and their apertures made distinct by DistinctMultispecApertures)
// Returned: ok true when written; false with the message path + CR LF + "Write WAT1: Wrong FITS header" when no
//         END card lies in the first headerBytes bytes, and with the message of WriteMultispecScale when the text
//         needs more than kMaxWat2Cards cards (the file unchanged). An empty text changes nothing (ok as passed).
//         headerBytes the new header length.
void WriteWat2Cards(const PairRewrite& held, bool& ok, const std::filesystem::path& path, int32_t& headerBytes,
                    const std::string& text, const MessageSink& show = {});

// JoinWat2Cards - the multispec text of a file's WAT2_001, WAT2_002, ... cards (in that sequence; cards out of
// sequence are passed over), each card's text between its first two apostrophes taken untrimmed
// Given:  headerBytes (cards looked at), orderCount, offset: when not 0, the entries spec1..specN are renumbered
//         spec(1+offset).., and the text is cut to start with the first entry, so that it can be appended to
//         another file's text.
// Returns: the text; empty when the file has no WAT2 cards.
std::string JoinWat2Cards(const std::filesystem::path& path, int32_t headerBytes, int16_t orderCount,
                          int32_t offset);

// The multispec text with its entries renumbered " spec1 = ", " spec2 = ", ... in the order they stand.
std::string NumberMultispecEntries(const std::string& text);

// The aperture number, beam and aperture limits of one line of a spectrum file, as the file writes them; empty
// texts where it gives none (no aperture: nothing known of the line).
struct ApertureId {
  std::string aperture, beam, low, high;
  std::string length;  // the aperture's own length nw (word 6 of its multispec entry); empty without one
};

// PhysicalLine - the line of the whole image that line `line` of a section of it is, as IRAF maps it:
// (line - LTV2) / LTM2_2 (a header without them: 0 and 1). Returns 0 when that is no whole line number from 1 on.
long PhysicalLine(long line, double ltv2, double ltm2_2);

// HeaderApertureIds - the ids of the lines 1 .. NAXIS2 of a header (80-character cards; one line for NAXIS = 1):
// line r is physical line PhysicalLine(r, LTV2, LTM2_2) (the first card of each), and its id comes from the
// multispec WAT2 entry of that number (words 1, 2, 8 and 9, and its length nw, word 6), or, without WAT2 entries, from the card APNUMn of
// that number ('aperture beam low high': IRAF's equispec form, and its one-line spectrum). Nothing when a line
// has no entry (or card), when an entry number is given twice, or when every line's card in a two-dimensional
// image is one the suite writes itself (APNUMn = 'n n' of its extracted files, APNUM1 = '1 1 25.00 30.00' of its
// one-line spectra), which their scales never took. A word that is not a number is not taken.
std::vector<ApertureId> HeaderApertureIds(std::span<const std::string> cards);

// KeepApertureIds - the multispec text whose entries spec1 .. specN take the aperture number, beam and aperture
// limits of lines 1 .. N as the file being written had them: IRAF's tasks select and pair spectra by aperture,
// and an echelle file carries the echelle order as the beam. Only when `ids` names as many lines as the text has
// entries; what a line's id leaves empty keeps the entry's own words.
std::string KeepApertureIds(const std::string& text, const std::vector<ApertureId>& ids);

// The length of one multispec aperture: its pixels 1 .. nw (the sixth word of its entry; IRAF writes each
// aperture's own when the apertures of an image differ in length, and reads the pixels past it as no data). It is
// made only from the data of that aperture (OfData: the last pixel that holds data, as the reader gave the line or
// as the order's own values reach), never from the image's width, and an entry cannot be written without one.
class ApertureLength {
 public:
  static ApertureLength OfData(long last_pixel) { return ApertureLength(last_pixel); }
  long pixels() const { return pixels_; }

 private:
  explicit ApertureLength(long pixels) : pixels_(pixels) {}
  long pixels_;
};

// One multispec entry of a Chebyshev dispersion function (type 1) over the aperture's pixels 1 .. nw.
struct ChebyshevEntry {
  explicit ChebyshevEntry(ApertureLength nw) : length(nw) {}
  long spec = 1;                    // the entry's number: " spec<spec> = "
  std::string aperture = "1", beam = "120";
  std::string low = "10.05", high = "15.05";  // the aperture limits
  double w1 = 0.0, dw = 0.0;        // the wavelength of pixel 1 and the mean step [Angstrom]
  text::FloatWidth w1_width = text::FloatWidth::Double;  // the precision w1 is written with
  ApertureLength length;            // nw; the function's pmin 1 and pmax nw too
  std::vector<double> coefficients; // c1 .. cm, lowest term first
};

// MultispecChebyshevEntry - the text of one entry, the one writer of the suite's Chebyshev entries:
//   ' spec<spec> = "<ap> <beam> 2 <w1> <dw> <nw> 0. <low> <high> 1. 0. 1 <m> 1. <nw>. <c1> ... <cm>"'
// the numbers in the general number form (text::general_text).
std::string MultispecChebyshevEntry(const ChebyshevEntry& entry);

// LimitApertureLengths - a header (80-character cards up to END) whose multispec entries give each line no more
// pixels than hold data in it: the length nw (the sixth word) of the entry of line k (its physical line, as
// HeaderApertureIds finds it) becomes the physical pixel (l - LTV1) / LTM1_1 of its last logical pixel l holding
// data, last[k - 1], where that is shorter than the entry's own; written right-aligned in the old word's width, so
// that the header keeps its length and every WAT2 card its text's length (a writer that made the data of its lines
// keeps the header it copied, with the lengths of what it wrote). A length of 0 or less leaves its line alone.
// Returns the number of entries changed.
int LimitApertureLengths(std::string& header, std::span<const long> last);

// The multispec text with the aperture numbers (first word of each entry) made distinct: an aperture no other
// entry has is kept; entries that share one take their place in the text (1, 2, ...) as their aperture, or, when
// a kept aperture or an earlier renumbered entry has that number, the lowest number still free.
std::string DistinctMultispecApertures(const std::string& text);

}  // namespace telk::fits
