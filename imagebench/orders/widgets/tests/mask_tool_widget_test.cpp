// Offscreen smoke test of the mask tool window, its parameter window and its opinion window.
#include "imagebench/orders/widgets/mask_tool_widget.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "platform/gui/scripted_dialogs.hpp"
#include "tools/testsupport/qt_test_app.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::orders {
namespace {

// A graph host without a window: showing it merely sets the flag in the view state, and drawing
// goes to a small canvas. The view is held by reference and must outlive the host.
class NullGraph : public GraphHost {
 public:
  explicit NullGraph(GraphViewState& v) : view(v) {}
  void show_graph_window() override { view.GraphWindowShown = true; }
  platform::Canvas& graph_canvas() override { return canvas; }
  GraphViewState& view;
  platform::Canvas canvas{100, 100};
};

TEST(MaskToolWidgetSmoke, MarksTwoOrdersAndSavesTheAutomaticMask) {
  telk::testing::ensure_qt_application("orders_widget_tests");
  telk::testing::ScratchDir dir;
  // Four horizontal orders at rows 20, 40, 60, 80 of a 400 x 100 image.
  Matrix<float> image(400, 100, 0.0f);
  // Matrix indices count from 1 here, so the loop runs to 400 inclusive.
  for (int x = 1; x <= 400; ++x)
    for (int r : {20, 40, 60, 80}) image(static_cast<std::size_t>(x), static_cast<std::size_t>(r)) = 100.0f;
  MaskMarks marks;
  ApertureTable table;
  std::int16_t aperture = 5, ycut = 5;
  bool grav = false;
  MaskCreateSettings create;
  AutoMaskSettings auto_settings;
  GraphCurves curves;
  GraphViewState graph_view;
  NullGraph graph(graph_view);
  platform::ScriptedDialogs dialogs;
  OrderTracingView view;
  QWidget owner;
  owner.resize(800, 600);
  MaskToolWidget widget(&owner);
  int ends = 0;
  // Unloads the tool from inside a command of its own logic, which the widget has to survive:
  // call_logic keeps the retired logic alive until the command returns.
  widget.on_end_mask_creation = [&] {
    ++ends;
    widget.unload();
  };
  widget.open(std::make_unique<MaskTool>(
                  MaskToolContext{image, marks, table, aperture, ycut, grav, create, auto_settings, curves, graph_view,
                                  graph, [] { return std::string("CREATE MASK"); }, dir / "telk.ini", dir / "m.msk", {}},
                  dialogs, view, widget),
              "MakeMask: W-grav.center I-as is", true);
  EXPECT_TRUE(widget.isVisible());
  EXPECT_EQ(widget.windowTitle().toStdString(), "MakeMask: W-grav.center I-as is");
  EXPECT_TRUE(widget.button("A")->isVisibleTo(&widget));
  // isVisibleTo asks whether the button itself is hidden relative to the tool, independent of the
  // state of the windows above it.
  EXPECT_FALSE(widget.button("Y")->isVisibleTo(&widget));
  if (const char* keep = std::getenv("TELK_KEEP_SCREENSHOTS")) widget.grab().save(QString(keep) + "/mask_tool.png");

  // Marks one order per pass, row 20 and then row 40, with four points across the image. The marks
  // go straight into the list, so the label is set by hand.
  for (int row : {20, 40}) {
    for (float x : {50.0f, 150.0f, 250.0f, 350.0f}) marks.append(x, static_cast<float>(row));
    widget.set_marks_label("Marks: 4");
    if (row == 40) {
      // The parameter window is modal: answer it once it is up.
      QTimer::singleShot(0, [] {
        // The window is created inside the click, so no pointer to it exists here and it is looked
        // up among the top level widgets.
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* form = dynamic_cast<AutoMaskFormWidget*>(w); form && form->isVisible()) {
            form->box(0)->setText("4");
            // setText does not emit textEdited, which Qt sends for typing alone, so the signal is
            // emitted by hand to imitate the user. Box 2 keeps the value it came with.
            emit form->box(0)->textEdited("4");
            form->box(1)->setText("5");
            emit form->box(1)->textEdited("5");
            form->box(3)->setText("350");
            emit form->box(3)->textEdited("350");
            // Ends the modal loop if the logic accepts the values; the click below then returns.
            form->press_ok();
          }
      });
    }
    widget.button("1")->click();
  }
  // Stops the test here if the opinion window is missing or hidden, since its button is used next.
  ASSERT_TRUE(widget.opinion_window()->isVisible());
  EXPECT_EQ(widget.opinion_window()->windowTitle().toStdString(), "What is your opinion?");
  // The answer ends the procedure: the callback above counts once and unloads the tool, so
  // is_open() turns false.
  widget.opinion_window()->button(0)->click();
  EXPECT_EQ(ends, 1);
  EXPECT_FALSE(widget.is_open());
  // The 14 characters are "CENTRAL" (7), a line end (2), the number between blanks (3) and a line
  // end (2).
  EXPECT_EQ(telk::testing::read_file(dir / "m.msk").substr(0, 14), "CENTRAL\r\n 4 \r\n");
  EXPECT_NE(telk::testing::read_file(dir / "telk.ini").find("[MaskCreate]"), std::string::npos);
}

}  // namespace
}  // namespace telk::orders
