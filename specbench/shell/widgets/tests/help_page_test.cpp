// The help pages beside the programs: every help context the programs open is an anchor of each page, and the
// pages are plain HTML.
#include <gtest/gtest.h>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/shell/help_file.hpp"
#include "specbench/velocity/classic_ccf.hpp"
#include "specbench/velocity/rv_template_builder.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

TEST(HelpPage, EveryContextIsAnAnchorOfBothPages) {
  const std::filesystem::path bin = telk::testing::build_dir() / "bin";
  for (const Edition e : {Edition::Telk30, Edition::Classic}) {
    const std::filesystem::path page = HelpFilePath(bin, e);
    SCOPED_TRACE(page.string());
    ASSERT_TRUE(std::filesystem::exists(page));
    const std::string html = telk::testing::read_file(page);
    for (const int context : {kOptionsHelpContext, kTemplateHelpContext, kFreeHelpContext, kGridHelpContext}) {
      EXPECT_NE(html.find("id=\"context-" + std::to_string(context) + "\""), std::string::npos) << context;
      // The address the browser gets names that anchor.
      platform::ScriptedDialogs dialogs;
      std::vector<std::string> started;
      OpenHelp(page, context, dialogs, [&](const std::string& program, const std::vector<std::string>& args) {
        started.push_back(program + " " + args.at(0));
        return std::error_code();
      });
      EXPECT_TRUE(dialogs.records().empty());
      ASSERT_EQ(started.size(), 1u);
      EXPECT_EQ(started[0], "xdg-open file://" + page.lexically_normal().string() + "#context-" +
                                std::to_string(context));
    }
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_NE(html.find("</html>"), std::string::npos);
  }
}

// The spectrum workbench's page lists the spectrum window's keys as the window's own key help states them, and a
// road for each main job.
TEST(HelpPage, KeysAndRoadsOfTheSpectrumWindow) {
  const std::string html = telk::testing::read_file(HelpFilePath(telk::testing::build_dir() / "bin", Edition::Telk30));
  EXPECT_NE(html.find("id=\"keys\""), std::string::npos);
  EXPECT_NE(html.find("id=\"roads\""), std::string::npos);
  EXPECT_NE(html.find("Tab, PgUp and the period key - next order; PgDn and the comma key - previous order"),
            std::string::npos);
  for (const char* job : {"Continuum:", "Equivalent width:", "Gaussian fit:", "Dispersion solution:", "Velocity:",
                          "Averaging:"})
    EXPECT_NE(html.find(std::string("<li>") + job), std::string::npos) << job;
}

// Windows only telk20t has.
TEST(HelpPage, ClassicContextsAreAnchorsOfTheClassicPage) {
  const std::string html = telk::testing::read_file(HelpFilePath(telk::testing::build_dir() / "bin", Edition::Classic));
  for (const int context : {kCcfHelpContext})
    EXPECT_NE(html.find("id=\"context-" + std::to_string(context) + "\""), std::string::npos) << context;
}

}  // namespace
}  // namespace telk::specbench
