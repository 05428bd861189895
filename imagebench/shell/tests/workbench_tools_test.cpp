/*
 * Checks that a menu command is on offer exactly when the tools behind it are attached. The table
 * kNeeds pairs each command with a function that attaches its tools and a flag for commands that
 * also need the file picker. The first test runs the table against WorkbenchTools alone; the
 * second builds a main window on fakes and shows that the window follows the attached tools, not
 * what the display claims. A new command that depends on a tool needs a row here to be covered.
 */
#include "imagebench/shell/workbench_tools.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "imagebench/shell/image_session.hpp"
#include "imagebench/shell/main_window.hpp"
#include "imagebench/shell/tests/shell_fakes.hpp"
#include "imagebench/shell/tests/tool_fakes.hpp"
#include "platform/gui/scripted_dialogs.hpp"

namespace telk::imagebench {
namespace {

using testing::CannedHeaders;
using testing::FakeDisplay;

// Attaches exactly what one command needs.
using Attach = void (*)(WorkbenchTools&);
// One row of the table. `attach` sets up everything the command needs except the picker.
struct Need {
  const char* command;
  Attach attach;
  // True when the command stays unavailable after `attach` until `pick_files` is set as well.
  bool needs_picker;
};

// The picker does nothing when called; for these tests it only matters that the slot is filled.
void picker(WorkbenchTools& t) { t.pick_files = [](ChosenFiles&) {}; }

// The lambdas capture nothing, which is what lets them convert to the plain function pointer
// Attach. Commands may share a tool and still differ: menuToolsAverageVectors and
// menuToolsAverageByList both use average_vectors, but only the first also needs the picker.
const Need kNeeds[] = {
    {"menuMaskCreate", [](WorkbenchTools& t) { t.mask_tool = std::make_shared<testing::FakeMaskTool>(); }, false},
    {"menuExtractProfile", [](WorkbenchTools& t) { t.mask_tool = std::make_shared<testing::FakeMaskTool>(); }, false},
    {"menuExtractProfile9", [](WorkbenchTools& t) { t.profile9_tool = std::make_shared<testing::FakeProfile9Tool>(); },
     false},
    {"menuMaskEdit", [](WorkbenchTools& t) { t.mask_editor = std::make_shared<testing::FakeMaskEditor>(); }, false},
    {"menuMaskTiltMap", [](WorkbenchTools& t) { t.tilt_tool = std::make_shared<testing::FakeTiltTool>(); }, false},
    {"menuMaskSolveTiltSurface",
     [](WorkbenchTools& t) { t.tilt.global_fit = [](const std::filesystem::path&, const std::filesystem::path&) {}; },
     false},
    {"menuApNormalize", [](WorkbenchTools& t) { t.apnormalize = [] {}; }, false},
    {"menuExtractUsingMask", [](WorkbenchTools& t) { t.extraction_options = [] {}; }, false},
    {"menuToolsImageClean",
     [](WorkbenchTools& t) {
       t.clean_cosmic_ray_hits = [](const std::filesystem::path&, Matrix<float>&, const orders::ApertureTable&, bool,
                                    bool, const std::string&) {};
     },
     false},
    {"menuBINTABLE2FITS", [](WorkbenchTools& t) { t.bintable_to_fits = [](const ChosenFiles&) {}; }, true},
    {"menuESPADONS", [](WorkbenchTools& t) { t.espadons_to_fits = [](const ChosenFiles&) {}; }, true},
    {"menuKeckTBL", [](WorkbenchTools& t) { t.keck_tbl_to_fits = [](const ChosenFiles&) {}; }, true},
    {"menuToolsStatInImageGroup", [](WorkbenchTools& t) { t.group_statistics = [](const ChosenFiles&) {}; }, true},
    {"menuToolsAverageVectors", [](WorkbenchTools& t) { t.average_vectors = [](const ChosenFiles&) {}; }, true},
    {"menuToolsCreateList", [](WorkbenchTools& t) { t.make_average_list = [] {}; }, false},
    {"menuToolsAverageByList", [](WorkbenchTools& t) { t.average_vectors = [](const ChosenFiles&) {}; }, false},
    {"menuToolsFITSedit", [](WorkbenchTools& t) { t.header_editor = [] {}; }, false},
    {"menuEditArith", [](WorkbenchTools& t) { t.arithmetic = [] {}; }, false},
    {"menuEditMoveSection", [](WorkbenchTools& t) { t.move_section = [] {}; }, false},
    {"menuEditEraseRectangle", [](WorkbenchTools& t) { t.erase_box = [] {}; }, false},
    {"menuEditCreateTable", [](WorkbenchTools& t) { t.export_table = [] {}; }, false},
    {"menuEditStat", [](WorkbenchTools& t) { t.statistics = [] {}; }, false},
    {"menuToolsFindGain", [](WorkbenchTools& t) { t.gain_form = std::make_shared<testing::FakeGainForm>(); }, false},
    {"menu3D", [](WorkbenchTools& t) { t.surface_plot = [] {}; }, false},
    {"menuShowScatter", [](WorkbenchTools& t) { t.scattered_light = [](const std::filesystem::path&) {}; }, false},
    {"menuMaskAperturesWorkShop",
     [](WorkbenchTools& t) {
       // The workshop row fills two slots, so together with the picker three things are in place
       // before the command is expected to be provided.
       t.prepare_workshop_data = [](ChosenFiles&) { return true; };
       t.workshop = [](const ChosenFiles&, std::function<void()>) {};
     },
     true},
    {"menuWindowSetStep", [](WorkbenchTools& t) { t.set_step = [] {}; }, false},
    {"menuFabit", [](WorkbenchTools& t) { t.magnifier = std::make_shared<testing::FakeMagnifier>(); }, false},
};

TEST(WorkbenchTools, ACommandIsProvidedExactlyWhenAllItsToolsAreAttached) {
  for (const Need& n : kNeeds) {
    SCOPED_TRACE(n.command);
    EXPECT_TRUE(WorkbenchTools::needs_tool(n.command));
    // A new, empty set for each row, so that a tool attached for one command cannot satisfy the
    // next.
    WorkbenchTools t;
    EXPECT_FALSE(t.provides(n.command));
    n.attach(t);
    // Rows without the flag are provided at this point; rows with it have to wait for the picker
    // on the next line.
    EXPECT_EQ(t.provides(n.command), !n.needs_picker);
    // For rows that do not need the picker, this shows that an extra tool does not take the
    // command away.
    picker(t);
    EXPECT_TRUE(t.provides(n.command));
    // The picker alone provides none of them.
    WorkbenchTools only_picker;
    picker(only_picker);
    EXPECT_FALSE(only_picker.provides(n.command));
  }
  // The mode machine's own commands and the shell's need no tool.
  for (const char* c : {"menuMaskLook", "menuEnd", "menuFileOpen", "menuPaletteGray256"}) {
    SCOPED_TRACE(c);
    EXPECT_FALSE(WorkbenchTools::needs_tool(c));
    // Even an empty set of tools provides these commands.
    EXPECT_TRUE(WorkbenchTools{}.provides(c));
  }
  // The hidden 2022 averaging needs its own tool, not the older one.
  WorkbenchTools t;
  // The picker is attached first, so the missing averaging tool is the only thing that can make
  // the check below fail.
  picker(t);
  t.average_vectors = [](const ChosenFiles&) {};
  EXPECT_FALSE(t.provides("menuToolsAverageVectors2022"));
  t.average_vectors_2022 = [](const ChosenFiles&) {};
  EXPECT_TRUE(t.provides("menuToolsAverageVectors2022"));
}

TEST(WorkbenchTools, TheMainWindowEnablesACommandOnlyWithItsTool) {
  platform::ScriptedDialogs dialogs;
  CannedHeaders headers;
  FakeDisplay display;
  WorkbenchSettings settings;
  ImageSession session(dialogs, headers, display, settings);
  MainWindowLogic window(dialogs, settings, session, display);
  window.load_window();
  // A display that claims a registry command does not make it available: the tool decides.
  display.commands = {"menuEditStat"};
  // No tool is attached yet, so each row must be refused, including menuEditStat, which the
  // display has just claimed.
  for (const Need& n : kNeeds) {
    SCOPED_TRACE(n.command);
    EXPECT_FALSE(window.available(n.command));
    EXPECT_FALSE(window.enabled(n.command));
  }
  // Attached after load_window: the window looks at its tools when asked, so the change shows at
  // the next query without loading again.
  window.tools().statistics = [] {};
  EXPECT_TRUE(window.available("menuEditStat"));
  EXPECT_TRUE(window.enabled("menuEditStat"));
  // Attaching the statistics tool must not open a command that needs a different one.
  EXPECT_FALSE(window.available("menu3D"));
}

}  // namespace
}  // namespace telk::imagebench
