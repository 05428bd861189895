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
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/big_array.hpp"
#include "imagebench/orders/order_tracing_view.hpp"

namespace telk::orders {

// The blocks the deferred views keep their calls in, shared by all of them: carved from arrays of 2 MB (one huge
// page each where the kernel offers them) and, when a view is done with them, kept for the next view. A finder's
// Accept keeps a view for every order at once; blocks taken from the heap faulted in page by page on their first
// writes (some 300 faults for 65 orders, each slower than its page's drawing on a virtual machine). The arrays are
// never given back: the pool holds as many blocks as were ever in use at once. Under AddressSanitizer every block
// is its own heap array, freed when the view is done with it, so that a use after that is reported.
class DeferredBlockPool {
 public:
  // A trace of a 2048-column order keeps some 14 kB (a cross, the marks' label and a yield for each of a few
  // hundred marks): blocks of 64 kB left most of every view's block untouched, yet each of an Accept's 65 views took
  // one, and with them two more huge pages to clear.
  static constexpr std::size_t kBlock = 16384;

  static DeferredBlockPool& instance() {
    static DeferredBlockPool* pool = new DeferredBlockPool;  // never destroyed: views may outlive static destructors
    return *pool;
  }
  char* take() {
    if constexpr (!detail::kKeepFreedArrays) return new char[kBlock];
    std::lock_guard<std::mutex> lock(mutex_);
    if (!free_.empty()) {
      char* p = free_.back();
      free_.pop_back();
      return p;
    }
    if (arrays_.empty() || carved_ == kArray) {
      arrays_.emplace_back();
      arrays_.back().resize(kArray);
      carved_ = 0;
    }
    char* p = arrays_.back().data() + carved_;
    carved_ += kBlock;
    return p;
  }
  void give_back(char* block) {
    if constexpr (!detail::kKeepFreedArrays) {
      delete[] block;
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(block);
  }

 private:
  static constexpr std::size_t kArray = BigArrayAllocator<char>::kHugePage;
  static_assert(kArray % kBlock == 0);
  std::mutex mutex_;
  std::vector<BigArray<char>> arrays_;  // the arrays blocks are carved from (moving one keeps its storage)
  std::size_t carved_ = 0;              // bytes of the last array handed out
  std::vector<char*> free_;             // blocks given back
};

class DeferredTracingView : public OrderTracingView {
 public:
  DeferredTracingView() = default;
  DeferredTracingView(const DeferredTracingView&) = delete;
  DeferredTracingView& operator=(const DeferredTracingView&) = delete;
  ~DeferredTracingView() override { forget(); }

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
    forget();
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
  static constexpr std::size_t kChunk = DeferredBlockPool::kBlock;

  void forget() {
    for (char* chunk : chunks_) DeferredBlockPool::instance().give_back(chunk);
    chunks_.clear();
    used_ = kChunk;
  }

  void put(const void* bytes, std::size_t n) {
    const auto* from = static_cast<const char*>(bytes);
    while (n > 0) {
      if (used_ == kChunk) {
        chunks_.push_back(DeferredBlockPool::instance().take());
        used_ = 0;
      }
      const std::size_t part = std::min(n, kChunk - used_);
      std::memcpy(chunks_.back() + used_, from, part);
      used_ += part;
      from += part;
      n -= part;
    }
  }
  // The call and its argument, copied at once where the last chunk holds them.
  template <class T>
  void keep(Kind kind, const T& value) {
    if (kChunk - used_ > sizeof value) {
      char* to = chunks_.back() + used_;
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
        std::memcpy(to, kept.chunks_[chunk] + at, part);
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

  std::vector<char*> chunks_;  // taken from DeferredBlockPool, given back by forget()
  std::size_t used_ = kChunk;  // bytes used in the last chunk (kChunk: a new chunk is needed)
};

}  // namespace telk::orders
