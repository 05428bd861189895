// Stand-ins for the tool windows of the workbench registry: each records what the main window asked of it.
#pragma once

#include <string>
#include <vector>

#include "imagebench/shell/workbench_tools.hpp"

namespace telk::imagebench::testing {

// Keeps the last caption and button flag given to show(), but every label in call order. Tests set
// the public fields directly to choose what the window reports.
class FakeMaskTool : public MaskToolWindow {
 public:
  bool open = false;
  std::string caption;
  bool auto_button = false;
  std::vector<std::string> labels;
  int aperture_rows = 99;
  int unloads = 0;
  int cuts = 0;
  platform::Canvas picture{200, 120};
  bool is_open() const override { return open; }
  // Counts each call, even on a window already closed, so a test can tell a needless unload from
  // none.
  void unload() override {
    open = false;
    ++unloads;
  }
  void show(const std::string& c, bool a) override {
    open = true;
    caption = c;
    auto_button = a;
  }
  void set_marks_label(const std::string& t) override { labels.push_back(t); }
  int aperture() const override { return aperture_rows; }
  // Points into the fake itself, which keeps ownership; the pointer is good only while the fake
  // lives.
  platform::Canvas* cut_picture() override { return &picture; }
  void cut_drawn() override { ++cuts; }
};

class FakeProfile9Tool : public Profile9ToolWindow {
 public:
  bool open = false;
  int unloads = 0;
  std::vector<std::string> labels;
  bool is_open() const override { return open; }
  void unload() override {
    open = false;
    ++unloads;
  }
  void show() override { open = true; }
  void set_marks_label(const std::string& t) override { labels.push_back(t); }
};

// Keeps open and visible apart: show() sets both and unload() clears both, while set_visible()
// changes only visible, so a hidden window still counts as open.
class FakeTiltTool : public TiltToolWindow {
 public:
  bool open = false;
  bool visible = false;
  int unloads = 0;
  int hides = 0;
  int save_map_enabled = 0;
  bool gravity = true;
  std::vector<std::string> order_labels, max_labels, knot_labels;
  platform::Canvas cut{200, 120};
  platform::Canvas measure{200, 120};
  bool is_open() const override { return open; }
  void unload() override {
    open = false;
    visible = false;
    ++unloads;
  }
  void show() override {
    open = true;
    visible = true;
  }
  void set_visible(bool v) override {
    // Counts requests to hide, including repeated ones; an unload clears visible without adding to
    // it.
    if (!v) ++hides;
    visible = v;
  }
  void set_order_label(const std::string& t) override { order_labels.push_back(t); }
  void set_max_label(const std::string& t) override { max_labels.push_back(t); }
  void set_knots_label(const std::string& t) override { knot_labels.push_back(t); }
  void enable_save_map() override { ++save_map_enabled; }
  bool gravity_centre() const override { return gravity; }
  platform::Canvas* cut_picture() override { return &cut; }
  platform::Canvas* measure_picture() override { return &measure; }
  int cuts = 0;
  void cut_drawn() override { ++cuts; }
};

class FakeMaskEditor : public MaskEditorWindow {
 public:
  bool open = false;
  int unloads = 0;
  int orders_seen = 0;
  MaskEditCrossCut seen;
  bool keep_edits = false;  // the user answers No to the question about unsaved edits
  bool is_open() const override { return open; }
  void unload() override {
    open = false;
    ++unloads;
  }
  // Unlike unload(), this can be refused: with keep_edits set it returns false and leaves open and
  // unloads as they were. Otherwise it goes through unload(), so the close is counted there once.
  bool query_unload() override {
    if (keep_edits) return false;
    unload();
    return true;
  }
  // Stores the order count and a copy of the cut as they are at the call; later changes to the
  // caller's objects do not show in seen.
  void show(orders::ApertureTable& table, MaskEditCrossCut& cut) override {
    open = true;
    orders_seen = table.order_count();
    seen = cut;
  }
};

class FakeGainForm : public GainFormWindow {
 public:
  bool open = false;
  int unloads = 0;
  std::vector<GainBox> boxes;
  bool is_open() const override { return open; }
  void unload() override {
    open = false;
    ++unloads;
  }
  void show() override { open = true; }
  // Appends whether or not the form is open, so a test can also catch boxes sent to a closed form.
  void fill_box(const GainBox& b) override { boxes.push_back(b); }
};

class FakeMagnifier : public MagnifierWindow {
 public:
  bool open = false;
  int unloads = 0;
  std::vector<std::pair<int, int>> refreshed;
  bool is_open() const override { return open; }
  void unload() override {
    open = false;
    ++unloads;
  }
  // Closing this way does not raise unloads, which keeps a toggle by the user distinct from an
  // unload by the main window.
  void toggle() override { open = !open; }
  void refresh(int c, int r) override { refreshed.emplace_back(c, r); }
};

// Has no show() of its own, so a test sets open itself before it checks that the window gets
// unloaded.
class FakeToolWindow : public ToolWindow {
 public:
  bool open = false;
  int unloads = 0;
  bool is_open() const override { return open; }
  void unload() override {
    open = false;
    ++unloads;
  }
};

}  // namespace telk::imagebench::testing
