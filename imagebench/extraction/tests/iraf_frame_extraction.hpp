// Helpers of the tests that extract IRAF-made frames (dispersion along the frame's lines, loaded with the rotate
// flag): the SIMPLE extraction of a frame through a mask as the batch run makes it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "common/matrix.hpp"
#include "imagebench/extraction/cosmic_ray_cleaner.hpp"
#include "imagebench/extraction/extract_image.hpp"
#include "imagebench/extraction/extraction_settings.hpp"
#include "imagebench/fitsheader/fits_module.hpp"
#include "imagebench/image/fits_image_load.hpp"
#include "imagebench/extraction/tests/recording_run_view.hpp"
#include "imagebench/orders/tests/iraf_peer_helpers.hpp"

namespace telk::extraction::testing {

// A cleaning of `pixels` through `table` in memory with the extraction's settings as they start (k sigma, gain,
// read-out noise and chunk size limit), nothing written; `chunk_limit` takes the settings' limit and must outlive
// the request.
inline CleanRequest cleaning_as_settings_start(Matrix<float>& pixels, const orders::ApertureTable& table,
                                               std::int16_t& chunk_limit) {
  const ExtractionSettings settings{};
  chunk_limit = settings.CleanChunkSizeLimit;
  CleanRequest rq;
  rq.pixels = &pixels;
  rq.table = &table;
  rq.chunk_limit = &chunk_limit;
  rq.sigma = settings.Extraction_Clean_Sigma;
  rq.gain = settings.ADU;
  rq.read_noise = settings.NOISE;
  return rq;
}

// A frame as a user opens it with the rotate flag (rows run across the orders); empty, and the test told why, when
// it cannot be read.
inline Matrix<float> load_rotated_frame(const std::filesystem::path& frame) {
  imagebench::FitsModule fits([](std::string_view) {});
  imagebench::FitsImageReader reader;
  ResultOf<imagebench::LoadedImage> loaded = imagebench::LoadFitsImage(fits, reader, frame, true, true);
  EXPECT_TRUE(loaded.ok()) << loaded.message();
  return loaded.ok() ? loaded->pixels : Matrix<float>();
}

// Our extraction with `method` (SIMPLE by default; cleaned of cosmic-ray hits when `clean`; the scattered light
// fitted and taken off when `background`, as the settings start, else not) of a frame loaded with the rotate flag
// through `mask`, copied to `keep`, its note for the batch log into `log_note` when given. False when the run failed
// (the test is told why).
inline bool extract_rotated_frame(const std::filesystem::path& image, const std::filesystem::path& mask,
                                  const std::filesystem::path& keep, bool clean = false,
                                  const char* method = "SIMPLE", bool background = false,
                                  std::string* log_note = nullptr) {
  ExtractionSettings settings;
  if (!background) settings.SubstBack = "NO";
  settings.ExtractionMaskType = "CENTRAL";
  settings.Method = method;
  settings.CleanCosmRaysHits = clean;
  ExtractImageEngine engine(&settings);
  engine.read_flags.transpose = true;
  RecordingRunView view;
  ExtractionJob job;
  job.object = "mkechelle";
  job.image_path = image.string();
  job.mask_path = mask.string();
  job.settings = &settings;
  const ExtractionOutcome out = engine.extract(job, view);
  EXPECT_EQ(out.kind, ExtractionOutcome::Kind::Written) << out.message << "\n" << engine.run_notes();
  if (out.kind != ExtractionOutcome::Kind::Written) return false;
  if (log_note) *log_note = out.log_note;
  return std::filesystem::copy_file(out.output_path, keep, std::filesystem::copy_options::overwrite_existing);
}

}  // namespace telk::extraction::testing
