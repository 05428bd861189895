// ExtractImage: the extraction engine of the batch run. For one image it reads the image (with its own header:
// pixel type, scaling) and its mask, optionally cleans cosmic-ray hits, checks the slit-tilt solution against the
// image, optionally re-centres the apertures ("<stem>art.msk"), optionally removes the scattered light, extracts
// every order (simple sums, Gaussian fits or optimal extraction), finishes the rows and writes the
// extracted-orders files.
//
// A failure ends the image: its report text (RunNotes: the steps done, the reason last) is appended, followed by
// CR LF, to "<image path>.error", and the outcome says why; files written before stay. Captions, progress,
// drawings and the tilt question go only through the ExtractionRunView.
//
// The engine lives as long as the program: the answer "No" to the tilt question holds for every later image and
// run. It works on an image and a mask of its own, so the workbench's loaded image and mask stay as they were;
// after a call they hold the last image (cleaned, background subtracted) and its mask (re-centred), as far as
// they were read: each call gives up the ones before first, so that a batch holds one frame, not two.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "common/matrix.hpp"
#include "imagebench/extraction/extraction_engine.hpp"
#include "imagebench/extraction/order_methods.hpp"
#include "imagebench/extraction/order_sums.hpp"
#include "imagebench/fitsheader/fits_module.hpp"
#include "imagebench/image/fits_image_reader.hpp"
#include "imagebench/image/loaded_image.hpp"
#include "imagebench/orders/aperture_table.hpp"

namespace telk::extraction {

// How images are read: the workbench's reading flags.
struct ImageReadFlags {
  bool swap_bytes = true;  // big-endian data (standard FITS)
  bool transpose = false;  // TranImage: turn the image by 90 degrees on reading
};

class ExtractImageEngine : public ExtractionEngine {
 public:
  // `live_settings`: the workbench's settings, which the two-beam overrides change for the rest of the run and
  // later runs (a two-beam mask switches off "save each strip" and "merge all orders" and turns OPTIMAL into
  // SIMPLE); nullptr: the overrides hold for the image alone.
  explicit ExtractImageEngine(ExtractionSettings* live_settings = nullptr);

  ExtractionOutcome extract(const ExtractionJob& job, ExtractionRunView& view) override;

  // How the workbench reads images: asked at every image when set (the flags of the image loaded in the
  // workbench), else `read_flags`.
  std::function<ImageReadFlags()> current_read_flags;
  ImageReadFlags read_flags;
  // Local time for the HISTORY cards; tests set a fixed time.
  std::function<std::tm()> now;

  // State kept between calls.
  bool tilt_in_use() const { return tilt_in_use_; }
  bool tilt_question_off() const { return tilt_question_off_; }
  const imagebench::LoadedImage& last_image() const { return image_; }
  const orders::ApertureTable& last_apertures() const { return apertures_; }
  // The report text of the last image.
  const std::string& run_notes() const { return run_notes_; }

 private:
  ExtractionOutcome run(const ExtractionJob& job, ExtractionRunView& view);
  ExtractionOutcome fail(const ExtractionJob& job, const std::string& why);

  ExtractionSettings* live_settings_ = nullptr;
  imagebench::FitsModule fits_;
  imagebench::FitsImageReader reader_;
  imagebench::LoadedImage image_;
  orders::ApertureTable apertures_;
  imagebench::LoadedImageFitsFields fits_fields_;
  std::string fits_messages_;
  std::string run_notes_;
  bool tilt_in_use_ = false;
  bool tilt_question_off_ = false;
};

// The text of the tilt question for a solution of `xs` columns and `nord` orders against an image of `naxis1`
// columns and a mask of `n` orders.
std::string TiltQuestionText(int xs, int naxis1, int nord, int n);

}  // namespace telk::extraction
