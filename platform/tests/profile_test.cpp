/*
 * Pins down how Profile reads, edits and saves INI text, byte for byte. Two tables feed
 * parameterized tests: read cases go through parse() and find(), write cases through parse(),
 * set() and text(), and the written text is parsed again to see that the value comes back. The
 * plain tests beside them cover what does not fit a table row, such as length limits, refused
 * names and removal. The ProfileFile tests work on real files, each in its own ScratchDir, and
 * also watch what surrounds the value: other lines, file mode, links and leftover files.
 */
#include "platform/profile.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "tools/testsupport/test_support.hpp"

namespace telk::platform {
namespace {

using telk::testing::read_file;
using telk::testing::ScratchDir;
using telk::testing::write_file;

// One lookup in one INI text. `expected` is optional because find() tells an absent key (nullopt)
// from a key with nothing after its equals sign (an empty string).
struct ReadCase {
  // Becomes the last part of the test's name, so it must be unique in the table and made of
  // letters and digits.
  const char* name;
  const char* bytes;
  const char* section;
  const char* key;
  std::optional<std::string> expected;
};

// Names match without regard to case and the first match wins. A second section of the same name
// is not merged into the first: with k only in the later [a], looking in A finds nothing. A
// semicolon starts a comment only as the first non-blank character of a line, and quotes are
// removed only when the same kind stands at both ends.
const ReadCase kReadCases[] = {
    {"PlainCrLf", "[Misc]\r\nPalette=3\r\n", "Misc", "Palette", "3"},
    {"PlainLf", "[Misc]\nPalette=3\n", "Misc", "Palette", "3"},
    {"NoFinalLineEnd", "[Misc]\r\nPalette=3", "Misc", "Palette", "3"},
    {"SectionAndKeyIgnoreCase", "[MISC]\nShowPLot=1\n", "misc", "SHOWPLOT", "1"},
    {"BlanksAroundNamesAndValue", "[ Misc ]\n  Key \t=  two words  \n", "Misc", "Key", "two words"},
    {"FirstOfDuplicateKeys", "[A]\nk=1\nK=2\n", "A", "k", "1"},
    {"OnlyFirstOfDuplicateSections", "[A]\nx=1\n[a]\nk=2\n", "A", "k", std::nullopt},
    {"CommentIsNoKey", "[A]\n;k=1\n  ; k=3\nk=2\n", "A", "k", "2"},
    {"LineBeforeAnySectionIsNoKey", "k=1\n[A]\n", "A", "k", std::nullopt},
    {"KeyOfOtherSectionNotSeen", "[A]\nx=1\n[B]\ny=2\n", "B", "x", std::nullopt},
    {"MissingSection", "[A]\nx=1\n", "B", "x", std::nullopt},
    {"EmptyValueIsPresent", "[A]\nk=\n", "A", "k", ""},
    {"ValueKeepsLaterEquals", "[A]\nk=a=b\n", "A", "k", "a=b"},
    {"DoubleQuotesRemoved", "[Path]\nDir=\"/data/night 1/\"\n", "Path", "Dir", "/data/night 1/"},
    {"SingleQuotesRemoved", "[A]\nk='x'\n", "A", "k", "x"},
    {"UnmatchedQuotesKept", "[A]\nk=\"x'\n", "A", "k", "\"x'"},
    {"ByteOrderMarkSkipped", "\xEF\xBB\xBF[Misc]\r\nA=1\r\n", "Misc", "A", "1"},
    {"LineWithoutEqualsIsNoKey", "[A]\nk\nk=5\n", "A", "k", "5"},
    {"KeyWithSemicolonsInside", "[Misc]\r\nPalette(1-BW;2-IBW;3-LOG)=3\r\n", "misc", "palette(1-bw;2-ibw;3-log)", "3"},
    {"InlineSemicolonBelongsToValue", "[A]\nk=5 ; five\n", "A", "k", "5 ; five"},
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// ReadCase. Without it a failure would show the struct as raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ProfileRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ProfileRead, FindsValue) {
  const ReadCase& c = GetParam();
  const Profile profile = Profile::parse(c.bytes);
  EXPECT_EQ(profile.find(c.section, c.key), c.expected);
}

// Without this the TEST_P above has no cases to run. The lambda names each case after its row, so
// a single one can be picked with the filter Cases/ProfileRead.FindsValue/PlainLf.
INSTANTIATE_TEST_SUITE_P(Cases, ProfileRead, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// get() falls back only when the key is absent, so "Empty=" yields an empty string; get_nonempty()
// falls back for both. As a plain TEST this belongs to suite ProfileRead, while the table runs as
// Cases/ProfileRead, so the two different fixtures do not clash.
TEST(ProfileRead, DefaultsForMissingAndEmptyValues) {
  const Profile profile = Profile::parse("[Misc]\nEmpty=\nSet=7\n");
  EXPECT_EQ(profile.get("Misc", "Missing", "dflt"), "dflt");
  EXPECT_EQ(profile.get("Misc", "Empty", "dflt"), "");
  EXPECT_EQ(profile.get("Misc", "Set", "dflt"), "7");
  EXPECT_EQ(profile.get_nonempty("Misc", "Missing", "dflt"), "dflt");
  EXPECT_EQ(profile.get_nonempty("Misc", "Empty", "dflt"), "dflt");
  EXPECT_EQ(profile.get_nonempty("Misc", "Set", "dflt"), "7");
}

// The limit is find()'s third argument, 255 when left out, and npos lifts it. That the last lookup
// returns all 300 characters shows the cut happens on lookup, not in parse().
TEST(ProfileRead, LongValueIsCutAt255Characters) {
  const std::string long_value(300, 'x');
  const Profile profile = Profile::parse("[A]\nk=" + long_value + "\n");
  EXPECT_EQ(profile.find("A", "k"), std::string(255, 'x'));
  EXPECT_EQ(profile.find("A", "k", 10), std::string(10, 'x'));
  EXPECT_EQ(profile.find("A", "k", std::string::npos), long_value);
  // A cut never leaves half of a two-byte character: 254 x, then "é" (2 bytes) across the limit.
  const Profile accented = Profile::parse("[A]\nk=" + std::string(254, 'x') + "\xC3\xA9" + "\n");
  // 254 + 2 = 256 bytes is one over the limit, so the whole character goes and 254 bytes remain,
  // not 255.
  EXPECT_EQ(accented.find("A", "k"), std::string(254, 'x'));
}

// Lists keep the spelling met first: "file" repeats "File" and is dropped, and [ITEM1] repeats
// [Item1]. Key "Late" stands under that repeated header, so keys("item1") does not show it, in
// line with find().
TEST(ProfileRead, ListsSectionsAndKeysOnceInFileOrder) {
  const Profile profile = Profile::parse(
      "; project\r\n[100_files_Project]\r\nItems=2\r\n[Item1]\r\nFile=/a.fits\r\nfile=/dup\r\n;x=1\r\n"
      "CurrentOrder=3\r\n[ITEM1]\r\nLate=1\r\n[Item2]\r\n");
  EXPECT_EQ(profile.section_names(), (std::vector<std::string>{"100_files_Project", "Item1", "Item2"}));
  EXPECT_EQ(profile.keys("item1"), (std::vector<std::string>{"File", "CurrentOrder"}));
  // keys() is empty both for a section without keys and for one that does not exist; has_section()
  // is what tells them apart.
  EXPECT_TRUE(profile.keys("Item2").empty());
  EXPECT_TRUE(profile.keys("Item3").empty());
  EXPECT_TRUE(profile.has_section("ITEM2"));
  EXPECT_FALSE(profile.has_section("Item3"));
}

// One set() call. `after` is the complete expected text, so a change to a neighbouring line fails
// the case as well.
struct WriteCase {
  const char* name;
  const char* before;
  const char* section;
  const char* key;
  const char* value;
  const char* after;
};

// A new key goes after the section's last key line, ahead of blank lines and comments that lead to
// the next header. Added lines take the line end of the file's first line: "[A]\nx=1\r\n" gains
// "y=2\n" although the line before it ends in CR LF. Empty text has no first line and gets CR LF.
const WriteCase kWriteCases[] = {
    {"ReplacesInPlaceKeepingEverythingElse", "; telk settings\r\n[Misc]\r\nA=1\r\nB=2\r\n\r\n[Path]\r\nDir=/x/\r\n",
     "misc", "a", "22", "; telk settings\r\n[Misc]\r\nA=22\r\nB=2\r\n\r\n[Path]\r\nDir=/x/\r\n"},
    {"KeepsBlanksBeforeValue", "[Misc]\n  Key = old  \n", "Misc", "KEY", "new", "[Misc]\n  Key = new\n"},
    {"ReplacesFirstOfDuplicates", "[A]\nk=1\nk=2\n", "A", "K", "9", "[A]\nk=9\nk=2\n"},
    {"AppendsAtEndOfSectionBeforeBlankAndComment", "[A]\nx=1\n\n; next\n[B]\ny=2\n", "A", "z", "3",
     "[A]\nx=1\nz=3\n\n; next\n[B]\ny=2\n"},
    {"AppendsAfterHeaderOfEmptySection", "[A]\n[B]\n", "a", "x", "1", "[A]\nx=1\n[B]\n"},
    {"KeepsSectionSpelling", "[MISC]\r\n", "misc", "Key", "v", "[MISC]\r\nKey=v\r\n"},
    {"CreatesSectionAtEndInFileLineEnds", "[A]\nx=1\n", "B", "y", "2", "[A]\nx=1\n[B]\ny=2\n"},
    {"CreatesSectionAtEndCrLf", "[A]\r\nx=1\r\n", "B", "y", "2", "[A]\r\nx=1\r\n[B]\r\ny=2\r\n"},
    {"EndsUnfinishedLastLineFirst", "[A]\nx=1", "A", "y", "2", "[A]\nx=1\ny=2\n"},
    {"EndsUnfinishedLastLineBeforeNewSection", "[A]\r\nx=1", "B", "y", "", "[A]\r\nx=1\r\n[B]\r\ny=\r\n"},
    {"NewFileUsesCrLf", "", "Windowing", "Top", "1200", "[Windowing]\r\nTop=1200\r\n"},
    {"FirstLineDecidesStyle", "[A]\nx=1\r\n", "A", "y", "2", "[A]\nx=1\r\ny=2\n"},
    {"LineBreaksInValueBecomeBlanks", "[A]\n", "A", "t", "a\r\nb", "[A]\nt=a  b\n"},
    {"KeyBeforeFirstSectionUntouched", "k=1\n[A]\n", "A", "k", "2", "k=1\n[A]\nk=2\n"},
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class ProfileWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(ProfileWrite, ChangesOnlyWhatItMust) {
  const WriteCase& c = GetParam();
  Profile profile = Profile::parse(c.before);
  ASSERT_TRUE(profile.set(c.section, c.key, c.value));
  EXPECT_EQ(profile.text(), c.after);
  // What was written reads back (line breaks stored as blanks).
  std::string expected = c.value;
  // Each break character becomes one blank, so "a\r\nb" is expected back as "a  b" with two
  // blanks.
  for (char& ch : expected) {
    if (ch == '\r' || ch == '\n') ch = ' ';
  }
  // Parses the produced text afresh instead of asking the edited object. The comparison holds only
  // for values that lookup leaves alone, so a new row should not use outer blanks, matching quotes
  // or more than 255 characters.
  EXPECT_EQ(Profile::parse(profile.text()).find(c.section, c.key), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileWrite, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each name would be read back as something else: "a=b" splits at its first equals sign, ";k"
// turns into a comment, a line break starts another line, and a name of blanks is trimmed to
// nothing. set() must return false and leave the text as it was.
TEST(ProfileWrite, RefusesNamesThatCannotBeReadBack) {
  const std::string before = "[A]\nx=1\n";
  const struct {
    const char* section;
    const char* key;
  } refused[] = {{"", "k"}, {"  ", "k"}, {"A]", "k"}, {"A\nB", "k"}, {"A", ""}, {"A", "a=b"},
                 {"A", ";k"}, {"A", "[k"}, {"A", "k\nj"}};
  for (const auto& r : refused) {
    SCOPED_TRACE(std::string(r.section) + "/" + r.key);
    Profile profile = Profile::parse(before);
    EXPECT_FALSE(profile.set(r.section, r.key, "v"));
    EXPECT_EQ(profile.text(), before);
  }
}

// Unlike set(), which changes only the first duplicate, remove() takes out both "k=1" and "K = 3",
// yet leaves the k in [B]. It returns false when there was nothing to remove.
TEST(ProfileWrite, RemovesEveryLineOfAKeyInItsSection) {
  Profile profile = Profile::parse("[A]\r\nk=1\r\n; about x\r\nx=2\r\nK = 3\r\n[B]\r\nk=4\r\n");
  EXPECT_TRUE(profile.remove("a", "K"));
  EXPECT_EQ(profile.text(), "[A]\r\n; about x\r\nx=2\r\n[B]\r\nk=4\r\n");
  EXPECT_FALSE(profile.remove("A", "k"));
  EXPECT_FALSE(profile.remove("C", "x"));
  EXPECT_EQ(profile.text(), "[A]\r\n; about x\r\nx=2\r\n[B]\r\nk=4\r\n");
}

// The setting counts only while the text has no line of its own to copy the style from, so it has
// to be made before the first set().
TEST(ProfileWrite, NewFileLineEndCanBeLf) {
  Profile profile;
  profile.set_line_end_for_new_file("\n");
  ASSERT_TRUE(profile.set("Default Applications", "image/fits", "TELK.desktop;"));
  EXPECT_EQ(profile.text(), "[Default Applications]\nimage/fits=TELK.desktop;\n");
  Profile crlf_file = Profile::parse("[A]\r\n");
  crlf_file.set_line_end_for_new_file("\n");  // a file's own line ends win
  ASSERT_TRUE(crlf_file.set("A", "k", "v"));
  EXPECT_EQ(crlf_file.text(), "[A]\r\nk=v\r\n");
}

TEST(ProfileFile, WriteCreatesFileAndReadsBack) {
  ScratchDir dir;
  const auto ini = dir / "telk-fits.ini";
  EXPECT_EQ(read_profile_string(ini, "Misc", "SilentMode", "False"), "False");
  ASSERT_TRUE(write_profile_string(ini, "Misc", "SilentMode", "True").ok());
  ASSERT_TRUE(write_profile_string(ini, "Path", "DefaultDir", "/data/").ok());
  // Differs from the first write only in case, so it must replace that value and keep the spelling
  // "SilentMode" instead of adding a second key.
  ASSERT_TRUE(write_profile_string(ini, "misc", "SILENTMODE", "False").ok());
  EXPECT_EQ(read_file(ini), "[Misc]\r\nSilentMode=False\r\n[Path]\r\nDefaultDir=/data/\r\n");
  EXPECT_EQ(read_profile_string(ini, "MISC", "silentmode"), "False");
  // No temporary file stays behind.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

// The mixed line ends are the point: the CR LF after [Windowing] and the LF elsewhere must both
// survive, with only 10 turning into 1440.
TEST(ProfileFile, WriteKeepsRestOfFileByteForByte) {
  ScratchDir dir;
  const auto ini = dir / "telk.ini";
  const std::string before =
      "; written by hand\n[Misc]\nDefaultPath=/obs/\nPalette(1-BW;2-IBW;3-LOG)=3\n\n[Windowing]\r\nTop=10\n";
  write_file(ini, before);
  ASSERT_TRUE(write_profile_string(ini, "Windowing", "TOP", "1440").ok());
  EXPECT_EQ(read_file(ini),
            "; written by hand\n[Misc]\nDefaultPath=/obs/\nPalette(1-BW;2-IBW;3-LOG)=3\n\n[Windowing]\r\nTop=1440\n");
}

// The inode number reveals a rewrite even when the content comes out equal. It also shows that "k
// = 5" is not tidied to "K=5" when the value already matches.
TEST(ProfileFile, UnchangedValueWritesNothing) {
  ScratchDir dir;
  const auto ini = dir / "a.ini";
  write_file(ini, "[A]\nk = 5\n");
  struct stat before {};
  ASSERT_EQ(::stat(ini.c_str(), &before), 0);
  ASSERT_TRUE(write_profile_string(ini, "a", "K", "5").ok());
  struct stat after {};
  ASSERT_EQ(::stat(ini.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);  // a rewrite would have renamed a new file into place
  EXPECT_EQ(read_file(ini), "[A]\nk = 5\n");
}

// A folder fails to read as a file even for root, whom file permissions would not stop. If such a
// failure passed for an empty file, the next save would wipe out settings that are still there.
TEST(ProfileFile, UnreadableFileIsNeverReplaced) {
  ScratchDir dir;
  const auto ini = dir / "telk.ini";
  std::filesystem::create_directory(ini);  // a folder in the file's place cannot be read as a file
  write_file(ini / "keep", "x");
  EXPECT_EQ(read_profile_string(ini, "A", "k", "d"), "d");
  EXPECT_FALSE(write_profile_string(ini, "A", "k", "v").ok());
  Profile profile = Profile::load(ini);
  EXPECT_FALSE(profile.loaded());
  // Editing in memory still works after a failed load; it is save() that has to refuse.
  ASSERT_TRUE(profile.set("A", "k", "v"));
  EXPECT_FALSE(profile.save().ok());
  EXPECT_EQ(read_file(ini / "keep"), "x");
}

// Renaming a new file onto the link would replace the link and leave real.ini at its old value, so
// the write has to reach the link's target. The new file must also take over mode 0640 instead of
// a default one.
TEST(ProfileFile, WriteFollowsSymlinkAndKeepsMode) {
  ScratchDir dir;
  const auto real = dir / "real.ini";
  const auto link = dir / "telk.ini";
  write_file(real, "[A]\nk=1\n");
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  std::filesystem::create_symlink(real, link);
  ASSERT_TRUE(write_profile_string(link, "A", "k", "2").ok());
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(read_file(real), "[A]\nk=2\n");
  struct stat st {};
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode carries beside the permissions.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// file() may move to the new path only once save_as() has succeeded. Had it moved on the failed
// attempt, the save() that follows would aim at the folder that does not exist and the edit would
// not reach telk.ini.
TEST(ProfileFile, FailedSaveAsKeepsTheProfilesOwnFile) {
  ScratchDir dir;
  const auto ini = dir / "telk.ini";
  write_file(ini, "[A]\nk=1\n");
  Profile profile = Profile::load(ini);
  ASSERT_TRUE(profile.set("A", "k", "2"));
  EXPECT_FALSE(profile.save_as(dir / "no" / "copy.dcf").ok());
  EXPECT_EQ(profile.file(), ini);
  ASSERT_TRUE(profile.save().ok());
  EXPECT_EQ(read_file(ini), "[A]\nk=2\n");

  ASSERT_TRUE(profile.save_as(dir / "copy.dcf").ok());
  EXPECT_EQ(profile.file(), dir / "copy.dcf");
  EXPECT_EQ(read_file(dir / "copy.dcf"), "[A]\nk=2\n");
}

// The error text has to name the file, and the failed write must not create the folder on the way.
TEST(ProfileFile, WriteToMissingFolderFails) {
  ScratchDir dir;
  const Result written = write_profile_string(dir / "no" / "telk.ini", "A", "k", "v");
  EXPECT_FALSE(written.ok());
  EXPECT_NE(written.message().find("telk.ini"), std::string::npos) << written.message();
  EXPECT_FALSE(std::filesystem::exists(dir / "no"));
}

}  // namespace
}  // namespace telk::platform
