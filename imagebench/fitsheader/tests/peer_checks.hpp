// Checks of written FITS files by the peers: fitsverify and astropy.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tools/testsupport/iraf_listings.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::imagebench::testing {

// The findings ("*** Error: ..." and "*** Warning: ...") fitsverify reports for a file.
inline std::vector<std::string> fitsverify_findings(const std::filesystem::path& path) {
  telk::testing::RunResult r = telk::testing::run({"fitsverify", path.string()});
  std::vector<std::string> findings;
  std::istringstream lines(r.out + r.err);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("*** Error") != std::string::npos || line.find("*** Warning") != std::string::npos) {
      findings.push_back(line);
    }
  }
  if (r.exit_code != 0 && findings.empty()) findings.push_back("fitsverify failed: " + r.out + r.err);
  return findings;
}

// fitsverify must find no error and no warning, apart from:
//  - remarks about the suite's own long "TELK-" keywords, which keep their layout on purpose (fitsverify 4.20 in
//    fact accepts them silently);
//  - the warnings named in `allowed` (the workbench's fixed card sets give a partial world-coordinate system:
//    CRVAL1 and CDELT1 without CRPIX1 and CTYPE1 in a fresh header, no CRPIX2 and CRVAL2 in the equispec set).
inline void expect_fitsverify_clean(const std::filesystem::path& path, const std::vector<std::string>& allowed = {}) {
  SCOPED_TRACE("fitsverify " + path.string());
  std::vector<std::string> unexpected;
  for (const std::string& finding : fitsverify_findings(path)) {
    if (finding.find("TELK-") != std::string::npos) continue;
    bool is_allowed = false;
    for (const std::string& a : allowed) is_allowed = is_allowed || finding.find(a) != std::string::npos;
    if (!is_allowed) unexpected.push_back(finding);
  }
  EXPECT_TRUE(unexpected.empty()) << ::testing::PrintToString(unexpected);
}

inline std::string missing_wcs_warning(const std::string& keyword, int expected) {
  return "*** Warning: Some " + keyword + "i keywords appear to be missing; expected " + std::to_string(expected) + ".";
}

// astropy opens the file and finds the primary array of the given shape with exactly these values.
inline void expect_astropy_reads(const std::filesystem::path& path, int naxis1, int naxis2,
                                 const std::vector<float>& values) {
  SCOPED_TRACE("astropy " + path.string());
  std::string expected_path = path.string() + ".expected";
  std::string raw(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float));
  telk::testing::write_file(expected_path, raw);
  const char* code = R"(
import sys, numpy as np
from astropy.io import fits
with fits.open(sys.argv[1]) as f:
    data = f[0].data
    print(data.shape[1], data.shape[0], data.dtype)
    expected = np.fromfile(sys.argv[2], dtype='<f4').reshape(data.shape)
    print('same' if np.array_equal(data.astype('<f4'), expected) else 'different')
)";
  telk::testing::RunResult r = telk::testing::run_python(code, {path.string(), expected_path});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, std::to_string(naxis1) + " " + std::to_string(naxis2) + " >f4\nsame\n") << r.err;
}

// IRAF's wavelength of every pixel of every row.
inline std::vector<double> iraf_wavelengths(const std::filesystem::path& spectrum) {
  telk::testing::ScratchDir dir;
  std::filesystem::copy_file(spectrum, dir / "spectrum.fits");
  return telk::testing::listpixels_world(dir.path(), "spectrum.fits");
}

}  // namespace telk::imagebench::testing
