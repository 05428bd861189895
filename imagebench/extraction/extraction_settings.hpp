// ExtractionSettings: the values that steer the batch extraction of the image workbench (method, scattered-light
// model, cosmic-ray cleaning, detector terms, apertures and re-centring, mask and slit-tilt solution, output form,
// clipping and flipping of the extracted orders), and ApplyParams, which checks the entries of the "Extraction
// options" window, takes them over and stores them in "telk.ini".
//
// The values live for the whole run of the program; the shell loads the stored ones at start
// (LoadWorkbenchSettings) and writes the [Misc] ones and referenceRule (SaveWorkbenchSettings). Most are stored in
// [Extraction], a few in [Misc] and [MaskEditWindow]; fields marked "not stored" are kept in memory only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "common/result.hpp"

namespace telk::extraction {

inline constexpr const char* kScopeCurrent = "CURRENT";
inline constexpr const char* kScopeGroup = "GROUP";

struct ExtractionSettings {
  // --- method and output form ----------------------------------------------------------------------------
  std::string Method = "SIMPLE";           // "SIMPLE", "WEIGHTED" (Gauss fit) or "OPTIMAL"
  std::string ExtractionScope = "CURRENT";  // "CURRENT" (the loaded image) or "GROUP" (picked files); not stored
  bool ScatteredLightOnly = false;          // remove the scattered light only, extract nothing; not stored
  bool MergeAllOrders = false;              // output form "merge all orders"; not stored
  bool SaveEachStrip = false;               // output form "save each strip"; not stored
  bool SeparateOddEvenOrders = false;       // output form "Odd/Even separately"
  bool ThArSuborder = false;                // "mark as ThAr": "_ThAr" in the output name
  bool OnlySavedFlag = false;               // only order OnlySaved is written; not stored
  std::int16_t OnlySaved = 3;               // [Misc]; at least 1
  bool GraphicOutput = false;               // the engine shows its intermediate results (slower)

  // --- mask and apertures --------------------------------------------------------------------------------
  bool UseFixedMask = false;          // every image through the loaded image's current mask; not stored
  std::string FixedMaskPath;          // the fixed mask of the last apply with UseFixedMask: the window shows it
                                      // again when it opens; not stored
  bool MaskIsIraf = false;            // the fixed mask is an IRAF aperture database; not stored
  std::string ExtractionMaskType;     // "CENTRAL" or "ANALIZATOR"; empty until the first apply; not stored
  std::string referenceRule;          // [MaskEditWindow]: "%find%replacement%" for the database stem
  std::int16_t Aperture = 1;          // full width [px] of the apertures of a .msk mask; at least 1
  bool MaskCentering = false;         // [Misc]: re-centre the apertures on each image first
  double CenteringAperture = 1;       // half-width [px] of the re-centring search; at least 1
  std::string TiltSolutionPath;       // the .tilt-fds file in use; empty: vertical slit; not stored
  std::string DefaultTiltMaskPath;    // [Misc], written only: folder of the tilt file chosen last

  // --- scattered light -------------------------------------------------------------------------------------
  std::string SubstBack = "YES";          // "YES": fit and subtract the scattered light; "NO"
  bool SaveBackgroundImage = false;       // also write the background as "<stem>_sky.fits"
  bool Gapless = false;                   // the gapless background method
  std::string MethodOfyFit = "POLY3";     // SPLINEINTERPOLATION, SPLINEINTERPOLATIONTELKSTYLE, POLY3,
                                          // SPLINEAPPROACH, POLYLINE
  std::string SearchMinMethod = "MEDIAN";  // [MaskEditWindow]: "MIN" or "MEDIAN"
  bool Smoo7BeforeFindingMinOrMed = false;  // [MaskEditWindow]
  std::int16_t SearchMinByX = 0;          // half-width [columns] of the band of each cut; 0..100
  std::int16_t SearchMinByY = 1;          // half-height [rows] of the zones between orders of a .msk mask; 0..100
  std::int16_t DistBetweenYCuts = 10;     // [columns] between neighbouring cuts; 5..100
  std::int16_t VertX1 = 1;                // offset [columns] of the first cut from the left edge
  std::int16_t VertX2 = 0;                // offset of the last cut from the right edge
  std::int16_t ClpX1 = 0;                 // rows left out of every cut's fit at its low end
  std::int16_t ClpX2 = 0;                 // ... at its high end
  std::string MethodOfxFit = "SPLINE3";   // "SPLINEINTERPOL", "POLY3" (hyperbola), "SPLINE3"
  double SplineDegX = 5;                  // knots of the spline along X; at least 2 stored, 1..19 in the window
  double SplineDegXMaxIter = 1;           // passes of 3-sigma clipping along X; 1..10
  bool Smoo7alongXbckg = false;           // [MaskEditWindow]: 7-point smoothing along X

  // --- cosmic rays, detector, edited spectra ---------------------------------------------------------------
  bool CleanCosmRaysHits = false;           // clean the image before extracting
  std::int16_t CleanChunkSizeLimit = 200;   // chunk length [columns] of the cleaner; at least 10
  double Extraction_Clean_Sigma = 3;        // n-sigma threshold of the cleaner; at least 2.5
  float ADU = 1;                            // detector gain factor; above 0
  float NOISE = 0;                          // detector noise term; 0 or more
  bool FlipOrders = false;                  // write the orders in reverse sequence
  bool SwapWavelengthScale = false;         // [Misc]: reverse the pixels of every order
  std::int16_t LeftClip = 0;                // [Misc]: pixels clipped at the left end of every order
  std::int16_t RightClip = 0;               // [Misc]: ... at the right end

  // Stored in [Extraction] by older versions and kept as they are read.
  std::string CorrelatePie = "NO";
  std::string OrderSegm = "NO";
  std::string RebinProfile = "NO";
  std::int16_t OrderSegments = 1;
  std::int16_t ProfBin = 1;
};

// The options of the Y-cut fit and the output form, as the window's option buttons name them.
enum class YCutOption { None, SplineInterp, SplineInterpMsk, Parabola, SplineApprox, Polyline };
enum class OutputForm { Echelle, MergeAllOrders, SaveEachStrip, OddEvenSeparately };
enum class SearchOption { None, Median, Min };

// The entries of the options window that ApplyParams takes over: box texts as typed and the states of the
// check boxes and options.
struct ExtractionForm {
  bool gapless = false;                 // "Gapless method"
  bool fixed_mask = false;              // "Fixed Mask for All Images"
  std::string aperture = "1";           // "Aperture"
  std::string spline_deg_x = "5";       // X direction: order box
  std::string spline_deg_x_iters = "1"; // X direction: "3*SigmaClip Iters"
  std::string reference_rule;           // "Reference rule (for example, %ns%%)"
  std::string left_offset = "0";        // "Fit region": "left offset"
  std::string right_offset = "0";       // "right offset"
  std::string x1_offset = "1";          // "X1 offset"
  std::string x2_offset = "0";          // "X2 offset"
  std::string search_by_y = "1";        // " byY +/-"
  std::string search_by_x = "0";        // " byX +/-"
  std::string left_clip = "0";          // "Left clip"
  std::string right_clip = "0";         // "Right clip"
  std::string chunk_size = "200";       // "Chunk Size"
  std::string clean_sigma = "3";        // "nSigma"
  bool subtract = true;                 // "Subtract"
  bool save_background = false;         // "save background in a FITS file"
  bool centering = false;               // "centering"
  bool only_order = false;              // " only order to save"
  bool flip_orders = false;             // "Invert the sequence of Orders"
  bool scattered_light_only = false;    // "Remove scattered light only (Do not extract)"
  bool mark_thar = false;               // "mark as ThAr"
  bool clean_cosmics = false;           // "Remove Cosmic Rays Hits"
  YCutOption ycut = YCutOption::Parabola;
  std::string ycut_order = "3";         // "spline approx.  order" box
  std::string ycut_iterations = "3";    // Y cuts: "3*SigmaClip Iters"
  OutputForm output = OutputForm::Echelle;
  std::string centering_aperture = "1";  // "Centering Aperture" ("+/-")
  SearchOption search = SearchOption::Median;  // "Median" / "Min"
  bool smooth7_before = false;          // 7 points smooth before Min/Med
  bool smooth7_along_x = false;         // "smooth7"
  std::string mask_type_label = "CENTRAL";  // the mask-type label's caption
};

// What ApplyParams needs of the window and the workbench around it.
struct ApplyHooks {
  // The fixed-mask chooser (SetMaskName); it may set the current mask path and clear form.fixed_mask.
  std::function<void()> choose_fixed_mask;
  // The workbench's current mask path (LoadedImage), read after each chooser run.
  std::function<std::string()> current_mask_path;
  // A plain message box with an OK button.
  std::function<void(const std::string& text, const std::string& title)> message;
  // The main window enters the extraction mode and the window turns into its processing view.
  std::function<void()> enter_processing_view;
  // SaveWorkbenchSettings.
  std::function<Result()> save_workbench_settings;
};

// Outcome of ApplyParams.
struct ApplyOutcome {
  bool accepted = false;
  std::string message;  // the refusal shown (empty when accepted)
  std::string title;    // its title ("Procedure can't be continued..." or empty)
  std::int32_t ycut_spline_order = 2;    // for this run; at least 2
  std::int32_t ycut_clip_iterations = 1;  // at least 1
};

// The title of the range messages of the apply.
inline constexpr const char* kApplyRefusalTitle = "Procedure can't be continued...";

// ApplyParams - checks and takes over the window's entries, in the order the users know
// Given:    form        the entries; the chunk-size and nSigma boxes are rewritten when raised
//           naxis1, naxis2  sizes of the loaded image in memory
//           ini_path    "telk.ini"
// Returned: settings    the values taken over (also those before a failing check); written to the INI file, key
//                       by key, before the centring check, then SaveWorkbenchSettings
// Returns:  acceptance, or the refusal text and title (already shown through hooks.message), and the Y-cut spline
//           order and clipping iterations. A failure to write the INI file is shown and does not refuse the entries.
ApplyOutcome ApplyParams(ExtractionForm& form, int naxis1, int naxis2, ExtractionSettings& settings,
                         const std::filesystem::path& ini_path, const ApplyHooks& hooks);

// The value texts of "telk.ini": "True"/"False"; plain numbers with the 0 before the point ("0.5"); the short
// form without it (".5") used for ADU, NOISE, SplineDegX and SplineDegXMaxIter.
std::string IniBoolText(bool value);
std::string IniNumberText(double value);
std::string IniShortNumberText(double value);

}  // namespace telk::extraction
