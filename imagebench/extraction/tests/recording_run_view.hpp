// A processing view for tests: records captions, progress and points, answers questions from a queue.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "imagebench/extraction/picture_run_view.hpp"

namespace telk::extraction::testing {

class RecordingRunView : public PictureRunView {
 public:
  std::vector<std::string> captions;
  std::vector<int> ranges;             // each set_progress_range
  std::vector<int> progress;           // each set_progress
  std::vector<MainViewPoint> points;
  std::vector<std::string> questions;  // "title|text"
  std::deque<bool> answers;            // consumed by ask_yes_no; No when empty
  int pictures_drawn = 0;
  int yields = 0;
  platform::Canvas canvas{400, 300, {0, 0, 0}};

  void set_caption(const std::string& caption) override { captions.push_back(caption); }
  void set_progress_range(int maximum) override { ranges.push_back(maximum); }
  void set_progress(int value) override { progress.push_back(value); }
  platform::Canvas& picture() override { return canvas; }
  void picture_drawn() override { ++pictures_drawn; }
  void draw_main_view_points(const std::vector<MainViewPoint>& p) override {
    points.insert(points.end(), p.begin(), p.end());
  }
  bool ask_yes_no(const std::string& text, const std::string& title) override {
    questions.push_back(title + "|" + text);
    if (answers.empty()) return false;
    const bool a = answers.front();
    answers.pop_front();
    return a;
  }
  void yield() override { ++yields; }
};

}  // namespace telk::extraction::testing
