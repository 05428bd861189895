// Echelle frames made by IRAF's artdata for the tests that take IRAF as the judge: mkechelle draws the orders,
// mknoise adds Poisson noise, read noise and cosmic rays. Dispersion runs along the frames' lines (DISPAXIS 2),
// so the workbench loads them with the rotate flag. Everything is made in a few seconds.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tools/testsupport/test_support.hpp"

namespace telk::testing {

// Runs an IRAF CL script once for the whole build and copies what it made into `dir`. The first test program
// that asks runs it, under a lock, in a folder of the build named after the script's text; the programs that ask
// later (CTest runs every test case in a program of its own, several at once) wait for it and copy its files.
// A run that failed is not kept: the next caller runs the script again. Scripts that make the same files from the
// same seeds are what this is for: the result must depend on the script alone.
RunResult run_iraf_once(const std::string& script, const std::filesystem::path& dir);

struct IrafEchelleFamily {
  const char* name;  // the noiseless frame, <name>.fits
  int orders;        // whole orders on the frame
  int size;          // columns = lines
};

// "st": 8 straight orders tilted across the frame, 512 x 512, FWHM 5 px; noisy copies "st1", "st2", "st3"
// (Poisson noise, read noise 5 e-, 20 cosmic rays of up to 30000 e- and radius 0.7 px, seeds 4, 5 and 7). With
// seed 6 a hit of about 9200 e- lies on the middle line 4 to 7 rows below order 6: the finder and the keys cope
// with it, but IRAF's sum through the database Accept writes takes it in and our SIMPLE sum through the mask (the
// Aperture rows) does not, so the two sums of that order differ by 0.4 % more than the others'.
inline constexpr IrafEchelleFamily kIrafStraight{"st", 8, 512};
inline constexpr int kIrafStraightCopies = 3;
// "sk": the straight family tilted as much as a common echelle's orders, about 0.083 px per px (the echelle's
// focal length 250 mm in place of 590 mm), otherwise as "st"; the mask tool's FindingStep of 100 columns cannot
// follow it (8 rows per step against a cross-cut of +/- 5 rows), 50 can.
inline constexpr IrafEchelleFamily kIrafSteep{"sk", 8, 512};
// "cv": 20 orders of a wider format with scattered light, 1024 x 1024, FWHM 5 px.
inline constexpr IrafEchelleFamily kIrafCurved{"cv", 20, 1024};

// "tt": 9 orders tilted about 0.125 px per px (focal length 167 mm), otherwise as "st"; they fade into the noise
// towards both ends of the dispersion. "tf": 14 faint orders packed tightly (21 to 26 rows apart, peaks of 40 to
// 70 e-), 340 columns across the dispersion and 512 lines along it. Noisy copies of both and of "cv" are made by
// iraf_noisy_families_script.
inline constexpr IrafEchelleFamily kIrafTilted{"tt", 9, 512};
inline constexpr IrafEchelleFamily kIrafFaint{"tf", 14, 512};  // 340 columns
inline constexpr int kIrafFaintColumns = 340;

// The CL lines (with the packages they load) that make "tt" and "tf" and noisy copies "tt1".."tt3", "tf1".."tf3"
// (seeds 1..3) and "cv1", "cv2" (seeds 1, 2) of "cv" (which must exist): Poisson noise, read noise 5 e-, 20 cosmic
// rays of up to 30000 e- and radius 0.7 px (40 on "cv").
std::string iraf_noisy_families_script();

// "rs": the straight family's frame turned 3 degrees (counter-clockwise, about the frame's centre) by imgeom's
// rotate (spline3, the corners outside the turned frame 0, the same 512 x 512), so that the slit images lie 3
// degrees off the columns and the orders tilt about -0.017 px per px, against the dispersion's other way; the
// physical coordinates are reset to the frame's own. The turn takes a few lines at one end of each order out of
// the frame (apall fits its traces over lines 6..506). "rl": the same with 60 random emission lines (peaks up to 3
// times the continuum, sigma 0.1 A, about 1.4 px), whose slit images cross the orders 3 degrees off the columns.
inline constexpr IrafEchelleFamily kIrafRotated{"rs", 8, 512};
inline constexpr IrafEchelleFamily kIrafRotatedLines{"rl", 8, 512};
inline constexpr double kIrafRotatedAngle_deg = 3.0;
// The CL lines (with the packages they load) that make "rs" and "rl" and their noisy copies "rs1".."rs3" and
// "rl1".."rl3" (seeds 1..3, Poisson noise, read noise 5 e-, 20 cosmic rays of up to 30000 e- and radius 0.7 px).
std::string iraf_rotated_family_script();

// "tg": 30 faint orders packed tightly (13.5 rows apart on average, 10 to 18; FWHM 5 px, peaks of 45 to 230 e-)
// tilted -0.10 px per px, with 300 random absorption lines 85 % deep (sigma 0.15 A, about 2 px): mkechelle draws
// them on a 600 x 600 frame with orders hardly tilted (cf 337 mm), the lines are flipped and the frame turned 4.6
// degrees (imgeom's rotate, spline3), and the middle 512 x 512 is kept, so that no corner of the turn is on it and
// every order runs from the first line to the last. "wd": 8 wide orders (FWHM 8 px, about 23 rows apart, tilted
// about 0.08 px per px) on strong scattered light (a peak of 1000 e- against orders of 500 to 1000 e- a pixel).
// Noisy copies "tg1".."tg3" and "wd1".."wd3" (seeds 1..3, Poisson noise, read noise 5 e-, 20 cosmic rays of up
// to 30000 e- and radius 0.7 px).
inline constexpr IrafEchelleFamily kIrafTight{"tg", 30, 512};
inline constexpr IrafEchelleFamily kIrafWide{"wd", 8, 512};
inline constexpr double kIrafWideFwhm = 8.0;
inline constexpr double kIrafWideScattered = 1000.0;
// The CL lines (with the packages they load) that make "tg" and "wd" and their noisy copies.
std::string iraf_tight_and_wide_families_script();
// "lm": an emission-line lamp frame, 8 orders as "sk" (FWHM 5 px, about 0.083 px per px) on a continuum of 300
// (mkechelle's units) with 300 random emission lines ten times as high (sigma 0.15 A, about 2 px): the continuum
// is a tenth of the lines. The middle line crosses the last order in a cluster of bright lines (lines 253..261).
// Noisy copies "lm1".."lm3" (seeds 1..3, Poisson noise, read noise 5 e-, 20 cosmic rays of up to 30000 e- and
// radius 0.7 px).
inline constexpr IrafEchelleFamily kIrafLamp{"lm", 8, 512};
// The CL lines (with the packages they load) that make "lm" and its noisy copies.
std::string iraf_lamp_family_script();
// The CL line of mkechelle that makes the noiseless "tg" before it is flipped, turned and cut ("<stem>" of 600 x
// 600), and the lines that turn "<stem>" into `to`.
std::string iraf_tight_family_lines(const std::string& stem, const std::string& to);

// The CL lines that make the three families and the noisy copies of "st" (with the packages they load).
std::string iraf_echelle_frames_script();

// Makes the families in `dir`: the frames are made once for the whole build and copied (run_iraf_once; check
// exit_code and the files).
RunResult make_iraf_echelle_frames(const std::filesystem::path& dir);

// The CL lines (with the packages they load) that make noisy copies of `stem` (which must exist) for the seeds
// first..last: "<stem>n<s>" with Poisson noise and read noise 5 e- (gain 1) only, and "<stem><s>", that frame with
// `cosmic_rays` hits of up to 30000 e- and radius 0.7 px added (mknoise's own hits, listed in "<stem><s>.cr" as x,
// y, energy), so that <stem><s> - <stem>n<s> is the hits alone.
inline constexpr double kIrafReadNoise_e = 5.0;
std::string iraf_noisy_copies_script(const std::string& stem, int first_seed, int last_seed, int cosmic_rays);
// The same of "sk".
std::string iraf_steep_copies_script(int first_seed, int last_seed, int cosmic_rays);

// The CL lines (with the packages they load) that put cosmic-ray hits of radius 0.7 px on the middle line (256) of
// noisy copies of "sk" made by iraf_steep_copies_script (which must exist; no other hits are added): "hc1".."hc4"
// (skn1..skn4) each with one bright hit in a gap between two orders, so that the cut of the middle column crosses
// it; "hb1" and "hb2" (skn5, skn6) with a hit 4.5 to 6.5 px beside each of four orders (rows 166..233 and
// 256..328). kIrafHitsOnTheCut lists the hits (column across the orders, energy in e-).
struct IrafHit {
  const char* frame;
  double column;
  double energy_e;
};
inline constexpr IrafHit kIrafHitsOnTheCut[] = {
    {"hc1", 177.3, 25000}, {"hc2", 222.6, 30000}, {"hc3", 268.2, 20000}, {"hc4", 316.5, 28000},
    {"hb1", 171.0, 20000}, {"hb1", 182.2, 25000}, {"hb1", 215.5, 30000}, {"hb1", 239.5, 22000},
    {"hb2", 250.5, 24000}, {"hb2", 285.2, 28000}, {"hb2", 298.0, 20000}, {"hb2", 333.5, 26000},
};
std::string iraf_hits_on_the_cut_script();

// A family of 512 x 512 frames of 8 orders (FWHM 5 px) drawn by mkechelle with the echelle's focal length (the
// orders' tilt: 590 mm about 0.035 px per px, 250 mm about 0.083, 166 mm about 0.125) and continuum (e- per
// pixel of the order's peak column sum), with its noisy copies for the seeds first..last.
struct IrafNoisyFamily {
  std::string stem;
  double focal_length_mm = 250.0;
  double continuum = 5000.0;
  int first_seed = 1;
  int last_seed = 1;
  double fwhm = 5.0;       // the orders' profile [px]
  double scattered = 0.0;  // mkechelle's scattered light (its peak, e-)
  bool tight = false;      // "tg"'s frame (iraf_tight_family_lines) instead of `orders` drawn by mkechelle
  int orders = 8;          // the orders mkechelle draws on the 512 x 512 frame
  double cross_focal_length_mm = 0.0;  // the cross-disperser's focal length (mkechelle's cf; 0: its default),
                                       // which sets the orders' spacing: 337 mm puts 30 orders 10 to 18 rows apart
};

// Makes "sk" and its noisy copies in `dir`, then runs the CL lines `then` (which load their own packages) on them,
// once for the whole build, and copies the results (run_iraf_once).
RunResult make_iraf_steep_copies(const std::filesystem::path& dir, int first_seed, int last_seed, int cosmic_rays,
                                 const std::string& then = "");

// Makes the families' noiseless frames ("<stem>") and their noisy copies in `dir`, then runs the CL lines `then`
// on them, once for the whole build, and copies the results (run_iraf_once).
RunResult make_iraf_noisy_copies(const std::filesystem::path& dir, const std::vector<IrafNoisyFamily>& families,
                                 int cosmic_rays, const std::string& then = "");

// "ech.ec.fits": an extracted echelle spectrum of 50 orders of 4096 pixels (BITPIX -32, OBJECT 'ECH TEST') made the
// way an observer makes one: mkechelle draws 56 orders of which 50 fall whole on the 2700 columns (nrandom 2000
// absorption lines of sigma 0.15 on a continuum of 10000), mknoise adds read noise 5 e- and Poisson noise, apall
// finds, traces and extracts 50 apertures without background, and sapertures gives aperture k the linear
// multispec scale of kIrafEchTestW1_A / kIrafEchTestDw_A (dispersion type 0).
inline constexpr int kIrafEchTestOrders = 50;
inline constexpr int kIrafEchTestPixels = 4096;
inline constexpr const char* kIrafEchTestFile = "ech.ec.fits";
// Wavelength of the first pixel and step of aperture k (1..50), in Angstrom, as written into the apidtable.
double iraf_ech_test_w1_A(int aperture);
double iraf_ech_test_dw_A(int aperture);

// Makes ech.ec.fits in `dir` (an IRAF run of a few seconds; check exit_code and the file).
RunResult make_iraf_echelle_spectrum(const std::filesystem::path& dir);

// The spectrum made once per test program in a scratch folder that lives until the program ends; later calls give
// the same run. Empty path (with the run's output) when irafcl is missing or the run failed.
struct IrafMadeFile {
  std::filesystem::path path;
  RunResult run;
};
const IrafMadeFile& iraf_echelle_spectrum();

// "ecrev.fits": an extracted echelle spectrum numbered as IRAF's echelle reductions number theirs: 40 orders of 512
// pixels (BITPIX -32, OBJECT 'ECHELLE APERTURES'). mkechelle draws 46 orders on 2000 columns, apall finds, traces
// and extracts 40 of them without background ("ecfwd.fits": line k holds aperture k), sapertures gives aperture a
// the beam a + 92 (its echelle order m) and the linear scale of m lambda = kIrafEchelleMLambda_A +
// kIrafEchelleMDispersion_A x (pixel - 256.5), and scopy writes the lines the other way round: line k of ecrev
// holds aperture 41 - k, beam 133 - k, with the aperture limits apall found for that order. "econe.fits": aperture
// 17 alone, as IRAF writes a spectrum of one line (a one-dimensional image, equispec, APNUM1 = '17 109 low high').
inline constexpr int kIrafEchelleApertures = 40;
inline constexpr int kIrafEchelleAperturePixels = 512;
inline constexpr int kIrafEchelleFirstBeam = 93;  // the beam (echelle order) of aperture 1
inline constexpr double kIrafEchelleMLambda_A = 560839.0;
inline constexpr double kIrafEchelleMDispersion_A = 5.26;
inline constexpr int kIrafEchelleOneAperture = 17;
inline constexpr const char* kIrafEchelleReversedFile = "ecrev.fits";
inline constexpr const char* kIrafEchelleForwardFile = "ecfwd.fits";
inline constexpr const char* kIrafEchelleOneOrderFile = "econe.fits";
// Files other software makes of these, as a user meets them:
//   "eceq.fits"    the uncalibrated extraction (apall's equispec form: pixel scale, no WAT2 entries) with beam
//                  a + 92 given to aperture a by sapertures, written the other way round by scopy: line k holds
//                  APNUMk = '41-k 133-k low high', the limits apall found.
//   "ecsec.fits"   imcopy ecrev[*,2:4]: lines 2..4 of ecrev (apertures 39, 38, 37), LTV2 = -1, every WAT2 entry of
//                  ecrev kept (spec1 is aperture 40).
//   "ecstep.fits"  imcopy ecrev[*,12:4:4]: lines 12, 8 and 4 of ecrev (apertures 29, 33, 37), LTM2_2 = -0.25,
//                  LTV2 = 4.
//   "ecline.fits"  imcopy ecrev[*,3]: line 3 alone as a one-dimensional image (aperture 38), LTV2 = -2.
//   "eceqsec.fits" imcopy eceq[*,2:4]: lines 2..4 of eceq (apertures 39, 38, 37), LTV2 = -1, all 40 APNUMn cards.
//   "eccol.fits"   imcopy ecrev[101:400,2:4]: columns 101..400 of lines 2..4, LTV1 = CRPIX1 = -100, LTV2 = -1.
inline constexpr const char* kIrafEquispecFile = "eceq.fits";
inline constexpr const char* kIrafLineSection = "[*,2:4]";
inline constexpr const char* kIrafStepSection = "[*,12:4:4]";
inline constexpr const char* kIrafLineOfRev = "[*,3]";
inline constexpr const char* kIrafColumnSection = "[101:400,2:4]";

// "ecdup.fits" beside "eccol.fits" in `dir`: the column section with a second LTV1 (-97) appended by astropy, as
// another program leaves one behind IRAF's (which IRAF goes on taking). Check exit_code.
RunResult make_repeated_ltv1_section(const std::filesystem::path& dir);

// The wavelength [Angstrom] of pixel p of aperture a (1..40) in those files.
double iraf_aperture_echelle_lambda_A(int aperture, double pixel);

// The CL lines that make the three files (they write the aperture table they read).
std::string iraf_aperture_echelle_script();

// Makes ecrev.fits, ecfwd.fits and econe.fits in `dir`, once for the whole build (run_iraf_once; check exit_code
// and the files).
RunResult make_iraf_aperture_echelle(const std::filesystem::path& dir);

// The CL lines of apall that find `orders` apertures on `image` (or, with a `reference` image, take that image's
// apertures), recentre them, trace them with a Chebyshev curve of four terms and extract them with the edges
// -half..half, no background and no weights, to `output`. The lines load noao.twodspec.apextract themselves.
// apall's own find takes the `orders` highest peaks of the middle line, so a cosmic-ray hit there higher than the
// faintest order stands in for that order; noisy copies of a frame therefore take the noiseless frame's apertures.
std::string apall_trace_and_extract(const std::string& image, int orders, double half, const std::string& output,
                                    const std::string& reference = "");

// The lines apall fitted its traces on (its "trace" lines of the image): the third and fourth values of the curve
// of the first record of an aperture database; {1, 0} when it holds no curve.
std::pair<int, int> apall_fitted_lines(const std::filesystem::path& database);

// A scratch folder for the frames a test suite has IRAF make (in its SetUpTestSuite); null when irafcl is not
// installed, and the suite's cases then skip (or fail, where peers are required) in TELK_REQUIRE_IRAF_RUN.
std::unique_ptr<ScratchDir> iraf_scratch_dir();

// The CL lines of apall that extract `image` through its database as it stands (or through the apertures of a
// `reference` image's database as they stand: no find, recentre, resize or trace), no background and no weights,
// to `output`.
std::string apall_extract_only(const std::string& image, const std::string& output,
                               const std::string& reference = "");

// The CL lines of apall that extract `image` through the traces of a `reference` image's database as they stand,
// each aperture's edges set to -half..half about its centre (no find, recentre or trace), no background and no
// weights, to `output`.
std::string apall_extract_with_edges(const std::string& image, const std::string& output, const std::string& reference,
                                     double half);

}  // namespace telk::testing

// In a case's SetUp: irafcl is installed, astropy and numpy import, and the suite's IRAF run `made` (a RunResult)
// succeeded.
#define TELK_REQUIRE_IRAF_RUN(made)                                 \
  do {                                                              \
    TELK_REQUIRE_PEER("irafcl");                                    \
    TELK_REQUIRE_PYTHON_MODULE("astropy, numpy");                   \
    ASSERT_EQ((made).exit_code, 0) << (made).out << (made).err;     \
  } while (0)
