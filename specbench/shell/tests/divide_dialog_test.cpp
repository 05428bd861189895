// The divide dialog's two jobs: division of a group by a divisor (checked against numpy) and the resampling of
// single-order spectra onto the grid of a .wave file.
#include "specbench/shell/divide_dialog.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "common/fits_header.hpp"
#include "common/fits_keyword_writer.hpp"
#include "common/multispec_wcs.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/files/file200.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/pair_held_elsewhere.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using telk::testing::get_float;
using telk::testing::header;
using telk::testing::put_float;
using telk::testing::read_file;
using telk::testing::value_card;
using telk::testing::write_file;

class Divide : public ::testing::Test {
 protected:
  telk::testing::ScratchDir dir;
  platform::ScriptedDialogs dialogs;
  GroupFileTable table;

  std::filesystem::path spectrum(const std::string& name, int pixels, int orders, const std::vector<float>& values,
                                 std::vector<std::string> extra = {}, int bitpix = -32) {
    std::vector<std::string> cards = {value_card("SIMPLE", "T"), value_card("BITPIX", std::to_string(bitpix)),
                                      value_card("NAXIS", orders == 0 ? "1" : "2"),
                                      value_card("NAXIS1", std::to_string(pixels))};
    if (orders > 0) cards.push_back(value_card("NAXIS2", std::to_string(orders)));
    cards.insert(cards.end(), extra.begin(), extra.end());
    std::string bytes = header(cards);
    for (float v : values) put_float(bytes, v);
    bytes.resize((bytes.size() + 2879) / 2880 * 2880, '\0');
    write_file(dir / name, bytes);
    return dir / name;
  }
  void add(const std::filesystem::path& p) {
    GroupFileRow r{p.string(), {}};
    ReadGroupHeaderSummary(r.summary, p);
    table.append(r);
  }
  // The inputs of both jobs that write a spectrum without an FDS file of its own, in the table: s.fits (20 pixels
  // of 2 x (5000 + p), its scale in its header) to be divided by div.fits (all 2), or converted onto grid.wave (5
  // wavelengths from 5001 by 0.5, in its multispec scale).
  void lay_out_division_and_conversion_inputs() {
    const int N = 5;
    std::vector<float> grid;
    for (int p = 0; p < N; ++p) grid.push_back(static_cast<float>(5001 + 0.5 * p));
    const auto wave = spectrum("grid.wave", N, 1, grid, {"OBJECT  = 'completeFDSinfo_R4'"});
    {
      int32_t hb = 0, px = 0;
      int16_t ord = 0;
      ASSERT_TRUE(fits::WriteMultispecScale(telk::PairRewrite(wave), wave, hb, px, ord,
                                            "wtype=multispec spec1 = \"1 1 0 5001. .5 5 0. 1. 2.\""));
    }
    std::vector<float> flux;
    for (int p = 0; p < 20; ++p) flux.push_back(static_cast<float>(2 * (5000 + p)));
    spectrum("div.fits", 20, 1, std::vector<float>(20, 2.0f));
    add(spectrum("s.fits", 20, 1, flux,
                 {value_card("CRVAL1", "5000."), value_card("CDELT1", "1."), value_card("CRPIX1", "1.")}));
  }
};

TEST_F(Divide, DivisionMatchesNumpy) {
  TELK_REQUIRE_PYTHON_MODULE("numpy");
  const int P = 12, R = 3;
  std::vector<float> x, d;
  for (int o = 0; o < R; ++o)
    for (int p = 0; p < P; ++p) {
      x.push_back(static_cast<float>(100 + 7 * p - 3 * o + (p == 5 ? -400 : 0)));
      d.push_back(static_cast<float>(o == 1 ? 1500 + 10 * p : 2.0 + 0.3 * p));
    }
  d[P + 3] = 0;      // a zero divisor pixel in an order whose maximum exceeds 1000
  d[2 * P + 4] = 0;  // and in one whose maximum does not
  d[7] = 0.001f;     // below 0.001 x the order's maximum
  spectrum("div.fits", P, R, d);
  for (const char* name : {"a.fits", "b.fits"}) add(spectrum(name, P, R, x));
  for (bool global : {true, false}) {
    SCOPED_TRACE(global);
    DivideDialogLogic logic(kDivideJob, table, dialogs, dir.path());
    EXPECT_EQ(logic.label(), "Clcik here to select Divisor file");
    EXPECT_FALSE(logic.run_enabled());
    dialogs.answer_path(dir / "div.fits");
    logic.choose_file();
    ASSERT_TRUE(logic.run_enabled());
    logic.global_max = global;
    logic.suffix = global ? "" : "_e";
    logic.run();
    EXPECT_EQ(logic.failures(), 0);
    const std::string suffix = global ? "_n" : "_e";
    EXPECT_EQ(logic.report(), " File " + (dir / "a.fits").string() + " -> " + (dir / ("a" + suffix + ".fits")).string() +
                                  "\r\n File " + (dir / "b.fits").string() + " -> " +
                                  (dir / ("b" + suffix + ".fits")).string() + "\r\nAll done\r\n");
    const auto r = telk::testing::run_python(
        "import sys, numpy as np\n"
        "x = np.fromfile(sys.argv[1], '>f4', offset=2880, count=36).reshape(3, 12).astype(np.float64)\n"
        "d = np.fromfile(sys.argv[2], '>f4', offset=2880, count=36).reshape(3, 12).astype(np.float64)\n"
        "got = np.fromfile(sys.argv[3], '>f4', offset=2880, count=36).reshape(3, 12)\n"
        "m = d.max(axis=1, keepdims=True)\n"
        "if sys.argv[4] == '1':\n  s = d.max() or 1.0\nelse:\n  s = np.where(m == 0, 1.0, m)\n"
        "dd = np.where(d == 0, 1.0, d)\n"
        "q = s * x / dd\nq[q < 0] = 1e-5\nq[dd < 0.001 * m] = 1e-5\n"
        "print(int(np.array_equal(q.astype(np.float32), got)), float(q[1,3]), float(got[2,4]))\n",
        {(dir / "a.fits").string(), (dir / "div.fits").string(), (dir / ("a" + suffix + ".fits")).string(),
         global ? "1" : "0"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, 2), "1 ") << r.out;
    EXPECT_NE(r.out.find(" 1e-05 "), std::string::npos) << r.out;  // zero divisor under 0.001 x 1610
    const fits::HeaderCards h = fits::read_header(dir / ("b" + suffix + ".fits"));
    ASSERT_NE(h.find("HISTORY"), 0);
    EXPECT_NE(h.card(h.find("HISTORY")).find("TELK30: Divided by "), std::string::npos);
  }
}

// telk20t divides .200 files by a .200 divisor: the quotients (as telk-fits computes them) stored as nearest
// integers, little-endian, no padding, "<stem><suffix>.200"; other names are skipped, as is a divisor that is not
// a .200 file.
TEST_F(Divide, ClassicDividesTwoHundredFiles) {
  TELK_REQUIRE_PYTHON_MODULE("numpy");
  const int P = 10, R = 3;
  std::tm now{};
  now.tm_year = 126;
  now.tm_mday = 1;
  std::vector<int32_t> x, d;
  for (int o = 0; o < R; ++o)
    for (int p = 0; p < P; ++p) {
      x.push_back(50000 + 731 * p - 977 * o + (p == 6 ? -90000 : 0));
      d.push_back(o == 1 ? 15000 + 130 * p : 20 + 3 * p);
    }
  d[P + 2] = 0;
  d[4] = 0;
  const std::string head = Spectrum200Header(P, R, "Vega", false, now);
  ASSERT_TRUE(Write200File(telk::PairRewrite(dir / "flat.200"), dir / "flat.200", head, d).ok());
  ASSERT_TRUE(Write200File(telk::PairRewrite(dir / "star.200"), dir / "star.200", head, x).ok());
  ASSERT_TRUE(Write200File(telk::PairRewrite(dir / "short.200"), dir / "short.200", Spectrum200Header(P, R - 1, "Vega", false, now),
                           std::vector<int32_t>(x.begin(), x.begin() + P * (R - 1)))
                  .ok());
  add(dir / "star.200");
  add(dir / "short.200");
  add(spectrum("other.fits", P, R, std::vector<float>(P * R, 1.0f)));
  // A float FITS file named as a .200 file is not one, as divisor or as input.
  add(spectrum("float.200", P, R, std::vector<float>(P * R, 1.0f)));
  DivideDialogLogic logic(kDivideJob, table, dialogs, dir.path(), Edition::Classic);
  EXPECT_EQ(logic.title(), kClassicDivideJob);
  dialogs.answer_path(dir / "other.fits");
  dialogs.answer(platform::Answer::OK);
  logic.choose_file();
  EXPECT_FALSE(logic.run_enabled());
  EXPECT_EQ(dialogs.texts().back(), "ERROR: Selected File is not a 200 file!");
  dialogs.answer_path(dir / "float.200");
  dialogs.answer(platform::Answer::OK);
  logic.choose_file();
  EXPECT_FALSE(logic.run_enabled());
  EXPECT_EQ(dialogs.texts().back(), (dir / "float.200").string() + " is not a valid 200 file");
  EXPECT_EQ(dialogs.records()[dialogs.records().size() - 2].filter, "All Files (*.*)|*.*|200 Files (*.200)|*.200");
  dialogs.answer_path(dir / "flat.200");
  logic.choose_file();
  ASSERT_TRUE(logic.run_enabled());
  logic.run();
  EXPECT_EQ(logic.failures(), 3);
  EXPECT_EQ(logic.report(), " File " + (dir / "star.200").string() + " -> " + (dir / "star_n.200").string() +
                                "\r\n File " + (dir / "short.200").string() + " does not match to Divisor. Skipped " +
                                "\r\nFile:  10: 2 Div:  10: 3\r\n File " + (dir / "other.fits").string() +
                                " is not 200 file. Skipped \r\n File " + (dir / "float.200").string() +
                                " is not 200 file. Skipped \r\nDone: 3 of 4 file(s) skipped or failed\r\n");
  const std::string out = read_file(dir / "star_n.200");
  ASSERT_EQ(out.size(), 2880u + 4u * P * R);
  const fits::HeaderCards h = fits::parse_header(out, {.require_simple = true});
  ASSERT_TRUE(h.ok());
  // The HISTORY card follows the writer's own one, before END.
  const std::string history = DividedHistoryText((dir / "flat.200").string(), Edition::Classic);
  EXPECT_EQ(h.card(h.end_card - 1).rfind("HISTORY = '" + history + "'", 0), 0u) << h.card(h.end_card - 1);
  EXPECT_EQ(DividedHistoryText("/a/flat.200", Edition::Classic), "TELK20T: Divided by /a/flat.200");
  const auto r = telk::testing::run_python(
      "import sys, numpy as np\n"
      "x = np.fromfile(sys.argv[1], '<i4', offset=2880).reshape(3, 10).astype(np.float64)\n"
      "d = np.fromfile(sys.argv[2], '<i4', offset=2880).reshape(3, 10).astype(np.float64)\n"
      "got = np.fromfile(sys.argv[3], '<i4', offset=2880).reshape(3, 10)\n"
      "m = d.max(axis=1, keepdims=True)\n"
      "dd = np.where(d == 0, 1.0, d)\n"
      "q = d.max() * x / dd\nq[q < 0] = 1e-5\nq[dd < 0.001 * m] = 1e-5\n"
      "want = np.rint(q.astype(np.float32).astype(np.float64)).astype(np.int64)\n"
      "print(int(np.array_equal(want, got)), int(got[0, 6]), int(got[1, 2]))\n",
      {(dir / "star.200").string(), (dir / "flat.200").string(), (dir / "star_n.200").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // A negative quotient becomes 1e-5, stored as 0; a zero divisor pixel in order 2 counts as 1, below 0.001 x m.
  EXPECT_EQ(r.out, "1 0 0\n");
}

// A .200 file is paired with the FDS file of its name (it names none in its header): an FDS file left under the
// output's name (star_n.fds, an earlier output's wavelengths), with or without that earlier star_n.200, is kept
// aside (star_n.fds.old) when the output is written, and the report names it; the input's own star.fds stays.
TEST_F(Divide, ClassicOutputKeepsAStaleFdsFileOfItsNameAside) {
  const int P = 4, R = 2;
  std::tm now{};
  now.tm_year = 126;
  now.tm_mday = 1;
  const std::vector<int32_t> flat(P * R, 100), star(P * R, 5000);
  std::string star_fds, stale_fds;
  for (int i = 0; i < P * R; ++i) {
    telk::testing::put32(star_fds, static_cast<uint32_t>(50000000 + 500 * i), false);
    telk::testing::put32(stale_fds, static_cast<uint32_t>(60000000 + 700 * i), false);
  }
  for (const bool earlier_output : {false, true}) {
    SCOPED_TRACE(earlier_output ? "an earlier star_n.200 beside its FDS file" : "a lone star_n.fds");
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove_all(e.path());
    ASSERT_TRUE(Write200File(telk::PairRewrite(dir / "flat.200"), dir / "flat.200",
                             Spectrum200Header(P, R, "Flat", false, now), flat)
                    .ok());
    ASSERT_TRUE(Write200File(telk::PairRewrite(dir / "star.200"), dir / "star.200",
                             Spectrum200Header(P, R, "Vega", false, now), star)
                    .ok());
    write_file(dir / "star.fds", star_fds);
    write_file(dir / "star_n.fds", stale_fds);
    if (earlier_output) {
      ASSERT_TRUE(Write200File(telk::PairRewrite(dir / "star_n.200"), dir / "star_n.200",
                               Spectrum200Header(P, R, "Old", false, now), std::vector<int32_t>(P * R, 7))
                      .ok());
    }
    GroupFileTable rows;
    GroupFileRow row{(dir / "star.200").string(), {}};
    ReadGroupHeaderSummary(row.summary, dir / "star.200");
    rows.append(row);
    DivideDialogLogic logic(kDivideJob, rows, dialogs, dir.path(), Edition::Classic);
    dialogs.answer_path(dir / "flat.200");
    logic.choose_file();
    ASSERT_TRUE(logic.run_enabled()) << dialogs.transcript();
    logic.run();
    EXPECT_EQ(logic.failures(), 0) << logic.report();
    EXPECT_EQ(logic.report(), " File " + (dir / "star.200").string() + " -> " + (dir / "star_n.200").string() +
                                  " (the FDS file it replaced kept as " + (dir / "star_n.fds.old").string() +
                                  ")\r\nAll done\r\n");
    // The quotients 100 x 5000 / 100, under the input's header.
    const std::string out = read_file(dir / "star_n.200");
    ASSERT_EQ(out.size(), 2880u + 4u * P * R);
    for (int i = 0; i < P * R; ++i)
      EXPECT_EQ(std::bit_cast<int32_t>(telk::testing::get_float(out, 2880u + 4u * static_cast<unsigned>(i), false)), 5000)
          << "pixel " << i;
    EXPECT_FALSE(std::filesystem::exists(dir / "star_n.fds")) << "a stale FDS file is left beside the output";
    EXPECT_EQ(read_file(dir / "star_n.fds.old"), stale_fds);
    EXPECT_EQ(read_file(dir / "star.fds"), star_fds);
  }
}

// telk20t's divide job reads each .200 file's shape as it stands at the run, not as the table read it when the
// files were picked: a file rewritten in between with another shape of the same size (15 x 2 instead of 10 x 3) no
// longer matches the divisor and is skipped by name, never divided by the divisor's pixels of another order.
TEST_F(Divide, ClassicTwoHundredFileReshapedSinceTheTableWasReadIsCheckedAsItStands) {
  const int P = 10, R = 3;
  std::tm now{};
  now.tm_year = 126;
  now.tm_mday = 1;
  const std::vector<int32_t> flat(P * R, 100), star(P * R, 5000);
  ASSERT_TRUE(Write200File(telk::PairRewrite(dir / "flat.200"), dir / "flat.200",
                           Spectrum200Header(P, R, "Vega", false, now), flat)
                  .ok());
  ASSERT_TRUE(Write200File(telk::PairRewrite(dir / "star.200"), dir / "star.200",
                           Spectrum200Header(P, R, "Vega", false, now), star)
                  .ok());
  add(dir / "star.200");
  ASSERT_TRUE(Write200File(telk::PairRewrite(dir / "star.200"), dir / "star.200",
                           Spectrum200Header(15, 2, "Vega", false, now), star)
                  .ok());
  DivideDialogLogic logic(kDivideJob, table, dialogs, dir.path(), Edition::Classic);
  dialogs.answer_path(dir / "flat.200");
  logic.choose_file();
  ASSERT_TRUE(logic.run_enabled()) << dialogs.transcript();
  logic.run();
  EXPECT_EQ(logic.failures(), 1);
  EXPECT_EQ(logic.report(), " File " + (dir / "star.200").string() + " does not match to Divisor. Skipped " +
                                "\r\nFile:  15: 2 Div:  10: 3\r\nDone: 1 of 1 file(s) skipped or failed\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "star_n.200"));
}

// A .200 file changed by another writer after the table read its summary is divided as it stands when the
// division holds its folder: grown from one order to two (the divisor's), with a header grown by a block and other
// values, it gives the quotients of its new values behind its new header; grown to the same count of integers as
// one longer order, it no longer matches the divisor and is skipped by name, nothing written.
TEST_F(Divide, ClassicTwoHundredFileChangedSinceTheTableWasReadIsDividedAsItStands) {
  const int P = 4, R = 2;
  std::tm now{};
  now.tm_year = 126;
  now.tm_mday = 1;
  // Quotients D * x / d with D = 80, the divisor's largest value, and x = d * (i + 7): 80 * (i + 7) exactly.
  const std::vector<int32_t> d = {10, 20, 40, 80, 5, 10, 20, 80};
  std::vector<int32_t> x_now, x_then, want;
  for (int i = 0; i < P * R; ++i) {
    x_now.push_back(d[static_cast<size_t>(i)] * (i + 7));
    x_then.push_back(d[static_cast<size_t>(i)] * (i + 1));
    want.push_back(80 * (i + 7));
  }
  std::string grown = Spectrum200Header(P, R, "Vega", false, now);
  for (int i = 0; i < 30; ++i)
    ASSERT_TRUE(fits::write_keyword_in_header(grown, "HISTORY", "another writer " + std::to_string(i), true).ok());
  ASSERT_EQ(grown.size(), 5760u);
  ASSERT_TRUE(Write200File(telk::PairRewrite(dir / "flat.200"), dir / "flat.200",
                           Spectrum200Header(P, R, "Flat", false, now), d)
                  .ok());
  struct Case {
    const char* what;
    int naxis1_then, naxis2_then;  // when the table read the file
    int naxis1_now, naxis2_now;    // when the division runs
    bool divided;
  };
  for (const Case& c : {Case{"one order grown to two", P, 1, P, R, true},
                        Case{"two orders turned into one longer one", P, R, P * R, 1, false}}) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir / "star_n.200");
    GroupFileTable rows;
    const auto star = dir / "star.200";
    ASSERT_TRUE(Write200File(telk::PairRewrite(star), star, Spectrum200Header(c.naxis1_then, c.naxis2_then, "Vega",
                                                                               false, now),
                             std::vector<int32_t>(x_then.begin(), x_then.begin() + c.naxis1_then * c.naxis2_then))
                    .ok());
    GroupFileRow row{star.string(), {}};
    ReadGroupHeaderSummary(row.summary, star);
    rows.append(row);
    std::string head = c.naxis2_now == R ? grown : Spectrum200Header(c.naxis1_now, c.naxis2_now, "Vega", false, now);
    ASSERT_TRUE(Write200File(telk::PairRewrite(star), star, head, x_now).ok());
    DivideDialogLogic logic(kDivideJob, rows, dialogs, dir.path(), Edition::Classic);
    dialogs.answer_path(dir / "flat.200");
    logic.choose_file();
    ASSERT_TRUE(logic.run_enabled());
    logic.run();
    if (!c.divided) {
      EXPECT_EQ(logic.report(), " File " + star.string() +
                                    " does not match to Divisor. Skipped \r\nFile:  8: 1 Div:  4: 2\r\n"
                                    "Done: 1 of 1 file(s) skipped or failed\r\n");
      EXPECT_FALSE(std::filesystem::exists(dir / "star_n.200"));
      continue;
    }
    EXPECT_EQ(logic.failures(), 0) << logic.report();
    const std::string out = read_file(dir / "star_n.200");
    ASSERT_EQ(out.size(), 5760u + 4u * P * R);
    const fits::HeaderCards h = fits::parse_header(out, {.require_simple = true});
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(h.number("NAXIS2"), 2.0);
    EXPECT_NE(h.find("HISTORY"), 0);
    EXPECT_NE(out.substr(0, 5760).find("another writer 29"), std::string::npos);
    std::vector<int32_t> got;
    for (int i = 0; i < P * R; ++i) {
      const auto at = 5760u + 4u * static_cast<unsigned>(i);
      got.push_back(static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned char>(out[at])) |
                                         static_cast<uint32_t>(static_cast<unsigned char>(out[at + 1])) << 8 |
                                         static_cast<uint32_t>(static_cast<unsigned char>(out[at + 2])) << 16 |
                                         static_cast<uint32_t>(static_cast<unsigned char>(out[at + 3])) << 24));
    }
    EXPECT_EQ(got, want);
  }
}

TEST_F(Divide, SkipsAndCountsWhatItCannotDivide) {
  const int P = 4;
  spectrum("div.fits", P, 31, std::vector<float>(P * 31, 2.0f));
  add(spectrum("thirty.fits", P, 30, std::vector<float>(P * 30, 1.0f)));
  add(spectrum("ok.fits", P, 31, std::vector<float>(P * 31, 1.0f)));
  add(spectrum("int.fits", P, 31, {}, {}, 16));
  write_file(dir / "text.fits", "hello");
  add(dir / "text.fits");
  DivideDialogLogic logic(kDivideJob, table, dialogs, dir.path());
  logic.use_file(dir / "div.fits");
  logic.suffix = "../x";
  logic.run();
  EXPECT_EQ(dialogs.texts().back(), "The suffix must not hold \"/\": the results are written beside their inputs.");
  EXPECT_TRUE(logic.report().empty());
  logic.suffix = "_n";
  int steps = 0;
  logic.run([&](int k, int n) {
    steps = k;
    EXPECT_EQ(n, 4);
  });
  EXPECT_EQ(steps, 4);
  const std::string expected =
      " File " + (dir / "thirty.fits").string() + " does not match to Divisor. Skipped \r\nFile:  4: 30 Div:  4: 31\r\n" +
      " File " + (dir / "ok.fits").string() + " -> " + (dir / "ok_n.fits").string() + "\r\n" +
      " File " + (dir / "int.fits").string() + " is not a 32-bit float (BITPIX -32) FITS file. Skipped \r\n" +
      " File " + (dir / "text.fits").string() + " is not a FITS file. Skipped \r\n" +
      "Done: 3 of 4 file(s) skipped or failed\r\n";
  EXPECT_EQ(logic.report(), expected);
  EXPECT_FALSE(std::filesystem::exists(dir / "thirty_n.fits"));
  EXPECT_EQ(get_float(read_file(dir / "ok_n.fits"), 2880), 1.0f);  // 2 x 1 / 2
  EXPECT_FALSE(logic.run_enabled());
  EXPECT_EQ(logic.close_caption(), "Close");

  dialogs.answer_path(dir / "div.txt");
  logic.choose_file();
  EXPECT_EQ(dialogs.texts().back(), "ERROR: Selected File is not a FITS file!");
  EXPECT_FALSE(logic.run_enabled());
}

TEST(DivideNames, OutputNamesAndHistory) {
  EXPECT_EQ(DivideOutputName("/d/star.fits", "_n"), "/d/star_n.fits");
  EXPECT_EQ(DivideOutputName("/d.x/star", "_m", ".fds"), "/d.x/star_m.fds");
  const std::string sixty = "/data/spectra/" + std::string(42, 'a') + ".fits";
  ASSERT_EQ(sixty.size(), 61u);
  EXPECT_EQ(DividedHistoryText(sixty), "TELK30: Divided by ..." + sixty.substr(61 - 37));
  EXPECT_EQ(DividedHistoryText(" /d/div.fits "), "TELK30: Divided by /d/div.fits");
}

TEST_F(Divide, SingleOrderFilesResampledOntoTheWaveGrid) {
  // The .wave grid: 3 orders of 5 pixels; order 3 lies beyond the spectra.
  const int N = 5;
  std::vector<float> grid;
  for (int o = 0; o < 3; ++o)
    for (int p = 0; p < N; ++p) grid.push_back(static_cast<float>(o == 2 ? 9000 + p : 5001 + 2 * o + 0.5 * p));
  const auto wave = spectrum("grid.wave", N, 3, grid,
                             {"OBJECT  = 'completeFDSinfo_R4'", value_card("BSCALE", "1.0"), value_card("BZERO", "0.0")});
  {
    int32_t hb = 0, px = 0;
    int16_t ord = 0;
    ASSERT_TRUE(fits::WriteMultispecWcs(telk::PairRewrite(wave), wave, hb, px, ord, {}));
    bool ok = true;
    fits::WriteWat2Cards(telk::PairRewrite(wave), ok, wave, hb,
                         "wtype=multispec spec1 = \"1 1 0 5001. .5 5 0. 1. 2.\" spec2 = \"2 2 0 5003. .5 5 0. 1. 2.\""
                         " spec3 = \"3 3 0 9000. 1. 5 0. 1. 2.\"");
    ASSERT_TRUE(ok);
  }
  // A linear single-order spectrum 5000 .. 5019 A, flux = 2 x wavelength (a line: the spline reproduces it).
  std::vector<float> flux;
  for (int p = 0; p < 20; ++p) flux.push_back(static_cast<float>(2 * (5000 + p)));
  add(spectrum("s.fits", 20, 0, flux,
               {value_card("CRVAL1", "5000."), value_card("CDELT1", "1."), value_card("CRPIX1", "1."),
                value_card("BSCALE", "1."), value_card("BZERO", "0."), value_card("WAVELMIN", "500.0"),
                value_card("WAVELMAX", "501.9")}));
  add(spectrum("two.fits", 20, 2, std::vector<float>(40, 1.0f)));
  DivideDialogLogic logic(kSingleToMultiJob, table, dialogs, dir.path());
  EXPECT_EQ(logic.label(), "Clcik here to select Wave file");
  EXPECT_FALSE(logic.options_visible());
  dialogs.answer_path(wave);
  logic.choose_file();
  logic.run();
  EXPECT_EQ(logic.report(), " File " + (dir / "s.fits").string() + " -> " + (dir / "s_m.fits").string() + "\r\n" +
                                " File " + (dir / "two.fits").string() + " is not a Single-Order FITS file. Skipped \r\n" +
                                "Done: 1 of 2 file(s) skipped or failed\r\n");
  const auto out = dir / "s_m.fits";
  const fits::HeaderCards h = fits::read_header(out);
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(h.number("NAXIS"), 2.0);
  EXPECT_EQ(h.number("NAXIS1"), 5.0);
  EXPECT_EQ(h.number("NAXIS2"), 3.0);
  EXPECT_EQ(h.find("NAXIS2"), h.find("NAXIS1") + 1);
  EXPECT_EQ(h.number("BSCALE"), 1.0);
  EXPECT_EQ(h.card(h.find("WAVELMIN")), std::string("WAVELMIN=             500.1 / [nm] Minimum wavelength") + std::string(27, ' '));
  EXPECT_EQ(fits::JoinWat2Cards(out, static_cast<int32_t>(h.header_length()), 3, 0),
            fits::JoinWat2Cards(wave, static_cast<int32_t>(fits::read_header(wave).header_length()), 3, 0));
  const std::string bytes = read_file(out);
  const size_t H = static_cast<size_t>(h.header_length());
  for (int o = 0; o < 3; ++o)
    for (int p = 0; p < N; ++p)
      EXPECT_NEAR(get_float(bytes, H + 4 * (o * N + p)), o == 2 ? 0.0f : 2.0f * grid[o * N + p], 0.01) << o << " " << p;
}


// The table is read when the files are picked; the run comes later. A single-order file changed on disk in between
// (its header grown by a block of cards, its flux now 3 x wavelength) is resampled as it stands when the run reads
// it: the output holds 3 x wavelength on the grid, never the new bytes read with the old header length.
TEST_F(Divide, SingleOrderFileChangedSinceTheTableWasReadIsResampledAsItStands) {
  const int N = 5;
  std::vector<float> grid;
  for (int o = 0; o < 2; ++o)
    for (int p = 0; p < N; ++p) grid.push_back(static_cast<float>(5001 + 2 * o + 0.5 * p));
  const auto wave = spectrum("grid.wave", N, 2, grid,
                             {"OBJECT  = 'completeFDSinfo_R4'", value_card("BSCALE", "1.0"), value_card("BZERO", "0.0")});
  {
    int32_t hb = 0, px = 0;
    int16_t ord = 0;
    ASSERT_TRUE(fits::WriteMultispecWcs(telk::PairRewrite(wave), wave, hb, px, ord, {}));
    bool ok = true;
    fits::WriteWat2Cards(telk::PairRewrite(wave), ok, wave, hb,
                         "wtype=multispec spec1 = \"1 1 0 5001. .5 5 0. 1. 2.\" spec2 = \"2 2 0 5003. .5 5 0. 1. 2.\"");
    ASSERT_TRUE(ok);
  }
  const auto single = [&](double factor, int history_cards) {
    std::vector<float> flux;
    for (int p = 0; p < 20; ++p) flux.push_back(static_cast<float>(factor * (5000 + p)));
    std::vector<std::string> cards = {value_card("CRVAL1", "5000."), value_card("CDELT1", "1."),
                                      value_card("CRPIX1", "1.")};
    for (int i = 0; i < history_cards; ++i) cards.push_back("HISTORY card " + std::to_string(i));
    return spectrum("s.fits", 20, 0, flux, cards);
  };
  add(single(2.0, 0));
  ASSERT_EQ(table.row(1).summary.header_length, 2880);
  single(3.0, 40);
  DivideDialogLogic logic(kSingleToMultiJob, table, dialogs, dir.path());
  logic.use_file(wave);
  logic.run();
  EXPECT_EQ(logic.failures(), 0) << logic.report();
  const auto out = dir / "s_m.fits";
  const fits::HeaderCards h = fits::read_header(out);
  ASSERT_TRUE(h.ok());
  EXPECT_NE(h.find("HISTORY"), 0);
  const std::string bytes = read_file(out);
  const size_t H = static_cast<size_t>(h.header_length());
  ASSERT_GE(bytes.size(), H + 4u * 2 * N);
  for (int o = 0; o < 2; ++o)
    for (int p = 0; p < N; ++p)
      EXPECT_NEAR(get_float(bytes, H + 4 * (o * N + p)), 3.0f * grid[o * N + p], 0.01) << o << " " << p;
}


// A file and a divisor that both carry a wavelength scale are divided pixel by pixel only on one grid: a log-linear
// file with the linear divisor's length and ends (4.95 pixels apart at pixel 998) is skipped by name; a file on the
// divisor's scale is divided, and so is every file by a divisor without a scale (a flat in pixels).
TEST_F(Divide, FilesOnAnotherWavelengthGridThanTheDivisorAreSkippedByName) {
  const int P = 2001;
  const std::vector<std::string> linear = {"CTYPE1  = 'LINEAR  '", "CRVAL1  =                5000.",
                                           "CRPIX1  =                   1.", "CDELT1  =                 0.05",
                                           "CD1_1   =                 0.05", "DC-FLAG =                    0",
                                           "WAT0_001= 'system=equispec'",
                                           "WAT1_001= 'wtype=linear label=Wavelength units=angstroms'"};
  std::vector<std::string> log = linear;
  log[1] = "CRVAL1  =   3.6989700043360187";
  log[3] = "CDELT1  = 4.300085880958784E-06";
  log[4] = "CD1_1   = 4.300085880958784E-06";
  log[5] = "DC-FLAG =                    1";
  spectrum("div.fits", P, 1, std::vector<float>(P, 2.0f), linear);
  spectrum("flat.fits", P, 1, std::vector<float>(P, 2.0f));
  add(spectrum("log.fits", P, 1, std::vector<float>(P, 1.0f), log));
  add(spectrum("lin.fits", P, 1, std::vector<float>(P, 1.0f), linear));
  {
    DivideDialogLogic logic(kDivideJob, table, dialogs, dir.path());
    logic.use_file(dir / "div.fits");
    logic.run();
    const std::string expected = " " + (dir / "log.fits").string() + " line 1 lies on another grid than " +
                                 (dir / "div.fits").string() +
                                 " line 1: 5049.6025 against 5049.8500 at pixel 998 (4.95 pixels apart; one grid "
                                 "agrees within 0.01 pixel). Skipped \r\n" +
                                 " File " + (dir / "lin.fits").string() + " -> " + (dir / "lin_n.fits").string() +
                                 "\r\nDone: 1 of 2 file(s) skipped or failed\r\n";
    EXPECT_EQ(logic.report(), expected);
    EXPECT_FALSE(std::filesystem::exists(dir / "log_n.fits"));
  }
  std::filesystem::remove(dir / "lin_n.fits");
  DivideDialogLogic logic(kDivideJob, table, dialogs, dir.path());
  logic.use_file(dir / "flat.fits");
  logic.run();
  EXPECT_EQ(logic.report(), " File " + (dir / "log.fits").string() + " -> " + (dir / "log_n.fits").string() +
                                "\r\n File " + (dir / "lin.fits").string() + " -> " + (dir / "lin_n.fits").string() +
                                "\r\nAll done\r\n");
  EXPECT_EQ(get_float(read_file(dir / "log_n.fits"), 2880 + 4 * 997), 1.0f);  // 2 x 1 / 2
}

// The divisor is read when it is chosen (a file that cannot divide is refused there) and again at RUN, as it stands
// then. Changed since it was chosen: the files are divided by what is on disk, and the report's first line says so,
// naming it. Gone since: the run names it and writes nothing. Unchanged: the report says nothing of it.
TEST_F(Divide, DivisorChangedOrGoneSinceItWasChosenIsSaidByName) {
  const int P = 6, R = 2;
  std::vector<float> x, flat(P * R, 2.0f), ramp;
  for (int k = 0; k < P * R; ++k) {
    x.push_back(static_cast<float>(100 + 3 * k));
    ramp.push_back(static_cast<float>(k % 2 == 0 ? 2 : 8));
  }
  add(spectrum("a.fits", P, R, x));
  const std::string a = (dir / "a.fits").string(), out = (dir / "a_n.fits").string(), div = (dir / "div.fits").string();
  const std::string written = " File " + a + " -> " + out + "\r\nAll done\r\n";
  struct Case {
    const char* name;
    std::function<void()> since;  // what happens to div.fits between the choice and RUN
    std::string report;           // "" when nothing may be written
    std::vector<float> divisor;   // what the output is divided by
    std::string message;          // the run's message, when nothing is written
  };
  const std::vector<Case> cases = {
      {"unchanged", [] {}, written, flat, ""},
      {"changed", [&] { spectrum("div.fits", P, R, ramp); },
       " The divisor " + div + " changed since it was chosen: the files are divided by it as it stands now\r\n" + written,
       ramp, ""},
      {"gone", [&] { std::filesystem::remove(dir / "div.fits"); }, "", {},
       "The divisor " + div + " is gone since it was chosen: nothing was written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir / "a_n.fits");
    spectrum("div.fits", P, R, flat);
    DivideDialogLogic logic(kDivideJob, table, dialogs, dir.path());
    logic.use_file(dir / "div.fits");
    ASSERT_TRUE(logic.run_enabled());
    c.since();
    dialogs.clear();
    logic.run();
    if (c.report.empty()) {
      EXPECT_EQ(dialogs.texts(), std::vector<std::string>{c.message});
      EXPECT_FALSE(std::filesystem::exists(dir / "a_n.fits"));
      EXPECT_EQ(logic.close_caption(), "Close");
      continue;
    }
    EXPECT_EQ(logic.report(), c.report);
    const std::string bytes = read_file(dir / "a_n.fits");
    ASSERT_GE(bytes.size(), 2880u + 4 * P * R);
    const float max = *std::max_element(c.divisor.begin(), c.divisor.end());
    for (int k = 0; k < P * R; ++k)
      EXPECT_EQ(get_float(bytes, 2880 + 4 * static_cast<size_t>(k)),
                static_cast<float>(static_cast<double>(max) * x[static_cast<size_t>(k)] / c.divisor[static_cast<size_t>(k)]))
          << k;
  }
}

// An output that lands on a spectrum which named its own FDS file beside it (s_n.fits naming s_n.fds) replaces it
// in the pair's transaction: that FDS file, whose wavelengths are not the new file's, is kept aside under a fresh
// name (s_n.fds.old) with its bytes, never left beside the new file nor lost, and the report names it. Both jobs
// that write a spectrum without an FDS file of its own: the division (its output names the input's FDS file) and
// the conversion of a spectrum whose scale is in its header.
TEST_F(Divide, OutputOverASpectrumWithItsFdsFileKeepsThatFdsFileAside) {
  ASSERT_NO_FATAL_FAILURE(lay_out_division_and_conversion_inputs());
  struct Job {
    const char* what;
    const char* chosen;
    const char* output;
    const char* fds;
  };
  for (const Job& job : {Job{kDivideJob, "div.fits", "s_n.fits", "s_n.fds"},
                         Job{kSingleToMultiJob, "grid.wave", "s_m.fits", "s_m.fds"}}) {
    SCOPED_TRACE(job.what);
    const std::string old_fds = "old wavelengths of the earlier output";
    spectrum(job.output, 20, 1, std::vector<float>(20, 7.0f),
             {"TELK-FDS-FILE= '" + std::string(job.fds) + "'"});
    write_file(dir / job.fds, old_fds);
    std::filesystem::remove(dir / (std::string(job.fds) + ".old"));
    DivideDialogLogic logic(job.what, table, dialogs, dir.path());
    logic.use_file(dir / job.chosen);
    logic.run();
    EXPECT_EQ(logic.report(), " File " + (dir / "s.fits").string() + " -> " + (dir / job.output).string() +
                                  " (the FDS file it replaced kept as " + (dir / job.fds).string() + ".old)\r\nAll done\r\n");
    EXPECT_FALSE(std::filesystem::exists(dir / job.fds));
    EXPECT_EQ(read_file(dir / (std::string(job.fds) + ".old")), old_fds);
    const fits::HeaderCards h = fits::read_header(dir / job.output);
    ASSERT_TRUE(h.ok());
    EXPECT_NE(h.find("HISTORY"), 0);
    EXPECT_NE(h.quoted("TELK-FDS-FILE"), std::optional<std::string>(job.fds));
    EXPECT_NE(get_float(read_file(dir / job.output), static_cast<size_t>(h.header_length())), 7.0f);
  }
}

// A console tool that holds the pair of the output while the job runs: each job refuses that file by name and
// leaves it as it was (the conversion once read its input unlocked meanwhile, and went on with a header it could
// not read).
TEST_F(Divide, OutputWhosePairAConsoleToolHoldsIsRefusedByName) {
  ASSERT_NO_FATAL_FAILURE(lay_out_division_and_conversion_inputs());
  for (const auto& [what, chosen, output] : {std::tuple{kDivideJob, "div.fits", "s_n.fits"},
                                             std::tuple{kSingleToMultiJob, "grid.wave", "s_m.fits"}}) {
    SCOPED_TRACE(what);
    const std::filesystem::path target = dir / output;
    spectrum(output, 20, 1, std::vector<float>(20, 7.0f));
    const std::string before = read_file(target);
    DivideDialogLogic logic(what, table, dialogs, dir.path());
    logic.use_file(dir / chosen);
    {
      std::filesystem::remove(dir / "holding");  // the holder's mark of the case before
      const telk::testing::PairHeldElsewhere tool(target);
      ::setenv("TELK_TEST_PAIR_LOCK_WAIT_MS", "200", 1);
      logic.run();
      ::unsetenv("TELK_TEST_PAIR_LOCK_WAIT_MS");
    }
    EXPECT_EQ(logic.failures(), 1);
    EXPECT_EQ(logic.report().rfind(" File " + (dir / "s.fits").string() + ": ", 0), 0u) << logic.report();
    EXPECT_NE(logic.report().find(target.string()), std::string::npos) << logic.report();
    EXPECT_TRUE(read_file(target) == before) << "the held output changed";
  }
}

}  // namespace
}  // namespace telk::specbench
