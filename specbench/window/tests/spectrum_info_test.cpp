// The info text of a spectrum window, written out by hand for two small spectra: one with the header's date,
// exposure, programme and wavelength-shift cards and a wavelength scale, one with a heliocentric correction, none
// of those cards and a pixel scale.
#include <gtest/gtest.h>

#include <string>

#include "specbench/backend/tests/backend_fixtures.hpp"
#include "specbench/files/fits_header_access.hpp"
#include "specbench/window/spectrum_info.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using fixtures::Card;
using fixtures::OneOrder;

// Pads a literal card with blanks to the 80 characters of a FITS header card, so that it can be
// joined to Card() results without shifting the cards behind it. It serves the HIERARCH card,
// whose long keyword does not fit the usual eight-character field.
std::string Raw(std::string card) {
  card.resize(80, ' ');
  return card;
}

// Builds only the in-memory half of a test: the file at `path` has to be written separately, since
// the exposure, programme and TELK-INS-SHIFT values in the expected text are set in its header and
// not here. Pixel p of the single order lies at lambda0 + (p - 1) * step.
SpectrumRecord Record(const std::string& path, double lambda0, double step) {
  SpectrumRecord r = OneOrder({1, 1, 1, 1, 1}, lambda0, step);
  r.FilePath = path;
  r.ObjectName = "HD 12345  ";
  r.HeaderBytes = 2880;
  r.ResVel = 12.5;
  r.RvShiftInUse = -3.25;
  r.StoredRvShift = -3.25;
  // The blank after HELIO is gone from the expected comment line, whereas ObjectName keeps its
  // trailing blanks.
  r.RefRvShift = "  HELIO ";
  r.JdObs = 2460000.5;
  r.HjdObs = 2460000.504;
  r.LsrCorrection = 1.0;
  // A date packed as yyyymmdd; the second test expects it unformatted after TELK-DATE.
  r.DateObs = 20240305;
  r.TimeObs = "01:02:03";
  return r;
}

TEST(SpectrumInfo, HeaderCardsAndAWavelengthScale) {
  telk::testing::ScratchDir dir;
  const std::string path = (dir / "star.fits").string();
  fixtures::WriteFloatFits(path, 5, 1, std::vector<float>(5, 1.0f), -32,
                           Card("DATE-OBS", "'2024-03-05'") + Card("TIME-OBS", "'01:02:03'") +
                               Card("EXPTIME", "1200.0") + Raw("HIERARCH ESO OBS PROG ID = '0102.D-0123(A)'"));
  uint8_t status = 1;
  int32_t header_length = 2880;
  // Edits the file already on disk, so it must follow WriteFloatFits and precede SpectrumInfoText.
  // The value has five decimals to show the rounding to four: 0.12346 is printed as 0.1235.
  SetFitsKeyword(telk::PairRewrite(path), status, "TELK-INS-SHIFT", "0.12346", 0, path, header_length);
  ASSERT_EQ(status, 1);
  const SpectrumRecord r = Record(path, 5000.0, 0.05);
  // 5 pixels of 0.05 A from 5000 A: the middle pixel round(2.5) = 2 lies at 5000.05 A, so one pixel is
  // 299792.458 x 0.05 / 5000.05 = 2.997895 km/s and the resolving-power limit 5000.05 / 0.1 = 50000.5 -> 50000.
  EXPECT_EQ(SpectrumInfoText(r),
            "Object: HD 12345  \r\n"
            "DATE: 2024-03-05\r\n"
            "TIME: 01:02:03\r\n"
            "EXPTIME = 1200\r\n\r\n"
            "File & PROG-ID: " + path + " 0102.D-0123(A)\r\n"
            "RESVEL = 12.50000 km/s\r\n"
            "Shift for RV scale:  -3.25000 km/s\r\n"
            "      comment:  HELIO\r\n"
            "Whole RV Shift    :  -3.25000 km/s\r\n"
            "Wavelength scale was permanently modified. TELK-INS-SHIFT=0.1235\r\n\r\n"
            "               JD :  2460000.50000 days\r\n\r\n"
            "              HJD :  2460000.50400 days\r\n\r\n"
            "HelioCentric Correction=0.00000 km/s\r\n"
            "               LSR Correction=1.00000 km/s\r\n\r\n"
            "Continuum Level:  1\r\n\r\n"
            "Current order info:      5 pixels = 0.20000 Angstroms\r\n"
            "WaveRange:      5000.00000 - 5000.20000 Angstroms\r\n"
            "Dispersion:     0.05000 A/pix  (2.99789 km/s)\r\n"
            "Resolving power upper limit (Lcentral/2Mean)=    50000\r\n"
            "FITS Header length =    2880");
}

TEST(SpectrumInfo, HeliocentricDatesAbsentCardsAndAPixelScale) {
  telk::testing::ScratchDir dir;
  const std::string path = (dir / "plain.fits").string();
  // With DATE-OBS as the only extra card, the EXPTIME value and the programme after the path stay
  // empty, and the wavelength-shift sentence shrinks to a blank line.
  fixtures::WriteFloatFits(path, 5, 1, std::vector<float>(5, 1.0f), -32, Card("DATE-OBS", "'2024-03-05'"));
  // Start 1 and step 1 make each wavelength equal its pixel number, 1 to 5. The text then gives
  // the length in pixels only and drops the WaveRange, Dispersion and Resolving power lines.
  SpectrumRecord r = Record(path, 1.0, 1.0);
  // Record() leaves this field alone, which is why the first test prints 0.00000 km/s.
  r.HelioCorrection = 10.5;
  EXPECT_EQ(SpectrumInfoText(r),
            "Object: HD 12345  \r\n"
            "TELK-DATE: 20240305\r\n"
            "TELK-TIME: 01:02:03\r\n"
            "EXPTIME = \r\n\r\n"
            "File & PROG-ID: " + path + " \r\n"
            "RESVEL = 12.50000 km/s\r\n"
            "Shift for RV scale:  -3.25000 km/s\r\n"
            "      comment:  HELIO\r\n"
            "Whole RV Shift    :  -3.25000 km/s\r\n"
            "\r\n\r\n"
            "               JD :  2460000.50000 days\r\n\r\n"
            "              HJD :  2460000.50400 days\r\n\r\n"
            "HelioCentric Correction=10.50000 km/s\r\n"
            "               LSR Correction=1.00000 km/s\r\n\r\n"
            "Continuum Level:  1\r\n\r\n"
            "Current order info:      5 pixels\r\n"
            "FITS Header length =    2880");
}

}  // namespace
}  // namespace telk::specbench
