// A processing view for the benchmarks: shows nothing, answers No. It draws no picture, so that the console run of
// the extraction needs no canvas.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "imagebench/extraction/extraction_run_view.hpp"

namespace telk::extraction::bench {

class QuietView : public ExtractionRunView {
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

}  // namespace telk::extraction::bench
