// The file-group picker on the real header reader: jobs and their filters, .100 files, sizes from files, the
// header box, removing and closing.
#if defined(TELK_HAVE_FITSHEADER)
#include "imagebench/shell/file_picker.hpp"

#include <gtest/gtest.h>

#include "imagebench/fitsheader/fits_module.hpp"
#include "imagebench/shell/fitsheader_access.hpp"
#include "imagebench/shell/tests/shell_fakes.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "platform/profile.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::imagebench {
namespace {

using telk::testing::ScratchDir;
using telk::testing::write_file;
using testing::header_block;

// Builds one header and a single 2880-byte block of zeros, whatever n1 and n2 say, so a test can
// rely on the header facts but not on the amount of data. Numbers are right-justified to 20
// characters after the ten of the keyword part: 100 gets 17 blanks and ends in column 30. An empty
// object leaves the OBJECT card out.
std::string image_file(int n1, int n2, const std::string& object, int extra_cards = 0) {
  std::vector<std::string> cards{"SIMPLE  =                    T", "BITPIX  =                   16",
                                 "NAXIS   =                    2", "NAXIS1  = " + std::string(20 - std::to_string(n1).size(), ' ') + std::to_string(n1),
                                 "NAXIS2  = " + std::string(20 - std::to_string(n2).size(), ' ') + std::to_string(n2),
                                 "BZERO   =                32768"};
  if (!object.empty()) cards.push_back("OBJECT  = '" + object + "'");
  for (int i = 0; i < extra_cards; ++i) cards.push_back("COMMENT card " + std::to_string(i));
  return header_block(cards) + std::string(2880, '\0');
}

// Builds a .100 file: the name padded or cut to ten characters, orders and pixels as 16-bit
// numbers with the low byte first, then data_bytes zeros. 2048 pixels become the bytes 0x00 0x08.
// The header is thus 14 bytes, and data_bytes is free so that a test can give too little or too
// much data.
std::string spectrum100(const std::string& name, int orders, int pixels, std::size_t data_bytes) {
  std::string s = name;
  s.resize(10, ' ');
  s += static_cast<char>(orders & 0xFF);
  s += static_cast<char>((orders >> 8) & 0xFF);
  s += static_cast<char>(pixels & 0xFF);
  s += static_cast<char>((pixels >> 8) & 0xFF);
  s += std::string(data_bytes, '\0');
  return s;
}

// Wires the picker logic to a scratch folder and the real header reader. Members are built in the
// order they are declared, so chosen, headers, dialogs and settings must stay above logic. The
// module callback holds this, so a Picker must not be copied or moved.
struct Picker {
  ScratchDir dir;
  platform::ScriptedDialogs dialogs;
  FitsModule module{[this](std::string_view t) { dialogs.message(std::string(t)); }};
  FitsPickerHeaders headers{module};
  WorkbenchSettings settings;
  ChosenFiles chosen;
  FilePickerLogic logic{chosen, headers, dialogs, settings};
  Picker() {
    settings.ini_path = dir / "telk.ini";
    settings.DefaultPath = dir.path().string() + "/";
  }
  // Selects the listed files by name.
  std::set<int> rows(const std::vector<std::string>& names) const {
    // The result holds zero-based places in the present listing, unlike the chosen entries, which
    // count from 1. Ask again after the listing changes; a name that is not listed adds nothing.
    std::set<int> r;
    for (std::size_t i = 0; i < logic.listed().size(); ++i)
      for (const auto& n : names)
        if (logic.listed()[i] == n) r.insert(static_cast<int>(i));
    return r;
  }
};

TEST(FilePicker, JobsTakeTheirFilesWithTheirHeaderFacts) {
  Picker p;
  write_file(p.dir / "a.fits", image_file(100, 50, "Vega"));
  write_file(p.dir / "noobj.fits", image_file(7, 3, ""));
  write_file(p.dir / "tall.fits", image_file(10, 40000, "Tall"));
  // The data need 2 bytes for each pixel of each order: s.100 has exactly 20480, long.100 has 100
  // where 12 would do, and trunc.100 has 100 where 20480 are needed. short.100 ends at byte 12,
  // inside the 14-byte header, and zero.100 has no orders.
  write_file(p.dir / "s.100", spectrum100("HD 12345", 5, 2048, 2 * 5 * 2048));
  write_file(p.dir / "long.100", spectrum100("Longer", 2, 3, 100));
  write_file(p.dir / "short.100", std::string(12, 'x'));
  write_file(p.dir / "trunc.100", spectrum100("Cut", 5, 2048, 100));
  write_file(p.dir / "zero.100", spectrum100("Zero", 0, 2048, 10));
  write_file(p.dir / "notes.txt", "hello");
  p.chosen.job = std::string(kJobStatistics);
  p.logic.load();
  EXPECT_EQ(p.logic.caption(), "Select File(s) to get Statistic");
  EXPECT_EQ(p.logic.pattern_box(), "*.*");
  EXPECT_EQ(p.chosen.pattern, "*.*");
  EXPECT_EQ(p.logic.number_boxes(), (std::array<std::string, 3>{"0", "0", "0"}));
  p.logic.add_selected(p.rows({"a.fits", "noobj.fits", "tall.fits", "s.100", "long.100", "short.100", "trunc.100",
                               "zero.100", "notes.txt"}));
  // Nine files are offered and four stay: surplus data is accepted, while tall.fits with its 40000
  // rows, short.100, trunc.100, zero.100 and notes.txt are dropped without a message.
  ASSERT_EQ(p.chosen.count(), 4);
  struct Expect {
    const char* name;
    const char* object;
    int hl, n1, n2;
    double bitpix, bscale, bzero;
  };
  // Entries stand in listing order, not in the order given to rows(). For a .100 file naxis1 is
  // the pixels and naxis2 the orders, and the name keeps its padding to ten characters.
  const Expect expect[] = {{"a.fits", "Vega", 2880, 100, 50, 16, 1.0, 32768},
                           {"long.100", "Longer    ", 14, 3, 2, 16, 1.0, 0},
                           {"noobj.fits", "NoName", 2880, 7, 3, 16, 1.0, 32768},
                           {"s.100", "HD 12345  ", 14, 2048, 5, 16, 1.0, 0}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(expect[i].name);
    const ChosenFile& f = p.chosen.entry(i + 1);
    EXPECT_EQ(f.path, (p.dir / expect[i].name).string());
    EXPECT_EQ(f.object, expect[i].object);
    EXPECT_EQ(f.header_length, expect[i].hl);
    EXPECT_EQ(f.naxis1, expect[i].n1);
    EXPECT_EQ(f.naxis2, expect[i].n2);
    EXPECT_EQ(f.bitpix, expect[i].bitpix);
    EXPECT_EQ(f.bscale, expect[i].bscale);
    EXPECT_EQ(f.bzero, expect[i].bzero);
  }
  // The same files again: each is chosen once.
  p.logic.add_selected(p.rows({"a.fits", "s.100"}));
  EXPECT_EQ(p.chosen.count(), 4);
  // Clicking entry 4 shows the .100 facts; OK keeps the pattern box.
  p.logic.click_chosen(4);
  EXPECT_EQ(p.logic.caption(), "4:" + (p.dir / "s.100").string());
  EXPECT_EQ(p.logic.number_boxes(), (std::array<std::string, 3>{"14", "2048", "5"}));
  p.logic.set_pattern("*.fits;*.100");
  // With two patterns the listing goes pattern by pattern, so long.100 now follows tall.fits,
  // whereas under *.* it came before noobj.fits.
  EXPECT_EQ(p.logic.listed(), (std::vector<std::string>{"a.fits", "noobj.fits", "tall.fits", "long.100", "s.100",
                                                        "short.100", "trunc.100", "zero.100"}));
  EXPECT_TRUE(p.logic.ok());
  EXPECT_EQ(p.chosen.pattern, "*.fits;*.100");
  EXPECT_TRUE(p.dialogs.texts().empty()) << p.dialogs.transcript();
}

TEST(FilePicker, TheExtractJobPassesOverVariantsAndTheKeckJobReadsNothing) {
  Picker p;
  // Five of the six are passed over: the endings _v, _i, _clv and _cli, and the name without an
  // extension. The ending _cl is kept.
  for (const char* n : {"a_v.fits", "a_i.fits", "a_clv.fits", "a_cli.fits", "a_cl.fits", "noext"})
    write_file(p.dir / n, image_file(10, 10, "X"));
  p.chosen.job = std::string(kJobExtract);
  p.logic.load();
  p.logic.add_selected(p.rows({"a_v.fits", "a_i.fits", "a_clv.fits", "a_cli.fits", "a_cl.fits", "noext"}));
  EXPECT_EQ(p.logic.chosen_paths(), std::vector<std::string>{(p.dir / "a_cl.fits").string()});
  // The ending is looked for before the last dot, so b.c_v counts; a folder called a_v does not
  // make its files count.
  EXPECT_TRUE(extract_job_skips("b.c_v.fits"));
  EXPECT_FALSE(extract_job_skips("a_v/b.fits.x"));

  Picker k;
  write_file(k.dir / "t.tbl", "col1 col2\n1 2\n");
  k.chosen.job = std::string(kJobKeckTbl);
  k.logic.load();
  EXPECT_TRUE(k.logic.keck());
  k.logic.add_selected(k.rows({"t.tbl"}));
  ASSERT_EQ(k.chosen.count(), 1);
  // The Keck job takes the table without header facts: the object is empty and the sizes are 0,
  // but bscale is still 1.
  const ChosenFile& f = k.chosen.entry(1);
  EXPECT_EQ(f.object, "");
  EXPECT_EQ(f.header_length, 0);
  EXPECT_EQ(f.naxis1, 0);
  EXPECT_EQ(f.naxis2, 0);
  EXPECT_EQ(f.bscale, 1.0);
  k.logic.click_chosen(1);
  EXPECT_EQ(k.logic.header_text(), "col1 col2\n1 2\n");
}

TEST(FilePicker, TheBintableJobTakesOnlyBinaryTables) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  Picker p;
  // t.fits has an empty primary header and a table extension, img.fits only a primary image, so
  // being proper FITS is not enough to be chosen.
  const auto made = telk::testing::run_python(
      "import sys, numpy as np\nfrom astropy.io import fits\n"
      "c = fits.Column(name='flux', format='E', array=np.arange(4, dtype=np.float32))\n"
      "fits.HDUList([fits.PrimaryHDU(), fits.BinTableHDU.from_columns([c])]).writeto(sys.argv[1])\n"
      "fits.PrimaryHDU(np.zeros((3, 4), dtype=np.int16)).writeto(sys.argv[2])\n",
      {(p.dir / "t.fits").string(), (p.dir / "img.fits").string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  // One order of two pixels needs 4 bytes, so this .100 file is complete and is dropped for its
  // kind, not its size.
  write_file(p.dir / "s.100", spectrum100("S", 1, 2, 4));
  p.chosen.job = std::string(kJobBintable);
  p.logic.load();
  p.logic.add_selected(p.rows({"t.fits", "img.fits", "s.100"}));
  EXPECT_EQ(p.logic.chosen_paths(), std::vector<std::string>{(p.dir / "t.fits").string()});
}

TEST(FilePicker, CheckFileShowsTheHeaderCards) {
  Picker p;
  write_file(p.dir / "small.fits", image_file(10, 10, "S"));
  write_file(p.dir / "big.fits", image_file(10, 10, "B", 500));  // 507 cards: 15 blocks, 43200 bytes
  write_file(p.dir / "x.txt", "not fits");
  p.chosen.job = std::string(kJobStatistics);
  p.logic.load();
  p.logic.check_file();
  EXPECT_EQ(p.dialogs.texts(), std::vector<std::string>{"ERROR: No File selected"});
  p.dialogs.clear();
  struct Case {
    const char* name;
    std::size_t lines;
    const char* boxes0;
  };
  // The box shows whole blocks of cards up to a limit: small.fits gives 2880 / 80 = 36 lines,
  // while big.fits has 43200 / 80 = 540 and is cut at 375. Each line is 80 characters plus CR LF,
  // 82 in all.
  for (const Case& c : {Case{"small.fits", 36, "2880"}, Case{"big.fits", 375, "43200"}}) {
    SCOPED_TRACE(c.name);
    const auto rows = p.rows({c.name});
    p.logic.click_file(*rows.begin());
    p.logic.check_file();
    const std::string& h = p.logic.header_text();
    EXPECT_EQ(h.size(), c.lines * 82);
    EXPECT_EQ(h.substr(0, 32), "SIMPLE  =                    T  ");
    EXPECT_EQ(h.substr(80, 2), "\r\n");
    EXPECT_EQ(p.logic.number_boxes()[0], c.boxes0);
    EXPECT_EQ(p.logic.number_boxes()[1], "10");
  }
  p.logic.click_file(*p.rows({"x.txt"}).begin());
  p.logic.check_file();
  EXPECT_EQ(p.dialogs.texts(), std::vector<std::string>{"File is not FITS"});
}

TEST(FilePicker, RemovingCancelAndThePlaceOfTheDialog) {
  Picker p;
  for (const char* n : {"a.fits", "b.fits", "c.fits"}) write_file(p.dir / n, image_file(10, 10, n));
  // 30.7 is rounded to 31, and the missing FilesGroupWidth gives an empty width, not 0. This file
  // lies in the scratch folder too, and the *.fits pattern keeps it out of the listing.
  write_file(p.settings.ini_path, "[Windowing]\r\nFilesGroupTop=1500\r\nFilesGroupLeft=30.7\r\n");
  p.chosen.job = std::string(kJobStatistics);
  p.chosen.pattern = "*.fits";
  const PickerPlace place = p.logic.load();
  EXPECT_EQ(place.top, 1500);
  EXPECT_EQ(place.left, 31);
  EXPECT_FALSE(place.width.has_value());
  EXPECT_FALSE(p.logic.ok());  // nothing chosen: the dialog stays
  p.logic.add_selected(p.rows({"a.fits", "b.fits", "c.fits"}));
  p.logic.remove_current();  // no current entry: nothing
  EXPECT_EQ(p.chosen.count(), 3);
  // The click sets the current entry that remove_current() needs; after the removal the caption is
  // the job's again.
  p.logic.click_chosen(3);
  p.logic.remove_current();
  EXPECT_EQ(p.logic.chosen_paths(), (std::vector<std::string>{(p.dir / "a.fits").string(), (p.dir / "b.fits").string()}));
  EXPECT_EQ(p.logic.caption(), "Select File(s) to get Statistic");
  p.logic.click_chosen(1);
  p.logic.remove_current();
  EXPECT_EQ(p.logic.chosen_paths(), std::vector<std::string>{(p.dir / "b.fits").string()});
  p.logic.remove_all();
  EXPECT_EQ(p.chosen.count(), 0);
  p.logic.add_selected(p.rows({"c.fits"}));
  EXPECT_EQ(p.chosen.entry(1).object, "c.fits");
  p.logic.cancel();
  EXPECT_EQ(p.chosen.count(), 0);
  // The numbers are top, left and width, stored under the section that load() took the place from.
  p.logic.closing(true, 1200, 300, 9000);
  const platform::Profile ini = platform::Profile::load(p.settings.ini_path);
  EXPECT_EQ(ini.get("Windowing", "FilesGroupTop"), "1200");
  EXPECT_EQ(ini.get("Windowing", "FilesGroupLeft"), "300");
  EXPECT_EQ(ini.get("Windowing", "FilesGroupWidth"), "9000");
  // An empty pattern box lists nothing.
  p.logic.set_pattern("");
  EXPECT_TRUE(p.logic.listed().empty());
}

}  // namespace
}  // namespace telk::imagebench
#endif
