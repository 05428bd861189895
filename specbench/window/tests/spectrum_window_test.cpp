// The spectrum window's life cycle without widgets: the load steps read from telk-fits.ini, the side-file names and
// status texts, resizing, closing (refusals, the question, what is written), the paint dispatch with its captions,
// and the placement a project gives its windows.
#include "specbench/window/spectrum_window.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gui/canvas.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "common/number_text.hpp"
#include "platform/profile.hpp"
#include "specbench/shell/command_dispatch.hpp"
#include "specbench/shell/spectrum_settings.hpp"
#include "specbench/common_window/common_captions.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using telk::testing::read_file;
using telk::testing::ScratchDir;
using telk::testing::write_file;

constexpr int32_t kScreenW = 1920 * 15, kScreenH = 1080 * 15;

class Window : public ::testing::Test {
 protected:
  ScratchDir dir;
  ProgramState state;
  SpectrumSettings settings;
  SpectrumSlots records;
  platform::ScriptedDialogs dialogs;
  WindowServices services;
  std::vector<std::string> captions;
  std::vector<std::pair<int, std::string>> panels;
  int repaints = 0;
  std::vector<std::string> common;
  // The Common windows the export menus reach, with the redraws the exports ask for.
  CommonWindowRecords commons;
  CommonMenus common_menus;
  OrderExportState export_state;
  std::vector<int16_t> common_redraws;
  std::function<void(AddToAllordersLogic&)> ask_orders;

  void SetUp() override {
    dialogs.on_unanswered([](const platform::DialogRecord& r) { ADD_FAILURE() << "unanswered: " << r.text; });
  }
  std::filesystem::path ini() const { return dir / "telk-fits.ini"; }

  // A record of `orders` orders of `pixels` pixels in a new slot, as a creator fills it.
  int16_t fill(const std::string& path, int16_t orders = 31, int32_t pixels = 8, const std::string& object = "HD 1234") {
    const int16_t slot = records.append_slot();
    SpectrumRecord& r = records.record(slot);
    r.FilePath = path;
    r.ObjectName = text::fixed_width(object, 10);
    r.OrderCount = orders;
    r.PixelCount = pixels;
    r.CurrentOrder = 1;
    r.Flux.resize(static_cast<size_t>(pixels), static_cast<size_t>(orders), 1.0f);
    r.Wavelength.resize(static_cast<size_t>(pixels), static_cast<size_t>(orders), 10000);
    r.DividedFlags.assign(static_cast<size_t>(orders) + 1, 0);
    r.SavedFlags.assign(static_cast<size_t>(orders) + 1, -1);
    for (int32_t p = 1; p <= pixels; ++p) r.Flux(static_cast<size_t>(p), 1) = static_cast<float>(p % 3);
    records.PendingSpectrumIndex = slot;
    return slot;
  }

  std::unique_ptr<SpectrumWindow> make() {
    SpectrumWindowContext c;
    c.state = &state;
    c.settings = &settings;
    c.spectra = &records;
    c.dialogs = &dialogs;
    c.ini = ini();
    c.services = &services;
    c.common_window_captions = [this] { return common; };
    c.common_windows = &commons;
    c.export_state = &export_state;
    c.common_menus = [this](int16_t) { return &common_menus; };
    c.common_changed = [this](int16_t slot) { common_redraws.push_back(slot); };
    c.ask_export_orders = [this](AddToAllordersLogic& l) { ask_orders(l); };
    SpectrumWindowView v;
    v.set_caption = [this](const std::string& t) { captions.push_back(t); };
    v.set_panel = [this](int n, const std::string& t) { panels.emplace_back(n, t); };
    v.repaint = [this] { ++repaints; };
    return std::make_unique<SpectrumWindow>(c, v);
  }

  std::unique_ptr<SpectrumWindow> load(const WindowPlacement& given = {0, 150, 300, 9000, 6000}) {
    auto w = make();
    w->Form_Load(given, kScreenW, kScreenH);
    return w;
  }
  std::string panel(int n) const {
    for (auto it = panels.rbegin(); it != panels.rend(); ++it) {
      if (it->first == n) return it->second;
    }
    return "<never set>";
  }
};

TEST_F(Window, LoadReadsPlacementVirtualPixelsAndClipboardColumns) {
  struct Case {
    const char* ini;
    WindowPlacement placement;  // expected: state, left, top, width, height
    int16_t virtual_pix;
    std::array<uint8_t, 11> columns;
    int16_t milli;
  };
  const Case cases[] = {
      // Nothing stored: the main window's placement, no virtual pixels, ten columns wanted, EffWidth not.
      {"", {0, 150, 300, 9000, 6000}, 0, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}, 0},
      // Each present key replaces its value (its leading number, 0 without one); an empty key leaves it.
      {"[Windowing]\r\n100Top=abc\r\n100Height=\r\n100Left= 120.5x\r\n100Width=4500\r\n"
       "[Misc]\r\nVirtualPix=2.5\r\n"
       "[EWclipboard]\r\nEW=0\r\nEWerr=1\r\nSNR=yes\r\nHJD=\r\nEffWidth=1\r\nEWcliboard_milliAngstrom=1\r\n",
       {0, 120, 0, 4500, 6000}, 2, {0, 1, 1, 1, 1, 0, 1, 1, 1, 0, 1}, -1},
      // Only "1" counts as wanted; the milli-Angstrom key must be spelt as the program always wrote it.
      {"[EWclipboard]\r\nEffWidth=true\r\nEWclipboard_milliAngstrom=1\r\n[Misc]\r\nVirtualPix=\r\n",
       {0, 150, 300, 9000, 6000}, 0, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    write_file(ini(), c.ini);
    fill("/d/star.fits");
    auto w = load();
    EXPECT_EQ(w->placement().WinState, c.placement.WinState);
    EXPECT_EQ(w->placement().WinLeft, c.placement.WinLeft);
    EXPECT_EQ(w->placement().WinTop, c.placement.WinTop);
    EXPECT_EQ(w->placement().WinWidth, c.placement.WinWidth);
    EXPECT_EQ(w->placement().WinHeight, c.placement.WinHeight);
    EXPECT_EQ(state.VirtualPix, c.virtual_pix);
    EXPECT_EQ(state.EwClipboardColumns, c.columns);
    EXPECT_EQ(state.EwClipboardMilliAngstrom, c.milli);
  }
  EXPECT_EQ(state.OpenWindowCount, 3);  // each load counts its window once
}

TEST_F(Window, LoadSetsUpTheRecordAndTheMenus) {
  settings.BlackLargeCross = true;
  settings.Plot_Line_Connect_100 = false;
  const int16_t one = fill("/d/one.fits", 1, 5);
  records.record(one).Naxis3 = 4;
  records.record(one).ListFilter = "Fe";
  records.record(one).AutoReplotLin = -1;
  records.record(one).SavedFlags.clear();
  records.record(one).Mode = "CLEAN";
  common = {"Common_1", "Velocities", "RV curve"};  // the windows in use, in slot order (records 1, 3, 4)
  auto w = load();
  const SpectrumRecord& r = records.record(one);
  EXPECT_EQ(w->my100(), one);
  EXPECT_EQ(r.SlotIndex, one);
  EXPECT_EQ(r.Mode, "");
  EXPECT_EQ(r.ViewFirstPixel, 1.0);
  EXPECT_EQ(r.ViewLastPixel, 5.0);
  EXPECT_EQ(r.CurrentListLine, -1);
  EXPECT_EQ(r.LineMarkIndex, -1);
  EXPECT_EQ(r.ContinuumLevel, 1.0);
  EXPECT_EQ(r.MarkCount, 0);
  EXPECT_EQ(r.MaskEntryCount, 0);
  EXPECT_EQ(r.MaskLambda1, std::vector<float>(11, 1e15f));
  EXPECT_EQ(r.MaskLambda2, std::vector<float>(11, 1e15f));
  EXPECT_EQ(r.SavedFlags, (std::vector<int16_t>{-1, -1}));
  EXPECT_EQ(w->modes().work().cont_capacity, 100);  // one order
  EXPECT_EQ(w->modes().work().cont_x.size(), 101u);
  EXPECT_TRUE(w->large_cross);
  EXPECT_FALSE(w->line_connect);
  EXPECT_TRUE(w->autoreplot_identification);
  EXPECT_TRUE(w->show_band_enabled);
  EXPECT_EQ(w->filter_caption, "Filter Identification list (Fe)");
  EXPECT_EQ(w->quality_box, (std::vector<std::string>{"BEST!", "GOOD ", "ACCE*", "**OR?"}));
  EXPECT_EQ(w->export_items, common);
  EXPECT_EQ(w->continuum_curve.size(), 1u);

  common.clear();
  fill("/d/many.fits", 31, 5);
  auto many = load();
  EXPECT_EQ(many->modes().work().cont_capacity, 30);
  EXPECT_TRUE(many->export_items.empty());
  EXPECT_FALSE(many->show_band_enabled);
}

// telk20t's .200 intensities are integers scaled by ContLevel: that is the window's continuum level, at loading
// and again after the options dialog's OK; telk-fits's is 1.
TEST_F(Window, ClassicContinuumLevelIsContLevel) {
  for (const Edition e : {Edition::Telk30, Edition::Classic}) {
    SCOPED_TRACE(e == Edition::Classic ? "telk20t" : "telk-fits");
    settings.edition = e;
    settings.ContLevel = 20000;
    const int16_t slot = fill("/d/star.200", 2, 5);
    auto w = load();
    const double level = e == Edition::Classic ? 20000.0 : 1.0;
    EXPECT_EQ(records.record(slot).ContinuumLevel, level);
    records.record(slot).ContinuumLevel = 3.0;
    settings.ContLevel = 500;
    w->settings_closed(true);
    EXPECT_EQ(records.record(slot).ContinuumLevel, e == Edition::Classic ? 500.0 : 1.0);
  }
}

TEST_F(Window, ScreenSizedWindowAtTheCornerIsMaximised) {
  write_file(ini(), "[Windowing]\r\n100Top=0\r\n100Left=0\r\n100Width=28800\r\n100Height=16200\r\n");
  fill("/d/a.fits");
  EXPECT_EQ(load()->placement().WinState, 2);
  write_file(ini(), "[Windowing]\r\n100Top=15\r\n100Left=0\r\n100Width=28800\r\n100Height=16200\r\n");
  fill("/d/b.fits");
  EXPECT_EQ(load()->placement().WinState, 0);
}

TEST_F(Window, DefaultIdentificationListKnownReadOrForgotten) {
  write_file(dir / "lines.txt", "5000.12 Fe 1\r\n6562.8 H alpha\r\n");
  write_file(ini(), "[Path]\r\nDefaultLinFile=" + (dir / "lines.txt").string() + "\r\n");
  // Not known yet: read from the settings file and loaded.
  fill("/d/a.fits");
  auto a = load();
  EXPECT_EQ(state.DefaultLinFile, (dir / "lines.txt").string());
  EXPECT_EQ(a->record().LineListFile, (dir / "lines.txt").string());
  EXPECT_EQ(a->record().ListWavelengths, (std::vector<double>{5000.12, 6562.8}));
  // Known but gone: forgotten, nothing loaded, and the settings file is not read again.
  std::filesystem::remove(dir / "lines.txt");
  fill("/d/b.fits");
  auto b = load();
  EXPECT_EQ(state.DefaultLinFile, "");
  EXPECT_EQ(b->record().LineListFile, "");
  EXPECT_TRUE(b->record().ListWavelengths.empty());
  EXPECT_TRUE(dialogs.texts().empty()) << dialogs.transcript();
}

TEST_F(Window, SideFilesCaptionsAndPanels) {
  struct Case {
    const char* path;
    const char* dcm;
    const char* ccm;
    const char* ccfm;
    const char* file;
  };
  // The extension of the file name is replaced; a name without one gets it added, and a "." of a folder is never
  // taken for the extension's.
  const Case cases[] = {
      {"/d/star.fits", "/d/star.dcm", "/d/star.ccm", "/d/star.ccfm", "star.fits"},
      {"/d/star", "/d/star.dcm", "/d/star.ccm", "/d/star.ccfm", "star"},
      {"/d.x/star", "/d.x/star.dcm", "/d.x/star.ccm", "/d.x/star.ccfm", "star"},
      {"/d/a.b.FITS", "/d/a.b.dcm", "/d/a.b.ccm", "/d/a.b.ccfm", "a.b.FITS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    fill(c.path);
    auto w = load();
    EXPECT_EQ(w->side_files().dcm, c.dcm);
    EXPECT_EQ(w->record().CcmPath, c.ccm);
    EXPECT_EQ(w->side_files().ccfm, c.ccfm);
    EXPECT_EQ(w->file_name(), c.file);
  }
  const SideFileNames s = SideFilesOf("/d/star.fits");
  EXPECT_EQ((std::vector<std::string>{s.con, s.dis, s.pol, s.tkm, s.obs, s.sel}),
            (std::vector<std::string>{"/d/star.con", "/d/star.dis", "/d/star.pol", "/d/star.tkm", "/d/star.obs",
                                      "/d/star.sel"}));

  // Caption and panel 7 with and without the star name; panel 3 the order.
  fill("/d/star.fits", 31, 8, "HD 1234");
  auto w = load();
  w->record().CurrentOrder = 5;
  w->setNames();
  EXPECT_EQ(panel(3), "Order: 5 (31)");
  EXPECT_EQ(w->caption(), "star.fits :");
  EXPECT_EQ(panel(7), std::to_string(w->my100()) + ": HD 1234   ");
  settings.StarNameInCaption = true;
  w->record().Mode = "CUTBAD";
  w->setNames();
  EXPECT_EQ(w->caption(), "HD 1234    (star.fits) :CUTBAD");
  EXPECT_EQ(panel(7), std::to_string(w->my100()) + ": /d/star.fits");
}

TEST_F(Window, CloseRefusedAskedOrSilent) {
  fill("/d/a.fits");
  auto w = load();
  const int16_t slot = w->my100();
  // Identifications being drawn: refused without a question.
  state.IdentificationDrawing = true;
  EXPECT_FALSE(w->Form_QueryUnload(0));
  EXPECT_TRUE(dialogs.records().empty());
  state.IdentificationDrawing = false;
  // No keeps the window and its data.
  dialogs.answer(platform::Answer::No);
  EXPECT_FALSE(w->Form_QueryUnload(0));
  ASSERT_EQ(dialogs.records().size(), 1u);
  EXPECT_EQ(dialogs.records()[0].text, "CLOSE THIS WINDOW: Are you sure ?");
  EXPECT_EQ(dialogs.records()[0].caption, "a.fits :");
  EXPECT_EQ(dialogs.records()[0].buttons, platform::MessageButtons::YesNo);
  EXPECT_TRUE(records.in_use(slot));
  EXPECT_EQ(records.record(slot).FilePath, "/d/a.fits");
  EXPECT_EQ(state.OpenWindowCount, 1);
  // Yes: the slot is free and the placement written.
  dialogs.answer(platform::Answer::Yes);
  EXPECT_TRUE(w->Form_QueryUnload(1));
  EXPECT_FALSE(records.in_use(slot));
  EXPECT_EQ(state.OpenWindowCount, 0);
  EXPECT_EQ(read_file(ini()), "[Windowing]\r\n100Top=300\r\n100Height=6000\r\n100Left=150\r\n100Width=9000\r\n");

  // SilentMode and the program's end ask nothing.
  settings.SilentMode = true;
  fill("/d/b.fits");
  EXPECT_TRUE(load()->Form_QueryUnload(0));
  settings.SilentMode = false;
  fill("/d/c.fits");
  EXPECT_TRUE(load()->Form_QueryUnload(2));
  EXPECT_EQ(dialogs.records().size(), 2u);
}

TEST_F(Window, CloseWritesTheListAndKeepsPlacementOfMaximisedWindows) {
  settings.SilentMode = true;
  write_file(ini(), "[Windowing]\r\n100Top=1\r\n");
  fill("/d/a.fits");
  auto w = load();
  w->record().LineListFile = "  /lists/fe.lin ";
  w->Form_Resize({2, 0, 0, 28800, 16200});
  EXPECT_EQ(w->record().WinState, 2);
  EXPECT_TRUE(w->Form_QueryUnload(0));
  EXPECT_EQ(read_file(ini()), "[Windowing]\r\n100Top=1\r\n[Path]\r\nDefaultLinFile=/lists/fe.lin\r\n");
}

TEST_F(Window, ResizeKeepsThePlacementInTheRecordAndRepaints) {
  fill("/d/a.fits");
  auto w = load();
  repaints = 0;
  w->Form_Resize({0, 30, 45, 6000, 4500});
  const SpectrumRecord& r = w->record();
  EXPECT_EQ((std::vector<int32_t>{r.WinState, r.WinLeft, r.WinTop, r.WinWidth, r.WinHeight}),
            (std::vector<int32_t>{0, 30, 45, 6000, 4500}));
  EXPECT_EQ(repaints, 1);
  w->Form_Resize({1, 0, 0, 100, 100});  // minimised: the state only, no repaint
  EXPECT_EQ((std::vector<int32_t>{r.WinState, r.WinLeft, r.WinTop, r.WinWidth, r.WinHeight}),
            (std::vector<int32_t>{1, 30, 45, 6000, 4500}));
  EXPECT_EQ(repaints, 1);
  w->record().Mode = "CALCRVEXACT";  // the picture belongs to the velocity cut
  w->Form_Resize({0, 30, 45, 7000, 4500});
  EXPECT_EQ(repaints, 1);
  EXPECT_EQ(r.WinWidth, 7000);
}

TEST_F(Window, PaintDispatchAndCaptions) {
  fill("/d/a.fits", 2, 8);
  auto w = load();
  platform::Canvas canvas(200, 150, {0, 0, 0});
  captions.clear();
  SpectrumPlotResult res = w->Form_Paint(canvas, 234);
  EXPECT_TRUE(res.geometry.drawn);
  EXPECT_EQ(res.geometry.plot_height_px, 150);
  EXPECT_EQ(captions, (std::vector<std::string>{"a.fits :", "Wait...", "Wait... Spectrum ploting",
                                                "Wait... Spectrum ploting Done", "a.fits :"}));
  // A window too low keeps its picture; the caption comes back.
  const QImage before = canvas.image();
  captions.clear();
  EXPECT_FALSE(w->Form_Paint(canvas, 107).geometry.drawn);
  EXPECT_EQ(captions, (std::vector<std::string>{"a.fits :", "Wait...", "a.fits :"}));
  EXPECT_EQ(canvas.image(), before);
  // A single shown pixel draws nothing and leaves the caption alone.
  w->record().ViewLastPixel = 1.0;
  captions.clear();
  EXPECT_FALSE(w->Form_Paint(canvas, 234).geometry.drawn);
  EXPECT_TRUE(captions.empty());
  w->record().ViewLastPixel = 8.0;
  // "CALCRVEXACT" paints nothing; "CLEAN" draws the two panels.
  w->record().Mode = "CALCRVEXACT";
  platform::Canvas untouched(200, 150, {0, 0, 0});
  EXPECT_FALSE(w->Form_Paint(untouched, 234).geometry.drawn);
  EXPECT_EQ(untouched.image().pixel(100, 75), QColor(0, 0, 0).rgb());
  w->record().Mode = "CLEAN";
  w->record().WorkFlux = w->record().Flux;
  res = w->Form_Paint(canvas, 234);
  EXPECT_TRUE(res.geometry.drawn);
  EXPECT_LT(res.geometry.panel_bottom, res.geometry.bottom);
  EXPECT_EQ(captions.back(), "a.fits :CLEAN");
  // "RMTELLUR" writes the telluric values into the caption when it plots.
  w->record().Mode = "RMTELLUR";
  w->record().DivisorRatio = 1.25;
  w->record().DivisorShift = -0.5;
  w->record().QuickStep = 2;
  w->record().DivisorPath = "/d/tell.fits";
  captions.clear();
  w->plotFREE100(canvas, 234);
  EXPECT_EQ(captions.front(), "R=1.25 S=-.5 i=2 /d/tell.fits");
}

TEST_F(Window, ToolbarCommandsOnTheWindow) {
  fill("/d/a.fits", 2, 8);
  auto w = load();
  repaints = 0;
  EXPECT_FALSE(w->toolbar_smooth(3));  // absent: nothing happens
  EXPECT_EQ(repaints, 0);
  std::vector<std::pair<int32_t, int32_t>> calls;
  services.smooth_three = [&](SpectrumRecord&, int32_t a, int32_t b) { calls.emplace_back(a, b); };
  services.smooth_seven = [&](SpectrumRecord&, int32_t a, int32_t b) { calls.emplace_back(-a, -b); };
  EXPECT_TRUE(w->toolbar_smooth(3));
  EXPECT_EQ(panel(7), "Smoothing done (3 points)");
  EXPECT_TRUE(w->toolbar_smooth(7));
  EXPECT_EQ(panel(7), "Smoothing done (7 points)");
  EXPECT_EQ(calls, (std::vector<std::pair<int32_t, int32_t>>{{1, 8}, {-1, -8}}));
  // No box waits for a click; panel 4 tells the order's state at once.
  EXPECT_TRUE(dialogs.records().empty());
  EXPECT_EQ(repaints, 2);
  records.record(w->my100()).SavedFlags.assign(3, -1);
  w->show_saved_state();
  EXPECT_EQ(panel(4), "saved");
  services.smooth_three = [](SpectrumRecord& r, int32_t, int32_t) { r.SavedFlags[1] = 0; };
  w->toolbar_smooth(3);
  EXPECT_EQ(panel(4), "not saved");
}

TEST_F(Window, ExportMenusFollowTheCommonWindows) {
  fill("/d/a.fits", 2, 8);
  auto empty = load();
  EXPECT_TRUE(empty->export_items.empty());
  EXPECT_FALSE(empty->export_to(ExportMenu::WholeOrder, 0));  // no item, no window: nothing happens
  EXPECT_TRUE(dialogs.records().empty());

  uint8_t open = 0;
  for (int k = 0; k < 3; ++k) CreateCommonWindow(commons, open);
  commons.notify_closed(1);
  commons.release_slot(1);
  CreateCommonWindow(commons, open);  // takes slot 1 again: created last, first in slot order
  common = CommonCaptionsInSlotOrder(commons);
  fill("/d/b.fits", 2, 8);
  auto w = load();
  EXPECT_EQ(w->export_items, (std::vector<std::string>{"01 Comm_1", "02 Comm_2", "03 Comm_3"}));
  commons.on_caption_change([&](const CaptionEvent& e) { w->common_caption_changed(e); });
  CreateCommonWindow(commons, open);
  dialogs.answer_text("Velocities");
  ASSERT_TRUE(RenameCommonWindow(commons, 2, "", dialogs));
  commons.notify_closed(3);
  commons.release_slot(3);
  EXPECT_EQ(w->export_items, (std::vector<std::string>{"01 Comm_1", "Velocities", "04 Comm_4"}));
}

TEST_F(Window, ExportsReachTheWindowNamedByTheItem) {
  uint8_t open = 0;
  for (int k = 0; k < 3; ++k) CreateCommonWindow(commons, open);
  dialogs.answer_text("Orders");
  ASSERT_TRUE(RenameCommonWindow(commons, 3, "", dialogs));
  common = CommonCaptionsInSlotOrder(commons);
  const int16_t slot = fill("/data/star.fits", 6, 10);
  SpectrumRecord& r = records.record(slot);
  for (int o = 1; o <= 6; ++o) {
    for (int p = 1; p <= 10; ++p) {
      r.Flux(static_cast<size_t>(p), static_cast<size_t>(o)) = static_cast<float>(o * 100 + p);
      r.Wavelength(static_cast<size_t>(p), static_cast<size_t>(o)) = 50000000 + 1000000 * o + 300 * (p - 1);
    }
  }
  r.Flux(1, 2) = r.Flux(2, 2) = r.Flux(3, 2) = 7.0f;  // a constant leading edge: pixels 3..10 go
  auto w = load();
  ASSERT_EQ(w->export_items.back(), "Orders");
  r.CurrentOrder = 2;
  dialogs.clear();

  // Whole order into the third item's window: the question on an order not normalised, then the header.
  dialogs.answer(platform::Answer::Yes);
  dialogs.answer_text("HD 1234 o2");
  ASSERT_TRUE(w->export_to(ExportMenu::WholeOrder, 2));
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"This Order is not normalized. Continue anyway?",
                                                       "Enter Header:"}));
  EXPECT_EQ(dialogs.records()[1].default_text, "HD 1234.2");
  const CommonWindowRecord& target = commons.record(3);
  EXPECT_EQ(commons.record(1).DatasetCount, 0);
  EXPECT_EQ(commons.record(2).DatasetCount, 0);
  ASSERT_EQ(target.DatasetCount, 1);
  const CommonDataset& d = target.dataset(1);
  EXPECT_EQ(d.Header, "HD 1234 o2");
  EXPECT_EQ(d.FileName, "/data/star.fits_2.txt");
  ASSERT_EQ(d.PointCount, 8);
  EXPECT_EQ(d.YData.front(), 7.0);
  EXPECT_EQ(d.YData[1], 204.0);
  EXPECT_DOUBLE_EQ(d.XData.front(), 5200.0 + 0.03 * 2);
  EXPECT_DOUBLE_EQ(d.XData.back(), 5200.0 + 0.03 * 9);
  EXPECT_DOUBLE_EQ(target.XStep, 0.01);  // 0.03 A steps: 10^round(log10(0.015))
  EXPECT_EQ(target.XTitle, "Wavelength (A)");
  EXPECT_TRUE(common_menus.Full && common_menus.Free && common_menus.ShiftX && common_menus.ShiftYmain);
  EXPECT_EQ(common_redraws, (std::vector<int16_t>{3}));

  // No ends it without touching the window.
  dialogs.answer(platform::Answer::No);
  EXPECT_FALSE(w->export_to(ExportMenu::WholeOrder, 2));
  EXPECT_EQ(target.DatasetCount, 1);

  // Selected orders 5..3 by file name, in pixels, into the first window.
  ask_orders = [](AddToAllordersLogic& l) {
    l.choose_file_name();
    l.first_order = "5";
    l.last_order = "3";
    l.in_pixels = true;
    l.ok();
  };
  state.ModalBusyFlag = false;
  ASSERT_TRUE(w->export_to(ExportMenu::SelectedOrders, 0));
  EXPECT_FALSE(state.ModalBusyFlag);
  EXPECT_EQ(records.PendingSpectrumIndex, slot);
  const CommonWindowRecord& first = commons.record(1);
  ASSERT_EQ(first.DatasetCount, 3);
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(first.dataset(k).Header, "star.fits_" + std::to_string(k + 2));
    EXPECT_EQ(first.dataset(k).XData.front(), 1.0);
    EXPECT_EQ(first.dataset(k).YData.back(), (k + 2) * 100 + 10);
  }
  EXPECT_EQ(first.XTitle, "Wavelength (A)");
  EXPECT_EQ(export_state.ExportHeaderText, "");
  EXPECT_FALSE(export_state.ExportInPixels);
  EXPECT_EQ(common_redraws, (std::vector<int16_t>{3, 1}));

  // Cancel in the dialog adds nothing.
  ask_orders = [](AddToAllordersLogic& l) { l.cancel(); };
  EXPECT_FALSE(w->export_to(ExportMenu::SelectedOrders, 0));
  EXPECT_EQ(first.DatasetCount, 3);

  // The window behind an item was closed meanwhile: nothing is exported anywhere.
  commons.release_slot(2);
  EXPECT_FALSE(w->export_to(ExportMenu::WholeOrder, 1));
}

TEST(ProjectPlacement, StoredPlaceHalfScreenWithoutSizeStateOnlyOneOrTwo) {
  const WindowPlacement current{0, 1, 2, 3, 4};
  struct Case {
    WindowPlacement stored;
    bool has_size;
    WindowPlacement expected;
  };
  const Case cases[] = {
      {{0, 150, 300, 6000, 4500}, true, {0, 150, 300, 6000, 4500}},
      {{2, 150, 300, 6000, 4500}, true, {2, 150, 300, 6000, 4500}},
      {{1, 150, 300, 0, 0}, false, {1, 150, 300, 14400, 8100}},
      {{3, 150, 300, 6000, 4500}, true, {0, 150, 300, 6000, 4500}},
  };
  for (const Case& c : cases) {
    const WindowPlacement p = ProjectWindowPlacement(c.stored, c.has_size, current, kScreenW, kScreenH);
    EXPECT_EQ((std::vector<int32_t>{p.WinState, p.WinLeft, p.WinTop, p.WinWidth, p.WinHeight}),
              (std::vector<int32_t>{c.expected.WinState, c.expected.WinLeft, c.expected.WinTop, c.expected.WinWidth,
                                    c.expected.WinHeight}));
  }
}

}  // namespace
}  // namespace telk::specbench
