// Velocity correction and calendar routines: against astropy, published values and hand-worked dates.

#include "numlib/include/telk95.h"
#include "numlib/include/velocity.h"
#include "numlib/tests/diagnostic_capture.hpp"
#include "tools/testsupport/test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

using telk::testing::DiagnosticCapture;

// All arguments of one CALCVA call, with outputs pre-set to values no result can have.
struct Call {
  int32_t year = 2000, month = 1, day = 1, hour = 0, minute = 0;
  double second = 0, equinox = 2000;
  int32_t ra_h = 0, ra_m = 0;
  double ra_s = 0;
  int32_t dec_sign = 1, dec_d = 0, dec_m = 0;
  double dec_s = 0;
  double jd = -99, hjd = -99, total = -99, annual = -99, diurnal = -99, light = -99;
  double longitude = 0, latitude = 0, height = 0;
  std::string ident;
  int32_t ident_len = 0;
  float lsr = -99;

  void set_ra_hours(double hours) {
    ra_h = static_cast<int32_t>(hours);
    double rest = (hours - ra_h) * 60;
    ra_m = static_cast<int32_t>(rest);
    ra_s = (rest - ra_m) * 60;
  }
  void set_dec_degrees(double degrees) {
    dec_sign = degrees < 0 ? -1 : 1;
    double a = std::fabs(degrees);
    dec_d = static_cast<int32_t>(a);
    double rest = (a - dec_d) * 60;
    dec_m = static_cast<int32_t>(rest);
    dec_s = (rest - dec_m) * 60;
  }
  double ra_hours() const { return ra_h + ra_m / 60.0 + ra_s / 3600.0; }
  double dec_degrees() const { return dec_sign * (dec_d + dec_m / 60.0 + dec_s / 3600.0); }

  void run() {
    CALCVA(&year, &month, &day, &hour, &minute, &second, &equinox, &ra_h, &ra_m, &ra_s, &dec_sign, &dec_d, &dec_m,
           &dec_s, &jd, &hjd, &total, &annual, &diurnal, &light, &longitude, &latitude, &height, ident.data(),
           ident_len, &lsr);
  }
};

Call with_station(const std::string& id, int32_t len) {
  Call c;
  c.ident = id;
  c.ident.resize(static_cast<size_t>(std::max(len, 0)), ' ');
  c.ident_len = len;
  return c;
}

TEST(Velocity, EveryRoutineIsFoundUnderBothNames) {
  struct Row { const char* plain; const char* decorated; void* entry; };
  for (Row row : {Row{"CALCVA", "_CALCVA@104", reinterpret_cast<void*>(&CALCVA)},
                  Row{"SLA_CALDJ", "_SLA_CALDJ@20", reinterpret_cast<void*>(&SLA_CALDJ)},
                  Row{"SLA_DJCAL", "_SLA_DJCAL@16", reinterpret_cast<void*>(&SLA_DJCAL)},
                  Row{"SLA_GMST", "_SLA_GMST@4", reinterpret_cast<void*>(&SLA_GMST)}}) {
    SCOPED_TRACE(row.plain);
    EXPECT_EQ(telk95_lookup(row.plain), row.entry);
    EXPECT_EQ(telk95_lookup(row.decorated), row.entry);
  }
}

// One observation of the comparison table. Sites are either given (east longitude and latitude in degrees,
// height in metres) or looked up by identifier with longitude and latitude 0.
struct Observation {
  int32_t y, mo, d, h, mi;
  double s, equinox, ra_hours, dec_degrees;
  const char* station;  // nullptr: use the coordinates below
  double east_deg, lat_deg, height_m;
};

const Observation kObservations[] = {
    {1990, 3, 21, 22, 10, 5.0, 2000, 0.1375, 5.25, nullptr, -155.4681, 19.8206, 4160},   // Mauna Kea
    {1993, 7, 4, 4, 30, 0.0, 1950, 18.6156, 38.7837, "SAO", 0, 0, 0},                   // Vega, B1950-era input
    {1996, 10, 12, 12, 0, 30.5, 2000, 5.9195, 7.4071, nullptr, -70.4042, -24.6272, 2635},  // Paranal
    {1999, 12, 31, 23, 59, 59.0, 2000, 12.5, -85.0, "AAT", 0, 0, 0},
    {2001, 2, 14, 1, 2, 3.0, 2000, 2.5302, 89.2641, nullptr, 14.7836, 49.9106, 528},   // Polaris from Ondrejov
    {2004, 2, 29, 18, 45, 0.0, 1950, 9.25, -40.5, nullptr, -70.7345, -29.2584, 2400},  // La Silla
    {2008, 6, 21, 3, 33, 33.0, 2000, 15.0, 0.0, "BOAO", 0, 0, 0},
    {2012, 11, 11, 11, 11, 11.0, 2000, 21.3, -0.4, nullptr, 128.9766, 36.1648, 1124},
    {2016, 8, 1, 20, 0, 0.0, 2000, 7.7553, 28.0262, nullptr, 41.4417, 43.6533, 2070},   // Pollux from SAO coords
    {2020, 1, 15, 5, 6, 7.25, 2000, 23.9, -30.0, nullptr, -17.8792, 28.7606, 2396},    // La Palma
    {2024, 5, 5, 14, 15, 16.0, 2000, 13.4199, -11.1613, "TERSKOL", 0, 0, 0},           // Spica
    {2027, 9, 30, 0, 0, 0.0, 2000, 3.0, 60.0, nullptr, 0.0, 51.4778, 46},              // Greenwich
    {2030, 12, 24, 21, 0, 0.0, 1950, 17.7611, -29.0078, nullptr, 149.0661, -31.2733, 1164},  // Galactic centre
};

// Astropy's SkyCoord.radial_velocity_correction(kind='barycentric') is the velocity to ADD to a measured radial
// velocity to refer it to the barycentre, to first order +(observer's barycentric velocity . unit vector to the
// star). CALCVA gives the observer's velocity component away from the star, so CALCVA's total is the NEGATIVE of
// astropy's value. The light-time-corrected date of CALCVA is the UTC Julian Date plus the barycentric light time
// (no change of time scale), so it is compared with astropy's UTC jd + Time.light_travel_time(kind='barycentric').
// The position of date is FK5 at the Julian epoch year + (day in year + fraction of day) / 365.2425.
constexpr const char* kAstropyScript = R"PY(
import sys, warnings
warnings.simplefilter('ignore')
from astropy.utils import iers
iers.conf.auto_download = False
iers.conf.iers_degraded_accuracy = 'ignore'
import datetime
from astropy.time import Time
from astropy.coordinates import SkyCoord, EarthLocation, FK5
import astropy.units as u
for arg in sys.argv[1:]:
    y, mo, d, h, mi, s, eq, ra_h, dec_deg, west, lat, height = arg.split()
    y, mo, d, h, mi = int(y), int(mo), int(d), int(h), int(mi)
    s, eq, ra_h, dec_deg = float(s), float(eq), float(ra_h), float(dec_deg)
    west, lat, height = float(west), float(lat), float(height)
    t = Time(datetime.datetime(y, mo, d, h, mi) , scale='utc') + s * u.s
    loc = EarthLocation.from_geodetic(lon=-west * u.rad, lat=lat * u.rad, height=height * u.m)
    star = SkyCoord(ra=ra_h * 15 * u.deg, dec=dec_deg * u.deg, frame=FK5(equinox=Time(eq, format='jyear')))
    v = star.radial_velocity_correction(kind='barycentric', obstime=t, location=loc).to(u.km / u.s).value
    ltt = t.light_travel_time(star, kind='barycentric', location=loc).to(u.day).value
    doy = datetime.date(y, mo, d).timetuple().tm_yday
    epoch = y + (doy + (h * 3600 + mi * 60 + s) / 86400.0) / 365.2425
    of_date = star.transform_to(FK5(equinox=Time(epoch, format='jyear')))
    print('%.9f %.10f %.10f %.9f %.9f' % (v, t.jd + ltt, t.jd, of_date.ra.deg, of_date.dec.deg))
)PY";

TEST(Velocity, CorrectionAgreesWithAstropy) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  std::vector<Call> calls;
  std::vector<std::string> args;
  for (const auto& o : kObservations) {
    Call c = o.station ? with_station(o.station, 40) : Call{};
    c.year = o.y, c.month = o.mo, c.day = o.d, c.hour = o.h, c.minute = o.mi, c.second = o.s;
    c.equinox = o.equinox;
    c.set_ra_hours(o.ra_hours);
    c.set_dec_degrees(o.dec_degrees);
    if (!o.station) {
      c.longitude = -o.east_deg * std::numbers::pi / 180;
      c.latitude = o.lat_deg * std::numbers::pi / 180;
      c.height = o.height_m;
    }
    std::ostringstream arg;
    arg.precision(17);
    // The position as given (before CALCVA overwrites it with the position of date).
    arg << o.y << ' ' << o.mo << ' ' << o.d << ' ' << o.h << ' ' << o.mi << ' ' << o.s << ' ' << o.equinox << ' '
        << c.ra_hours() << ' ' << c.dec_degrees() << ' ';
    c.run();
    ASSERT_NE(c.longitude + c.latitude, 0.0) << "station look-up failed for " << o.station;
    arg << c.longitude << ' ' << c.latitude << ' ' << c.height;
    args.push_back(arg.str());
    calls.push_back(c);
  }
  auto result = telk::testing::run_python(kAstropyScript, args);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  std::istringstream out(result.out);
  double max_dv = 0, max_dt = 0;
  for (const auto& c : calls) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day));
    double astropy_v = 0, astropy_bjd = 0, astropy_jd = 0, ra_deg = 0, dec_deg = 0;
    ASSERT_TRUE(out >> astropy_v >> astropy_bjd >> astropy_jd >> ra_deg >> dec_deg);
    EXPECT_NEAR(c.total, -astropy_v, 0.01);
    max_dv = std::max(max_dv, std::fabs(c.total + astropy_v));
    max_dt = std::max(max_dt, std::fabs(c.hjd - astropy_bjd));
    EXPECT_DOUBLE_EQ(c.total, c.annual + c.diurnal);
    EXPECT_LT(std::fabs(c.diurnal), 0.5);  // the Earth's rotation is at most 0.465 km/s
    EXPECT_NEAR(c.hjd, astropy_bjd, 1e-5);
    EXPECT_NEAR(c.jd, astropy_jd, 1e-8);
    EXPECT_NEAR(c.light, (c.hjd - c.jd) * 86400, 1e-4);
    // Position of date, from a 32-bit copy of the angles: good to about 0.05 arc-seconds.
    double dra = std::remainder(c.ra_hours() * 15 - ra_deg, 360.0) * std::cos(dec_deg * std::numbers::pi / 180) * 3600;
    EXPECT_NEAR(dra, 0, 0.08);
    EXPECT_NEAR(c.dec_degrees() * 3600, dec_deg * 3600, 0.08);
    EXPECT_NEAR(std::round(c.ra_s * 1000), c.ra_s * 1000, 1e-6);
    EXPECT_NEAR(std::round(c.dec_s * 1000), c.dec_s * 1000, 1e-6);
  }
  std::ostringstream figures;
  figures << "max |total + astropy| = " << max_dv << " km/s, max |hjd - astropy| = " << max_dt << " day";
  RecordProperty("agreement", figures.str());
}

TEST(Velocity, LsrComponentIsTheKinematicSolarMotion) {
  // The Sun moves at 20 km/s towards RA 18h, Dec +30 (B1900; at J2000 about 18h03m50s +30d00m17s). The
  // component is positive when the Sun recedes from the direction: -20 at the apex, +20 at the antapex.
  Call apex;
  apex.year = 2000, apex.month = 1, apex.day = 1, apex.hour = 12;
  apex.longitude = 0.1;
  apex.set_ra_hours(18 + 3.0 / 60 + 50.24 / 3600);
  apex.set_dec_degrees(30 + 0.0 / 60 + 16.8 / 3600);
  apex.run();
  EXPECT_NEAR(apex.lsr, -20.0, 0.01);
  Call anti = apex;
  anti.set_ra_hours(6 + 3.0 / 60 + 50.24 / 3600);
  anti.set_dec_degrees(-(30 + 0.0 / 60 + 16.8 / 3600));
  anti.run();
  EXPECT_NEAR(anti.lsr, 20.0, 0.01);
}

TEST(Velocity, StationLookUpByExactIdentifier) {
  DiagnosticCapture capture;
  struct Row {
    const char* ident;
    int32_t len;
    const char* text;  // identifier argument on return
    double longitude, latitude, height, tolerance;
  };
  const Row rows[] = {
      // 41d26m30s east, 43d39m12s north; 42d30m01.2s east, 43d16m22.2s north; 128d58m35.68s east,
      // 36d09m53.19s north (arc-seconds x 4.84813681109536e-6 rad).
      {"SAO", 40, "Special Astrophys. Obs. 6-m", -0.7232935308473, 0.7618943961373, 2070, 1e-12},
      {"TERSKOL", 40, "Mt.Terskol ICAMER 2-m", -0.7417707498618, 0.7552534183334, 3100, 1e-12},
      {"BOAO", 40, "Bohynsan Optical Astron. Obs. 1.8", -2.2510659401768, 0.6311943969929, 1124, 1e-12},
      // A station of PAL's own table: the AAT at 149d03m57.91s east, 31d16m37.34s south.
      {"AAT", 40, "Anglo-Australian 3.9m Telescope", -2.6016940057003, -0.5458873088854, 1164, 1e-9},
      // The name is cut to the argument's length.
      {"SAO", 10, "Special As", -0.7232935308473, 0.7618943961373, 2070, 1e-12},
      // Identifiers are compared with their case.
      {"sao", 40, "?", 0, 0, 0, 0},
      {"aat", 40, "?", 0, 0, 0, 0},
      {"NOSUCH", 40, "?", 0, 0, 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.ident) + "/" + std::to_string(row.len));
    Call c = with_station(row.ident, row.len);
    c.run();
    std::string expected(row.text);
    expected.resize(static_cast<size_t>(row.len), ' ');
    EXPECT_EQ(c.ident, expected);
    EXPECT_NEAR(c.longitude, row.longitude, row.tolerance);
    EXPECT_NEAR(c.latitude, row.latitude, row.tolerance);
    EXPECT_EQ(c.height, row.height);
  }
  // Length 0: nothing to look up and no text to write.
  Call empty = with_station("", 0);
  empty.ident = "SAO";
  empty.run();
  EXPECT_EQ(empty.ident, "SAO");
  EXPECT_EQ(empty.longitude, 0);
  EXPECT_EQ(empty.latitude, 0);
  EXPECT_EQ(empty.height, 0);
  // A given observatory is used as it is, and the identifier is left alone.
  Call given = with_station("SAO", 40);
  given.longitude = 0.5;
  given.latitude = 0.3;
  given.height = 100;
  given.run();
  EXPECT_EQ(given.ident, std::string("SAO").append(37, ' '));
  EXPECT_EQ(given.longitude, 0.5);
  EXPECT_TRUE(capture.lines.empty());
  EXPECT_EQ(telk95_failed(), 0);
}

TEST(Velocity, NegativeDeclinationAboveMinusOneDegreeKeepsItsSign) {
  Call c;
  c.year = 2020, c.month = 6, c.day = 1;
  c.longitude = 0.2;
  c.set_ra_hours(10.0);
  c.set_dec_degrees(-0.5);
  ASSERT_EQ(c.dec_sign, -1);
  ASSERT_EQ(c.dec_d, 0);
  c.run();
  // Precession over 20 years moves a star at 10h by about -0.1 degree in declination.
  EXPECT_EQ(c.dec_sign, -1);
  EXPECT_EQ(c.dec_d, 0);
  EXPECT_NEAR(c.dec_degrees(), -0.5 - 0.0945, 0.01);
}

TEST(Velocity, NearbyEquinoxesGiveNearlyTheSameAnnualPart) {
  // The same star given at equinox 2000 and at equinox 2000.0001 (precession of 0.005 arc-seconds).
  Call a;
  a.year = 2015, a.month = 3, a.day = 3, a.hour = 3;
  a.longitude = 0.3, a.latitude = 0.7;
  a.set_ra_hours(6.5);
  a.set_dec_degrees(20);
  Call b = a;
  b.equinox = 2000.0001;
  a.run();
  b.run();
  EXPECT_NEAR(a.annual, b.annual, 1e-6);
  EXPECT_NE(a.annual, b.annual);  // the second one went through the precession
}

TEST(Velocity, TypedLayerGivesWhatTheExportGives) {
  Call c = with_station("BOAO", 40);
  c.year = 2011, c.month = 9, c.day = 8, c.hour = 17, c.minute = 5, c.second = 42.5, c.equinox = 1950;
  c.set_ra_hours(4.25);
  c.set_dec_degrees(-12.5);
  telk95::VelocityInput in;
  in.year = 2011, in.month = 9, in.day = 8, in.hour = 17, in.minute = 5, in.second = 42.5, in.equinox = 1950;
  in.ra = {1, c.ra_h, c.ra_m, c.ra_s};
  in.dec = {c.dec_sign, c.dec_d, c.dec_m, c.dec_s};
  in.station = "BOAO";
  c.run();
  const auto out = telk95::velocity_correction(in);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->jd, c.jd);
  EXPECT_EQ(out->hjd, c.hjd);
  EXPECT_EQ(out->total_kms, c.total);
  EXPECT_EQ(out->annual_kms, c.annual);
  EXPECT_EQ(out->diurnal_kms, c.diurnal);
  EXPECT_EQ(out->light_time_s, c.light);
  EXPECT_EQ(out->lsr_kms, c.lsr);
  EXPECT_EQ(out->site.west_rad, c.longitude);
  EXPECT_EQ(out->ra_of_date.seconds, c.ra_s);
  EXPECT_EQ(out->dec_of_date.sign, c.dec_sign);
  EXPECT_EQ(out->dec_of_date.seconds, c.dec_s);
  ASSERT_TRUE(out->looked_up && out->station.has_value());
  EXPECT_EQ(out->station->name, "Bohynsan Optical Astron. Obs. 1.8");

  in.station = "Boao";
  const auto missing = telk95::velocity_correction(in);
  ASSERT_TRUE(missing.has_value());
  EXPECT_TRUE(missing->looked_up);
  EXPECT_FALSE(missing->station.has_value());
  EXPECT_EQ(missing->site.west_rad, 0);
}

TEST(Velocity, BadTimeOfDayIsReportedAndTheResultsStillReturned) {
  struct Row { int32_t hour, minute; double second; const char* line; };
  const Row rows[] = {{24, 0, 0, "0. Error in DTF2D 1"}, {23, 60, 0, "0. Error in DTF2D 2"},
                      {23, 59, 60.5, "0. Error in DTF2D 3"},
                      // Fields whose sum in seconds overflows a 32-bit integer are summed without overflow.
                      {INT32_MAX, INT32_MAX, 0, "0. Error in DTF2D 1"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    DiagnosticCapture capture;
    Call c;
    c.year = 2010, c.month = 5, c.day = 6, c.hour = row.hour, c.minute = row.minute, c.second = row.second;
    c.longitude = 0.1;
    c.run();
    EXPECT_EQ(capture.lines, std::vector<std::string>{row.line});
    EXPECT_EQ(telk95_failed(), 1);
    EXPECT_EQ(std::string(telk95_failure_text()), std::string("CALCVA: ") + row.line);
    // 2010-05-06 is MJD 55322; the out-of-range time simply runs on into the next day.
    const double expected_jd = 55322 + 2400000.5 + (row.hour * 3600.0 + row.minute * 60.0 + row.second) / 86400.0;
    EXPECT_NEAR(c.jd, expected_jd, 1e-9 * expected_jd / 2400000.5);
    EXPECT_GT(std::fabs(c.total), 1.0);
  }
}

TEST(Velocity, BadDateIsReportedAndNoStaleResultIsReturned) {
  // A bad day is converted (2023-02-30 is March 2) and reported.
  {
    DiagnosticCapture capture;
    Call c;
    c.year = 2023, c.month = 2, c.day = 30, c.hour = 12, c.longitude = 0.1;
    c.run();
    EXPECT_EQ(capture.lines, std::vector<std::string>{"1. Error in CALYD 3"});
    EXPECT_EQ(telk95_failed(), 1);
    EXPECT_NEAR(c.jd, 2460006.0, 1e-9);  // 2023-03-02 12:00 UTC
  }
  // A bad month or year leaves no date: every output keeps its value.
  for (int32_t month : {0, 13}) {
    SCOPED_TRACE(month);
    DiagnosticCapture capture;
    Call c = with_station("SAO", 40);
    c.year = 2023, c.month = month, c.day = 1;
    c.set_ra_hours(1.5);
    const Call before = c;
    c.run();
    EXPECT_EQ(capture.lines, std::vector<std::string>{"1. Error in CALYD 2"});
    EXPECT_EQ(telk95_failed(), 1);
    EXPECT_EQ(c.jd, before.jd);
    EXPECT_EQ(c.hjd, before.hjd);
    EXPECT_EQ(c.total, before.total);
    EXPECT_EQ(c.lsr, before.lsr);
    EXPECT_EQ(c.ra_s, before.ra_s);
    EXPECT_EQ(c.ident, before.ident);
  }
  DiagnosticCapture capture;
  Call ancient;
  ancient.year = -5000, ancient.month = 1, ancient.day = 1, ancient.longitude = 0.1;
  ancient.run();
  EXPECT_EQ(capture.lines, std::vector<std::string>{"1. Error in CALYD 1"});
  EXPECT_EQ(ancient.jd, -99);
}

TEST(Velocity, TwoDigitYearsMeanTheSameDateEverywhere) {
  Call full;
  full.year = 2024, full.month = 2, full.day = 3, full.hour = 4, full.longitude = 0.5, full.latitude = 0.4;
  full.set_ra_hours(3);
  full.set_dec_degrees(10);
  Call two = full;
  two.year = 24;
  full.run();
  two.run();
  EXPECT_EQ(two.jd, full.jd);
  EXPECT_EQ(two.annual, full.annual);
  EXPECT_EQ(two.diurnal, full.diurnal);
  EXPECT_EQ(two.ra_s, full.ra_s);
}

TEST(Velocity, CalendarToMjd) {
  struct Row { int32_t y, m, d; double mjd; int32_t status; };
  const Row rows[] = {
      {2000, 1, 1, 51544, 0}, {1858, 11, 17, 0, 0}, {2024, 2, 29, 60369, 0}, {24, 2, 29, 60369, 0},
      {99, 12, 31, 51543, 0}, {2023, 2, 29, 60004, 3},  // bad day: still converted (March 1)
      {2023, 13, 1, -7, 2},   {2023, 0, 1, -7, 2},      {-4800, 1, 1, -7, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.y) + "-" + std::to_string(row.m) + "-" + std::to_string(row.d));
    int32_t y = row.y, m = row.m, d = row.d, status = -5;
    double mjd = -7;
    SLA_CALDJ(&y, &m, &d, &mjd, &status);
    EXPECT_EQ(status, row.status);
    EXPECT_EQ(mjd, row.mjd);
  }
}

TEST(Velocity, MjdToCalendar) {
  struct Row { int32_t ndp; double mjd; int32_t ymdf[4]; int32_t status; };
  const Row rows[] = {
      {3, 60000.25, {2023, 2, 25, 250}, 0},
      {0, 51544.0, {2000, 1, 1, 0}, 0},
      {4, 0.5, {1858, 11, 17, 5000}, 0},
      {3, -0.4, {1858, 11, 16, 600}, 0},
      // Rounded to the places asked for before the split: 23:59:59.99 is the next midnight, not fraction 1.000.
      {3, 51544.9999999, {2000, 1, 2, 0}, 0},
      {0, 51544.6, {2000, 1, 2, 0}, 0},
      {9, 51544.123456789, {2000, 1, 1, 123456789}, 0},
      {10, 51544.25, {9, 9, 9, 9}, -1},  // a fraction of 10 places does not fit its int32
      // Refused dates give the classic status -1: at or below MJD -2395520 (4713 BC), at or above 1e9, NaN.
      {3, -1e9, {9, 9, 9, 9}, -1},
      {3, -2395520.0, {9, 9, 9, 9}, -1},
      {0, -2395519.0, {-4700, 3, 3, 0}, 0},  // the first day taken (ERFA jd2cal)
      {3, 1e9, {9, 9, 9, 9}, -1},
      {3, std::numeric_limits<double>::quiet_NaN(), {9, 9, 9, 9}, -1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mjd);
    int32_t ndp = row.ndp, status = -5;
    double mjd = row.mjd;
    int32_t ymdf[4] = {9, 9, 9, 9};
    SLA_DJCAL(&ndp, &mjd, ymdf, &status);
    EXPECT_EQ(status, row.status);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ymdf[i], row.ymdf[i]) << i;
  }
}

TEST(Velocity, GreenwichMeanSiderealTime) {
  // GMST at 2000 January 1, 12h UT1 is 18h 41m 50.54841s by the IAU 1982 expression; PAL's later model differs
  // from it by about a millisecond of time (1e-7 rad).
  double ut1 = 51544.5;
  EXPECT_NEAR(SLA_GMST(&ut1), (18 + 41 / 60.0 + 50.54841 / 3600) * std::numbers::pi / 12, 1e-7);
  // One solar day later the mean sidereal clock has gained 3m 56.5554s.
  double next = 51545.5;
  EXPECT_NEAR(SLA_GMST(&next), (18 + 45 / 60.0 + 47.10381 / 3600) * std::numbers::pi / 12, 1e-7);
  EXPECT_NEAR(SLA_GMST(&next) - SLA_GMST(&ut1), 236.5554 * std::numbers::pi / 43200, 1e-8);
}

TEST(Velocity, DayInYear) {
  struct Row { int y, m, d, year, day, status; };
  const Row rows[] = {
      {2024, 3, 1, 2024, 61, 0}, {2023, 3, 1, 2023, 60, 0}, {2000, 12, 31, 2000, 366, 0}, {1900, 3, 1, 1900, 60, 0},
      {2100, 12, 31, 2100, 365, 0}, {24, 1, 10, 2024, 10, 0}, {99, 2, 1, 1999, 32, 0}, {50, 1, 1, 1950, 1, 0},
      {2023, 2, 29, 2023, 60, 3}, {2023, 4, 0, 2023, 90, 3}, {2023, 13, 1, -1, -1, 2}, {-4712, 1, 1, -1, -1, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.y) + "-" + std::to_string(row.m) + "-" + std::to_string(row.d));
    int year = -1, day = -1;
    EXPECT_EQ(telk95::calendar_day_in_year(row.y, row.m, row.d, &year, &day), row.status);
    EXPECT_EQ(year, row.year);
    EXPECT_EQ(day, row.day);
  }
}

}  // namespace
