// The velocity-correction window: header reading (time, date roll-over, position), Calc and OK against astropy
// on headers of the synthetic echelle generator, OK's cards, the refusals, and the observing journal's hand-over.
#include "specbench/velocity/helio_window.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "common/number_text.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "platform/profile.hpp"
#include "specbench/files/fits_header_access.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/shell/journal.hpp"
#include "tools/echelle_synth/echelle_synth.hpp"
#include "tools/echelle_synth/synth_fits_writer.hpp"
#include "specbench/velocity/tests/card_lookup.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

namespace tt = telk::testing;

// One header card to add: a quoted text or an unquoted number.
struct ExtraCard {
  // The value stays text even for a number, so that a test decides the exact digits that stand in
  // the header, such as "34.0" or "42.50".
  std::string key, value;
  bool text = true;
};
// S and N keep the tables of cards short: S gives a quoted text card, N an unquoted number.
ExtraCard S(std::string key, std::string value) { return {std::move(key), std::move(value), true}; }
ExtraCard N(std::string key, std::string value) { return {std::move(key), std::move(value), false}; }

// A small 16-bit image; the cards are added by the suite's keyword writer (it lays out the long TELK- keywords).
std::string image_with(const std::vector<ExtraCard>& extra) {
  // These five cards describe an image of 4 x 2 pixels, which has to match the eight values passed
  // to the writer below.
  std::vector<std::string> cards = {synth::card_logical("SIMPLE", true), synth::card_integer("BITPIX", 16),
                                    synth::card_integer("NAXIS", 2), synth::card_integer("NAXIS1", 4),
                                    synth::card_integer("NAXIS2", 2)};
  tt::ScratchDir dir;
  tt::write_file(dir / "a.fits", synth::fits_image_bytes(cards, 16, std::vector<float>(8, 1.0f)));
  for (const ExtraCard& c : extra) {
    uint8_t status = 1;
    // The header is measured again for each card, because the card added before may have changed
    // its length.
    int32_t length = FitsHeaderLength(dir / "a.fits");
    SetFitsKeyword(telk::PairRewrite(dir / "a.fits"), status, c.key, c.value, c.text ? -1 : 0, dir / "a.fits", length);
  }
  // The bytes are read before the scratch directory goes out of scope, so the caller gets the
  // finished image and no file stays behind.
  return tt::read_file(dir / "a.fits");
}

using testing::card_of;
using testing::number_of;

// This holds everything the window reads and changes: the file, the record in its slot, the
// settings, the dialogs and the shared state. The fixture has to outlive each window made from it,
// and the tests look here for the effects of load(), calc() and ok().
struct HelioFixture {
  tt::ScratchDir dir;
  SpectrumSlots spectrum_slots;
  int16_t slot = 0;
  platform::ScriptedDialogs dialogs;
  platform::Profile settings;
  HelioSharedState shared;

  explicit HelioFixture(const std::string& fits, const std::string& ini = {}) {
    tt::write_file(dir / "star.fits", fits);
    settings = platform::Profile::parse(ini, dir / "telk-fits.ini");
    slot = spectrum_slots.append_slot();
    SpectrumRecord& r = spectrum_slots.record(slot);
    r.FilePath = (dir / "star.fits").string();
    // The header length is taken from the file just written. A test that adds cards to the file
    // afterwards must set it again before load().
    r.HeaderBytes = FitsHeaderLength(r.FilePath);
    // The short name is a field of ten characters padded with blanks. The blanks reappear in the
    // questions that OK asks, so the expected texts contain them.
    r.ObjectName = "SynStarA  ";
    // Plain notices need no answer; a question nobody answered is a fault of the test.
    dialogs.on_unanswered([](const platform::DialogRecord& d) {
      if (d.kind != platform::DialogKind::Message || d.buttons != platform::MessageButtons::OK)
        ADD_FAILURE() << "unanswered: " << d.text;
    });
  }
  HelioWindow window(HelioCardSet cards = HelioCardSet::Standard) {
    HelioServices s;
    // A fixed clock makes the fallback predictable: a header without date and time must show
    // 2026-12-14, 3:07:0.
    s.clock = [] { return HelioClock{2026, 12, 14, 3, 7}; };
    s.answer_folder = dir.path();
    return HelioWindow(spectrum_slots, slot, settings, dialogs, shared, cards, s);
  }
  // The file is read from disk on each call, so a copy taken before an action can be compared with
  // one taken after it.
  std::string bytes() { return tt::read_file(dir / "star.fits"); }
};

// The boxes are compared as text, not as numbers, so a change of padding fails the test too. "0"
// and "00" are different results here.
struct TimeCase {
  const char* name;
  std::vector<ExtraCard> cards;
  const char* year;
  const char* month;
  const char* day;
  const char* hour;
  const char* minutes;
  const char* sec;
};

// A start time is moved by half the exposure: 23:58:00 plus 300 s is 0:03:0 on the next day, and
// the date has to follow through month, leap day and year. A time that is already the middle stays
// as it is, even with EXPTIME present.
TEST(HelioWindow, ReadsMidExposureTimeAndRollsTheDateOver) {
  // Calculated times lose their leading zeros, while times taken over unchanged keep the header's
  // digits, as "10", "00", "00" shows. 45296.5 s of the day are 12 h (43200 s), 34 min (2040 s)
  // and 56.5 s. 03:04:05.5 with an exposure of 11 s gives 3:4:11.
  const TimeCase cases[] = {
      {"mid time is not shifted",
       {S("TELK-TIME-OBS-MID", "23:59:59.50"), N("EXPTIME", "600"), S("DATE-OBS", "2004-02-28")},
       "2004", "02", "28", "23", "59", "59.50"},
      {"leap day", {S("TELK-TIME-OBS", "23:58:00"), N("EXPTIME", "600"), S("DATE-OBS", "2004-02-28")},
       "2004", "02", "29", "0", "3", "0"},
      {"end of February in a leap year",
       {S("TELK-TIME-OBS", "23:58:00"), N("EXPTIME", "600"), S("DATE-OBS", "2004-02-29")},
       "2004", "03", "01", "0", "3", "0"},
      {"new year", {S("TELK-TIME-OBS", "23:58:00"), N("EXPTIME", "600"), S("DATE-OBS", "2003-12-31")},
       "2004", "01", "01", "0", "3", "0"},
      {"end of April", {S("TELK-TIME-OBS", "23:58:00"), N("EXPTIME", "600"), S("DATE-OBS", "2005-04-30")},
       "2005", "05", "01", "0", "3", "0"},
      {"seconds of the day", {N("UTC", "45296.5"), S("DATE-OBS", "2005-03-12")}, "2005", "03", "12", "12",
       "34", "56.5"},
      {"date and time in DATE-OBS", {S("DATE-OBS", "2005-03-12T03:04:05.5"), N("EXPTIME", "11")}, "2005",
       "03", "12", "3", "4", "11"},
      {"TELK-DATE-OBS digits", {S("UT", "10:00:00"), N("TELK-DATE-OBS", "20110131")}, "2011",
       "01", "31", "10", "00", "00"},
      {"clock defaults in UTC", {}, "2026", "12", "14", "3", "7", "0"},
  };
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(c.name);
    HelioFixture f(image_with(c.cards));
    HelioWindow w = f.window();
    w.load();
    const HelioBoxes& b = w.boxes();
    EXPECT_EQ(b.year, c.year);
    EXPECT_EQ(b.month, c.month);
    EXPECT_EQ(b.day, c.day);
    EXPECT_EQ(b.hour, c.hour);
    EXPECT_EQ(b.minutes, c.minutes);
    EXPECT_EQ(b.sec, c.sec);
    // load() raises this flag, a successful ok() after a Calc lowers it, and a refused ok() leaves
    // it up.
    EXPECT_TRUE(f.shared.HelioCorrectionWindowOpen);
  }
}

TEST(HelioWindow, ReadsPositionSignAndObservatory) {
  struct DecCase {
    const char* dec;
    bool negative;
    const char* degrees;
    const char* minutes;
  };
  // The sign has a field of its own, because the degrees cannot carry it when they are zero:
  // "-00:30:00" must give negative with degrees "00". The digits keep the header's padding, so
  // "-5" gives "5" and "-05" gives "05".
  const DecCase decs[] = {{"-05:12:33", true, "05", "12"}, {"+05:12:33", false, "05", "12"},
                          {"-5:12:33", true, "5", "12"}, {"-00:30:00", true, "00", "30"}};
  for (const DecCase& d : decs) {
    SCOPED_TRACE(d.dec);
    HelioFixture f(image_with({S("RA", "05:14:32.27"), S("DEC", d.dec), N("EPOCH", "1950")}));
    HelioWindow w = f.window();
    w.load();
    EXPECT_EQ(w.boxes().ra_hour, "05");
    EXPECT_EQ(w.boxes().ra_min, "14");
    EXPECT_EQ(w.boxes().ra_sec, "32.27");
    EXPECT_EQ(w.boxes().negative, d.negative);
    EXPECT_EQ(w.boxes().dec_deg, d.degrees);
    EXPECT_EQ(w.boxes().dec_min, d.minutes);
    EXPECT_EQ(w.boxes().epoch, "1950");
  }
  // The header's observatory wins over the settings; "Last entry" then shows nothing.
  {
    // The settings hold a complete second site, so any value of it that leaked into the boxes
    // would be noticed. The key for the latitude is Latutude, for reading here and for writing by
    // OK, and the text must use that spelling.
    HelioFixture f(image_with({S("TELK-OBSERVAT", "CrAO"), N("TELK-LATITUDE", "44.7"), N("TELK-LONGITUDE", "34.0")}),
                   "[HelioCorrection]\r\nObservatory=Terskol\r\nLongitude=42.5\r\nLatutude=43.27\r\nAltitude=3.1\r\n");
    HelioWindow w = f.window();
    w.load();
    EXPECT_EQ(w.boxes().observatory, "CrAO");
    EXPECT_EQ(w.boxes().latitude, "44.7");
    EXPECT_EQ(w.boxes().longitude, "34");
    // The header names a site but gives no altitude. The box stays empty and does not borrow the
    // 3.1 km of the other site from the settings.
    EXPECT_EQ(w.boxes().altitude, "");
    w.choose_row(kLastEntryRow);
    EXPECT_EQ(w.boxes().observatory, "");
    EXPECT_EQ(w.boxes().longitude, "");
  }
  // No observatory in the header: the settings' one shows, no row is selected, and "Last entry" shows it again.
  {
    HelioFixture f(image_with({}),
                   "[HelioCorrection]\r\nObservatory=Terskol\r\nLongitude=42.50\r\nLatutude=43.27\r\nAltitude=3.1\r\n");
    HelioWindow w = f.window();
    w.load();
    EXPECT_FALSE(w.selected_row());
    EXPECT_EQ(w.boxes().observatory, "Terskol");
    // Numbers are shown without trailing zeros: 42.50 becomes "42.5", as 34.0 became "34" above.
    EXPECT_EQ(w.boxes().longitude, "42.5");
    // A row of the table replaces all four boxes. The values from the settings are not lost by
    // this, since "Last entry" brings them back below.
    w.choose_row(5);
    EXPECT_EQ(w.boxes().observatory, "CFHT (Hawaii)");
    EXPECT_EQ(w.boxes().longitude, "-155.4117");
    EXPECT_EQ(w.boxes().latitude, "19.827");
    EXPECT_EQ(w.boxes().altitude, "4.215");
    w.choose_row(kLastEntryRow);
    EXPECT_EQ(w.boxes().observatory, "Terskol");
    EXPECT_EQ(w.boxes().longitude, "42.5");
    EXPECT_EQ(w.boxes().latitude, "43.27");
    EXPECT_EQ(w.boxes().altitude, "3.1");
  }
}

// The barycentric correction, HJD, JD and LSR correction written by OK, against astropy, on synthetic echelle
// headers (DATE-OBS, UT of the start, EXPTIME) with TELK-RA and TELK-DEC added, at sites of the table.
constexpr const char* kAstropy = R"PY(
import sys, warnings
warnings.simplefilter('ignore')
from astropy.utils import iers
iers.conf.auto_download = False
iers.conf.iers_degraded_accuracy = 'ignore'
from astropy.time import Time
from astropy.coordinates import SkyCoord, EarthLocation, FK4, FK5
import astropy.units as u
import numpy as np
# The standard solar motion: 20 km/s towards 18h, +30 deg of B1900.
apex = SkyCoord(ra=18 * u.hourangle, dec=30 * u.deg, frame=FK4(equinox='B1900', obstime='B1900'))
for line in sys.stdin:
    iso, ra, dec, lon, lat, km = line.split()
    t = Time(iso, scale='utc')
    site = EarthLocation.from_geodetic(lon=float(lon) * u.deg, lat=float(lat) * u.deg, height=float(km) * 1000 * u.m)
    star = SkyCoord(ra, dec, unit=(u.hourangle, u.deg), frame=FK5(equinox='J2000'))
    va = star.radial_velocity_correction(kind='barycentric', obstime=t, location=site).to(u.km / u.s).value
    hjd = t.jd + t.light_travel_time(star, kind='barycentric', location=site).to(u.day).value
    a = apex.transform_to(FK5(equinox='J2000')).cartesian.xyz.value
    # The library projects the solar motion on the position of date, as the window passes it.
    s = star.transform_to(FK5(equinox=t)).cartesian.xyz.value
    print('%.7f %.9f %.9f %.7f' % (va, t.jd, hjd, va + 20.0 * float(np.dot(a, s))))
)PY";

TEST(HelioWindow, CorrectionsAgreeWithAstropy) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  struct Observation {
    const char* date_obs;
    const char* ut;
    double exptime_s;
    // The middle is written out by hand and not calculated, so the window's own shift by half the
    // exposure is tested as well. The observation of 2016-06-30 starts at 23:45 and lasts 1800 s,
    // so its middle is midnight of 1 July.
    const char* mid_iso;  // middle of the exposure, for astropy
    const char* ra;
    const char* dec;
    int row;  // observatory table
  };
  const Observation obs[] = {
      {"2019-11-02", "18:40:00", 1200, "2019-11-02T18:50:00", "19:32:21.59", "+69:39:40.2", 0},
      {"2021-04-12", "03:15:30", 600, "2021-04-12T03:20:30", "13:25:11.579", "-11:09:40.75", 4},
      {"2018-08-20", "09:59:00", 240, "2018-08-20T10:01:00", "22:57:39.05", "-29:37:20.1", 5},
      {"2023-01-05", "12:30:00", 60, "2023-01-05T12:30:30", "05:16:41.36", "+45:59:52.8", 8},
      {"2016-06-30", "23:45:00", 1800, "2016-07-01T00:00:00", "18:36:56.34", "+38:47:01.3", 13},
      {"2024-02-29", "06:00:00", 3600, "2024-02-29T06:30:00", "10:08:22.31", "+11:58:02.0", 6},
      {"2025-09-21", "01:10:00", 900, "2025-09-21T01:17:30", "00:42:44.3", "+41:16:09", 14},
  };
  std::ostringstream input;
  input.precision(15);
  std::vector<std::string> written;
  for (const Observation& o : obs) {
    // The site's coordinates come from the same table that choose_row() uses. The test therefore
    // judges the corrections, not whether the table places an observatory correctly.
    const ObservatoryRow& site = ObservatoryTable()[o.row];
    input << o.mid_iso << ' ' << o.ra << ' ' << o.dec << ' ' << site.longitude_deg << ' ' << site.latitude_deg << ' '
          << site.altitude_km << '\n';
  }
  // One Python process answers for all observations, which saves importing astropy seven times.
  // Its lines come in the order of obs, so the loop below must read exactly one line per
  // observation.
  const tt::RunResult peer = tt::run({tt::python_program(), "-c", kAstropy}, {}, input.str());
  ASSERT_EQ(peer.exit_code, 0) << peer.err;
  std::istringstream answers(peer.out);
  for (const Observation& o : obs) {
    SCOPED_TRACE(o.mid_iso);
    synth::FrameOptions options;
    // Only the header matters here, so the frame is kept as small and plain as possible.
    options.width_px = 64;
    options.height_px = 64;
    options.order_count = 2;
    options.noise = false;
    options.date_obs = o.date_obs;
    options.ut = o.ut;
    options.exposure_s = o.exptime_s;
    HelioFixture f(synth::fits_bytes(synth::make_frame(options)));
    uint8_t status = 1;
    // The same length variable goes through both calls, so that the second card is placed with the
    // length the first call left in it.
    int32_t length = f.spectrum_slots.record(f.slot).HeaderBytes;
    SetFitsKeyword(telk::PairRewrite(f.spectrum_slots.record(f.slot).FilePath), status, "TELK-RA", o.ra, -1, f.spectrum_slots.record(f.slot).FilePath, length);
    SetFitsKeyword(telk::PairRewrite(f.spectrum_slots.record(f.slot).FilePath), status, "TELK-DEC", o.dec, -1, f.spectrum_slots.record(f.slot).FilePath, length);
    // The two added cards may have made the header longer than the fixture measured. The record
    // has to know the new length before load() reads the position.
    f.spectrum_slots.record(f.slot).HeaderBytes = FitsHeaderLength(f.spectrum_slots.record(f.slot).FilePath);
    HelioWindow w = f.window();
    w.load();
    // This is kept before calc() so that the value from load() can be checked on its own against
    // the middle of the exposure.
    const double jd_of_load = w.jd();
    w.choose_row(o.row);
    ASSERT_TRUE(w.calc()) << f.dialogs.transcript();
    // ok() asks its question at once, so the answer must already be waiting. With no answer
    // queued, the fixture reports the question as a failure.
    f.dialogs.answer(platform::Answer::Yes);
    ASSERT_TRUE(w.ok());
    double va = 0, jd = 0, hjd = 0, lsr = 0;
    ASSERT_TRUE(answers >> va >> jd >> hjd >> lsr);
    const std::string bytes = f.bytes();
    // The correction is written to two cards, and both must agree with astropy to 0.01 km/s. A
    // tolerance of 1e-7 day on the JD is about 0.009 s, and 1e-5 day on the HJD is about 0.9 s.
    // The LSR value has the wider limit of 0.02 km/s.
    EXPECT_NEAR(number_of(bytes, "TELK-HELIOCORRECTION"), va, 0.01);
    EXPECT_NEAR(number_of(bytes, "VHELIO"), va, 0.01);
    EXPECT_NEAR(number_of(bytes, "TELK-JD-OBS"), jd, 1e-7);
    EXPECT_NEAR(jd_of_load, jd, 1e-7);  // the load's JD is that of whole seconds; these times are whole
    EXPECT_NEAR(number_of(bytes, "TELK-HJD-OBS"), hjd, 1e-5);
    EXPECT_NEAR(number_of(bytes, "TELK-LSR-CORR"), lsr, 0.02);
    EXPECT_NEAR(f.spectrum_slots.record(f.slot).HelioCorrection, va, 0.01);
    EXPECT_NEAR(f.spectrum_slots.record(f.slot).HjdObs, hjd, 1e-5);
    EXPECT_NEAR(f.spectrum_slots.record(f.slot).LsrCorrection, lsr, 0.02);
    // The caller receives the very number stored in the record, so this is compared exactly and
    // not within a tolerance.
    EXPECT_EQ(f.shared.DialogResultValue, f.spectrum_slots.record(f.slot).HelioCorrection);
    EXPECT_FALSE(f.shared.HelioCorrectionWindowOpen);
  }
}

}  // namespace
}  // namespace telk::specbench

namespace telk::specbench {
namespace {

// Every card OK writes after a Calc, byte for byte (the values themselves are proved against astropy above); the
// classic set drops VHELIO and writes TELK-TIME-OBS with whole seconds in place of TELK-TIME-OBS-MID.
TEST(HelioWindow, OkWritesTheCardSet) {
  for (HelioCardSet set : {HelioCardSet::Standard, HelioCardSet::Classic}) {
    const bool classic = set == HelioCardSet::Classic;
    SCOPED_TRACE(classic ? "classic" : "standard");
    // Half of 601 s is 300.5 s, so 23:58:00 leads to 00:03:00 of 29 February. The half second does
    // not appear in the cards: the expected JD ends in .50208333, which is 180 s after midnight.
    HelioFixture f(image_with({S("DATE-OBS", "2004-02-28"), S("UT", "23:58:00"), N("EXPTIME", "601"),
                               S("TELK-RA", "05:14:32.2721"), S("TELK-DEC", "-08:12:05.8981")}));
    HelioWindow w = f.window(set);
    w.load();
    w.choose_row(3);
    // A phase other than "0" is needed here for the TELK-PHASE card to be written at all.
    w.boxes().phase = "0.25";
    ASSERT_TRUE(w.calc());
    f.dialogs.answer(platform::Answer::Yes);
    ASSERT_TRUE(w.ok());
    ASSERT_EQ(f.dialogs.records().size(), 1u);
    EXPECT_EQ(f.dialogs.records()[0].text,
              f.spectrum_slots.record(f.slot).FilePath + "\r\nSynStarA  \r\nUpdate FITS header fields ?");
    EXPECT_EQ(f.dialogs.records()[0].caption, "WARNING: Unrecoverable operation");
    EXPECT_EQ(f.dialogs.records()[0].buttons, platform::MessageButtons::YesNo);
    // The second button, No, is the default, so confirming by habit does not change the file.
    EXPECT_EQ(f.dialogs.records()[0].default_button, 2);
    const std::string bytes = f.bytes();
    // An empty string means that the card must not exist. This is how the two sets are told apart:
    // each has its own time card, and only the standard one has VHELIO.
    const std::vector<std::pair<const char*, std::string>> expected = {
        {"TELK-HELIOCORRECTION", "TELK-HELIOCORRECTION= -25.5462"},
        {"VHELIO", classic ? "" : "VHELIO  = -25.5462"},
        {"TELK-LSR-CORR", "TELK-LSR-CORR= -43.72305"},
        {"TELK-JD-OBS", "TELK-JD-OBS= 2453064.50208333"},
        {"TELK-HJD-OBS", "TELK-HJD-OBS= 2453064.50268447"},
        {"TELK-OBSERVAT", "TELK-OBSERVAT= 'ESO-La Silla (2.2m) Chile'"},
        {"TELK-LATITUDE", "TELK-LATITUDE= -29.2543"},
        {"TELK-LONGITUDE", "TELK-LONGITUDE= -70.7346"},
        {"TELK-ALTITUDE", "TELK-ALTITUDE= 2.335"},
        {"TELK-DATE-OBS", "TELK-DATE-OBS= 20040229"},
        {"TELK-TIME-OBS-MID", classic ? "" : "TELK-TIME-OBS-MID= '00:03:00.00'"},
        {"TELK-TIME-OBS", classic ? "TELK-TIME-OBS= '00:03:00'" : ""},
        {"TELK-EQUINOX", "TELK-EQUINOX= 2000.0"},
        {"TELK-RA", "TELK-RA = '05:14:32.2721'"},
        {"TELK-DEC", "TELK-DEC= '-08:12:05.8981'"},
        {"TELK-PHASE", "TELK-PHASE= 0.25"},
    };
    for (const auto& [key, card] : expected) {
      SCOPED_TRACE(key);
      // A card fills 80 characters, so the expected text is padded with blanks to that length.
      // Comparing the whole card also catches leftovers behind the value.
      EXPECT_EQ(card_of(bytes, key), card.empty() ? card : card + std::string(80 - card.size(), ' '));
    }
    // The record stores the date as one integer, yyyymmdd, already moved on to the 29th.
    EXPECT_EQ(f.spectrum_slots.record(f.slot).DateObs, 20040229);
    EXPECT_EQ(f.spectrum_slots.record(f.slot).TimeObs, classic ? "00:03:00" : "00:03:00.00");
    // The observatory goes to the settings.
    EXPECT_NE(f.settings.text().find("Observatory=ESO-La Silla (2.2m) Chile"), std::string::npos);
    EXPECT_NE(f.settings.text().find("Latutude=-29.2543"), std::string::npos);
  }
}

TEST(HelioWindow, OkRefusesBoxesThatAreNoNumbersAndKeepsValuesWithoutCalc) {
  // After a Calc every box written as an unquoted number must be one; OK names the first that is not.
  struct Refusal {
    const char* what;
    // A pointer to the member lets one table drive the same check for different boxes.
    std::string HelioBoxes::*box;
    const char* text;
    const char* message;
  };
  // The message names the box by its label in the window, such as "altitude (km)", and quotes the
  // text as typed. An empty box is refused as well, and so is 1e999, which has the form of a
  // number but exceeds the range of a double.
  const Refusal refusals[] = {
      {"latitude", &HelioBoxes::latitude, "43 N", "The box \"latitude\" must hold a number: \"43 N\""},
      {"longitude", &HelioBoxes::longitude, "", "The box \"longitude\" must hold a number: \"\""},
      {"altitude", &HelioBoxes::altitude, "2.07km", "The box \"altitude (km)\" must hold a number: \"2.07km\""},
      {"epoch", &HelioBoxes::epoch, "J2000", "The box \"Epoch\" must hold a number: \"J2000\""},
      {"phase", &HelioBoxes::phase, "0.3 / 2", "The box \"Phase\" must hold a number: \"0.3 / 2\""},
      {"infinite", &HelioBoxes::latitude, "1e999", "The box \"latitude\" must hold a number: \"1e999\""},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    HelioFixture f(image_with({S("DATE-OBS", "2010-05-05"), S("UT", "01:00:00")}));
    const std::string before = f.bytes();
    HelioWindow w = f.window();
    w.load();
    w.choose_row(0);
    ASSERT_TRUE(w.calc());
    // The box is spoilt only after calc() has succeeded, so it is ok() that must notice it.
    w.boxes().*r.box = r.text;
    EXPECT_FALSE(w.ok());
    EXPECT_EQ(f.dialogs.texts(), std::vector<std::string>{r.message});
    // A refusal has to come before anything is stored: the record, the file and the open flag are
    // all as they were before the click.
    EXPECT_EQ(f.spectrum_slots.record(f.slot).HelioCorrection, 0.0);
    EXPECT_EQ(f.bytes(), before);
    EXPECT_TRUE(f.shared.HelioCorrectionWindowOpen);
  }
  // Without a Calc: only the correction box is stored and offered; JD, HJD and LSR keep their values.
  {
    HelioFixture f(image_with({S("DATE-OBS", "2010-05-05"), S("UT", "01:00:00")}));
    SpectrumRecord& rec = f.spectrum_slots.record(f.slot);
    // These three values stand for an earlier result. They must survive an OK without a Calc,
    // because only a Calc provides new ones.
    rec.JdObs = 2455321.5;
    rec.HjdObs = 2455321.501;
    rec.LsrCorrection = 12.5;
    HelioWindow w = f.window();
    w.load();
    w.boxes().va = "-12.25";
    w.boxes().latitude = "not a number";  // not written without a Calc
    f.dialogs.answer(platform::Answer::Yes);
    EXPECT_TRUE(w.ok());
    // Without a Calc the question names a single field, unlike the general question about the
    // header fields after one.
    EXPECT_EQ(f.dialogs.texts(),
              std::vector<std::string>{rec.FilePath + "\r\nSynStarA  \r\nUpdate FITS's TELK-HELIOCORRECTION field?"});
    EXPECT_EQ(rec.HelioCorrection, -12.25);
    EXPECT_EQ(rec.JdObs, 2455321.5);
    EXPECT_EQ(rec.HjdObs, 2455321.501);
    EXPECT_EQ(rec.LsrCorrection, 12.5);
    const std::string bytes = f.bytes();
    // The 29 characters include the blank after the value, so a number with further digits, such
    // as -12.2500, would not pass.
    EXPECT_EQ(card_of(bytes, "TELK-HELIOCORRECTION").substr(0, 29), "TELK-HELIOCORRECTION= -12.25 ");
    EXPECT_EQ(card_of(bytes, "VHELIO").substr(0, 17), "VHELIO  = -12.25 ");
    EXPECT_EQ(card_of(bytes, "TELK-JD-OBS"), "");
    EXPECT_EQ(card_of(bytes, "TELK-LSR-CORR"), "");
    EXPECT_EQ(f.shared.DialogResultValue, -12.25);
  }
  // The "not set" value in the correction box after a Calc: nothing is offered nor written; a phase of "0"
  // would have written no TELK-PHASE card.
  {
    HelioFixture f(image_with({S("DATE-OBS", "2010-05-05"), S("UT", "01:00:00")}));
    const std::string before = f.bytes();
    HelioWindow w = f.window();
    w.load();
    w.choose_row(1);
    ASSERT_TRUE(w.calc());
    w.boxes().va = "123456789";
    // OK reports success although nothing was written, so its result does not tell a caller that
    // the file has changed.
    EXPECT_TRUE(w.ok());
    EXPECT_TRUE(f.dialogs.records().empty());
    EXPECT_EQ(f.bytes(), before);
  }
}

TEST(HelioWindow, CalcChecksTheDateAndTakesKnownSites) {
  HelioFixture f(
      image_with({S("DATE-OBS", "2010-05-05"), S("UT", "01:00:00"), S("RA", "18:36:56.34"), S("DEC", "+38:47:01.3")}));
  HelioWindow w = f.window();
  w.load();
  w.boxes().month = "13";
  EXPECT_FALSE(w.calc());
  // The month is put right first, so that the day is the only wrong entry in the next attempt. In
  // the same way the day is restored before the hour is spoilt.
  w.boxes().month = "5";
  w.boxes().day = "0";
  EXPECT_FALSE(w.calc());
  w.boxes().day = "5";
  w.boxes().hour = "25";  // the library cannot form the time: no result is taken
  EXPECT_FALSE(w.calc());
  // None of the three refused attempts may count as a Calc. Otherwise OK would offer the full set
  // of cards without a result behind them.
  EXPECT_FALSE(w.CalculatePressed());
  ASSERT_EQ(f.dialogs.texts().size(), 3u);
  EXPECT_EQ(f.dialogs.texts()[0], "Incorrect Month");
  EXPECT_EQ(f.dialogs.texts()[1], "Incorrect Day");
  // Only the start of this message is fixed here, so the text after it is free to vary.
  EXPECT_EQ(f.dialogs.texts()[2].rfind("Incorrect Date or Time", 0), 0u);
  w.boxes().hour = "1";
  // A site by its name: both coordinates "0" take the station's place (SAO: 41d26m30s E, 43d39m12s N, 2070 m).
  w.boxes().observatory = "SAO";
  w.boxes().longitude = "0";
  // An empty box counts like "0" in the search for a known site. The station's minutes and seconds
  // become decimal degrees, about 41.44167 and 43.65333, and its 2070 m become "2.07" km.
  w.boxes().latitude = "";
  w.boxes().altitude = "0";
  ASSERT_TRUE(w.calc());
  EXPECT_NEAR(std::stod(w.boxes().longitude), 41 + 26 / 60.0 + 30 / 3600.0, 1e-9);
  EXPECT_NEAR(std::stod(w.boxes().latitude), 43 + 39 / 60.0 + 12 / 3600.0, 1e-9);
  EXPECT_EQ(w.boxes().altitude, "2.07");
  EXPECT_NE(w.boxes().result.find("Observatory=" + text::fixed_width("Special Astrophys. Obs. 6-m", 40) + "\r\n"), std::string::npos)
      << w.boxes().result;
  const std::string head =
      "Input Data: \r\n2010/5/5 1h0m0s\r\nEpoch: 2000\r\nRA 18:36:56.340\r\nDec +38:47:01.300\r\n"
      "  From 2000 to 2010/5\r\nRA=18:";
  // The comparison stops after the hour of the precessed right ascension, since the digits that
  // follow depend on the calculation. The echoed input is fixed: seconds are given with three
  // decimals, so 56.34 appears as 56.340.
  EXPECT_EQ(w.boxes().result.substr(0, head.size()), head);
  // An unknown name: "ERROR!" and empty coordinates.
  w.boxes().observatory = "Nowhere";
  // The search before this one filled in the coordinates, so they are set back to "0". With other
  // values in them this would not be a search by name.
  w.boxes().longitude = "0";
  w.boxes().latitude = "0";
  // Calc succeeds even though the site is unknown, so its result alone does not show that a
  // station was found. The sign of that is "ERROR!" in the name box together with the empty
  // coordinates.
  ASSERT_TRUE(w.calc());
  EXPECT_EQ(w.boxes().observatory, "ERROR!");
  EXPECT_EQ(w.boxes().longitude, "");
  EXPECT_EQ(w.boxes().latitude, "");
  EXPECT_EQ(w.boxes().altitude, "");
}

TEST(HelioWindow, PhaseNeedsACalcAndJournalRowsFillTheBoxes) {
  HelioFixture f(image_with({S("DATE-OBS", "2010-05-05"), S("UT", "01:00:00")}));
  HelioWindow w = f.window();
  w.load();
  w.boxes().jd0 = "2455000.0";
  w.boxes().period = "2.5";
  w.do_phase();
  EXPECT_EQ(f.dialogs.texts(), std::vector<std::string>{"Press Calc first: the phase needs the HJD."});
  EXPECT_EQ(w.boxes().phase, "0");
  w.choose_row(0);
  ASSERT_TRUE(w.calc());
  // The HJD is near 2455321.54, which is about 321.54 days after jd0. Divided by the period of 2.5
  // days this gives roughly 128.6 cycles.
  const double cycles = (w.hjd() - 2455000.0) / 2.5;  // 128.x
  w.do_phase();
  const std::string& r = w.boxes().result;
  EXPECT_NE(r.find("\r\n Phase = "), std::string::npos);
  EXPECT_NE(r.find("\r\n Cycle(s)= 128\r\n"), std::string::npos);
  // The box takes the whole cycles together with the fraction, whereas the result text shows them
  // apart: 128 on one line and the fraction on the other.
  EXPECT_NEAR(std::stod(w.boxes().phase), cycles, 1e-9);
  // " Phase = " has nine characters, and the next six hold the fraction with four decimals. Half a
  // unit of the last decimal is 5e-5, which is the tolerance below.
  const std::string fraction = r.substr(r.find(" Phase = ") + 9, 6);
  EXPECT_NEAR(std::stod(fraction), cycles - 128, 5e-5);

  // A journal row: date 1yymmdd, time hh:mm, RA hhmmss and Dec -ddmmss.
  std::vector<std::string> row(20);
  row[1] = "1100507";
  row[7] = "22:15";
  row[12] = "51432";
  row[13] = "-81205";
  // The row is first turned into a hand-over, which is optional, so its presence is checked before
  // the window takes it.
  const std::optional<VelocityHandOver> hand = VelocityHandOverOf(row);
  ASSERT_TRUE(hand);
  w.take_journal(*hand);
  EXPECT_EQ(w.boxes().year, "2010");
  EXPECT_EQ(w.boxes().month, "05");
  EXPECT_EQ(w.boxes().day, "07");
  EXPECT_EQ(w.boxes().hour, "22");
  EXPECT_EQ(w.boxes().minutes, "15");
  // The journal's time has no seconds, so the box is set to "0" and the seconds of the header do
  // not stay behind.
  EXPECT_EQ(w.boxes().sec, "0");
  // 51432 is split from the right into 32 s, 14 min and 5 h. The missing leading zero is not
  // added, unlike the "05" that load() copies from a header.
  EXPECT_EQ(w.boxes().ra_hour, "5");
  EXPECT_EQ(w.boxes().ra_min, "14");
  EXPECT_EQ(w.boxes().ra_sec, "32");
  EXPECT_TRUE(w.boxes().negative);
}

// "Edit StarName" renames the object in the file and in both names of the record, so that a caption showing the
// whole long name follows the change both ways.
TEST(HelioWindow, RenamingTheStarChangesBothNamesOfTheRecord) {
  HelioFixture f(image_with({S("OBJECT", "HD 209458 b")}));
  SpectrumRecord& r = f.spectrum_slots.record(f.slot);
  // The fixture gives the record a different, short name. Both names have to match the file's
  // OBJECT card before the first rename, so that the test starts from a long name.
  SetObjectName(r, "HD 209458 b");
  ASSERT_EQ(CaptionObjectName(r), "HD 209458 b");
  HelioWindow w = f.window();
  w.load();
  struct Case {
    std::string typed, object_name, full_name, caption;
  };
  // The short name is padded or cut to ten characters, so "HD 189733 b" keeps only "HD 189733 "
  // there. The full name loses the blanks typed at its end. The caption uses the full name when it
  // does not fit into ten characters and the padded short one otherwise.
  for (const Case& c : std::vector<Case>{{"Vega", "Vega      ", "Vega", "Vega      "},
                                         {"HD 189733 b  ", "HD 189733 ", "HD 189733 b", "HD 189733 b"}}) {
    SCOPED_TRACE(c.typed);
    f.dialogs.answer_text(c.typed);
    w.edit_star_name();
    EXPECT_EQ(r.ObjectName, c.object_name);
    EXPECT_EQ(r.ObjectFullName, c.full_name);
    EXPECT_EQ(CaptionObjectName(r), c.caption);
    // The eleven characters are "OBJECT  = '". The closing quote is left out of the comparison, so
    // blanks between the name and the quote do not matter.
    EXPECT_EQ(card_of(f.bytes(), "OBJECT").substr(0, 11 + c.full_name.size()), "OBJECT  = '" + c.full_name);
  }
}

}  // namespace
}  // namespace telk::specbench
