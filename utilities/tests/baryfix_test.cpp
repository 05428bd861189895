// baryfix run as a program on small FITS files: usage, objects, observation times, keywords and console lines,
// and the corrections against astropy.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/testsupport/foreign_fits.hpp"
#include "tools/testsupport/kill_trials.hpp"
#include "tools/testsupport/test_support.hpp"
#include "utilities/tests/fits_files.hpp"

namespace tt = telk::testing;
namespace fs = std::filesystem;
using telk::utilities::testing::card;
using telk::utilities::testing::cards_until_end;
using telk::utilities::testing::image16;

namespace {

tt::RunResult baryfix(const fs::path& cwd, std::vector<std::string> args, const fs::path& program = {}) {
  args.insert(args.begin(), (program.empty() ? tt::built_program("baryfix") : program).string());
  return tt::run(args, cwd);
}

// The card of `keyword` (the text before "=" equals it), or "" when the header has none.
std::string card_of(const std::string& bytes, const std::string& keyword) {
  for (const auto& c : cards_until_end(bytes)) {
    auto equals = c.find('=');
    if (equals == std::string::npos) continue;
    std::string key = c.substr(0, equals);
    key.erase(key.find_last_not_of(' ') + 1);
    if (key == keyword) return c;
  }
  return {};
}

// The value part of a card without surrounding blanks.
std::string value_of(const std::string& bytes, const std::string& keyword) {
  std::string c = card_of(bytes, keyword);
  if (c.empty()) return "<missing>";
  std::string v = c.substr(c.find('=') + 1);
  v.erase(0, v.find_first_not_of(' '));
  v.erase(v.find_last_not_of(' ') + 1);
  return v;
}

// A copy of baryfix in its own folder, so that a "baryfix.data" can lie beside it.
fs::path copy_of_baryfix(const fs::path& folder) {
  fs::create_directories(folder);
  fs::copy_file(tt::built_program("baryfix"), folder / "baryfix");
  return folder / "baryfix";
}

const char* const kUsage =
    "******************************************************************************\n"
    " Baryfix V.1.1 (2019+) Program calculates Heliocentric and LSR corrections for FITS files\n"
    "******************************************************************************\n"
    " Usage: baryfix file.fits EPOCH RAh RAm RAs DECd DECm DECs OBSERVATORY [YYYY MM DD HH MM SS]\n"
    "                                                                 \n"
    "Program may take the DATE & TIME of observations from FITSheader \n"
    "                                                                 \n"
    " Example: baryfix *.fits 2000.0 12 12 12.76 +11 12 35.55 PARANAL \n"
    "          baryfix *.fits <object-observed-at-SaoRas>             \n"
    "                                                                 \n"
    "                 Supported objects are:                          \n"
    " ADS9346A ADS9346B IOTPEG MUCAS CHIDRA SIGDRA SUN                \n"
    " TOI1408 TOI1455 TOI1516 TOI1568 TOI1598 TOI1797                 \n"
    "                                                                 \n"
    " Baryfix.data stars are:                                          \n";
const char* const kUsageEnd =
    " Supported Observatories/Instruments are:                        \n"
    "      SAO TERSKOL BOAO LASILLA PARANAL CFHT MCD MIKE HARPSN      \n";

}  // namespace

TEST(Baryfix, UsageWhenTheObjectIsUnknownAndNoFileIsTouched) {
  tt::ScratchDir dir;
  const std::string original = image16(2, 2, {"DATE-OBS= '2020-02-28T23:50:00'"});
  tt::write_file(dir / "a.fits", original);
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"*.fits"}, {"*.fits", "VEGA"},
                                                {"*.fits", "2000.0", "19", "32", "21.59", "+69", "39", "40.2"}}) {
    SCOPED_TRACE(args.size());
    auto r = baryfix(dir.path(), args);
    // Without a terminal on standard input the closing prompt is neither printed nor waited for.
    EXPECT_EQ(r.out, std::string(kUsage) + " \n" + kUsageEnd);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(tt::read_file(dir / "a.fits"), original);
  }
  // The stars of baryfix.data are named in the usage; a blank line in the middle counts as an entry, so the
  // last line is not read.
  auto program = copy_of_baryfix(dir / "prog");
  tt::write_file(dir / "prog" / "baryfix.data",
                 "vega 2000.0 18 36 56.336 +38 47 01.28 SAO\r\n\r\nALTAIR 2000.0 19 50 47.0 +08 52 06 SAO\r\n"
                 "DENEB 2000.0 20 41 25.9 +45 16 49 TERSKOL\r\n");
  auto r = baryfix(dir.path(), {"*.fits", "deneb"}, program);
  EXPECT_EQ(r.out, std::string(kUsage) + "VEGA  ALTAIR  \n" + kUsageEnd);
  EXPECT_EQ(tt::read_file(dir / "a.fits"), original);
}

TEST(Baryfix, ObservationTimeRules) {
  struct Case {
    const char* name;
    std::vector<std::string> cards;
    const char* shown;      // date and time as the result line shows them
    const char* date_obs;   // TELK-DATE-OBS written
    const char* time_mid;   // TELK-TIME-OBS-MID written
  };
  const Case cases[] = {
      {"leap.fits", {"DATE-OBS= '2020-02-28T23:50:00'", "EXPTIME =               1800.0"}, "2020/2/29 0h5m0s",
       "20200229", "'00:05:00.00'"},
      {"march.fits", {"DATE-OBS= '2019-02-28T23:50:00'", "EXPTIME =               1800.0"}, "2019/3/1 0h5m0s",
       "20190301", "'00:05:00.00'"},
      {"january.fits", {"DATE-OBS= '2020-01-28T23:50:00'", "EXPTIME =               1800.0"}, "2020/1/29 0h5m0s",
       "20200129", "'00:05:00.00'"},
      {"newyear.fits", {"DATE-OBS= '2020-12-31T23:55:00'", "EXPTIME =                  900"}, "2021/1/1 0h2m30s",
       "20210101", "'00:02:30.00'"},
      {"mid.fits", {"DATE-OBS= '2020-02-28'", "TELK-TIME-OBS-MID= '23:59:59.50'", "EXPTIME =                  600"},
       "2020/02/28 23h59m59.50s", "20200228", "'23:59:59.50'"},
      {"utc.fits", {"DATE-OBS= '2020-03-01'", "UTC     =              36030.5"}, "2020/03/01 10h0m30.5s", "20200301",
       "'10:00:30.50'"},
      {"ut.fits", {"UT      = '23:05:09.25'", "UTDATE  = '2021/07/04'", "UT-START=                 1000"},
       "2021/07/04 23h05m09.25s", "20210704", "'23:05:09.25'"},
      {"noseconds.fits", {"DATE-OBS= '2020-01-15'", "UT      = '10:20'"}, "2020/01/15 10h20ms", "20200115",
       "'10:20:00.00'"},
      {"noexp.fits", {"DATE-OBS= '2020-01-15T03:04:05.5'"}, "2020/01/15 03h04m05.5s", "20200115", "'03:04:05.50'"},
  };
  tt::ScratchDir dir;
  for (const auto& c : cases) tt::write_file(dir / c.name, image16(2, 2, c.cards));
  auto r = baryfix(dir.path(), {"*.fits", "sigdra"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::regex line(std::string("(^|\n)") + c.name + " " + c.shown +
                    "  LSR corr =-?[0-9]+\\.[0-9]{4} km/s   HelioC=-?[0-9]+\\.[0-9]{4} km/s SAO RAS  \\(Russia\\)\n");
    EXPECT_TRUE(std::regex_search(r.out, line)) << r.out;
    const std::string bytes = tt::read_file(dir / c.name);
    EXPECT_EQ(value_of(bytes, "TELK-DATE-OBS"), c.date_obs);
    EXPECT_EQ(value_of(bytes, "TELK-TIME-OBS-MID"), c.time_mid);
  }
  EXPECT_NE(r.out.find("Given Epoch RA DEC : 2000.0\n19:32:21.5902990\n+69:39:40.234737\n"), std::string::npos);
}

TEST(Baryfix, KeywordsAndTheirFormats) {
  tt::ScratchDir dir;
  const std::string original = image16(3, 2, {"OBJECT  = 'test'", "DATE-OBS= '2020-02-29T23:05:09.25'",
                                              "TELK-DATE-OBS-MID= 20200229", "VHELIO  =               1.2345"});
  tt::write_file(dir / "a.fits", original);
  auto r = baryfix(dir.path(), {"a.fits", "2000.0", "1", "8", "16.3947", "-05", "3", "7.5", "PARANAL"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  std::string bytes = tt::read_file(dir / "a.fits");
  EXPECT_EQ(value_of(bytes, "TELK-RA"), "'01:08:16.3947'");
  EXPECT_EQ(value_of(bytes, "TELK-DEC"), "'-05:03:07.5000'");
  EXPECT_EQ(value_of(bytes, "TELK-OBSERVAT"), "'ESO-VLT2 (8m) Chile'");
  EXPECT_EQ(value_of(bytes, "TELK-LATITUDE"), "-24.6254");
  EXPECT_EQ(value_of(bytes, "TELK-LONGITUDE"), "-70.403");
  EXPECT_EQ(value_of(bytes, "TELK-ALTITUDE"), "2.63543");
  EXPECT_EQ(value_of(bytes, "TELK-EQUINOX"), "2000.0");
  EXPECT_EQ(value_of(bytes, "TELK-DATE-OBS-MID"), "20200229");  // a keyword of its own: not rewritten
  EXPECT_EQ(value_of(bytes, "TELK-DATE-OBS"), "20200229");
  EXPECT_EQ(value_of(bytes, "TELK-TIME-OBS-MID"), "'23:05:09.25'");
  // The correction is written in "#.0000": four decimals, no zero before the point.
  std::regex four(R"(^-?([1-9][0-9]*)?\.[0-9]{4}$)");
  EXPECT_TRUE(std::regex_match(value_of(bytes, "TELK-HELIOCORRECTION"), four));
  EXPECT_EQ(value_of(bytes, "VHELIO"), value_of(bytes, "TELK-HELIOCORRECTION"));
  EXPECT_TRUE(std::regex_match(value_of(bytes, "TELK-LSR-CORR"), four));
  EXPECT_EQ(bytes.substr(2880), original.substr(2880));
  // -00 degrees keeps its sign.
  tt::write_file(dir / "a.fits", original);
  baryfix(dir.path(), {"a.fits", "2000.0", "1", "8", "16.3947", "-00", "30", "0", "PARANAL"});
  EXPECT_EQ(value_of(tt::read_file(dir / "a.fits"), "TELK-DEC"), "'-00:30:00.0000'");
}

TEST(Baryfix, SunHasNoCorrection) {
  tt::ScratchDir dir;
  tt::write_file(dir / "sun.fits", image16(2, 2, {"DATE-OBS= '2021-06-21T12:00:00'"}));
  auto r = baryfix(dir.path(), {"sun.fits", "SUN"});
  EXPECT_EQ(r.out.substr(0, r.out.find("\n")),
            "sun.fits 2021/06/21 12h00m00s  LSR corr =0.0000 km/s   HelioC=0.0000 km/s SAO RAS  (Russia)");
  const std::string bytes = tt::read_file(dir / "sun.fits");
  EXPECT_EQ(value_of(bytes, "TELK-HELIOCORRECTION"), ".0000");
  EXPECT_EQ(value_of(bytes, "VHELIO"), ".0000");
  EXPECT_EQ(value_of(bytes, "TELK-LSR-CORR"), ".0000");
  EXPECT_EQ(value_of(bytes, "TELK-HJD-OBS"), value_of(bytes, "TELK-JD-OBS"));
  // 2021-06-21 12:00 UT is JD 2459387.0.
  EXPECT_EQ(value_of(bytes, "TELK-JD-OBS"), "2459387");
}

TEST(Baryfix, DataFileEntriesAreFoundByName) {
  tt::ScratchDir dir;
  auto program = copy_of_baryfix(dir / "prog");
  tt::write_file(dir / "prog" / "baryfix.data", "vega 2000.0 18 36 56.336 +38 47 01.28 mcd\r\n"
                                                "Altair,2000.0,19,50,47.0,+08,52,06,CFHT\n");
  tt::write_file(dir / "v.fits", image16(2, 2, {"DATE-OBS= '2020-05-05T05:05:05'"}));
  auto r = baryfix(dir.path(), {"v.fits", "Altair"}, program);
  EXPECT_EQ(r.out.substr(0, r.out.find("\n") + 1), "ALTAIR found in BARYFIX.DATA\n");
  EXPECT_NE(r.out.find(" km/s CFHT (Hawaii)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Given Epoch RA DEC : 2000.0\n19:50:47.0\n+08:52:06\n"), std::string::npos);
  EXPECT_EQ(value_of(tt::read_file(dir / "v.fits"), "TELK-RA"), "'19:50:47.0000'");
  // A built-in object wins over an entry of the same name (which is still announced).
  tt::write_file(dir / "prog" / "baryfix.data", "sigdra 2000.0 1 1 1 +1 1 1 CFHT\r\n"
                                                "vega 2000.0 18 36 56.336 +38 47 01.28 mcd\r\n");
  r = baryfix(dir.path(), {"v.fits", "SigDra"}, program);
  EXPECT_EQ(r.out.substr(0, r.out.find("\n") + 1), "SIGDRA found in BARYFIX.DATA\n");
  EXPECT_NE(r.out.find(" km/s SAO RAS  (Russia)\n"), std::string::npos) << r.out;
  EXPECT_EQ(value_of(tt::read_file(dir / "v.fits"), "TELK-RA"), "'19:32:21.5903'");
  // Fields are upper-cased: the observatory "mcd" is MCD of the table.
  r = baryfix(dir.path(), {"v.fits", "VEGA"}, program);
  EXPECT_NE(r.out.find(" km/s McDonald (USA)\n"), std::string::npos) << r.out;
}

// A UT given as seconds since midnight that no day holds is no time: it is neither converted (its hours would not
// fit a whole number) nor taken as "10:00:00" from the date.
TEST(Baryfix, SecondsSinceMidnightBeyondAnyDayAreNoTime) {
  tt::ScratchDir dir;
  const std::string huge = image16(2, 2, {"DATE-OBS= '2020-02-10T10:00:00'", "UT      = '1E30'"});
  tt::write_file(dir / "huge.fits", huge);
  auto r = baryfix(dir.path(), {"huge.fits", "2000.0", "1", "2", "3", "+4", "5", "6", "SAO"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("huge.fits no readable time of observation: file left unchanged\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(tt::read_file(dir / "huge.fits"), huge);
}

// A declination far beyond any range (whose magnitude would not fit a whole number) is refused before any file
// is touched.
TEST(Baryfix, HugeDeclinationIsRefusedBeforeAnyFileChanges) {
  tt::ScratchDir dir;
  const std::string image = image16(2, 2, {"DATE-OBS= '2020-02-10T10:00:00'"});
  tt::write_file(dir / "v.fits", image);
  auto r = baryfix(dir.path(), {"v.fits", "2000.0", "1", "2", "3", "-1E30", "5", "6", "SAO"});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find("Bad DECd \"-1E30\""), std::string::npos) << r.out << r.err;
  EXPECT_EQ(tt::read_file(dir / "v.fits"), image);
}

TEST(Baryfix, FilesWithoutDateOrWithUnknownObservatoryStayUnchanged) {
  tt::ScratchDir dir;
  const std::string nodate = image16(2, 2, {"OBJECT  = 'x'"});
  const std::string baddate = image16(2, 2, {"DATE-OBS= '2020-02-30T10:00:00'"});
  const std::string good = image16(2, 2, {"DATE-OBS= '2020-02-10T10:00:00'"});
  const std::string text = "this is not FITS\r\n";
  tt::write_file(dir / "a_nodate.fits", nodate);
  tt::write_file(dir / "b_baddate.fits", baddate);
  tt::write_file(dir / "c_good.fits", good);
  tt::write_file(dir / "d_text.fits", text);
  auto r = baryfix(dir.path(), {"*.fits", "2000.0", "1", "2", "3", "+4", "5", "6", "xyz"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("a_nodate.fits no readable time of observation: file left unchanged\n"), std::string::npos);
  EXPECT_NE(r.out.find("c_good.fits unknown observatory xyz: file left unchanged\n"), std::string::npos);
  EXPECT_NE(r.out.find(" 4 of 4 file(s) could not be corrected and were left unchanged.\n"), std::string::npos);
  EXPECT_NE(r.out.find(" 0 file(s) corrected, 4 failed.\n"), std::string::npos);
  EXPECT_EQ(tt::read_file(dir / "c_good.fits"), good);
  // Observatory names are written in capitals in the usage; any case names the same observatory.
  r = baryfix(dir.path(), {"*.fits", "2000.0", "1", "2", "3", "+4", "5", "6", "sao"});
  EXPECT_NE(r.out.find("b_baddate.fits no readable date of observation: file left unchanged\n"), std::string::npos);
  // The file that is no FITS file is named with that reason, not with a keyword it could not have.
  EXPECT_NE(r.err.find("d_text.fits SIMPLE keyword ? the file does not begin with SIMPLE: not a FITS file\n"),
            std::string::npos) << r.err;
  EXPECT_NE(r.out.find("\nd_text.fits is not a FITS file (it does not begin with SIMPLE): file left unchanged\n"),
            std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" 3 of 4 file(s) could not be corrected and were left unchanged.\n 1 file(s) corrected, 3 failed."),
            std::string::npos) << r.out;
  EXPECT_NE(tt::read_file(dir / "c_good.fits"), good);
  EXPECT_EQ(tt::read_file(dir / "a_nodate.fits"), nodate);
  EXPECT_EQ(tt::read_file(dir / "b_baddate.fits"), baddate);
  EXPECT_EQ(tt::read_file(dir / "d_text.fits"), text);
  EXPECT_NE(tt::read_file(dir / "c_good.fits"), good);
  const auto none = baryfix(dir.path(), {"*.fit", "sigdra"});
  EXPECT_EQ(none.err, " No files found.\n");
  EXPECT_EQ(none.exit_code, 1);
}

TEST(Baryfix, RewrittenFilesPassFitsverifyWithTheirDataUnchanged) {
  TELK_REQUIRE_PEER("fitsverify");
  tt::ScratchDir dir;
  std::vector<std::string> extra;
  for (int i = 0; i < 28; ++i) extra.push_back(telk::utilities::testing::value_card("KEY" + std::to_string(i), "1"));
  extra.push_back("DATE-OBS= '2022-10-10T01:02:03'");
  extra.push_back("EXPTIME =                 60.0");
  const std::string original = image16(40, 30, extra);  // 35 cards + END: the header must grow
  tt::write_file(dir / "a.fits", original);
  auto before = tt::run({"fitsverify", "-q", "a.fits"}, dir.path());
  ASSERT_NE(before.out.find("verification OK"), std::string::npos) << before.out;
  ASSERT_EQ(baryfix(dir.path(), {"a.fits", "mucas"}).exit_code, 0);
  const std::string after = tt::read_file(dir / "a.fits");
  ASSERT_EQ(after.size(), original.size() + 2880);
  EXPECT_EQ(after.substr(5760), original.substr(2880));
  auto verified = tt::run({"fitsverify", "-q", "a.fits"}, dir.path());
  EXPECT_NE(verified.out.find("verification OK"), std::string::npos) << verified.out;
}

// Files another program wrote (astropy: scaled and unsigned integers, NaN, BLANK, checksums, blank-keyword
// commentary, extensions, tables, a compressed image, random groups, a header alone), each given a time of
// observation by astropy: baryfix writes its keywords into every primary header, the data units and whatever
// follows them stay byte for byte, stale checksums go, and fitsverify finds every file as sound as before.
TEST(Baryfix, FilesOfOtherSoftwareKeepTheirDataAndStaySound) {
  TELK_REQUIRE_PEER("fitsverify");
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  tt::ScratchDir dir;
  const auto made = tt::make_foreign_fits(dir.path());
  ASSERT_EQ(made.exit_code, 0) << made.err;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    if (entry.path().extension() == ".fits") names.push_back(entry.path().filename().string());
  ASSERT_GE(names.size(), 19u);
  // The time goes in as astropy writes a card (checksums made again, so each file starts sound).
  std::vector<std::string> python_args = names;
  python_args.insert(python_args.begin(), dir.path().string());
  const auto dated = tt::run_python(
      "import sys, os\nfrom astropy.io import fits\n"
      "for name in sys.argv[2:]:\n"
      "    with fits.open(os.path.join(sys.argv[1], name), mode='update') as f:\n"
      "        f[0].header['DATE-OBS'] = '2024-03-01T22:10:00'\n"
      "        f[0].header['EXPTIME'] = 600.0\n"
      "        if 'CHECKSUM' in f[0].header: f[0].add_checksum()\n",
      python_args);
  ASSERT_EQ(dated.exit_code, 0) << dated.err;
  std::map<std::string, std::string> before;
  for (const auto& name : names) before[name] = tt::read_file(dir / name);
  const auto r = baryfix(dir.path(), {"*.fits", "2000.0", "12", "12", "12.76", "+11", "12", "35.55", "PARANAL"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(" " + std::to_string(names.size()) + " file(s) corrected, 0 failed."), std::string::npos)
      << r.out;
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    const std::string after = tt::read_file(dir / name);
    const auto header_size = [](const std::string& bytes) {
      return ((cards_until_end(bytes).size() * 80 + 2879) / 2880) * 2880;
    };
    EXPECT_EQ(after.substr(header_size(after)), before[name].substr(header_size(before[name])));
    EXPECT_NE(value_of(after, "TELK-HELIOCORRECTION"), "<missing>");
    EXPECT_EQ(card_of(after, "CHECKSUM"), "");
    EXPECT_EQ(card_of(after, "DATASUM"), "");
    const auto verified = tt::run({"fitsverify", "-q", name}, dir.path());
    EXPECT_NE(verified.out.find("verification OK"), std::string::npos) << verified.out;
  }
}

// The heliocentric correction and HJD written into the headers, against astropy.
// Sign conventions: the header carries the correction to ADD to a measured radial velocity, which is astropy's
// SkyCoord.radial_velocity_correction (kind='barycentric': the Earth's velocity is taken relative to the Solar
// System barycentre, as the library computes it). TELK-HJD-OBS is the UTC Julian Date of mid-exposure plus the
// barycentric light time, astropy's Time.jd + light_travel_time(kind='barycentric'). Observatories are given to
// astropy by explicit geodetic coordinates (east longitude), never looked up; no IERS download.
constexpr const char* kAstropyScript = R"PY(
import sys, warnings
warnings.simplefilter('ignore')
from astropy.utils import iers
iers.conf.auto_download = False
iers.conf.iers_degraded_accuracy = 'ignore'
from astropy.time import Time
from astropy.coordinates import SkyCoord, EarthLocation, FK4, FK5
import astropy.units as u
for arg in sys.argv[1:]:
    iso, ra, dec, lon, lat, alt_km = arg.split()
    t = Time(iso, scale='utc')
    loc = EarthLocation.from_geodetic(lon=float(lon) * u.deg, lat=float(lat) * u.deg, height=float(alt_km) * 1000 * u.m)
    star = SkyCoord(ra, dec, unit=(u.hourangle, u.deg), frame=FK5(equinox='J2000'))
    v = star.radial_velocity_correction(kind='barycentric', obstime=t, location=loc).to(u.km / u.s).value
    ltt = t.light_travel_time(star, kind='barycentric', location=loc).to(u.day).value
    # Standard solar motion: 20 km/s towards 18h +30 deg (B1900), projected on the object's direction of date.
    apex = SkyCoord(ra=18 * u.hourangle, dec=30 * u.deg, frame=FK4(equinox='B1900', obstime='B1900'))
    apex = apex.transform_to(FK5(equinox='J2000')).cartesian.xyz.value
    of_date = star.transform_to(FK5(equinox=t)).cartesian.xyz.value
    lsr = v + 20.0 * float(sum(a * b for a, b in zip(apex, of_date)))
    print('%.6f %.9f %.6f' % (v, t.jd + ltt, lsr))
)PY";

TEST(Baryfix, CorrectionsAgreeWithAstropy) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  struct Observation {
    const char* file;
    const char* date_obs;  // start of the exposure
    double exptime_s;
    const char* mid_iso;   // middle of the exposure, for astropy
    std::vector<std::string> object;  // baryfix arguments after the pattern
    const char* ra;
    const char* dec;
    double lon, lat, alt_km;  // the observatory as baryfix's table gives it
  };
  const Observation observations[] = {
      {"sao.fits", "2019-11-02T18:40:00", 1200, "2019-11-02T18:50:00", {"SIGDRA"}, "19:32:21.5902990",
       "+69:39:40.234737", 41.44125, 43.653333333333, 2.07},
      {"vlt.fits", "2021-04-12T03:15:30.5", 600, "2021-04-12T03:20:30", {"2000.0", "13", "25", "11.579", "-11", "09",
       "40.75", "PARANAL"}, "13:25:11.579", "-11:09:40.75", -70.403, -24.6254, 2.63543},
      {"cfht.fits", "2018-08-20T09:59:00", 240, "2018-08-20T10:01:00", {"2000.0", "22", "57", "39.05", "-29", "37",
       "20.1", "CFHT"}, "22:57:39.05", "-29:37:20.1", -155.4117, 19.827, 4.215},
      {"boao.fits", "2023-01-05T12:30:00", 0, "2023-01-05T12:30:00", {"2000.0", "05", "16", "41.36", "+45", "59",
       "52.8", "BOAO"}, "05:16:41.36", "+45:59:52.8", 128.976577777778, 36.164775, 1.124},
      {"tng.fits", "2016-06-30T23:45:00", 1800, "2016-07-01T00:00:00", {"2000.0", "18", "36", "56.34", "+38", "47",
       "01.3", "HARPSN"}, "18:36:56.34", "+38:47:01.3", -17.889055555556, 28.754, 2.3872},
      {"mcd.fits", "2024-02-29T06:00:00", 3600, "2024-02-29T06:30:00", {"2000.0", "10", "08", "22.31", "+11", "58",
       "02.0", "MCD"}, "10:08:22.31", "+11:58:02.0", -104.0216667, 30.6716667, 2.075},
  };
  tt::ScratchDir dir;
  std::vector<std::string> astropy_args;
  for (const auto& o : observations) {
    SCOPED_TRACE(o.file);
    std::vector<std::string> cards = {"DATE-OBS= '" + std::string(o.date_obs) + "'"};
    if (o.exptime_s > 0) cards.push_back(telk::utilities::testing::value_card("EXPTIME", std::to_string(o.exptime_s)));
    tt::write_file(dir / o.file, image16(4, 4, cards));
    std::vector<std::string> args = {o.file};
    args.insert(args.end(), o.object.begin(), o.object.end());
    auto r = baryfix(dir.path(), args);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    std::ostringstream a;
    a.precision(15);
    a << o.mid_iso << ' ' << o.ra << ' ' << o.dec << ' ' << o.lon << ' ' << o.lat << ' ' << o.alt_km;
    astropy_args.push_back(a.str());
  }
  auto result = tt::run_python(kAstropyScript, astropy_args);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  std::istringstream out(result.out);
  double max_dv = 0, max_dt = 0, max_dl = 0;
  for (const auto& o : observations) {
    SCOPED_TRACE(o.file);
    double v = 0, hjd = 0, lsr = 0;
    ASSERT_TRUE(out >> v >> hjd >> lsr);
    const std::string bytes = tt::read_file(dir / o.file);
    const double written_v = std::stod(value_of(bytes, "TELK-HELIOCORRECTION"));
    const double written_hjd = std::stod(value_of(bytes, "TELK-HJD-OBS"));
    EXPECT_NEAR(written_v, v, 0.01);
    EXPECT_NEAR(std::stod(value_of(bytes, "VHELIO")), v, 0.01);
    EXPECT_NEAR(written_hjd, hjd, 1e-5);
    // The LSR correction includes the heliocentric one (correction to add, as above).
    EXPECT_NEAR(std::stod(value_of(bytes, "TELK-LSR-CORR")), lsr, 0.01);
    max_dl = std::max(max_dl, std::fabs(std::stod(value_of(bytes, "TELK-LSR-CORR")) - lsr));
    max_dv = std::max(max_dv, std::fabs(written_v - v));
    max_dt = std::max(max_dt, std::fabs(written_hjd - hjd));
  }
  std::ostringstream figures;
  figures << "max |v - astropy| = " << max_dv << " km/s, max |hjd - astropy| = " << max_dt
          << " day, max |lsr - astropy| = " << max_dl << " km/s";
  RecordProperty("agreement", figures.str());
  std::cout << figures.str() << "\n";
}

TEST(Baryfix, AbsurdExposureTimeIsRefusedAtOnce) {
  // A damaged EXPTIME would move the middle of the exposure by ages; the file is refused, and quickly (run with two
  // seconds of processor time, so that a program stepping through the days one by one fails the test instead of
  // hanging it).
  tt::ScratchDir dir;
  const std::string wild = image16(2, 2, {"DATE-OBS= '2020-02-28T23:50:00'", "EXPTIME =                 1E30"});
  const std::string two_days = image16(2, 2, {"DATE-OBS= '2020-02-28T23:50:00'", "EXPTIME =               347400"});
  tt::write_file(dir / "a_wild.fits", wild);
  tt::write_file(dir / "b_two_days.fits", two_days);
  auto r = tt::run(tt::with_cpu_limit(2, {tt::built_program("baryfix").string(), "*.fits", "sigdra"}), dir.path());
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_NE(r.out.find("a_wild.fits no usable exposure time: file left unchanged\n"), std::string::npos) << r.out;
  EXPECT_EQ(tt::read_file(dir / "a_wild.fits"), wild);
  // Four days of exposure: the middle lies 2 days and 15 min after the start, past three midnights, the leap day among them.
  EXPECT_NE(r.out.find("b_two_days.fits 2020/3/2 0h5m0s "), std::string::npos) << r.out;
  EXPECT_EQ(value_of(tt::read_file(dir / "b_two_days.fits"), "TELK-DATE-OBS"), "20200302");
  EXPECT_NE(r.out.find(" 1 of 2 file(s) could not be corrected and were left unchanged.\n"), std::string::npos);
}

TEST(Baryfix, KeywordsThatCannotBeWrittenAreNoSuccess) {
  // A full header must grow through a copy; a disk too small for it (a file-size limit that the program inherits)
  // keeps all fourteen new cards out. The file stays as it was and the run says so.
  tt::ScratchDir dir;
  std::vector<std::string> extra;
  for (int i = 0; i < 29; ++i) extra.push_back(telk::utilities::testing::value_card("KEY" + std::to_string(i), "1"));
  extra.push_back("DATE-OBS= '2022-10-10T01:02:03'");
  const std::string original = image16(4, 4, extra);  // 35 cards + END
  tt::write_file(dir / "a.fits", original);
  struct rlimit old_limit {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  small.rlim_cur = original.size() + 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto r = baryfix(dir.path(), {"a.fits", "mucas"});
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("a.fits keywords could not be written: file left unchanged\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("km/s SAO RAS"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" 1 of 1 file(s) could not be corrected and were left unchanged.\n 0 file(s) corrected, 1 failed.\n"),
            std::string::npos) << r.out;
  EXPECT_EQ(tt::read_file(dir / "a.fits"), original);

  // With room again the header grows; a file of the user's under the copy's usual name is never touched.
  tt::write_file(dir / "a.fits.tmp", "the user's own file");
  r = baryfix(dir.path(), {"a.fits", "mucas"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(tt::read_file(dir / "a.fits.tmp"), "the user's own file");
  EXPECT_EQ(tt::read_file(dir / "a.fits").size(), original.size() + 2880);
  EXPECT_FALSE(fs::exists(dir / "a.fits.tmp1"));
}

// The fourteen keywords that a run sets.
const char* const kRunKeywords[] = {"TELK-HELIOCORRECTION", "VHELIO", "TELK-LSR-CORR", "TELK-JD-OBS", "TELK-HJD-OBS",
                                    "TELK-OBSERVAT", "TELK-LATITUDE", "TELK-LONGITUDE", "TELK-ALTITUDE",
                                    "TELK-DATE-OBS", "TELK-TIME-OBS-MID", "TELK-EQUINOX", "TELK-RA", "TELK-DEC"};

int run_keywords_in(const std::string& bytes) {
  int n = 0;
  for (const char* k : kRunKeywords) n += card_of(bytes, k).empty() ? 0 : 1;
  return n;
}

// A file made read-only keeps its header (the new header would otherwise reach it through a rename, which only the
// folder's permissions govern); the other files of the run are corrected, and the run fails.
TEST(Baryfix, ReadOnlyFileKeepsItsHeader) {
  tt::ScratchDir dir;
  const std::string original = image16(4, 4, {"DATE-OBS= '2022-10-10T01:02:03'"});
  tt::write_file(dir / "a.fits", original);
  tt::write_file(dir / "b.fits", original);
  fs::permissions(dir / "a.fits", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  auto r = baryfix(dir.path(), {"*.fits", "mucas"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "cannot write a.fits: the file is read-only\n");
  EXPECT_NE(r.out.find("a.fits keywords could not be written: file left unchanged\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" 1 of 2 file(s) could not be corrected and were left unchanged.\n 1 file(s) corrected, 1 failed.\n"),
            std::string::npos) << r.out;
  EXPECT_EQ(tt::read_file(dir / "a.fits"), original);
  EXPECT_EQ(fs::status(dir / "a.fits").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(run_keywords_in(tt::read_file(dir / "b.fits")), 14);
}


// A file given through a symbolic link is written through it: the link stays a link, its target gets every
// keyword, and no copy of the file takes the link's place.
TEST(Baryfix, LinkedFileIsWrittenThroughTheLink) {
  tt::ScratchDir dir;
  fs::create_directories(dir / "data");
  fs::create_directories(dir / "work");
  const std::string original = image16(3, 2, {"DATE-OBS= '2020-02-29T23:05:09.25'"});
  tt::write_file(dir / "data" / "a.fits", original);
  fs::create_symlink("../data/a.fits", dir / "work" / "a.fits");
  auto r = baryfix(dir / "work", {"a.fits", "mucas"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  ASSERT_TRUE(fs::is_symlink(dir / "work" / "a.fits"));
  EXPECT_EQ(fs::read_symlink(dir / "work" / "a.fits"), fs::path("../data/a.fits"));
  const std::string bytes = tt::read_file(dir / "data" / "a.fits");
  EXPECT_EQ(run_keywords_in(bytes), 14);
  EXPECT_EQ(value_of(bytes, "TELK-OBSERVAT"), "'SAO RAS  (Russia)'");
  EXPECT_EQ(bytes.substr(bytes.size() - 2880), original.substr(2880));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir / "data")) names.push_back(e.path().filename().string());
  for (const auto& e : fs::directory_iterator(dir / "work")) names.push_back(e.path().filename().string());
  EXPECT_EQ(names.size(), 2u);
}

// Killed at any point of a run over a folder, every header holds all fourteen keywords or none of them; the next
// run removes what the killed one left half-written and completes every file.
TEST(Baryfix, KilledRunLeavesEveryHeaderWholeAndTheNextRunCleansUp) {
  tt::ScratchDir dir;
  constexpr int kFiles = 24;
  std::vector<std::string> extra = {"DATE-OBS= '2022-10-10T01:02:03'"};
  const std::string original = image16(512, 512, extra);  // half a megabyte each
  auto fresh_folder = [&] {
    fs::remove_all(dir / "run");
    fs::create_directories(dir / "run");
    for (int i = 0; i < kFiles; ++i) tt::write_file(dir / "run" / ("f" + std::to_string(100 + i) + ".fits"), original);
  };
  const std::string program = tt::built_program("baryfix").string();
  // The program run over the folder (in the child of a kill trial, or of a fork).
  auto run_in_folder = [&] {
    if (::chdir((dir / "run").c_str()) != 0) ::_exit(127);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execl(program.c_str(), program.c_str(), "*.fits", "mucas", static_cast<char*>(nullptr));
    ::_exit(127);
  };
  auto start = [&]() {
    const pid_t pid = ::fork();
    if (pid == 0) run_in_folder();
    return pid;
  };
  // How many file-changing system calls a whole run makes, to spread the kills over them: the same steps on every
  // run, however fast the machine is.
  fresh_folder();
  int whole = 0;
  const tt::KillOutcome traced = tt::kill_at_system_call(run_in_folder, 1 << 30, &whole);
  TELK_REQUIRE(traced != tt::KillOutcome::NotTraced, tt::kNoProcessTracing);
  ASSERT_EQ(traced, tt::KillOutcome::Finished);
  ASSERT_EQ(run_keywords_in(tt::read_file(dir / "run" / "f123.fits")), 14) << "the traced run did its work";
  ASSERT_GT(whole, 2 * kFiles);
  int cut_short = 0;
  for (int k = 1; k <= 12; ++k) {
    SCOPED_TRACE(k);
    fresh_folder();
    const int at = whole * k / 13;
    ASSERT_EQ(tt::kill_at_system_call(run_in_folder, at), tt::KillOutcome::Killed) << "call " << at << " of " << whole;
    int complete = 0;
    for (int i = 0; i < kFiles; ++i) {
      const std::string bytes = tt::read_file(dir / "run" / ("f" + std::to_string(100 + i) + ".fits"));
      const int n = run_keywords_in(bytes);
      EXPECT_TRUE(n == 0 || n == 14) << i << ": " << n;
      if (n == 0) {
        EXPECT_EQ(bytes, original) << i;
      }
      complete += n == 14 ? 1 : 0;
    }
    if (complete < kFiles) ++cut_short;
  }
  EXPECT_GT(cut_short, 0);  // some kill landed before the end of its run
  // The next run over the last killed folder: every file complete, no temporary left beside them.
  const pid_t pid = start();
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir / "run")) {
    const std::string name = e.path().filename().string();
    EXPECT_EQ(name.find(".telk-"), std::string::npos) << name;
    EXPECT_EQ(run_keywords_in(tt::read_file(e.path())), 14) << name;
    ++files;
  }
  EXPECT_EQ(files, kFiles);
}

TEST(Baryfix, CoordinatesAreCheckedBeforeAnyFileIsTouched) {
  tt::ScratchDir dir;
  const std::string original = image16(2, 2, {"DATE-OBS= '2020-02-28T23:50:00'"});
  tt::write_file(dir / "a.fits", original);
  struct Case {
    std::vector<std::string> coordinates;  // EPOCH RAh RAm RAs DECd DECm DECs
    std::string message;
  };
  const Case bad[] = {
      {{"2000.0", "25", "99", "1000", "-8", "12", "5.9"}, " Bad RAh \"25\": it must be a number from 0 up to below 24."},
      {{"2000.0", "5", "60", "0", "-8", "12", "5.9"}, " Bad RAm \"60\": it must be a number from 0 up to below 60."},
      {{"2000.0", "5", "14", "32.2x", "-8", "12", "5.9"}, " Bad RAs \"32.2x\""},
      {{"2000.0", "5", "14", "3", "-91", "0", "0"}, " Bad DECd \"-91\""},
      {{"2000.0", "5", "14", "3", "+90", "0", "1"}, " Bad declination +90 0 1: beyond 90 degrees."},
      {{"2000.0", "5", "14", "3", "8", "-1", "0"}, " Bad DECm \"-1\""},
      {{"nan", "5", "14", "3", "8", "1", "0"}, " Bad EPOCH \"nan\""},
      {{"1e400", "5", "14", "3", "8", "1", "0"}, " Bad EPOCH \"1e400\""},
  };
  for (const Case& c : bad) {
    std::vector<std::string> args{"a.fits"};
    args.insert(args.end(), c.coordinates.begin(), c.coordinates.end());
    args.push_back("SAO");
    SCOPED_TRACE(c.message);
    auto r = baryfix(dir.path(), args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out.rfind(c.message, 0), 0u) << r.out;
    EXPECT_NE(r.out.find(" No file changed.\n"), std::string::npos) << r.out;
    EXPECT_EQ(tt::read_file(dir / "a.fits"), original);
  }
  // A southern declination of less than one degree keeps its sign; the built-in objects and SUN pass.
  auto r = baryfix(dir.path(), {"a.fits", "2000.0", "5", "14", "32.27", "-00", "12", "5.9", "SAO"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("\n-00:12:5.9\n"), std::string::npos) << r.out;
  EXPECT_EQ(baryfix(dir.path(), {"a.fits", "sun"}).exit_code, 0);
  EXPECT_EQ(baryfix(dir.path(), {"a.fits", "mucas"}).exit_code, 0);
}

// Spectra that astropy wrote with the FITS spectral frame of their pipeline: one already barycentric (SPECSYS
// 'BARYCENT', the correction in VELOSYS), one heliocentric, one topocentric. baryfix names the frame and asks before
// writing a correction into the first two; without an answer (no terminal, or "n") they keep their headers, and
// "y" writes the correction as for any file. The topocentric one is corrected without a question.
TEST(Baryfix, FramesAlreadyInARestFrameAreCorrectedOnlyWhenTheUserSaysSo) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  tt::ScratchDir dir;
  const tt::RunResult made = tt::run_python(R"PY(
import sys, os
import numpy as np
from astropy.io import fits
from astropy.wcs import WCS
for name, specsys, velosys in (('bary.fits', 'BARYCENT', 19220.0), ('helio.fits', 'HELIOCEN', None),
                               ('topo.fits', 'TOPOCENT', None)):
    w = WCS(naxis=1)
    w.wcs.ctype = ['AWAV']
    w.wcs.cunit = ['nm']
    w.wcs.crval = [500.0]
    w.wcs.cdelt = [0.01]
    w.wcs.crpix = [1.0]
    w.wcs.specsys = specsys
    if velosys is not None:
        w.wcs.velosys = velosys
    h = w.to_header()
    h['DATE-OBS'] = '2021-04-12T03:15:30.5'
    h['EXPTIME'] = 600.0
    fits.PrimaryHDU(np.ones(200, dtype='>f4'), header=h).writeto(os.path.join(sys.argv[1], name))
)PY",
                                            {dir.path().string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const std::vector<std::string> object = {"2000.0", "13", "25", "11.579", "-11", "09", "40.75", "PARANAL"};
  auto run_on = [&](const std::string& pattern, const std::string& answer) {
    std::vector<std::string> args = {tt::built_program("baryfix").string(), pattern};
    args.insert(args.end(), object.begin(), object.end());
    return tt::run(args, dir.path(), answer);
  };
  const std::string bary = tt::read_file(dir / "bary.fits"), helio = tt::read_file(dir / "helio.fits");
  for (const char* answer : {"", "n\n"}) {
    SCOPED_TRACE(answer);
    const tt::RunResult r = run_on("*.fits", answer);
    EXPECT_NE(r.out.find("bary.fits SPECSYS = 'BARYCENT' (VELOSYS = 19220 m/s): its wavelengths are already in that "
                         "rest frame. Write a heliocentric correction into it all the same? (y/n) \nbary.fits left "
                         "unchanged\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("helio.fits SPECSYS = 'HELIOCEN': its wavelengths are already in that rest frame."),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(" 2 of 3 file(s) already in a rest frame were left unchanged.\n 1 file(s) corrected, 0 failed."),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(tt::read_file(dir / "bary.fits"), bary);
    EXPECT_EQ(tt::read_file(dir / "helio.fits"), helio);
    EXPECT_NE(value_of(tt::read_file(dir / "topo.fits"), "VHELIO"), "<missing>");
  }
  const tt::RunResult yes = run_on("bary.fits", "y\n");
  EXPECT_EQ(yes.exit_code, 0) << yes.out;
  const std::string written = tt::read_file(dir / "bary.fits");
  EXPECT_NE(value_of(written, "VHELIO"), "<missing>");
  EXPECT_EQ(card_of(written, "SPECSYS"), card_of(bary, "SPECSYS"));
  EXPECT_EQ(written.substr(written.size() - 2880), bary.substr(bary.size() - 2880));  // the data block
}
