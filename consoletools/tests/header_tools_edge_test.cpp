// Edge cases of the header tools: hostile or unusual cards, header-size boundaries and files that FITS readers
// must take.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>

#include "consoletools/tests/fixtures.hpp"
#include "tools/testsupport/test_support.hpp"

namespace {

using namespace telk::consoletools::testing;
using telk::testing::ScratchDir;
using telk::testing::built_program;
using telk::testing::read_file;
using telk::testing::run;
using telk::testing::write_file;

// A header of `total_cards` cards (END counted), the given cards filled up with COMMENT cards.
std::string padded_header(std::vector<std::string> cards, int total_cards) {
  while (static_cast<int>(cards.size()) < total_cards - 1) cards.push_back("COMMENT filler");
  return header(cards);
}

TEST(InskeysEdges, ValuesOfUnusualCards) {
  ScratchDir dir;
  // Cards: keyword glued to "=", "=" followed by blanks only, a number running to column 80, a number whose
  // comment holds two apostrophes, a repeated keyword, and a keyword that stands only behind END.
  std::string slit3 = "HIERARCH ESO INS SLIT3 WID = ";
  slit3 += std::string(80 - slit3.size(), '7');
  std::string e1 = header({"SIMPLE  =                    T", "OBJECT= 'Vega'", "HIERARCH ESO INS SLIT2 WID =", slit3,
                           "HIERARCH ESO INS FILT2 NAME = 5 / 'ab' c", "HIERARCH ESO INS FILT3 NAME = 'first'",
                           "HIERARCH ESO INS FILT3 NAME = 'second'", "HIERARCH ESO INS GRAT2 WLEN = ''"});
  e1.replace(9 * 80, 80, card("HIERARCH ESO INS MIRR1 NAME = 'after END'"));
  write_file(dir / "e1.fits", e1);
  write_file(dir / "e2.fits", "NOT SIMPLE" + std::string(70, ' '));
  write_file(dir / "e3.fits", header({"SIMPLE  =                    T", "OBJECT  = 'never'"}));
  auto r = run({built_program("Inskeys").string(), "e?.fits"}, dir.path());
  const std::string title =
      "\t\tSLIT1\tSLIT2\tSLIT3\tFILT1\tFILT2\tFILT3\tGRAT1\tGRAT2\tGRAT3\tMIRR1\tMIRR2\tMIRR3\tNAME\tTYPE\t\n";
  const std::string row = "\tVega\t***\t-\t-\t***\tab\tfirst\t***\t***\t***\t***\t***\t***\t***\t***\te1.fits\n";
  // The file that is not FITS ends the run: e3.fits gets no row. The message says what the file is, on
  // standard error, so the table stays clean.
  EXPECT_EQ(r.out, title + row);
  EXPECT_EQ(r.err, " File e2.fits is not a FITS file (no SIMPLE card)\n");
  EXPECT_EQ(r.exit_code, 1);
}

TEST(HdrpeekEdges, RepeatedKeywordsHalvesAndLongRows) {
  ScratchDir dir;
  const std::string long_text(68, 'x');
  write_file(dir / "a.fits", header({"SIMPLE  =                    T", "OBJECT  = 'HD 1'", "HALF    =                  2.5",
                                     "LONG    = '" + long_text + "'"}));
  auto r = run({built_program("Hdrpeek").string(), "OBJECT", "OBJECT", "(HALF)", "a.fits"}, dir.path());
  EXPECT_EQ(r.out, "\tOBJECT\tOBJECT\t(HALF)\ta.fits\n\tHD 1\tHD 1\t           3\ta.fits\n");
  EXPECT_EQ(r.exit_code, 0);
  // A list file that does not exist gives the title alone, is not created, and the run reports a failure.
  r = run({built_program("Hdrpeek").string(), "OBJECT", "@nolist"}, dir.path());
  EXPECT_EQ(r.out, "\tOBJECT\t@nolist\n");
  EXPECT_NE(r.exit_code, 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "nolist"));

  // 50 columns of 68 characters exceed the 3000-character row, which is cut there.
  std::vector<std::string> argv = {built_program("Hdrpeek").string()};
  for (int i = 0; i < 50; ++i) argv.push_back("LONG");
  argv.push_back("a.fits");
  r = run(argv, dir.path());
  const auto row_start = r.out.find("\n") + 1;
  std::string want;
  for (int i = 0; i < 50; ++i) want += "\t" + long_text;
  want.resize(3000);
  EXPECT_EQ(r.out.substr(row_start), want + "\n");
}

// Undefined pixels of an integer image (its BLANK value) become NaN, and the BLANK card, which FITS forbids with
// float data, leaves the header; the card count and the header length stay as they were.
TEST(PluskEdges, BlankPixelsBecomeNaNAndTheBlankCardGoes) {
  TELK_REQUIRE_PEER("fitsverify");
  ScratchDir dir;
  const std::vector<std::string> start = {"SIMPLE  =                    T", "BITPIX  =                   16",
                                          "NAXIS   =                    2", "NAXIS1  =                    3",
                                          "NAXIS2  =                    2"};
  std::vector<std::string> cards = start;
  cards.push_back("BLANK   =               -32768");
  cards.push_back("OBJECT  = 'HD 1'");
  std::string in = header(cards);
  for (int v : {1, 2, 3, 4, -32768, 6}) put16(in, static_cast<std::int16_t>(v));
  in.resize(5760, '\0');
  write_file(dir / "b.fits", in);
  auto r = run({built_program("Plusk").string(), "1", "b.fits"}, dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const std::string out = read_file(dir / "b.fits");
  ASSERT_EQ(out.size(), 5760u);
  std::vector<std::string> want = start;
  want[1] = "BITPIX  =                  -32 / Bits per pixel";
  want.push_back("OBJECT  = 'HD 1'");
  EXPECT_EQ(out.substr(0, 2880), header(want));
  const float expected[] = {2, 3, 4, 5, NAN, 7};
  for (size_t i = 0; i < 6; ++i) {
    const float v = get_float(out, 2880 + 4 * i);
    if (std::isnan(expected[i]))
      EXPECT_TRUE(std::isnan(v)) << i;
    else
      EXPECT_EQ(v, expected[i]) << i;
  }
  EXPECT_EQ(read_file(dir / "b.fits.old"), in);
  auto v = run({"fitsverify", "-q", (dir / "b.fits").string()});
  EXPECT_EQ(v.exit_code, 0) << v.out;
}

// A 37-card header occupies 5760 bytes and the data begin there; a constant with a decimal comma adds only its
// whole part; adding 10 and then -10 gives the values back.
TEST(PluskEdges, HeaderBoundaryDecimalCommaAndRoundTrip) {
  ScratchDir dir;
  std::string in = padded_header({"SIMPLE  =                    T", "BITPIX  =                  -32",
                                  "NAXIS   =                    2", "NAXIS1  =                    2",
                                  "NAXIS2  =                    1"},
                                 37);
  ASSERT_EQ(in.size(), 5760u);
  put_float(in, 100.0f);
  put_float(in, -3.0f);
  in.resize(8640, '\0');
  write_file(dir / "s.fits", in);
  ASSERT_EQ(run({built_program("Plusk").string(), "10,7", "s.fits"}, dir.path()).exit_code, 0);
  std::string out = read_file(dir / "s.fits");
  ASSERT_EQ(out.size(), 8640u);
  EXPECT_EQ(get_float(out, 5760), 110.0f);
  EXPECT_EQ(get_float(out, 5764), 7.0f);
  ASSERT_EQ(run({built_program("Plusk").string(), "-10", "s.fits"}, dir.path()).exit_code, 0);
  out = read_file(dir / "s.fits");
  EXPECT_EQ(out.substr(5760), in.substr(5760));
}

// Negative counts are refused instead of giving a header with negative axis lengths; zero orders give a
// header-only file that shows the counts read.
TEST(FormupEdges, NegativeCountsRefusedZeroCountsGiveHeaderOnly) {
  ScratchDir dir;
  std::string negative = "STAR      ";
  put16(negative, -2, false);
  put16(negative, 3, false);
  write_file(dir / "n.100", negative);
  std::string zero = "STAR      ";
  put16(zero, 0, false);
  put16(zero, 3, false);
  write_file(dir / "z.100", zero);
  auto r = run({built_program("Formup").string(), "*.100"}, dir.path());
  EXPECT_EQ(r.out, " z.100 STAR       3 0\n");
  EXPECT_EQ(r.err, " >> n.100 announces a negative number of orders or pixels. Skipped\n 1 file(s) failed\n");
  EXPECT_NE(r.exit_code, 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "n.200"));
  const std::string out = read_file(dir / "z.200");
  ASSERT_EQ(out.size(), 2880u);
  EXPECT_EQ(out.substr(240, 80), card("NAXIS1  =                    3          / # pixels/axis"));
  EXPECT_EQ(out.substr(320, 80), card("NAXIS2  =                    0          / # pixels/axis"));
}

// "Formup *" in a folder that holds a named pipe: the pipe is named for what it is and the other files are
// converted; opening it would wait for a writer that never comes (the run is stopped after two minutes).
TEST(FormupEdges, ANamedPipeAmongTheMatchesIsNoFileToRead) {
  ScratchDir dir;
  std::string spectrum = "STAR      ";
  put16(spectrum, 1, false);
  put16(spectrum, 2, false);
  put16(spectrum, 7, false);
  put16(spectrum, -3, false);
  write_file(dir / "a.100", spectrum);
  ASSERT_EQ(::mkfifo((dir / "p.100").c_str(), 0644), 0);
  // The shell's expansion names the pipe; the quoted pattern lists plain files only.
  for (const char* line : {"Formup *", "Formup *.100", "Formup '*'"}) {
    SCOPED_TRACE(line);
    const bool pipe_named = std::string(line).find('\'') == std::string::npos;
    const auto r = run({"timeout", "120", "/bin/sh", "-c", line}, dir.path(), {},
                       {"LC_ALL=C", "PATH=" + built_program("Formup").parent_path().string() + ":/usr/bin:/bin"});
    EXPECT_EQ(r.out, " a.100 STAR       2 1\n");
    EXPECT_EQ(r.err, pipe_named ? " >> p.100 is not a file. Skipped\n 1 file(s) failed\n" : "");
    EXPECT_EQ(r.exit_code, pipe_named ? 1 : 0);
    const std::string out = read_file(dir / "a.200");
    ASSERT_EQ(out.size(), 2888u);
    EXPECT_EQ(out.substr(2880), std::string("\x07\0\0\0\xfd\xff\xff\xff", 8));
    EXPECT_FALSE(std::filesystem::exists(dir / "p.200"));
    std::filesystem::remove(dir / "a.200");
  }
}

// Dropping blank cards that bring the count below 37 shrinks the header to one block with the data directly
// behind; a one-dimensional spectrum met after it is mended like any other file, its data kept.
TEST(HdrmendEdges, HeaderShrinksAcrossABlockAndOneDimensionalSpectraAreMended) {
  ScratchDir dir;
  const std::vector<std::string> start = {"SIMPLE  =                    T", "BITPIX  =                   16",
                                          "NAXIS   =                    2", "NAXIS1  =                    2",
                                          "NAXIS2  =                    1"};
  std::vector<std::string> cards = start;
  cards.push_back("");
  cards.push_back("");
  std::string in = padded_header(cards, 37);
  ASSERT_EQ(in.size(), 5760u);
  put16(in, 7);
  put16(in, 8);
  in.resize(8640, '\0');
  write_file(dir / "a.fits", in);
  std::string one = header({"SIMPLE  =                    T", "BITPIX  =                   16",
                            "NAXIS   =                    1", "NAXIS1  =                    2", "   OBJECT = 'x'"});
  put16(one, 1);
  put16(one, 2);
  one.resize(5760, '\0');
  write_file(dir / "b.fits", one);
  auto r = run({built_program("Hdrmend").string()}, dir.path(), "y\n");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find(" The input file saved as a.fits.old\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" The input file saved as b.fits.old\n"), std::string::npos) << r.out;
  std::vector<std::string> want_cards = start;
  while (want_cards.size() < 34) want_cards.push_back("COMMENT filler");
  std::string want = header(want_cards);
  ASSERT_EQ(want.size(), 2880u);
  put16(want, 7);
  put16(want, 8);
  want.resize(5760, '\0');
  EXPECT_EQ(read_file(dir / "a.fits"), want);
  // The spectrum's OBJECT card moves to column 1; its two values stay behind the header, the padding after them
  // now zeros up to the end of the block.
  std::string mended_one = header({"SIMPLE  =                    T", "BITPIX  =                   16",
                                   "NAXIS   =                    1", "NAXIS1  =                    2", "OBJECT = 'x'"});
  put16(mended_one, 1);
  put16(mended_one, 2);
  mended_one.resize(5760, '\0');
  EXPECT_EQ(read_file(dir / "b.fits"), mended_one);
  EXPECT_EQ(read_file(dir / "b.fits.old"), one);
}

// Without the sides of its axes a header gives no data size, and the file is left as it is: no NAXIS card and no
// NAXIS1, or a NAXIS card of two axes without NAXIS2.
TEST(HdrmendEdges, HeadersWithoutTheirAxesAreLeftAlone) {
  ScratchDir dir;
  std::string none = header({"SIMPLE  =                    T", "BITPIX  =                   16", "   OBJECT = 'x'"});
  put16(none, 1);
  none.resize(5760, '\0');
  std::string half = header({"SIMPLE  =                    T", "BITPIX  =                   16",
                             "NAXIS   =                    2", "NAXIS1  =                    2", "   OBJECT = 'x'"});
  put16(half, 1);
  put16(half, 2);
  half.resize(5760, '\0');
  write_file(dir / "c.fits", none);
  write_file(dir / "d.fits", half);
  auto r = run({built_program("Hdrmend").string()}, dir.path(), "y\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            " No NAXIS Info. File c.fits can not be processed\n"
            " No NAXIS Info. File d.fits can not be processed\n"
            " 2 file(s) skipped\n");
  EXPECT_EQ(read_file(dir / "c.fits"), none);
  EXPECT_EQ(read_file(dir / "d.fits"), half);
  EXPECT_FALSE(std::filesystem::exists(dir / "c.fits.old"));
  EXPECT_FALSE(std::filesystem::exists(dir / "d.fits.old"));
}

}  // namespace

namespace {

// A real object name keeps its card and the observation-name card; an OBJECT card far behind the observation
// name (card 200) still counts as present, so nothing changes for OBJECT; a card of comment text whose keyword
// field is blank is valid commentary and stays as it is (moved left, its text would become an invalid keyword),
// while a keyword moved right by fewer than eight blanks goes back to column 1.
TEST(HdrmendEdges, ObjectCardsThatStay) {
  ScratchDir dir;
  const std::vector<std::string> start = {"SIMPLE  =                    T", "BITPIX  =                   16",
                                          "NAXIS   =                    2", "NAXIS1  =                    2",
                                          "NAXIS2  =                    1"};
  auto file = [](const std::vector<std::string>& cards) {
    std::string f = header(cards);
    put16(f, 7);
    put16(f, 8);
    f.resize((f.size() + 2879) / 2880 * 2880, '\0');
    return f;
  };
  std::vector<std::string> real = start;
  real.insert(real.end(), {"OBJECT  = 'HD 1'", "HIERARCH ESO OBS NAME = 'Vega'", "          some comment text",
                            "       EXPTIME = 5"});
  std::vector<std::string> late = start;
  late.push_back("HIERARCH ESO OBS NAME = 'Vega'");
  while (late.size() < 199) late.push_back("COMMENT filler");
  late.push_back("OBJECT  = 'OBJECT,POINT'");
  write_file(dir / "a.fits", file(real));
  write_file(dir / "b.fits", file(late));
  auto r = run({built_program("Hdrmend").string()}, dir.path(), "y\n");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  std::vector<std::string> want_a = start;
  want_a.insert(want_a.end(), {"OBJECT  = 'HD 1'", "HIERARCH ESO OBS NAME = 'Vega'", "          some comment text",
                              "EXPTIME = 5"});
  EXPECT_EQ(read_file(dir / "a.fits"), file(want_a));
  EXPECT_EQ(read_file(dir / "b.fits"), file(late));
}

}  // namespace
