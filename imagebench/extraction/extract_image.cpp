// The extraction engine of the batch run: see extract_image.hpp.
#include "imagebench/extraction/extract_image.hpp"

#include <algorithm>

#include "common/fits_card.hpp"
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

constexpr const char* kCrLf = "\r\n";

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

ExtractionOutcome ExtractImageEngine::run(const ExtractionJob& job, ExtractionRunView& view) {
  // The settings of this image; the two-beam overrides below also reach the workbench's own settings.
  ExtractionSettings s = *job.settings;

  // 1. The image, read with its own header's pixel type and scaling.
  // The pixel storage of the last image is reused when the sizes agree (the images of a night share them).
  {
    image_.swap_bytes = read_flags.swap_bytes;
    image_.transpose = read_flags.transpose;
    const Result loaded = imagebench::LoadFitsImageInto(fits_, reader_, job.image_path, image_);
    if (!loaded) return fail(job, fits_messages_ + loaded.message());
  }
  const int naxis1 = image_.naxis1;
  const int naxis2 = image_.naxis2;

  // 2. The mask, without messages or drawing.
  int n = 0;
  {
    std::string mask_notes;
    NotingTracingView quiet(mask_notes);
    orders::MaskReadSettings ms;
    ms.image_width = naxis1;
    ms.image_height = naxis2;
    ms.aperture = s.Aperture;
    ms.search_min_by_y = s.SearchMinByY;
    ms.rotated = read_flags.transpose;
    const orders::MaskReadOutcome read = orders::ReadMaskFile(job.mask_path, apertures_, ms, false, false, quiet);
    if (!read.ok || read.order_count < 1) {
      run_notes_ += mask_notes;
      return fail(job, "The mask " + job.mask_path + " could not be read");
    }
    n = apertures_.order_count();
    run_notes_ += " Mask read is done. NAXIS2=" + std::to_string(n) + kCrLf;
  }
  if (apertures_.width() < naxis1)
    return fail(job, "The mask covers " + std::to_string(apertures_.width()) + " columns, the image " +
                         std::to_string(naxis1));
  const std::string mask_type = fits::trim_blanks(apertures_.mask_type.empty() ? s.ExtractionMaskType
                                                                                : apertures_.mask_type);
  const bool two_beams = mask_type == orders::kMaskTypeAnalizator;

  // The orders to work on.
  int first_order = 1;
  int last_order = n;
  if (s.OnlySavedFlag) {
    if (s.OnlySaved < 1 || s.OnlySaved > n)
      return fail(job, "The order to save, " + std::to_string(s.OnlySaved) + ", is not one of the mask's " +
                           std::to_string(n) + " orders");
    first_order = last_order = s.OnlySaved;
  }
  if (!ClipsFit(s.LeftClip, s.RightClip, naxis1))
    return fail(job, "The clips (left " + std::to_string(s.LeftClip) + ", right " + std::to_string(s.RightClip) +
                         ") do not fit an image of " + std::to_string(naxis1) + " columns");

  // 3. Cosmic-ray hits, cleaned in memory.
  if (s.CleanCosmRaysHits) {
    std::int16_t chunk_limit = s.CleanChunkSizeLimit;
    CleanRequest rq;
    rq.image_path = job.image_path;
    rq.header = image_.header_copy;
    rq.pixels = &image_.pixels;
    rq.table = &apertures_;
    rq.run_kind = "2";
    rq.chunk_limit = &chunk_limit;
    rq.sigma = s.Extraction_Clean_Sigma;
    rq.transpose = read_flags.transpose;
    rq.swap_bytes = read_flags.swap_bytes;
    rq.view = &view;
    ResultOf<CleanOutcome> cleaned = CleanCosmicRayHits(rq);
    if (!cleaned) return fail(job, "Cleaning of cosmic-ray hits failed: " + cleaned.message());
  }

  // 4. Does the tilt solution fit this image?
  tilt_in_use_ = false;
  if (!fits::trim_blanks(s.TiltSolutionPath).empty() && job.tilt) {
    const TiltSolution& t = *job.tilt;
    if (t.pixel_count == naxis1 && t.order_count == n) {
      tilt_in_use_ = true;
    } else if (!tilt_question_off_) {
      if (!view.ask_yes_no(TiltQuestionText(t.pixel_count, naxis1, t.order_count, n), "")) tilt_question_off_ = true;
    }
  }

  // 5. Re-centring of the apertures, saved as "art.msk".
  if (s.MaskCentering) {
    BatchRecentringOptions ro;
    ro.image_path = job.image_path;
    ro.mask_type = apertures_.mask_type.empty() ? s.ExtractionMaskType : apertures_.mask_type;
    ro.centering_aperture = s.CenteringAperture;
    ro.first_order = first_order;
    ro.last_order = last_order;
    ro.left_clip = s.LeftClip;
    ro.right_clip = s.RightClip;
    ResultOf<std::string> art = RecenterAperturesForBatch(image_.pixels, apertures_, ro, run_notes_);
    if (!art) return fail(job, "Re-centring failed: " + art.message());
  }
  view.set_progress_range(std::max(1, last_order));

  // 6. The scattered light.
  std::string log_note;
  {
    ScatteredLightJob sj;
    sj.settings = &s;
    sj.object = job.object;
    sj.image_path = job.image_path;
    sj.gapless = job.gapless;
    sj.ycut_spline_order = job.ycut_spline_order;
    sj.ycut_clip_iterations = job.ycut_clip_iterations;
    sj.now = fits_.now();
    ResultOf<ScatteredLightOutcome> bg = RemoveScatteredLight(image_, apertures_, sj, run_notes_, view);
    if (!bg) return fail(job, "Scattered light: " + bg.message());
    log_note = bg->log_note;
    if (bg->image_finished) {
      ExtractionOutcome done;
      done.kind = ExtractionOutcome::Kind::ScatteredLightOnly;
      done.output_path = bg->subtracted_path;
      done.log_note = log_note;
      return done;
    }
  }

  // 7. Two-beam masks: no strips, no merge, and no optimal extraction (it knows one beam only).
  if (two_beams) {
    s.SaveEachStrip = false;
    s.MergeAllOrders = false;
    if (s.Method == "OPTIMAL") s.Method = "SIMPLE";
    if (live_settings_ != nullptr) {
      live_settings_->SaveEachStrip = false;
      live_settings_->MergeAllOrders = false;
      if (live_settings_->Method == "OPTIMAL") live_settings_->Method = "SIMPLE";
    }
  }
  const ExtractionMethod method = MethodFromText(s.Method);
  if (s.SaveEachStrip && method != ExtractionMethod::Simple)
    return fail(job, std::string("\"save each strip\" writes the pixels of the simple extraction only; the method ") +
                         MethodText(method) + " writes no strips");
  const int strip_height = StripHeight(s.Aperture);
  if (s.SaveEachStrip && static_cast<long>(strip_height) * (last_order - first_order + 1) > 32767)
    return fail(job, "The strips of " + std::to_string(last_order - first_order + 1) + " orders of " +
                         std::to_string(strip_height) + " rows exceed 32767 rows");

  // 8. The files' names and contents.
  ExtractionFiles files;
  files.output_name = ExtractionOutputName(job.image_path, tilt_in_use_, s.CleanCosmRaysHits, s.ThArSuborder);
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

  fits_fields_ = imagebench::LoadedImageFitsFields{};
  fits_fields_.header_copy = image_.header_copy;
  fits_fields_.header_length = image_.header_length;
  fits_fields_.naxis1 = image_.naxis1;
  fits_fields_.date_text = image_.summary.date_obs;
  fits_fields_.time_text = image_.summary.ut;
  fits_fields_.exposure_s = image_.summary.exptime_s;
  fits_fields_.crval1 = image_.summary.crval1;
  fits_fields_.cdelt1 = image_.summary.cdelt1;
  fits_.extraction.loaded_image = &fits_fields_;
  fits_.extraction.settings.CleanCosmRaysHits = s.CleanCosmRaysHits;
  fits_.extraction.settings.CleanChunkSizeLimit = s.CleanChunkSizeLimit;
  fits_.extraction.settings.Extraction_Clean_Sigma = s.Extraction_Clean_Sigma;
  fits_.extraction.settings.SwapWavelengthScale = s.SwapWavelengthScale;
  fits_.extraction.settings.LeftClip = s.LeftClip;
  fits_.extraction.settings.RightClip = s.RightClip;
  fits_.extraction.settings.SaveEachStrip = s.SaveEachStrip;
  fits_.extraction.settings.OnlyOrderToSave = s.OnlySavedFlag;
  fits_.extraction.settings.OnlySaved = s.OnlySaved;
  fits_.extraction.from_database = apertures_.from_database;
  fits_.extraction.tilt_solution_path = s.TiltSolutionPath;
  fits_.extraction.tilt_solution_applies = tilt_in_use_;

  // 9. The result matrices and the work rows, allocated once for the image.
  Matrix<float> rows(static_cast<std::size_t>(naxis1), static_cast<std::size_t>(n), 0.0f);
  Matrix<float> rows_b(two_beams ? static_cast<std::size_t>(naxis1) : 0, two_beams ? static_cast<std::size_t>(n) : 0,
                       0.0f);
  Matrix<float> merge(s.MergeAllOrders ? static_cast<std::size_t>(naxis1) : 0,
                      s.MergeAllOrders ? static_cast<std::size_t>(n) : 0, 0.0f);
  std::vector<double> flux(static_cast<std::size_t>(naxis1));
  std::vector<double> flux_b(static_cast<std::size_t>(naxis1));
  std::vector<std::int16_t> split;
  OrderWindow window;
  OrderBand band;
  Matrix<float> strip;
  std::vector<MainViewPoint> points;
  FinishSettings finish;
  finish.left_clip = s.LeftClip;
  finish.right_clip = s.RightClip;
  finish.reverse = s.SwapWavelengthScale;
  finish.two_beams = two_beams;
  const double adu = s.ADU;
  long failed_columns = 0;

  view.set_caption("Extraction");
  view.set_progress_range(last_order);
  view.set_progress(0);

  // 10. The orders.
  for (int o = first_order; o <= last_order; ++o) {
    ComputeOrderWindow(window, apertures_, o, naxis1, naxis2);
    points.clear();
    for (int x = 1; x <= naxis1; ++x) {
      if (window.low[static_cast<std::size_t>(x - 1)] > window.high[static_cast<std::size_t>(x - 1)]) continue;
      points.push_back({static_cast<float>(x), static_cast<float>(window.high[static_cast<std::size_t>(x - 1)]), 15});
      points.push_back({static_cast<float>(x), static_cast<float>(window.low[static_cast<std::size_t>(x - 1)]), 15});
    }
    view.draw_main_view_points(points);
    // The simple sums read the image itself; the band copy serves the fits, the optimal extraction and the strips.
    if (method != ExtractionMethod::Simple || s.SaveEachStrip)
      FillOrderBand(band, image_.pixels, window.band_first, window.band_last);
    std::fill(flux.begin(), flux.end(), 0.0);
    std::fill(flux_b.begin(), flux_b.end(), 0.0);

    if (method == ExtractionMethod::Simple && s.SaveEachStrip) {
      Result built = BuildStrip(window, band, naxis1, strip_height, adu, finish, strip);
      if (!built.ok()) return fail(job, "Order " + std::to_string(o) + ": " + built.message());
      const int index = o - first_order + 1;
      const int total = strip_height * (last_order - first_order + 1);
      for (int k = 1; k <= strip_height; ++k) {
        view.set_caption(job.object + "  N:" + std::to_string((o - 1) * strip_height + k));
        platform::Canvas& picture = view.picture();
        picture.clear();
        PlotExtractedRow(picture, std::span<const float>(strip.line(static_cast<std::size_t>(k)), strip.size1()));
        view.picture_drawn();
      }
      Result wrote = WriteStrip(fits_, files, strip, index, total);
      if (!wrote.ok()) return fail(job, wrote.message());
      view.set_progress(o);
      view.yield();
      continue;
    }

    switch (method) {
      case ExtractionMethod::Simple:
        if (two_beams) {
          SumImageTwoBeams(flux, flux_b, o, image_.pixels, apertures_);
        } else if (tilt_in_use_) {
          const TiltSolution& t = *job.tilt;
          SumImageTilted(flux, o, image_.pixels, apertures_,
                         std::span<const std::int32_t>(t.table.data() + static_cast<std::ptrdiff_t>(o - 1) * t.pixel_count,
                                                       static_cast<std::size_t>(t.pixel_count)));
        } else {
          SumImageVertical(flux, o, image_.pixels, apertures_);
        }
        break;
      case ExtractionMethod::Weighted: {
        failed_columns += WeightedExtraction(window, band, naxis1, adu, two_beams, flux, flux_b, split);
        if (two_beams) {
          points.clear();
          for (int x = 1; x <= naxis1; ++x) {
            const int k = split[static_cast<std::size_t>(x - 1)];
            if (k > 0)
              points.push_back({static_cast<float>(x),
                                static_cast<float>(window.low[static_cast<std::size_t>(x - 1)] + k - 1), 14});
          }
          view.draw_main_view_points(points);
        }
        break;
      }
      case ExtractionMethod::Optimal:
        OptimalExtraction(window, band, naxis1, adu, s.NOISE, flux);
        break;
    }

    FinishOrderRows(flux, flux_b, finish);
    if (s.MergeAllOrders) {
      float* out = merge.line(static_cast<std::size_t>(o));
      for (int x = 0; x < naxis1; ++x) out[x] = static_cast<float>(flux[static_cast<std::size_t>(x)]);
    } else {
      float* out = rows.line(static_cast<std::size_t>(o));
      for (int x = 0; x < naxis1; ++x) out[x] = static_cast<float>(flux[static_cast<std::size_t>(x)]);
      if (two_beams) {
        float* out_b = rows_b.line(static_cast<std::size_t>(o));
        for (int x = 0; x < naxis1; ++x) out_b[x] = static_cast<float>(flux_b[static_cast<std::size_t>(x)]);
      }
    }
    if (s.GraphicOutput) {
      view.set_caption(job.object + "  N:" + std::to_string(o));
      platform::Canvas& picture = view.picture();
      picture.clear();
      const Matrix<float>& shown = s.MergeAllOrders ? merge : rows;
      PlotExtractedRow(picture, std::span<const float>(shown.line(static_cast<std::size_t>(o)), shown.size1()));
      if (two_beams)
        PlotExtractedRow(picture, std::span<const float>(rows_b.line(static_cast<std::size_t>(o)), rows_b.size1()));
      view.picture_drawn();
    }
    view.set_progress(o);
    view.yield();
  }

  ExtractionOutcome outcome;
  outcome.kind = ExtractionOutcome::Kind::Written;
  if (failed_columns > 0) {
    const std::string note = "Gauss fit: " + std::to_string(failed_columns) +
                             " columns without a fit were set to 0.0001";
    log_note = log_note.empty() ? note : log_note + "; " + note;
  }
  outcome.log_note = log_note;

  // 11. The files (the strips are written already).
  if (s.SaveEachStrip) {
    outcome.output_path = files.output_name;
    return outcome;
  }
  ResultOf<std::vector<std::string>> written = WriteExtractionFiles(fits_, files, rows, rows_b, merge);
  if (!written) return fail(job, written.message());
  outcome.output_path = written->empty() ? std::string() : written->front();
  return outcome;
}

}  // namespace telk::extraction
