// QuietRunView: a processing view for console runs of the extraction (the benchmarks, the demo tool): it shows
// nothing and answers every question No, as a user who wants no tilt correction would; it draws no picture, so that
// the run needs no canvas.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "imagebench/extraction/extraction_run_view.hpp"

namespace telk::extraction {

class QuietRunView : public ExtractionRunView {
 public:
  void set_caption(const std::string&) override {}
  void set_progress_range(int) override {}
  void set_progress(int) override {}
  void show_extracted_row(std::span<const float>, std::span<const float>) override {}
  void show_background_cut(std::span<const float>, std::span<const float>, std::span<const float>,
                           std::span<const float>) override {}
  void show_background_row(int, int, std::span<const float>, std::span<const float>,
                           std::span<const float>) override {}
  void draw_main_view_points(const std::vector<MainViewPoint>&) override {}
  bool ask_yes_no(const std::string&, const std::string&) override { return false; }
  void yield() override {}
};

}  // namespace telk::extraction
