/*
 * Checks how file extensions are tied to a program through the XDG desktop files: a type's default
 * programs in mimeapps.list, a .desktop entry per type key and, for types of its own, a MIME
 * package. The fixture redirects the two XDG folders into a scratch folder, so the calls under
 * test write there and the tests compare the resulting text exactly. The tests register, query and
 * then remove an association, looking at the files after each step. What other programs have
 * registered must survive this, and so must a second type that shares the same entry.
 */
#include "platform/file_associations.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "tools/testsupport/test_support.hpp"

namespace telk::platform {
namespace {

namespace fs = std::filesystem;
using telk::testing::read_file;
using telk::testing::ScratchDir;
using telk::testing::write_file;

// Points the XDG folders into a scratch folder for the life of the fixture.
class AssociationFixture : public ::testing::Test {
 protected:
  // Only the variables are set here; neither folder is created, so a test can tell from their
  // absence that a refused call wrote nothing.
  void SetUp() override {
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
      const char* old = std::getenv(name);
      // The value is copied because a later setenv may invalidate the pointer from getenv. nullopt
      // marks a variable that was unset, which differs from one set to empty.
      saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    }
    ::setenv("XDG_CONFIG_HOME", config().c_str(), 1);
    ::setenv("XDG_DATA_HOME", data().c_str(), 1);
  }
  // Puts back each saved value and unsets what was unset before, so later tests in the same
  // process don't see the scratch paths.
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }
  fs::path config() const { return dir / "config"; }
  fs::path data() const { return dir / "data"; }
  fs::path mimeapps() const { return config() / "mimeapps.list"; }
  fs::path entry(const std::string& key) const { return data() / "applications" / (key + ".desktop"); }

  ScratchDir dir;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(MimeTypes, StandardForFitsOwnForTheRest) {
  EXPECT_EQ(mime_type_for_extension(".fits"), "image/fits");
  EXPECT_EQ(mime_type_for_extension("FITS"), "image/fits");
  EXPECT_EQ(mime_type_for_extension(".TAB"), "application/x-telk-tab");
  EXPECT_EQ(mime_type_for_extension(".200"), "application/x-telk-200");
  // A slash cannot be part of the subtype, so the result is empty, as it is for no extension at
  // all.
  EXPECT_EQ(mime_type_for_extension(".a/b"), "");
  EXPECT_EQ(mime_type_for_extension(""), "");
}

TEST_F(AssociationFixture, FitsGoesToTheLauncherAndBackKeepingOthers) {
  // ds9 starts as the default for FITS, so the test can show that TELK.desktop is put in front of
  // it rather than in its place.
  const std::string before =
      "[Added Associations]\nimage/png=viewer.desktop;\n\n[Default Applications]\nimage/fits=ds9.desktop;\n"
      "text/plain=gedit.desktop;\n";
  fs::create_directories(config());
  write_file(mimeapps(), before);
  fs::create_directories(data() / "applications");
  write_file(entry("ds9"), "[Desktop Entry]\nName=ds9\nExec=ds9 %f\nMimeType=image/fits;\n");

  ASSERT_TRUE(associate(".fits", "TELK", "TELK software data file", "/opt/telk suite/telk").ok());
  EXPECT_EQ(read_file(mimeapps()),
            "[Added Associations]\nimage/png=viewer.desktop;\n\n[Default Applications]\n"
            "image/fits=TELK.desktop;ds9.desktop;\ntext/plain=gedit.desktop;\n");
  // The program path holds a blank, hence the quotes around it; %f stays outside them as an
  // argument of its own.
  EXPECT_EQ(read_file(entry("TELK")),
            "[Desktop Entry]\nType=Application\nName=TELK software data file\n"
            "Exec=\"/opt/telk suite/telk\" %f\nMimeType=image/fits;\nNoDisplay=true\nTerminal=false\n"
            "X-Telk-Type-Key=TELK\n");
  EXPECT_TRUE(is_associated(".FITS", "TELK"));
  EXPECT_FALSE(is_associated(".fits", "telk"));  // the type name compares exactly
  EXPECT_FALSE(is_associated(".tab", "TELK"));

  // Registering again (the options dialog does so when it finds the association) changes nothing.
  ASSERT_TRUE(associate(".fits", "TELK", "TELK software data file", "/opt/telk suite/telk").ok());
  EXPECT_EQ(read_file(mimeapps()),
            "[Added Associations]\nimage/png=viewer.desktop;\n\n[Default Applications]\n"
            "image/fits=TELK.desktop;ds9.desktop;\ntext/plain=gedit.desktop;\n");

  ASSERT_TRUE(deassociate(".fits").ok());
  // Only TELK.desktop is taken out of the list, so ds9 is first again and the file matches its old
  // text byte for byte.
  EXPECT_EQ(read_file(mimeapps()), before);
  EXPECT_FALSE(fs::exists(entry("TELK")));
  EXPECT_TRUE(fs::exists(entry("ds9")));  // another program's entry is never removed
  EXPECT_FALSE(is_associated(".fits", "TELK"));
  ASSERT_TRUE(deassociate(".fits").ok());  // nothing of ours left: nothing changes
  EXPECT_EQ(read_file(mimeapps()), before);
}

TEST_F(AssociationFixture, NewFilesAndQuotedProgramPath) {
  ASSERT_TRUE(associate("fits", "TELK", "TELK software data file", "/opt/a$b\"c%d\\e").ok());
  EXPECT_EQ(read_file(mimeapps()), "[Default Applications]\nimage/fits=TELK.desktop;\n");
  const std::string entry_text = read_file(entry("TELK"));
  // Two layers of escaping add up here. Quoting the argument turns $ into \$, and the string rules
  // of desktop files then double each backslash, giving \\$ in the file. A backslash in the path
  // therefore ends up as four, while a percent sign is doubled so that it isn't read as a field
  // code.
  EXPECT_NE(entry_text.find("\nExec=\"/opt/a\\\\$b\\\\\"c%%d\\\\\\\\e\" %f\n"), std::string::npos) << entry_text;
  ASSERT_TRUE(deassociate("fits").ok());
  // With no program left for the type its whole line goes, but the group heading stays.
  EXPECT_EQ(read_file(mimeapps()), "[Default Applications]\n");
}

TEST_F(AssociationFixture, RefusesNamesThatWouldBecomePaths) {
  EXPECT_FALSE(associate("", "TELK", "d", "/p").ok());
  EXPECT_FALSE(associate(".t b", "TELK", "d", "/p").ok());
  // Joined into the entry path, this key would climb out of the applications folder.
  EXPECT_FALSE(associate(".fits", "../TELK", "d", "/p").ok());
  EXPECT_FALSE(associate(".fits", "", "d", "/p").ok());
  EXPECT_FALSE(fs::exists(config()));
  EXPECT_FALSE(fs::exists(data()));
}

TEST_F(AssociationFixture, OwnTypesForTabAnd200SharingOneEntry) {
  // The globs2 file read below is generated by this tool from the XML packages.
  TELK_REQUIRE_PEER("update-mime-database");
  ASSERT_TRUE(associate(".TAB", "TELK20t", "TELK software data file", "/opt/telk/telk20t").ok());
  ASSERT_TRUE(associate(".200", "TELK20t", "TELK software data file", "/opt/telk/telk20t").ok());
  EXPECT_EQ(read_file(data() / "mime" / "packages" / "telk-tab.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
            "  <mime-type type=\"application/x-telk-tab\">\n"
            "    <comment>TELK software data file</comment>\n"
            "    <glob pattern=\"*.tab\"/>\n"
            "  </mime-type>\n"
            "</mime-info>\n");
  // The MIME database that desktop programs read knows both types.
  std::string globs = read_file(data() / "mime" / "globs2");
  EXPECT_NE(globs.find("application/x-telk-tab:*.tab"), std::string::npos) << globs;
  EXPECT_NE(globs.find("application/x-telk-200:*.200"), std::string::npos) << globs;
  // The second call with the same key adds its type to the entry instead of overwriting it; the
  // line breaks in the search text pin the whole line.
  EXPECT_NE(read_file(entry("TELK20t")).find("\nMimeType=application/x-telk-tab;application/x-telk-200;\n"),
            std::string::npos);
  EXPECT_EQ(read_file(mimeapps()),
            "[Default Applications]\napplication/x-telk-tab=TELK20t.desktop;\n"
            "application/x-telk-200=TELK20t.desktop;\n");
  EXPECT_TRUE(is_associated(".tab", "TELK20t"));
  EXPECT_TRUE(is_associated(".200", "TELK20t"));

  // Removing ".TAB" keeps ".200" working: the shared entry only loses the one type.
  ASSERT_TRUE(deassociate(".TAB").ok());
  EXPECT_FALSE(is_associated(".tab", "TELK20t"));
  EXPECT_TRUE(is_associated(".200", "TELK20t"));
  EXPECT_NE(read_file(entry("TELK20t")).find("\nMimeType=application/x-telk-200;\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(data() / "mime" / "packages" / "telk-tab.xml"));
  // Read again because removal has to rebuild the database as well as delete the XML package.
  globs = read_file(data() / "mime" / "globs2");
  EXPECT_EQ(globs.find("application/x-telk-tab"), std::string::npos) << globs;
  EXPECT_NE(globs.find("application/x-telk-200:*.200"), std::string::npos) << globs;
}

}  // namespace
}  // namespace telk::platform
