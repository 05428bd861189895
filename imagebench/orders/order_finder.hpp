// OrderFinder: the logic of the automatic order finder "FormFindOrders".
//
// The finder reads one image column (the cross-cut, rows along the cut), smooths it with a wide Fourier window,
// takes every run of rows where the cut rises above its smoothed version as an order candidate, refines the
// candidates' centres on the image and lets the user edit them with keys on the plot. Accept follows every
// candidate along the dispersion with the mask tool's tracer, fits a cubic through the marks, writes the image's
// .msk file (50 marks per order, rows as 32-bit floats), fits the traces and writes the IRAF aperture database.
//
// Arrays are held 0-based: element i - 1 is row (or candidate) i.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/matrix.hpp"
#include "common/result.hpp"
#include "imagebench/orders/mask_marks.hpp"
#include "imagebench/orders/chebyshev_fit.hpp"
#include "imagebench/orders/mask_create_settings.hpp"
#include "imagebench/orders/order_marks.hpp"
#include "imagebench/orders/order_tracing_view.hpp"
#include "platform/gui/dialogs.hpp"

namespace telk::orders {

// The final fit's settling limit [rows]: its passes end once a pass's trace lies within this of the curve its
// apertures were set about, at every followed column (FinalFitSettled; see FitFinalTrace). What that holds: the
// last pass moved the trace by less than this at every followed column, and no more passes are taken than the fit
// allows (three, five beside a bright order), so on noisy frames the passes may all be taken unsettled. Where
// each pass moves the trace by about a tenth of what the pass before it did (a 2048-column flat: at most 0.021,
// 0.0018 and 0.00015 row in its three), more passes would move it by about a thousandth of a row. Where the order
// is faint the written trace is the binned refinement's (FitOrderTraceInBins), whose offsets are found about the
// trace until they settle and whose cubic weighs no bin above a sample known to 0.15 row: on IRAF's 4096-line frames whose
// blaze falls to a few e- (noiseless, and noisy with hits), the limit moved from 0.01 to 0.02 moved no written
// trace by as much as a ten-thousandth of a row at any line holding 5 e- or more.
inline constexpr double kFinalFitSettled_rows = 0.01;

// The paths of the loaded image's companions and what Accept needs to know of the image.
struct OrderFinderFiles {
  std::filesystem::path image_path;
  std::string image_name;                 // the file name, written into the database records
  std::filesystem::path mask_path;        // empty: made from the image path
  std::filesystem::path log_path;
  std::filesystem::path database_path;
  bool rotated = false;
};

struct OrderFinderContext {
  Matrix<float>& image;                   // the loaded image (column, row); Z repairs a row of it
  MaskMarks& marks;                       // the mask tool's marks (emptied at the end of Accept)
  MaskCreateSettings& create;             // dead zones, FindingStep, FindingExitCriteria
  std::int16_t ycut_pm = 5;               // [MaskEditWindow] Ycut_pm
  OrderFinderFiles files;
  std::filesystem::path settings_file;    // telk.ini: [MaskCreate] marginY1/2 at unload
  std::function<void(bool)> show_dead_zones;  // the bands of the image view, hidden while Accept runs
};

// What the finder asks of its window besides the dialogs.
class OrderFinderHost {
 public:
  virtual ~OrderFinderHost() = default;
  virtual void replot() {}                    // plotFREE and the focus to the plot
  virtual void set_visible(bool /*shown*/) {}
  virtual void show_mask_tool() {}
  virtual void close() {}                     // unload the window
  virtual void caption(const std::string& /*text*/) {}
  // The rubber band of a drag: an inverted dotted rectangle from row x1 to row x2 over the last drawing's data
  // range; drawing the same band again erases it.
  virtual void draw_band(float /*x1*/, float /*x2*/) {}
};

// Virtual-key codes of the keys the plot handles.
namespace finder_keys {
inline constexpr int kSpace = 32, kLeft = 37, kRight = 39, kInsert = 45, kDelete = 46;
}

class OrderFinder {
 public:
  OrderFinder(OrderFinderContext context, platform::Dialogs& dialogs, platform::Progress& progress,
              OrderTracingView& view, OrderFinderHost& host);

  // --- lifecycle --------------------------------------------------------------------------------------------------
  void load();            // YcutX := NAXIS1 \ 2, setParams, the key legend shown
  void set_params();      // the cross-cut at YcutX, the candidates gone, the smoothing window from the cut:
                          // 5 % of it, or 1.5 times the orders' spacing where the spacing is longer than that
  void query_unload();    // [MaskCreate] marginY1, marginY2 stored
  void close_button();    // "Close": the mask tool shown again, the window unloaded

  // --- buttons and labels -----------------------------------------------------------------------------------------
  void smoo();
  void find();
  // "Accept": the mask and the database written. Returns the message shown (empty when nothing was done).
  Result accept();
  // The labels "Ycut=" and "Zoom=": an input box each; a column outside 10..NAXIS1 - 10 is refused with a message
  // and the middle column taken, a zoom is held to 1..30 %. Cancel changes nothing.
  void click_ycut_label();
  void click_zoom_label();

  // --- plot: keys on release, mouse (button bits 1 left, 2 right) ------------------------------------------------
  void key_up(int key_code);
  void mouse_move(int buttons, float x);
  void mouse_up(int buttons, float x);

  // --- helpers shared with the view and the tests -----------------------------------------------------------------
  void sort_apertures();
  // The candidate listing (header, one line per candidate, an empty line, the key legend); also writes the
  // candidate markers into the smoothed cut.
  void list_candidates();
  static std::string CandidateLine(int i, double gc, double ew, double width, double dx);

  // --- state -----------------------------------------------------------------------------------------------------
  struct Candidate {
    double ew = 0;
    double gc = 0;
    double width = 0;
    bool by_key = false;  // inserted with F (its width the rows of its own excess, which a hit beside it narrows)
    bool by_median = false;  // found on the median of the fifteen columns about the cut, and centred there
  };
  int npix() const { return static_cast<int>(prof_.size()); }
  std::vector<double>& prof() { return prof_; }
  std::vector<double>& smoo_prof() { return smoo_prof_; }
  const std::vector<double>& prof() const { return prof_; }
  const std::vector<double>& smoo_prof() const { return smoo_prof_; }
  std::vector<Candidate>& candidates() { return candidates_; }
  const std::vector<Candidate>& candidates() const { return candidates_; }

  std::string window_text = "20";   // Text1
  // The orders' spacing on a cut [rows]: the lag of the highest autocorrelation of the cut (its mean off) after
  // the first lag where it turns negative, when that correlation is at least 0.2; 0 for a cut without a clear
  // spacing (no orders, one order, a flat cut).
  static int OrderSpacing(const std::vector<double>& cut);
  // The threads Accept shares the orders' traces among, 0 for one per core (each order's trace is independent of
  // the others', so any number gives the same files). One by default: on a 2048x2048 frame of 65 orders every
  // further thread cost more processor time than it saved (its start, its own heap's pages, the page-table flushes
  // across cores: 450-560 ms of processor time on all cores against 340-480 ms on one, side by side on a busy
  // machine), while the whole trace takes a few tenths of a second on one core.
  std::size_t accept_threads = 1;
  // The final fit's settling limit [rows] (FitFinalTrace).
  double settled_rows = kFinalFitSettled_rows;
  bool sigma_clip = false;          // Check1
  bool write_log = false;           // CheckWriteLog
  std::string listing;              // Text2
  std::string ycut_label;           // Label1
  std::string zoom_label = "Zoom=10%";  // Label2
  double kfactor = 1.0;
  double prof_max = 0;
  double zoom_frac = 0.1;
  int ycut_x = 0;
  int plot_x1 = 1, plot_x2 = 1;
  int saved_x1 = 0, saved_x2 = 0;
  float last_x = 0;
  float plot_ymin = 0, plot_ymax = 0;  // the data range of the last drawing (set by the view)
  bool box_on = false, box_shown = false;
  float box_x1 = 0, box_x2 = 0;
  int marks_written = 0;            // orders written by the last Accept
  // Peaks of the last "find" that were not made candidates because they are narrower than an order (a cosmic-ray
  // hit on the cut): their rows, listed below the candidates so that the user can still insert one.
  std::vector<double> narrow_peaks;
  // An order whose profile the frame's last row cuts (its excess over the smoothed cut runs on to the side): no
  // candidate; its row (the centroid over rows symmetric about its peak), listed below the candidates.
  std::vector<double> side_cut_orders;

  static const std::string& HelpText();
  const OrderFinderContext& context() const { return ctx_; }

 private:
  // The median cut at `row`: the median of the finite pixels of the row over the fifteen columns about the cut's
  // column. A row without one there (a dead detector column along the dispersion, flagged NaN) takes the mean of
  // the rows above and below it, as a pixel that is no number does across an order; 0 when neither has one.
  double wide_cut_at(int row) const;
  // The cut's column as the finder starts: the middle column, or the nearest one holding no pixel that is no number.
  int default_cut_column() const;
  int naxis1() const { return static_cast<int>(ctx_.image.size1()); }
  int naxis2() const { return static_cast<int>(ctx_.image.size2()); }
  int cursor_row() const;
  // The cut with its narrow spikes (cosmic-ray hits, which the columns beside it do not show) taken out.
  std::vector<double> despiked_cut() const;
  void message(const std::string& text);
  void insert_as_is();
  // The search of `find` (order_finder.cpp): the cut's runs of excess judged, the order the side cuts named, the
  // candidates' widths and centres set.
  struct CutSearch;
  // The steps of `accept`, in their order, and what they carry from one to the next (order_finder.cpp).
  struct AcceptRun;
  void start_accept(AcceptRun& run) const;
  void name_saturated_orders(AcceptRun& run) const;
  void choose_tracing_step(AcceptRun& run);
  void trace_candidates(AcceptRun& run);
  void follow_lost_orders_again(AcceptRun& run);
  void carry_off_course_traces(AcceptRun& run);
  void collect_traced(AcceptRun& run) const;
  double typical_profile_fwhm(const AcceptRun& run) const;
  void mend_apertures(AcceptRun& run) const;
  void set_background_zones(AcceptRun& run);
  Result fit_final_traces(AcceptRun& run);
  bool refuse_traces_off_their_orders(AcceptRun& run);
  std::string accept_report(const AcceptRun& run, const std::filesystem::path& mask_path,
                            const std::string& database) const;
  // What the steps share: one candidate's trace from the marks, whether a trace strays into a neighbour's, and
  // a lost or strayed order followed again from another column.
  bool follow(AcceptRun& run, MaskMarks& marks, OrderTracingView& view, int i, int column, int row,
              std::vector<int>& lost_at, int& count) const;
  bool strays(const AcceptRun& run, int i) const;
  bool follow_again(AcceptRun& run, int i, int column, const std::string& from);
  void insert_gravity_centre();
  void delete_nearest();

  OrderFinderContext ctx_;
  platform::Dialogs& dialogs_;
  platform::Progress& progress_;
  OrderTracingView& view_;
  OrderFinderHost& host_;
  std::vector<double> prof_, smoo_prof_;
  std::vector<Candidate> candidates_;
};

// What the final fit of one order's trace reads.
struct FinalFitInput {
  const Matrix<float>& image;      // the frame (column, row)
  const Matrix<float>& own_light;  // the frame the order's centroids are taken on: `image`, or a copy without a
                                   // brighter neighbour's flank
  const ColumnFloors& floors;      // ColumnFloors(image, 1, 1)
  const ColumnTs& column_ts;       // ColumnTs(NAXIS1)
  const ApertureTable& kept;       // the traced orders' limits 3..5 about their traces from the marks
  int order = 1;                   // the order in `kept`
  int half = 1;                    // [rows] the half-width about its course it is centred within
  int ycut_pm = 5;                 // [rows] the half-width FollowedColumns judges the order's light within
  double pixel_noise = 0.0;        // [ADU] one pixel's noise
  bool beside_bright = false;      // a much brighter order lies beside it: five passes rather than three
  double settled_rows = kFinalFitSettled_rows;  // [rows] the passes' settling limit (FinalFitSettled)
};

// The final fit's trace of one order.
struct FinalTrace {
  std::pair<int, int> followed{1, 0};    // the columns FollowedColumns gives (those the column fit samples)
  std::pair<int, int> covered{1, 0};     // the columns the fitted trace was measured over
  Result fitted;                         // failure: no trace (its message says why)
  std::array<double, 6> coefficients{};  // c0..c3 of the curve of (centre - reference) [rows], then its interval
  float reference = 0.0f;                // [rows] the reference centre the curve is taken from
};

// FitFinalTrace - the final fit of one order's trace: its centroid taken at every column where it can be followed
// (FollowedColumns; a tenth of the columns left nine tenths of the light unused), within the half-width about its
// course, the apertures set about the fitted trace again until it settles (FinalFitSettled), then, where the order
// is faint, refined twice from its offsets in bins of columns (FitOrderTraceInBins).
// Returns the trace; `fitted` a failure when a pass could not be fitted (nothing else set then).
FinalTrace FitFinalTrace(const FinalFitInput& in);

// FinalFitSettled - whether the final fit's passes may end: the fitted curve lies within `limit` [rows] of the
// curve its apertures were set about at every column first..last (element c of each is column c); a move that is
// no number (a curve that is not one at some column) never settles.
bool FinalFitSettled(std::span<const double> curve, std::span<const double> set_about, int first, int last,
                     double limit);

// The mask path of an image without one: the image path with the extension of its file name replaced by "msk",
// or ".msk" appended to a file name without one (a "." in a folder name does not count).
std::filesystem::path DefaultMaskPath(const std::filesystem::path& image_path);

}  // namespace telk::orders
