// The spectrum window's mode machine: the words, entry rules and menus, the waits as states (what a wait ignores,
// what a polled procedure reads), "Close" in each group, and closing the window while a procedure waits.
#include "specbench/window/mode_machine.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/gui/scripted_dialogs.hpp"
#include "platform/profile.hpp"
#include "specbench/shell/command_dispatch.hpp"
#include "specbench/shell/spectrum_settings.hpp"
#include "specbench/window/spectrum_window.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using telk::testing::ScratchDir;

class Modes : public ::testing::Test {
 protected:
  ScratchDir dir;
  ProgramState state;
  SpectrumSettings settings;
  SpectrumSlots spectrum_slots;
  platform::ScriptedDialogs dialogs;
  WindowServices services;
  std::vector<std::string> calls;  // what the procedures and tool windows were asked to do
  int repaints = 0, replots = 0, captions = 0, closes = 0;
  int16_t slot = 0;
  std::unique_ptr<ModeMachine> m;

  void SetUp() override {
    dialogs.on_unanswered([](const platform::DialogRecord& r) { ADD_FAILURE() << "unanswered: " << r.text; });
    slot = spectrum_slots.append_slot();
    SpectrumRecord& r = rec();
    r.FilePath = (dir / "star.fits").string();
    r.OrderCount = 2;
    r.PixelCount = 10;
    r.CurrentOrder = 1;
    r.Flux.resize(10, 2, 1.0f);
    r.Wavelength.resize(10, 2, 50000000);
    r.DividedFlags = {0, -1, 0};
    auto note = [this](const std::string& what) { return [this, what](int16_t s) { calls.push_back(what + std::to_string(s)); }; };
    services.unload_clean_tool = note("unload clean ");
    services.unload_conti_tool = note("unload conti ");
    services.unload_polar_tool = note("unload polar ");
    services.unload_text_window = note("unload text ");
    services.show_clean_tool = note("show clean ");
    services.show_conti_tool = note("show conti ");
    services.open_mask_text = [this](int16_t, const std::string& p) { calls.push_back("text " + p); };
    services.read_continuum_marks = [this](SpectrumRecord&, int16_t) { calls.push_back("read ccm"); return marks; };
    services.read_dispersion_marks = [this](SpectrumRecord& r, int16_t) {
      calls.push_back("read dcm");
      r.MarkCount = static_cast<int16_t>(marks);
      return marks;
    };
    auto range = [this](const std::string& what) {
      return [this, what](SpectrumRecord&, int16_t, double, double) { calls.push_back(what); };
    };
    services.equivalent_width = range("ew");
    services.radial_velocity = range("rv");
    services.bisector = range("bisector");
    services.cut_bad_pixels = range("cut");
    services.telluric_removal = [this](SpectrumRecord&, int16_t, const std::string& word) {
      calls.push_back("tellur <" + word + ">");
    };
    services.smoothing_macro = [this](SpectrumRecord&, int16_t, const std::string& word) {
      calls.push_back("smooth <" + word + ">");
    };
    services.append_rv_measurement = [this](SpectrumRecord&, int16_t) { calls.push_back("append rv"); };
    services.take_cut_centre = [this](SpectrumRecord&, int16_t) { calls.push_back("cut centre"); };
    services.load_mask_list = [this](SpectrumRecord& r, int16_t, int16_t kind) {
      calls.push_back("load list " + std::to_string(kind));
      r.LineListFile = list_after_load;
      return !list_after_load.empty();
    };
    build();
  }
  void build() {
    ModeContext c;
    c.spectra = &spectrum_slots;
    c.slot = slot;
    c.state = &state;
    c.settings = &settings;
    c.dialogs = &dialogs;
    c.ini = dir / "telk-fits.ini";
    c.services = &services;
    c.repaint = [this] { ++repaints; };
    c.replot = [this] { ++replots; };
    c.rebuild_caption = [this] { ++captions; };
    c.close_window = [this] { ++closes; };
    state.Refspec.SetFlag = refspec_points > 0 ? -1 : 0;
    state.Refspec.PointCount = refspec_points;
    m = std::make_unique<ModeMachine>(c);
  }
  SpectrumRecord& rec() { return spectrum_slots.record(slot); }

  int marks = 0;
  std::string list_after_load;
  int32_t refspec_points = 0;
};

TEST(ModeWords, TwentyThreeWordsAndNothingElse) {
  EXPECT_EQ(kModeWords.size(), 23u);
  EXPECT_EQ(std::set<std::string>(kModeWords.begin(), kModeWords.end()).size(), 23u);
  EXPECT_TRUE(IsModeWord(""));
  EXPECT_TRUE(IsModeWord("ADDTO_IN_RV"));
  EXPECT_FALSE(IsModeWord("calcew"));
  EXPECT_FALSE(IsModeWord("WAITING"));
}

// telk20t has no cleaning, polyline, simple-mask or CCF-mask mode, and its "Close" with no procedure to end closes
// the window; telk-fits's "Close" then does nothing.
TEST_F(Modes, ClassicModesAndCloseWithoutAProcedure) {
  for (const char* w : {"CLEAN", "CONTI", "MAKESIMPLEMASK", "MAKECCFMASK"}) EXPECT_TRUE(m->mode_available(w)) << w;
  m->menuClose_Click();
  EXPECT_EQ(closes, 0);
  settings.edition = Edition::Classic;
  for (const char* w : {"CLEAN", "CONTI", "MAKESIMPLEMASK", "MAKECCFMASK"}) {
    EXPECT_FALSE(m->mode_available(w)) << w;
    EXPECT_FALSE(m->enter(w)) << w;
    EXPECT_EQ(rec().Mode, "");
  }
  EXPECT_TRUE(m->mode_available("CUTBAD"));
  EXPECT_TRUE(m->mode_available("MAKEPOLARMASK"));
  const int captions_before = captions;
  m->menuClose_Click();
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(captions, captions_before);  // the window goes; nothing is rebuilt
  // Esc with no procedure asks nothing of "Close".
  m->escape();
  EXPECT_EQ(closes, 1);
  // "Close" ending a procedure leaves the window open.
  ASSERT_TRUE(m->enter("CUTBAD"));
  m->menuClose_Click();
  EXPECT_EQ(rec().Mode, "");
  EXPECT_EQ(closes, 1);
}

// A command may put off the end of its mode until it has returned; when the mode ended meanwhile (left during a
// message box) the put-off end does nothing: telk20t's window is not asked to close, and a mode begun since stays.
TEST_F(Modes, PutOffEndOfAModeThatEndedMeanwhile) {
  settings.edition = Edition::Classic;
  ASSERT_TRUE(m->enter("CUTBAD"));
  m->close_mode("CUTBAD");
  EXPECT_EQ(rec().Mode, "");
  EXPECT_EQ(closes, 0);
  m->close_mode("CUTBAD");
  EXPECT_EQ(closes, 0);
  m->close_mode("");
  EXPECT_EQ(closes, 0);
  ASSERT_TRUE(m->enter("CUTBAD"));
  m->close_mode("RMTELLUR");
  EXPECT_EQ(rec().Mode, "CUTBAD");
  EXPECT_EQ(closes, 0);
}

TEST_F(Modes, EntryMenusPerGroup) {
  struct Case {
    const char* word;
    ModeMenus menus;
  };
  ModeMenus measuring;
  measuring.close_caption = "Exit";
  measuring.prev = measuring.next = measuring.mode = measuring.add_to = measuring.curve = measuring.calc =
      measuring.options = false;
  ModeMenus approach = measuring;
  approach.approach_visible = true;
  ModeMenus mask;
  mask.close_caption = "Exit";
  mask.mode = mask.add_to = mask.curve = mask.calc = mask.options = false;
  ModeMenus tellur;
  tellur.close_caption = "Finish";
  tellur.prev = tellur.next = tellur.add_to = tellur.curve = tellur.calc = tellur.options = false;
  tellur.mode_units_only = true;
  tellur.ratio_visible = tellur.shift_visible = tellur.save_visible = true;
  tellur.toolbar = false;
  ModeMenus smoothing;
  smoothing.close_caption = "Finish";
  smoothing.prev = smoothing.next = smoothing.mode = smoothing.add_to = smoothing.curve = smoothing.calc =
      smoothing.options = false;
  smoothing.ratio_visible = smoothing.shift_visible = true;
  smoothing.ratio_caption = "MEDIAN";
  smoothing.shift_caption = "SPLINE3";
  ModeMenus tool;
  tool.curve = tool.calc = false;
  ModeMenus free;
  free.prev = free.next = free.navigation = false;
  rec().Wavelength(1, 1) = 50000000;
  list_after_load = "x.VLD";
  const Case cases[] = {
      {"CALCEW", measuring}, {"CALCRV", measuring},     {"CALCBISECTOR", measuring}, {"MAKECONTINUUM", approach},
      {"MAKEDISHAND", approach}, {"CUTBAD", mask},      {"MAKESIMPLEMASK", mask},    {"MAKECCFMASK", mask},
      {"MAKEPOLARMASK", mask}, {"RMTELLUR", tellur},    {"SMOOTHING", smoothing},    {"CLEAN", tool},
      {"CONTI", tool},         {"FREE", free},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    rec().Mode.clear();
    build();
    ASSERT_TRUE(m->enter(c.word));
    EXPECT_EQ(rec().Mode, c.word);
    EXPECT_TRUE(m->menus() == c.menus);
  }
  EXPECT_TRUE(dialogs.records().empty()) << dialogs.transcript();
}

TEST_F(Modes, SavedWordAndSubModes) {
  // Most entries save the word they leave; the sub-modes and the macros keep the saved word.
  rec().Mode = "CUTBAD";
  ASSERT_TRUE(m->enter("FREE"));
  EXPECT_EQ(rec().PreviousMode, "CUTBAD");
  rec().Mode.clear();
  ASSERT_TRUE(m->enter("CALCEW"));
  EXPECT_EQ(rec().PreviousMode, "");
  rec().PreviousMode = "kept";
  ASSERT_TRUE(m->enter("CALCEWGAUSS"));
  EXPECT_EQ(rec().PreviousMode, "kept");
  EXPECT_FALSE(m->enter("CALCEWHAND"));  // only from CALCEWHANDINIT
  EXPECT_FALSE(m->enter("CALCRVEXACT"));  // only from CALCRV
  EXPECT_FALSE(m->enter("CLEAN"));        // V acts only in plain viewing
  EXPECT_FALSE(m->enter("CALCRV"));       // likewise "Radial Velocity"
  EXPECT_FALSE(m->enter("WAITING"));      // not a mode word
  EXPECT_EQ(rec().Mode, "CALCEWGAUSS");
}

TEST_F(Modes, EntryChecks) {
  // Not divided by its continuum: refused with a message.
  for (int k = 0; k < 3; ++k) dialogs.answer(platform::Answer::OK);
  rec().CurrentOrder = 2;
  EXPECT_FALSE(m->enter("CALCEW"));
  // An order without a wavelength scale has no masks by wavelength.
  rec().Wavelength(1, 2) = 10000;
  EXPECT_FALSE(m->enter("MAKESIMPLEMASK"));
  EXPECT_FALSE(m->enter("MAKECCFMASK"));
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{ContinuumNotUsedText(false), "ERROR: No WAVELENGTH data found",
                                                       "ERROR: No WAVELENGTH data found"}));
  EXPECT_EQ(rec().Mode, "");
  EXPECT_TRUE(calls.empty());
  // A polarimetric mask without a VALD list: the list is asked for; still none, and the mode ends at once.
  dialogs.clear();
  EXPECT_FALSE(m->enter("MAKEPOLARMASK"));
  EXPECT_EQ(rec().ListKindWanted, 3);
  EXPECT_EQ(rec().Mode, "");
  EXPECT_EQ(calls, (std::vector<std::string>{"load list 3", "unload text 1", "unload polar 1"}));
  // With the list: the mask's text window opens on the ".pol" file.
  calls.clear();
  list_after_load = "/l/x.tki";
  rec().CurrentOrder = 1;
  ASSERT_TRUE(m->enter("MAKETAKEDAMASK"));
  EXPECT_EQ(calls, (std::vector<std::string>{"load list 4", "text " + (dir / "star.tkm").string()}));
  // An absent procedure cannot be entered.
  services.bisector = nullptr;
  rec().Mode.clear();
  EXPECT_FALSE(m->mode_available("CALCBISECTOR"));
  EXPECT_FALSE(m->enter("CALCBISECTOR"));
}

// "Make EW list (Takeda)" is the Takeda mode on the spectrum's ".obs" list: the same list check, the same mode word
// and menus, the text window on the .obs file.
TEST_F(Modes, TakedaEwListOpensTheObsList) {
  rec().CurrentOrder = 1;
  EXPECT_FALSE(m->enter("MAKETAKEDAMASK", "obs"));  // no Takeda list yet, none chosen: the mode ends at once
  EXPECT_EQ(rec().Mode, "");
  EXPECT_EQ(calls.front(), "load list 4");
  calls.clear();
  list_after_load = "/l/x.tki";
  ASSERT_TRUE(m->enter("MAKETAKEDAMASK", "obs"));
  EXPECT_EQ(calls, (std::vector<std::string>{"load list 4", "text " + (dir / "star.obs").string()}));
  EXPECT_EQ(rec().Mode, "MAKETAKEDAMASK");
  EXPECT_EQ(rec().PreviousMode, "");
  EXPECT_FALSE(m->menus().curve);
  EXPECT_FALSE(m->menus().calc);
  EXPECT_EQ(m->menus().close_caption, "Exit");
  // With the list loaded the mode is entered without asking again.
  m->menuClose_Click();
  calls.clear();
  ASSERT_TRUE(m->enter("MAKETAKEDAMASK", "obs"));
  EXPECT_EQ(calls, (std::vector<std::string>{"text " + (dir / "star.obs").string()}));
}

TEST_F(Modes, OldMarksQuestions) {
  marks = 3;
  dialogs.answer(platform::Answer::No);
  ASSERT_TRUE(m->enter("MAKECONTINUUM"));
  ASSERT_EQ(dialogs.records().size(), 1u);
  EXPECT_EQ(dialogs.records()[0].text, "Edit Old Continuum Marks? ");
  EXPECT_EQ(dialogs.records()[0].caption, "WARNING: Continuum Marks detected!");
  EXPECT_EQ(m->work().cont_x.size(), 1u);
  EXPECT_EQ(repaints, 1);
  // SilentMode skips the continuum question but not the dispersion one.
  settings.SilentMode = true;
  rec().Mode.clear();
  build();
  ASSERT_TRUE(m->enter("MAKECONTINUUM"));
  EXPECT_EQ(dialogs.records().size(), 1u);
  rec().Mode.clear();
  dialogs.answer(platform::Answer::No);
  ASSERT_TRUE(m->enter("MAKEDISHAND"));
  EXPECT_EQ(dialogs.records().back().text, "Edit Old Dispersion Curve Marks? ");
  EXPECT_EQ(rec().MarkCount, 0);
  EXPECT_EQ(rec().MarkX.size(), 31u);  // the continuum-mark places, 30 for a spectrum of several orders
}

TEST_F(Modes, VelocityMethodFromSettings) {
  struct Case {
    const char* stored;
    int32_t refspec;
    int16_t method;
    bool refspec_enabled;
  };
  const Case cases[] = {{nullptr, 0, 1, false}, {"7", 5, 3, true}, {"2", 1, 1, false}, {"2", 2, 2, true},
                        {"-4", 2, 1, true},     {"", 2, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "missing");
    std::filesystem::remove(dir / "telk-fits.ini");
    if (c.stored) platform::write_profile_string(dir / "telk-fits.ini", "Misc", "RVmeasurementMethod", c.stored);
    refspec_points = c.refspec;
    rec().Mode.clear();
    build();
    ASSERT_TRUE(m->enter("CALCRV"));
    EXPECT_EQ(m->work().rv_method, c.method);
    EXPECT_EQ(m->work().refspec_method_enabled, c.refspec_enabled);
  }
  // Leaving stores the checked method.
  m->work().rv_method = 3;
  dialogs.answer(platform::Answer::Yes);
  m->menuClose_Click();
  EXPECT_EQ(platform::read_profile_string(dir / "telk-fits.ini", "Misc", "RVmeasurementMethod"), "3");
  EXPECT_EQ(rec().Mode, "");
}

TEST_F(Modes, CloseInEachGroup) {
  struct Case {
    const char* from;
    const char* previous;
    const char* to;
    std::vector<std::string> calls;
    const char* close_caption;
  };
  const Case cases[] = {
      {"MAKECONTINUUM", "", "", {}, "Close"},
      {"MAKEDISHANDEXACT", "", "MAKEDISHAND", {"cut centre"}, "Exit"},
      {"CALCEWHAND", "", "CALCEW", {}, "Exit"},
      {"CALCEWHANDINIT", "", "CALCEW", {}, "Exit"},
      {"CALCEWGAUSS", "", "CALCEW", {}, "Exit"},
      {"CUTBAD", "", "", {"unload text 1", "unload polar 1"}, "Close"},
      {"SMOOTHING", "", "", {"smooth <>", "smooth <EXIT>"}, "Close"},
      {"CLEAN", "", "", {"show clean 1", "unload clean 1"}, "Close"},
      {"CONTI", "", "", {"show conti 1", "unload conti 1"}, "Close"},
      {"FREE", "CUTBAD", "FREE", {}, "Close"},
      {"", "", "", {}, "Close"},
  };
  settings.SilentMode = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    rec().Mode.clear();
    build();
    calls.clear();
    // Enter through the parents, as the user would.
    const std::string from = c.from;
    std::vector<std::string> path;
    if (from == "MAKEDISHANDEXACT") path.push_back("MAKEDISHAND");
    if (from.rfind("CALCEW", 0) == 0) path.push_back("CALCEW");
    if (from == "CALCEWHAND") path.push_back("CALCEWHANDINIT");
    if (from == "FREE") rec().Mode = "CUTBAD";
    if (!from.empty()) path.push_back(from);
    for (const std::string& w : path) ASSERT_TRUE(m->enter(w)) << w;
    std::erase(calls, "read dcm");
    std::erase(calls, "read ccm");
    rec().WorkFlux.resize(10, 2, 5.0f);
    state.ToolArgument = rec().Mode == "CLEAN" || rec().Mode == "CONTI" ? slot : state.ToolArgument;
    m->menuClose_Click();
    EXPECT_EQ(rec().Mode, c.to);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(m->menus().close_caption, c.close_caption);
    if (from == "CLEAN" || from == "CONTI") {
      EXPECT_EQ(state.ToolArgument, kToolArgumentNotSet);
      EXPECT_EQ(rec().WorkFlux.size(), 0u);
      EXPECT_TRUE(m->menus().curve && m->menus().calc);
    }
  }
  // Without SilentMode the measuring group asks first, and No keeps the mode.
  settings.SilentMode = false;
  rec().Mode.clear();
  build();
  ASSERT_TRUE(m->enter("CALCEW"));
  dialogs.answer(platform::Answer::No);
  m->escape();
  EXPECT_EQ(dialogs.records().back().text, "Leave procedure? Are you sure?");
  EXPECT_EQ(rec().Mode, "CALCEW");
  // Esc with no mode does nothing.
  rec().Mode.clear();
  const auto shown = dialogs.records().size();
  m->escape();
  EXPECT_EQ(dialogs.records().size(), shown);
}

TEST_F(Modes, ExactVelocityCloseWaitsForTheWriteFrame) {
  ASSERT_TRUE(m->enter("CALCRV"));
  ASSERT_TRUE(m->enter("CALCRVEXACT"));
  EXPECT_FALSE(m->menus().navigation_visible);
  m->menuClose_Click();
  // The write frame asks whether to record the velocity: the rest waits for the answer.
  EXPECT_TRUE(m->frames().write);
  EXPECT_FALSE(m->frames().write_value_box);
  EXPECT_EQ(m->frames().quality_box, "BEST!");
  EXPECT_EQ(rec().QualityWord, "BEST!");
  EXPECT_EQ(rec().SubState, "WAITING");
  EXPECT_EQ(rec().Mode, "CALCRVEXACT");
  EXPECT_EQ(m->verdict(WindowInput::OtherKey), InputVerdict::Ignored);
  EXPECT_EQ(m->verdict(WindowInput::Space), InputVerdict::Ignored);
  EXPECT_EQ(m->verdict(WindowInput::Esc), InputVerdict::Live);
  EXPECT_EQ(m->verdict(WindowInput::MenuClose), InputVerdict::Refused);
  EXPECT_EQ(m->verdict(WindowInput::StartProcedure), InputVerdict::Refused);
  EXPECT_EQ(m->verdict(WindowInput::Paint), InputVerdict::Live);
  EXPECT_FALSE(m->wait_question("a", "b", [](const std::string&) {}));  // no second wait
  // Esc answers "NO": nothing recorded, back to CALCRV with the plot redrawn.
  m->escape();
  EXPECT_EQ(rec().WriteEwAnswer, "NO");
  EXPECT_EQ(rec().SubState, "");
  EXPECT_EQ(rec().Mode, "CALCRV");
  EXPECT_FALSE(m->frames().write);
  EXPECT_TRUE(m->menus().navigation_visible);
  EXPECT_EQ(replots, 1);
  EXPECT_EQ(calls, (std::vector<std::string>{}));
  // "write" records it.
  ASSERT_TRUE(m->enter("CALCRVEXACT"));
  m->menuClose_Click();
  m->write_clicked("GOOD ");
  EXPECT_EQ(rec().QualityWord, "GOOD ");
  EXPECT_EQ(calls, (std::vector<std::string>{"append rv"}));
}

TEST_F(Modes, QuestionChainAndSilentMode) {
  std::vector<std::string> answers;
  // "save marks" / "don't save", then "divide" / "escape": the second question starts from the first answer.
  ASSERT_TRUE(m->wait_question("save marks", "don't save", [&](const std::string& a) {
    answers.push_back(a);
    m->wait_question("divide", "escape", [&](const std::string& b) { answers.push_back(b); });
  }));
  EXPECT_TRUE(m->frames().question);
  EXPECT_EQ(m->frames().question_left, "save marks");
  EXPECT_EQ(m->verdict(WindowInput::PlotClick), InputVerdict::Ignored);
  EXPECT_EQ(m->verdict(WindowInput::OtherKey), InputVerdict::Live);
  m->command2_clicked();
  EXPECT_EQ(m->frames().question_left, "divide");
  EXPECT_EQ(rec().AnswerWord, "");
  m->escape();  // Esc answers the question frame "NO"
  EXPECT_EQ(answers, (std::vector<std::string>{"NO", "NO"}));
  EXPECT_FALSE(m->frames().question);
  EXPECT_EQ(rec().AnswerWord, "NO");
  // SilentMode: "YES" at once, no frame.
  settings.SilentMode = true;
  ASSERT_TRUE(m->wait_question("write", "skip", [&](const std::string& a) { answers.push_back(a); }));
  EXPECT_FALSE(m->frames().question);
  EXPECT_EQ(answers.back(), "YES");
  // The tuning frame answers "OK".
  ASSERT_TRUE(m->wait_tuning([&](const std::string& a) { answers.push_back(a); }));
  EXPECT_TRUE(m->frames().tuning);
  m->tuning_ok_clicked();
  EXPECT_EQ(answers.back(), "OK");
  EXPECT_FALSE(m->frames().tuning);
}

TEST_F(Modes, TelluricRemovalPollsItsInputs) {
  ASSERT_TRUE(m->enter("RMTELLUR"));
  EXPECT_EQ(m->verdict(WindowInput::ShiftArrow), InputVerdict::Polled);
  EXPECT_EQ(m->verdict(WindowInput::Space), InputVerdict::Polled);
  EXPECT_EQ(m->verdict(WindowInput::MenuRatio), InputVerdict::Polled);
  EXPECT_EQ(m->verdict(WindowInput::MenuSave), InputVerdict::Polled);
  EXPECT_EQ(m->verdict(WindowInput::OtherKey), InputVerdict::Live);
  EXPECT_EQ(m->verdict(WindowInput::StartProcedure), InputVerdict::Refused);
  EXPECT_FALSE(m->enter("CUTBAD"));
  dialogs.answer_text("1.23456");
  m->menu_ratio();
  dialogs.answer_text("");  // an empty answer changes nothing
  m->menu_shift();
  dialogs.answer_text("0.0625");
  m->menu_shift();
  m->menu_save();
  EXPECT_EQ(rec().DivisorRatio, 1.235);
  EXPECT_EQ(rec().DivisorShift, 0.062);  // halves to even
  EXPECT_EQ(dialogs.records()[0].text, "Enter Ratio");
  EXPECT_EQ(dialogs.records()[0].caption, "Remove Telluric Lines");
  EXPECT_EQ(dialogs.records()[1].text, "Enter Shift");
  m->menuClose_Click();  // "Finish"
  EXPECT_EQ(calls, (std::vector<std::string>{"tellur <>", "tellur <RATIO>", "tellur <SHIFT>", "tellur <SAVE>",
                                             "tellur <EXIT>"}));
  EXPECT_EQ(rec().Mode, "");
  EXPECT_TRUE(m->menus() == ModeMenus{});
}

TEST_F(Modes, MedianWidthAskedUntilAboveTwo) {
  ASSERT_TRUE(m->enter("SMOOTHING"));
  dialogs.answer_text("2");
  dialogs.answer_text("x");
  dialogs.answer_text("5");
  m->menu_ratio();
  EXPECT_EQ(dialogs.records().size(), 3u);
  EXPECT_EQ(dialogs.records()[0].text, "Median filter window width: (>2)");
  EXPECT_EQ(dialogs.records()[0].caption, "SMOOTH BY MEDIAN");
  EXPECT_EQ(rec().DivisorRatio, 5.0);
  m->menu_shift();  // captioned "SPLINE3": no question
  m->menu_save();   // not shown in this mode
  EXPECT_EQ(dialogs.records().size(), 3u);
  EXPECT_EQ(calls, (std::vector<std::string>{"smooth <>", "smooth <RATIO>", "smooth <SHIFT>"}));
}

// Closing the window while something works on its slot.
class CloseDuringWait : public Modes {
 protected:
  std::unique_ptr<SpectrumWindow> window;
  void open_window() {
    settings.SilentMode = true;
    spectrum_slots.PendingSpectrumIndex = slot;
    SpectrumWindowContext c;
    c.state = &state;
    c.settings = &settings;
    c.spectra = &spectrum_slots;
    c.dialogs = &dialogs;
    c.ini = dir / "telk-fits.ini";
    c.services = &services;
    window = std::make_unique<SpectrumWindow>(c, SpectrumWindowView{});
    window->Form_Load({2, 0, 0, 100, 100}, 1000, 1000);  // maximised: closing writes no placement
    rec().DividedFlags = {0, -1, 0};
  }
  bool ini_written() const { return std::filesystem::exists(dir / "telk-fits.ini"); }
};

TEST_F(CloseDuringWait, PendingWriteOrQuestionNeverResumes) {
  open_window();
  ModeMachine& mm = window->modes();
  ASSERT_TRUE(mm.enter("CALCEW"));
  bool resumed = false;
  ASSERT_TRUE(mm.wait_write([&](const std::string&) { resumed = true; }));
  ASSERT_TRUE(window->Form_QueryUnload(0));
  EXPECT_FALSE(resumed);
  EXPECT_FALSE(mm.waiting());
  EXPECT_FALSE(spectrum_slots.in_use(slot));
  EXPECT_FALSE(ini_written());

  // The slot taken again by the next spectrum: the old answer buttons reach nothing.
  slot = spectrum_slots.take_slot_for_dialog();
  rec().FilePath = (dir / "next.fits").string();
  rec().OrderCount = 1;
  rec().PixelCount = 4;
  open_window();
  settings.SilentMode = false;
  ModeMachine& next = window->modes();
  ASSERT_TRUE(next.wait_question("save marks", "don't save", [&](const std::string&) { resumed = true; }));
  settings.SilentMode = true;
  ASSERT_TRUE(window->Form_QueryUnload(2));
  next.command1_clicked();
  EXPECT_FALSE(resumed);
  EXPECT_TRUE(calls.empty());
}

TEST_F(CloseDuringWait, TelluricRemovalEndsAsOnExit) {
  for (const bool saved : {false, true}) {
    SCOPED_TRACE(saved ? "after SAVE" : "before SAVE");
    calls.clear();
    if (!spectrum_slots.in_use(slot)) {
      slot = spectrum_slots.take_slot_for_dialog();
      rec().OrderCount = 2;
      rec().PixelCount = 10;
    }
    open_window();
    ASSERT_TRUE(window->modes().enter("RMTELLUR"));
    if (saved) window->modes().menu_save();
    ASSERT_TRUE(window->Form_QueryUnload(0));
    // The procedure hears "EXIT" once; whether it keeps its result is what it heard before.
    std::vector<std::string> expected{"tellur <>"};
    if (saved) expected.push_back("tellur <SAVE>");
    expected.push_back("tellur <EXIT>");
    EXPECT_EQ(calls, expected);
    EXPECT_FALSE(ini_written());
  }
}

TEST_F(CloseDuringWait, CleaningToolIsUnloadedAndTheNextWindowUntouched) {
  open_window();
  ASSERT_TRUE(window->modes().enter("CLEAN"));
  EXPECT_EQ(state.ToolArgument, slot);
  rec().WorkFlux = rec().Flux;
  ASSERT_TRUE(window->Form_QueryUnload(0));
  EXPECT_EQ(state.ToolArgument, kToolArgumentNotSet);
  EXPECT_EQ(state.ToolCaller, 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"show clean 1", "unload clean 1"}));
  // The next spectrum in the slot starts in plain viewing with nothing of the tool.
  const int16_t again = spectrum_slots.take_slot_for_dialog();
  EXPECT_EQ(again, slot);
  rec().FilePath = (dir / "b.fits").string();
  rec().Flux.resize(4, 1, 7.0f);
  open_window();
  EXPECT_EQ(rec().Mode, "");
  EXPECT_EQ(rec().WorkFlux.size(), 0u);
  EXPECT_EQ(rec().Flux(1, 1), 7.0f);
  EXPECT_FALSE(ini_written());
}

}  // namespace
}  // namespace telk::specbench
