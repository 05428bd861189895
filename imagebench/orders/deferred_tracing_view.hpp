// DeferredTracingView: an order-tracing view that keeps what it is asked to show and shows it later on another
// view, call by call in the same order. Traces that run on worker threads (which must not touch a window) draw
// into one each; the thread that owns the window replays them one after another, so the window sees the calls
// one thread would have made.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "imagebench/orders/order_tracing_view.hpp"

namespace telk::orders {

class DeferredTracingView : public OrderTracingView {
 public:
  void message(std::string_view text) override {
    calls_.emplace_back([t = std::string(text)](OrderTracingView& v) { v.message(t); });
  }
  void draw_cross(const MarkCross& cross) override {
    calls_.emplace_back([cross](OrderTracingView& v) { v.draw_cross(cross); });
  }
  void draw_point(float x, float y, MarkColour colour) override {
    calls_.emplace_back([x, y, colour](OrderTracingView& v) { v.draw_point(x, y, colour); });
  }
  void draw_circle(float x, float y, int radius_px, MarkColour colour) override {
    calls_.emplace_back([x, y, radius_px, colour](OrderTracingView& v) { v.draw_circle(x, y, radius_px, colour); });
  }
  void marks_label(std::string_view text) override {
    calls_.emplace_back([t = std::string(text)](OrderTracingView& v) { v.marks_label(t); });
  }
  void draw_mask_details() override {
    calls_.emplace_back([](OrderTracingView& v) { v.draw_mask_details(); });
  }
  void draw_tilt_overlay() override {
    calls_.emplace_back([](OrderTracingView& v) { v.draw_tilt_overlay(); });
  }
  void show_wait_window(bool shown) override {
    calls_.emplace_back([shown](OrderTracingView& v) { v.show_wait_window(shown); });
  }
  void refresh() override {
    calls_.emplace_back([](OrderTracingView& v) { v.refresh(); });
  }
  void yield() override {
    calls_.emplace_back([](OrderTracingView& v) { v.yield(); });
  }

  // Makes the calls kept so far on `view`, in the order they came, and forgets them.
  void replay(OrderTracingView& view) {
    for (const auto& call : calls_) call(view);
    calls_.clear();
  }

 private:
  std::vector<std::function<void(OrderTracingView&)>> calls_;
};

}  // namespace telk::orders
