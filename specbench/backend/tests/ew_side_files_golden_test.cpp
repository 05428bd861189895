// The .d20 block (a WIDTH list, a long spectrum file name) and the .vld line (a WIDTHNEW list, an EW below 1 mA) of
// confirmed measurements, judged by Python: it writes the two lists with struct from the record layouts, and after
// the measurements rebuilds the expected side files from its own records and compares them byte for byte.
#include <gtest/gtest.h>

#include <cmath>

#include "specbench/backend/ew_measurement.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using telk::testing::ScratchDir;

// Each list starts with one header record of the same length as its data records, so the 5000 A
// line, second of three, is record 3 at byte offset 2 x 68 or 2 x 122. The field widths add up to
// the record length: 58 + 4 + 2 + 4 = 68 and 106 + 8 + 4 + 4 = 122.
const char* const kWriteLists = R"PY(
import struct, sys, os
d = sys.argv[1]
def pad(t, n): return t.ljust(n)[:n].encode('latin-1')
# WIDTH: 68-byte records, record 1 the header; 58 characters of text, Int32 wavelength x 100, Int16, element.
w = pad('ABUNDANCE', 68)
for k, w100 in enumerate((499900, 500000, 500100)):
    w += pad('width line %d of the list' % k, 58) + struct.pack('<ih', w100, 40 + k) + pad('Fe %d' % k, 4)
open(os.path.join(d, 'w.lin'), 'wb').write(w)
# WIDTHNEW: 122 bytes; 106 characters of VALD text, Double wavelength, Single depth, species.
v = pad('WIDTHNEW', 122)
for k, lam in enumerate((4999.0, 5000.0, 5001.0)):
    text = ("'Fe 1',   %9.4f, 2.1760, 1.5, -1.234, 7.950,-6.200,-7.820, 0.5%02d, 'some ref %d'" % (lam, k, k))
    v += pad(text, 106) + struct.pack('<df', lam, 0.5) + pad('Fe 1', 4)
open(os.path.join(d, 'v.lin'), 'wb').write(v)
)PY";

// The .d20 text gives the wavelength in nm (500000 / 100 / 10 = 500.000) and the width in mA
// (0.2661 x 1000 = 266.10). The 30-character spectrum name is shown as "~" and its last 14
// characters, "~trum_name.fits". The .vld line keeps the first 68 and last 32 characters of the
// list text and puts the width between them: 0.0004 gives 0.40, printed as ".40" and right-aligned
// in 7 places.
const char* const kJudge = R"PY(
import struct, sys, os
d = sys.argv[1]
w = open(os.path.join(d, 'w.lin'), 'rb').read()
rec = w[68 * 2: 68 * 3]                       # record 3: the line at 5000.00 A
text58 = rec[:58].decode('latin-1')
w100, value = struct.unpack_from('<ih', rec, 58)
element = rec[64:68].decode('latin-1')
nm = round(w100 / 100, 2) / 10
name = 'a_very_long_spectrum_name.fits'
shown = name.rjust(15) if len(name) <= 15 else '~' + name[-14:]
d20 = ('LINE  ' + ('%.2f' % 266.1).rjust(6) + '    ' + ('%.3f' % nm).rjust(7) + ' i=' + ('%.3f' % 0.5).rjust(6) +
       ' ' + shown + '-1 ' + element + ' DIRECT BEST! 12-13-2026 23:01\r\n' + text58 + '\r\n' +
       ('%.3f' % nm).rjust(7) + '    ' + str(value).rjust(3) + '\r\n')
got = open(os.path.join(d, 'a_very_long_spectrum_name.d20'), 'rb').read().decode('latin-1')
print('d20', 'same' if got == d20 else 'differs:\n%r\n%r' % (got, d20))
v = open(os.path.join(d, 'v.lin'), 'rb').read()
rec = v[122 * 2: 122 * 3]
text106 = rec[:106].decode('latin-1')
lam, = struct.unpack_from('<d', rec, 106)
ew = '%.2f' % (0.0004 * 1000)
if ew.startswith('0.'): ew = ew[1:]          # "####.00": no zero before the point
vld = ("  0,  0,  1 \r\n      !! replace '1' by number of measured lines\r\n"
       "Elm Ion  WL(A)    Excit(eV) Vmic log(gf) Rad.   Stark  Waals factor  depth  Reference\r\n" +
       text106[:68] + ' ' + ew.rjust(7) + text106[-32:] + '\r\n')
got = open(os.path.join(d, 'star.vld'), 'rb').read().decode('latin-1')
print('vld', 'same' if got == vld else 'differs:\n%r\n%r' % (got, vld), lam)
)PY";

// One order of 401 pixels, 0.05 A each from 4990 A, with a line of depth 0.5 at 5000 A.
SpectrumRecord order_with_line(const std::string& path, const std::string& list, const std::string& type) {
  SpectrumRecord r;
  r.OrderCount = 1;
  r.PixelCount = 401;
  r.CurrentOrder = 1;
  r.Flux = Matrix<float>(401, 1);
  r.Wavelength = Matrix<int32_t>(401, 1);
  r.DividedFlags = {0, -1};
  r.ContinuumLevel = 1.0;
  r.ViewFirstPixel = 1;
  r.ViewLastPixel = 401;
  r.FilePath = path;
  r.LineListFile = list;
  r.LineListType = type;
  for (int i = 1; i <= 401; ++i) {
    // Wavelengths are integers in units of 0.0001 A: 49900000 is 4990 A and a step of 500 is 0.05
    // A. Pixel 201 gets 50000000, exactly the 5000 A of the list line.
    r.Wavelength(i, 1) = 49900000 + 500 * (i - 1);
    const double x = (i - 201) * 0.05;
    // A Gaussian with a full width at half depth of 0.5 A, since 0.25 is that width squared. At x
    // = 0.25 A (pixel 206) the exponent is -ln 2, so the flux is 0.75, half of the central dip of
    // 0.5.
    r.Flux(i, 1) = static_cast<float>(1.0 - 0.5 * std::exp(-4.0 * std::log(2.0) * x * x / 0.25));
  }
  return r;
}

TEST(EwSideFiles, D20AndVldReadBackByPythonStruct) {
  ScratchDir dir;
  const auto made = telk::testing::run_python(kWriteLists, {dir.path().string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  EwFinishFiles files;
  // Date and time are fixed because the Python judge has the same two strings in its expected .d20
  // heading.
  files.date = "12-13-2026";
  files.time = "23:01";
  struct Measurement {
    const char* spectrum;
    const char* list;
    const char* type;
    const char* ew;  // the value box when the user answers
  } runs[] = {{"a_very_long_spectrum_name.fits", "w.lin", "WIDTH", "0.2661"},
              {"star.fits", "v.lin", "WIDTHNEW", "0.0004"}};
  for (const Measurement& m : runs) {
    SCOPED_TRACE(m.type);
    SpectrumRecord r = order_with_line((dir / m.spectrum).string(), (dir / m.list).string(), m.type);
    // The limits lie 40 pixels to either side of pixel 201, the line centre, so they span 4998 to
    // 5002 A, far beyond the 0.5 A wide profile.
    double x1 = 161, x2 = 241;
    const EwBegin b = BeginMeasureEwDirect(r, nullptr, x1, x2, 0, 2);
    // The finish step takes the pending measurement from the begin step, so the test must stop
    // here if there is none.
    ASSERT_TRUE(b.pending.has_value());
    EXPECT_EQ(r.CurrentListLine, 3);
    const EwFinished f = FinishMeasureEw(r, nullptr, *b.pending, "YES", m.ew, EwClipboardOptions{}, files);
    EXPECT_TRUE(f.message.empty()) << f.message;
  }
  // The judge runs after the loop because it opens the side files of both measurements, and both
  // are written to the one scratch folder.
  const auto judged = telk::testing::run_python(kJudge, {dir.path().string()});
  ASSERT_EQ(judged.exit_code, 0) << judged.err;
  // The trailing 5000.0 is the wavelength that Python read from its own record, which shows that
  // the comparison used the intended line.
  EXPECT_EQ(judged.out, "d20 same\nvld same 5000.0\n");
}

}  // namespace
}  // namespace telk::specbench
