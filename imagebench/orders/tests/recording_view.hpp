// A view for tests: records every message and drawing the order-tracing logic asks for.
#pragma once

#include <string>
#include <vector>

#include "imagebench/orders/order_tracing_view.hpp"

namespace telk::orders::testing {

// Stands in for a real view in tests by storing what it is asked to show instead of drawing it.
// Calls that matter for sequence append a tag to one shared event list, and messages and crosses
// also keep their content in lists of their own. Points, labels and yields leave no tag, so their
// order relative to other calls cannot be checked.
class RecordingView : public OrderTracingView {
 public:
  void message(std::string_view text) override {
    messages.emplace_back(text);
    events.push_back("message");
  }
  void draw_cross(const MarkCross& cross) override {
    crosses.push_back(cross);
    events.push_back("cross");
  }
  void draw_point(float x, float y, MarkColour) override { points.push_back({x, y}); }
  void marks_label(std::string_view text) override { labels.emplace_back(text); }
  void draw_mask_details() override { events.push_back("details"); }
  void draw_tilt_overlay() override { events.push_back("tilt"); }
  void show_wait_window(bool shown) override { events.push_back(shown ? "wait+" : "wait-"); }
  void refresh() override { events.push_back("refresh"); }
  void yield() override { ++yields; }

  // Tags must match exactly, so "wait+" and "wait-" are counted separately.
  int count(const std::string& event) const {
    int n = 0;
    for (const auto& e : events) n += (e == event);
    return n;
  }

  std::vector<std::string> messages;
  std::vector<MarkCross> crosses;
  std::vector<std::pair<float, float>> points;
  std::vector<std::string> labels;
  std::vector<std::string> events;
  int yields = 0;
};

}  // namespace telk::orders::testing
