// The cosmic-ray cleaner: removes cosmic-ray hits from the image in memory order by order through the apertures. Within
// short chunks of an order the normalised cross-dispersion profile changes little, so a pixel that stands above the
// chunk's typical profile at its row by far more than its noise is a hit. A chunk is judged together with the nearest
// columns of the chunks beside it (their windows lie alike about the centre's row), over at least five rows either side
// of the centre's row (an aperture of a row or two holds no profile), those inside the image. The typical profile at a
// row is a line (with enough columns a parabola) in the centre's fraction of a row, fitted to the columns that lie
// within k robust sigmas of it. A pixel's sigma is the largest of the row's own scatter about that fit, the chunk's
// noise law (variance in proportion to the level plus a constant, fitted over all its rows) and the noise its own level
// predicts from the detector's gain and read-out noise (or the noise measured at the order's faint edges where that is
// larger, as it is when the read-out noise is not given), widened by the fit's own uncertainty there. A hit's core
// stands out by k sigma and by so much that noise reaches it in fewer than half a pixel of the order (Chauvenet's
// criterion); a pixel beside a marked one that stands out by 0.6 of that, or by k sigma of the noise its own level
// predicts over the profile scaled to its column's rows away from the marks (in a window cut by the image's edge, over
// the same row two columns or more either side instead), is marked too (a hit's fainter edge). In a column far darker
// than its chunk (by its mean, or, beside a mark, by its rows of the order's own light away from the marks) that
// scaled profile is the order's own light only (the rows from the profile's peak out to its valleys, above its least
// value) over the level the image holds below the order, or below the column's own valleys where those lie far lower
// (orders close together: the valleys hold the order's own tails, which the line darkens), with none of the order's
// light where the column lies below that level, and the rows away from the marks are those not among the eight
// around a marked pixel. In a column far darker than its chunk (the order in a deep absorption line) a core away from
// the rows about the order's peak (where its profile is below half the peak) must also stand above the same row in
// the columns beside it by as much, against the photon noise of their level and the read noise (the neighbours'
// light at its window's edge rows, which the line does not darken, stands out of the profile but not above them).
// Up to three passes: each
// normalises the columns without the pixels marked before, and a column whose values all came out low (a hit raised its
// mean) is scaled by the median of its values over the chunk's median profile. Marked pixels are then replaced along
// the image rows by the straight line between the nearest unmarked pixels, except where the order's level in the
// pixel's column (its typical profile scaled to the column's unmarked pixels, as the optimal extraction scales it)
// departs by more than one sigma of those levels from the line between the levels of the columns at that line's
// ends: there the line bridges a spectral line narrower than itself (a hit in a deep line's core was filled from the
// line's wings), and in a column far darker than its chunk (the order in a deep line) always: the pixel takes the
// column's own profile at its row (the order's own light scaled to the column's unmarked rows, over the level below
// the order).
//
// A tilted slit (its images of a line run 0.08 columns per row or more across the order, by the slit-tilt solution
// where one is given, else as measured on the frame; see slit_tilt.hpp) is followed: the frame is judged sheared
// along its rows so that those images run along the columns, and each pixel takes the mark of the sheared sample
// nearest to it and, when marked, the repaired sample's value less its unmarked neighbour's part in it. Otherwise
// a bright line's streak holds different parts of its profile at different rows of a chunk's columns and stands out
// of the chunk's typical profile as a hit would.
//
// A dead or hot detector line (an image row whose pixels stand below or above both rows beside them over a stretch
// along which the order crosses two whole rows or more) is no reference and no hit: its pixels are left out of the
// columns' minimum, scale and profiles, and are never marked.
//
// Run kinds: "1" (the main window's "Clean - Remove Cosmic Rays Hits") shows a progress window and a closing
// message and writes "<stem>.chunks", "<stem>_cl.fits" and "<stem>_badpixels.fits"; any other kind (the
// extraction engine's "2") cleans in memory and reports progress in the extraction window's processing view.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/matrix.hpp"
#include "common/result.hpp"
#include "imagebench/extraction/extraction_run_view.hpp"
#include "imagebench/extraction/tilt_solution.hpp"
#include "imagebench/orders/aperture_table.hpp"
#include "platform/gui/dialogs.hpp"

namespace telk::extraction {

// SplitOrderIntoChunks - the chunks (X1, X2) of one order, in column order, covering 1..table width
// A chunk ends where the whole-row part of the order's centre (limit 4, truncated) changes, or when it has grown
// to chunk_limit + 1 columns (the first chunk) or chunk_limit + 2 (a chunk that began at a break).
// chunk_limit: in/out, raised to 10 when below.
std::vector<std::pair<int, int>> SplitOrderIntoChunks(const orders::ApertureTable& table, int order,
                                                      std::int16_t& chunk_limit);

struct CleanRequest {
  std::filesystem::path image_path;  // for the names of the files of run kind "1"
  std::string header;                // the image file's header bytes as stored (for the written images)
  Matrix<float>* pixels = nullptr;   // (column, row), cleaned in place
  const orders::ApertureTable* table = nullptr;  // limits 3, 4 and 5; all its orders are cleaned
  bool write_cleaned = false;        // "<stem>_cl.fits"
  bool write_bad_pixels = false;     // "<stem>_badpixels.fits"
  std::string run_kind = "2";        // "1": the menu command; other: inside the extraction
  std::int16_t* chunk_limit = nullptr;  // CleanChunkSizeLimit (raised to 10 when below)
  double sigma = 3.0;                // Extraction_Clean_Sigma
  double gain = 1.0;                 // ADU: the detector's gain [e- per count]; 0 or less counts as 1
  double read_noise = 0.0;           // NOISE: the detector's read-out noise [e-]
  bool transpose = false;            // TranImage: the image was read transposed
  bool swap_bytes = true;            // SwapByte: big-endian data
  platform::Progress* progress = nullptr;  // run kind "1"
  platform::Dialogs* dialogs = nullptr;    // run kind "1": the closing message
  ExtractionRunView* view = nullptr;       // other run kinds
  const TiltSolution* tilt = nullptr;      // the slit-tilt solution, taken where it fits the image and the table;
                                           // else the tilt is measured on the frame
};

struct CleanOutcome {
  long hits = 0;                 // markings made (a pixel marked by two orders counts twice; on a frame judged
                                 // sheared for a tilted slit, the frame's pixels marked)
  Matrix<std::uint8_t> bad;      // 1 where a pixel was marked by the last order covering it
  int skipped_columns = 0;       // columns of usable chunks whose window was flat (nothing to normalise by)
  int skipped_chunks = 0;        // chunks with fewer than three rows inside the image
};

// RepairMarkedPixels - every run of marked pixels of a row becomes the straight line between its unmarked
// neighbours (a single pixel their mean); a run from column 1 takes the value of the pixel after it, a run to the
// last column the value of the pixel before it; a row marked whole stays. `every_50_rows` is called after each row
// whose number is a multiple of 50.
void RepairMarkedPixels(Matrix<float>& pixels, const Matrix<std::uint8_t>& bad,
                        const std::function<void(int row)>& every_50_rows = {});

// A marked pixel's value as its own column gives it: the order's typical profile at its row scaled to the column's
// unmarked pixels [counts].
struct ProfileEstimate {
  int x = 0, y = 0;
  float value = 0.0f;
};

// RepairMarkedPixels with estimates: the straight lines first, then every marked pixel with an estimate takes it
// (of two estimates of one pixel, the later), held at or below the pixel's own value (a hit only adds light); an
// estimate that is no number leaves the straight line.
void RepairMarkedPixels(Matrix<float>& pixels, const Matrix<std::uint8_t>& bad, std::vector<ProfileEstimate> estimates,
                        const std::function<void(int row)>& every_50_rows = {});

// CleanCosmicRayHits - see the top of this file
// Flat windows and chunks with fewer than three rows inside the image are passed over (they cannot be normalised or
// compared) and counted in the outcome. Returns a failure (pixels unchanged) for a request without pixels or table, a
// table narrower than the image, or a file that cannot be written (the pixels are then cleaned).
ResultOf<CleanOutcome> CleanCosmicRayHits(const CleanRequest& request);

// The names of the files of run kind "1" from the image path, cut at the last "." of the file name.
std::filesystem::path ChunksFilePath(const std::filesystem::path& image_path);
std::filesystem::path CleanedImagePath(const std::filesystem::path& image_path);
std::filesystem::path BadPixelImagePath(const std::filesystem::path& image_path);

}  // namespace telk::extraction
