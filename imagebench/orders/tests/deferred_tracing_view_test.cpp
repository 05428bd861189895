// The deferred view shows on another view every call it kept, in order and with its arguments, whatever their
// number (its calls are kept in blocks of bytes, a call's arguments split across two blocks where one ends), then
// forgets them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "imagebench/orders/deferred_tracing_view.hpp"

namespace telk::orders {
namespace {

// Every call as a line of text with its arguments.
class DeferredViewTranscript : public OrderTracingView {
 public:
  void message(std::string_view text) override { lines.push_back("message " + std::string(text)); }
  void draw_cross(const MarkCross& c) override {
    lines.push_back("cross " + std::to_string(c.x) + " " + std::to_string(c.y) + " " +
                    std::to_string(static_cast<int>(c.colour)) + " " + std::to_string(c.arm_up) + " " +
                    std::to_string(c.arm_down) + " " + std::to_string(c.arm_left) + " " + std::to_string(c.arm_right));
  }
  void draw_point(float x, float y, MarkColour colour) override {
    lines.push_back("point " + std::to_string(x) + " " + std::to_string(y) + " " +
                    std::to_string(static_cast<int>(colour)));
  }
  void draw_circle(float x, float y, int radius_px, MarkColour colour) override {
    lines.push_back("circle " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(radius_px) + " " +
                    std::to_string(static_cast<int>(colour)));
  }
  void marks_label(std::string_view text) override { lines.push_back("label " + std::string(text)); }
  void draw_mask_details() override { lines.push_back("details"); }
  void draw_tilt_overlay() override { lines.push_back("tilt"); }
  void show_wait_window(bool shown) override { lines.push_back(shown ? "wait+" : "wait-"); }
  void refresh() override { lines.push_back("refresh"); }
  void yield() override { lines.push_back("yield"); }

  std::vector<std::string> lines;
};

// Calls of every kind, `rounds` times, with texts of many lengths (up to 300 characters).
void deferred_view_calls(OrderTracingView& view, int rounds) {
  for (int i = 0; i < rounds; ++i) {
    const auto f = static_cast<float>(i);
    view.draw_cross(MarkCross{f + 0.25f, -f, i % 2 ? MarkColour::Yellow : MarkColour::LightMagenta, i % 7, 5, 4,
                              i % 3});
    view.marks_label("Marks: " + std::to_string(i));
    view.yield();
    if (i % 5 == 0) view.message(std::string(static_cast<std::size_t>(i % 301), static_cast<char>('a' + i % 26)));
    if (i % 7 == 0) view.draw_point(f, 2.0f * f, MarkColour::Red);
    if (i % 11 == 0) view.draw_circle(f, -f, i % 13, MarkColour::Yellow);
    if (i % 13 == 0) view.show_wait_window(i % 2 == 0);
    if (i % 17 == 0) view.draw_mask_details();
    if (i % 19 == 0) view.draw_tilt_overlay();
    if (i % 23 == 0) view.refresh();
  }
}

TEST(DeferredTracingView, ReplaysEveryCallInOrderThenForgetsThem) {
  for (int rounds : {0, 1, 40, 5000}) {  // 5000 rounds: a few hundred kilobytes, blocks of 64 KiB
    SCOPED_TRACE("rounds " + std::to_string(rounds));
    DeferredViewTranscript direct, replayed;
    deferred_view_calls(direct, rounds);
    DeferredTracingView deferred;
    deferred_view_calls(deferred, rounds);
    deferred.replay(replayed);
    EXPECT_EQ(replayed.lines, direct.lines);
    // Replayed once: a second replay shows nothing, and calls after it are kept afresh.
    DeferredViewTranscript again;
    deferred.replay(again);
    EXPECT_TRUE(again.lines.empty());
    deferred.marks_label("Marks: 1");
    deferred.replay(again);
    EXPECT_EQ(again.lines, std::vector<std::string>{"label Marks: 1"});
  }
}


// The views' blocks come from a pool shared by all views and are handed to the next view once a view is done: views
// alive at once never share a block (here 40 views of three to nine blocks each, more than one pool array's 32
// blocks), and views that take blocks others gave back (after a replay, or when destroyed), more than were given
// back, keep their own calls while the views of an earlier round still hold theirs.
void pool_view_calls(OrderTracingView& view, int v, int generation) {
  for (int i = 0; i < 3500 * (1 + generation % 3); ++i) {  // 150 to 450 kB: three to nine blocks
    view.marks_label("view " + std::to_string(v) + " round " + std::to_string(generation) + " call " +
                     std::to_string(i));
    if (i % 9 == v % 9) view.draw_point(static_cast<float>(v), static_cast<float>(i), MarkColour::Red);
  }
}

TEST(DeferredTracingView, ViewsAliveAtOnceAndAfterOthersKeepTheirOwnCalls) {
  constexpr int kViews = 40;
  std::vector<std::unique_ptr<DeferredTracingView>> views(kViews);
  std::vector<int> filled(kViews, -1);  // the round whose calls each view holds
  auto check = [&](int v) {
    SCOPED_TRACE("view " + std::to_string(v) + " of round " + std::to_string(filled[static_cast<std::size_t>(v)]));
    DeferredViewTranscript direct, replayed;
    pool_view_calls(direct, v, filled[static_cast<std::size_t>(v)]);
    views[static_cast<std::size_t>(v)]->replay(replayed);
    EXPECT_TRUE(replayed.lines == direct.lines);
  };
  for (int generation = 0; generation < 4; ++generation) {
    // This round's views (all in the first, then every other one, destroyed and made anew) take their calls one
    // after another while the others hold the calls of the round before.
    std::vector<int> fresh;
    for (int v = 0; v < kViews; ++v)
      if (generation == 0 || v % 2 == generation % 2) {
        views[static_cast<std::size_t>(v)] = std::make_unique<DeferredTracingView>();
        filled[static_cast<std::size_t>(v)] = generation;
        fresh.push_back(v);
      }
    for (int v : fresh) pool_view_calls(*views[static_cast<std::size_t>(v)], v, generation);
    // The views of the other half are checked (their replay gives their blocks back to the pool).
    for (int v = 0; v < kViews; ++v)
      if (filled[static_cast<std::size_t>(v)] != generation) check(v);
  }
  for (int v = 0; v < kViews; ++v)
    if (filled[static_cast<std::size_t>(v)] == 3) check(v);
}

}  // namespace
}  // namespace telk::orders
