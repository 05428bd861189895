// Line lists: every binary LIN type written byte by byte by Python's struct module, IRAF's thorium-argon list
// read as a plain list, VALD extracts and Takeda lists, and the failures of a load.
#include "specbench/backend/line_lists.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/backend/tests/backend_fixtures.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using telk::testing::ScratchDir;
using telk::testing::write_file;

// Writes one file per LIN type into argv[1] and prints, per file, "file type count" and then one line per list
// line: the wavelength (repr) and the name the loader must store, between "|".
const char* const kWriteLinFiles = R"PY(
import struct, sys, os
d = sys.argv[1]
def pad(t, n): return t.ljust(n)[:n].encode('latin-1')
out = []
def emit(name, typ, data, lines):
    with open(os.path.join(d, name), 'wb') as f: f.write(data)
    out.append('%s %s %d' % (name, typ, len(lines)))
    for w, n in lines: out.append('%r|%s' % (w, n.ljust(10)[:10]))

# WIDTH: 68-byte records, one header record, Int32 wavelength x 100, element at 64.
head = pad('ABUNDANCE', 12) + struct.pack('<9i', *range(2, 11)) + b' ' * 20
assert len(head) == 68
recs, lines = b'', []
for k in range(10):
    w100 = 500000 + 137 * k
    recs += pad('line %d text' % k, 58) + struct.pack('<ih', w100, k) + pad('Ti%d' % k, 4)
    lines.append((w100 / 100, 'Ti%d' % k))
emit('width.lin', 'WIDTH', head + recs, lines)
emit('width750.lin', 'WIDTH', head + recs + b'\0\0', lines)

# WIDTHNEW: 122 bytes; Double wavelength at 106, Single depth at 114, species at 118.
depths = [(0.5, '.5'), (1.0, '1'), (0.523, '.523'), (0.0625, '.0625')]
head = pad('WIDTHNEW ', 122)
recs, lines = b'', []
for k, (dep, txt) in enumerate(depths):
    w = 6000.0 + 0.3125 * k
    recs += pad('vald line %d' % k, 106) + struct.pack('<df', w, dep) + pad('Fe 1', 4)
    lines.append((w, 'Fe 1 ' + txt))
emit('widthnew.lin', 'WIDTHNEW', head + recs, lines)

# ERMAK1: 80 bytes; like WIDTH plus three Singles.
head = pad('ERMAK1   ', 80)
recs, lines = b'', []
for k in range(3):
    w100 = 430012 + 1000 * k
    recs += pad('erm %d' % k, 58) + struct.pack('<ih', w100, 0) + pad('Ca%d' % k, 4) + struct.pack('<3f', 1, 2, 3)
    lines.append((w100 / 100, 'Ca%d' % k))
emit('ermak.lin', 'ERMAK1', head + recs, lines)

# RV and MAGNIT: 24 bytes; Double wavelength, two Singles, 8-character name.
for tag, typ in (('RADIAL   ', 'RV'), ('MAGNIT   ', 'MAGNIT')):
    head = pad(tag, 24)
    recs, lines = b'', []
    for k in range(4):
        w = 5100.0 + 2.5 * k + 0.001
        recs += struct.pack('<dff', w, 0.5 * k, 1.25) + pad('Mg b%d' % k, 8)
        lines.append((w, 'Mg b%d' % k))
    emit(typ.lower() + '.lin', typ, head + recs, lines)

# IDENTIFY: 8-byte records, six header records (48 bytes), 4-character name then Int32 wavelength x 10000.
head = b'IDENTIFY' + struct.pack('<9i', *range(7, 16)) + b'    '
assert len(head) == 48
recs, lines = b'', []
for k in range(125):
    w = 38000000 + 12345 * k
    recs += pad('N%03d' % k, 4) + struct.pack('<i', w)
    lines.append((w / 10000, 'N%03d' % k))
assert len(head + recs) == 1048
emit('identify.lin', 'IDENTIFY', head + recs, lines)

# DISPERS!: 18-byte records, three header records; Int32 wavelength x 10000, 4 bytes, 10-character name.
head = pad('DISPERS!', 54)
recs, lines = b'', []
for k in range(5):
    w = 65628000 - 50000 * k
    recs += struct.pack('<i', w) + b'\1\2\3\4' + pad('Th I %d' % k, 10)
    lines.append((w / 10000, 'Th I %d' % k))
emit('dispers.lin', 'DISPERS!', head + recs, lines)
print('\n'.join(out))
)PY";

// One file from the Python script: its name in the scratch folder, the type the loader must
// report, and wavelength and name of each list line in file order.
struct ExpectedList {
  std::string file, type;
  std::vector<std::pair<double, std::string>> lines;
};

// Reads the script's output block by block: a heading such as "width.lin WIDTH 10", then as many
// lines as its count says.
std::vector<ExpectedList> parse_expected(const std::string& text) {
  std::vector<ExpectedList> lists;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream head(line);
    ExpectedList e;
    int count = 0;
    head >> e.file >> e.type >> count;
    // The count is tested before getline, so the loop does not swallow the heading of the next
    // file once the block is complete.
    for (int k = 0; k < count && std::getline(in, line); ++k) {
      const std::size_t bar = line.find('|');
      // Python's repr gives digits that strtod turns back into the same double, which allows exact
      // comparison later. The name keeps its trailing blanks, because the loader must store names
      // padded to 10 characters.
      e.lines.emplace_back(std::strtod(line.substr(0, bar).c_str(), nullptr), line.substr(bar + 1));
    }
    lists.push_back(e);
  }
  return lists;
}

// Loads into a fresh record, so nothing from an earlier list can show in the result. Failures are
// seen through the messages collected in dialogs.
SpectrumRecord load(const std::string& path, platform::ScriptedDialogs& dialogs) {
  SpectrumRecord r;
  r.LineListFile = path;
  LoadLineList(r, dialogs);
  return r;
}

// The script builds each record from its field widths, with header blocks of one, three or six
// records depending on the type. Its DISPERS! wavelengths fall from 6562.8 A in steps of 5 A and
// are expected in that order, so a binary list must not be sorted on loading.
TEST(LineLists, EveryBinaryTypeAsPythonStructWritesIt) {
  ScratchDir dir;
  auto py = telk::testing::run_python(kWriteLinFiles, {dir.path().string()});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  const auto lists = parse_expected(py.out);
  // Eight files for seven types, as WIDTH is written twice, once with two stray bytes at the end.
  ASSERT_EQ(lists.size(), 8u);
  for (const ExpectedList& e : lists) {
    SCOPED_TRACE(e.file);
    // New dialogs for each file, so a message is reported under the file that caused it.
    platform::ScriptedDialogs dialogs;
    SpectrumRecord r = load((dir / e.file).string(), dialogs);
    EXPECT_TRUE(dialogs.records().empty()) << dialogs.transcript();
    EXPECT_EQ(r.LineListType, e.type);
    EXPECT_EQ(r.LineListFile, (dir / e.file).string());
    ASSERT_EQ(r.ListWavelengths.size(), e.lines.size());
    ASSERT_EQ(r.ListNames.size(), e.lines.size());
    ASSERT_EQ(r.ListLabels.size(), e.lines.size());
    for (std::size_t k = 0; k < e.lines.size(); ++k) {
      // Exact equality holds only if the loader turns the stored integers into the double nearest
      // the decimal value, as Python's division does: 500137 / 100 gives 5001.37. Multiplying by
      // 0.01 could differ in the last bit.
      EXPECT_EQ(r.ListWavelengths[k], e.lines[k].first) << k;
      EXPECT_EQ(r.ListNames[k], e.lines[k].second) << k;
      EXPECT_EQ(r.ListLabels[k], "") << k;
    }
  }
  // The sizes the loader must find: 748 and 750 bytes of WIDTH both hold 10 whole lines; 1048 bytes of IDENTIFY
  // hold 125; a WIDTHNEW depth of 0.5 is named "Fe 1 .5".
  platform::ScriptedDialogs dialogs;
  // One header of 68 bytes and ten records make 748 bytes; the two bytes beyond that are no whole
  // record and must not add a line or fail the load.
  EXPECT_EQ(load((dir / "width750.lin").string(), dialogs).ListWavelengths.size(), 10u);
  EXPECT_EQ(load((dir / "identify.lin").string(), dialogs).ListWavelengths.size(), 125u);
  SpectrumRecord widthnew = load((dir / "widthnew.lin").string(), dialogs);
  EXPECT_EQ(widthnew.ListNames[0], "Fe 1 .5   ");
  // The depth is written without a zero before the point and without trailing zeros, so 1.0
  // becomes "1". The name is then padded to 10 characters.
  EXPECT_EQ(widthnew.ListNames[1], "Fe 1 1    ");
  // A tag that differs only in case is no binary type.
  write_file(dir / "lower.lin", "widthnew  5000.5 Fe 1\n");
  SpectrumRecord lower = load((dir / "lower.lin").string(), dialogs);
  EXPECT_EQ(lower.LineListType, "SIMPLE");
  EXPECT_TRUE(dialogs.records().empty()) << dialogs.transcript();
}

TEST(LineLists, BinaryListWithoutWholeDataRecordFailsAndClearsTheList) {
  ScratchDir dir;
  platform::ScriptedDialogs dialogs;
  // A header record and a cut data record (68 + 67 bytes): no whole line.
  write_file(dir / "short.lin", "ABUNDANCE" + std::string(59 + 67, ' '));
  SpectrumRecord r;
  // The record starts with an old list, so that the test can tell a cleared list from one that was
  // never filled.
  r.ListWavelengths = {1.0, 2.0};
  r.ListNames = {"a", "b"};
  r.ListLabels = {"", ""};
  r.LineListFile = (dir / "short.lin").string();
  LoadLineList(r, dialogs);
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"File access error"}));
  EXPECT_EQ(r.LineListFile, "");
  // The type read from the tag stays after the failure, while the file name and the wavelengths
  // are cleared.
  EXPECT_EQ(r.LineListType, "WIDTH");
  EXPECT_TRUE(r.ListWavelengths.empty());
  // A missing folder and a missing file in an existing folder.
  dialogs.clear();
  load((dir / "no_folder" / "x.lin").string(), dialogs);
  load((dir / "missing.lin").string(), dialogs);
  // The two failures differ in their message: a folder that does not exist is a bad path, a file
  // that does not exist in a good folder is an access error. Both loads share one dialogs object,
  // so the texts come in call order.
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"Bad file name or path", "File access error"}));
}

TEST(LineLists, IrafThoriumArgonListReadsAsPlainList) {
  TELK_REQUIRE(std::filesystem::exists(fixtures::kIrafTharList), "IRAF line list missing: " << fixtures::kIrafTharList);
  platform::ScriptedDialogs dialogs;
  SpectrumRecord r = load(fixtures::kIrafTharList, dialogs);
  EXPECT_TRUE(dialogs.records().empty()) << dialogs.transcript();
  EXPECT_EQ(r.LineListType, "SIMPLE");
  // One item comes from the "# units" line; the other 3056 are wavelengths.
  ASSERT_EQ(r.ListWavelengths.size(), 3057u);
  // "# units Angstroms" is an item: no number (0 A), the name "units" + " " + "Angstroms" cut to 10.
  EXPECT_EQ(r.ListWavelengths[0], 0.0);
  EXPECT_EQ(r.ListNames[0], "units Angs");
  // Python skips the first line and parses every other non-blank line with float, which gives an
  // independent list of values for items 1 onward.
  auto py = telk::testing::run_python(
      "import sys\nfor l in open(sys.argv[1]).read().split('\\n')[1:]:\n  if l.strip(): print(repr(float(l)))\n",
      {fixtures::kIrafTharList});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  std::istringstream in(py.out);
  std::string value;
  // Item 0 is the units line, which Python left out, so the comparison starts at 1 and takes one
  // output line per item.
  for (std::size_t k = 1; k < r.ListWavelengths.size(); ++k) {
    ASSERT_TRUE(std::getline(in, value));
    EXPECT_EQ(r.ListWavelengths[k], std::strtod(value.c_str(), nullptr)) << k;
    EXPECT_EQ(r.ListNames[k], std::string(10, ' ')) << k;  // one blank between two empty fields, padded
    // Strict growth also holds at k = 1, where the previous value is the 0 of the units line.
    EXPECT_GT(r.ListWavelengths[k], r.ListWavelengths[k - 1]) << k;
  }
  // Python must have no value left over, otherwise the loader dropped lines at the end of the
  // list.
  EXPECT_FALSE(std::getline(in, value));
}

TEST(LineLists, PlainListItemsAndEmptyList) {
  ScratchDir dir;
  platform::ScriptedDialogs dialogs;
  // The text mixes line ends, a tab, an empty line and a comma. The comma ends an item, so
  // "5000,12 Fe 1" is read as 5000 without a name and then 12 named "Fe 1".
  write_file(dir / "a.txt", "5000.12 Fe 1 extra\r\n5000,12 Fe 1\r\n\r\n6562.8\tH alpha-line-name\n");
  SpectrumRecord r = load((dir / "a.txt").string(), dialogs);
  ASSERT_EQ(r.ListWavelengths.size(), 4u);
  EXPECT_EQ(r.ListWavelengths, (std::vector<double>{5000.12, 5000.0, 12.0, 6562.8}));
  // A name is made of the two fields after the number, joined by a blank and cut or padded to 10
  // characters: "extra" is dropped and "H alpha-line-name" becomes "H alpha-li".
  EXPECT_EQ(r.ListNames, (std::vector<std::string>{"Fe 1      ", "          ", "Fe 1      ", "H alpha-li"}));
  // A plain list without items empties the list (the previous list does not stay under the new name).
  write_file(dir / "empty.txt", "\n   \n,\n");
  // The same record is loaded again while it still holds four items, so leftovers would be seen.
  // Blank lines and a lone comma give no item, which counts as a failed load.
  r.LineListFile = (dir / "empty.txt").string();
  LoadLineList(r, dialogs);
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"File access error"}));
  EXPECT_EQ(r.LineListType, "SIMPLE");
  EXPECT_EQ(r.LineListFile, "");
  EXPECT_TRUE(r.ListWavelengths.empty());
  EXPECT_TRUE(r.ListNames.empty());
}

// The two heading lines of a VALD extract. The tests below rely on the second one starting with
// "Elm", since one of them cuts the text there.
std::string vald_header() {
  return "                                                                   Lande   Central\n"
         "Elm Ion      WL_air(A)  Excit(eV) Vmic log(gf) Rad.  Stark  Waals factor  depth  Reference\n";
}

TEST(LineLists, ValdExtractSortedWithItsColumns) {
  ScratchDir dir;
  platform::ScriptedDialogs dialogs;
  // The rows are out of order and the Fe row uses semicolons, so the test covers sorting and both
  // separators. The text line before the heading must be skipped, and the upper-case extension
  // must still select the VALD reader.
  write_file(dir / "x.VLD", "Lines selected\n" + vald_header() +
                                "'Ti 1',       5010.2000,   1.0, 1.0, -1.0, 8.0, -6.0, -7.5, 1.10, 0.300, 'r1'\n"
                                "'Fe 1';       5000.1234;   2.0; 1.0; -1.5; 8.0; -6.0; -7.5; 1.50; 0.523; 'r2'\n"
                                "'CH 1',       5005.0000,   3.0, 1.0, -2.0, 8.0, -6.0, -7.5, 0.00, 0.010, 'r3'\n");
  SpectrumRecord r = load((dir / "x.VLD").string(), dialogs);
  EXPECT_TRUE(dialogs.records().empty()) << dialogs.transcript();
  EXPECT_EQ(r.LineListType, "VALD");
  // Sorting moves the Fe row from second to first place. The names, depths and Lande factors below
  // must follow in the same order: 0.523 and 1.50 come from fields 10 and 9 of that row.
  EXPECT_EQ(r.ListWavelengths, (std::vector<double>{5000.1234, 5005.0, 5010.2}));
  // Names keep the quotes of the file, which count towards the 10 characters.
  EXPECT_EQ(r.ListNames, (std::vector<std::string>{"'Fe 1'    ", "'CH 1'    ", "'Ti 1'    "}));
  EXPECT_EQ(r.ListColumnA, (std::vector<float>{0.523f, 0.010f, 0.300f}));  // depth
  EXPECT_EQ(r.ListColumnB, (std::vector<float>{1.50f, 0.00f, 1.10f}));     // Lande factor
  EXPECT_EQ(r.ListLabels, (std::vector<std::string>(3)));

  // Not a number in a data line: the message names the code and the file; the lines before it stay.
  dialogs.clear();
  const std::string bad = (dir / "bad.vld").string();
  // The first data line is good, and the second fails at "50x1.5", where a number is expected.
  write_file(bad, vald_header() + "'Fe 1', 5000.5, 1, 1, 1, 1, 1, 1, 1.2, 0.4, 'r'\n'Fe 1', 50x1.5, 1\n");
  r = load(bad, dialogs);
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{" Error 13  Check file " + bad}));
  ASSERT_EQ(r.ListWavelengths.size(), 2u);
  EXPECT_EQ(r.ListWavelengths[1], 5000.5);  // sorted after the unread line's 0
  // Unlike a list without data, a list with an unreadable line keeps its file name.
  EXPECT_EQ(r.LineListFile, bad);

  // The column header on line 100.
  dialogs.clear();
  std::string far;
  for (int k = 0; k < 99; ++k) far += "comment " + std::to_string(k) + "\n";
  far += vald_header().substr(vald_header().find("Elm"));
  far += "'Fe 1', 5000.5, 1, 1, 1, 1, 1, 1, 1.2, 0.4, 'r'\n";
  write_file(dir / "far.vld", far);
  r = load((dir / "far.vld").string(), dialogs);
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"VALD file Error: 1"}));
  // The data line after the late heading is not used. The list still gets 101 entries, all zero,
  // which equals the number of lines in the file: 99 + 1 + 1.
  EXPECT_EQ(r.ListWavelengths, std::vector<double>(101, 0.0));

  // No data line at all.
  dialogs.clear();
  // With a heading and nothing below it the load fails like an empty plain list, and the file name
  // is cleared.
  write_file(dir / "none.vld", vald_header());
  r = load((dir / "none.vld").string(), dialogs);
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"File access error"}));
  EXPECT_EQ(r.LineListFile, "");
}

// Builds one 80-character line with its fields at fixed 0-based offsets; column 0 stays blank.
// Each replace exchanges as many characters as it inserts, so the length stays 80 as long as b has
// at most 4 characters. A longer field would run into its neighbour.
std::string takeda_line(const std::string& code, const std::string& wl, const std::string& c, const std::string& d,
                        const std::string& a, const std::string& b) {
  std::string line(80, ' ');
  line.replace(1, code.size(), code);
  line.replace(7, wl.size(), wl);
  line.replace(16, c.size(), c);
  line.replace(21, d.size(), d);
  line.replace(47, a.size(), a);
  line.replace(76, b.size(), b);
  return line;
}

TEST(LineLists, TakedaListWithCodesCarriedBySort) {
  ScratchDir dir;
  platform::ScriptedDialogs dialogs;
  std::string x = takeda_line("26.00", "6000.000", "1.0", "2.0", "0.1", "1.1");
  // An "X" in column 0 marks the line as one to skip; its other fields are well formed, so nothing
  // else could keep it out of the list.
  x[0] = 'X';
  // The last line would sort to the front with 5000 A if reading went on past the short line, so
  // its absence from the result shows that the list ended there.
  const std::string text = "header\n" + takeda_line("26.01", "6100.500", "2.50", "-3.25", "0.30", "1.20") + "\n" + x +
                           "\n" + takeda_line("22.00", "5900.250", "1.5", "4.5", "0.5", "0.9") + "\n" +
                           takeda_line("26.00", "6050.000", "0.5", "1", "0.75", "2") + "\n" + std::string(79, '7') +
                           "\n" + takeda_line("26.00", "5000.000", "0", "0", "0", "0") + "\n";
  write_file(dir / "list.Tki", text);
  SpectrumRecord r = load((dir / "list.Tki").string(), dialogs);
  EXPECT_TRUE(dialogs.records().empty()) << dialogs.transcript();
  EXPECT_EQ(r.LineListType, "TAKEDA");
  // The 79-character line ends the list; the "X" line is skipped.
  EXPECT_EQ(r.ListWavelengths, (std::vector<double>{5900.25, 6050.0, 6100.5}));
  EXPECT_EQ(r.ListNames, (std::vector<std::string>{"?? ?      ", "Fe 1      ", "Fe 2      "}));
  // The codes are kept as text and must move with their rows: 22.00 stood third among the lines
  // kept out of the file's first entries and is now first.
  EXPECT_EQ(r.ListCodes, (std::vector<std::string>{"22.00", "26.00", "26.01"}));
  EXPECT_EQ(r.ListColumnC, (std::vector<double>{1.5, 0.5, 2.5}));
  EXPECT_EQ(r.ListColumnD, (std::vector<double>{4.5, 1.0, -3.25}));
  EXPECT_EQ(r.ListColumnA, (std::vector<float>{0.5f, 0.75f, 0.3f}));
  EXPECT_EQ(r.ListColumnB, (std::vector<float>{0.9f, 2.0f, 1.2f}));
}

TEST(LineLists, SortCarriesEveryColumnOnLongList) {
  // Each column is computed from the wavelength of its row, so after the sort any row can be
  // checked on its own, without a copy of the original order.
  SpectrumRecord r;
  const int n = 5000;
  unsigned seed = 12345;
  for (int k = 0; k < n; ++k) {
    // A fixed generator makes the same list on every run; unsigned arithmetic wraps round on
    // overflow without harm.
    seed = seed * 1103515245u + 12345u;
    // The shift drops the low bits, which repeat after short periods in such a generator. The
    // remainder is taken before the division, so w runs from 3000.00 to 6999.99 in steps of 0.01.
    const double w = 3000.0 + (seed >> 8) % 400000 / 100.0;
    r.ListWavelengths.push_back(w);
    r.ListNames.push_back(std::to_string(w));
    r.ListLabels.push_back(std::to_string(w * 2));
    r.ListColumnA.push_back(static_cast<float>(w));
    r.ListColumnB.push_back(static_cast<float>(-w));
    r.ListColumnC.push_back(w + 1);
    r.ListColumnD.push_back(w + 2);
    r.ListCodes.push_back(std::to_string(w + 3));
  }
  SortTakedaLineListByWavelength(r, n);
  for (int k = 0; k < n; ++k) {
    const double w = r.ListWavelengths[k];
    // Equal wavelengths are allowed, as the draws can repeat. Such rows agree in every column, so
    // their order among themselves is not tested.
    if (k > 0) {
      ASSERT_LE(r.ListWavelengths[k - 1], w) << k;
    }
    // to_string prints six decimals, enough to tell wavelengths 0.01 apart, so a name left with
    // the wrong row is found.
    ASSERT_EQ(r.ListNames[k], std::to_string(w));
    ASSERT_EQ(r.ListLabels[k], std::to_string(w * 2));
    ASSERT_EQ(r.ListColumnA[k], static_cast<float>(w));
    ASSERT_EQ(r.ListColumnB[k], static_cast<float>(-w));
    ASSERT_EQ(r.ListColumnC[k], w + 1);
    ASSERT_EQ(r.ListColumnD[k], w + 2);
    ASSERT_EQ(r.ListCodes[k], std::to_string(w + 3));
  }
}

}  // namespace
}  // namespace telk::specbench
