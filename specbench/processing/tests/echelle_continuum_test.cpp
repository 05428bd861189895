// The automatic continuum of echelle orders: a run on a 70-order, 4096-pixel synthetic star checked stage by stage
// against an independent numpy transcription of the procedure, loosely against the star's true continuum, its log
// texts in order, the marks file's bytes read with Python's struct; the boxes' corrections, the mark positions,
// the skipping of orders with marks, the stored "Marks" text and a refused flat-fielding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gui/scripted_dialogs.hpp"
#include "platform/profile.hpp"
#include "specbench/backend/tests/backend_fixtures.hpp"
#include "specbench/files/marks_files.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/processing/echelle_continuum.hpp"
#include "tools/echelle_synth/echelle_synth.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

// The numpy transcription: reads the flux (float32) and wavelengths (int32, 0.0001 A) of M orders of N pixels,
// runs every stage with the library routines' definitions and compares with the suite's stages (float64 files),
// each relative to the largest value of its order; prints "<stage> <largest relative difference>", the refined
// ranges and the count of stored values that differ.
constexpr const char* kTranscription = R"PY(
import sys
import numpy as np
from numpy.lib.stride_tricks import sliding_window_view as windows

d = sys.argv[1]
N, M = int(sys.argv[2]), int(sys.argv[3])
Rm, Rv, W0, T0, P, X1, X2 = [int(v) for v in sys.argv[4:11]]
flux = np.fromfile(d + '/flux.f32', '<f4').astype(np.float64).reshape(M, N)
wave = np.fromfile(d + '/wave.i32', '<i4').reshape(M, N)

def edges(out, h):
    out[:h] = out[h]
    out[N - h:] = out[N - h - 1]
    return out

def median(row, h):      # MEDIANFILTER: the middle value of 2h+1
    out = np.empty(N); out[h:N - h] = np.median(windows(row, 2 * h + 1), axis=-1); return edges(out, h)

def smoo(row, h):        # SMOO: running mean
    out = np.empty(N); out[h:N - h] = windows(row, 2 * h + 1).sum(axis=-1) / (2 * h + 1); return edges(out, h)

def sigmap(row, h):      # SIGMAP: sqrt(sum of squares / (2h - 2))
    out = np.empty(N); out[h:N - h] = np.sqrt((windows(row, 2 * h + 1) ** 2).sum(axis=-1) / (2 * h - 2))
    return edges(out, h)

def smoo2(S, R):         # SMOO2 with radius 1 on every column, orders on axis 0
    D = np.empty_like(S)
    D[1:M - 1] = (S[0:M - 2] + S[1:M - 1] + S[2:M]) / 3
    D[0] = D[1]
    if M >= 66:
        a = (D[63] + D[64]) / 2
        b = (R[M - 2] + R[M - 1]) / 2
        for k in range(M - 9, M + 1):
            D[k - 1] = a + (k - 64.5) * (b - a) / (M - 65)
        c = (D[4] + D[5]) / 2
        e = (D[6] + D[7]) / 2
        for k in range(1, 5):
            D[k - 1] = c + (k - 5.5) * (e - c) / 2
    else:
        D[M - 1] = D[M - 2]
    return D

def lcd(y):              # LCD: least-squares polynomial of degree P over pixels X1..X2
    centre, half = (X1 + X2) / 2, (X2 - X1) / 2
    t = (np.arange(X1, X2 + 1) - centre) / half
    coef = np.linalg.lstsq(np.vander(t, P + 1, increasing=True), y[X1 - 1:X2], rcond=None)[0]
    return np.vander((np.arange(1, N + 1) - centre) / half, P + 1, increasing=True) @ coef

def envelope(S, Sm, Sg, W, T):   # TraceUpperEnvelope, 1-based
    n = len(S)
    E = np.zeros(n + 2)
    E[1:n - 9] = S[:n - 10]
    E[n - 9:n + 1] = S[n - 11]
    a = 0.0
    for v in S[:10]:
        a += v
    a /= 10
    E[1] = a
    d, A, q, p, f, w = 1, a, 1, 1, 1, W
    for _ in range(1000):
        spikes, last = 0, False
        while True:
            if q + w > n:
                w, last = n - q, True
            best = -2e9
            seg = E[q + 1:q + w + 1]
            if w > 0 and seg.max() > best:
                p = q + 1 + int(np.argmax(seg)); best = seg.max()
            if spikes < 9 and E[p] - Sm[p - 1] >= Sg[p - 1]:
                E[p] = (E[p - 1] + E[min(p + 1, n)]) / 2
                spikes += 1
                continue
            break
        best -= 2 * Sg[p - 1]
        if q == 1:
            f = p
        if p > d:
            xs = np.arange(q + 1, min(q + w, p) + 1)
            E[xs] = A + (xs - d) * (best - A) / (p - d)
        if last:
            E[1:f + 1] = E[f]
            E[p + 1:n + 1] = E[p]
            break
        q += min(T, p - q); d = q; A = E[q]
    return E[1:n + 1].copy()

med = np.array([median(flux[o], Rm) for o in range(M)])
cont = np.empty((M, N))
for o in range(M):
    sm = smoo(med[o], Rv)
    sg = sigmap(med[o] - sm, 21)
    cont[o] = smoo(envelope(med[o], sm, sg, W0, T0), 141)
first = cont.copy()
ref = cont.copy()
for k in range(5):
    cont = np.maximum(cont, smoo2(cont, ref))
across = cont.copy()
for o in range(M):
    for k in range(4):
        cont[o] = np.maximum(cont[o], lcd(cont[o]))
second = cont.copy()
safe = np.where(cont != 0, cont, 1)
ratio = np.where(cont != 0, med / safe, 0)
nrm = np.where(cont != 0, flux / safe, 0)

refined = np.zeros(M, bool)
ranges = []
for lo, hi in [(4180, 4290), (4400, 4760), (4960, 6370), (6662, 6695), (7040, 7550), (7830, 8150)]:
    reach = [o + 1 for o in range(M) if (wave[o] / 10000.0 >= lo).any()]
    if not reach:
        ranges.append((0, 0)); continue
    o1 = reach[0]
    reach2 = [o + 1 for o in range(M) if (wave[o] / 10000.0 >= hi).any()]
    o2 = reach2[0] if reach2 else M
    ranges.append((o1, o2))
    for o in range(o1 - 1, o2):
        if refined[o]:
            continue
        refined[o] = True
        sm = smoo(ratio[o], 1)
        env = envelope(ratio[o], sm, sigmap(ratio[o] - sm, 11), 700, 200)
        u, v = smoo(ratio[o], 1), smoo(env, 141)
        for k in range(10):
            u = np.maximum(u, v); v = smoo(u, 141)
        nrm[o] /= v

n = np.where(nrm > 1e-4, nrm, 1e-4)
stored = np.round(np.minimum(1e4 * n, 2e9))
cfin = flux * 1e4 / stored

for name, mine in [('median', med), ('first', first), ('across', across), ('second', second), ('ratio', ratio),
                   ('normalized', nrm), ('cfin', cfin)]:
    theirs = np.fromfile(d + '/' + name + '.f64', '<f8').reshape(M, N)
    scale = np.abs(mine).max(axis=1, keepdims=True)
    print(name, float((np.abs(theirs - mine) / scale).max()))
print('cfin_pointwise', float((np.abs(np.fromfile(d + '/cfin.f64', '<f8').reshape(M, N) - cfin) / np.abs(cfin)).max()))
print('stored_differ', int((np.fromfile(d + '/stored.f32', '<f4').reshape(M, N) != stored).sum()))
print('ranges', ' '.join('%d-%d' % r for r in ranges))
)PY";

// The .ccm file read with struct: the order count, each order's count and marks; checks the marks of every order
// but `kept` against x = 10 + k s and the continuum of the run (float32), and order `kept` against the two marks
// written before the run. Prints "ok" or the first fault.
constexpr const char* kMarksCheck = R"PY(
import sys, struct
import numpy as np
path, d = sys.argv[1], sys.argv[2]
N, M, kept, s, count = [int(v) for v in sys.argv[3:8]]
b = open(path, 'rb').read()
cfin = np.fromfile(d + '/cfin.f64', '<f8').reshape(M, N)
orders = struct.unpack_from('<i', b, 0)[0]
assert orders == M, orders
assert len(b) == 4 * (M + 1) + 8 * M * count, len(b)
for o in range(1, M + 1):
    c = struct.unpack_from('<f', b, 4 * o)[0]
    marks = [struct.unpack_from('<2f', b, 4 * (M + 1) + 8 * ((i - 1) * M + (o - 1))) for i in range(1, int(c) + 1)]
    if o == kept:
        assert c == 2.0 and marks == [(100.0, 5.0), (200.0, 6.0)], (o, c, marks)
        continue
    assert c == count, (o, c)
    for i, (x, y) in enumerate(marks):
        assert x == 10 + i * s, (o, i, x)
        assert y == np.float32(cfin[o - 1, int(x) - 1]), (o, i, y)
print('ok')
)PY";

template <class T>
void write_raw(const std::filesystem::path& path, const T* data, std::size_t count) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(count * sizeof(T)));
}

// Runs the numpy transcription on the run's input and compares every stage, the stored flux and the ranges.
void CompareWithNumpy(const std::filesystem::path& dir, const Matrix<float>& input, const Matrix<int32_t>& wavelengths,
                      const EchelleContinuumStages& st) {
  write_raw(dir / "flux.f32", input.data(), input.size());
  write_raw(dir / "wave.i32", wavelengths.data(), wavelengths.size());
  const std::pair<const char*, const Matrix<double>*> stages[] = {
      {"median", &st.median}, {"first", &st.first},           {"across", &st.across},      {"second", &st.second},
      {"ratio", &st.ratio},   {"normalized", &st.normalized}, {"cfin", &st.final_continuum}};
  for (const auto& [name, m] : stages) write_raw(dir / (std::string(name) + ".f64"), m->data(), m->size());
  write_raw(dir / "stored.f32", st.flux.data(), st.flux.size());
  const auto py = telk::testing::run_python(kTranscription, {dir.string(), std::to_string(input.size1()),
                                                       std::to_string(input.size2()), "15", "1", "600", "200", "2",
                                                       "500", "3500"});
  ASSERT_EQ(py.exit_code, 0) << py.err;
  std::istringstream lines(py.out);
  std::string name;
  int seen = 0;
  while (lines >> name) {
    if (name == "stored_differ") {
      int differ = -1;
      lines >> differ;
      EXPECT_EQ(differ, 0);
    } else if (name == "ranges") {
      std::string mine;
      for (const RefinedRange& g : st.ranges)
        mine += (mine.empty() ? "" : " ") + std::to_string(g.first) + "-" + std::to_string(g.last);
      std::string theirs;
      std::getline(lines, theirs);
      EXPECT_EQ(" " + mine, theirs);
    } else {
      double rel = 1.0;
      lines >> rel;
      EXPECT_LT(rel, 1e-9) << name;
      ++seen;
    }
  }
  EXPECT_EQ(seen, 8) << py.out;
}

class EchelleStar : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    synth::FrameOptions options;
    options.kind = synth::FrameKind::Star;
    options.width_px = kN;
    options.height_px = 1400;
    options.order_count = kM;
    options.noise = false;
    frame_ = new synth::Frame(synth::make_frame(options));
  }
  static void TearDownTestSuite() {
    delete frame_;
    frame_ = nullptr;
  }
  void SetUp() override {
    slot = spectra.append_slot();
    SpectrumRecord& r = spectra.record(slot);
    r.OrderCount = kM;
    r.PixelCount = kN;
    r.FilePath = (dir / "star.200").string();
    r.Flux.resize(kN, kM);
    r.Wavelength.resize(kN, kM);
    for (int o = 1; o <= kM; ++o)
      for (int x = 1; x <= kN; ++x) {
        const std::size_t i = static_cast<std::size_t>(o - 1) * kN + (x - 1);
        r.Flux(x, o) = static_cast<float>(std::nearbyint(frame_->counts_adu[i]));
        r.Wavelength(x, o) = static_cast<int32_t>(std::lround(frame_->wavelength_A[i] * 10000.0));
      }
    dialogs.on_unanswered([](const platform::DialogRecord& d) { ADD_FAILURE() << "unanswered: " << d.text; });
  }
  SpectrumRecord& r() { return spectra.record(slot); }

  static constexpr int kN = 4096, kM = 70;
  static synth::Frame* frame_;
  telk::testing::ScratchDir dir;
  SpectrumSlots spectra;
  int16_t slot = 0;
  platform::ScriptedDialogs dialogs;
};
synth::Frame* EchelleStar::frame_ = nullptr;

TEST_F(EchelleStar, RunMatchesTheNumpyTranscriptionStageByStageAndWritesItsMarks) {
  // Order 7 has marks already: with "Skip orders with existing marks" it keeps them.
  const std::vector<float> kx{100.0f, 200.0f}, ky{5.0f, 6.0f};
  ASSERT_TRUE(WriteOrderMarksFile(dir / "star.ccm", spectra, slot, 7, 2.0f, kx, ky));
  const Matrix<float> input = r().Flux;
  EchelleContinuumWindow w(spectra, slot, dialogs, dir / "telk20t.ini");
  w.marks = " 4 ";  // e = 4076 / 4 = 1019: marks at 10, 1029, 2048, 3067, 4086, one more than the count
  int yields = 0;
  ASSERT_TRUE(w.start([&yields] { ++yields; }));
  EXPECT_GT(yields, 3 * kM);
  const EchelleContinuumStages& st = w.stages();

  // The log, in order, after the warning.
  std::string numbers;
  for (int o = 1; o <= kM; ++o) numbers += std::to_string(o) + ",";
  std::string expected = std::string(EchelleContinuumWindow::kWarning) + "\n Spectrum buffering ...  Done \n" +
                         " Median filtering... \n" + numbers + "\n Done \n" + " The first attempt... \n" + numbers +
                         "\n Done \n" + " Smoothing in cross-dispersion direction... \n" +
                         "1 of 5\n2 of 5\n3 of 5\n4 of 5\n5 of 5\n Done \n" + " The second attempt... \n" + numbers +
                         "\n Done \n";
  for (int k = 1; k <= 6; ++k) expected += " Improving... Attempt " + std::to_string(k) + " of 6 \n";
  expected += "\n Spectrum is normalized. \n Saving continuum marks...\n Done. \n";
  EXPECT_EQ(w.log(), expected);
  EXPECT_STREQ(w.cancel_caption(), "Close");
  EXPECT_TRUE(w.cancel_visible());
  EXPECT_FALSE(w.start_visible());
  EXPECT_FALSE(w.advanced_visible());

  // The three blue ranges are reached, the three red ones lie beyond the last order (about 6070 A) and are
  // skipped.
  EXPECT_GT(st.ranges[0].first, 0);
  EXPECT_GT(st.ranges[2].first, 0);
  EXPECT_EQ(st.ranges[2].last, kM);
  for (int k = 3; k < 6; ++k) EXPECT_EQ(st.ranges[k].first, 0) << k;

  // The flux holds the stored values, every order is flagged as divided.
  for (int o = 1; o <= kM; ++o) {
    EXPECT_EQ(r().DividedFlags[o], -1);
    EXPECT_EQ(r().SavedFlags[o], 0);
    for (int x = 1; x <= kN; ++x) {
      ASSERT_EQ(r().Flux(x, o), st.flux(x, o));
      ASSERT_GE(r().Flux(x, o), 1.0f);
    }
  }

  CompareWithNumpy(dir.path(), input, r().Wavelength, st);

  // Against the truth, loosely: the continuum within 5 % of the star's continuum on the fitted pixels of orders
  // 5 .. M-10.
  double worst = 0.0;
  for (int o = 5; o <= kM - 10; ++o)
    for (int x = 500; x <= 3500; ++x) {
      const double truth = frame_->continuum_adu[static_cast<std::size_t>(o - 1) * kN + (x - 1)];
      worst = std::max(worst, std::abs(st.final_continuum(x, o) / truth - 1.0));
    }
  EXPECT_LT(worst, 0.05);


  // The marks file's bytes, and the box's text kept as typed (trimmed).
  const auto marks = telk::testing::run_python(kMarksCheck, {(dir / "star.ccm").string(), dir.path().string(),
                                                       std::to_string(kN), std::to_string(kM), "7", "1019", "5"});
  EXPECT_EQ(marks.exit_code, 0) << marks.err;
  EXPECT_EQ(marks.out, "ok\n");
  EXPECT_EQ(platform::Profile::load(dir / "telk20t.ini").get("AutoContinuum", "Marks"), "4");
  EXPECT_FALSE(w.start());  // a window runs once
}

TEST(EchelleContinuumMarks, PositionsAndHalving) {
  struct Case {
    int32_t n, count;
    std::vector<int32_t> first_three;
    std::size_t size;
  } cases[] = {
      {100, 40, {10, 14, 18}, 21},   // e = 2, then 4: 20 marks asked, 21 positions 10..90
      {4096, 30, {10, 146, 282}, 30},  // e = 135.87, s = 136
      {4096, 4, {10, 1029, 2048}, 5},  // e = 1019 exactly: nM + 1 positions
      {4096, 1, {10, 1369, 2728}, 3},  // raised to 3: e = 1358.67, s = 1359
      {22, 40, {10, 12}, 2},           // never below one mark's spacing
  };
  for (const Case& c : cases) {
    const std::vector<int32_t> xs = ContinuumMarkPositions(c.n, c.count);
    ASSERT_EQ(xs.size(), c.size) << c.n << " " << c.count;
    for (std::size_t k = 0; k < c.first_three.size(); ++k) EXPECT_EQ(xs[k], c.first_three[k]);
    EXPECT_LE(xs.back(), c.n - 10);
  }
}

class SmallSpectrum : public ::testing::Test {
 protected:
  void SetUp() override {
    slot = spectra.append_slot();
    SpectrumRecord& r = spectra.record(slot);
    r.OrderCount = 3;
    r.PixelCount = 4000;
    r.FilePath = (dir / "star.200").string();
    r.Flux.resize(4000, 3, 1000.0f);
    r.Wavelength.resize(4000, 3);
    for (int o = 1; o <= 3; ++o)
      for (int x = 1; x <= 4000; ++x) r.Wavelength(x, o) = 34000000 + 1000 * (x - 1) + 4000000 * (o - 1);
    dialogs.on_unanswered([](const platform::DialogRecord& d) { ADD_FAILURE() << "unanswered: " << d.text; });
  }
  telk::testing::ScratchDir dir;
  SpectrumSlots spectra;
  int16_t slot = 0;
  platform::ScriptedDialogs dialogs;
};

TEST_F(SmallSpectrum, BoxesAreCorrectedAndShowWhatIsUsed) {
  platform::Profile ini;
  ini.set("AutoContinuum", "Marks", "12");
  ASSERT_TRUE(ini.save_as(dir / "telk20t.ini"));
  EchelleContinuumWindow w(spectra, slot, dialogs, dir / "telk20t.ini");
  EXPECT_EQ(w.marks, "12");
  EXPECT_EQ(w.log(), EchelleContinuumWindow::kWarning);
  w.median = "5";
  w.step = "20";
  w.x2 = "5000";
  w.width = "600.5";  // halves to even
  w.power = "3.5";
  w.marks = "2";
  const EchelleContinuumSettings s = w.correct_boxes();
  EXPECT_EQ(s.median_radius, 11);
  EXPECT_EQ(w.median, "11");
  EXPECT_EQ(s.envelope_step, 50);
  EXPECT_EQ(w.step, "50");
  EXPECT_EQ(s.x2, 4000);
  EXPECT_EQ(w.x2, "4000");
  EXPECT_EQ(s.envelope_width, 600);
  EXPECT_EQ(w.width, "600.5");  // not below the minimum: the box keeps its text
  EXPECT_EQ(s.power, 4);
  EXPECT_EQ(w.marks, "3");
  // The filters' half-widths are 16-bit numbers in the library: larger ones come down to 32767, and the run then
  // refuses orders shorter than the filters (no arithmetic on the typed 3e9).
  w.median = "3000000000";
  w.along = "40000";
  const EchelleContinuumSettings big = w.correct_boxes();
  EXPECT_EQ(big.median_radius, 32767);
  EXPECT_EQ(w.median, "32767");
  EXPECT_EQ(big.along_radius, 32767);
  EXPECT_EQ(w.along, "32767");
  dialogs.answer(platform::Answer::OK);
  EXPECT_FALSE(w.start());
  EXPECT_EQ(dialogs.texts().back(),
            "The orders are too short for the filters: they need more than 65534 pixels. Nothing is changed.");
}

TEST(EchelleEnvelope, NoWindowOrStepOrNumbersLeaveTheRowOrMoveForward) {
  const std::vector<double> s{5, 7, 6, 9, 8, 7, 6, 8, 9, 7, 6, 5, 8, 7},
      sm(s.size(), 7.0), sigma(s.size(), 100.0);
  EXPECT_EQ(TraceUpperEnvelope(s, sm, sigma, 0, 5), s);
  EXPECT_EQ(TraceUpperEnvelope(s, sm, sigma, 5, 0), s);
  // Values that are not numbers never win a window: the trace still ends, inside the row.
  const std::vector<double> nan(s.size(), std::nan(""));
  EXPECT_EQ(TraceUpperEnvelope(nan, sm, sigma, 3, 2).size(), s.size());
}

TEST_F(SmallSpectrum, FlatFieldRefusedLeavesTheSpectrumAndShowsTheButtons) {
  EchelleContinuumWindow w(spectra, slot, dialogs, dir / "telk20t.ini");
  w.flat_fielded = false;
  dialogs.answer_cancel();
  dialogs.answer(platform::Answer::OK);
  EXPECT_FALSE(w.start());
  ASSERT_EQ(dialogs.records().size(), 2u);
  EXPECT_EQ(dialogs.records()[0].caption, " Choose Flat Field spectrum");
  EXPECT_EQ(dialogs.records()[0].filter, "All Files (*.*)|*.*|200 Files (*.200)|*.200");
  EXPECT_EQ(dialogs.records()[0].filter_index, 2);
  EXPECT_EQ(dialogs.records()[1].text, "Flat fielding is not performed");
  EXPECT_TRUE(w.start_visible() && w.advanced_visible() && w.cancel_visible());
  EXPECT_STREQ(w.cancel_caption(), "Cancel");
  EXPECT_EQ(w.log(), EchelleContinuumWindow::kWarning);
  EXPECT_EQ(spectra.record(slot).Flux(17, 2), 1000.0f);
  EXPECT_FALSE(std::filesystem::exists(dir / "star.ccm"));
}

TEST_F(SmallSpectrum, FlatSpectrumNormalisesToTenThousandAndSkipsTheRefinementItCannotReach) {
  // A constant spectrum: every envelope and fit is 1000 less 2 sigma = 1000 (no noise), so Nrm = 1 exactly and
  // 10000 is stored. The orders hold 3400-3800, 3800-4200 and 4200-4600 A: the first range runs over orders 2 and 3,
  // the second from order 3 past the last order, the others are not reached.
  EchelleContinuumWindow w(spectra, slot, dialogs, dir / "telk20t.ini");
  w.skip_existing = false;
  ASSERT_TRUE(w.start());
  const SpectrumRecord& r = spectra.record(slot);
  for (int o = 1; o <= 3; ++o)
    for (int x = 1; x <= 4000; x += 97) {
      EXPECT_EQ(r.Flux(x, o), 10000.0f);
      EXPECT_DOUBLE_EQ(w.stages().final_continuum(x, o), 1000.0);
    }
  const auto stored = ReadOrderMarksFile(dir / "star.ccm", 2, 3);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored.value().count, 30.0f);  // e = 132.67, s = 133: x = 10, 143, ... 3867
  EXPECT_EQ(stored.value().x[1], 143.0f);
  EXPECT_EQ(stored.value().y[0], 1000.0f);
  EXPECT_EQ(w.stages().ranges[0].first, 2);
  EXPECT_EQ(w.stages().ranges[0].last, 3);
  EXPECT_EQ(w.stages().ranges[1].first, 3);
  EXPECT_EQ(w.stages().ranges[1].last, 3);
  for (int k = 2; k < 6; ++k) EXPECT_EQ(w.stages().ranges[k].first, 0) << k;
}

TEST_F(SmallSpectrum, MarksThatCannotBeWrittenAreSaidAndNotFollowedByDone) {
  // A folder where the marks file belongs: the spectrum is normalised, the failed write is shown and logged.
  std::filesystem::create_directory(dir / "star.ccm");
  EchelleContinuumWindow w(spectra, slot, dialogs, dir / "telk20t.ini");
  w.skip_existing = false;
  dialogs.answer(platform::Answer::OK);
  ASSERT_TRUE(w.start());
  EXPECT_EQ(spectra.record(slot).Flux(100, 1), 10000.0f);
  ASSERT_EQ(dialogs.texts().size(), 1u);
  const std::string tail = " Saving continuum marks...\n The continuum marks could not all be saved. \n";
  ASSERT_GE(w.log().size(), tail.size());
  EXPECT_EQ(w.log().substr(w.log().size() - tail.size()), tail);
}

TEST_F(SmallSpectrum, OrderInTwoRangesIsRefinedOnceAndFewOrdersMatchNumpy) {
  // A curved continuum with lines every 250 pixels; order 3 lies in the first and the second range. Dividing it
  // twice by its refined continuum would leave it apart from the transcription, which refines it once.
  SpectrumRecord& r = spectra.record(slot);
  for (int o = 1; o <= 3; ++o)
    for (int x = 1; x <= 4000; ++x) {
      const double u = (x - 2000.0) / 2000.0, k = (x % 250) - 125.0;
      r.Flux(x, o) = static_cast<float>(std::nearbyint((1000.0 + 100.0 * o) * (1.0 - 0.3 * u * u) *
                                                       (1.0 - 0.5 * std::exp(-k * k / 20.0))));
    }
  const Matrix<float> input = r.Flux;
  EchelleContinuumWindow w(spectra, slot, dialogs, dir / "telk20t.ini");
  ASSERT_TRUE(w.start());
  const EchelleContinuumStages& st = w.stages();
  EXPECT_EQ(st.ranges[0].first, 2);
  EXPECT_EQ(st.ranges[0].last, 3);
  EXPECT_EQ(st.ranges[1].first, 3);
  // The refinement changed order 3 (its continuum is not the second attempt's).
  double change = 0.0;
  for (int x = 1; x <= 4000; ++x)
    change = std::max(change, std::abs(st.normalized(x, 3) * st.second(x, 3) / input(x, 3) - 1.0));
  EXPECT_GT(change, 1e-3);
  CompareWithNumpy(dir.path(), input, r.Wavelength, st);
}

TEST_F(SmallSpectrum, FlatFieldingDividesByTheFlatScaledByItsMaximumFirst) {
  // Flat 2 in order 1, 4 in orders 2 and 3, largest 4 ("WHOLE"): order 1 doubles, the others stay; the continuum
  // found is the flat-fielded flux.
  std::vector<float> flat(3 * 4000, 4.0f);
  std::fill(flat.begin(), flat.begin() + 4000, 2.0f);
  fixtures::WriteFloatFits(dir / "flat.fits", 4000, 3, flat);
  EchelleContinuumWindow w(spectra, slot, dialogs, dir / "telk20t.ini");
  w.flat_fielded = false;
  dialogs.answer_path(dir / "flat.fits");
  ASSERT_TRUE(w.start());
  EXPECT_EQ(dialogs.records()[0].folder, dir.path());
  EXPECT_EQ(spectra.record(slot).DivisorPath, (dir / "flat.fits").string());
  EXPECT_EQ(w.log().rfind(std::string(EchelleContinuumWindow::kWarning) +
                              "\n Flat fielding (general MAX method)... \n\n Spectrum buffering ... ",
                          0),
            0u);
  EXPECT_DOUBLE_EQ(w.stages().final_continuum(100, 1), 2000.0);
  EXPECT_DOUBLE_EQ(w.stages().final_continuum(100, 2), 1000.0);
  EXPECT_EQ(spectra.record(slot).Flux(100, 1), 10000.0f);
}

TEST_F(SmallSpectrum, OrdersShorterThanTheFiltersAreRefused) {
  struct Case {
    const char* median;
    int32_t pixels;
    bool runs;
  } cases[] = {{"15", 282, false}, {"15", 283, true}, {"200", 400, false}, {"199", 400, true}};
  for (const Case& c : cases) {
    SpectrumSlots slots2;
    const int16_t s = slots2.append_slot();
    SpectrumRecord& r = slots2.record(s);
    r.OrderCount = 3;
    r.PixelCount = c.pixels;
    r.FilePath = (dir / "short.200").string();
    r.Flux.resize(c.pixels, 3, 500.0f);
    r.Wavelength.resize(c.pixels, 3, 50000000);
    EchelleContinuumWindow w(slots2, s, dialogs, dir / "telk20t.ini");
    w.median = c.median;
    if (!c.runs) dialogs.answer(platform::Answer::OK);
    EXPECT_EQ(w.start(), c.runs) << c.median << " " << c.pixels;
    EXPECT_EQ(r.Flux(1, 1), c.runs ? 10000.0f : 500.0f);
    EXPECT_EQ(w.start_visible(), !c.runs);
    if (!c.runs) {
      EXPECT_EQ(dialogs.texts().back().rfind("The orders are too short for the filters", 0), 0u);
    }
  }
}

}  // namespace
}  // namespace telk::specbench
