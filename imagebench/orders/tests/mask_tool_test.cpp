// Tests of the mask tool and the automatic mask: the boxes' clamps, the degree buttons, the two-beam marks, the
// profile along a trace against the synthetic frame's true counts, the automatic mask in both modes against the
// true traces (read back from the written mask), the parameter window and the opinion as a state.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "imagebench/orders/mask_file_reader.hpp"
#include "imagebench/orders/mask_tool.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "platform/profile.hpp"
#include "recording_view.hpp"
#include "tools/echelle_synth/echelle_synth.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::orders {
namespace {

using telk::orders::testing::RecordingView;
using telk::testing::read_file;
using telk::testing::ScratchDir;
using telk::testing::write_file;

// Drives a real MaskTool, its automatic mask and its parameter form from test code, with small
// hosts standing in for the windows. Marks are put straight into the shared MaskMarks, a degree
// button turns them into a stored order, and the tests read the results from the members the tool
// works on. For the automatic mask, storing the second order runs the form through the host and
// leaves the tool waiting for an opinion; Save then writes frame.msk, which is read back and
// compared with the synthetic frame's traces. The order of calls matters: load() first, then
// option(), then the form's answers, then marks and the button.
class MaskToolGraphHost : public GraphHost {
 public:
  explicit MaskToolGraphHost(GraphViewState& v) : view(v) {}
  void show_graph_window() override { view.GraphWindowShown = true; }
  platform::Canvas& graph_canvas() override { return canvas; }
  GraphViewState& view;
  platform::Canvas canvas{300, 200};
};

// Answers the parameter window with the values of `values` (Orders, Marks, X1, X2) and records the opinion.
class FakeToolHost : public MaskToolHost {
 public:
  // Types the values into the form as a user would and presses OK within the same call, so the
  // tool finds the form settled when this returns. `values` must be empty or hold four texts;
  // empty accepts the form with what it already shows.
  void run_form(AutoMaskForm& form) override {
    ++forms;
    if (!values.empty()) {
      form.change_orders(values[0]);
      form.change_marks(values[1]);
      form.change_x1(values[2]);
      form.change_x2(values[3]);
    }
    // ASSERT in this helper returns from run_form alone: the test is marked failed but goes on.
    ASSERT_TRUE(form.ok());
  }
  void show_opinion() override { ++opinions; }
  void redraw_image_view() override { ++redraws; }
  void end_mask_creation() override { ++ends; }
  void show_order_finder() override { ++finders; }
  void set_tool_visible(bool v) override { visible = v; }
  std::vector<std::string> values;
  int forms = 0, opinions = 0, redraws = 0, ends = 0, finders = 0;
  bool visible = true;
};

// Copies the frame into the matrix layout the tool takes: column first, then row, both counted
// from 1.
Matrix<float> image_of(const synth::Frame& f) {
  Matrix<float> m(static_cast<std::size_t>(f.options.width_px), static_cast<std::size_t>(f.options.height_px));
  for (int y = 1; y <= f.options.height_px; ++y)
    for (int x = 1; x <= f.options.width_px; ++x) m(static_cast<std::size_t>(x), static_cast<std::size_t>(y)) = f.pixel(x, y);
  return m;
}

// Owns all the state the tool works on. The tool changes these members in place, which is why
// tests can read t.aperture or t.marks after a call. The mode lambda captures `this`, so a Tool
// must stay where it was built.
struct Tool {
  ScratchDir dir;
  Matrix<float> image;
  MaskMarks marks;
  ApertureTable table;
  std::int16_t aperture = 5;
  std::int16_t ycut = 5;
  bool grav = false;
  MaskCreateSettings create;
  AutoMaskSettings auto_settings;
  GraphCurves curves;
  GraphViewState graph_view;
  // Bound to graph_view, so it has to be declared after it.
  MaskToolGraphHost graph{graph_view};
  std::string mode = "CREATE MASK";
  platform::ScriptedDialogs dialogs;
  RecordingView view;
  FakeToolHost host;
  // Declared last and so destroyed first, while the members it refers to still exist.
  std::unique_ptr<MaskTool> tool;

  explicit Tool(Matrix<float> img) : image(std::move(img)) {
    tool = std::make_unique<MaskTool>(
        MaskToolContext{image, marks, table, aperture, ycut, grav, create, auto_settings, curves, graph_view, graph,
                        [this] { return mode; }, dir.path() / "telk.ini", dir.path() / "frame.msk", {}},
        dialogs, view, host);
  }
  // Adds a mark directly, without going through a mouse event on the image.
  void mark(float x, float y) { marks.append(x, y); }
};

TEST(MaskTool, BoxesClampAsTyped) {
  Tool t(Matrix<float>(100, 50, 1.0f));
  t.tool->load();
  EXPECT_EQ(t.table.mask_type, "AUTO");
  EXPECT_EQ(t.tool->caption(), "create mask");
  struct Case {
    const char* typed;
    int aperture;
  };
  // In MANUAL each of the five turns below simply stores one straight-line order from its two
  // marks.
  t.table.mask_type = "MANUAL";
  // Whole even numbers go up to the next odd one (998 gives 999, 4 gives 5), 0 is raised to 1 and
  // 1000 held to 999. A fraction is rounded to the nearest whole number and may stay even: 7.6
  // gives 8.
  for (const Case& c : {Case{"998", 999}, Case{"0", 1}, Case{"1000", 999}, Case{"4", 5}, Case{"7.6", 8}}) {
    SCOPED_TRACE(c.typed);
    t.marks.mark_count = 0;
    t.mark(10, 20);
    t.mark(90, 20);
    t.tool->set_aperture_text(c.typed);
    t.tool->degree_button(1);
    EXPECT_EQ(t.aperture, c.aperture);
    EXPECT_EQ(t.tool->texts().aperture, std::to_string(c.aperture));
  }
  // The finding step is held to 5..100. The cross cut has a lower limit of 3 and drops a minus
  // sign, so -12 becomes 12.
  t.tool->change_finding_step("2");
  EXPECT_EQ(t.create.FindingStep, 5);
  t.tool->change_finding_step("500");
  EXPECT_EQ(t.create.FindingStep, 100);
  t.tool->change_cross_cut("1");
  EXPECT_EQ(t.ycut, 3);
  t.tool->change_cross_cut("-12");
  EXPECT_EQ(t.ycut, 12);
}

TEST(MaskTool, DegreeButtonsNeedEnoughMarksAndStoreOrders) {
  Tool t(Matrix<float>(200, 100, 1.0f));
  t.tool->load();
  t.tool->option(2);  // MANUAL
  for (float x : {20.0f, 80.0f, 140.0f}) t.mark(x, 30.5f + x / 100.0f);
  // A fit of degree n needs n + 1 marks; with fewer the button leaves both the marks and the
  // orders alone.
  t.tool->degree_button(3);  // three marks: nothing
  EXPECT_EQ(t.marks.order_count, 0);
  t.mark(190, 32.4f);
  t.tool->degree_button(3);
  ASSERT_EQ(t.marks.order_count, 1);
  EXPECT_EQ(t.marks.mark_count, 0);
  EXPECT_EQ(t.marks.stored_orders[0].xs, (std::vector<std::int16_t>{20, 80, 140, 190}));
  EXPECT_EQ(t.marks.stored_orders[0].ys, (std::vector<std::int16_t>{31, 31, 32, 32}));  // 30.7, 31.3, 31.9, 32.4
  EXPECT_EQ(t.tool->texts().marks_label, "Marks: 0");
  EXPECT_TRUE(t.tool->first_template().empty());  // no template in MANUAL
  EXPECT_EQ(t.host.forms, 0);
  // Three trace points per column.
  EXPECT_EQ(t.view.points.size(), 3u * 200u);

  // "C": with marks only the marks go; without, the last stored order.
  for (int k = 0; k < 2; ++k) {
    for (float x : {20.0f, 80.0f}) t.mark(x, 60.0f);
    t.tool->degree_button(1);
  }
  // The cubic order from above plus the two straight ones from the loop.
  ASSERT_EQ(t.marks.order_count, 3);
  t.mark(5, 5);
  t.tool->button_c();
  EXPECT_EQ(t.marks.mark_count, 0);
  EXPECT_EQ(t.marks.order_count, 3);
  t.tool->button_c();
  EXPECT_EQ(t.marks.order_count, 2);
  EXPECT_EQ(t.marks.stored_orders.size(), 2u);
  // One redraw for each press of "C"; storing orders asked the host for none.
  EXPECT_EQ(t.host.redraws, 2);

  // Marks at one column cannot be fitted: a message, nothing stored.
  for (int i = 0; i < 3; ++i) t.mark(50, 10.0f + 10.0f * i);
  // The marks now span one column (50 to 51) but thirty rows (10 to 40), so the orientation check
  // answers before a fit is tried.
  t.mark(51, 40);
  // The answer is queued before the call that opens the message.
  t.dialogs.answer(platform::Answer::OK);
  t.tool->degree_button(2);
  // Orientation: these marks spread along the rows, so the mask must be horizontal.
  EXPECT_EQ(t.dialogs.texts().back(), "MASK must be horizontal ");
  EXPECT_EQ(t.marks.order_count, 2);
}

TEST(MaskTool, TwoBeamKindEndsWithThirtyMarks) {
  Matrix<float> image(310, 60, 100.0f);
  for (int x = 1; x <= 310; ++x) image(static_cast<std::size_t>(x), 30) = 1.0f;  // the gap between the beams
  Tool t(std::move(image));
  t.tool->load();
  t.tool->option(3);
  // Four marks are more than the three a parabola needs. One stored order is enough in this kind,
  // unlike the automatic mask, which starts from two.
  for (float x : {10.0f, 100.0f, 200.0f, 300.0f}) t.mark(x, 29.6f);
  t.host.values = {"3", "5", "50", "250"};
  t.tool->degree_button(2);
  ASSERT_EQ(t.marks.order_count, 1);
  const StoredOrder& o = t.marks.stored_orders[0];
  ASSERT_EQ(o.xs.size(), 30u);
  for (int i = 1; i <= 30; ++i) {
    // 310 / 31 = 10, so the marks stand at columns 10, 20, ..., 300: evenly over the image's
    // width, leaving out both borders, and not confined to the form's 50..250.
    EXPECT_EQ(o.xs[static_cast<std::size_t>(i - 1)], static_cast<std::int16_t>(std::nearbyint(310.0 / 31.0 * i))) << i;
    EXPECT_EQ(o.ys[static_cast<std::size_t>(i - 1)], 30) << i;
  }
  // The template has one element per image column.
  EXPECT_EQ(t.tool->first_template().size(), 310u);
}

// Without noise or bias, and with floating-point pixels, the sum across the aperture can be
// compared with the generator's counts to a part in a thousand.
TEST(MaskTool, ProfileAlongTheTraceGivesTheTrueCounts) {
  synth::FrameOptions o;
  o.kind = synth::FrameKind::Flat;
  o.width_px = 512;
  o.height_px = 400;
  o.order_count = 6;
  o.noise = false;
  o.bitpix = -32;
  o.bias_adu = 0;
  const synth::Frame frame = synth::make_frame(o);
  Tool t(image_of(frame));
  t.mode = "PROFILE";
  t.tool->load();
  const int order = 3;
  // Thirteen marks from column 20 to 500; the last one, at 500, is the column "Y" shows further
  // down.
  for (int x = 20; x <= 500; x += 40) t.mark(static_cast<float>(x), static_cast<float>(frame.geometry.centre_y(order, x)));
  const double spacing = frame.geometry.centre_y(order + 1, 256) - frame.geometry.centre_y(order, 256);
  // An aperture of 31 rows reaches 15 rows from the centre. With more than 45 rows between orders,
  // the neighbour's centre stays at least 30 rows beyond the aperture's edge.
  ASSERT_GT(spacing, 45.0);
  t.tool->set_aperture_text("31");
  t.tool->degree_button(3);
  ASSERT_EQ(t.curves.count, 1);
  // The profile covers the whole width although the marks stop at 20 and 500: the fitted curve is
  // carried on to both borders.
  EXPECT_EQ(t.curves.first_x, 1);
  EXPECT_EQ(t.curves.last_x, 512);
  EXPECT_EQ(t.graph_view.ViewXTo, 512);
  EXPECT_TRUE(t.graph_view.GraphWindowShown);
  for (int x = 1; x <= 512; ++x) {
    const double truth = frame.counts(order, x);
    EXPECT_NEAR(t.curves.value(x, 1), truth, 1e-3 * truth) << x;
  }
  // "Y": the image column at the last mark, rows 1..NAXIS2, with the aperture kept.
  t.curves.reset();
  t.tool->button_y();
  ASSERT_EQ(t.curves.count, 1);
  EXPECT_EQ(t.curves.last_x, 400);
  // Exact equality: this curve shows single pixels, not sums over the aperture.
  EXPECT_EQ(t.curves.value(200, 1), frame.pixel(500, 200));
  EXPECT_EQ(t.aperture, 31);
}

TEST(MaskTool, FindingSettingsReadAndWritten) {
  Tool t(Matrix<float>(100, 100, 1.0f));
  write_file(t.dir.path() / "telk.ini", "[MaskCreate]\r\nFindingStep=3\r\nmarginY1=40\r\n");
  // Set before load() to show that a key absent from the file leaves the value in memory alone.
  t.create.FindingExitCriteria = 0.45;
  t.tool->load();
  EXPECT_EQ(t.create.FindingStep, 5);
  EXPECT_EQ(t.create.FindingExitCriteria, 0.45);  // missing key: kept
  EXPECT_EQ(t.tool->texts().exit_criterion, "0.45");
  t.create.load_margins(platform::Profile::load(t.dir.path() / "telk.ini"), 100);
  // The limit is 100 / 4 = 25 rows, so the file's 40 is replaced by 0 rather than cut down to 25.
  EXPECT_EQ(t.create.marginY1, 0);  // above NAXIS2 / 4
  t.create.marginY2 = 7;
  t.create.FindingExitCriteria = 0.3;
  t.tool->query_unload();
  // Keys already in the file keep their place and take the corrected values (3 became 5, 40 became
  // 0); the new ones follow them.
  EXPECT_EQ(read_file(t.dir.path() / "telk.ini"),
            "[MaskCreate]\r\nFindingStep=5\r\nmarginY1=0\r\nmarginY2=7\r\nFindingExitCriteria=0.3\r\n");
}

// --- the automatic mask ---------------------------------------------------------------------------------------------

struct EchelleCase {
  // Must stand before `tool`, whose image is built from it.
  synth::Frame frame;
  Tool tool;
  explicit EchelleCase(const synth::FrameOptions& o) : frame(synth::make_frame(o)), tool(image_of(frame)) {}

  // Marks and stores orders 1 and 2 from their true traces.
  void trace_first_two() {
    // The form runs inside the second degree_button call, so host.values has to be set before this
    // helper is called. It returns with the opinion still waiting.
    tool.tool->load();
    tool.tool->option(1);
    for (int order = 1; order <= 2; ++order) {
      for (int x = 60; x <= frame.options.width_px - 60; x += 160)
        tool.mark(static_cast<float>(x), static_cast<float>(frame.geometry.centre_y(order, x)));
      tool.tool->degree_button(3);
    }
  }
  // The written mask, read back: its order count and the largest distance from the true traces.
  std::pair<int, double> read_back() {
    ApertureTable table;
    MaskReadSettings s;
    s.image_width = frame.options.width_px;
    s.image_height = frame.options.height_px;
    s.aperture = 9;
    RecordingView quiet;
    const MaskReadOutcome out = ReadMaskFile((tool.dir.path() / "frame.msk").string(), table, s, false, false, quiet);
    // A mask that cannot be read gives no orders and a huge distance, so both of the callers'
    // checks fail.
    if (!out.ok) return {0, 1e9};
    double worst = 0;
    // Order k of the mask is held against true order k, so a skipped or doubled order shows up as
    // an error of about a whole spacing. Orders missing at the end do not, hence the count
    // returned beside it.
    for (int k = 1; k <= out.order_count; ++k)
      for (int x = 50; x <= frame.options.width_px - 50; ++x)
        worst = std::max(worst, std::abs(table.at(x, k, 4) - frame.geometry.centre_y(k, x)));
    return {out.order_count, worst};
  }
};

synth::FrameOptions echelle_options() {
  synth::FrameOptions o;
  o.kind = synth::FrameKind::Flat;
  o.width_px = 2048;
  o.height_px = 700;
  o.order_count = 9;
  o.seed = 7;
  return o;
}

TEST(AutoMask, ModeAFindsEveryOrderAtFixedColumns) {
  EchelleCase c(echelle_options());
  // A positive number of orders chooses mode A; the tests of mode B give it negative.
  c.tool.host.values = {"9", "15", "50", "1998"};
  c.trace_first_two();
  ASSERT_EQ(c.tool.host.forms, 1);
  ASSERT_EQ(c.tool.host.opinions, 1);
  ASSERT_TRUE(c.tool.tool->auto_mask().waiting());
  // The nine include the two traced by hand, and they are stored before the opinion is given.
  ASSERT_EQ(c.tool.marks.stored_orders.size(), 9u);
  // dX = 1948 \ 14 = 139: the columns 50, 189, ..., 1996.
  std::vector<std::int16_t> columns;
  for (int j = 0; j < 15; ++j) columns.push_back(static_cast<std::int16_t>(50 + 139 * j));
  // Element 2 is order 3, the first one the automatic mask placed itself.
  EXPECT_EQ(c.tool.marks.stored_orders[2].xs, columns);
  // While the opinion waits the degree buttons and "C" are refused.
  c.tool.mark(100, 100);
  c.tool.mark(200, 100);
  // Two marks would do for a straight line, and "C" would clear them, so the two marks still being
  // there shows that both were refused.
  c.tool.tool->degree_button(1);
  c.tool.tool->button_c();
  EXPECT_EQ(c.tool.marks.mark_count, 2);
  c.tool.marks.mark_count = 0;
  c.tool.tool->auto_mask().opinion(Opinion::Save);
  EXPECT_FALSE(c.tool.tool->auto_mask().waiting());
  EXPECT_EQ(c.tool.host.ends, 1);
  const auto [orders, worst] = c.read_back();
  EXPECT_EQ(orders, 9);
  EXPECT_LT(worst, 1.0);
}

TEST(AutoMask, ModeBTracesFromTheMiddleColumn) {
  synth::FrameOptions o = echelle_options();
  EchelleCase c(o);
  c.tool.create.FindingStep = 50;
  // The minus sign chooses mode B and 9 is the number of orders wanted.
  c.tool.host.values = {"-9", "15", "50", "1998"};
  c.trace_first_two();
  ASSERT_TRUE(c.tool.tool->auto_mask().waiting());
  EXPECT_EQ(c.tool.tool->auto_mask().produced_orders(), 9);
  c.tool.tool->auto_mask().opinion(Opinion::Save);
  const auto [orders, worst] = c.read_back();
  EXPECT_EQ(orders, 9);
  EXPECT_LT(worst, 1.0);
}

TEST(AutoMask, ModeBStopsAtTheImageEdgeAndSavesOnlyWhatItFound) {
  EchelleCase c(echelle_options());
  c.tool.create.FindingStep = 50;
  // Asks for 40 orders of a frame that has nine, so the search must end at the image's edge and
  // not at the number asked for.
  c.tool.host.values = {"-40", "15", "50", "1998"};
  c.trace_first_two();
  const int produced = c.tool.tool->auto_mask().produced_orders();
  EXPECT_GE(produced, 9);
  EXPECT_LT(produced, 40);
  c.tool.tool->auto_mask().opinion(Opinion::Save);
  // Fewer orders may be saved than were produced. The distance is not judged, since orders past
  // the ninth have no counterpart in the frame.
  const auto [orders, worst] = c.read_back();
  EXPECT_GE(orders, 9);
  EXPECT_LE(orders, produced);
  (void)worst;
}

TEST(AutoMask, RepeatAndLeave) {
  EchelleCase c(echelle_options());
  c.tool.host.values = {"4", "10", "100", "1900"};
  c.trace_first_two();
  // Repeat clears the drawing and runs the form again, ending in a new wait for the opinion.
  c.tool.tool->auto_mask().opinion(Opinion::Repeat);
  EXPECT_EQ(c.tool.host.forms, 2);
  EXPECT_EQ(c.tool.host.redraws, 1);
  EXPECT_TRUE(c.tool.tool->auto_mask().waiting());
  c.tool.tool->auto_mask().opinion(Opinion::Leave);
  // Leave drops the stored orders, the two marked by hand included, and writes no mask.
  EXPECT_EQ(c.tool.marks.order_count, 0);
  EXPECT_EQ(c.tool.host.ends, 1);
  EXPECT_FALSE(std::filesystem::exists(c.tool.dir.path() / "frame.msk"));
}

TEST(AutoMask, ModeAWindowsStayInsideTheImage) {
  // Two orders near the top with a spacing that runs the later predictions off the image.
  Matrix<float> image(400, 60, 0.0f);
  for (int x = 1; x <= 400; ++x) {
    image(static_cast<std::size_t>(x), 20) = 100.0f;
    image(static_cast<std::size_t>(x), 40) = 100.0f;
  }
  Tool t(std::move(image));
  t.tool->load();
  t.tool->option(1);
  // The spacing is 20 rows, so orders 3 to 6 are predicted at rows 60, 80, 100 and 120 of an image
  // 60 rows high.
  t.host.values = {"6", "5", "50", "350"};
  for (int k : {20, 40}) {
    for (float x : {50.0f, 150.0f, 250.0f, 350.0f}) t.mark(x, static_cast<float>(k));
    t.tool->degree_button(1);
  }
  ASSERT_TRUE(t.tool->auto_mask().waiting());
  // Order 3 predicted at row 60 (window 55..65, clamped to 55..60); order 4 at 80: wholly outside, no mark.
  for (int k = 3; k <= 6; ++k) {
    // An order without marks still keeps its place in stored_orders, so index k - 1 is valid up to
    // the sixth.
    const StoredOrder& o = t.marks.stored_orders[static_cast<std::size_t>(k - 1)];
    for (std::int16_t y : o.ys) {
      EXPECT_GE(y, 1);
      EXPECT_LE(y, 60);
    }
    if (k >= 4) {
      EXPECT_TRUE(o.xs.empty()) << k;
    }
  }
  t.tool->auto_mask().opinion(Opinion::Save);
  EXPECT_EQ(t.dialogs.texts().back(),
            "Orders 4, 5, 6 have fewer than 4 marks at distinct columns and are left out of the mask.");
  // Order 3 kept enough marks in its clamped window, so the header counts three orders.
  EXPECT_EQ(read_file(t.dir.path() / "frame.msk").substr(0, 14), "CENTRAL\r\n 3 \r\n");
}

TEST(AutoMaskForm, RulesAndTexts) {
  AutoMaskSettings s;
  platform::ScriptedDialogs dialogs;
  AutoMaskForm form(s, 2048, dialogs);
  form.load();
  EXPECT_EQ(form.orders_text(), "3");
  EXPECT_EQ(form.x2_text(), "1998");
  EXPECT_TRUE(form.shown());
  form.change_orders("400");
  // Two limits apply: the box itself holds the number to 300, while ok() refuses anything above
  // 200. So 250 stays in the box and is turned down at OK.
  EXPECT_EQ(form.orders_text(), "300");
  form.change_orders("250");
  EXPECT_EQ(form.orders_text(), "250");
  dialogs.answer(platform::Answer::OK);
  EXPECT_FALSE(form.ok());
  EXPECT_EQ(dialogs.records().back().text, "ERROR: Orders must be in range 3-200");
  EXPECT_EQ(dialogs.records().back().caption, "Procedure can't be continued...");
  form.change_orders("10");
  form.change_x1("1500");
  form.change_x2("100");
  ASSERT_TRUE(form.ok());  // exchanged before the distance check
  EXPECT_EQ(s.AutoMaskX1, 100);
  EXPECT_EQ(s.AutoMaskX2, 1500);
  // The exchange also reached the form, so X1 is now 100: a distance of 30 is refused, and 131, a
  // distance of 31, passes.
  form.change_x2("130");
  dialogs.answer(platform::Answer::OK);
  EXPECT_FALSE(form.ok());
  EXPECT_EQ(dialogs.records().back().text, "X1 too close to X2");
  EXPECT_EQ(dialogs.records().back().caption, "ERROR");
  form.change_x2("131");
  EXPECT_TRUE(form.ok());
  EXPECT_FALSE(form.shown());
  // The range of X1 is checked before the exchange with X2 (131 here); otherwise 2046 would have
  // become X2. The upper limit is the width less 3.
  form.change_x1("2046");
  dialogs.answer(platform::Answer::OK);
  EXPECT_FALSE(form.ok());
  EXPECT_EQ(dialogs.records().back().text, "ERROR: X1 must be in range 3-2045");
  // X1 is still out of range, yet the message is about the marks: they are checked first.
  form.change_marks("31");
  dialogs.answer(platform::Answer::OK);
  EXPECT_FALSE(form.ok());
  EXPECT_EQ(dialogs.records().back().text, "ERROR: MARKS must be in range 3-30");
  form.change_orders("-10");
  EXPECT_FALSE(form.mode_a_boxes_enabled());
  // Marks of 31 and X1 of 2046 are still in the form; mode B does not look at them.
  EXPECT_TRUE(form.ok());  // accepted at once
}

}  // namespace
}  // namespace telk::orders
