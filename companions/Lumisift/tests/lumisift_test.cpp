// Lumisift's logic on scratch trees: the walk and the exact bytes of the spectra list, object names and their
// list form, the settings and the log beside the list, the start-up correction, both searches, the opening of
// spectra and the compact project read back by the spectrum workbench's project reader.
#include "companions/Lumisift/lumisift.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "platform/gui/scripted_dialogs.hpp"
#include "platform/profile.hpp"
#include "specbench/shell/project_files.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::lumisift {
namespace {

using telk::testing::header;
using telk::testing::read_file;
using telk::testing::ScratchDir;
using telk::testing::value_card;
using telk::testing::write_file;
namespace fs = std::filesystem;

// A one-axis FITS file of four 32-bit floats: 16 bytes of data, filled up to one 2880-byte block.
// The single axis is what makes IsSpectrumFile accept it. An empty `object_card` leaves the card
// out, which the list shows as "Noname".
std::string spectrum(const std::string& object_card) {
  std::vector<std::string> cards = {value_card("SIMPLE", "T"), value_card("BITPIX", "-32"), value_card("NAXIS", "1"),
                                    value_card("NAXIS1", "4")};
  if (!object_card.empty()) cards.push_back(object_card);
  return header(cards) + std::string(2880, '\0');
}

// A fixed time, so that the project's date and time lines can be compared byte for byte. tm_year
// counts from 1900 and tm_mon from 0, so 126 and 11 give "12/14/26"; hour 9 and minute 5 show that
// "09:05" is padded with zeros.
std::tm noon() {
  std::tm t{};
  t.tm_year = 126;
  t.tm_mon = 11;
  t.tm_mday = 14;
  t.tm_hour = 9;
  t.tm_min = 5;
  return t;
}

// One call of the starter, recorded in place of running a program.
struct Started {
  std::string program;
  std::vector<std::string> arguments;
};

// Builds a fresh tree for each test: four FITS files and one .200 file that a walk must find, and
// a hidden folder, a folder link and a text file that it must leave out. Dialogs are scripted, so
// a test queues its answers before the command that asks, and program starts land in `started`.
class LumisiftTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = (dir / "spectra").string();
    fs::create_directories(root + "/Sub1/deeper");
    fs::create_directories(root + "/sub2");
    fs::create_directories(root + "/.hidden");
    write_file(root + "/b.fits", spectrum("OBJECT  = 'HD 12 345'           / the star"));
    // The capital extension checks that the pattern ignores letter case.
    write_file(root + "/A.FITS", spectrum("OBJECT  = 'bd 30 3639'"));
    write_file(root + "/sub2/c.fits", spectrum("OBJECT  = 'M 31    '"));
    write_file(root + "/Sub1/d.200", spectrum("OBJECT  = 'hd_4567'"));
    // Has no OBJECT card, yet must be listed, as "Noname".
    write_file(root + "/Sub1/deeper/e.fits", spectrum(""));
    write_file(root + "/.hidden/f.fits", spectrum("OBJECT  = 'HIDDEN'"));
    write_file(root + "/notes.txt", "not a spectrum");
    // Followed, this link would list d.200 and e.fits a second time and raise the folder count.
    fs::create_directory_symlink(root + "/Sub1", root + "/link");
    // A dialog the test has no answer for fails the test instead of passing unnoticed.
    dialogs.on_unanswered([](const platform::DialogRecord& r) { ADD_FAILURE() << "unanswered: " << r.text; });
  }
  // The result refers to this fixture's dialogs and its starter captures the fixture, so it must
  // not outlive the test. The starter reports success for whatever it is given. Settings are read
  // in start(), so set_ini() has to come before that.
  Lumisift make() {
    return Lumisift(dialogs, ini, [this](const std::string& program, const std::vector<std::string>& arguments) {
      started.push_back({program, arguments});
      return std::error_code();
    });
  }
  void set_ini(const std::string& key, const std::string& value) {
    // A failed ASSERT leaves this helper only; the calling test goes on, marked as failed.
    ASSERT_TRUE(platform::write_profile_string(ini, "Misc", key, value));
  }

  // `dir` must stay declared before `ini`, whose initializer uses it. The settings file does not
  // exist until a test or a command writes it.
  ScratchDir dir;
  std::string root;
  fs::path ini = dir / "Lumisift.ini";
  platform::ScriptedDialogs dialogs;
  std::vector<Started> started;
};

// The expected list of the fixture's tree, with R for its root. The FITS walk comes first: the
// root's own files, then the trees of Sub1 and sub2. The .200 files follow from a walk of their
// own, which is why Sub1/d.200 stands after sub2/c.fits. Names are in list form with one trailing
// blank.
const char* const kList =
    "5\r\n"
    "\"R/A.FITS\",\"BD30 3639 \"\r\n"
    "\"R/b.fits\",\"HD12345 \"\r\n"
    "\"R/Sub1/deeper/e.fits\",\"Noname \"\r\n"
    "\"R/sub2/c.fits\",\"M 31 \"\r\n"
    "\"R/Sub1/d.200\",\"HD4567 \"\r\n";

// Replaces the R of each "R/" and keeps the slash: with root "/tmp/x", "R/b.fits" becomes
// "/tmp/x/b.fits". The search goes on behind the inserted root, so a root that itself contains
// "R/" is not expanded again. The text must hold no other "R/".
std::string with_root(std::string text, const std::string& root) {
  for (std::size_t at = text.find("R/"); at != std::string::npos; at = text.find("R/", at + root.size()))
    text.replace(at, 1, root);
  return text;
}

TEST(ObjectNames, HeaderCardsAndListForm) {
  ScratchDir dir;
  struct Case {
    const char* what;
    std::vector<std::string> cards;
    const char* object;
  };
  // The value runs from the first to the last apostrophe of the card, so the one in "Lyra's"
  // stretches it to "VEGA' / LYRA". Keywords are compared by their beginning: "ENDTIME" ends the
  // header before OBJECT is reached, and "OBJECTS" counts as an OBJECT card.
  const std::vector<Case> cases = {
      {"plain", {"OBJECT  = 'vega    '"}, "VEGA"},
      {"apostrophe in the comment", {"OBJECT  = 'vega' / Lyra's brightest"}, "VEGA' / LYRA"},
      {"END-like keyword first", {"ENDTIME = 5", "OBJECT  = 'vega'"}, "Noname"},
      {"keyword beginning with OBJECT", {"OBJECTS = 'two'"}, "TWO"},
      {"blank value", {"OBJECT  = '    '"}, "Noname"},
      {"no quotes", {"OBJECT  = 12"}, "Noname"},
      {"no OBJECT card", {"EXPTIME = 5"}, "Noname"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(dir / "s.fits", header(c.cards));
    EXPECT_EQ(OBJECT_fromFHD((dir / "s.fits").string()), c.object);
  }
  // A missing file and an empty path give the same word as a header without a name, not an error.
  EXPECT_EQ(OBJECT_fromFHD((dir / "missing.fits").string()), "Noname");
  EXPECT_EQ(OBJECT_fromFHD(""), "Noname");

  struct Name {
    const char* object;
    const char* listed;
  };
  // An HD name loses all its blanks and underscores, a BD name only the separator right after the
  // prefix: "BD_30_3639" keeps its second underscore, and "bd+30 3639" has no separator and is
  // only upper-cased. Other names keep their inner blanks.
  for (const Name& n : std::vector<Name>{{"HD 12 345", "HD12345"},
                                         {"hd_4567", "HD4567"},
                                         {" HD 12345 A ", "HD12345A"},
                                         {"BD 30 3639", "BD30 3639"},
                                         {"BD_30_3639", "BD30_3639"},
                                         {"bd+30 3639", "BD+30 3639"},
                                         {"M 31", "M 31"},
                                         {"Noname", "Noname"}}) {
    SCOPED_TRACE(n.object);
    EXPECT_EQ(ListName(n.object), n.listed);
  }
}

TEST(ListRows, FieldRules) {
  EXPECT_EQ(FormatListRow({"/d/a b.fits", "M 31 "}), "\"/d/a b.fits\",\"M 31 \"");
  // Inside quotes a comma does not end the field and the trailing blank survives, so a row reads
  // back as it was written.
  const ListRow quoted = ParseListRow("\"/d/a, b.fits\",\"M 31 \"");
  EXPECT_EQ(quoted.path, "/d/a, b.fits");
  EXPECT_EQ(quoted.name, "M 31 ");
  // Without quotes the comma ends the field and the blanks around it go.
  const ListRow bare = ParseListRow("  /d/a.fits , VEGA ");
  EXPECT_EQ(bare.path, "/d/a.fits");
  EXPECT_EQ(bare.name, "VEGA");
}

TEST(LogPath, CutAtTheLastDotOfTheFileName) {
  EXPECT_EQ(LogPathOf("/d/all-spectra.txt"), "/d/all-spectra.log");
  // The dot belongs to the folder, not to the file name, so nothing is cut and ".log" is appended.
  EXPECT_EQ(LogPathOf("/d.x/mylist"), "/d.x/mylist.log");
  EXPECT_EQ(LogPathOf("mylist"), "mylist.log");
  EXPECT_EQ(LogPathOf(""), "");
}

TEST_F(LumisiftTest, MakeListWritesTheExactListAndSettings) {
  set_ini("SearchPath", root);  // without the trailing "/": the box gets one
  // A log is there at start, but no DatabasePath is set, so start() must not offer a correction;
  // the check for no dialogs at the end covers this.
  write_file(root + "/all-spectra.log", "old log\r\n");
  // Longer than the new list, so any old bytes left behind would show in the comparison.
  write_file(root + "/all-spectra.txt", std::string(5000, 'x'));  // a longer old list
  Lumisift l = make();
  l.start();
  EXPECT_EQ(l.path_box, root + "/");
  EXPECT_EQ(l.title(), "Lumisift 1.0.12");
  int refreshes = 0;
  // Counts the repaints and checks that the logic is busy whenever it shows progress; the window
  // hides its boxes and menu by that flag.
  l.set_refresh([&] {
    ++refreshes;
    if (l.progress().shown) {
      EXPECT_TRUE(l.busy());
    }
  });
  l.make_list();
  EXPECT_EQ(read_file(root + "/all-spectra.txt"), with_root(kList, root));
  // The count of the whole list (four FITS files and one .200 file), not of its last stage alone.
  EXPECT_EQ(l.label1(), "5 Files found in 4 Directories");
  EXPECT_EQ(l.label2(), "");
  EXPECT_FALSE(l.busy());
  // At least one repaint for each of the five listed files; the exact number is left open.
  EXPECT_GE(refreshes, 5);
  EXPECT_EQ(platform::read_profile_string(ini, "Misc", "SearchPath"), root + "/");
  EXPECT_EQ(l.log_path(), root + "/all-spectra.log");
  // The old log named entries of the list just replaced, so it must go with it.
  EXPECT_FALSE(fs::exists(root + "/all-spectra.log"));
  EXPECT_TRUE(dialogs.records().empty());
}

TEST_F(LumisiftTest, AnEmptyPathBoxMakesNoWalk) {
  // No SearchPath: the box stays empty (no lone "/"), and neither command walks anything.
  Lumisift l = make();
  l.start();
  EXPECT_EQ(l.path_box, "");
  // Each command offers the folder chooser; cancelled, nothing is walked or written.
  dialogs.answer_cancel();
  dialogs.answer_cancel();
  l.names_box = "VEGA";
  l.make_list();
  l.disc_search();
  ASSERT_EQ(dialogs.records().size(), 2u);
  for (const platform::DialogRecord& r : dialogs.records()) {
    EXPECT_EQ(r.kind, platform::DialogKind::Folder);
    EXPECT_EQ(r.caption, "Where are your spectra? Set the Directory");
  }
  EXPECT_EQ(l.label1(), "");
  EXPECT_EQ(l.path_box, "");
  // A cancelled command must not even create the settings file.
  EXPECT_FALSE(fs::exists(ini));

  // A folder chosen there fills the box and the command goes on.
  dialogs.clear();
  // The path is answered without an ending slash; the box must show it with one.
  dialogs.answer_path(root);
  l.make_list();
  EXPECT_EQ(l.path_box, root + "/");
  EXPECT_EQ(read_file(root + "/all-spectra.txt"), with_root(kList, root));

  // A folder without spectra ends in a message that names it as typed, and no list is written.
  fs::create_directories(dir / "empty");
  l.path_box = (dir / "empty").string();
  dialogs.answer(platform::Answer::OK);
  l.make_list();
  EXPECT_EQ(dialogs.texts().back(), "No FITS and 200 files found in " + (dir / "empty").string());
  EXPECT_FALSE(fs::exists(dir / "empty" / "all-spectra.txt"));
}

TEST_F(LumisiftTest, AFolderTypedRelativeGivesFullPaths) {
  // The box holds "spectra" and Lumisift runs in its parent: the list, the settings and the findings name the files
  // by full paths, so that they still hold when Lumisift or telk-fits runs in another folder.
  const fs::path before = fs::current_path();
  // The working folder belongs to the whole process, so it is put back below before the results
  // are checked. No ASSERT stands in between, as it would return early and leave later tests in
  // the scratch folder.
  fs::current_path(dir.path());
  Lumisift l = make();
  l.start();
  l.path_box = "spectra";
  l.make_list();
  EXPECT_EQ(l.path_box, root);
  // Making the list stores the folder with an ending slash though the box shows none; the disc
  // search further down stores it as the box has it.
  EXPECT_EQ(platform::read_profile_string(ini, "Misc", "SearchPath"), root + "/");
  // The dot parts must be resolved too, or the found paths would carry them.
  l.path_box = "./spectra/../spectra";
  l.names_box = "M 31";
  l.disc_search();
  fs::current_path(before);
  EXPECT_EQ(read_file(root + "/all-spectra.txt"), with_root(kList, root));
  EXPECT_EQ(l.path_box, root);
  EXPECT_EQ(platform::read_profile_string(ini, "Misc", "SearchPath"), root);
  EXPECT_EQ(l.list1(), std::vector<std::string>{root + "/sub2/c.fits"});
  EXPECT_TRUE(dialogs.records().empty());
}

TEST_F(LumisiftTest, DatabasePathWithoutADotLogsBesideIt) {
  write_file(dir / "mylist", with_root(kList, root));
  write_file(dir / "mylist.log", root + "/Sub1/d.200\r\n");
  // A file called just "log" must be neither read nor changed: the log of "mylist" is
  // "mylist.log".
  write_file(dir / "log", "someone else's file\r\n");
  set_ini("DatabasePath", (dir / "mylist").string());
  Lumisift l = make();
  // Declining the correction leaves the log in place, as the last check shows.
  dialogs.answer(platform::Answer::No);
  l.start();
  EXPECT_EQ(l.log_path(), (dir / "mylist").string() + ".log");
  EXPECT_EQ(l.label2(), (dir / "mylist").string());
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"There are errors in the list. Perform correction?"});
  EXPECT_EQ(dialogs.records()[0].buttons, platform::MessageButtons::YesNo);
  EXPECT_EQ(read_file(dir / "log"), "someone else's file\r\n");
  EXPECT_EQ(read_file(dir / "mylist.log"), root + "/Sub1/d.200\r\n");
}

TEST_F(LumisiftTest, StartUpCorrectionRewritesTheListThroughItsCopy) {
  // A sixth row that contains the logged path only as the beginning of a folder name, "d.200.bak".
  // It is corrected as well, but only in the extension of its file.
  const std::string list = with_root(kList, root) + "\"" + root + "/Sub1/d.200.bak/x.200\",\"X \"\r\n";
  std::string announced_six = list;
  // The count must cover the added row, since a list with rows beyond its count is refused.
  announced_six.replace(0, 1, "6");
  write_file(root + "/all-spectra.txt", announced_six);
  // Logged in another letter case and followed by a blank line. The blank line must be skipped: an
  // empty text is contained in every path and would turn all rows into .fits rows.
  write_file(root + "/all-spectra.log", root + "/sub1/D.200\r\n\r\n");
  set_ini("SearchPath", root + "/");
  set_ini("DatabasePath", root + "/all-spectra.txt");
  Lumisift l = make();
  dialogs.answer(platform::Answer::Yes);
  l.start();
  // Both rows whose path contains the logged one (letter case aside) now name a .fits file; the others stay.
  std::string expected = announced_six;
  // The closing quote in the searched text keeps the replacement to the row that ends in d.200;
  // without it "/Sub1/d.200.bak" would fit too.
  expected.replace(expected.find("/Sub1/d.200\""), 12, "/Sub1/d.fits\"");
  expected.replace(expected.find("/x.200\""), 7, "/x.fits\"");
  EXPECT_EQ(read_file(root + "/all-spectra.txt"), expected);
  EXPECT_FALSE(fs::exists(root + "/all-spectra.txt.new"));
  // The log is removed once its entries are corrected, so the next start does not ask again.
  EXPECT_FALSE(fs::exists(root + "/all-spectra.log"));
  EXPECT_FALSE(l.splash().shown);
  // One step for each of the six rows; the value stays after the window is hidden.
  EXPECT_EQ(l.splash().value, 6);
}

// A list whose first line is no count (1e30, a negative number, a word), or that holds rows beyond its count, is
// left as it is by the start-up correction, with a message naming it; nothing is dropped.
TEST_F(LumisiftTest, StartUpCorrectionLeavesAListItCannotReadAsItIs) {
  // Cuts off "5" and its line end, leaving the five rows for each case to put its own first line
  // before.
  const std::string rows = with_root(kList, root).substr(3);
  const std::string file = root + "/all-spectra.txt";
  struct Case { std::string first; std::string message; };
  // A lenient number reader would take "1e30" as 1 and drop four rows. The long negative number
  // lies one below the smallest 64-bit integer. With "2" the count is valid, but three of the five
  // rows lie beyond it.
  const Case cases[] = {
      {"1e30", file + ": the first line \"1e30\" is not the number of spectra in the list"},
      {"-9223372036854775809", file + ": the first line \"-9223372036854775809\" is not the number of spectra in the list"},
      {"-3", file + ": the first line \"-3\" is not the number of spectra in the list"},
      {"many", file + ": the first line \"many\" is not the number of spectra in the list"},
      {"2", file + " holds 3 row(s) more than its first line counts; it was not corrected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    const std::string list = c.first + "\r\n" + rows;
    write_file(file, list);
    write_file(root + "/all-spectra.log", root + "/sub1/D.200\r\n");
    set_ini("SearchPath", root + "/");
    set_ini("DatabasePath", file);
    Lumisift l = make();
    // Yes accepts the correction; OK then closes the message that says why it was not done.
    dialogs.answer(platform::Answer::Yes);
    dialogs.answer(platform::Answer::OK);
    l.start();
    EXPECT_EQ(read_file(file), list);
    // The log stays, so its entries are not lost with the refused correction.
    EXPECT_TRUE(fs::exists(root + "/all-spectra.log"));
    ASSERT_FALSE(dialogs.texts().empty());
    EXPECT_EQ(dialogs.texts().back(), c.message);
  }
}

TEST_F(LumisiftTest, DiscSearchReadsTheObjectCards) {
  // The search for "HD 1234" is a plain containment test on the upper-cased card. g.fits matches
  // exactly, h.fits because "HD 12345" begins with the name, i.fits by its comment. j.fits does
  // not, as "HD1234" lacks the blank; blanks are not evened out here as they are in the list.
  write_file(root + "/sub2/g.fits", spectrum("OBJECT  = 'hd 1234'"));
  write_file(root + "/sub2/h.fits", spectrum("OBJECT  = 'HD 12345'"));
  write_file(root + "/sub2/i.fits", spectrum("OBJECT  = 'X'                / was HD 1234 "));
  write_file(root + "/sub2/j.fits", spectrum("OBJECT  = 'HD1234'"));
  Lumisift l = make();
  l.path_box = root;
  // The empty lines must be dropped, since an empty name would be contained in every card.
  l.names_box = "hd 1234\n\n";
  l.disc_search();
  EXPECT_EQ(l.list1(), (std::vector<std::string>{root + "/sub2/g.fits", root + "/sub2/h.fits",
                                                 root + "/sub2/i.fits"}));
  // The fixture's four FITS files and the four added here; the .200 file is not part of this
  // search.
  EXPECT_EQ(l.label1(), "8 Files found in 4 Directories");
  EXPECT_EQ(platform::read_profile_string(ini, "Misc", "SearchPath"), root);  // as typed
  EXPECT_FALSE(l.busy());

  l.names_box.clear();
  dialogs.answer(platform::Answer::OK);
  l.disc_search();
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"No ObjectName specified"});
}

// A 2-D image of the detector (a raw frame of 16-bit integers, a bias-subtracted one of floats) is no spectrum
// though its extension is *.fits: neither list holds it, so that no project opens it as a spectrum of 512 orders.
// Images of orders are listed when their lines carry apertures (the extraction's APNUMn), a wavelength scale
// (linear FITS keywords, IRAF's multispec system) or an FDS file.
TEST_F(LumisiftTest, FramesOfTheDetectorAreNoSpectra) {
  // An image of 512 lines with 8 pixels each. All variants carry the same object name, so only the
  // extra cards can tell a frame from an image of orders.
  const auto image = [](const char* bitpix, std::vector<std::string> extra) {
    std::vector<std::string> cards = {value_card("SIMPLE", "T"), value_card("BITPIX", bitpix),
                                      value_card("NAXIS", "2"), value_card("NAXIS1", "8"),
                                      value_card("NAXIS2", "512"), "OBJECT  = 'HD 12 345'",
                                      "IMAGETYP= 'object  '"};
    cards.insert(cards.end(), extra.begin(), extra.end());
    return header(cards) + std::string(2880 * 3, '\0');
  };
  fs::create_directories(root + "/night");
  // The two frames differ in the pixel type only; neither integers nor floats make them spectra.
  write_file(root + "/night/raw.fits", image("16", {}));
  write_file(root + "/night/raw_z.fits", image("-32", {}));
  write_file(root + "/night/ex.fits", image("-32", {"APNUM1  = '1 1     '", "APNUM2  = '2 2     '"}));
  write_file(root + "/night/lin.fits", image("-32", {value_card("CRVAL1", "5000."), value_card("CDELT1", "0.05")}));
  write_file(root + "/night/ms.fits",
             image("-32", {"WAT0_001= 'system=multispec'", "WAT1_001= 'wtype=multispec label=Wavelength units=angstroms'",
                           "WAT2_001= 'wtype=multispec spec1 = \"1 1 0 5000. 0.05 8 0. 1. 1.\"'"}));
  write_file(root + "/night/fds.fits", image("-32", {"TELK-FDS-FILE = 'fds.fds'"}));
  EXPECT_FALSE(IsSpectrumFile(root + "/night/raw.fits"));
  EXPECT_FALSE(IsSpectrumFile(root + "/night/raw_z.fits"));
  // The extension alone already rules this one out.
  EXPECT_FALSE(IsSpectrumFile(root + "/notes.txt"));
  for (const char* name : {"ex", "lin", "ms", "fds"}) EXPECT_TRUE(IsSpectrumFile(root + "/night/" + name + ".fits")) << name;
  EXPECT_TRUE(IsSpectrumFile(root + "/Sub1/d.200"));

  Lumisift l = make();
  l.path_box = root;
  l.make_list();
  std::string list = with_root(kList, root);
  // Five entries of the fixture and the four images of orders; the two frames are not counted.
  list.replace(0, 1, "9");
  const std::string night = "\"R/night/ex.fits\",\"HD12345 \"\r\n\"R/night/fds.fits\",\"HD12345 \"\r\n"
                            "\"R/night/lin.fits\",\"HD12345 \"\r\n\"R/night/ms.fits\",\"HD12345 \"\r\n";
  // The rows of "night" belong before those of "Sub1", because folders are sorted without regard
  // to letter case; sorted by bytes, the capital S would come first.
  list.insert(list.find("\"" + root + "/Sub1/deeper/e.fits"), with_root(night, root));
  EXPECT_EQ(read_file(root + "/all-spectra.txt"), list);
  EXPECT_EQ(l.label1(), "9 Files found in 5 Directories");

  // The frames carry this name in their headers as well, so their absence from the result is due
  // to the spectrum check, not to the name.
  l.names_box = "HD 12 345";
  l.disc_search();
  EXPECT_EQ(l.list1(), (std::vector<std::string>{root + "/b.fits", root + "/night/ex.fits", root + "/night/fds.fits",
                                                 root + "/night/lin.fits", root + "/night/ms.fits"}));
}

TEST_F(LumisiftTest, FindInListMatchesPathsAndListedNames) {
  const std::string list_file = (dir / "list.txt").string();
  // Four rows for the two names: the first has one name in its path and the other in its listed
  // name, the second matches by listed name. The third is missed because of its blank. The fourth
  // has "vega" in both fields and still counts once, as a row is added once for each matching
  // name.
  write_file(list_file, "4\r\n\"/d/HD1234_r.fits\",\"VEGA \"\r\n\"/d/b.fits\",\"HD1234 \"\r\n"
                        "\"/d/c.fits\",\"HD 1234 \"\r\n\"/d/vega.fits\",\"VEGA \"\r\n");
  Lumisift l = make();
  l.names_box = "HD1234\nvega";
  dialogs.answer_path(list_file);
  l.find_in_list();
  ASSERT_EQ(dialogs.records().size(), 1u);
  EXPECT_EQ(dialogs.records()[0].caption, "Select files list");
  EXPECT_EQ(dialogs.records()[0].filter, "All Files (*.*)|*.*|txt Files(*.txt)|*.txt");
  // Filter numbers begin at 1, so 2 preselects the txt files.
  EXPECT_EQ(dialogs.records()[0].filter_index, 2);
  // Row 1 matches both names, so it stands twice.
  EXPECT_EQ(l.list1(), (std::vector<std::string>{"/d/HD1234_r.fits", "/d/HD1234_r.fits", "/d/b.fits",
                                                 "/d/vega.fits"}));
  EXPECT_EQ(l.list2(), (std::vector<std::string>{"VEGA ", "VEGA ", "HD1234 ", "VEGA "}));
  EXPECT_EQ(l.label1(), "4 rows tested");
  EXPECT_EQ(l.label2(), list_file);
  EXPECT_EQ(platform::read_profile_string(ini, "Misc", "DatabasePath"), list_file);

  // "hd 1234" finds the row listed with its blank only.
  l.names_box = "hd 1234";
  l.find_in_list();  // Label2 names the list: no dialog
  EXPECT_EQ(l.list1(), std::vector<std::string>{"/d/c.fits"});
  EXPECT_EQ(dialogs.records().size(), 1u);

  // A click on Label2 forgets the list: the dialog asks again, and Cancel changes nothing.
  dialogs.answer_cancel();
  l.click_label2();
  EXPECT_EQ(dialogs.records().size(), 2u);
  EXPECT_EQ(l.list1(), std::vector<std::string>{"/d/c.fits"});

  // A box of nothing but line ends holds no names. The list file is asked for first and the
  // missing names are reported after it, so the answers are queued in that order.
  l.names_box = "\n";
  dialogs.answer_path(list_file);
  dialogs.answer(platform::Answer::OK);
  l.click_label2();
  EXPECT_EQ(dialogs.texts().back(), "No OBJECTS to find specified");
}

TEST_F(LumisiftTest, OpeningHandsThePathToTelkFits) {
  // A .200 file that exists but holds nothing, the case that gets logged.
  write_file(root + "/empty.200", "");
  // The third path names a file that is not on the disk and has a blank in its name; it must reach
  // the starter as one argument all the same.
  write_file(dir / "list.txt", "3\r\n\"" + root + "/Sub1/d.200\",\"A \"\r\n\"" + root + "/empty.200\",\"A \"\r\n\"" +
                                   root + "/with blank.fits\",\"A \"\r\n");
  set_ini("DatabasePath", (dir / "list.txt").string());
  Lumisift l = make();
  l.start();
  l.names_box = "A";
  l.find_in_list();
  ASSERT_EQ(l.list1().size(), 3u);
  l.open_entry(0);
  // The empty .200 file is not opened; the .fits file of the same name is handed over in its
  // place, and the .200 path goes to the log.
  l.open_entry(1);
  l.open_entry(2);
  l.open_entry(7);  // no such row: nothing
  ASSERT_EQ(started.size(), 3u);
  for (const Started& s : started) EXPECT_EQ(s.program, "telk-fits");
  EXPECT_EQ(started[0].arguments, std::vector<std::string>{root + "/Sub1/d.200"});
  EXPECT_EQ(started[1].arguments, std::vector<std::string>{root + "/empty.fits"});
  EXPECT_EQ(started[2].arguments, std::vector<std::string>{root + "/with blank.fits"});
  // Only the empty file is logged, not the good .200 file and not the missing .fits file. With
  // this log the next start would offer the correction.
  EXPECT_EQ(read_file(dir / "list.log"), root + "/empty.200\r\n");
}

TEST_F(LumisiftTest, CompactProjectIsReadByTheWorkbench) {
  Lumisift l = make();
  l.path_box = root;
  // "HD 12" is found in the card with 'HD 12 345', "M 31" in that of c.fits; the order of the
  // result is that of the walk.
  l.names_box = "HD 12\nM 31";
  l.disc_search();
  ASSERT_EQ(l.list1(), (std::vector<std::string>{root + "/b.fits", root + "/sub2/c.fits"}));
  const fs::path project = dir / "telk30.p20";
  // An older project with more items and a common window under the same name. Were the new one
  // merged into it, Item3 and CommonWin1 would remain.
  write_file(project, "[100_files_Project]\r\nItems=3\r\nCommon_Windows=1\r\n[Item3]\r\nFile=" + root +
                          "/A.FITS\r\n[CommonWin1]\r\nFile=x.inf\r\n");
  dialogs.answer_path(project);
  // The screen in twips at 15 to the pixel, as for 96 dots per inch: 28800 by 16200.
  l.save_findings(1920 * 15, 1080 * 15, noon());
  ASSERT_EQ(dialogs.records().size(), 1u);
  EXPECT_EQ(dialogs.records()[0].caption, "Save Compact FITS project");
  EXPECT_EQ(dialogs.records()[0].default_text, "telk30.p20");
  EXPECT_EQ(dialogs.records()[0].filter, "All Files (*.*)|*.*|p20 Files(*.p20)|*.p20");

  // Each window gets a third of the screen's width and a quarter of its height: 28800 / 3 = 9600
  // and 16200 / 4 = 4050.
  const std::string item = "CurrentOrder=1\r\nWinState=0\r\nWinLeft=0\r\nWinTop=0\r\nWinWidth=9600\r\nWinHeight=4050\r\n";
  // The object is written as in the header, "HD 12 345", not in the list form "HD12345".
  EXPECT_EQ(read_file(project), "[100_files_Project]\r\nItems=2\r\nDate=12/14/26\r\nTime=09:05\r\n"
                                "[Item1]\r\nObject=HD 12 345\r\nFile=" + root + "/b.fits\r\n" + item +
                                "[Item2]\r\nObject=M 31\r\nFile=" + root + "/sub2/c.fits\r\n" + item);

  // Reads the file with the workbench's own reader, so a key that the two sides spell differently
  // shows up here even if the bytes above are as expected.
  const specbench::ProjectPlan plan = specbench::LoadProject(project, noon());
  ASSERT_TRUE(plan.found);
  EXPECT_TRUE(plan.common.empty());
  ASSERT_EQ(plan.spectra.size(), 2u);
  EXPECT_EQ(plan.spectra[0].File, root + "/b.fits");
  EXPECT_EQ(plan.spectra[1].File, root + "/sub2/c.fits");
  for (const specbench::ProjectSpectrum& s : plan.spectra) {
    EXPECT_EQ(s.CurrentOrder, 1);
    EXPECT_TRUE(s.has_size);
    EXPECT_EQ(s.placement.WinWidth, 9600);
    EXPECT_EQ(s.placement.WinHeight, 4050);
    EXPECT_EQ(s.FF, "");
    EXPECT_EQ(s.LinFile, "");
  }
  EXPECT_FALSE(fs::exists(project.string() + ".log"));

  // A height that does not divide by 4.
  ASSERT_TRUE(l.MakeCompactProject(project, 1920 * 15, 15750, noon()));
  // 15750 / 4 = 3937.5 keeps its fraction, written with a point.
  EXPECT_NE(read_file(project).find("WinHeight=3937.5\r\n"), std::string::npos);
}

}  // namespace
}  // namespace telk::lumisift
