// Batch transformation of FITS images into .200 spectra: astropy's 16-bit frame with BZERO, float spectra with a
// coefficient, overflow, refused BITPIX, "Keep Original", and FDS files written anew.
#include "specbench/files/image_transform.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <functional>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/files/byte_order.hpp"
#include "specbench/files/save_fits_or_200.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/immutable_file.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

namespace fs = std::filesystem;
using telk::testing::read_file;
using telk::testing::value_card;
using telk::testing::write_file;

GroupFileTable table_of(const std::vector<fs::path>& paths) {
  GroupFileTable t;
  for (const fs::path& p : paths) {
    GroupFileRow row;
    row.path = p.string();
    ReadGroupHeaderSummary(row.summary, p, Edition::Classic);
    t.append(row);
  }
  return t;
}

TEST(ImageTransform, SixteenBitFrameWithBzeroGivesRawPlus32768) {
  TELK_REQUIRE_PYTHON_MODULE("astropy, numpy");
  telk::testing::ScratchDir dir;
  const fs::path p = dir / "frame.fits";
  const auto made = telk::testing::run_python(R"(
import sys, numpy as np
from astropy.io import fits
rng = np.random.default_rng(7)
d = rng.integers(0, 65536, size=(40, 2048)).astype(np.uint16)
fits.PrimaryHDU(d).writeto(sys.argv[1])
)",
                                              {p.string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const std::string before = read_file(p);
  platform::ScriptedDialogs dialogs;
  dialogs.on_unanswered([](const platform::DialogRecord& r) { ADD_FAILURE() << r.text; });
  std::vector<std::string> log;
  ImageTransformOptions o;
  o.create_fds = true;
  const GroupFileTable files = table_of({p});
  ASSERT_EQ(files.row(1).summary.bitpix, 16);
  EXPECT_EQ(TransformImagesTo200(files, o, dialogs, [&](const std::string& t) { log.push_back(t); }), 0);
  const std::vector<std::string> expected = {"Processing " + p.string(), " Reading Done ", " SwapBytes Done ",
                                             " BITPIX= 16", " BIZERO = 32768", " BSCALE = 1", " Writing Done ",
                                             " Renaming Done ", " Creating FDS " + p.string() + ".fds",
                                             " Done " + p.string() + ".fds"};
  EXPECT_EQ(log, expected);
  EXPECT_EQ(read_file(p), before);  // "Keep Original": the input as it was
  const std::string out = read_file(p.string() + ".200");
  ASSERT_EQ(out.size(), 2880u + 2048u * 40u * 4u);
  // The header keeps its length; BITPIX reads 32 where it read 16 and BZERO 0 in its value's last column.
  const auto cards = telk::testing::cards_until_end(out);
  const auto old_cards = telk::testing::cards_until_end(before);
  ASSERT_EQ(cards.size(), old_cards.size());
  for (size_t i = 0; i < cards.size(); ++i) {
    SCOPED_TRACE(old_cards[i]);
    if (old_cards[i].rfind("BITPIX", 0) == 0) {
      std::string want = old_cards[i];
      want.replace(want.find("16"), 2, "32");
      want.replace(want.find('/') + 1, std::string::npos, std::string(79 - want.find('/'), ' '));
      EXPECT_EQ(cards[i], want);
    } else if (old_cards[i].rfind("BZERO", 0) == 0) {
      EXPECT_EQ(cards[i].substr(0, 30), "BZERO   =                    0");
      EXPECT_EQ(cards[i].substr(30), old_cards[i].substr(30));
    } else {
      EXPECT_EQ(cards[i], old_cards[i]);
    }
  }
  const auto check = telk::testing::run_python(R"(
import sys, numpy as np
from astropy.io import fits
with fits.open(sys.argv[1], do_not_scale_image_data=True) as h:
    raw = h[0].data.astype(np.int64)
d = np.fromfile(sys.argv[2], dtype='<i4', offset=2880).reshape(40, 2048)
print(int(np.count_nonzero(d != raw + 32768)), int(raw.min()) < 0)
)",
                                               {p.string(), p.string() + ".200"});
  ASSERT_EQ(check.exit_code, 0) << check.err;
  EXPECT_EQ(check.out, "0 True\n");
  // No wavelength keywords: the FDS file holds pixel numbers; a second run writes it anew, not twice as long.
  EXPECT_EQ(read_file(p.string() + ".fds").size(), 2048u * 40u * 4u);
  EXPECT_EQ(TransformImagesTo200(files, o, dialogs, {}), 0);
  EXPECT_EQ(read_file(p.string() + ".fds").size(), 2048u * 40u * 4u);
  EXPECT_EQ(le_int32_at(read_file(p.string() + ".fds").data() + 4 * 2047), 2048 * 10000);
}

TEST(ImageTransform, FloatsCoefficientOverflowRefusedBitpixAndRemoval) {
  telk::testing::ScratchDir dir;
  const float v[] = {0.75f, 1.0f, 1.5f, 3e9f};
  write_file(dir / "a.fits", telk::testing::float_image(4, 1, [&](int k, int) { return v[k - 1] / 10000.0f * 10000.0f; }));
  write_file(dir / "b.fits", telk::testing::header({value_card("SIMPLE", "T"), value_card("BITPIX", "8"),
                                                    value_card("NAXIS", "1"), value_card("NAXIS1", "4")}) +
                                 std::string(2880, '\1'));
  write_file(dir / "c.fits", telk::testing::float_image(4, 2, [](int k, int row) { return static_cast<float>(k * row); }));
  const std::string b_before = read_file(dir / "b.fits");
  platform::ScriptedDialogs dialogs;
  dialogs.on_unanswered([](const platform::DialogRecord&) {});
  ImageTransformOptions o;
  o.coefficient = 10000;
  o.keep_original = false;
  std::vector<std::string> log;
  EXPECT_EQ(TransformImagesTo200(table_of({dir / "a.fits", dir / "b.fits", dir / "c.fits"}), o, dialogs,
                                 [&](const std::string& t) { log.push_back(t); }),
            1);
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"Overflow. Perhaps, you have to swap bytes and/or decrease Coe's value",
                                                       (dir / "b.fits").string() +
                                                           ": BITPIX = 8; BITPIX=16, 32, -32 may be processed only"}));
  EXPECT_EQ(log.back(), "1 of 3 file(s) failed");
  EXPECT_NE(std::find(log.begin(), log.end(),
                      (dir / "b.fits").string() + ": BITPIX=16, 32, -32 may be processed only Skipped"),
            log.end());
  // "Keep Original" off: only the .200 files remain; the refused file stays as it was.
  EXPECT_FALSE(fs::exists(dir / "a.fits"));
  EXPECT_FALSE(fs::exists(dir / "c.fits"));
  EXPECT_EQ(read_file(dir / "b.fits"), b_before);
  EXPECT_FALSE(fs::exists(dir / "b.fits.200"));
  const std::string a = read_file(dir / "a.fits.200");
  ASSERT_EQ(a.size(), 2880u + 16u);
  EXPECT_EQ(a.substr(80, 80), telk::testing::card("BITPIX  =                             32/ # of bits storing pix values"));
  EXPECT_EQ(le_int32_at(a.data() + 2880), 7500);
  EXPECT_EQ(le_int32_at(a.data() + 2884), 10000);
  EXPECT_EQ(le_int32_at(a.data() + 2888), 15000);
  EXPECT_EQ(le_int32_at(a.data() + 2892), 0);  // 3e13 does not fit
  EXPECT_EQ(le_int32_at(read_file(dir / "c.fits.200").data() + 2880 + 4 * 7), 80000);
}

// An FDS file made from a FITS spectrum's multispec cards equals the one the .200 writer made from the same fits.
// "Keep Original" off over two images, one of which cannot be removed (the immutable flag): its .200 file is
// written, the log names the image that stays, and the line of the removal step is said only for the image removed.
TEST(ImageTransform, AnImageThatCannotBeRemovedIsNamedAndNotSaidDone) {
  telk::testing::ScratchDir dir;
  for (const char* name : {"a.fits", "b.fits"})
    write_file(dir / name, telk::testing::float_image(4, 1, [](int k, int) { return static_cast<float>(k); }));
  const telk::testing::ImmutableFile kept(dir / "b.fits");
  if (!kept) GTEST_SKIP() << "the immutable flag cannot be set here";
  platform::ScriptedDialogs dialogs;
  dialogs.on_unanswered([](const platform::DialogRecord& r) { ADD_FAILURE() << r.text; });
  ImageTransformOptions o;
  o.keep_original = false;
  std::vector<std::string> log;
  EXPECT_EQ(TransformImagesTo200(table_of({dir / "a.fits", dir / "b.fits"}), o, dialogs,
                                 [&](const std::string& t) { log.push_back(t); }),
            0);
  const std::vector<std::string> expected = {"Processing " + (dir / "a.fits").string(),
                                             " Reading Done ",
                                             " SwapBytes Done ",
                                             " BITPIX= -32",
                                             " BIZERO = 0",
                                             " BSCALE = 1",
                                             " Writing Done ",
                                             " Renaming Done ",
                                             "Processing " + (dir / "b.fits").string(),
                                             " Reading Done ",
                                             " SwapBytes Done ",
                                             " BITPIX= -32",
                                             " BIZERO = 0",
                                             " BSCALE = 1",
                                             " Writing Done ",
                                             (dir / "b.fits").string() + ": cannot be removed: Operation not permitted"};
  EXPECT_EQ(log, expected);
  EXPECT_FALSE(fs::exists(dir / "a.fits"));
  EXPECT_TRUE(fs::exists(dir / "b.fits"));
  EXPECT_TRUE(fs::is_regular_file(dir / "a.fits.200"));
  EXPECT_TRUE(fs::is_regular_file(dir / "b.fits.200"));
}

TEST(ImageTransform, FdsFromMultispecCardsMatchesTheWritersFds) {
  telk::testing::ScratchDir dir;
  std::vector<AsciiOrderFile> orders(2);
  for (size_t k = 0; k < 2; ++k) {
    orders[k].path = "o" + std::to_string(k);
    for (int j = 1; j <= 600; ++j) {
      orders[k].x.push_back(5000 + 100.0 * static_cast<double>(k) + 0.03 * j + 1e-6 * j * j);
      orders[k].y.push_back(j);
    }
  }
  ASSERT_TRUE(WriteFitsOr200(telk::PairRewrite(dir / "s.fits"), orders, "S", BinaryOutputFor(dir / "s.fits")).ok());
  ASSERT_TRUE(WriteFitsOr200(telk::PairRewrite(BinaryOutputFor(dir / "s").path, BinaryOutputFor(dir / "s").fds), orders, "S", BinaryOutputFor(dir / "s")).ok());
  platform::ScriptedDialogs dialogs;
  ImageTransformOptions o;
  o.create_fds = true;
  o.swap_bytes = true;
  ASSERT_EQ(TransformImagesTo200(table_of({dir / "s.fits"}), o, dialogs, {}), 0);
  const std::string mine = read_file(dir / "s.fits.fds"), writer = read_file(dir / "s.fds");
  ASSERT_EQ(mine.size(), writer.size());
  int32_t worst = 0;
  for (size_t i = 0; i < mine.size(); i += 4)
    worst = std::max(worst, std::abs(le_int32_at(mine.data() + i) - le_int32_at(writer.data() + i)));
  EXPECT_LE(worst, 10);  // 0.001 A
  EXPECT_EQ(le_int32_at(read_file(dir / "s.fits.200").data() + read_file(dir / "s.fits.200").size() - 4), 600);
}

// ClearNaxis3Field: an NAXIS3 card under NAXIS 1 or 2 becomes the HISTORY card in its place, every other byte
// kept; other headers are left as they were.
// The table of images is read when the files are picked; the run comes later. An image changed on disk in between
// (its values by another program, or its header grown by a block of cards with new values) is transformed as it
// stands when the run reads it: every value of the .200 file is the image's new value and its header the new one,
// never the new bytes read with the header length or geometry of the old file.
TEST(ImageTransform, AnImageChangedSinceTheTableWasReadIsTransformedAsItStands) {
  telk::testing::ScratchDir dir;
  const fs::path p = dir / "frame.fits";
  constexpr int kN = 16, kRows = 3;
  const auto image = [&](float add, int history_cards) {
    std::vector<std::string> extra;
    for (int i = 0; i < history_cards; ++i) extra.push_back("HISTORY card " + std::to_string(i));
    return telk::testing::float_image(
        kN, kRows, [add](int k, int row) { return add + static_cast<float>(k + 100 * row); }, extra);
  };
  struct Case {
    const char* what;
    float add;
    int history_cards;
  } cases[] = {{"values changed", 1000.0f, 0}, {"header grown by a block, values changed", 2000.0f, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(p, image(0.0f, 0));
    fs::remove(p.string() + ".200");
    const GroupFileTable files = table_of({p});
    ASSERT_EQ(files.row(1).summary.header_length, 2880);
    write_file(p, image(c.add, c.history_cards));
    platform::ScriptedDialogs dialogs;
    dialogs.on_unanswered([](const platform::DialogRecord& r) { ADD_FAILURE() << r.text; });
    ASSERT_EQ(TransformImagesTo200(files, ImageTransformOptions{}, dialogs, {}), 0);
    const std::string out = read_file(p.string() + ".200");
    const size_t header = c.history_cards > 0 ? 2 * 2880 : 2880;
    ASSERT_EQ(out.size(), header + 4u * kN * kRows);
    if (c.history_cards > 0) {
      EXPECT_NE(out.substr(0, header).find("HISTORY card " + std::to_string(c.history_cards - 1)), std::string::npos);
    }
    for (int row = 1; row <= kRows; ++row)
      for (int k = 1; k <= kN; ++k) {
        const size_t at = header + 4u * static_cast<size_t>((row - 1) * kN + k - 1);
        EXPECT_EQ(std::bit_cast<int32_t>(telk::testing::get_float(out, at, false)),
                  static_cast<int32_t>(c.add) + k + 100 * row)
            << "row " << row << " pixel " << k;
      }
  }
}

TEST(ClearNaxis3Field, ReplacesAStrayNaxis3CardOnly) {
  telk::testing::ScratchDir dir;
  const auto image = [](const std::string& naxis, bool with_naxis3) {
    std::vector<std::string> cards = {value_card("SIMPLE", "T"), value_card("BITPIX", "16"), value_card("NAXIS", naxis),
                                      value_card("NAXIS1", "3"), value_card("NAXIS2", "2")};
    if (with_naxis3) cards.push_back(value_card("NAXIS3", "1"));
    cards.push_back("OBJECT  = 'STAR'");
    std::string bytes = telk::testing::header(cards);
    for (int k = 0; k < 6; ++k) telk::testing::put16(bytes, static_cast<int16_t>(k * 100 - 7));
    bytes.resize(2 * 2880, '\0');
    return bytes;
  };
  std::string history = "HISTORY= 'NAXIS3 IS REMOVED BY TELK '";
  history.resize(80, ' ');
  struct Case {
    const char* what;
    std::string bytes;
    bool replaced;
  } cases[] = {
      {"NAXIS 2", image("2", true), true},
      {"NAXIS 1", image("1", true), true},
      {"NAXIS 3", image("3", true), false},
      {"no NAXIS3 card", image("2", false), false},
      {"not SIMPLE", "XIMPLE" + image("2", true).substr(6), false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(dir / "f.fits", c.bytes);
    EXPECT_EQ(ClearNaxis3Field(telk::PairRewrite(dir / "f.fits"), dir / "f.fits"), c.replaced);
    std::string expected = c.bytes;
    if (c.replaced) expected.replace(5 * 80, 80, history);  // NAXIS3 is the sixth card
    EXPECT_EQ(read_file(dir / "f.fits"), expected);
  }
  EXPECT_FALSE(ClearNaxis3Field(telk::PairRewrite(dir / "missing.fits"), dir / "missing.fits"));
}

// The card is mended in place, so only under the transaction of the file's own pair (or of its whole folder):
// another pair's transaction, held as it may be, changes no byte.
TEST(ClearNaxis3Field, OnlyUnderTheFilesOwnPair) {
  telk::testing::ScratchDir dir, elsewhere;
  const fs::path file = dir / "f.fits";
  std::string bytes = telk::testing::header({value_card("SIMPLE", "T"), value_card("BITPIX", "16"),
                                             value_card("NAXIS", "2"), value_card("NAXIS1", "3"),
                                             value_card("NAXIS2", "2"), value_card("NAXIS3", "1")});
  bytes.resize(2 * 2880, '\0');
  write_file(dir / "g.fits", bytes);
  write_file(elsewhere / "f.fits", bytes);
  using Whole = telk::PairRewrite::WholeFolder;
  struct Case {
    const char* what;
    std::function<telk::PairRewrite()> held;
    bool replaced;
  } cases[] = {
      {"another spectrum's pair in its folder", [&] { return telk::PairRewrite(dir / "g.fits"); }, false},
      {"the pair of a file of its name elsewhere", [&] { return telk::PairRewrite(elsewhere / "f.fits"); }, false},
      {"another folder held whole", [&] { return telk::PairRewrite(elsewhere.path(), Whole{}); }, false},
      {"its own pair", [&] { return telk::PairRewrite(file); }, true},
      {"its folder held whole", [&] { return telk::PairRewrite(dir.path(), Whole{}); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(file, bytes);
    const telk::PairRewrite held = c.held();
    ASSERT_TRUE(held) << held.problem();
    EXPECT_EQ(ClearNaxis3Field(held, file), c.replaced);
    EXPECT_EQ(read_file(file) == bytes, !c.replaced);
  }
}

}  // namespace
}  // namespace telk::specbench
