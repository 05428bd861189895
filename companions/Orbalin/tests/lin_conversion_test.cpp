// The LIN writer on two VALD fixtures: the bytes of both layouts, the index of record 1, the depth range dialog,
// the report, and the files read back by the spectrum workbench's line-list readers (the spectrum window's and the
// Common window's) and by Python's struct.
#include "companions/Orbalin/lin_conversion.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/backend/line_lists.hpp"
#include "specbench/common_window/line_list_reader.hpp"
#include "tools/testsupport/fds_aside.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::orbalin {
namespace {

using telk::testing::read_file;
using telk::testing::ScratchDir;
using telk::testing::write_file;
namespace fs = std::filesystem;

// Element, wavelength, excitation, log gf and depth in columns 1, 2, 3, 5 and 10, as in a VALD short extract.
std::string line(const char* element, const char* wl, const char* excitation, const char* log_gf, const char* depth,
                 const char* ref) {
  // The line comes back without a line end, so each fixture can choose CR LF or LF. The spacing
  // matters as well: the new layout stores this text unchanged at the front of a record, and a
  // test compares it byte for byte.
  return std::string(element) + ",       " + wl + ",  " + excitation + ",  1.0, " + log_gf +
         ", 7.000,-6.000,-7.000, 1.000, " + depth + ", '" + ref + "'";
}

// Only the second heading line begins with the "Elm Ion" that the tests pass to LinConversion.
// Neither heading counts as a spectral line: the report gives 5 for this file.
const std::string kHeadA =
    "                                                                   Lande factors      Damping parameters\r\n"
    "Elm Ion       WL_air(A)   Excit(eV) Vmic log gf*    Rad.   Stark    Waals   factor  depth  Reference\r\n";
// Both fixtures hold this very line, so the merged list has exactly one duplicate: 5 + 4 = 9 lines
// read, 8 written. Changing it also changes the expected text of record 5.
const std::string kFe = line("'Fe 1'", "5000.1234", "2.3450", "-1.234", "0.500", "ref a3");

// The lines are out of wavelength order on purpose of the checks: 3999 comes last, so a correct
// result needs sorting. 4000.0000 lies exactly on an index threshold, and 0.0126 and 0.9874 are
// the depth extremes of both files together.
std::string fixture_a() {
  return kHeadA + line("'Fe 1'", "3000.5000", "1.0000", "-0.500", "0.0126", "ref a1") + "\r\n" +
         line("'Ti 2'", "4000.0000", "1.5000", " 0.150", "0.300", "ref a2") + "\r\n" + kFe + "\r\n" +
         line("'Ni 1'", "6999.9900", "3.0000", "-0.520", "0.9874", "ref a4") + "\r\n" +
         line("'Ca 2'", "3999.0000", "0.0000", " 0.100", "0.800", "ref a5") + "\r\n" + "* end of list\r\n";
}

// LF line ends; a long line after the short trailer is never read.
std::string fixture_b() {
  // The -0.004 and -0.006 log gf values lie on either side of the rounding step of the two-decimal
  // column, and 6000.0 against 6000.5 tests the 6000 threshold of the index.
  return std::string("Elm Ion       WL_air(A)   Excit(eV) Vmic log gf*\n") +
         line("'Cr 1'", "6000.5000", "1.0000", "-2.000", "0.200", "ref b1") + "\n" + kFe + "\n" +
         line("'Mg 1'", "5500.5000", "2.0000", "-0.004", "0.400", "ref b3") + "\n" +
         line("'Si 2'", "6000.0000", "2.0000", "-0.006", "0.100", "ref b4") + "\n" + "short\n" +
         line("'Fe 2'", "4100.0000", "2.0000", "-1.000", "0.500", "never read") + "\n";
}

// The bytes are copied because a field such as the one at offset 58 need not be aligned for an
// int32_t. The caller must make sure that four bytes exist at the offset, so the tests assert the
// file size first.
int32_t i32(const std::string& b, std::size_t at) {
  int32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

class Conversion : public ::testing::Test {
 protected:
  // The members are constructed before SetUp runs, so the conversion receives its two paths while
  // the files do not exist yet. They must be written here, before a test calls go().
  void SetUp() override {
    write_file(dir / "a.vald", fixture_a());
    write_file(dir / "b.vald", fixture_b());
    conversion.set_output(out);
    // A message with no scripted answer fails the test, so a test that expects one on this object
    // queues its answer before the call that shows it.
    dialogs.on_unanswered([](const platform::DialogRecord& r) { ADD_FAILURE() << "unanswered: " << r.text; });
  }
  std::string a() const { return (dir / "a.vald").string(); }
  std::string b() const { return (dir / "b.vald").string(); }
  // Runs with the presets of the depth range dialog accepted.
  void run_with_presets() {
    // go() stops at the depth range dialog, and continue_depth() does the rest. A failing ASSERT
    // leaves only this helper, so the calling test still goes on to its own checks.
    ASSERT_TRUE(conversion.go());
    ASSERT_EQ(conversion.state(), LinConversion::State::AwaitingDepth);
    ASSERT_TRUE(conversion.continue_depth(conversion.depth_low_text(), conversion.depth_high_text()));
    ASSERT_EQ(conversion.state(), LinConversion::State::Done);
  }
  // Members are initialised in the order of declaration: out needs dir, and conversion needs both
  // dir and dialogs, so conversion has to stay last.
  ScratchDir dir;
  fs::path out = dir / "lines.lin";
  platform::ScriptedDialogs dialogs;
  LinConversion conversion{dialogs, {(dir / "a.vald").string(), (dir / "b.vald").string()}, "Elm Ion"};
};

TEST(SplitAtCommas, RunsOfCommasLeadingCommasBlanksAndLimit) {
  using V = std::vector<std::string>;
  // Empty fields between, before and after commas are dropped, while blanks inside a field are
  // kept. Column numbers therefore count non-empty fields only: here 'Fe 1' is the first and the
  // wavelength the second.
  EXPECT_EQ(SplitAtCommas(",,'Fe 1',,  5000.1, x ,", 100), (V{"'Fe 1'", "  5000.1", " x "}));
  // At the limit the remainder is discarded, not joined to the last field: "c,d" is gone.
  EXPECT_EQ(SplitAtCommas("a,b,c,d", 2), (V{"a", "b"}));
  EXPECT_EQ(SplitAtCommas(",,,", 100), V{});
  EXPECT_EQ(SplitAtCommas("one field", 100), V{"one field"});
}

TEST(OldLayoutLineText, ColumnsOfLineB) {
  // Fe 1 at 5000.1234 A scaled by 0.1, 2.345 eV, log gf -1.234: worked by hand, U = 2.345 * 8065.479 * 1000 =
  // 18913548.3 and V = (18913.548255 + 99999922.03629 / 5000.1234) * 1000 = 38913039.1.
  EXPECT_EQ(OldLayoutLineText("'Fe 1'", 500.01234, 2.345, -1.234),
            "500.012   -1.23   0.0   18913.548  0.0   38913.039   26.00");
  struct Case {
    double log_gf;
    const char* columns_10_to_15;
  };
  // Columns are counted from 1, so columns 10 to 15 are substr(9, 6). A value that rounds to zero
  // is written without a minus sign: -0.004 and -0.005 both give "  0.00", while -0.006 gives "
  // -0.01".
  for (const Case& c : std::vector<Case>{{-1.234, " -1.23"}, {-0.52, " -0.52"}, {0.15, "  0.15"},
                                         {-0.004, "  0.00"}, {-0.005, "  0.00"}, {-0.006, " -0.01"},
                                         {1.5, "  1.50"}}) {
    SCOPED_TRACE(c.log_gf);
    EXPECT_EQ(OldLayoutLineText("'Fe 1'", 500.01234, 2.345, c.log_gf).substr(9, 6), c.columns_10_to_15);
  }
  // The last six columns hold the atomic number plus (ion - 1) / 100: Gd is 64, so the second ion
  // stage gives 64.01. An unknown element gives 0.00.
  EXPECT_EQ(OldLayoutLineText("'Gd 2'", 400.0, 0.0, 0.0).substr(52), " 64.01");
  EXPECT_EQ(OldLayoutLineText("'C 2' ", 400.0, 0.0, 0.0).substr(52), "  6.01");
  EXPECT_EQ(OldLayoutLineText("'Xx 1'", 400.0, 0.0, 0.0).substr(52), "  0.00");
  // The number is 6 * (Z - 1) + ion: Fe 1 gives 6 * 25 + 1 = 151 and Gd 2 gives 6 * 63 + 2 = 380.
  // An unknown element counts as Z = 0, which gives -6 + 1 = -5.
  EXPECT_EQ(SpeciesNumber("'Fe 1'"), 151);
  EXPECT_EQ(SpeciesNumber("'Fe 2'"), 152);
  EXPECT_EQ(SpeciesNumber("'Gd 2'"), 380);
  EXPECT_EQ(SpeciesNumber("'C 2' "), 32);
  EXPECT_EQ(SpeciesNumber("'H 1' "), 1);
  EXPECT_EQ(SpeciesNumber("'Es 1'"), 6 * 98 + 1);
  EXPECT_EQ(SpeciesNumber("'Xx 1'"), -5);
}

TEST_F(Conversion, NewLayoutBytesIndexAndReport) {
  run_with_presets();
  // The preset range stands for the extremes 0.0126 and 0.9874: the minimum rounded down, the maximum up.
  EXPECT_EQ(conversion.depth_low_text(), "0.012");
  EXPECT_EQ(conversion.depth_high_text(), "0.988");
  // The labels name the wavelengths of the lines that hold the extremes: 0.0126 belongs to Fe 1 at
  // 3000.5 and 0.9874 to Ni 1 at 6999.99.
  EXPECT_EQ(conversion.min_label(), "Minimal Depth at 3000.5");
  EXPECT_EQ(conversion.max_label(), "Maximal Depth at 6999.99");

  const std::string bytes = read_file(out);
  // Record 1 is the header, followed by the 8 lines left after the duplicate is removed. The
  // assertion also keeps the fixed offsets below inside the string.
  ASSERT_EQ(bytes.size(), 122u * 9);
  EXPECT_EQ(bytes.substr(0, 12), "WIDTHNEW    ");
  // Slots 1..6 (thresholds 1000..6000): the first record above each; 4000.0 does not exceed 4000.
  const std::vector<int32_t> slots = {2, 2, 2, 5, 5, 8};
  // A slot holds a record number counted from 1 with the header included, so the first line is
  // record 2. Slot 4 skips 4000.0 in record 4 and points to 5000.1234 in record 5; slot 6 skips
  // 6000.0 in record 7 and points to 6000.5 in record 8. There is no slot 7, as no line exceeds
  // 7000.
  for (std::size_t n = 0; n < slots.size(); ++n) EXPECT_EQ(i32(bytes, 12 + 4 * n), slots[n]) << "slot " << n + 1;
  // Six slots of 4 bytes after the 12-byte type end at 36. The rest of the text part up to 106
  // stays blank, and the 16 bytes that hold numbers and label in a line record stay zero.
  EXPECT_EQ(bytes.substr(36, 70), std::string(70, ' '));
  EXPECT_EQ(bytes.substr(106, 16), std::string(16, '\0'));
  // Record 5: the Fe 1 line.
  const std::string r5 = bytes.substr(4 * 122, 122);
  // The source line has 91 characters and is padded with 15 blanks to 106. A longer kFe would make
  // the subtraction wrap around, so it must not exceed 106.
  EXPECT_EQ(r5.substr(0, 106), kFe + std::string(106 - kFe.size(), ' '));
  double wl;
  float depth;
  std::memcpy(&wl, r5.data() + 106, 8);
  std::memcpy(&depth, r5.data() + 114, 4);
  // Exact comparison works here: the wavelength is stored as a double without the factor 0.1 seen
  // in the old layout, and 0.5 has an exact float value.
  EXPECT_EQ(wl, 5000.1234);
  EXPECT_EQ(depth, 0.5f);
  EXPECT_EQ(r5.substr(118, 4), "Fe 1");

  // The leading 5 is the position in the sorted list of 9 lines, not in the input: after 3000.5,
  // 3999 and 4000 the two Fe 1 lines are numbers 4 and 5, and the second is removed.
  EXPECT_EQ(conversion.report(), "5 5000.1234The same line. Removed.\r\n\r\n" + a() + ":  5\r\n" + b() +
                                     ":  4\r\n\r\nRecoded 8 of 9\r\nAll Done. File " + out.string() + " created");
  EXPECT_EQ(conversion.output_caption(), "File " + out.string() + " created");
  EXPECT_EQ(conversion.status_caption(), "Done");
  // No work file is left beside the list.
  EXPECT_FALSE(std::filesystem::exists(dir / "orbalin.out.tmp.tmp"));
  EXPECT_FALSE(std::filesystem::exists(dir / "orbalin.out.tmp"));
}

TEST_F(Conversion, NewLayoutReadBackByTheWorkbenchAndByPython) {
  run_with_presets();
  const std::string bytes = read_file(out);
  ASSERT_EQ(specbench::LineListTypeOf(out.string(), bytes), "WIDTHNEW");
  const auto layout = specbench::LinLayoutOfType("WIDTHNEW");
  ASSERT_TRUE(layout);
  // This count leaves out the header record, so it is 8 for 9 records. The loop below likewise
  // starts one record further on, at 122 * (k + 1).
  ASSERT_EQ(specbench::LinDataRecordCount(*layout, static_cast<int64_t>(bytes.size())), 8);
  const std::vector<double> wavelengths = {3000.5, 3999.0, 4000.0, 5000.1234, 5500.5, 6000.0, 6000.5, 6999.99};
  const std::vector<std::string> names = {"Fe 1 .0126", "Ca 2 .8", "Ti 2 .3",  "Fe 1 .5",
                                          "Mg 1 .4",    "Si 2 .1", "Cr 1 .2", "Ni 1 .9874"};
  for (std::size_t k = 0; k < wavelengths.size(); ++k) {
    SCOPED_TRACE(k);
    const specbench::LinRecord r = specbench::DecodeLinRecord(*layout, std::string_view(bytes).substr(122 * (k + 1), 122));
    EXPECT_EQ(r.wavelength, wavelengths[k]);
    // The reader builds the name from the label and the stored depth, written without a leading
    // zero: "Fe 1" and 0.0126 give "Fe 1 .0126".
    EXPECT_EQ(r.name, names[k]);
  }
  specbench::SpectrumRecord record;
  record.LineListFile = out.string();
  platform::ScriptedDialogs quiet;
  specbench::LoadLineList(record, quiet);
  EXPECT_TRUE(quiet.records().empty());
  EXPECT_EQ(record.LineListType, "WIDTHNEW");
  EXPECT_EQ(record.ListWavelengths, wavelengths);
  ASSERT_EQ(record.ListNames.size(), 8u);
  EXPECT_EQ(record.ListNames[0], "Fe 1 .0126");

  TELK_REQUIRE_PYTHON_MODULE("struct");
  // The "<" prefix makes struct read little-endian values without padding, which fits a double at
  // offset 106. The depth is rounded to 4 places because a 4-byte float read back as a Python
  // number does not print as 0.0126.
  const auto py = telk::testing::run_python(R"(
import struct, sys
b = open(sys.argv[1], 'rb').read()
print(len(b) // 122, b[:8].decode(), list(struct.unpack_from('<6i', b, 12)))
for k in range(1, len(b) // 122):
    r = b[122 * k: 122 * (k + 1)]
    wl, = struct.unpack_from('<d', r, 106)
    d, = struct.unpack_from('<f', r, 114)
    print(repr(wl), round(d, 4), r[118:122].decode(), r[:6].decode())
)",
                                            {out.string()});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  EXPECT_EQ(py.out,
            "9 WIDTHNEW [2, 2, 2, 5, 5, 8]\n"
            "3000.5 0.0126 Fe 1 'Fe 1'\n3999.0 0.8 Ca 2 'Ca 2'\n4000.0 0.3 Ti 2 'Ti 2'\n"
            "5000.1234 0.5 Fe 1 'Fe 1'\n5500.5 0.4 Mg 1 'Mg 1'\n6000.0 0.1 Si 2 'Si 2'\n"
            "6000.5 0.2 Cr 1 'Cr 1'\n6999.99 0.9874 Ni 1 'Ni 1'\n");
}

TEST_F(Conversion, OldLayoutBytesWorkFileAndReadBack) {
  // The layout has to be chosen before go(), since it already decides how the preset depth range
  // is shown.
  conversion.layout = Layout::OldWidth;
  run_with_presets();
  // The old layout shows the exact extremes.
  EXPECT_EQ(conversion.depth_low_text(), ".0126");
  EXPECT_EQ(conversion.depth_high_text(), ".9874");
  const std::string bytes = read_file(out);
  ASSERT_EQ(bytes.size(), 68u * 9);
  EXPECT_EQ(bytes.substr(0, 12), "ABUNDANCE   ");
  const std::vector<int32_t> slots = {2, 2, 2, 5, 5, 8};
  // The slots equal those of the new layout although the records hold wavelengths scaled by 0.1:
  // the thresholds still apply to the unscaled values, so 300.050 counts as 3000.5.
  for (std::size_t n = 0; n < slots.size(); ++n) EXPECT_EQ(i32(bytes, 12 + 4 * n), slots[n]) << "slot " << n + 1;
  EXPECT_EQ(bytes.substr(36, 22), std::string(22, ' '));
  EXPECT_EQ(bytes.substr(58, 10), std::string(10, '\0'));
  const std::string r5 = bytes.substr(4 * 68, 68);
  EXPECT_EQ(r5.substr(0, 58), "500.012   -1.23   0.0   18913.548  0.0   38913.039   26.00");
  // After the 58 columns of text come the wavelength in thousandths as int32, the species number
  // as int16 at 62 and the label at 64, which makes 58 + 4 + 2 + 4 = 68 bytes.
  EXPECT_EQ(i32(r5, 58), 500012);
  int16_t species;
  std::memcpy(&species, r5.data() + 62, 2);
  EXPECT_EQ(species, 151);
  EXPECT_EQ(r5.substr(64, 4), "Fe 1");
  // log gf -0.004 (Mg 1, record 6) is written like 0.00, -0.006 (Si 2, record 7) as -0.01.
  EXPECT_EQ(bytes.substr(5 * 68 + 9, 6), "  0.00");
  EXPECT_EQ(bytes.substr(6 * 68 + 9, 6), " -0.01");

  std::string work;
  for (const std::string& line : conversion.old_work_lines()) work += line + "\r\n";
  // Each written line has three work lines: a title, the 58-column text and the wavelength with
  // its species number. In the title, "LINE", 12 blanks and 8 characters of wavelength put the
  // label at offset 24.
  EXPECT_NE(work.find("LINE            500.012 Fe 1 .5\r\n"
                      "500.012   -1.23   0.0   18913.548  0.0   38913.039   26.00\r\n"
                      "500.012    151\r\n"),
            std::string::npos)
      << work;
  EXPECT_FALSE(std::filesystem::exists(dir / "orbalin.out.tmp"));
  EXPECT_FALSE(std::filesystem::exists(dir / "orbalin.out.tmp.tmp"));
  // In this layout the removal message gives the scaled wavelength, 500.01234, and its own
  // wording, so the two reports can't share one expected string.
  EXPECT_EQ(conversion.report(), "5 500.01234The same wavelength as previous line. Removed.\r\n\r\n" + a() +
                                     ":  5\r\n" + b() + ":  4\r\n\r\nRecoded 8 of 9\r\nAll Done. File " + out.string() +
                                     " created");

  specbench::SpectrumRecord record;
  record.LineListFile = out.string();
  platform::ScriptedDialogs quiet;
  specbench::LoadLineList(record, quiet);
  // The reader calls the type "WIDTH" although the file begins with "ABUNDANCE". The wavelength
  // comes back as 5000.12 because only three decimals of 500.01234 are stored.
  EXPECT_EQ(record.LineListType, "WIDTH");
  EXPECT_EQ(record.ListWavelengths,
            (std::vector<double>{3000.5, 3999.0, 4000.0, 5000.12, 5500.5, 6000.0, 6000.5, 6999.99}));
  ASSERT_EQ(record.ListNames.size(), 8u);
  // The old record has no depth field, so the name is just the label padded with blanks to 10
  // characters.
  EXPECT_EQ(record.ListNames[3], "Fe 1      ");

  TELK_REQUIRE_PYTHON_MODULE("struct");
  const auto py = telk::testing::run_python(R"(
import struct, sys
b = open(sys.argv[1], 'rb').read()
print(len(b) // 68, b[:9].decode(), list(struct.unpack_from('<6i', b, 12)))
for k in range(1, len(b) // 68):
    r = b[68 * k: 68 * (k + 1)]
    w, s = struct.unpack_from('<ih', r, 58)
    print(w, s, r[64:68].decode(), r[:7].decode(), r[52:58].decode())
)",
                                            {out.string()});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  EXPECT_EQ(py.out,
            "9 ABUNDANCE [2, 2, 2, 5, 5, 8]\n"
            "300050 151 Fe 1 300.050  26.00\n399900 116 Ca 2 399.900  20.01\n400000 128 Ti 2 400.000  22.01\n"
            "500012 151 Fe 1 500.012  26.00\n550050 67 Mg 1 550.050  12.00\n600000 80 Si 2 600.000  14.01\n"
            "600050 139 Cr 1 600.050  24.00\n699999 163 Ni 1 699.999  28.00\n");
}

// Both layouts as the Common window reads them for its labels: every line from the start index on, and a range
// that starts inside the list (from its thousand-Angstrom slot) sees only the lines strictly inside it.
void ExpectCommonWindowReadBack(const std::string& path, const char* type, const std::vector<double>& all,
                                const std::vector<std::string>& labels) {
  const specbench::LineListReader reader(path);
  ASSERT_TRUE(reader.ok());
  EXPECT_EQ(reader.type(), type);
  // This reader's count includes the header record, unlike LinDataRecordCount, which gives 8 for
  // the same list.
  EXPECT_EQ(reader.record_count(), 9);
  std::vector<double> seen;
  std::vector<std::string> texts;
  int32_t start = -1;
  reader.visit(start, 1000.0, 9000.0, [&](const specbench::ListLine& l) {
    seen.push_back(l.wavelength);
    texts.push_back(l.label);
  });
  EXPECT_EQ(seen, all);
  EXPECT_EQ(texts, labels);
  seen.clear();
  // The start index is reset so that the second range is looked up afresh, whatever the first
  // visit left in it.
  start = -1;
  reader.visit(start, 4000.0, 6000.25, [&](const specbench::ListLine& l) { seen.push_back(l.wavelength); });
  // 4000.0 equals the lower limit and is left out, and 6000.5 lies above 6000.25. The first hit is
  // taken from the argument because the layouts store it differently: 5000.1234 in the new one,
  // 5000.12 in the old.
  EXPECT_EQ(seen, (std::vector<double>{all[3], 5500.5, 6000.0}));
}

TEST_F(Conversion, NewLayoutReadBackByTheCommonWindowsListReader) {
  run_with_presets();
  ExpectCommonWindowReadBack(out.string(), "WIDTHNEW",
                             {3000.5, 3999.0, 4000.0, 5000.1234, 5500.5, 6000.0, 6000.5, 6999.99},
                             {"Fe 1 3000.5 0.0126", "Ca 2 3999 0.8", "Ti 2 4000 0.3", "Fe 1 5000.1234 0.5",
                              "Mg 1 5500.5 0.4", "Si 2 6000 0.1", "Cr 1 6000.5 0.2", "Ni 1 6999.99 0.9874"});
}

TEST_F(Conversion, OldLayoutReadBackByTheCommonWindowsListReader) {
  conversion.layout = Layout::OldWidth;
  run_with_presets();
  ExpectCommonWindowReadBack(out.string(), "WIDTH",
                             {3000.5, 3999.0, 4000.0, 5000.12, 5500.5, 6000.0, 6000.5, 6999.99},
                             {"Fe 1 3000.5", "Ca 2 3999", "Ti 2 4000", "Fe 1 5000.12", "Mg 1 5500.5", "Si 2 6000",
                              "Cr 1 6000.5", "Ni 1 6999.99"});
}

TEST_F(Conversion, DepthRangeDialogSwapsRefusesAndKeepsTheBoundaries) {
  ASSERT_TRUE(conversion.go());
  dialogs.answer(platform::Answer::OK);
  // Equal boundaries are refused. After a refusal the dialog stays open with the presets restored,
  // so the calls below can simply try again on the same conversion.
  EXPECT_FALSE(conversion.continue_depth("0.5", "0.5"));
  EXPECT_EQ(conversion.depth_low_text(), "0.012");  // the presets again
  dialogs.answer(platform::Answer::OK);
  // 0.99 is above the largest depth, 0.9874, so the range could not contain a line; 0.01 in the
  // next attempt is below the smallest, 0.0126.
  EXPECT_FALSE(conversion.continue_depth("0.99", "2"));  // above the largest depth
  dialogs.answer(platform::Answer::OK);
  EXPECT_FALSE(conversion.continue_depth("-1", "0.01"));  // below the smallest depth
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>(3, "Enter proper Min and Max Depth values"));
  EXPECT_EQ(conversion.state(), LinConversion::State::AwaitingDepth);
  // 0.8 and 0.3 swapped; the lines at exactly 0.3 and 0.8 are written.
  ASSERT_TRUE(conversion.continue_depth("0.8", "0.3"));
  // The swapped values become the texts of the dialog, so it shows the range that was really used.
  EXPECT_EQ(conversion.depth_low_text(), "0.3");
  EXPECT_EQ(conversion.depth_high_text(), "0.8");
  EXPECT_EQ(conversion.written(), 4);  // 3999 (0.8), 4000 (0.3), 5000.1234 (0.5), 5500.5 (0.4)
  // The line at 3000.5 is first in the sorted list and its depth of 0.0126 is below 0.3, so it is
  // reported with number 1.
  EXPECT_NE(conversion.report().find("1 3000.5Depth is out of range. Removed.\r\n"), std::string::npos);
  EXPECT_EQ(read_file(out).size(), 122u * 5);
}

TEST_F(Conversion, NoLineInRangeLeavesAnExistingFileAlone) {
  write_file(out, "an older list");
  dialogs.answer(platform::Answer::OK);
  ASSERT_TRUE(conversion.go());
  // The range lies within the extremes and is therefore accepted, but no fixture line has a depth
  // between 0.6 and 0.7. The call still returns true: the run has finished, only without a file.
  ASSERT_TRUE(conversion.continue_depth("0.6", "0.7"));
  EXPECT_EQ(dialogs.texts(),
            std::vector<std::string>{"ERROR. No lines to be record. Try to increase MAXdepth and decrease MINdepth"});
  EXPECT_EQ(read_file(out), "an older list");
  EXPECT_EQ(conversion.output_caption(), "File " + out.string() + " not created");
}

TEST_F(Conversion, OldLayoutWithoutLinesWritesTheHeaderRecord) {
  conversion.layout = Layout::OldWidth;
  dialogs.answer(platform::Answer::OK);
  ASSERT_TRUE(conversion.go());
  ASSERT_TRUE(conversion.continue_depth("0.6", "0.7"));
  const std::string bytes = read_file(out);
  // Unlike the new layout, the old one writes a file even when it is empty. It is a single record
  // of 9 + 49 + 10 = 68 bytes with blanks where the index slots would be.
  EXPECT_EQ(bytes, "ABUNDANCE" + std::string(49, ' ') + std::string(10, '\0'));
}

TEST_F(Conversion, ALongerOldFileIsReplacedWholeAndAStoppedRunKeepsIt) {
  // The old file has 40 records and the new list 9, so writing over it in place would leave a tail
  // of x behind; the size check further down would show that.
  const std::string old(122 * 40, 'x');
  write_file(out, old);
  // Closed during stage 3: nothing is written.
  conversion.set_progress([](const std::string& stage, long done, long) { return !(stage == "Stage 3..." && done == 4); });
  ASSERT_TRUE(conversion.go());
  conversion.continue_depth(conversion.depth_low_text(), conversion.depth_high_text());
  // Returning false from the progress callback ends the run as Stopped, and the existing file must
  // still be complete at that point.
  EXPECT_EQ(conversion.state(), LinConversion::State::Stopped);
  EXPECT_EQ(read_file(out), old);

  platform::ScriptedDialogs again_dialogs;
  LinConversion again{again_dialogs, {a(), b()}, "Elm Ion"};
  again.set_output(out);
  std::vector<std::string> stages;
  // Only the last call of a stage, where done reaches scale, is recorded. The scales show the unit
  // of each stage: 2 files in stage 1, then 9 lines in stages 2 and 3. Returning true lets the run
  // continue.
  again.set_progress([&](const std::string& stage, long done, long scale) {
    if (done == scale) stages.push_back(stage + std::to_string(scale));
    return true;
  });
  ASSERT_TRUE(again.go());
  ASSERT_TRUE(again.continue_depth(again.depth_low_text(), again.depth_high_text()));
  EXPECT_EQ(read_file(out).size(), 122u * 9);
  EXPECT_EQ(stages, (std::vector<std::string>{"Stage 1...2", "Stage 2...9", "Stage 3...9"}));
}

// The list named over an existing spectrum: it replaces the spectrum through the pair's write path, and an FDS file
// the spectrum names beside it is kept aside whole (star.fds.old), not left beside a line list; a spectrum naming no
// FDS file, or an FDS file that is not there, keeps nothing aside.
TEST_F(Conversion, ListOverASpectrumKeepsItsFdsFileAside) {
  // Each case gets its own folder, so a file kept aside by one case can't satisfy the check of the
  // next.
  for (const telk::testing::FdsAsideCase& c : telk::testing::kFdsAsideCases) {
    ScratchDir folder;
    const telk::testing::SpectrumNamingFds star(folder.path(), c);
    platform::ScriptedDialogs d;
    LinConversion conv{d, {a(), b()}, "Elm Ion"};
    conv.set_output(star.spectrum());
    ASSERT_TRUE(conv.go());
    ASSERT_TRUE(conv.continue_depth(conv.depth_low_text(), conv.depth_high_text()));
    ASSERT_EQ(conv.state(), LinConversion::State::Done);
    EXPECT_EQ(read_file(star.spectrum()).substr(0, 12), "WIDTHNEW    ");
    star.expect_kept_aside("line list");
  }
}

TEST_F(Conversion, NoSlotOutsideRecordOne) {
  // Wavelengths up to 39000 A would ask for 38 slots; the new record 1 holds 27, the old one 14.
  std::string text = "Elm Ion\r\n";
  // The loop makes 39 lines, one in the middle of each thousand from 1500 to 39500, so with the
  // header the list has 40 records.
  for (int w = 1500; w <= 39500; w += 1000)
    text += line("'Fe 1'", (std::to_string(w) + ".0000").c_str(), "1.0000", "-1.000", "0.500", "wide") + "\r\n";
  write_file(dir / "wide.vald", text);
  for (Layout layout : {Layout::NewWidth, Layout::OldWidth}) {
    SCOPED_TRACE(layout == Layout::NewWidth ? "new" : "old");
    platform::ScriptedDialogs d;
    LinConversion c{d, {(dir / "wide.vald").string()}, "Elm Ion"};
    c.layout = layout;
    c.set_output(dir / "wide.lin");
    ASSERT_TRUE(c.go());
    // All depths are 0.5, so both extremes coincide, and equal boundaries are refused. The range
    // is therefore given explicitly.
    ASSERT_TRUE(c.continue_depth("0.1", "0.9"));
    const std::string bytes = read_file(dir / "wide.lin");
    const std::size_t length = layout == Layout::NewWidth ? 122 : 68;
    // The slots start at byte 12: (122 - 12) / 4 leaves room for 27 whole slots and (68 - 12) / 4
    // for 14. In the old layout a 15th slot would begin at byte 68, the first byte of record 2.
    const int capacity = layout == Layout::NewWidth ? 27 : 14;
    ASSERT_EQ(bytes.size(), length * 40);
    // The first line above n * 1000 is the one at n * 1000 + 500, which is line n and so record n
    // + 1.
    for (int n = 1; n <= capacity; ++n) EXPECT_EQ(i32(bytes, 12 + 4 * (n - 1)), n + 1) << "slot " << n;
    // Record 2 begins with the first line, untouched by any slot.
    EXPECT_EQ(bytes.substr(length, 7), layout == Layout::NewWidth ? "'Fe 1'," : "150.000");
  }
}

TEST_F(Conversion, OldLayoutInvalidElementAndLongWavelengths) {
  write_file(dir / "odd.vald", "Elm Ion\r\n" + line("'Xx 1'", "4000.0000", "1.0000", "-1.000", "0.400", "odd") +
                                   "\r\n" + kFe + "\r\n");
  LinConversion c{dialogs, {(dir / "odd.vald").string()}, "Elm Ion"};
  c.layout = Layout::OldWidth;
  c.settings.coefficient = "1";  // wavelengths of 1000 and more: line B overruns its 58 columns
  c.set_output(dir / "odd.lin");
  ASSERT_TRUE(c.go());
  ASSERT_TRUE(c.continue_depth(c.depth_low_text(), c.depth_high_text()));
  // The number is again the position in the sorted list. An invalid element is only reported, not
  // removed: the file below still has both lines.
  EXPECT_EQ(c.report().substr(0, 30), "1 Invalid element Xx detected\r");
  const std::string bytes = read_file(dir / "odd.lin");
  ASSERT_EQ(bytes.size(), 68u * 3);
  // The invalid element is written with Z = 0: species text 0.00, species number ion - 6.
  const std::string r2 = bytes.substr(68, 68);
  EXPECT_EQ(r2.substr(0, 10), "4000.000  ");
  EXPECT_EQ(i32(r2, 58), 4000000);
  int16_t species;
  std::memcpy(&species, r2.data() + 62, 2);
  EXPECT_EQ(species, -5);
  // The label is taken one column to the left of the element ("LINE", 12 blanks, 8 characters of wl3).
  EXPECT_EQ(r2.substr(64, 4), " Xx ");
  const std::string r3 = bytes.substr(2 * 68, 68);
  // The text would have 59 characters, so the last zero of 26.00 is cut off. With coefficient 1
  // the term for the wavelength is a tenth of its usual size: 18913.548 + 1999.949 = 20913.497.
  EXPECT_EQ(r3.substr(0, 58), "5000.123   -1.23   0.0   18913.548  0.0   20913.497   26.0");
  EXPECT_EQ(i32(r3, 58), 5000123);
  // "5000.123" fills all 8 characters of the wavelength field, so the separating blank moves to
  // offset 24, where the label is taken. The label becomes " Fe " and loses the ion number, while
  // "500.012 " leaves "Fe 1" there.
  EXPECT_EQ(r3.substr(64, 4), " Fe ");
}

TEST_F(Conversion, ChecksAtGoInTheirOrder) {
  struct Case {
    const char* what;
    void (*change)(ConversionSettings&);
    const char* message;
  };
  const std::vector<Case> cases = {
      {"critical", [](ConversionSettings& s) { s.critical_length = "4.5"; }, "ERROR:Critical Length can't be lower than 5"},
      {"element", [](ConversionSettings& s) { s.element_column = "0"; }, "ERROR:Invalid Element's Column number"},
      {"wavelength", [](ConversionSettings& s) { s.wavelength_column = "-1"; }, "ERROR:Invalid Wavelength's Column number"},
      {"coefficient", [](ConversionSettings& s) { s.coefficient = "-0.1"; }, "ERROR:Invalid Wavelength's Coefficient"},
      {"excitation", [](ConversionSettings& s) { s.excitation_column = "0.4"; }, "ERROR:Invalid Exitation Column number"},
      {"log gf", [](ConversionSettings& s) { s.log_gf_column = "x"; }, "ERROR:Invalid Log(gF) Column number"},
      {"depth", [](ConversionSettings& s) { s.depth_column = "0"; }, "ERROR:Invalid Depth Column number"},
  };
  // Each case spoils one setting and leaves the others at their defaults, so the message can only
  // come from that check. A refused go() leaves the state at Ready.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::ScriptedDialogs d;
    LinConversion conv{d, {a()}, "Elm Ion"};
    conv.set_output(out);
    c.change(conv.settings);
    d.answer(platform::Answer::OK);
    EXPECT_FALSE(conv.go());
    EXPECT_EQ(d.texts(), std::vector<std::string>{c.message});
    EXPECT_EQ(conv.state(), LinConversion::State::Ready);
  }
  platform::ScriptedDialogs d;
  LinConversion unnamed{d, {a()}, "Elm Ion"};
  // Two things are wrong here, the missing output name and the critical length. Only the message
  // about the name appears, which shows that it is checked first.
  unnamed.settings.critical_length = "1";
  d.answer(platform::Answer::OK);
  EXPECT_FALSE(unnamed.go());
  EXPECT_EQ(d.texts(), std::vector<std::string>{"At First, Set the Name of File To Be Created"});
}

TEST_F(Conversion, SaveDialogNamesTheOutput) {
  platform::ScriptedDialogs d;
  LinConversion conv{d, {a()}, "Elm Ion"};
  d.answer_path(dir / "chosen.lin");
  ASSERT_TRUE(conv.choose_output());
  EXPECT_EQ(conv.output_caption(), " To be saved as: " + (dir / "chosen.lin").string());
  ASSERT_EQ(d.records().size(), 1u);
  EXPECT_EQ(d.records()[0].filter, "All Files (*.*)|*.*|LIN Files(*.lin)|*.lin");
  // The filter index counts from 1, so 2 selects the LIN entry, although "All Files" stands first
  // in the list.
  EXPECT_EQ(d.records()[0].filter_index, 2);
  d.answer_cancel();
  // Cancelling returns false and keeps the name chosen before.
  EXPECT_FALSE(conv.choose_output());
  EXPECT_EQ(conv.output(), dir / "chosen.lin");
}

}  // namespace
}  // namespace telk::orbalin
