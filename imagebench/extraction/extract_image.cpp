// The extraction engine of the batch run: see extract_image.hpp.
#include "imagebench/extraction/extract_image.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <vector>

#include "common/fits_card.hpp"
#include "common/line_end.hpp"
#include "common/local_time.hpp"
#include "common/text_file.hpp"
#include "imagebench/extraction/cosmic_ray_cleaner.hpp"
#include "imagebench/extraction/extraction_output.hpp"
#include "imagebench/extraction/recentring.hpp"
#include "imagebench/extraction/scattered_light_removal.hpp"
#include "imagebench/image/fits_image_load.hpp"
#include "imagebench/orders/mask_file_reader.hpp"

namespace telk::extraction {

namespace {

using text::kCrLf;

// Messages of the mask reader become lines of the report text (the batch shows no message boxes).
class NotingTracingView : public orders::OrderTracingView {
 public:
  explicit NotingTracingView(std::string& notes) : notes_(notes) {}
  void message(std::string_view text) override {
    notes_ += std::string(text);
    notes_ += kCrLf;
  }

 private:
  std::string& notes_;
};

}  // namespace

std::string TiltQuestionText(int xs, int naxis1, int nord, int n) {
  return std::string(" Inapplicable Tilt solution") + kCrLf + " Xs =" + std::to_string(xs) + " must be " +
         std::to_string(naxis1) + kCrLf + " Nord = " + std::to_string(nord) + " must be " + std::to_string(n) +
         kCrLf + "Want to control this for other images in the running set?";
}

ExtractImageEngine::ExtractImageEngine(ExtractionSettings* live_settings)
    : live_settings_(live_settings), fits_([this](std::string_view text) {
        fits_messages_ += std::string(text);
        fits_messages_ += kCrLf;
      }) {}

ExtractionOutcome ExtractImageEngine::extract(const ExtractionJob& job, ExtractionRunView& view) {
  run_notes_.clear();
  fits_messages_.clear();
  if (job.settings == nullptr) return fail(job, "No extraction settings were given");
  fits_.now = now ? now : std::function<std::tm()>(local_time_now);
  if (current_read_flags) read_flags = current_read_flags();
  return run(job, view);
}

ExtractionOutcome ExtractImageEngine::fail(const ExtractionJob& job, const std::string& why) {
  run_notes_ += why + kCrLf;
  // The notes of the image go to "<image>.error"; the driver logs the reason in any case.
  const Result appended = append_to_file(job.image_path + ".error", run_notes_ + kCrLf);
  std::string message = why;
  if (!appended.ok()) message += " (" + appended.message() + ")";
  return ExtractionOutcome::failed(message);
}

namespace {

// The orders a run works on, 1-based and inclusive.
struct OrderRange {
  int first = 1;
  int last = 0;
};

// Step 2: the mask, read without messages or drawing. The reader's notes (on failure) or "Mask read is done" go to
// `notes`.
Result ReadMaskQuietly(const ExtractionJob& job, const ExtractionSettings& s, int naxis1, int naxis2, bool rotated,
                       orders::ApertureTable& apertures, std::string& notes) {
  std::string mask_notes;
  NotingTracingView quiet(mask_notes);
  orders::MaskReadSettings ms;
  ms.image_width = naxis1;
  ms.image_height = naxis2;
  ms.aperture = s.Aperture;
  ms.search_min_by_y = s.SearchMinByY;
  ms.rotated = rotated;
  const orders::MaskReadOutcome read = orders::ReadMaskFile(job.mask_path, apertures, ms, false, false, quiet);
  if (!read.ok || read.order_count < 1) {
    notes += mask_notes;
    return Result::failure("The mask " + job.mask_path + " could not be read");
  }
  notes += " Mask read is done. NAXIS2=" + std::to_string(apertures.order_count()) + kCrLf;
  return Result::success();
}

// The orders to work on (all n, or the one to save), once the mask's width and the clips are checked against the
// image.
ResultOf<OrderRange> ChooseOrders(const ExtractionSettings& s, int mask_width, int n, int naxis1) {
  if (mask_width < naxis1)
    return ResultOf<OrderRange>::failure("The mask covers " + std::to_string(mask_width) + " columns, the image " +
                                         std::to_string(naxis1));
  OrderRange range{1, n};
  if (s.OnlySavedFlag) {
    if (s.OnlySaved < 1 || s.OnlySaved > n)
      return ResultOf<OrderRange>::failure("The order to save, " + std::to_string(s.OnlySaved) +
                                           ", is not one of the mask's " + std::to_string(n) + " orders");
    range.first = range.last = s.OnlySaved;
  }
  if (!ClipsFit(s.LeftClip, s.RightClip, naxis1))
    return ResultOf<OrderRange>::failure("The clips (left " + std::to_string(s.LeftClip) + ", right " +
                                         std::to_string(s.RightClip) + ") do not fit an image of " +
                                         std::to_string(naxis1) + " columns");
  return range;
}

// Step 3: cosmic-ray hits of the image cleaned in memory.
Result CleanHitsInMemory(const ExtractionJob& job, const ExtractionSettings& s, const ImageReadFlags& flags,
                         imagebench::LoadedImage& image, orders::ApertureTable& apertures, ExtractionRunView& view) {
  std::int16_t chunk_limit = s.CleanChunkSizeLimit;
  CleanRequest rq;
  rq.image_path = job.image_path;
  rq.header = image.header_copy;
  rq.pixels = &image.pixels;
  rq.table = &apertures;
  rq.run_kind = "2";
  rq.chunk_limit = &chunk_limit;
  rq.sigma = s.Extraction_Clean_Sigma;
  rq.gain = s.ADU;
  rq.read_noise = s.NOISE;
  rq.transpose = flags.transpose;
  rq.swap_bytes = flags.swap_bytes;
  rq.view = &view;
  // The slit-tilt solution the extraction follows, when it is given: the cleaner's profile follows it too (it is
  // taken only where it fits the image and the mask; else the cleaner measures the tilt on the frame).
  if (!fits::trim_blanks(s.TiltSolutionPath).empty()) rq.tilt = job.tilt.get();
  ResultOf<CleanOutcome> cleaned = CleanCosmicRayHits(rq);
  if (!cleaned) return Result::failure("Cleaning of cosmic-ray hits failed: " + cleaned.message());
  return Result::success();
}

// Step 4: whether the tilt solution fits this image (its columns and orders). A misfit asks once whether to go on
// asking; "No" sets `question_off` for the rest of the run.
bool TiltSolutionApplies(const ExtractionJob& job, const ExtractionSettings& s, int naxis1, int n, bool& question_off,
                         ExtractionRunView& view) {
  if (fits::trim_blanks(s.TiltSolutionPath).empty() || !job.tilt) return false;
  const TiltSolution& t = *job.tilt;
  if (t.pixel_count == naxis1 && t.order_count == n) return true;
  if (!question_off && !view.ask_yes_no(TiltQuestionText(t.pixel_count, naxis1, t.order_count, n), ""))
    question_off = true;
  return false;
}

// Step 5: the apertures re-centred on the image and saved as "art.msk".
Result RecenterApertures(const ExtractionJob& job, const ExtractionSettings& s, const OrderRange& range,
                         const Matrix<float>& pixels, orders::ApertureTable& apertures, std::string& notes) {
  BatchRecentringOptions ro;
  ro.image_path = job.image_path;
  ro.mask_type = apertures.mask_type.empty() ? s.ExtractionMaskType : apertures.mask_type;
  ro.centering_aperture = s.CenteringAperture;
  ro.first_order = range.first;
  ro.last_order = range.last;
  ro.left_clip = s.LeftClip;
  ro.right_clip = s.RightClip;
  ResultOf<std::string> art = RecenterAperturesForBatch(pixels, apertures, ro, notes);
  if (!art) return Result::failure("Re-centring failed: " + art.message());
  return Result::success();
}

// Step 6: the scattered light measured and, as the settings ask, removed or written.
ResultOf<ScatteredLightOutcome> RemoveBackgroundLight(const ExtractionJob& job, ExtractionSettings& s, std::tm now,
                                                      imagebench::LoadedImage& image, orders::ApertureTable& apertures,
                                                      std::string& notes, ExtractionRunView& view) {
  ScatteredLightJob sj;
  sj.settings = &s;
  sj.object = job.object;
  sj.image_path = job.image_path;
  sj.gapless = job.gapless;
  sj.ycut_spline_order = job.ycut_spline_order;
  sj.ycut_clip_iterations = job.ycut_clip_iterations;
  sj.now = now;
  ResultOf<ScatteredLightOutcome> bg = RemoveScatteredLight(image, apertures, sj, notes, view);
  if (!bg) return ResultOf<ScatteredLightOutcome>::failure("Scattered light: " + bg.message());
  return bg;
}

// Step 7: two-beam masks have no strips, no merge and no optimal extraction (it knows one beam only); the same
// overrides reach the workbench's own settings when there are any.
void ApplyTwoBeamLimits(ExtractionSettings& s, ExtractionSettings* live) {
  for (ExtractionSettings* t : {&s, live}) {
    if (t == nullptr) continue;
    t->SaveEachStrip = false;
    t->MergeAllOrders = false;
    if (t->Method == "OPTIMAL") t->Method = "SIMPLE";
  }
}

// The rows of each order's strip: the dialog's Aperture gives them for the masks it makes, but a mask of other
// widths (a ".msk" made with another Aperture, an IRAF database) has windows of its own; the strip holds the
// tallest window of the run's orders.
int StripHeightOfRun(const ExtractionSettings& s, const orders::ApertureTable& apertures, const OrderRange& range,
                     int naxis1, int naxis2) {
  int height = StripHeight(s.Aperture);
  OrderWindow window;
  for (int o = range.first; o <= range.last; ++o) {
    ComputeOrderWindow(window, apertures, o, naxis1, naxis2);
    height = std::max(height, window.longest);
  }
  return height;
}

// Strips come of the simple extraction only, and must fit the 16-bit row count of their file.
Result CheckStrips(const ExtractionSettings& s, ExtractionMethod method, const OrderRange& range, int strip_height) {
  if (s.SaveEachStrip && method != ExtractionMethod::Simple)
    return Result::failure(std::string("\"save each strip\" writes the pixels of the simple extraction only; the "
                                       "method ") +
                           MethodText(method) + " writes no strips");
  if (s.SaveEachStrip && static_cast<long>(strip_height) * (range.last - range.first + 1) > 32767)
    return Result::failure("The strips of " + std::to_string(range.last - range.first + 1) + " orders of " +
                           std::to_string(strip_height) + " rows exceed 32767 rows");
  return Result::success();
}

// Step 8: the names and contents of the output files.
ExtractionFiles DescribeFiles(const ExtractionJob& job, const ExtractionSettings& s, bool tilt_in_use,
                              const std::string& mask_type, ExtractionMethod method, int n) {
  ExtractionFiles files;
  files.output_name = ExtractionOutputName(job.image_path, tilt_in_use, s.CleanCosmRaysHits, s.ThArSuborder);
  files.object = job.object;
  files.mask_type = mask_type;
  files.mask_path = job.mask_path;
  files.subst_back = s.SubstBack;
  files.method = MethodText(method);
  files.flip_orders = s.FlipOrders;
  files.aperture = s.Aperture;
  files.save_one_order = s.OnlySavedFlag;
  files.merge_all_orders = s.MergeAllOrders;
  files.odd_even = s.SeparateOddEvenOrders;
  files.orders = n;
  return files;
}

// The FITS module's view of the image and the settings its writers read (keywords of the output headers).
void PrepareFitsWriters(const imagebench::LoadedImage& image, const ExtractionSettings& s,
                        const orders::ApertureTable& apertures, bool tilt_in_use,
                        imagebench::LoadedImageFitsFields& fields, imagebench::FitsModule& fits) {
  fields = imagebench::LoadedImageFitsFields{};
  fields.header_copy = image.header_copy;
  fields.header_length = image.header_length;
  fields.naxis1 = image.naxis1;
  fields.date_text = image.summary.date_obs;
  fields.time_text = image.summary.ut;
  fields.exposure_s = image.summary.exptime_s;
  fields.crval1 = image.summary.crval1;
  fields.cdelt1 = image.summary.cdelt1;
  fits.extraction.loaded_image = &fields;
  fits.extraction.settings.CleanCosmRaysHits = s.CleanCosmRaysHits;
  fits.extraction.settings.CleanChunkSizeLimit = s.CleanChunkSizeLimit;
  fits.extraction.settings.Extraction_Clean_Sigma = s.Extraction_Clean_Sigma;
  fits.extraction.settings.SwapWavelengthScale = s.SwapWavelengthScale;
  fits.extraction.settings.LeftClip = s.LeftClip;
  fits.extraction.settings.RightClip = s.RightClip;
  fits.extraction.settings.SaveEachStrip = s.SaveEachStrip;
  fits.extraction.settings.OnlyOrderToSave = s.OnlySavedFlag;
  fits.extraction.settings.OnlySaved = s.OnlySaved;
  fits.extraction.from_database = apertures.from_database;
  fits.extraction.tilt_solution_path = s.TiltSolutionPath;
  fits.extraction.tilt_solution_applies = tilt_in_use;
}

// Step 9: the result matrices and the work rows of one image, allocated once.
struct OrderWork {
  Matrix<float> rows, rows_b, merge;
  std::vector<double> flux, flux_b;
  std::vector<std::int16_t> split;
  OrderWindow window;
  OrderBand band;
  Matrix<float> strip;
  std::vector<MainViewPoint> points;
  FinishSettings finish;
  long failed_columns = 0;
  long columns_without_value = 0;  // order columns whose window held no pixel that is a number across the order
  long lines_without_data = 0;     // order lines with too little of their aperture on the frame (order_sums.hpp)
};

OrderWork AllocateOrderWork(const ExtractionSettings& s, int naxis1, int n, bool two_beams) {
  OrderWork w;
  w.rows = Matrix<float>(static_cast<std::size_t>(naxis1), static_cast<std::size_t>(n), 0.0f);
  w.rows_b = Matrix<float>(two_beams ? static_cast<std::size_t>(naxis1) : 0,
                           two_beams ? static_cast<std::size_t>(n) : 0, 0.0f);
  w.merge = Matrix<float>(s.MergeAllOrders ? static_cast<std::size_t>(naxis1) : 0,
                          s.MergeAllOrders ? static_cast<std::size_t>(n) : 0, 0.0f);
  w.flux.assign(static_cast<std::size_t>(naxis1), 0.0);
  w.flux_b.assign(static_cast<std::size_t>(naxis1), 0.0);
  w.finish.left_clip = s.LeftClip;
  w.finish.right_clip = s.RightClip;
  w.finish.reverse = s.SwapWavelengthScale;
  w.finish.two_beams = two_beams;
  return w;
}

// What every order of a run reads.
struct OrderRun {
  const ExtractionJob& job;
  const ExtractionSettings& s;
  ExtractionMethod method;
  bool two_beams;
  bool tilt_in_use;
  OrderRange range;
  int naxis1, naxis2;
  const Matrix<float>& pixels;
  const orders::ApertureTable& apertures;
  const ExtractionFiles& files;
  imagebench::FitsModule& fits;
  ExtractionRunView& view;
  int strip_height;  // rows of each order's strip ("save each strip")
  const PairRewrite* strips_held;  // with strips: the pair of the file the strips file replaces
};

// The window of order o drawn on the main view: its upper and lower edge at every column it has.
void DrawOrderWindow(const OrderRun& r, OrderWork& w) {
  w.points.clear();
  for (int x = 1; x <= r.naxis1; ++x) {
    const auto i = static_cast<std::size_t>(x - 1);
    if (w.window.low[i] > w.window.high[i]) continue;
    w.points.push_back({static_cast<float>(x), static_cast<float>(w.window.high[i]), 15});
    w.points.push_back({static_cast<float>(x), static_cast<float>(w.window.low[i]), 15});
  }
  r.view.draw_main_view_points(w.points);
}

// The strip of order o (simple extraction): built, shown row by row and written as its part of the strips file.
Result ExtractStrip(const OrderRun& r, int o, OrderWork& w) {
  const ExtractionSettings& s = r.s;
  const int strip_height = r.strip_height;
  Result built = BuildStrip(w.window, w.band, r.naxis1, strip_height, s.ADU, w.finish, w.strip);
  if (!built.ok()) return Result::failure("Order " + std::to_string(o) + ": " + built.message());
  const int index = o - r.range.first + 1;
  const int total = strip_height * (r.range.last - r.range.first + 1);
  for (int k = 1; k <= strip_height; ++k) {
    r.view.set_caption(r.job.object + "  N:" + std::to_string((o - 1) * strip_height + k));
    r.view.show_extracted_row(std::span<const float>(w.strip.line(static_cast<std::size_t>(k)), w.strip.size1()), {});
  }
  return WriteStrip(r.fits, *r.strips_held, r.files, w.strip, index, total);
}

// The flux of order o by the run's method into w.flux (and w.flux_b, the second beam).
void SumOrderFlux(const OrderRun& r, int o, OrderWork& w) {
  switch (r.method) {
    case ExtractionMethod::Simple:
      if (r.two_beams) {
        SumImageTwoBeams(w.flux, w.flux_b, o, r.pixels, r.apertures);
      } else if (r.tilt_in_use) {
        const TiltSolution& t = *r.job.tilt;
        const std::int32_t* shifts = t.table.data() + static_cast<std::ptrdiff_t>(o - 1) * t.pixel_count;
        SumImageTilted(w.flux, o, r.pixels, r.apertures,
                       std::span<const std::int32_t>(shifts, static_cast<std::size_t>(t.pixel_count)));
      } else {
        SumImageVertical(w.flux, o, r.pixels, r.apertures);
      }
      break;
    case ExtractionMethod::Weighted: {
      // The fits themselves ran for all orders before the loop; here the second beam's split is shown.
      if (r.two_beams) {
        w.points.clear();
        for (int x = 1; x <= r.naxis1; ++x) {
          const int k = w.split[static_cast<std::size_t>(x - 1)];
          if (k > 0)
            w.points.push_back({static_cast<float>(x),
                                static_cast<float>(w.window.low[static_cast<std::size_t>(x - 1)] + k - 1), 14});
        }
        r.view.draw_main_view_points(w.points);
      }
      break;
    }
    case ExtractionMethod::Optimal:
      break;
  }
}

// The finished rows of order o stored in the result (the merge or the rows, and the second beam's rows).
void StoreOrderRows(const OrderRun& r, int o, OrderWork& w) {
  // A sum that is no number had no pixel left to fill across the order (a dead line across every order): the
  // finishing floors it as it floors a sum <= 0, and the run says how many there were.
  // A line with too little of its aperture on the frame has no data: floored too, and counted apart.
  long nan_lines = 0;
  for (int x = 1; x <= r.naxis1; ++x) {
    const auto c = static_cast<std::size_t>(x - 1);
    const int nans = std::isnan(w.flux[c]) + (r.two_beams && std::isnan(w.flux_b[c]));
    if (nans == 0) continue;
    if (LineCoverOf(r.apertures, x, o, r.naxis2) == LineCover::NoData)
      ++w.lines_without_data;
    else
      nan_lines += nans;
  }
  w.columns_without_value += nan_lines;
  FinishOrderRows(w.flux, w.flux_b, w.finish);
  if (r.s.MergeAllOrders) {
    float* out = w.merge.line(static_cast<std::size_t>(o));
    for (int x = 0; x < r.naxis1; ++x) out[x] = static_cast<float>(w.flux[static_cast<std::size_t>(x)]);
  } else {
    float* out = w.rows.line(static_cast<std::size_t>(o));
    for (int x = 0; x < r.naxis1; ++x) out[x] = static_cast<float>(w.flux[static_cast<std::size_t>(x)]);
    if (r.two_beams) {
      float* out_b = w.rows_b.line(static_cast<std::size_t>(o));
      for (int x = 0; x < r.naxis1; ++x) out_b[x] = static_cast<float>(w.flux_b[static_cast<std::size_t>(x)]);
    }
  }
}

// The extracted row(s) of order o drawn when the settings ask for graphic output.
void PlotOrderRows(const OrderRun& r, int o, const OrderWork& w) {
  if (!r.s.GraphicOutput) return;
  r.view.set_caption(r.job.object + "  N:" + std::to_string(o));
  const Matrix<float>& shown = r.s.MergeAllOrders ? w.merge : w.rows;
  std::span<const float> second;
  if (r.two_beams) second = std::span<const float>(w.rows_b.line(static_cast<std::size_t>(o)), w.rows_b.size1());
  r.view.show_extracted_row(std::span<const float>(shown.line(static_cast<std::size_t>(o)), shown.size1()), second);
}

// Step 10: the orders, one by one: window, band, flux (or strip), rows and picture, with progress.
Result ExtractOrders(const OrderRun& r, OrderWork& w) {
  r.view.set_caption("Extraction");
  r.view.set_progress_range(r.range.last);
  r.view.set_progress(0);
  // The profile fits and the optimal extraction of all orders at once, on the machine's cores; the loop below
  // shows and stores them order by order.
  std::vector<ExtractedOrder> extracted;
  if (r.method != ExtractionMethod::Simple)
    ExtractOrdersAtOnce(extracted, r.method, r.pixels, r.apertures, r.range.first, r.range.last, r.naxis1, r.naxis2,
                        r.s.ADU, r.s.NOISE, r.two_beams);
  for (int o = r.range.first; o <= r.range.last; ++o) {
    ComputeOrderWindow(w.window, r.apertures, o, r.naxis1, r.naxis2);
    DrawOrderWindow(r, w);
    // The simple sums read the image itself; the band copy serves the strips.
    if (r.s.SaveEachStrip) FillOrderBand(w.band, r.pixels, w.window.band_first, w.window.band_last);
    std::fill(w.flux.begin(), w.flux.end(), 0.0);
    std::fill(w.flux_b.begin(), w.flux_b.end(), 0.0);
    if (r.method != ExtractionMethod::Simple) {
      ExtractedOrder& e = extracted[static_cast<std::size_t>(o - r.range.first)];
      w.flux.swap(e.flux);
      w.flux_b.swap(e.flux_b);
      w.split.swap(e.split);
      w.failed_columns += e.failed;
      e = ExtractedOrder{};  // the rows of the order before: nothing of an order is kept once it is taken
    }
    if (r.method == ExtractionMethod::Simple && r.s.SaveEachStrip) {
      if (Result strip = ExtractStrip(r, o, w); !strip.ok()) return strip;
    } else {
      SumOrderFlux(r, o, w);
      StoreOrderRows(r, o, w);
      PlotOrderRows(r, o, w);
    }
    r.view.set_progress(o);
    r.view.yield();
  }
  return Result::success();
}

}  // namespace

ExtractionOutcome ExtractImageEngine::run(const ExtractionJob& job, ExtractionRunView& view) {
  // The settings of this image; the two-beam overrides below also reach the workbench's own settings.
  ExtractionSettings s = *job.settings;

  // 1. The image, read with its own header's pixel type and scaling.
  // The last image and its apertures are given up first: held while the next ones are read, the frame stayed
  // beside the new one afterwards as the reader's spare (and the old limits in the big-array pool), so that every
  // run after the first held a frame more than the first. Their mappings are kept by the big-array pool and taken
  // again by the reads when the sizes agree (the images of a night share them), so no fresh page is touched.
  image_ = imagebench::LoadedImage{};
  apertures_ = orders::ApertureTable{};
  image_.swap_bytes = read_flags.swap_bytes;
  image_.transpose = read_flags.transpose;
  if (const Result loaded = imagebench::LoadFitsImageInto(fits_, reader_, job.image_path, image_); !loaded)
    return fail(job, fits_messages_ + loaded.message());
  const int naxis1 = image_.naxis1;
  const int naxis2 = image_.naxis2;

  // 2. The mask, and the orders to work on.
  if (Result r = ReadMaskQuietly(job, s, naxis1, naxis2, read_flags.transpose, apertures_, run_notes_); !r)
    return fail(job, r.message());
  const int n = apertures_.order_count();
  const ResultOf<OrderRange> range = ChooseOrders(s, apertures_.width(), n, naxis1);
  if (!range) return fail(job, range.message());
  const std::string mask_type = fits::trim_blanks(apertures_.mask_type.empty() ? s.ExtractionMaskType
                                                                                : apertures_.mask_type);
  const bool two_beams = mask_type == orders::kMaskTypeAnalizator;

  // 3. Cosmic-ray hits, cleaned in memory.
  if (s.CleanCosmRaysHits) {
    if (Result r = CleanHitsInMemory(job, s, read_flags, image_, apertures_, view); !r) return fail(job, r.message());
  }
  // 4. Does the tilt solution fit this image?
  tilt_in_use_ = TiltSolutionApplies(job, s, naxis1, n, tilt_question_off_, view);
  // 5. Re-centring of the apertures, saved as "art.msk".
  if (s.MaskCentering) {
    if (Result r = RecenterApertures(job, s, *range, image_.pixels, apertures_, run_notes_); !r)
      return fail(job, r.message());
  }
  view.set_progress_range(std::max(1, range->last));

  // 6. The scattered light; an image whose run ends there is done.
  ResultOf<ScatteredLightOutcome> bg = RemoveBackgroundLight(job, s, fits_.now(), image_, apertures_, run_notes_, view);
  if (!bg) return fail(job, bg.message());
  std::string log_note = bg->log_note;
  if (bg->image_finished) {
    ExtractionOutcome done;
    done.kind = ExtractionOutcome::Kind::ScatteredLightOnly;
    done.output_path = bg->subtracted_path;
    done.log_note = log_note;
    return done;
  }

  // 7. The method, with the limits of two-beam masks and of strips.
  if (two_beams) ApplyTwoBeamLimits(s, live_settings_);
  const ExtractionMethod method = MethodFromText(s.Method);
  const int strip_height = s.SaveEachStrip ? StripHeightOfRun(s, apertures_, *range, naxis1, naxis2) : 0;
  if (Result r = CheckStrips(s, method, *range, strip_height); !r) return fail(job, r.message());

  // 8. The files' names and contents. The strips are written block by block into a file beside the output,
  // which replaces the output only when every strip is in: a run that fails leaves no part-written file and
  // keeps an older output as it was.
  ExtractionFiles files = DescribeFiles(job, s, tilt_in_use_, mask_type, method, n);
  const std::string strips_output = files.output_name;
  // The strips file replaces the output under the output's pair, held from the first strip to that rename; the
  // strips file is held with it, as the later strips are written into it in place.
  std::optional<PairRewrite> strips_held;
  if (s.SaveEachStrip) {
    files.output_name = strips_output + ".part";
    strips_held.emplace(std::vector<std::filesystem::path>{strips_output, files.output_name},
                        PairRewrite::Together{});
    if (!*strips_held) return fail(job, strips_held->problem());
  }
  PrepareFitsWriters(image_, s, apertures_, tilt_in_use_, fits_fields_, fits_);

  // 9.-10. The orders, into result matrices allocated once for the image.
  OrderWork work = AllocateOrderWork(s, naxis1, n, two_beams);
  const OrderRun order_run{job,   s,      method, two_beams, tilt_in_use_, *range, naxis1,      naxis2,
                           image_.pixels, apertures_, files, fits_,        view,   strip_height,
                           strips_held ? &*strips_held : nullptr};
  Result orders_done = ExtractOrders(order_run, work);
  if (s.SaveEachStrip) {
    std::error_code ec;
    if (orders_done.ok()) {
      std::filesystem::rename(files.output_name, strips_output, ec);
      if (ec) orders_done = Result::failure("Cannot write " + strips_output + ": " + ec.message());
    }
    if (!orders_done.ok()) std::filesystem::remove(files.output_name, ec);
    files.output_name = strips_output;
    strips_held.reset();
  }
  if (!orders_done.ok()) return fail(job, orders_done.message());

  ExtractionOutcome outcome;
  outcome.kind = ExtractionOutcome::Kind::Written;
  if (work.failed_columns > 0) {
    const std::string note = "Gauss fit: " + std::to_string(work.failed_columns) +
                             " columns without a fit were set to 0.0001";
    log_note = log_note.empty() ? note : log_note + "; " + note;
  }
  if (work.columns_without_value > 0) {
    const std::string note = "Pixels that are no number: " + std::to_string(work.columns_without_value) +
                             " columns without a value were set to 0.0001";
    log_note = log_note.empty() ? note : log_note + "; " + note;
  }
  if (work.lines_without_data > 0) {
    const std::string note = "Apertures off the frame: " + std::to_string(work.lines_without_data) +
                             " order lines with less than half of their aperture on the frame have no data (set "
                             "to 0.0001)";
    log_note = log_note.empty() ? note : log_note + "; " + note;
  }
  outcome.log_note = log_note;

  // 11. The files (the strips are written already).
  if (s.SaveEachStrip) {
    outcome.output_path = files.output_name;
    return outcome;
  }
  ResultOf<std::vector<std::string>> written = WriteExtractionFiles(fits_, files, work.rows, work.rows_b, work.merge);
  if (!written) return fail(job, written.message());
  outcome.output_path = written->empty() ? std::string() : written->front();
  return outcome;
}

}  // namespace telk::extraction
