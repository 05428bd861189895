/*
 * Runs each built header tool as a separate process on small FITS files written into a scratch
 * directory, then compares its output streams, exit code and resulting files with exact
 * expectations. Inputs and expected files are put together the same way: a header from cards,
 * pixel values appended behind it, then often zeros up to the next 2880-byte block. The input must
 * be on disk before the tool starts, since the tools find their files in the directory they run
 * in. Where one test starts a tool several times, the later runs meet the files and copies that
 * the earlier ones left. Some results are also handed to fitsverify or astropy, so that an
 * independent reader judges them.
 */
#include <gtest/gtest.h>

#include "consoletools/tests/fixtures.hpp"
#include "tools/testsupport/test_support.hpp"

namespace {

using namespace telk::consoletools::testing;
using telk::testing::ScratchDir;
using telk::testing::built_program;
using telk::testing::read_file;
using telk::testing::run;
using telk::testing::write_file;

// Gives the header alone, with no pixel values behind it; that is enough for the tools that only
// read cards.
std::string with_data(const std::vector<std::string>& cards) { return header(cards); }

// Fixes how a value is chosen for the table: keywords match whole, a missing card shows as
// asterisks, and an unusual value must not shift the columns behind it.
TEST(Inskeys, TableOfInstrumentKeywords) {
  ScratchDir dir;
  // The text of OBJECT loses its trailing blanks but keeps the leading ones, so '  HD 1234  ' is
  // printed with two blanks in front. OBJECTX shares the first six letters and must not be taken
  // for OBJECT.
  write_file(dir / "e1.fits", with_data({"SIMPLE  =                    T", "OBJECT  = '  HD 1234  '",
                                         "OBJECTX = 'not me'", "HIERARCH ESO INS SLIT1 WID=  0.3 / slit",
                                         "HIERARCH ESO INS FILT1 NAME = '        '",
                                         "HIERARCH ESO INS GRAT1 WLEN = 480.0 / it's", "HIERARCH ESO DPR TYPE = 'OBJECT'"}));
  // At 115 bytes this file is longer than one 80-byte card, so there is a full first card to look
  // at and the refusal rests on what that card says.
  write_file(dir / "e2.fits", "not a fits file" + std::string(100, ' '));
  auto r = run({built_program("Inskeys").string(), "*.fits"}, dir.path());
  const std::string title =
      "\t\tSLIT1\tSLIT2\tSLIT3\tFILT1\tFILT2\tFILT3\tGRAT1\tGRAT2\tGRAT3\tMIRR1\tMIRR2\tMIRR3\tNAME\tTYPE\t\n";
  // FILT1 holds only blanks between its apostrophes and shows the same asterisks as a keyword that
  // is absent. GRAT1 has no quoted text, just a single apostrophe in its comment, and shows a
  // dash. The last value, OBJECT, is the content of the TYPE card and not a keyword.
  const std::string row = "\t  HD 1234\t0.3\t***\t***\t***\t***\t***\t-\t***\t***\t***\t***\t***\t***\tOBJECT\te1.fits\n";
  EXPECT_EQ(r.out, title + row);
  EXPECT_EQ(r.err, " File e2.fits is not a FITS file (no SIMPLE card)\n");
  // Without arguments the usage text goes to standard output, not to standard error.
  EXPECT_EQ(run({built_program("Inskeys").string()}, dir.path()).out,
            " Inskeys  fitsfile\n EXAMPLE: Inskeys e12345.fits\n");
}

TEST(Hdrpeek, TableWithRoundedAndMissingValues) {
  ScratchDir dir;
  // Values in parentheses are rounded in single precision, halves away from zero. So -2.5 gives
  // -3, and 16777217, which is 2 to the power 24 plus 1, has no float of its own and comes out as
  // 16777216. DATE-OBS is there to show that asking for DATE does not find it.
  write_file(dir / "a.fits", with_data({"SIMPLE  =                    T", "NAXIS1  =                 2048",
                                        "OBJECT  = 'HD 1234  '", "DATE-OBS= '2024-01-02'", "SNR     =                 -2.5",
                                        "BIG     =             16777217"}));
  // The list mixes a good name, a missing one, an empty line and another missing one, so reading
  // must go on after each kind of trouble.
  write_file(dir / "list", "a.fits\nnone.fits\n\nb.fits\n");
  auto r = run({built_program("Hdrpeek").string(), "OBJECT", "NAXIS1", "(NAXIS1)", "DATE", "DATE-OBS", "(SNR)",
                "(BIG)", "@list"},
               dir.path());
  // The title repeats the arguments as they were typed, parentheses and @list included. Rounded
  // values are right-aligned in 12 columns, while plain values are printed as text without
  // padding. Missing files get no row at all.
  EXPECT_EQ(r.out,
            "\tOBJECT\tNAXIS1\t(NAXIS1)\tDATE\tDATE-OBS\t(SNR)\t(BIG)\t@list\n"
            "\tHD 1234\t2048\t        2048\t-\t2024-01-02\t          -3\t    16777216\ta.fits\n");
  // A blank line does not end the list: b.fits behind it is named as missing too.
  EXPECT_EQ(r.err, " File not found: none.fits\n File not found: b.fits\n");
  // One missing file is enough for a failing exit code, even though the row for a.fits was
  // printed.
  EXPECT_EQ(r.exit_code, 1);
  // A keyword of several words is matched whole: its first words alone find nothing.
  write_file(dir / "h.fits", with_data({"SIMPLE  =                    T", "HIERARCH ESO INS SLIT1 WID = 0.3"}));
  r = run({built_program("Hdrpeek").string(), "HIERARCH ESO INS", "HIERARCH ESO INS SLIT1 WID", "h.fits"},
          dir.path());
  EXPECT_EQ(r.out, "\tHIERARCH ESO INS\tHIERARCH ESO INS SLIT1 WID\th.fits\n\t-\t0.3\th.fits\n");
  r = run({built_program("Hdrpeek").string(), "OBJECT"}, dir.path());
  // Just the first usage line and the start of the next are compared, so the wording of the
  // example may change without breaking this test.
  EXPECT_EQ(r.out.substr(0, 74), " Hdrpeek header-keyword_1...header_keyword_N fitsfile|@listOfFitsFiles\n EX");
}

// A rounded value too wide for its 12 columns shows asterisks, not a clipped or saturated number.
TEST(Hdrpeek, RoundedValueTooWideForItsField) {
  ScratchDir dir;
  // A needs 13 characters with its sign and so cannot fit 12 columns. B has 11 digits and fits,
  // but its nearest float is 99999997952. C and D lie beyond the float range of about 3.4E38 in
  // either direction and must give asterisks too.
  write_file(dir / "a.fits", with_data({"SIMPLE  =                    T", "A       =        -123456789012",
                                        "B       =          99999999999", "C       =                1E300",
                                        "D       =                -1E40"}));
  auto r = run({built_program("Hdrpeek").string(), "(A)", "(B)", "(C)", "(D)", "a.fits"}, dir.path());
  EXPECT_EQ(r.out,
            "\t(A)\t(B)\t(C)\t(D)\ta.fits\n"
            "\t************\t 99999997952\t************\t************\ta.fits\n");
  // A value without a number has nothing to round; one that begins with a number gives that number.
  write_file(dir / "t.fits", with_data({"SIMPLE  =                    T", "ORIGIN  = 'NOAO-IRAF' / maker",
                                        "DATE    = '2026-12-15T05:20:28'", "FLAG    =                    T"}));
  // The date begins with digits and is read up to the first character that no longer belongs to
  // the number, which gives 2026. The text, the logical T and the absent keyword all give a dash.
  r = run({built_program("Hdrpeek").string(), "(ORIGIN)", "(DATE)", "(FLAG)", "(NONE)", "t.fits"}, dir.path());
  EXPECT_EQ(r.out, "\t(ORIGIN)\t(DATE)\t(FLAG)\t(NONE)\tt.fits\n\t-\t        2026\t-\t-\tt.fits\n");
  // A keyword that is absent or has no number is a normal result; unlike a missing file, it does
  // not make the run fail.
  EXPECT_EQ(r.exit_code, 0);
}

TEST(Renamo, ReplacesTroublesomeCharactersAndNeverReplacesAFile) {
  ScratchDir dir;
  // Holds three different troublesome characters, a blank, a comma and a percent sign. Each
  // becomes one underscore, and the dot before the extension stays.
  write_file(dir / "my star,1%.fits", "a");
  write_file(dir / "plain.fits", "b");
  // Its cleaned name would be x_y.fits, which the next line creates with other content, so the two
  // contents tell afterwards whether either file was overwritten.
  write_file(dir / "x y.fits", "new");
  write_file(dir / "x_y.fits", "old");
  auto r = run({built_program("Renamo").string(), "*.fits"}, dir.path());
  EXPECT_NE(r.out.find(" my_star_1_.fits\n"), std::string::npos) << r.out;
  // A name that needs no change is passed over without a line of output.
  EXPECT_EQ(r.out.find("plain"), std::string::npos);
  EXPECT_EQ(read_file(dir / "my_star_1_.fits"), "a");
  // The target exists: the rename is refused, both files stay as they were, and the run reports it.
  EXPECT_NE(r.err.find("x y.fits not renamed"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\n 1 file(s) failed\n"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(dir / "x y.fits"), "new");
  EXPECT_EQ(read_file(dir / "x_y.fits"), "old");
  EXPECT_NE(r.exit_code, 0);
}

TEST(Plusk, AddsAConstantKeepingAnOldCopy) {
  ScratchDir dir;
  std::string in = header({"SIMPLE  =                    T", "BITPIX  =                   16",
                           "NAXIS   =                    2", "NAXIS1  =                    3",
                           "NAXIS2  =                    2"});
  // Six 16-bit values make 12 bytes, and no padding is added here, so the input is 2892 bytes
  // long. The tool must take a file that ends right behind its last pixel.
  for (int v = 1; v <= 6; ++v) put16(in, static_cast<std::int16_t>(v));
  write_file(dir / "s.fits", in);
  write_file(dir / "one.fits", header({"SIMPLE  =                    T", "BITPIX  =                  -32",
                                       "NAXIS   =                    1", "NAXIS1  =                    3"}));
  // The constant begins with a minus sign and still has to be read as a number, not as an option.
  auto r = run({built_program("Plusk").string(), "-200.5", "*.fits"}, dir.path());
  EXPECT_EQ(r.out, " File s.fits done\n");
  // The one-dimensional spectrum is left unchanged and named; the run does not end as a full success.
  EXPECT_EQ(r.err,
            " File one.fits is not a two-dimensional spectrum (NAXIS1 or NAXIS2 missing or 0). Skipped\n"
            " 1 file(s) failed\n");
  // One skipped file makes the exit code 1, although s.fits was converted in the same run.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "one.fits.old"));
  std::string out = read_file(dir / "s.fits");
  EXPECT_EQ(out.substr(80, 80), card("BITPIX  =                  -32 / Bits per pixel"));
  // The pixels are now 4-byte floats: the first is 1 - 200.5 = -199.5 and the sixth, at offset
  // 2900, is -194.5. These values are exact in binary, so they can be compared without a
  // tolerance.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(get_float(out, 2880 + 4 * static_cast<size_t>(i)), -199.5f + static_cast<float>(i));
  // The 24 bytes of float data are filled up to a whole block, although the input had no padding.
  EXPECT_EQ(out.size(), 5760u);
  std::string old = read_file(dir / "s.fits.old");
  // Only the bytes that the input had are compared, which leaves open whether the copy is padded
  // behind them.
  EXPECT_EQ(old.substr(0, 2880 + 12), in);

  // A second run keeps the first copy and saves the next one beside it.
  r = run({built_program("Plusk").string(), "200.5", "s.fits"}, dir.path());
  EXPECT_EQ(read_file(dir / "s.fits.old").substr(0, 2892), in);
  // The second copy is the file as the first run left it, already in floats, so the whole file can
  // be compared.
  EXPECT_EQ(read_file(dir / "s.fits.old2"), out);
  // Adding 200.5 to -199.5 gives back the original first pixel, 1.
  EXPECT_EQ(get_float(read_file(dir / "s.fits"), 2880), 1.0f);
}

// Units behind the primary data unit stay in the new file and in its copy; a file with a third axis (the bands
// of a multispec file) is left alone instead of losing all planes but the first.
TEST(Plusk, KeepsExtensionsAndLeavesCubesAlone) {
  TELK_REQUIRE_PEER("fitsverify");
  ScratchDir dir;
  // One header block and one data block make 5760 bytes. The pixels grow from 12 to 24 bytes,
  // which still fits the same data block, so the extension must start at 5760 in the output as
  // well.
  std::string in = header({"SIMPLE  =                    T", "BITPIX  =                   16",
                           "NAXIS   =                    2", "NAXIS1  =                    3",
                           "NAXIS2  =                    2", "EXTEND  =                    T"});
  for (int v = 1; v <= 6; ++v) put16(in, static_cast<std::int16_t>(v));
  in.resize(5760, '\0');
  std::string extension = header({"XTENSION= 'IMAGE   '", "BITPIX  =                  -32",
                                  "NAXIS   =                    1", "NAXIS1  =                    2",
                                  "PCOUNT  =                    0", "GCOUNT  =                    1"});
  put_float(extension, 0.5f);
  put_float(extension, -7.0f);
  extension.resize(5760, '\0');
  in += extension;
  write_file(dir / "m.fits", in);
  // The cube holds 3 * 2 * 4 = 24 values, and the first plane alone would be 6 of them. Its data
  // are complete, so the number of axes is the reason for the refusal.
  std::string cube = header({"SIMPLE  =                    T", "BITPIX  =                   16",
                             "NAXIS   =                    3", "NAXIS1  =                    3",
                             "NAXIS2  =                    2", "NAXIS3  =                    4"});
  for (int v = 1; v <= 24; ++v) put16(cube, static_cast<std::int16_t>(v));
  cube.resize(5760, '\0');
  write_file(dir / "cube.fits", cube);

  auto r = run({built_program("Plusk").string(), "10", "*.fits"}, dir.path());
  EXPECT_EQ(r.out, " File m.fits done\n");
  EXPECT_EQ(r.err, " File cube.fits has more than two axes. Skipped\n 1 file(s) failed\n");
  EXPECT_EQ(read_file(dir / "cube.fits"), cube);
  EXPECT_FALSE(std::filesystem::exists(dir / "cube.fits.old"));
  const std::string out = read_file(dir / "m.fits");
  ASSERT_EQ(out.size(), 11520u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(get_float(out, 2880 + 4 * static_cast<size_t>(i)), 11.0f + static_cast<float>(i));
  // The extension is already in floats and does not get the constant added; it has to come through
  // unchanged to the last byte.
  EXPECT_EQ(out.substr(5760), extension);
  EXPECT_EQ(read_file(dir / "m.fits.old"), in);
  // Both files must be valid FITS: the new one, whose pixel type changed, and the copy with its
  // original integers.
  for (const char* name : {"m.fits", "m.fits.old"}) {
    auto v = run({"fitsverify", "-q", (dir / name).string()});
    EXPECT_EQ(v.exit_code, 0) << name << v.out;
  }
}

// An axis length beyond the 32-bit range is reported and the file left alone, not skipped without a word.
TEST(Plusk, HugeAxisIsReported) {
  ScratchDir dir;
  // The width is above 2147483647, the largest signed 32-bit number. At two bytes a pixel the
  // header announces 6000000000 bytes, while the file holds 2882, so the length test must be done
  // in wider arithmetic to reach the right message.
  std::string in = header({"SIMPLE  =                    T", "BITPIX  =                   16",
                           "NAXIS   =                    2", "NAXIS1  =           3000000000",
                           "NAXIS2  =                    1"});
  put16(in, 5);
  write_file(dir / "s.fits", in);
  auto r = run({built_program("Plusk").string(), "1", "s.fits"}, dir.path());
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, " File s.fits is shorter than its header announces. Skipped\n 1 file(s) failed\n");
  EXPECT_EQ(read_file(dir / "s.fits"), in);
  EXPECT_FALSE(std::filesystem::exists(dir / "s.fits.old"));
}

TEST(Formup, ConvertsHundredFilesToTwoHundredFiles) {
  ScratchDir dir;
  // The name field is exactly 10 characters, 7 here and 3 more blanks. The counts follow directly
  // behind it, so a shorter name would shift everything that is read after it.
  std::string in = "STAR7  " + std::string("   ");
  // The number of orders comes first and the number of pixels second. The output turns them round:
  // the console line and the axes give 3 pixels before 2 orders. The argument false selects the
  // other byte order than the one used for the FITS images in these tests.
  put16(in, 2, false);
  put16(in, 3, false);
  for (int v : {1, -2, 3, 4, 5, -6}) put16(in, static_cast<std::int16_t>(v), false);
  write_file(dir / "a.100", in);
  auto r = run({built_program("Formup").string(), "*.100"}, dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.out, " a.100 STAR7      3 2\n");
  std::string out = read_file(dir / "a.200");
  // The header block is followed by 6 values of 4 bytes, 2880 + 24 = 2904, so this format has no
  // padding behind the data.
  ASSERT_EQ(out.size(), 2904u);
  EXPECT_EQ(out.substr(0, 80), card("SIMPLE  =                    T          / Standard FITS format"));
  EXPECT_EQ(out.substr(240, 80), card("NAXIS1  =                    3          / # pixels/axis"));
  EXPECT_EQ(out.substr(320, 80), card("NAXIS2  =                    2          / # pixels/axis"));
  // The 10-character name, with its own trailing blanks, is set to the right in a field of 20
  // characters. That puts 10 blanks before STAR7 and 5 behind it.
  EXPECT_EQ(out.substr(560, 80), card("OBJECT  =    '          STAR7     '     / Star(object) name"));
  EXPECT_EQ(out.substr(880, 80), card("END"));
  std::string data;
  // Each 16-bit value is widened to 32 bits with its sign kept. A widening without sign would turn
  // -2 into 65534.
  for (int v : {1, -2, 3, 4, 5, -6}) put32(data, static_cast<std::uint32_t>(v), false);
  EXPECT_EQ(out.substr(2880), data);
}

// Names padded with NULs or holding an apostrophe still give an OBJECT card that FITS readers take: the
// apostrophe doubled, control characters as blanks, the closing apostrophe in column 35.
TEST(Formup, ObjectNamesBecomeValidFitsText) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  ScratchDir dir;
  // The length has to be given, because the name holds NUL bytes and a plain C string would end at
  // the first one. Six letters and four NULs fill the 10-character name field.
  std::string in("O'Neil\0\0\0\0", 10);
  put16(in, 1, false);
  put16(in, 2, false);
  put16(in, 5, false);
  put16(in, -6, false);
  write_file(dir / "q.100", in);
  const auto console = run({built_program("Formup").string(), "q.100"}, dir.path());
  ASSERT_EQ(console.exit_code, 0);
  // The console line shows the padding as blanks too: no NUL bytes in a terminal or a redirected log.
  EXPECT_EQ(console.out, " q.100 O'Neil     2 1\n");
  const std::string out = read_file(dir / "q.200");
  ASSERT_EQ(out.size(), 2888u);
  const std::string object = out.substr(560, 80);
  // Doubling the apostrophe makes the name one character longer, and one leading blank gives way
  // for it: 9 blanks, 7 characters and 4 blanks are again 20. Without that the closing apostrophe
  // would move to column 36.
  EXPECT_EQ(object, card("OBJECT  =    '         O''Neil    '     / Star(object) name"));
  // astropy parses the card on its own, and verify('exception') raises an error on a card that
  // breaks the standard, which shows as a failing exit code. The printed value proves that the
  // doubled apostrophe is read back as one; the trailing blanks are dropped by the reader.
  auto r = telk::testing::run_python(
      "import sys\nfrom astropy.io import fits\nc = fits.Card.fromstring(sys.argv[1])\nc.verify('exception')\n"
      "print('[' + c.value + ']')",
      {object});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "[         O'Neil]\n");
  std::string data;
  for (int v : {5, -6}) put32(data, static_cast<std::uint32_t>(v), false);
  EXPECT_EQ(out.substr(2880), data);
}

TEST(Hdrmend, MendsHeadersAndKeepsOldCopies) {
  ScratchDir dir;
  // Collects several faults in one header: an empty card, an indented keyword, numbers written as
  // text, and an OBJECT card that names the kind of exposure while the real name stands in the
  // observation-name card.
  std::vector<std::string> cards = {"SIMPLE  =                    T", "BITPIX  =                   16",
                                    "NAXIS   =                    2", "NAXIS1  =                    2",
                                    "NAXIS2  =                    1", "", "   EXPTIME = '300.0' / seconds",
                                    "CRVAL1  = '4000.5  ' / it's", "OBJECT  = 'OBJECT,POINT'",
                                    "HIERARCH ESO OBS NAME = 'Vega  '"};
  std::string in = header(cards);
  put16(in, 7);
  put16(in, 8);
  in.resize(5760, '\0');
  write_file(dir / "a.fits", in);
  // The bytes are the same as in a.fits, so the mixed case of the extension alone decides that
  // this file is skipped.
  write_file(dir / "b.fItS", in);
  // The program asks before it starts, and the answer comes from standard input. No file names are
  // given; it looks through the directory by itself.
  auto r = run({built_program("Hdrmend").string()}, dir.path(), "y\n");
  ASSERT_EQ(r.exit_code, 1) << r.out;  // b.fItS was skipped
  EXPECT_NE(r.err.find(" 1 file(s) skipped\n"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find(" Doing job...\n"), std::string::npos);
  EXPECT_NE(r.out.find(" The input file saved as a.fits.old\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find(" File b.fItS can not be processed\n"), std::string::npos) << r.err;
  std::string out = read_file(dir / "a.fits");
  // Ten cards become eight: the empty card goes, and the observation name moves into OBJECT, which
  // removes its own card. The apostrophes around 300.0 turn into blanks, so the card keeps its
  // length and the value becomes a number.
  std::vector<std::string> want = {"SIMPLE  =                    T", "BITPIX  =                   16",
                                   "NAXIS   =                    2", "NAXIS1  =                    2",
                                   "NAXIS2  =                    1", "EXPTIME =  300.0  / seconds",
                                   "CRVAL1  =  4000.5  ' / it s", "OBJECT  = 'Vega'"};
  EXPECT_EQ(out.substr(0, 2880), header(want));
  // The pixels 7 and 8 are stored high byte first. The length 4 is needed because the expected
  // bytes contain zeros.
  EXPECT_EQ(out.substr(2880, 4), std::string("\x00\x07\x00\x08", 4));
  EXPECT_EQ(read_file(dir / "a.fits.old"), in);  // byte for byte, padding and all
  EXPECT_EQ(read_file(dir / "b.fItS"), in);

  r = run({built_program("Hdrmend").string()}, dir.path(), "n\n");
  EXPECT_EQ(r.out.find("Doing job"), std::string::npos);
  // At the end of the input the answer is no.
  r = run({built_program("Hdrmend").string()}, dir.path());
  EXPECT_EQ(r.out.find("Doing job"), std::string::npos);

  // A file with nothing to mend is neither rewritten nor copied.
  std::string clean = header({"SIMPLE  =                    T", "BITPIX  =                   16",
                              "NAXIS   =                    2", "NAXIS1  =                    2",
                              "NAXIS2  =                    1", "OBJECT  = 'Vega'"});
  put16(clean, 7);
  put16(clean, 8);
  // The padding is filled with a byte other than zero. Rewriting the file with the usual zero
  // padding would therefore show up, even if all cards and pixels stayed the same.
  clean.resize(5760, '\x11');
  write_file(dir / "c.fits", clean);
  // The skipped b.fItS is still in the directory, so this run cannot count as a full success; only
  // c.fits is looked at.
  r = run({built_program("Hdrmend").string()}, dir.path(), "y\n");
  EXPECT_EQ(read_file(dir / "c.fits"), clean);
  EXPECT_FALSE(std::filesystem::exists(dir / "c.fits.old")) << r.out;
}

// Cards are judged without their leading blanks, a card that merely begins with the letters END is an ordinary
// card, and a file whose axes or pixel type give no trustworthy data size is left alone (file and copy would
// otherwise both lose the data).
TEST(Hdrmend, IndentedSimpleEndLikeKeywordsAndBadSizes) {
  ScratchDir dir;
  const std::vector<std::string> axes = {"BITPIX  =                   16", "NAXIS   =                    2",
                                         "NAXIS1  =                    2", "NAXIS2  =                    1"};
  // Builds one header block and one data block. The fixed size of 5760 holds only while the cards
  // and END fit into 36 cards; a longer header would be cut by the resize. The same function makes
  // the expected files.
  auto file = [&](std::vector<std::string> cards, const std::vector<std::int16_t>& values) {
    std::string f = header(cards);
    for (auto v : values) put16(f, v);
    f.resize(5760, '\0');
    return f;
  };
  std::vector<std::string> indented = {"  SIMPLE  =                    T"};
  indented.insert(indented.end(), axes.begin(), axes.end());
  // The two indented cards differ in what depends on them: SIMPLE decides whether the file is
  // taken as FITS at all, while OBJECT is an ordinary card to be moved.
  indented.push_back("   OBJECT  = 'HD 1'");
  std::vector<std::string> end_like = {"SIMPLE  =                    T"};
  end_like.insert(end_like.end(), axes.begin(), axes.end());
  // A scan that stopped at ENDTIME would never reach EXPTIME. Its apostrophes must be gone in the
  // result, which shows that the cards behind ENDTIME are still worked on.
  end_like.insert(end_like.end(), {"ENDTIME = 5", "EXPTIME = '300' / s", "OBJECT  = 'HD 2'"});
  // The two negative axes multiply to +2, which looks like a good pixel count. A check of the
  // product alone would let this file through, so each axis must be checked by itself.
  const std::string negative = file({"SIMPLE  =                    T", "BITPIX  =                   16",
                                     "NAXIS   =                    2", "NAXIS1  =                   -1",
                                     "NAXIS2  =                   -2"},
                                    {1, 2, 3, 4});
  // Four bits is no pixel type of FITS, and a whole-number division by 8 would give 0 bytes a
  // pixel, which means no data to keep.
  const std::string bitpix4 = file({"SIMPLE  =                    T", "BITPIX  =                    4",
                                    "NAXIS   =                    2", "NAXIS1  =                    2",
                                    "NAXIS2  =                    1"},
                                   {1, 2});
  write_file(dir / "a.fits", file(indented, {7, 8}));
  write_file(dir / "b.fits", file(end_like, {7, 8}));
  write_file(dir / "c.fits", negative);
  write_file(dir / "d.fits", bitpix4);
  auto r = run({built_program("Hdrmend").string()}, dir.path(), "y\n");
  EXPECT_NE(r.out.find(" The input file saved as a.fits.old\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" The input file saved as b.fits.old\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find(" File c.fits can not be processed"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" File d.fits can not be processed"), std::string::npos) << r.err;

  std::vector<std::string> want_a = {"SIMPLE  =                    T"};
  want_a.insert(want_a.end(), axes.begin(), axes.end());
  want_a.push_back("OBJECT  = 'HD 1'");
  // Both cards now start in column 1, and the pixels 7 and 8 still follow in the next block.
  EXPECT_EQ(read_file(dir / "a.fits"), file(want_a, {7, 8}));
  std::vector<std::string> want_b = {"SIMPLE  =                    T"};
  want_b.insert(want_b.end(), axes.begin(), axes.end());
  want_b.insert(want_b.end(), {"ENDTIME = 5", "EXPTIME =  300  / s", "OBJECT  = 'HD 2'"});
  EXPECT_EQ(read_file(dir / "b.fits"), file(want_b, {7, 8}));
  EXPECT_EQ(read_file(dir / "c.fits"), negative);
  EXPECT_EQ(read_file(dir / "d.fits"), bitpix4);
  EXPECT_FALSE(std::filesystem::exists(dir / "c.fits.old"));
  EXPECT_FALSE(std::filesystem::exists(dir / "d.fits.old"));
}

// A card whose keyword merely begins with OBJECT is no OBJECT card: the observation name still becomes one.
TEST(Hdrmend, ObjectKeywordMatchedWhole) {
  ScratchDir dir;
  // OBJECTRA fills the whole 8-character keyword field and begins with OBJECT, so a comparison of
  // the first six letters would find an OBJECT card that is not there.
  const std::vector<std::string> start = {"SIMPLE  =                    T", "BITPIX  =                   16",
                                          "NAXIS   =                    2", "NAXIS1  =                    2",
                                          "NAXIS2  =                    1", "OBJECTRA= '10:00:00'"};
  std::vector<std::string> cards = start;
  cards.push_back("HIERARCH ESO OBS NAME = 'Vega'");
  std::string in = header(cards);
  put16(in, 7);
  put16(in, 8);
  // The input ends right behind its two pixels, at 2884 bytes, while the mended file is expected
  // with padding up to 5760.
  write_file(dir / "a.fits", in);
  ASSERT_EQ(run({built_program("Hdrmend").string()}, dir.path(), "y\n").exit_code, 0);
  std::vector<std::string> want_cards = start;
  // The new OBJECT card takes the place of the observation-name card, and OBJECTRA stays before it
  // untouched.
  want_cards.push_back("OBJECT  = 'Vega'");
  std::string want = header(want_cards);
  put16(want, 7);
  put16(want, 8);
  want.resize(5760, '\0');
  EXPECT_EQ(read_file(dir / "a.fits"), want);
}

// Units behind the data unit and planes of further axes stay in the mended file and in its copy.
TEST(Hdrmend, KeepsExtensionsAndFurtherAxes) {
  TELK_REQUIRE_PEER("fitsverify");
  ScratchDir dir;
  // The empty card and the indented EXPTIME make sure that this file is rewritten; a header
  // without faults would be left alone and would say nothing about the extension.
  std::string in = header({"SIMPLE  =                    T", "BITPIX  =                   16",
                           "NAXIS   =                    2", "NAXIS1  =                    2",
                           "NAXIS2  =                    1", "EXTEND  =                    T", "",
                           "   EXPTIME = '300.0' / seconds"});
  put16(in, 7);
  put16(in, 8);
  in.resize(5760, '\0');
  std::string extension = header({"XTENSION= 'IMAGE   '", "BITPIX  =                  -32",
                                  "NAXIS   =                    1", "NAXIS1  =                    2",
                                  "PCOUNT  =                    0", "GCOUNT  =                    1"});
  put_float(extension, 0.5f);
  put_float(extension, -7.0f);
  extension.resize(5760, '\0');
  in += extension;
  write_file(dir / "m.fits", in);
  // The data size is the product of all four axes, 2 * 1 * 2 * 3 = 12 values. Taking only the
  // first two axes would keep 2 values and lose the other 10.
  std::string hyper = header({"SIMPLE  =                    T", "BITPIX  =                   16",
                              "NAXIS   =                    4", "NAXIS1  =                    2",
                              "NAXIS2  =                    1", "NAXIS3  =                    2",
                              "NAXIS4  =                    3", "   OBJECT  = 'HD 3'"});
  for (int v = 1; v <= 12; ++v) put16(hyper, static_cast<std::int16_t>(v));
  hyper.resize(5760, '\0');
  write_file(dir / "h.fits", hyper);
  auto r = run({built_program("Hdrmend").string()}, dir.path(), "y\n");
  ASSERT_EQ(r.exit_code, 0) << r.out;

  std::string want = header({"SIMPLE  =                    T", "BITPIX  =                   16",
                             "NAXIS   =                    2", "NAXIS1  =                    2",
                             "NAXIS2  =                    1", "EXTEND  =                    T",
                             "EXPTIME =  300.0  / seconds"});
  put16(want, 7);
  put16(want, 8);
  want.resize(5760, '\0');
  // Mending removes one card, but the header still fills one block, so the extension begins at the
  // same offset as before.
  EXPECT_EQ(read_file(dir / "m.fits"), want + extension);
  EXPECT_EQ(read_file(dir / "m.fits.old"), in);
  const std::string mended = read_file(dir / "h.fits");
  ASSERT_EQ(mended.size(), 5760u);
  // OBJECT is the eighth card, at 7 * 80 = 560. No card was dropped before it; it only moved to
  // column 1.
  EXPECT_EQ(mended.substr(560, 80), card("OBJECT  = 'HD 3'"));
  EXPECT_EQ(mended.substr(2880), hyper.substr(2880));
  EXPECT_EQ(read_file(dir / "h.fits.old"), hyper);  // byte for byte, padding and all
  for (const char* name : {"m.fits", "h.fits"}) {  // the copy keeps the faults of the input
    auto v = run({"fitsverify", "-q", (dir / name).string()});
    EXPECT_EQ(v.exit_code, 0) << name << v.out;
  }
}

TEST(Hdrmend, ObjectNamesWithApostrophesStayValidFits) {
  TELK_REQUIRE_PEER("fitsverify");
  ScratchDir dir;
  // There is no OBJECT card here at all, so the tool has to make one and not just fill in an
  // existing card.
  std::string in = header({"SIMPLE  =                    T", "BITPIX  =                   16",
                           "NAXIS   =                    2", "NAXIS1  =                    2",
                           "NAXIS2  =                    1", "HIERARCH ESO OBS NAME = 'Barnard''s star'"});
  put16(in, 7);
  put16(in, 8);
  in.resize(5760, '\0');
  write_file(dir / "a.fits", in);
  ASSERT_EQ(run({built_program("Hdrmend").string()}, dir.path(), "y\n").exit_code, 0);
  std::string out = read_file(dir / "a.fits");
  // The name is Barnard's star; written back as a FITS text its apostrophe is doubled once.
  EXPECT_EQ(out.substr(400, 80), card("OBJECT  = 'Barnard''s star'"));
  auto v = run({"fitsverify", "-q", (dir / "a.fits").string()});
  EXPECT_EQ(v.exit_code, 0) << v.out;
}

TEST(Plusk, OutputPassesFitsverify) {
  TELK_REQUIRE_PEER("fitsverify");
  ScratchDir dir;
  std::string in = header({"SIMPLE  =                    T", "BITPIX  =                   32",
                           "NAXIS   =                    2", "NAXIS1  =                    3",
                           "NAXIS2  =                    2"});
  // The cast to unsigned keeps the bit pattern of the negative number, so -1000 to -6000 are
  // stored as signed 32-bit pixels.
  for (int v = 1; v <= 6; ++v) put32(in, static_cast<std::uint32_t>(-1000 * v));
  in.resize(5760, '\0');
  write_file(dir / "s.fits", in);
  ASSERT_EQ(run({built_program("Plusk").string(), "0.25", "s.fits"}, dir.path()).exit_code, 0);
  // Offset 20 is the sixth pixel: -6000 + 0.25 = -5999.75. The fraction survives because the
  // result is stored as a float, not in the integer type of the input.
  EXPECT_FLOAT_EQ(get_float(read_file(dir / "s.fits"), 2880 + 20), -5999.75f);
  for (const char* name : {"s.fits", "s.fits.old"}) {
    auto v = run({"fitsverify", "-q", (dir / name).string()});
    EXPECT_EQ(v.exit_code, 0) << name << v.out;
  }
}

}  // namespace
