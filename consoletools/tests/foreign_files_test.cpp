// Every console tool that writes FITS, run over files that astropy wrote: scaled 8/16/32-bit and unsigned data, NaN
// and BLANK pixels, checksums, blank-keyword commentary, tables, compressed images, random groups, header-only files
// and axes of length 0. A written file must hold, as astropy reads it, astropy's values of the input after the
// tool's operation, and pass fitsverify without errors (and without warnings where the input had none); a file the
// tool refuses is named with the real reason, and nothing is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/testsupport/foreign_fits.hpp"
#include "tools/testsupport/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using telk::testing::ScratchDir;
using telk::testing::built_program;
using telk::testing::read_file;
using telk::testing::run;
using telk::testing::run_python;
using telk::testing::write_file;

// Files made from the kit's, for the header mender: an empty card to drop (written byte by byte, so that astropy
// does not tidy it away) in a one-axis spectrum, a file with extensions and random groups, and the commentary
// header written again by astropy with CHECKSUM and DATASUM; and a file whose image lies in its second extension,
// behind a table.
const char* const kDerive = R"PY(
import sys, os
from astropy.io import fits
d = sys.argv[1]
def p(n): return os.path.join(d, n)
def with_empty_card(name, out, before=b'OBJECT  ='):
    b = open(p(name), 'rb').read()
    cards = [b[i:i + 80] for i in range(0, len(b), 80)]
    end = next(i for i, c in enumerate(cards) if c.startswith(b'END     '))
    obj = next(i for i, c in enumerate(cards) if c.startswith(before))
    assert (end + 1) % 36 != 0
    cards.insert(obj, b' ' * 80)
    del cards[end + 2]
    open(p(out), 'wb').write(b''.join(cards))
with_empty_card('spectrum1d.fits', 'spectrum1d_mend.fits')
with_empty_card('extensions.fits', 'extensions_mend.fits')
with_empty_card('groups.fits', 'groups_mend.fits', b'END     ')
with fits.open(p('commentary.fits')) as f:
    f.writeto(p('checksum_mend.fits'), checksum=True)
import numpy as np
table = fits.BinTableHDU.from_columns([fits.Column(name='A', format='E', array=np.arange(3.0))], name='TAB')
fits.HDUList([fits.PrimaryHDU(), table, fits.ImageHDU(np.ones((10, 20), dtype='>f4'), name='SCI')]).writeto(
    p('table_image.fits'))
)PY";

// Compares each written file with astropy's reading of its input. Lines of argv: "label op input output"; prints
// "label ok" or "label" and what differs. Ops: plus (input + 10.5, the sum rounded once to 32 bits), fplus (32-bit
// input + 10.5 in 32 bits), twice (32-bit input + itself), same (32-bit input), finite (32-bit input with its
// infinities as 0), header (every unit's header and data as astropy sees them, blank cards and the checksum cards
// left out). Every output but the bias combiner's must also hold the input's extensions unchanged.
const char* const kCompare = R"PY(
import sys, warnings
import numpy as np
from astropy.io import fits
warnings.simplefilter('error')
# The bias combiner's TELK-HISTORY cards are the suite's own layout, which astropy reads as unknown cards.
warnings.filterwarnings('ignore', message='(?s).*TELK-HISTORY')
# A file with infinities: the sums and the converter's cleaning meet them on purpose.
np.seterr(invalid='ignore', over='ignore')
def without_sums(name):
    hdus = fits.open(name)
    for h in hdus:
        for key in ('CHECKSUM', 'DATASUM'):
            h.header.remove(key, ignore_missing=True)
    return hdus
for line in sys.argv[1:]:
    label, op, src, out = line.split('|')
    try:
        if op == 'header':
            diff = fits.FITSDiff(without_sums(src), without_sums(out))
            print(label, 'ok' if diff.identical else 'differs: ' + ' '.join(diff.report().split()[-40:]))
            continue
        # The units behind the primary (a SCI + ERR file's extensions) are carried over as they were; the bias
        # combiner writes its median alone.
        if not label.startswith('Nullav/'):
            with fits.open(src) as a, fits.open(out) as b:
                kept = len(a) == len(b) and all(fits.HDUDiff(a[k], b[k]).identical for k in range(1, len(a)))
            if not kept:
                print(label, 'extensions differ')
                continue
        want = fits.getdata(src)
        got = fits.getdata(out)
        w32 = want.astype(np.float32)
        if op == 'finite':
            # The converter's cleaning: infinities become 0 (NaN stays), before the scaling.
            want = np.where(np.isinf(w32), np.float32(0), w32)
        elif op == 'plus':
            want = want.astype(np.float64) + 10.5
        elif op == 'fplus':
            want = w32 + np.float32(10.5)
        elif op == 'twice':
            want = w32 + w32
        else:
            want = w32
        if got.dtype != np.dtype('>f4') or got.shape != want.shape:
            print(label, 'type or shape', got.dtype, got.shape, want.shape)
        elif not np.allclose(got, want, rtol=1e-6, atol=0, equal_nan=True):
            bad = ~np.isclose(got, want, rtol=1e-6, atol=0, equal_nan=True)
            k = np.flatnonzero(bad)[0]
            print(label, 'values differ at', bad.sum(), 'pixels, e.g.', got.flat[k], 'for', want.flat[k])
        else:
            print(label, 'ok')
    except Exception as e:
        print(label, 'error', type(e).__name__, str(e).replace('\n', ' '))
)PY";

// fitsverify's counts for a file: {warnings, errors}; {-1, -1} when its summary line is missing.
std::pair<int, int> verify_counts(const fs::path& file, std::string* report) {
  auto r = run({"fitsverify", "-q", file.string()});
  *report = r.out + r.err;
  if (r.out.find("verification OK") != std::string::npos) return {0, 0};
  int warnings = -1, errors = -1;
  const auto at = r.out.find(", ");
  if (at == std::string::npos || std::sscanf(r.out.c_str() + at, ", %d warnings and %d errors", &warnings, &errors) != 2)
    return {-1, -1};
  return {warnings, errors};
}

// The warnings of every output of the bias combiner: its TELK-HISTORY cards share the first eight characters,
// which fitsverify reads as one keyword repeated (the cards keep the layout the suite's files rely on).
bool only_history_warnings(const fs::path& file) {
  auto r = run({"fitsverify", file.string()});
  std::size_t warnings = 0, history = 0;
  for (std::size_t at = r.out.find("*** Warning:"); at != std::string::npos; at = r.out.find("*** Warning:", at + 1)) {
    ++warnings;
    if (r.out.compare(at, 44, "*** Warning: Keyword TELK-HIS is duplicated ") == 0) ++history;
  }
  return warnings == history;
}

// The reasons for which a primary unit holds no image, as every tool names them.
const std::map<std::string, std::string> kNoImage = {
    {"compressed.fits",
     "has no image in its primary unit (NAXIS = 0); the extension behind it, a compressed image, is not read"},
    {"extensions.fits", "has no image in its primary unit (NAXIS = 0); the extension behind it, an image, is not read"},
    {"extensions_mend.fits",
     "has no image in its primary unit (NAXIS = 0); the extension behind it, an image, is not read"},
    {"tiles.fz",
     "has no image in its primary unit (NAXIS = 0); the extension behind it, a compressed image, is not read"},
    {"table.fits", "has no image in its primary unit (NAXIS = 0); the extension behind it, a binary table, is not read"},
    {"table_image.fits", "has no image in its primary unit (NAXIS = 0); the extension behind it, a binary table, is "
                         "not read; nor is the image in extension 2"},
    {"header_only.fits", "holds a header only (NAXIS = 0), no image"},
    {"groups.fits", "holds random groups (GROUPS = T), not an image"},
    {"groups_mend.fits", "holds random groups (GROUPS = T), not an image"},
};
const std::set<std::string> kOneAxis = {"spectrum1d.fits", "spectrum1d_mend.fits"};

// What a tool run gives for one file: the exact standard error of a refusal, or empty for a written file.
using Refusal = std::string (*)(const std::string& file);

struct ToolCase {
  const char* name;   // label of the case
  const char* op;     // comparison of kCompare for a written file
  Refusal refusal;
};

std::string plusk_refusal(const std::string& f) {
  std::string why;
  if (kNoImage.count(f)) why = ' ' + kNoImage.at(f);
  else if (f == "scaled8.fits") why = ": BITPIX 8 is not 16, 32 or -32";
  else if (f == "nan64.fits" || f == "inf64.fits") why = ": BITPIX -64 is not 16, 32 or -32";
  else if (kOneAxis.count(f) || f == "zero_axis.fits") why = " is not a two-dimensional spectrum (NAXIS1 or NAXIS2 missing or 0)";
  else return {};
  return " File " + f + why + ". Skipped\n 1 file(s) failed\n";
}

std::string realfy_refusal(const std::string& f) {
  if (kNoImage.count(f)) return " >> " + f + ' ' + kNoImage.at(f) + ". Skipped\n 1 file(s) failed\n";
  if (f == "scaled8.fits") return "BITPIX= 8 NOT SUPPORTED. SUPPORTED BITPIX ARE 16, 32, -32, -64 scaled8.fits\n 1 file(s) failed\n";
  if (f == "zero_axis.fits") return " >> NAXIS1 missing or not positive in zero_axis.fits. Skipped\n 1 file(s) failed\n";
  return {};
}

// The image tools' reader refuses the same files; `named` is the file the line names, `tail` ends the run.
std::string reader_refusal(const std::string& f, const std::string& named, const std::string& skipped,
                           const std::string& tail) {
  if (kNoImage.count(f)) return " >> " + named + ' ' + kNoImage.at(f) + skipped + '\n' + tail;
  if (f == "scaled8.fits" || f == "nan64.fits" || f == "inf64.fits")
    return "ERROR: BITPIX ALLOWED 16 or 32 or -32 " + named + '\n' + tail;
  if (kOneAxis.count(f) || f == "zero_axis.fits")
    return " >> NAXIS1 or NAXIS2 missing or not positive in " + named + '\n' + tail;
  return {};
}
std::string pixcalc_refusal(const std::string& f) { return reader_refusal(f, f, ". Skipped", "ERROR! 1 file(s) failed\n"); }
std::string operand_refusal(const std::string& f) { return reader_refusal(f, "op.fits", "", "ERROR!\n"); }
std::string nullav_refusal(const std::string& f) { return reader_refusal(f, f, "", "ERROR!\n"); }
// The header mender looks at the folder's FITS files by their name (*.fits, *.fts): an fpack file is none.
std::string hdrmend_refusal(const std::string& f) { return f == "tiles.fz" ? " No FITS file found\n" : std::string(); }

const ToolCase kTools[] = {
    {"Plusk", "plus", plusk_refusal},           {"Realfy", "finite", realfy_refusal},
    {"Pixcalc", "fplus", pixcalc_refusal},      {"Pixcalc+image", "twice", operand_refusal},
    {"Nullav", "same", nullav_refusal},         {"Hdrmend", "header", hdrmend_refusal},
};

// Runs one tool over one input in a folder of its own; returns the file it wrote (empty when none is expected).
fs::path run_tool(const ToolCase& tool, const fs::path& dir, const std::string& f, telk::testing::RunResult& r) {
  const std::string name = tool.name;
  if (name == "Plusk") {
    r = run({built_program("Plusk").string(), "10.5", f}, dir);
    return dir / f;
  }
  if (name == "Realfy") {
    r = run({built_program("Realfy").string(), f}, dir);
    return dir / (f.substr(0, f.size() - 5) + "_r4.fits");
  }
  if (name == "Pixcalc") {
    r = run({built_program("Pixcalc").string(), f, "+", "10.5", "p.fits"}, dir);
    return dir / "p.fits";
  }
  if (name == "Pixcalc+image") {
    fs::copy_file(dir / f, dir / "op.fits");
    r = run({built_program("Pixcalc").string(), f, "+", "op.fits", "p.fits"}, dir);
    return dir / "p.fits";
  }
  if (name == "Nullav") {
    // Three copies: the median of each pixel is the input's value.
    fs::copy_file(dir / f, dir / "b.fits");
    fs::copy_file(dir / f, dir / "c.fits");
    write_file(dir / "l", f + "\nb.fits\nc.fits\n");
    r = run({built_program("Nullav").string(), "@l", "3", "z.fits"}, dir);
    return dir / "z.fits";
  }
  r = run({built_program("Hdrmend").string()}, dir, "y\n");
  return dir / f;
}

// The folder's files with their bytes.
std::map<std::string, std::string> folder(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) files[entry.path().filename().string()] = read_file(entry.path());
  return files;
}

TEST(ForeignFiles, EveryWritingToolKeepsTheValuesAndNamesWhatItRefuses) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  TELK_REQUIRE_PEER("fitsverify");
  ScratchDir kit;
  auto made = telk::testing::make_foreign_fits(kit.path());
  ASSERT_EQ(made.exit_code, 0) << made.err;
  made = run_python(kDerive, {kit.path().string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(kit.path())) files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 33u);
  // Files the header mender must change (an empty card, cards with leading blanks), and those it must leave alone.
  const std::set<std::string> mended = {"commentary.fits",      "checksum_mend.fits", "spectrum1d_mend.fits",
                                        "extensions_mend.fits", "groups_mend.fits",   "edge36.fits",
                                        "edge37.fits",          "edge72.fits",        "edge73.fits"};

  std::vector<std::unique_ptr<ScratchDir>> dirs;
  std::vector<std::string> comparisons;
  std::map<std::string, fs::path> outputs;
  int written = 0, refused = 0;
  for (const ToolCase& tool : kTools) {
    for (const std::string& f : files) {
      const std::string label = std::string(tool.name) + "/" + f;
      SCOPED_TRACE(label);
      dirs.push_back(std::make_unique<ScratchDir>());
      const fs::path dir = dirs.back()->path();
      fs::copy_file(kit / f, dir / f);
      const auto before = folder(dir);
      telk::testing::RunResult r;
      const fs::path output = run_tool(tool, dir, f, r);
      const std::string refusal = tool.refusal(f);
      if (!refusal.empty()) {
        ++refused;
        EXPECT_EQ(r.err, refusal);
        EXPECT_EQ(r.exit_code, 1);
        // Nothing written: no new file, and the input (and its copies) as they were.
        auto after = folder(dir);
        for (const auto& [name, bytes] : before) after.erase(name);
        for (const char* copy : {"b.fits", "c.fits", "op.fits", "l"}) after.erase(copy);
        EXPECT_TRUE(after.empty()) << after.begin()->first;
        EXPECT_EQ(read_file(dir / f), before.at(f));
        continue;
      }
      EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
      ASSERT_TRUE(fs::exists(output)) << r.out << r.err;
      const std::string input = read_file(kit / f);
      if (std::string(tool.name) == "Hdrmend") {
        EXPECT_EQ(read_file(output) != input, mended.count(f) == 1);
        if (mended.count(f)) {
          EXPECT_EQ(read_file(dir / (f + ".old")), input);
        }
      } else if (std::string(tool.name) == "Plusk") {
        EXPECT_EQ(read_file(dir / (f + ".old")), input);
      }
      ++written;
      outputs[label] = output;
      comparisons.push_back(label + "|" + tool.op + "|" + (kit / f).string() + "|" + output.string());
      std::string input_report, report;
      const auto input_counts = verify_counts(kit / f, &input_report);
      const auto counts = verify_counts(output, &report);
      ASSERT_EQ(input_counts, std::make_pair(0, 0)) << input_report;
      EXPECT_EQ(counts.second, 0) << report;
      if (std::string(tool.name) == "Nullav")
        EXPECT_TRUE(only_history_warnings(output)) << report;
      else
        EXPECT_EQ(counts.first, 0) << report;
    }
  }
  EXPECT_EQ(written, 126);
  EXPECT_EQ(refused, 72);

  auto compared = run_python(kCompare, comparisons);
  ASSERT_EQ(compared.exit_code, 0) << compared.err;
  std::map<std::string, std::string> verdicts;
  std::size_t start = 0;
  for (std::size_t nl = compared.out.find('\n'); nl != std::string::npos; start = nl + 1, nl = compared.out.find('\n', start)) {
    const std::string line = compared.out.substr(start, nl - start);
    const auto blank = line.find(' ');
    verdicts[line.substr(0, blank)] = blank == std::string::npos ? "" : line.substr(blank + 1);
  }
  EXPECT_EQ(verdicts.size(), outputs.size()) << compared.out;
  for (const auto& [label, output] : outputs) EXPECT_EQ(verdicts[label], "ok") << label;
}

// Strings that go on over CONTINUE cards are shown whole, as astropy reads them: the object's 110 characters and
// an observer with an apostrophe and an "&" inside; the card behind them is read as before.
TEST(ForeignFiles, HdrpeekShowsLongStringsWhole) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  ScratchDir dir;
  auto made = telk::testing::make_foreign_fits(dir.path());
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const auto astropy = run_python(
      "import sys\nfrom astropy.io import fits\nh = fits.getheader(sys.argv[1])\n"
      "print('\\t' + h['OBJECT'] + '\\t' + h['OBSERVER'] + '\\t' + repr(h['EXPTIME']) + '\\tcontinue.fits')\n",
      {(dir / "continue.fits").string()});
  ASSERT_EQ(astropy.exit_code, 0) << astropy.err;
  ASSERT_EQ(astropy.out.size(), 110u + 74u + 5u + 13u + 5u) << astropy.out;
  auto r = run({built_program("Hdrpeek").string(), "OBJECT", "OBSERVER", "EXPTIME", "continue.fits"}, dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "\tOBJECT\tOBSERVER\tEXPTIME\tcontinue.fits\n" + astropy.out);
}

// A CONTINUE card without a string, whose comment holds apostrophes, ends the long string (astropy refuses such a
// header); a quoted OBJECT is shown as astropy reads it.
TEST(ForeignFiles, HdrpeekEndsALongStringAtAContinueCardWithoutAString) {
  TELK_REQUIRE_PEER("irafcl");
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  ScratchDir dir;
  auto made = telk::testing::make_foreign_spectra(dir.path());
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  auto r = run({built_program("Hdrpeek").string(), "OBJECT", "EXPTIME", "badcont.fits"}, dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "\tOBJECT\tEXPTIME\tbadcont.fits\n\tabc&\t300.0\tbadcont.fits\n");
  r = run({built_program("Hdrpeek").string(), "OBJECT", "quoted.fits"}, dir.path());
  EXPECT_EQ(r.out, "\tOBJECT\tquoted.fits\n\tHD 1234 'A'\tquoted.fits\n");
}

// astropy's own scale.fits (as astropy ships it: BITPIX 16 with BSCALE and BZERO, END on card 37): Plusk's sums
// lie right behind a header of one block, as astropy reads them, and fitsverify finds nothing.
TEST(ForeignFiles, PluskOnAstropysScaleFits) {
  const fs::path scale = "/usr/lib/python3/dist-packages/astropy/io/fits/tests/data/scale.fits";
  if (!fs::exists(scale)) {
    if (telk::testing::peers_required()) FAIL() << "astropy's test data are not installed";
    GTEST_SKIP() << "astropy's test data are not installed";
  }
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  TELK_REQUIRE_PEER("fitsverify");
  ScratchDir dir;
  fs::copy_file(scale, dir / "scale.fits");
  auto r = run({built_program("Plusk").string(), "10.5", "scale.fits"}, dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, " File scale.fits done\n");
  EXPECT_EQ(read_file(dir / "scale.fits").size(), 2u * 2880u);  // one block of header, one of 420 floats
  const auto compared = run_python(kCompare, {"Plusk|plus|" + scale.string() + "|" + (dir / "scale.fits").string()});
  EXPECT_EQ(compared.out, "Plusk ok\n") << compared.err;
  std::string report;
  EXPECT_EQ(verify_counts(dir / "scale.fits", &report), std::make_pair(0, 0)) << report;
}

// IRAF reads Plusk's sums too: its reading of each pixel of the new file is its reading of the input plus the
// constant, for a scaled and an unsigned 16-bit file.
TEST(ForeignFiles, PluskSumsAreWhatIrafReads) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  TELK_REQUIRE_PEER("irafcl");
  ScratchDir dir;
  auto made = telk::testing::make_foreign_fits(dir.path());
  ASSERT_EQ(made.exit_code, 0) << made.err;
  std::string script;
  for (const std::string stem : {"scaled16", "uint16"}) {
    SCOPED_TRACE(stem);
    fs::copy_file(dir / (stem + ".fits"), dir / (stem + "_in.fits"));
    auto r = run({built_program("Plusk").string(), "10.5", stem + ".fits"}, dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    script += "listpixels (\"" + stem + "_in.fits\")\nlistpixels (\"" + stem + ".fits\")\n";
  }
  auto iraf = telk::testing::run_iraf(script, dir.path());
  ASSERT_EQ(iraf.exit_code, 0) << iraf.out << iraf.err;
  // listpixels prints "x. y. value" (one line a pixel, 40 x 30 for each image, the four images one after another).
  std::vector<double> values;
  std::istringstream lines(iraf.out);
  for (std::string line; std::getline(lines, line);) {
    double x = 0, y = 0, v = 0;
    if (std::sscanf(line.c_str(), " %lf %lf %lf", &x, &y, &v) == 3) values.push_back(v);
  }
  ASSERT_EQ(values.size(), 4u * 1200u) << iraf.out;
  for (std::size_t image = 0; image < 2; ++image)
    for (std::size_t i = 0; i < 1200; ++i) {
      const double before = values[2 * image * 1200 + i], after = values[(2 * image + 1) * 1200 + i];
      ASSERT_NEAR(after, before + 10.5, 0.01) << "image " << image << " pixel " << i;
    }
}

}  // namespace
