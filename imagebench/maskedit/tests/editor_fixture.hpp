// A mask editor on a synthetic image and aperture table, with scripted dialogs and a graph window canvas.
#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "imagebench/maskedit/mask_editor.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::maskedit::testing {

// The graph window's stand-in: counts its openings and, as the real window's load does, marks the view shown, so
// that a tool opens it once however many curves it plots.
class FakeGraphHost : public orders::GraphHost {
 public:
  void show_graph_window() override {
    ++shows;
    if (view != nullptr) view->GraphWindowShown = true;
  }
  platform::Canvas& graph_canvas() override { return canvas; }
  platform::Canvas canvas{400, 300};
  orders::GraphViewState* view = nullptr;  // the view state the plotting routines read
  int shows = 0;
};

// Offsets of the seven limits from the centre [rows].
inline constexpr float kOffsets[8] = {0, -9, -7, -4, 0, 4, 7, 9};

struct EditorFixture {
  telk::testing::ScratchDir dir;
  Matrix<float> image;
  orders::ApertureTable table;
  imagebench::MaskEditCrossCut cut;
  imagebench::WorkshopSharedValues shared;
  extraction::ExtractionSettings ex;
  platform::ScriptedDialogs dialogs;
  int top = 150, left = 300, height = 6000, width = 9000;
  std::int32_t poly_power = 0;
  orders::GraphCurves curves;
  orders::GraphViewState view;
  FakeGraphHost host;
  std::unique_ptr<MaskEditor> editor;
  int finished = 0;
  std::vector<float> centres;  // centre of each order at column 1
  double slope = 0.01;         // centre rows per column
  std::function<void(MaskEditorContext&)> adjust;  // changes the context before the editor is made

  // An image of n1 x n2 with one Gaussian order (sigma 1.5 rows, peak 1000 over 10) at every centre, and the
  // aperture table of those orders (limits at kOffsets from a centre that rises by `slope` per column).
  EditorFixture(int n1, int n2, std::vector<float> order_centres, double centre_slope = 0.01)
      : centres(std::move(order_centres)), slope(centre_slope) {
    image.resize(static_cast<std::size_t>(n1), static_cast<std::size_t>(n2), 10.0F);
    const int n = static_cast<int>(centres.size());
    table.limits.resize(static_cast<std::size_t>(n1), static_cast<std::size_t>(n), 7);
    table.order_mark_count.assign(static_cast<std::size_t>(n), 0);
    table.order_mark_x.resize(static_cast<std::size_t>(n1 / 10), static_cast<std::size_t>(n), 0.0F);
    table.order_mark_y.resize(static_cast<std::size_t>(n1 / 10), static_cast<std::size_t>(n), 0.0F);
    table.mask_type = "CENTRAL";
    for (int k = 1; k <= n; ++k)
      for (int x = 1; x <= n1; ++x) {
        const float c = centre(k, x);
        for (int j = 1; j <= 7; ++j) table.at(x, k, j) = c + kOffsets[j];
        for (int r = std::max(1, static_cast<int>(c) - 12); r <= std::min(n2, static_cast<int>(c) + 12); ++r)
          image(static_cast<std::size_t>(x), static_cast<std::size_t>(r)) +=
              static_cast<float>(1000.0 * std::exp(-0.5 * std::pow((r - c) / 1.5, 2)));
      }
    cut.column = static_cast<std::int16_t>(n1 / 2);
    cut.image_column.resize(static_cast<std::size_t>(n2));
    for (int r = 1; r <= n2; ++r)
      cut.image_column[static_cast<std::size_t>(r - 1)] = image(static_cast<std::size_t>(cut.column), static_cast<std::size_t>(r));
    cut.work.assign(static_cast<std::size_t>(n2), 0.0F);
    dialogs.on_unanswered([](const platform::DialogRecord& r) { ADD_FAILURE() << "unanswered: " << r.text; });
  }

  float centre(int k, int x) const {
    return static_cast<float>(centres[static_cast<std::size_t>(k - 1)] + slope * (x - 1));
  }
  std::filesystem::path ini() const { return dir / "telk.ini"; }

  MaskEditor& open(int client_w = 400, int client_h = 300, int outer_h = 360) {
    MaskEditorContext c;
    c.image = &image;
    c.image_path = dir / "star.fits";
    c.table = &table;
    c.cut = &cut;
    c.shared = &shared;
    c.extraction = &ex;
    c.ini_path = ini();
    c.place_top = &top;
    c.place_left = &left;
    c.place_height = &height;
    c.place_width = &width;
    c.poly_power = &poly_power;
    c.curves = &curves;
    c.graph_view = &view;
    c.graph_host = &host;
    host.view = &view;
    c.workbench_mode = [] { return std::string("EDIT MASK"); };
    c.finished = [this] { ++finished; };
    if (adjust) adjust(c);
    editor = std::make_unique<MaskEditor>(std::move(c), dialogs);
    editor->load(client_w, client_h, outer_h);
    return *editor;
  }

  // Pointer at `row` on the cut (the value does not matter for the keys).
  void point(float row, float value = 0) {
    MaskEditorState& s = editor->state();
    s.MouseX = row;
    s.MouseY = value;
  }
  void key(int code, int mask = 0) {
    editor->key_down(code, mask);
    editor->key_up(code, mask);
  }
};

}  // namespace telk::maskedit::testing
