// The group statistics window and the section mover on FITS files and images made here: the table block byte
// for byte, files that are skipped and said so, the moves of the Part's examples, and LastSection.txt.
#if defined(TELK_HAVE_WB_IMAGE) && defined(TELK_HAVE_FITSHEADER)
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "imagebench/image/region_statistics.hpp"
#include "imagebench/shell/group_statistics.hpp"
#include "imagebench/shell/section_mover.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::imagebench {
namespace {

using telk::testing::read_file;
using telk::testing::ScratchDir;
using telk::testing::write_file;

// A FITS file of BITPIX -32 (any other BITPIX: zero data) with the values row by row.
void write_frame(const std::filesystem::path& path, int n1, int n2, const std::vector<float>& values, int bitpix = -32) {
  using telk::testing::value_card;
  // Six cards and END fit in one block, so the header is 2880 bytes long, the length that entry()
  // and the section mover test state.
  std::string bytes = telk::testing::header({"SIMPLE  =                    T", value_card("BITPIX", std::to_string(bitpix)),
                                             "NAXIS   =                    2", value_card("NAXIS1", std::to_string(n1)),
                                             value_card("NAXIS2", std::to_string(n2)), "OBJECT  = 'Flat'"});
  std::string data(static_cast<std::size_t>(n1) * n2 * (std::abs(bitpix) / 8), '\0');
  if (bitpix == -32)
    for (std::size_t k = 0; k < values.size(); ++k) {
      // FITS stores numbers with the high byte first. The unconditional swap is right on a
      // little-endian machine only.
      const std::uint32_t u = __builtin_bswap32(std::bit_cast<std::uint32_t>(values[k]));
      std::memcpy(&data[4 * k], &u, 4);
    }
  // FITS data fill whole blocks of 2880 bytes: 4 x 3 floats are 48 bytes and become 2880, while a
  // length that is already a multiple stays as it is.
  data.resize((data.size() + 2879) / 2880 * 2880, '\0');
  write_file(path, bytes + data);
}

// These facts are given by the caller and not read from the file, so a test can let the entry and
// the file disagree, or list a file that does not exist.
ChosenFile entry(const std::filesystem::path& path, int n1, int n2, int bitpix = -32) {
  ChosenFile f;
  f.path = path.string();
  f.object = "Flat";
  f.header_length = 2880;
  f.naxis1 = n1;
  f.naxis2 = static_cast<std::int16_t>(n2);
  f.bitpix = bitpix;
  return f;
}

// The statistics of columns 1 to 3 and rows 1 to 2 of the first test's values, 10 20 30 and 40 50
// 0.5. The sum is 150.5 and the mean 150.5 / 6 = 25.0833; the maximum 50 is at (2, 2) and the
// minimum 0.5 at (3, 2). The last pair is the flux-weighted centre: x = 281.5 / 150.5 = 1.87 and y
// = 241 / 150.5 = 1.60.
const std::string kLine =
    "         150.5       50.000      2:     2         25.0833         .500      3:     2      18.5753      "
    "14.9167         345.0417        .0127         -1.8056       1.87:      1.60";

class GroupStatistics : public ::testing::Test {
 protected:
  ScratchDir dir;
  std::vector<std::string> module_messages;
  FitsModule fits{[this](std::string_view t) { module_messages.emplace_back(t); }};
  platform::ScriptedDialogs dialogs;
};

TEST_F(GroupStatistics, OneBlockPerRunAndSkippedFilesNamed) {
  // In rows of four, the sevens fill column 4 and row 3, outside the measured rectangle, so a
  // bound that is off by one changes the line.
  const std::vector<float> values = {10, 20, 30, 7, 40, 50, 0.5f, 7, 7, 7, 7, 7};
  write_frame(dir / "a.fits", 4, 3, values);
  write_frame(dir / "b.fits", 4, 3, {}, 8);
  write_file(dir / "c.fits", "not a FITS file at all");
  write_frame(dir / "d.fits", 4, 3, values);
  ChosenFiles chosen;
  // The entry of b.fits says BITPIX -32 although its file says 8. The table below reports 8, so
  // the file's own header decides whether a frame is read.
  for (const char* n : {"a.fits", "b.fits", "c.fits", "d.fits"}) chosen.files.push_back(entry(dir / n, 4, 3));
  GroupStatisticsForm form(chosen, fits, dialogs, true, false);
  form.load(GainBox{2, 9, 1, 9});
  // load() cuts the box to the frame: x2 from 9 to 4 and y2 from 9 to 3.
  EXPECT_EQ(form.corner_texts, (std::array<std::string, 4>{"2", "4", "1", "3"}));
  ASSERT_EQ(form.tree.size(), 4u);
  EXPECT_EQ(form.tree[0].text, (dir / "a.fits").string());
  EXPECT_EQ(form.tree[0].children,
            (std::vector<std::string>{"Object: Flat", "H=2880", "X=4", "Y=3", "BITPIX=-32", "BZERO=0", "BSCALE=1"}));

  form.corner_texts = {"3", "1", "2", "1"};  // swapped before the run
  EXPECT_EQ(form.run(), 2);
  const std::string dash180(180, '-');
  const std::string a = (dir / "a.fits").string(), b = (dir / "b.fits").string(), c = (dir / "c.fits").string(),
                    d = (dir / "d.fits").string();
  // The whole text is compared, line ends included. A skipped file keeps its name line and gets
  // the reason in place of numbers, and d.fits after two skipped files must give the same line as
  // a.fits.
  EXPECT_EQ(form.table, std::string(80, '-') + "\r\n[    1 :     3] dX=3\r\n[    1 :     2] dY=2\r\n" + dash180 +
                            "\r\n" + kRegionStatisticsHeading + "\r\n" + dash180 + "\r\n" + a + "\r\n" + kLine +
                            "\r\n" + b + "\r\n BITPIX=8 is not read (16, 32 and -32 only). Skipped\r\n" + c +
                            "\r\n its FITS header could not be read. Skipped\r\n" + d + "\r\n" + kLine + "\r\n" +
                            dash180 + "\r\n");
  // The unreadable c.fits raises a box of its own; b.fits is mentioned in the table and counted in
  // the closing message.
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"FITS error with " + c,
                                                       "2 of 4 files were skipped (see the table)."}));
  EXPECT_TRUE(form.buttons_enabled);
  // A second run appends its block.
  const std::size_t first = form.table.size();
  form.corner_texts = {"1", "3", "1", "2"};
  form.run();
  EXPECT_EQ(form.table.substr(first, 80), std::string(80, '-'));
}

TEST_F(GroupStatistics, RefusedRectanglesAppendNothing) {
  write_frame(dir / "a.fits", 4, 3, std::vector<float>(12, 1.0f));
  ChosenFiles chosen;
  // Just a.fits is written to disk. The other two need no file, because the rectangle is refused
  // from the sizes in the entries before anything is measured.
  chosen.files = {entry(dir / "a.fits", 4, 3), entry(dir / "small.fits", 2, 3), entry(dir / "low.fits", 4, 1)};
  GroupStatisticsForm form(chosen, fits, dialogs, true, false);
  form.load(GainBox{1, 1, 1, 1});
  // change_corner returns the text the box should show, with the number brought into range. The
  // limits 4 and 3 are the sizes of a.fits, even though small.fits is narrower and low.fits lower;
  // run() finds those misfits later.
  EXPECT_EQ(form.change_corner(1, "9"), "4");
  EXPECT_EQ(form.change_corner(3, "5"), "3");
  EXPECT_EQ(form.change_corner(0, "0"), "1");
  // x from 3 to 3 is a single column, which is too small. The next rectangle ends at x = 3, beyond
  // the 2 columns of small.fits.
  form.corner_texts = {"3", "3", "1", "3"};
  EXPECT_EQ(form.run(), 0);
  form.corner_texts = {"1", "3", "1", "3"};
  EXPECT_EQ(form.run(), 0);
  // With small.fits gone, the same rectangle meets low.fits, whose single row ends before y = 3.
  // The form sees this change because it works on the caller's list, which therefore has to
  // outlive it.
  chosen.files.erase(chosen.files.begin() + 1);
  EXPECT_EQ(form.run(), 0);
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"Too small region", " Xsize bound exceeding",
                                                       " Ysize bound exceeding"}));
  EXPECT_TRUE(form.table.empty());
}

TEST_F(GroupStatistics, TurnedFramesAndAFrameSmallerThanItsEntry) {
  // Read turned (the file's column c, row r at (r, c)), the rectangle is measured on the turned frames; a file
  // whose header is smaller than its entry said is skipped with its sizes, its rows never measured.
  std::vector<float> values(5 * 4);
  // The pattern is not symmetric in rows and columns, so statistics taken from an unturned frame
  // would differ. k = 1 gives 7.25 and k = 2 gives 14 % 11 + 0.25 = 3.25.
  for (std::size_t k = 0; k < values.size(); ++k) values[k] = static_cast<float>((k * 7) % 11) + 0.25f;
  write_frame(dir / "a.fits", 5, 4, values);
  write_frame(dir / "small.fits", 2, 4, std::vector<float>(8, 3.0f));
  // Reversed values give b.fits numbers of its own, so a line left over from a.fits would be
  // noticed.
  write_frame(dir / "b.fits", 5, 4, std::vector<float>(values.rbegin(), values.rend()));
  ChosenFiles chosen;
  for (const char* n : {"a.fits", "small.fits", "b.fits"}) chosen.files.push_back(entry(dir / n, 5, 4));
  GroupStatisticsForm form(chosen, fits, dialogs, true, true);
  form.corner_texts = {"2", "4", "1", "3"};
  EXPECT_EQ(form.run(), 2);
  auto turned_line = [](const std::vector<float>& v) {
    Matrix<float> turned(4, 5);  // 4 columns (the file's rows), 5 rows
    // Builds the expected frame independently of the reader: file row r becomes x and file column
    // c becomes y. For example turned(2, 3) is v[7], the third value of the second file row, 49 %
    // 11 + 0.25 = 5.25.
    for (int r = 1; r <= 4; ++r)
      for (int c = 1; c <= 5; ++c) turned(r, c) = v[static_cast<std::size_t>((r - 1) * 5 + (c - 1))];
    return RegionStatisticsLine(MeasureRegion(turned, 2, 4, 1, 3)) + "\r\n";
  };
  const std::string a = (dir / "a.fits").string(), small = (dir / "small.fits").string(),
                    b = (dir / "b.fits").string();
  // The skipped file is 2 wide and 4 high on disk, so it is reported as 4 x 2 after turning, and
  // its 2 rows do not reach y = 3.
  const std::string body = a + "\r\n" + turned_line(values) + small +
                           "\r\n its image of 4 x 2 does not hold the rectangle. Skipped\r\n" + b + "\r\n" +
                           turned_line(std::vector<float>(values.rbegin(), values.rend()));
  EXPECT_NE(form.table.find(body), std::string::npos) << form.table;
}

// --- section mover --------------------------------------------------------------------------------------------

// An image whose pixel (x, y) holds 10000 y + x, so that a moved pixel tells where it came from.
LoadedImage numbered_image(int n1, int n2) {
  LoadedImage image;
  image.path = "/data/frame.fits";
  image.naxis1 = static_cast<std::int16_t>(n1);
  image.naxis2 = static_cast<std::int16_t>(n2);
  image.pixels = Matrix<float>(static_cast<std::size_t>(n1), static_cast<std::size_t>(n2));
  for (int y = 1; y <= n2; ++y)
    for (int x = 1; x <= n1; ++x) image.pixels(x, y) = static_cast<float>(10000 * y + x);
  return image;
}

// The value numbered_image gives to pixel (x, y): source(3, 2) is 20003. The largest one used
// here, 200030, is far below 2^24, so a float holds each of them exactly and plain equality is
// right.
float source(int x, int y) { return static_cast<float>(10000 * y + x); }

TEST(MoveImageSection, ShiftsAsFromAnUntouchedCopy) {
  struct Case {
    int x1, x2, y1, y2, dx, dy;
  };
  // The shifts run in both directions along each axis, since a move within one array can overwrite
  // pixels it still has to read if it walks the wrong way. The last case has x1 above x2 and must
  // change nothing.
  for (const Case c : {Case{1, 30, 1, 20, 5, 0}, Case{10, 20, 10, 20, -3, -3}, Case{5, 25, 4, 18, 2, 3},
                       Case{5, 25, 4, 18, -2, 3}, Case{5, 25, 4, 18, 4, -1}, Case{20, 10, 1, 20, 2, 0}}) {
    SCOPED_TRACE(std::to_string(c.x1) + " " + std::to_string(c.x2) + " " + std::to_string(c.y1) + " " +
                 std::to_string(c.y2) + " " + std::to_string(c.dx) + " " + std::to_string(c.dy));
    LoadedImage image = numbered_image(30, 20);
    MoveImageSection(image.pixels, c.x1, c.x2, c.y1, c.y2, c.dx, c.dy);
    for (int y = 1; y <= 20; ++y)
      for (int x = 1; x <= 30; ++x) {
        // The rectangle names the pixels that are written, and their values may come from outside
        // it: with 5 25 4 18 and shift 2 3, pixel (5, 4) takes the old (3, 1). A pixel whose
        // source lies off the image keeps its value, as x = 1 to 5 do in the first case.
        const bool inside = x >= c.x1 && x <= c.x2 && y >= c.y1 && y <= c.y2;
        const int sx = x - c.dx, sy = y - c.dy;
        const bool from_image = sx >= 1 && sx <= 30 && sy >= 1 && sy <= 20;
        ASSERT_EQ(image.pixels(x, y), inside && from_image ? source(sx, sy) : source(x, y)) << x << "," << y;
      }
  }
}

class SectionMover : public ::testing::Test {
 protected:
  ScratchDir dir;
  platform::ScriptedDialogs dialogs;
  ImageView view;
  OverlayInputs overlays;
};

TEST_F(SectionMover, AppliesTheListRestoresFromTheFileAndKeepsTheList) {
  // The image on disk: 6 x 4, all 3.
  write_frame(dir / "frame.fits", 6, 4, std::vector<float>(24, 3.0f));
  // Memory holds position numbers while the file holds 3 everywhere, so restored pixels can be
  // told from moves that were merely undone.
  LoadedImage image = numbered_image(6, 4);
  image.path = dir / "frame.fits";
  image.header_length = 2880;
  image.header_naxis1 = 6;
  image.header_naxis2 = 4;
  image.bitpix = -32;
  // One line for each way of not moving follows the first: a zero shift, five numbers instead of
  // six, a blank line, and x1 above x2. The 0 and 5000 of the first line lie outside the 6 x 4
  // image and stand for its full size.
  write_file(dir / "LastSection.txt", "0 5000 0 5000 1 1\r\n1 2 3 4 0 0\r\n1 2 3 4 5\r\n\r\n5 3 1 4 2 0\r\n");
  SectionMoverForm form(image, view, overlays, dialogs, dir / "telk.ini");
  form.load();
  EXPECT_EQ(form.size_label, "Xmax=6 : Ymax=4");
  EXPECT_EQ(form.list_text, "0 5000 0 5000 1 1\r\n1 2 3 4 0 0\r\n1 2 3 4 5\r\n\r\n5 3 1 4 2 0\r\n");
  ASSERT_TRUE(form.do_it());
  EXPECT_TRUE(form.applied);
  // The progress range counts the lines of the list, skipped and blank ones included.
  EXPECT_EQ(form.progress_max, 5);
  EXPECT_FALSE(form.progress_visible);
  // Only the first line moves: the whole image by (1, 1); row 1 and column 1 keep their values.
  for (int y = 1; y <= 4; ++y)
    for (int x = 1; x <= 6; ++x)
      EXPECT_EQ(image.pixels(x, y), (x > 1 && y > 1) ? source(x - 1, y - 1) : source(x, y)) << x << "," << y;
  // The view started without this image, so a bitmap 4 rows high shows that do_it() also drew the
  // result.
  EXPECT_EQ(view.state().bitmap.height(), 4);

  form.restore();
  EXPECT_FALSE(form.applied);
  EXPECT_TRUE(std::all_of(image.pixels.begin(), image.pixels.end(), [](float v) { return v == 3.0f; }));

  // The list is saved whole with CR LF line ends; an emptied list leaves the file alone.
  form.list_text = "1 2 3 4 1 1\n5 6 7 8 -1 0";
  form.query_unload();
  // The bare LF became CR LF, and the last line, typed without an end, received one.
  EXPECT_EQ(read_file(dir / "LastSection.txt"), "1 2 3 4 1 1\r\n5 6 7 8 -1 0\r\n");
  form.list_text.clear();
  form.query_unload();
  EXPECT_EQ(read_file(dir / "LastSection.txt"), "1 2 3 4 1 1\r\n5 6 7 8 -1 0\r\n");
}

TEST_F(SectionMover, ListsWithoutMovesLeaveTheFormReady) {
  LoadedImage image = numbered_image(6, 4);
  SectionMoverForm form(image, view, overlays, dialogs, dir / "telk.ini");
  form.load();
  EXPECT_EQ(form.list_text, "");  // no LastSection.txt
  form.list_text = "\r\n\r\n";
  // A list of blank lines counts as empty: do_it() returns false and applied stays unset.
  EXPECT_FALSE(form.do_it());
  EXPECT_FALSE(form.applied);
  // Lines that are all skipped still apply the list.
  form.list_text = "1 2 3 4 0 0";
  EXPECT_TRUE(form.do_it());
  EXPECT_TRUE(form.applied);
  // Pixel (2, 3) lies inside the listed section, so a zero shift that still moved something would
  // show here.
  EXPECT_EQ(image.pixels(2, 3), source(2, 3));
}

}  // namespace
}  // namespace telk::imagebench
#endif
