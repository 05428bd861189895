// DeferredTracingView: an order-tracing view that keeps what it is asked to show and shows it later on another
// view, call by call in the same order. Traces that run on worker threads (which must not touch a window) draw
// into one each; the thread that owns the window replays them one after another, so the window sees the calls
// one thread would have made.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "imagebench/orders/order_tracing_view.hpp"

namespace telk::orders {

class DeferredTracingView : public OrderTracingView {
 public:
  void message(std::string_view text) override { keep_text(Kind::Message, text); }
  void draw_cross(const MarkCross& cross) override { keep(Kind::Cross, cross); }
  void draw_point(float x, float y, MarkColour colour) override { keep(Kind::Point, Dot{x, y, colour, 0}); }
  void draw_circle(float x, float y, int radius_px, MarkColour colour) override {
    keep(Kind::Circle, Dot{x, y, colour, radius_px});
  }
  void marks_label(std::string_view text) override { keep_text(Kind::MarksLabel, text); }
  void draw_mask_details() override { keep(Kind::MaskDetails); }
  void draw_tilt_overlay() override { keep(Kind::TiltOverlay); }
  void show_wait_window(bool shown) override { keep(Kind::WaitWindow, static_cast<std::uint8_t>(shown ? 1 : 0)); }
  void refresh() override { keep(Kind::Refresh); }
  void yield() override { keep(Kind::Yield); }

  // Makes the calls kept so far on `view`, in the order they came, and forgets them.
  void replay(OrderTracingView& view) {
    Reader in{*this};
    while (in.left()) {
      switch (in.get<Kind>()) {
        case Kind::Message: view.message(in.text()); break;
        case Kind::Cross: view.draw_cross(in.get<MarkCross>()); break;
        case Kind::Point: {
          const Dot d = in.get<Dot>();
          view.draw_point(d.x, d.y, d.colour);
          break;
        }
        case Kind::Circle: {
          const Dot d = in.get<Dot>();
          view.draw_circle(d.x, d.y, d.radius_px, d.colour);
          break;
        }
        case Kind::MarksLabel: view.marks_label(in.text()); break;
        case Kind::MaskDetails: view.draw_mask_details(); break;
        case Kind::TiltOverlay: view.draw_tilt_overlay(); break;
        case Kind::WaitWindow: view.show_wait_window(in.get<std::uint8_t>() != 0); break;
        case Kind::Refresh: view.refresh(); break;
        case Kind::Yield: view.yield(); break;
      }
    }
    chunks_.clear();
    used_ = kChunk;
  }

 private:
  // The calls are kept as a stream of bytes (the call, then its arguments) in blocks of kChunk bytes: a trace keeps
  // a few thousand, about nine for each mark, and a closure for each (its cross or text on the heap), or a record
  // as large as the largest call in a growing array, touched each fresh page of memory many times over.
  enum class Kind : std::uint8_t { Message, Cross, Point, Circle, MarksLabel, MaskDetails, TiltOverlay, WaitWindow,
                                   Refresh, Yield };
  struct Dot {
    float x, y;
    MarkColour colour;
    int radius_px;
  };
  static constexpr std::size_t kChunk = 65536;

  void put(const void* bytes, std::size_t n) {
    const auto* from = static_cast<const char*>(bytes);
    while (n > 0) {
      if (used_ == kChunk) {
        chunks_.push_back(std::make_unique_for_overwrite<char[]>(kChunk));
        used_ = 0;
      }
      const std::size_t part = std::min(n, kChunk - used_);
      std::memcpy(chunks_.back().get() + used_, from, part);
      used_ += part;
      from += part;
      n -= part;
    }
  }
  // The call and its argument, copied at once where the last chunk holds them.
  template <class T>
  void keep(Kind kind, const T& value) {
    if (kChunk - used_ > sizeof value) {
      char* to = chunks_.back().get() + used_;
      std::memcpy(to, &kind, 1);
      std::memcpy(to + 1, &value, sizeof value);
      used_ += 1 + sizeof value;
      return;
    }
    put(&kind, 1);
    put(&value, sizeof value);
  }
  void keep(Kind kind) { put(&kind, 1); }
  void keep_text(Kind kind, std::string_view text) {
    keep(kind, static_cast<std::uint32_t>(text.size()));
    put(text.data(), text.size());
  }

  // Reads the stream back from its first byte.
  struct Reader {
    const DeferredTracingView& kept;
    std::size_t chunk = 0, at = 0;
    bool left() const {
      return chunk + 1 < kept.chunks_.size() || (chunk + 1 == kept.chunks_.size() && at < kept.used_);
    }
    void take(void* bytes, std::size_t n) {
      auto* to = static_cast<char*>(bytes);
      while (n > 0) {
        if (at == kChunk) {
          ++chunk;
          at = 0;
        }
        const std::size_t part = std::min(n, kChunk - at);
        std::memcpy(to, kept.chunks_[chunk].get() + at, part);
        at += part;
        to += part;
        n -= part;
      }
    }
    template <class T>
    T get() {
      T value;
      take(&value, sizeof value);
      return value;
    }
    std::string text() {
      std::string t(get<std::uint32_t>(), '\0');
      take(t.data(), t.size());
      return t;
    }
  };

  std::vector<std::unique_ptr<char[]>> chunks_;
  std::size_t used_ = kChunk;  // bytes used in the last chunk (kChunk: a new chunk is needed)
};

}  // namespace telk::orders
