// The synthetic-spectrum overlay on files that Python writes with struct from the record layouts: the report of the
// .IDN header, the points drawn (their pixels and heights, and the first and last point of a partial view, replayed
// in Python), the identifications inside the view, and the refusals (no .IDN, one shorter than its header, no
// overlap).
#include "specbench/backend/synth_spectrum.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/gui/canvas.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using telk::testing::read_file;
using telk::testing::ScratchDir;
using telk::testing::write_file;

// Writes star.syn (100 whole points and 3 bytes of a partial one) and star.idn; prints, for the views given as
// "first_pixel:last_pixel" of an order of 0.05 A pixels from 4990 A, the points drawn: "x y" per line, then "-".
const char* const kSynth = R"PY(
import struct, sys, os
d, cont, shift = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
f32 = lambda v: struct.unpack('<f', struct.pack('<f', v))[0]
l1, step, l2 = f32(4995.0), f32(0.1), f32(4995.0 + 0.1 * 99)
values = [1000 - (37 * k) % 400 for k in range(100)]
syn = b''.join(struct.pack('<hh', -k, v) for k, v in enumerate(values)) + b'\x01\x02\x03'
open(os.path.join(d, 'star.syn'), 'wb').write(syn)
head = struct.pack('<3f', 5777.4, 4.4378, 1.25) + b'x' * 296 + struct.pack('<4f', l1, step, l2, 2.0) + b'y' * 60
recs = b''
for lam, el, ion, L in ((4989.0, 'Fe', ' 1 ', 3), (4995.5, 'Ti', ' 2 ', -12), (5000.25, 'Ca', ' 1 ', 7),
                        (5010.0, 'Mg', ' 1 ', 1), (5012.0, 'Si', ' 2 ', 2)):
    recs += struct.pack('<f', lam) + (el + ion + 'zz').encode() + struct.pack('<h', L) + b'qqqq'
open(os.path.join(d, 'star.idn'), 'wb').write(head + recs + b'\x09' * 5)
for view in sys.argv[4:]:
    x1, x2 = (int(v) for v in view.split(':'))
    wl = lambda i: (49900000 + 500 * (i - 1)) / 10000.0
    lv1, lv2 = wl(x1), wl(x2)
    disp = (wl(x2) - wl(x1)) / (x2 - x1)
    n = len(syn) // 4
    first = 1 if l1 >= lv1 else max(round((lv1 - l1) / step), 1)
    last = n - round((l2 - lv2) / step) if lv2 < l2 else n
    last = min(last, n)
    for k in range(first, last + 1):
        print(repr(x1 + (l1 + (k - 1) * step - wl(x1)) / disp), repr(cont / 1000 * values[k - 1] + shift))
    print('-')
)PY";

SpectrumRecord order() {
  SpectrumRecord r;
  r.OrderCount = 1;
  r.PixelCount = 401;
  r.CurrentOrder = 1;
  r.Flux = Matrix<float>(401, 1);
  r.Wavelength = Matrix<int32_t>(401, 1);
  for (int i = 1; i <= 401; ++i) r.Wavelength(i, 1) = 49900000 + 500 * (i - 1);
  r.ContinuumLevel = 1.5;
  return r;
}

std::vector<std::vector<std::pair<double, double>>> parse_views(const std::string& out) {
  std::vector<std::vector<std::pair<double, double>>> views(1);
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (line == "-") {
      views.emplace_back();
      continue;
    }
    std::istringstream l(line);
    double x = 0, y = 0;
    l >> x >> y;
    views.back().emplace_back(x, y);
  }
  views.pop_back();
  return views;
}

TEST(SynthSpectrum, OverlayOfPointsAndIdentifications) {
  ScratchDir dir;
  const auto py = telk::testing::run_python(kSynth, {dir.path().string(), "1.5", "0.25", "1:401", "201:301", "1:181"});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  const auto views = parse_views(py.out);
  ASSERT_EQ(views.size(), 3u);
  const SpectrumRecord r = order();
  struct View {
    double x1, x2;
    std::vector<double> labels;  // pixels of the identifications strictly inside the view
  } cases[] = {{1, 401, {111.0, 206.0}}, {201.4, 300.6, {206.0}}, {1, 181, {111.0}}};
  int16_t reported = 0;
  for (std::size_t v = 0; v < 3; ++v) {
    SCOPED_TRACE(v);
    platform::ScriptedDialogs dialogs;
    std::string idn = (dir / "star.idn").string();
    platform::Canvas canvas(200, 100);
    canvas.set_scale(cases[v].x1, 2.0, cases[v].x2, 0.0);
    const SynthOverlay o = LoadSynthSpectrumFile((dir / "star.syn").string(), idn, r, &canvas, cases[v].x1,
                                                 cases[v].x2, 0.2, reported, 0.25, true, dialogs);
    EXPECT_EQ(reported, -1);
    EXPECT_EQ(idn, (dir / "star.idn").string());
    if (v == 0) {
      ASSERT_EQ(dialogs.records().size(), 1u);
      EXPECT_EQ(dialogs.records()[0].caption, " SYN file report");
      EXPECT_EQ(dialogs.records()[0].text,
                "Teff=5777 lg(g)=4.44 [1.3] Vturb=2.0\n Lambda1=4995.000 Lambda2=5004.900\n DeltaLambda=0.100");
    } else {
      EXPECT_TRUE(dialogs.records().empty()) << dialogs.transcript();
    }
    ASSERT_TRUE(o.drawn);
    ASSERT_EQ(o.x.size(), views[v].size());
    for (std::size_t k = 0; k < o.x.size(); ++k) {
      EXPECT_NEAR(o.x[k], views[v][k].first, 1e-9) << k;
      EXPECT_NEAR(o.y[k], views[v][k].second, 1e-12) << k;
    }
    EXPECT_EQ(o.label_x, cases[v].labels);
  }
  // The first view drew all 100 whole points, the first of them at pixel 101 and at the continuum + shift.
  EXPECT_EQ(views[0].size(), 100u);
  EXPECT_DOUBLE_EQ(views[0][0].first, 101.0);
  EXPECT_DOUBLE_EQ(views[0][0].second, 1.75);
}

TEST(SynthSpectrum, Refusals) {
  ScratchDir dir;
  ASSERT_EQ(telk::testing::run_python(kSynth, {dir.path().string(), "1", "0"}).exit_code, 0);
  const SpectrumRecord r = order();
  struct Case {
    const char* what;
    std::string idn;
    double x1, x2;
    std::string message;
    bool idn_kept;
  };
  write_file(dir / "short.idn", read_file(dir / "star.idn").substr(0, 323));
  write_file(dir / "flat.idn", read_file(dir / "star.idn").substr(0, 312) + std::string(4, '\0') +
                                   read_file(dir / "star.idn").substr(316));
  const Case cases[] = {
      {"no .IDN file", (dir / "none.idn").string(), 1, 401, "Bad *.IDN file", false},
      {"shorter than its header", (dir / "short.idn").string(), 1, 401, "Bad *.IDN file", false},
      {"a step of 0", (dir / "flat.idn").string(), 1, 401, "Bad *.IDN file", false},
      {"no overlap", (dir / "star.idn").string(), 360, 401, "Bad wavelengths (out of range)...", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::ScriptedDialogs dialogs;
    std::string idn = c.idn;
    int16_t reported = 1;  // the report was shown before
    const SynthOverlay o = LoadSynthSpectrumFile((dir / "star.syn").string(), idn, r, nullptr, c.x1, c.x2, 0.0,
                                                 reported, 0.0, true, dialogs);
    EXPECT_FALSE(o.drawn);
    ASSERT_EQ(dialogs.records().size(), 1u) << dialogs.transcript();
    EXPECT_EQ(dialogs.records()[0].text, c.message);
    EXPECT_EQ(idn.empty(), !c.idn_kept);
    EXPECT_EQ(reported, 1);  // nothing drawn: left as it was
  }
  // A view of one pixel draws nothing and says nothing.
  platform::ScriptedDialogs dialogs;
  std::string idn = (dir / "star.idn").string();
  int16_t reported = 1;
  EXPECT_FALSE(LoadSynthSpectrumFile((dir / "star.syn").string(), idn, r, nullptr, 201, 201, 0, reported, 0, true,
                                     dialogs)
                   .drawn);
  EXPECT_TRUE(dialogs.records().empty());
}

}  // namespace
}  // namespace telk::specbench
