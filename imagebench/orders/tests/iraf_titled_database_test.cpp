// IRAF's apall, given an aperture identification table, writes a "title" line into every record of its database.
// The mask reader must read such a database as it reads IRAF's database of the same frame traced without the
// table, and as an independent evaluation of the database text gives it.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "imagebench/orders/mask_file_reader.hpp"
#include "recording_view.hpp"
#include "tools/testsupport/test_support.hpp"

#if TELK_ORDERS_HAVE_LIBRARY_READER
namespace telk::orders {
namespace {

using telk::testing::read_file;
using telk::testing::run_iraf;
using telk::testing::run_python;
using telk::testing::ScratchDir;

constexpr int kFrameWidth = 256;
constexpr int kFrameHeight = 120;
constexpr int kOrders = 5;

// Limits 1..7 of every record at columns 1..argv[2], each record's lines found by their first word: the centre
// plus numpy's Chebyshev series, the zones as offsets from it, and the sum's first and last rows half a row inside
// the edges "low" and "high".
const char* const kEvaluation = R"PY(
import sys, numpy as np
from numpy.polynomial import chebyshev
lines = open(sys.argv[1]).read().split('\n')
x = np.arange(1, int(sys.argv[2]) + 1, dtype=float)
recs, k = [], 0
while k < len(lines):
    w = lines[k].split()
    if w and w[0] == 'begin':
        recs.append({})
    elif w and recs and w[0] in ('center', 'low', 'high'):
        recs[-1][w[0]] = float(w[2])
    elif w and recs and w[0] == 'sample':
        recs[-1]['sample'] = [float(v) for v in w[1].replace(':', ',').split(',')]
    elif w and recs and w[0] == 'curve':
        n = int(w[1]); recs[-1]['curve'] = [float(lines[k + 1 + j]) for j in range(n)]; k += n
    k += 1
for r in recs:
    c = r['curve']
    assert int(c[0]) == 1
    t = r['center'] + chebyshev.chebval((2 * x - (c[3] + c[2])) / (c[3] - c[2]), c[4:4 + int(c[1])])
    s = r['sample']
    for l in (t + s[0], t + s[1], t + r['low'] + 0.5, t, t + r['high'] - 0.5, t + s[2], t + s[3]):
        print(' '.join(repr(float(v)) for v in l))
)PY";

TEST(IrafTitledDatabase, MaskReaderReadsApallDatabasesWithTitles) {
  TELK_REQUIRE_PEER("irafcl");
  TELK_REQUIRE_PYTHON_MODULE("numpy");
  ScratchDir dir;
  telk::testing::write_file(dir / "apid.txt", "1 1 Order one\n2 2 Order two\n3 3 H alpha\n4 4 Na D\n5 5 Five\n");
  std::string script =
      "noao\nartdata\n"
      "mkechelle (\"ech\", ncols=120, nlines=256, norders=6, make=yes, list=no, comments=no)\n"
      "imtranspose (\"ech\", \"titled\")\n"
      "hedit (\"titled\", \"DISPAXIS\", \"1\", add=yes, verify=no, update=yes, show=no)\n"
      "imcopy (\"titled\", \"plain\", verbose=no)\n"
      "imred\nechelle\n";
  for (const std::string image : {"titled", "plain"})
    script += "apall (\"" + image + "\", output=\"\", apertures=\"\", references=\"\", interactive=no, find=yes, "
              "recenter=yes, resize=no, edit=no, trace=yes, fittrace=no, extract=no, review=no, nfind=5, "
              "lower=-4., upper=4., t_function=\"chebyshev\", t_order=4, b_sample=\"-10:-6,6:10\", apidtable=\"" +
              (image == "titled" ? "apid.txt" : "") + "\")\n";
  auto traced = run_iraf(script, dir.path());
  ASSERT_EQ(traced.exit_code, 0) << traced.out << traced.err;
  const auto titled = dir / "database" / "aptitled";
  const std::string text = read_file(titled);
  for (const char* title : {"\ttitle\tOrder one\n", "\ttitle\tH alpha\n", "\ttitle\tNa D\n", "\ttitle\tFive\n"})
    EXPECT_NE(text.find(title), std::string::npos) << title << " in\n" << text;

  MaskReadSettings s;
  s.image_width = kFrameWidth;
  s.image_height = kFrameHeight;
  auto read = [&](const std::filesystem::path& path, ApertureTable& table) {
    orders::testing::RecordingView view;
    const MaskReadOutcome outcome = ReadMaskFile(path.string(), table, s, false, false, view);
    ASSERT_TRUE(outcome.ok) << (view.messages.empty() ? "" : view.messages[0]);
    ASSERT_EQ(outcome.order_count, kOrders);
    EXPECT_TRUE(table.from_database);
  };
  ApertureTable ours, without_table;
  read(titled, ours);
  read(dir / "database" / "applain", without_table);

  auto py = run_python(kEvaluation, {titled.string(), std::to_string(kFrameWidth)});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  std::istringstream in(py.out);
  for (int o = 1; o <= kOrders; ++o)
    for (int l = 1; l <= 7; ++l)
      for (int x = 1; x <= kFrameWidth; ++x) {
        double expected = NAN;
        ASSERT_TRUE(in >> expected) << "order " << o << " limit " << l;
        ASSERT_NEAR(ours.at(x, o, l), expected, 1e-3) << "order " << o << " limit " << l << " column " << x;
        ASSERT_NEAR(ours.at(x, o, l), without_table.at(x, o, l), 1e-3)
            << "order " << o << " limit " << l << " column " << x;
      }
}

}  // namespace
}  // namespace telk::orders
#endif
