// DeferredTracingView: an order-tracing view that keeps what it is asked to show and shows it later on another
// view, call by call in the same order. Traces that run on worker threads (which must not touch a window) draw
// into one each; the thread that owns the window replays them one after another, so the window sees the calls
// one thread would have made.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "imagebench/orders/order_tracing_view.hpp"

namespace telk::orders {

class DeferredTracingView : public OrderTracingView {
 public:
  void message(std::string_view text) override { keep(Kind::Message, {}, with_text(text)); }
  void draw_cross(const MarkCross& cross) override { keep(Kind::Cross, cross); }
  void draw_point(float x, float y, MarkColour colour) override { keep(Kind::Point, MarkCross{x, y, colour}); }
  void draw_circle(float x, float y, int radius_px, MarkColour colour) override {
    MarkCross at{x, y, colour};
    at.arm_up = radius_px;
    keep(Kind::Circle, at);
  }
  void marks_label(std::string_view text) override { keep(Kind::MarksLabel, {}, with_text(text)); }
  void draw_mask_details() override { keep(Kind::MaskDetails); }
  void draw_tilt_overlay() override { keep(Kind::TiltOverlay); }
  void show_wait_window(bool shown) override { keep(Kind::WaitWindow, {}, shown ? 1 : 0); }
  void refresh() override { keep(Kind::Refresh); }
  void yield() override { keep(Kind::Yield); }

  // Makes the calls kept so far on `view`, in the order they came, and forgets them.
  void replay(OrderTracingView& view) {
    for (const Call& call : calls_) {
      const MarkCross& c = call.cross;
      switch (call.kind) {
        case Kind::Message: view.message(texts_[call.extra]); break;
        case Kind::Cross: view.draw_cross(c); break;
        case Kind::Point: view.draw_point(c.x, c.y, c.colour); break;
        case Kind::Circle: view.draw_circle(c.x, c.y, c.arm_up, c.colour); break;
        case Kind::MarksLabel: view.marks_label(texts_[call.extra]); break;
        case Kind::MaskDetails: view.draw_mask_details(); break;
        case Kind::TiltOverlay: view.draw_tilt_overlay(); break;
        case Kind::WaitWindow: view.show_wait_window(call.extra != 0); break;
        case Kind::Refresh: view.refresh(); break;
        case Kind::Yield: view.yield(); break;
      }
    }
    calls_.clear();
    texts_.clear();
  }

 private:
  // Each call as a plain record (a trace keeps a few thousand: a closure each, with its text or cross on the heap,
  // cost a tenth of the trace), its text, if any, in texts_.
  enum class Kind : std::uint8_t { Message, Cross, Point, Circle, MarksLabel, MaskDetails, TiltOverlay, WaitWindow,
                                   Refresh, Yield };
  struct Call {
    Kind kind;
    std::uint32_t extra;  // the text's index, or the wait window's state
    MarkCross cross;      // the cross; a point or a circle at x, y in its colour (a circle's radius in arm_up)
  };
  void keep(Kind kind, const MarkCross& cross = {}, std::uint32_t extra = 0) { calls_.push_back({kind, extra, cross}); }
  std::uint32_t with_text(std::string_view text) {
    texts_.emplace_back(text);
    return static_cast<std::uint32_t>(texts_.size() - 1);
  }

  std::vector<Call> calls_;
  std::vector<std::string> texts_;
};

}  // namespace telk::orders
