/*
 * Builds synthetic echelle spectrograph frames together with text tables of the exact values
 * behind them. make_frame() checks the options, fills in defaults, lays out the orders, computes a
 * one-dimensional spectrum per order, spreads it over the rows into a noiseless model, derives the
 * pixels with optional noise and cosmic-ray hits, and ends with the header cards. The text
 * functions and write_frame() read the finished Frame without changing it. Spectral lines come
 * from fixed catalogues that ignore the seed, while noise and hits depend on it. Pixels, columns
 * and orders count from 1, the arrays behind them from 0.
 */
#include "tools/echelle_synth/echelle_synth.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "common/atomic_file.hpp"
#include "common/spectrum_pair.hpp"
#include "tools/echelle_synth/synth_fits_writer.hpp"
#include "tools/echelle_synth/synth_math.hpp"
#include "tools/echelle_synth/synth_random.hpp"

namespace telk::synth {

namespace {

constexpr double kSpeedOfLight_kms = 299792.458;
constexpr double kLambdaRef_A = 5500.0;
constexpr double kGratingConstant_A = 300000.0;  // m * lambda at the order centre
// Order numbers count up from here towards the bottom of the frame: with 10 orders the top one has
// m = 50 (centre 6000 A) and the bottom one m = 59 (centre about 5085 A).
constexpr double kLowestEchelleOrder = 50;       // the top order of the frame
constexpr double kBlazeWidth = 0.55;
constexpr double kInstrumentalFwhm_px = 2.5;
// Full width at half maximum of a Gaussian in units of its sigma, 2*sqrt(2*ln 2).
constexpr double kFwhmPerSigma = 2.3548200450309493;
constexpr double kProfileReach = 8.0;  // profiles are evaluated within this many sigma of their centre

// Catalogues: one possible line per cell of ln(lambda) of this width, so that a line list never depends on the
// range of orders that a frame happens to cover.
constexpr double kCellsPerLnLambda = 1400.0;
// The two catalogue values salt the line lists and are not mixed with the frame's seed, so frames
// of one kind share their lines whatever their seed. Changing one replaces that whole line list.
constexpr std::uint64_t kLampCatalogue = 0x7468617269756d31ULL;
constexpr std::uint64_t kStarCatalogue = 0x7374656c6c617231ULL;
constexpr std::uint64_t kMarksStream = 0x6d61726b73303031ULL;
// Mixed with the frame's seed to give noise and hits separate random sequences: another number of
// hits leaves the noise of the pixels as it was.
constexpr std::uint64_t kNoiseStream = 1;
constexpr std::uint64_t kCosmicStream = 2;

// Peak heights of a pixel at the profile centre per second of exposure [ADU/s], for sigma_ref.
constexpr double kFlatPeakRate = 1000.0;
// Holds at kLambdaRef_A, at the blaze peak and for a flux scale of 1; make_frame() applies the
// colour, blaze and scale factors.
constexpr double kStarPeakRate = 15.0;
constexpr double kLampContinuumRate = 0.5;

// std::to_chars ignores the locale, so the tables get a decimal point everywhere. The text must
// fit the 64-character buffer.
std::string fixed(double value, int decimals) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return std::string(buffer, result.ptr);
}

// Gives the fewest digits that read back as the same double, so a reader of the tables can rebuild
// the polynomials without rounding loss.
std::string shortest(double value) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
long days_from_civil(long y, int m, int d) {
  // The year is taken to start in March, which puts the leap day at its very end; January and
  // February therefore belong to the year before. For 1970-01-01 this gives year 1969, day 306 of
  // that year, and the final sum 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  // Integer division truncates towards zero, so negative years are shifted first to get the floor.
  long era = (y >= 0 ? y : y - 399) / 400;
  long yoe = y - era * 400;
  long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Inverse of days_from_civil(), with the same March-based year. Day 0 gives day 306 and month
// index 10 of year 1969; the month becomes January, and the last line moves the year on to 1970.
void civil_from_days(long z, long& y, int& m, int& d) {
  z += 719468;
  long era = (z >= 0 ? z : z - 146096) / 146097;
  long doe = z - era * 146097;
  long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = yoe + era * 400;
  long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y += m <= 2;
}

bool parse_digits(std::string_view text, long& value) {
  if (text.empty()) return false;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars accepts a leading minus sign, so each character is tested as well; otherwise "-5"
  // would pass as a two-digit field.
  return result.ec == std::errc() && result.ptr == text.data() + text.size() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Accepts exactly YYYY-MM-DD. The outputs are written only on success, so a caller's values
// survive a failed parse.
bool parse_date(std::string_view date, long& y, int& m, int& d) {
  long yy = 0, mm = 0, dd = 0;
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return false;
  if (!parse_digits(date.substr(0, 4), yy) || !parse_digits(date.substr(5, 2), mm) ||
      !parse_digits(date.substr(8, 2), dd))
    return false;
  if (mm < 1 || mm > 12 || dd < 1) return false;
  long y2 = 0;
  int m2 = 0, d2 = 0;
  // Converting to a day number and back normalises an impossible day: 2026-02-30 comes back as
  // 2026-03-02, differs from the input and is refused. This spares a table of month lengths and
  // leap-year rules.
  civil_from_days(days_from_civil(yy, static_cast<int>(mm), static_cast<int>(dd)), y2, m2, d2);
  if (y2 != yy || m2 != mm || d2 != dd) return false;  // 2026-02-30 and the like
  y = yy;
  m = static_cast<int>(mm);
  d = static_cast<int>(dd);
  return true;
}

// Seconds of the day of "hh:mm:ss" or "hh:mm:ss.fff".
bool parse_time(std::string_view time, double& seconds) {
  // The length test comes first because the indexing and the substr() calls below rely on at least
  // eight characters.
  if (time.size() < 8 || time[2] != ':' || time[5] != ':') return false;
  long h = 0, mi = 0;
  if (!parse_digits(time.substr(0, 2), h) || !parse_digits(time.substr(3, 2), mi)) return false;
  std::string_view sec = time.substr(6);
  long whole = 0;
  std::string_view whole_text = sec.substr(0, 2);
  if (!parse_digits(whole_text, whole)) return false;
  double fraction = 0.0;
  if (sec.size() > 2) {
    if (sec[2] != '.' || sec.size() == 3) return false;
    long digits = 0;
    std::string_view frac_text = sec.substr(3);
    // Nine digits at most keep the number within a 32-bit long. For ".25" digits is 25 and scale
    // 100, which gives 0.25; a leading zero counts too, so ".05" is 5 / 100.
    if (frac_text.size() > 9 || !parse_digits(frac_text, digits)) return false;
    double scale = 1.0;
    for (std::size_t i = 0; i < frac_text.size(); ++i) scale *= 10.0;
    fraction = digits / scale;
  }
  // Second 60 is refused, so a leap second cannot be given.
  if (h > 23 || mi > 59 || whole > 59) return false;
  seconds = h * 3600.0 + mi * 60.0 + whole + fraction;
  return true;
}

std::string two(long v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// Date and time texts `offset_s` whole seconds after a valid start.
void shift_time(const std::string& date, const std::string& time, long offset_s, std::string& new_date,
                std::string& new_time) {
  long y = 0;
  int m = 0, d = 0;
  double seconds = 0;
  parse_date(date, y, m, d);
  parse_time(time, seconds);
  // A fraction of a second in the start is dropped, and the new time has whole seconds. Offsets
  // must not be negative, since / and % below would then give a negative time of day. From
  // 23:50:00, 1200 s later is 87000 s: one day on, with 600 s left, so 00:10:00.
  long total = static_cast<long>(std::floor(seconds)) + offset_s;
  long day = days_from_civil(y, m, d) + total / 86400;
  total %= 86400;
  civil_from_days(day, y, m, d);
  new_date = std::to_string(y) + "-" + two(m) + "-" + two(d);
  new_time = two(total / 3600) + ":" + two(total / 60 % 60) + ":" + two(total % 60);
}

// Used by make_frame() when the given exposure is negative; zero is a real value and is kept.
double default_exposure(FrameKind kind) {
  switch (kind) {
    case FrameKind::Bias: return 0.0;
    case FrameKind::Flat: return 20.0;
    case FrameKind::Lamp: return 60.0;
    case FrameKind::Star: return 900.0;
  }
  return 0.0;
}

std::string default_object(FrameKind kind) {
  switch (kind) {
    case FrameKind::Bias: return "Bias";
    case FrameKind::Flat: return "Flat";
    case FrameKind::Lamp: return "ThAr";
    case FrameKind::Star: return "SynStarA";
  }
  return {};
}

// sin(a)/a tends to 1 at a = 0, where the quotient itself would be 0/0.
double sinc2(double a) {
  if (std::fabs(a) < 1e-12) return 1.0;
  double s = det_sin(a) / a;
  return s * s;
}

// A catalogue line in ln(lambda) cell i, or nothing when the cell is empty.
struct CatalogueLine {
  double lambda_A = 0;
  double strength = 0;  // lamp: peak pixel height per second [ADU/s]; star: depth
  double width_kms = 0;  // star: intrinsic Gaussian sigma [km/s]
};

// The line depends on kind and cell alone, so two orders or two frames that cover the same
// wavelength see the same line. Any kind other than Lamp reads the star catalogue.
std::optional<CatalogueLine> catalogue_cell(FrameKind kind, long cell) {
  std::uint64_t salt = kind == FrameKind::Lamp ? kLampCatalogue : kStarCatalogue;
  Pcg32 rng(mix_seed(salt, static_cast<std::uint64_t>(cell)));
  // The four draws come in a fixed order before the cell is tested for being empty. Reordering
  // them, or adding one in between, would change the whole catalogue.
  double occupied = rng.uniform();
  double position = rng.uniform();
  double a = rng.uniform();
  double b = rng.uniform();
  CatalogueLine line;
  // The position moves the line within its cell. Cells are equal in ln(lambda), so their width
  // grows with wavelength: at 5500 A one covers 5500 / 1400, about 3.9 A.
  line.lambda_A = det_exp((static_cast<double>(cell) + position) / kCellsPerLnLambda);
  if (kind == FrameKind::Lamp) {
    if (occupied > 0.75) return std::nullopt;
    // Peak heights from 150 to 30000 ADU in 60 s, most lines faint.
    line.strength = 150.0 * det_exp(a * a * 5.3) / 60.0;
  } else {
    if (occupied > 0.8) return std::nullopt;
    // Squaring the draw favours shallow lines: a = 0.5 gives a depth of 0.21, a = 1 the limit of
    // 0.75. With the depth below 1, a line cannot turn the flux negative.
    line.strength = 0.03 + 0.72 * a * a;
    line.width_kms = 2.5 + 4.0 * b;
  }
  return line;
}

int default_cosmic_count(const FrameOptions& o) {
  // The count scales with the area relative to 512 x 512 pixels and grows with exposure. At that
  // size a bias gets 1 hit and a 900 s exposure 1 + 9 = 10.
  double area = static_cast<double>(o.width_px) * o.height_px / 262144.0;
  return static_cast<int>(std::floor((1.0 + 3.0 * o.exposure_s / 300.0) * area + 0.5));
}

// Needs options that passed check_options() and had their defaults filled in: the MJD is
// dereferenced without a test, and the header must state the values really used. FITS demands that
// SIMPLE, BITPIX, NAXIS, NAXIS1 and NAXIS2 come first, in this order.
void add_cards(Frame& frame) {
  const FrameOptions& o = frame.options;
  std::vector<std::string>& c = frame.cards;
  c.push_back(card_logical("SIMPLE", true, "file conforms to FITS standard"));
  c.push_back(card_integer("BITPIX", o.bitpix, "number of bits per data pixel"));
  c.push_back(card_integer("NAXIS", 2, "number of data axes"));
  c.push_back(card_integer("NAXIS1", o.width_px, "columns (dispersion direction)"));
  c.push_back(card_integer("NAXIS2", o.height_px, "rows (orders stacked)"));
  // FITS 16-bit integers are signed; the offset of 32768 lets them carry the range 0 to 65535.
  if (o.bitpix == 16) {
    c.push_back(card_integer("BZERO", 32768, "physical value = stored value + BZERO"));
    c.push_back(card_integer("BSCALE", 1, "physical value scale"));
  }
  c.push_back(card_string("OBJECT", o.object, "object name"));
  c.push_back(card_string("IMAGETYP", image_type(o.kind), "type of exposure"));
  c.push_back(card_string("DATE-OBS", o.date_obs, "UT date of the start of the exposure"));
  c.push_back(card_string("UT", o.ut, "UT of the start of the exposure"));
  c.push_back(card_real("MJD-OBS", *mjd_of(o.date_obs, o.ut), "MJD of the start of the exposure"));
  c.push_back(card_real("EXPTIME", o.exposure_s, "exposure time [s]"));
  c.push_back(card_real("GAIN", 1.0, "[e-/ADU]"));
  c.push_back(card_real("RDNOISE", o.read_noise_adu, "read noise [e-]"));
  c.push_back(card_string("ORIGIN", "echelle-synth", "synthetic echelle frame"));
  c.push_back(card_string("SYNKIND", kind_name(o.kind), "kind of synthetic frame"));
  c.push_back(card_unsigned("SYNSEED", o.seed, "seed of noise and cosmic-ray hits"));
  c.push_back(card_logical("SYNNOISE", o.noise, "noise and cosmic-ray hits added"));
  c.push_back(card_integer("SYNORDS", o.order_count, "number of orders"));
  c.push_back(card_real("SYNBIAS", o.bias_adu, "bias level [ADU]"));
  if (o.kind == FrameKind::Star) c.push_back(card_real("SYNVELO", o.velocity_kms, "radial velocity [km/s]"));
}

}  // namespace

std::string_view kind_name(FrameKind kind) {
  switch (kind) {
    case FrameKind::Bias: return "bias";
    case FrameKind::Flat: return "flat";
    case FrameKind::Lamp: return "lamp";
    case FrameKind::Star: return "star";
  }
  return {};
}

std::string_view image_type(FrameKind kind) {
  switch (kind) {
    case FrameKind::Bias: return "zero";
    case FrameKind::Flat: return "flat";
    case FrameKind::Lamp: return "comp";
    case FrameKind::Star: return "object";
  }
  return {};
}

// Inverse of kind_name(), so both share one set of words. The match is exact, including case.
std::optional<FrameKind> parse_kind(std::string_view text) {
  for (FrameKind k : {FrameKind::Bias, FrameKind::Flat, FrameKind::Lamp, FrameKind::Star})
    if (text == kind_name(k)) return k;
  return std::nullopt;
}

// MJD counts days from 1858-11-17, so 2000-01-01 at 12:00:00 gives 51544.5. An empty result means
// that the date or the time is malformed; check_options() relies on this to test them one at a
// time.
std::optional<double> mjd_of(std::string_view date, std::string_view time) {
  long y = 0;
  int m = 0, d = 0;
  double seconds = 0;
  if (!parse_date(date, y, m, d) || !parse_time(time, seconds)) return std::nullopt;
  return static_cast<double>(days_from_civil(y, m, d) - days_from_civil(1858, 11, 17)) + seconds / 86400.0;
}

// Maps columns 1 to width_px onto -1 to +1, with 0 at the middle of the frame. A width of 512 has
// its centre at 256.5 and a half range of 255.5. The order polynomials are written in this
// variable, so their coefficients do not depend on the width.
double Geometry::u(double x) const { return (x - 0.5 * (width_px + 1)) / (0.5 * (width_px - 1)); }

// The order is 1-based and must exist; here and in the methods below it is not checked. x may be
// fractional or lie slightly outside the frame.
double Geometry::centre_y(int order, double x) const {
  const double* t = orders[order - 1].trace_px;
  double v = u(x);
  return t[0] + v * (t[1] + v * (t[2] + v * t[3]));
}

// Even in u: the profile is narrowest at the middle column and widens equally towards both sides.
double Geometry::sigma(int order, double x) const {
  const double* s = orders[order - 1].sigma_px;
  double v = u(x);
  return s[0] + s[1] * v * v;
}

double Geometry::wavelength(int order, double x) const {
  const double* w = orders[order - 1].wave_A;
  double v = u(x);
  return w[0] + v * (w[1] + v * w[2]);
}

// Derivative of wavelength() by column, in A per pixel. The chain rule brings in the division by
// the half range, because the polynomial is in u and not in x.
double Geometry::dispersion(int order, double x) const {
  const double* w = orders[order - 1].wave_A;
  return (w[1] + 2.0 * w[2] * u(x)) / (0.5 * (width_px - 1));
}

// Inverse of wavelength(). The result may lie off the frame, which make_frame() uses for lines
// whose wings alone reach it. At the order's central wavelength delta is 0 and the middle column
// comes out exactly.
double Geometry::column_of(int order, double lambda_A) const {
  const double* w = orders[order - 1].wave_A;
  // Root of w2 u^2 + w1 u + (w0 - lambda) = 0 near u = 0, in the form without cancellation.
  double delta = lambda_A - w[0];
  double v = 2.0 * delta / (w[1] + std::sqrt(w[1] * w[1] + 4.0 * w[2] * delta));
  return 0.5 * (width_px + 1) + v * 0.5 * (width_px - 1);
}

// Relative efficiency, 1 at the blaze centre. One unit of u away from it the value is
// sinc^2(0.55*pi), about 0.33.
double Geometry::blaze(int order, double x) const {
  return sinc2(kBlazeWidth * kPi * (u(x) - orders[order - 1].blaze_centre_u));
}

Geometry make_geometry(int width_px, int height_px, int order_count) {
  if (width_px < 16 || height_px < 16 || width_px > 16384 || height_px > 16384)
    throw std::invalid_argument("frame size must be 16 to 16384 pixels a side");
  if (order_count < 1 || order_count > 100) throw std::invalid_argument("order count must be 1 to 100");
  Geometry g;
  g.width_px = width_px;
  g.height_px = height_px;
  const int n = order_count;
  const double h = height_px;
  // Orders drift by up to 3.5 % of the height over the frame: leave that, six widths and two rows at each edge,
  // so that every order lies wholly (to 1e-9 of its signal) on the frame.
  double sigma = 2.0;
  // Sigma sets the margin, the margin sets the spacing and the spacing sets sigma, so the three
  // are iterated. For 512 rows and 10 orders sigma goes from 2.0 to 2.87 and then settles at 2.81.
  double margin = 0, base_spacing = 0;
  for (int iteration = 0; iteration < 4; ++iteration) {
    margin = 0.035 * h + 6.0 * sigma + 2.0;
    double room = h - 2.0 * margin;
    // The spacing factors 1 + grow used below average 1.3, so n - 1 spacings fill the room exactly
    // and the last order's centre lands at h - margin. If the growth there is changed, this 1.3
    // must follow.
    base_spacing = n > 1 ? room / (1.3 * (n - 1)) : room;
    sigma = std::clamp(0.075 * base_spacing, 1.0, 3.0);
  }
  if (h - 2.0 * margin <= 0 || (n > 1 && base_spacing < 9.0))
    throw std::invalid_argument("the frame is too low for " + std::to_string(n) + " orders");
  g.sigma_ref_px = sigma;
  // A single order has no spacing to share out and sits at mid-height.
  double centre = n > 1 ? margin : 0.5 * (h + 1);
  for (int k = 1; k <= n; ++k) {
    double f = n > 1 ? static_cast<double>(k - 1) / (n - 1) : 0.0;
    OrderGeometry o;
    o.index = k;
    o.echelle_order = static_cast<int>(kLowestEchelleOrder) + (n - k);
    o.trace_px[0] = centre;
    // The largest drift is at the left edge of the top order, where u = -1 and f = 1: -0.014 -
    // 0.019 - 0.002 = -0.035 of the height, the 3.5 % that the margin allows for.
    o.trace_px[1] = h * (0.010 + 0.004 * f);
    o.trace_px[2] = -h * (0.016 + 0.003 * f);
    o.trace_px[3] = h * 0.002;
    o.sigma_px[0] = sigma * (1.0 + 0.05 * f);
    o.sigma_px[1] = 0.12 * o.sigma_px[0];
    double m = o.echelle_order;
    double w0 = kGratingConstant_A / m;
    o.wave_A[0] = w0;
    // Neighbouring orders lie about w0 / m apart, and this term makes an order span 1.15 times
    // that, so they overlap. Order 50 runs from 5933.4 to 6071.4 A and order 51 ends near 5951 A;
    // a line in the shared range appears in both.
    o.wave_A[1] = 0.575 * w0 / m;
    o.wave_A[2] = 0.02 * w0 / m;
    o.blaze_centre_u = 0.06 * (k - 0.5 * (n + 1)) / n;
    g.orders.push_back(o);
    if (k < n) {
      // Spacings grow by 60 % from the bottom (blue) to the top (red) order.
      double grow = n > 2 ? 0.6 * (k - 1) / (n - 2) : 0.3;
      centre += base_spacing * (1.0 + grow);
    }
  }
  return g;
}

// Returns the first fault as text, or an empty string when the options can be used. A negative
// exposure time or cosmic-ray count passes, because it asks for the default.
std::string check_options(const FrameOptions& o) {
  if (o.width_px < 16 || o.height_px < 16 || o.width_px > 16384 || o.height_px > 16384)
    return "frame size must be 16 to 16384 pixels a side";
  if (o.order_count < 1 || o.order_count > 100) return "order count must be 1 to 100";
  if (o.bitpix != 16 && o.bitpix != -32) return "BITPIX must be 16 or -32";
  // isfinite() is needed besides the range test: every ordered comparison with NaN is false, so
  // NaN would slip through.
  if (!std::isfinite(o.velocity_kms) || std::fabs(o.velocity_kms) > 3000.0)
    return "velocity must be within +-3000 km/s";
  if (!std::isfinite(o.exposure_s) || o.exposure_s > 1e6) return "exposure time must be at most 1e6 s";
  if (!std::isfinite(o.flux_scale) || o.flux_scale < 0 || o.flux_scale > 10) return "flux scale must be 0 to 10";
  if (!std::isfinite(o.bias_adu) || o.bias_adu < 0 || o.bias_adu > 30000) return "bias must be 0 to 30000 ADU";
  if (!std::isfinite(o.read_noise_adu) || o.read_noise_adu < 0 || o.read_noise_adu > 1000)
    return "read noise must be 0 to 1000 ADU";
  if (o.cosmic_count > 100000) return "at most 100000 cosmic-ray hits";
  // The other half is a fixed valid text here and in the next test, so a failure points to the one
  // field that caused it.
  if (!mjd_of(o.date_obs, "00:00:00")) return "DATE-OBS must be a valid date YYYY-MM-DD";
  if (!mjd_of("2000-01-01", o.ut)) return "UT must be a time hh:mm:ss";
  for (char ch : o.object)
    if (ch < 0x20 || ch > 0x7e) return "OBJECT must be printable ASCII";
  if (o.object.size() > 68) return "OBJECT must be at most 68 characters";
  try {
    // A trial run, since whether the orders fit the height is known only after the spacing has
    // been worked out.
    make_geometry(o.width_px, o.height_px, o.order_count);
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return {};
}

Frame make_frame(const FrameOptions& options) {
  std::string fault = check_options(options);
  if (!fault.empty()) throw std::invalid_argument(fault);
  Frame frame;
  FrameOptions& o = frame.options;
  o = options;
  // Defaults are written into the frame's own copy of the options, so that cards and tables report
  // what was used instead of the placeholder.
  if (o.exposure_s < 0) o.exposure_s = default_exposure(o.kind);
  if (o.object.empty()) o.object = default_object(o.kind);
  // Flats, lamps and bias frames do not move with the star; a velocity of zero makes the Doppler
  // factor 1 for lamp lines.
  if (o.kind != FrameKind::Star) o.velocity_kms = 0.0;
  frame.geometry = make_geometry(o.width_px, o.height_px, o.order_count);
  const Geometry& g = frame.geometry;
  const int w = o.width_px;
  const int h = o.height_px;
  const int n = o.order_count;
  const auto npix = static_cast<std::size_t>(w) * h;

  // Integrated signal of a profile whose centre pixel would peak at `peak` for the reference width.
  const double peak_to_signal = std::sqrt(2.0 * kPi) * g.sigma_ref_px;
  const double doppler = 1.0 + o.velocity_kms / kSpeedOfLight_kms;
  const double sigma_instr_px = kInstrumentalFwhm_px / kFwhmPerSigma;

  // These three arrays hold one row of w columns per order, at index (k - 1) * w + (x - 1).
  // spectra_text() reads them with the same formula.
  frame.counts_adu.assign(static_cast<std::size_t>(n) * w, 0.0);
  frame.continuum_adu.assign(static_cast<std::size_t>(n) * w, 0.0);
  frame.wavelength_A.assign(static_cast<std::size_t>(n) * w, 0.0);
  for (int k = 1; k <= n; ++k) {
    double* counts = &frame.counts_adu[static_cast<std::size_t>(k - 1) * w];
    double* continuum = &frame.continuum_adu[static_cast<std::size_t>(k - 1) * w];
    double* wavelength = &frame.wavelength_A[static_cast<std::size_t>(k - 1) * w];
    for (int x = 1; x <= w; ++x) {
      double lambda = g.wavelength(k, x);
      wavelength[x - 1] = lambda;
      double blaze = g.blaze(k, x);
      double c = 0.0;
      switch (o.kind) {
        case FrameKind::Bias: break;
        case FrameKind::Flat: {
          double r = lambda / kLambdaRef_A;
          c = kFlatPeakRate * o.exposure_s * peak_to_signal * r * r * blaze;
          break;
        }
        case FrameKind::Lamp: c = kLampContinuumRate * o.exposure_s * peak_to_signal * blaze; break;
        case FrameKind::Star: {
          double r = kLambdaRef_A / lambda;
          // Falls as lambda^-1.5 from the reference wavelength: at 6000 A the factor is about
          // 0.88. The flat above rises instead, by 1.19 at 6000 A.
          c = kStarPeakRate * o.exposure_s * o.flux_scale * peak_to_signal * r * std::sqrt(r) * blaze;
          break;
        }
      }
      continuum[x - 1] = c;
      counts[x - 1] = c;
    }
    // Bias and flat frames have no lines, so their counts stay equal to the continuum.
    if (o.kind != FrameKind::Lamp && o.kind != FrameKind::Star) continue;

    // Lines whose profile reaches the order: observed range widened by the profile reach, mapped to rest frame.
    double lo = g.wavelength(k, 0.5) - 12.0 * g.dispersion(k, 0.5);
    double hi = g.wavelength(k, w + 0.5) + 12.0 * g.dispersion(k, w + 0.5);
    // The catalogue is in rest wavelengths, so the observed limits are divided by the Doppler
    // factor. Both ends round down, which takes in cells that are covered partly; the exact test
    // on lambda_obs follows in the loop. A rest wavelength of 6000 A falls in cell 12179.
    long first = static_cast<long>(std::floor(det_log(lo / doppler) * kCellsPerLnLambda));
    long last = static_cast<long>(std::floor(det_log(hi / doppler) * kCellsPerLnLambda));
    std::vector<double> factor(static_cast<std::size_t>(w), 1.0);  // star: product of (1 - depth * profile)
    std::vector<double> emission(static_cast<std::size_t>(w), 0.0);
    for (long cell = first; cell <= last; ++cell) {
      std::optional<CatalogueLine> line = catalogue_cell(o.kind, cell);
      if (!line) continue;
      double lambda_obs = line->lambda_A * doppler;
      if (lambda_obs < lo || lambda_obs > hi) continue;
      double centre = g.column_of(k, lambda_obs);
      double sigma = sigma_instr_px;
      if (o.kind == FrameKind::Star) {
        double intrinsic_px = line->width_kms / kSpeedOfLight_kms * lambda_obs / g.dispersion(k, centre);
        // Convolving two Gaussians adds their variances. At the middle of order 50 on a 512-column
        // frame, 4 km/s is about 0.30 px, which widens the instrumental 1.06 px to 1.10 px.
        sigma = std::sqrt(sigma * sigma + intrinsic_px * intrinsic_px);
      }
      // For a lamp this is a signal summed over the cross profile, before the blaze; for a star it
      // is a depth without unit. frame.lines stores it with that same double meaning.
      double strength = o.kind == FrameKind::Lamp ? line->strength * o.exposure_s * peak_to_signal : line->strength;
      // The limits are clipped to the frame. For a centre far outside x0 exceeds x1, and the loop
      // below does nothing.
      int x0 = std::max(1, static_cast<int>(std::floor(centre - kProfileReach * sigma)));
      int x1 = std::min(w, static_cast<int>(std::ceil(centre + kProfileReach * sigma)));
      for (int x = x0; x <= x1; ++x) {
        double profile = mean_gaussian(x - 0.5, x + 0.5, centre, sigma);
        if (o.kind == FrameKind::Lamp)
          emission[x - 1] += strength * profile;
        else
          factor[x - 1] *= 1.0 - strength * profile;
      }
      // A line centred off the frame still adds its wing to the counts but is left out of the
      // table. A line in the overlap of two orders is listed once for each.
      if (centre >= 0.5 && centre < w + 0.5)
        frame.lines.push_back({k, centre, lambda_obs, line->lambda_A, strength, sigma});
    }
    for (int x = 1; x <= w; ++x) {
      // Lamp lines still need the blaze, which the continuum already contains. Star lines scale
      // the blazed continuum, so multiplying by the blaze again would count it twice.
      if (o.kind == FrameKind::Lamp)
        counts[x - 1] += emission[x - 1] * g.blaze(k, x);
      else
        counts[x - 1] *= factor[x - 1];
    }
  }

  // The two-dimensional model: every order spread over the rows by its pixel-integrated Gaussian.
  frame.model_adu.assign(npix, o.bias_adu);
  for (int k = 1; k <= n; ++k) {
    for (int x = 1; x <= w; ++x) {
      double signal = frame.counts(k, x);
      if (signal == 0.0) continue;
      double yc = g.centre_y(k, x);
      double sigma = g.sigma(k, x);
      int y0 = std::max(1, static_cast<int>(std::floor(yc - kProfileReach * sigma)));
      int y1 = std::min(h, static_cast<int>(std::ceil(yc + kProfileReach * sigma)));
      // Each pixel gets the difference of the error function at its two edges; neighbours share an edge.
      const double s = std::sqrt(2.0) * sigma;
      // The differences over the rows telescope, so an order that lies wholly on the frame keeps
      // its full signal in the column sum however its centre falls between pixels.
      double lower = det_erf((y0 - 0.5 - yc) / s);
      for (int y = y0; y <= y1; ++y) {
        double upper = det_erf((y + 0.5 - yc) / s);
        frame.model_adu[static_cast<std::size_t>(y - 1) * w + (x - 1)] += signal * (0.5 * (upper - lower));
        lower = upper;
      }
    }
  }

  frame.pixels.resize(npix);
  // Without noise there are no hits either, and frame.cosmics stays empty. Float output then keeps
  // the model unrounded, while 16-bit output is rounded and clipped.
  if (!o.noise) {
    for (std::size_t i = 0; i < npix; ++i) {
      double v = frame.model_adu[i];
      if (o.bitpix == 16) v = std::clamp(std::floor(v + 0.5), 0.0, 65535.0);
      frame.pixels[i] = static_cast<float>(v);
    }
  } else {
    // The hits first (their own random stream), then one pass over the pixels that adds noise and hits.
    Pcg32 rays(mix_seed(o.seed, kCosmicStream));
    // A negative count selects the default; zero really means no hits.
    int hits = o.cosmic_count >= 0 ? o.cosmic_count : default_cosmic_count(o);
    static const int kStep[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
    for (int i = 0; i < hits; ++i) {
      int x = 1 + static_cast<int>(rays.uniform() * w);
      int y = 1 + static_cast<int>(rays.uniform() * h);
      int length = 1 + static_cast<int>(rays.uniform() * 3);
      int direction = static_cast<int>(rays.uniform() * 8);
      for (int j = 0; j < length; ++j) {
        // The height is drawn even for a step that falls off the frame, so the hits that follow do
        // not depend on where a track is cut.
        double adu = 400.0 + 3600.0 * rays.uniform();
        if (x >= 1 && x <= w && y >= 1 && y <= h) frame.cosmics.push_back({x, y, adu});
        x += kStep[direction][0];
        y += kStep[direction][1];
      }
    }
    // Hit pixels in pixel order; hits on one pixel keep the order in which they were made.
    std::vector<std::pair<std::size_t, double>> added;
    for (const CosmicHit& c : frame.cosmics)
      added.push_back({static_cast<std::size_t>(c.y_px - 1) * w + (c.x_px - 1), c.adu});
    std::stable_sort(added.begin(), added.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    Pcg32 noise(mix_seed(o.seed, kNoiseStream));
    auto next = added.begin();
    for (std::size_t i = 0; i < npix; ++i) {
      // Photon noise applies to the light alone, not to the bias level. At a gain of 1 e-/ADU the
      // signal in ADU is also the electron count that the Poisson draw needs.
      double signal = frame.model_adu[i] - o.bias_adu;
      double value = o.bias_adu + noise.poisson(signal) + o.read_noise_adu * noise.normal();
      // Works as a merge: the hits are sorted by pixel index, so the iterator only moves forward,
      // and the loop takes several hits on one pixel together. Adding them before rounding and
      // clipping lets a hit saturate the pixel.
      for (; next != added.end() && next->first == i; ++next) value += next->second;
      frame.pixels[i] = static_cast<float>(std::clamp(std::floor(value + 0.5), 0.0, 65535.0));
    }
  }
  add_cards(frame);
  return frame;
}

std::string fits_bytes(const Frame& frame) {
  return fits_image_bytes(frame.cards, frame.options.bitpix, frame.pixels);
}

// Gives the order geometry twice: as coefficients at full precision, from which any position can
// be computed, and as a table per column rounded to six decimals.
std::string traces_text(const Frame& frame) {
  const Geometry& g = frame.geometry;
  const int n = frame.options.order_count;
  std::string t;
  t += "# echelle-synth traces. 1-based FITS pixels: pixel (x,y) covers x-0.5..x+0.5, y-0.5..y+0.5; order 1 lowest.\n";
  t += "# u = (x - " + shortest(0.5 * (g.width_px + 1)) + ") / " + shortest(0.5 * (g.width_px - 1)) +
       "; y_k(x) = t0 + t1*u + t2*u^2 + t3*u^3; sigma_k(x) = s0 + s2*u^2 (Gaussian cross profile) [px]\n";
  t += "# order <k> <m> <t0> <t1> <t2> <t3> <s0> <s2>: one line per order, m = echelle order number\n";
  t += "# then one line per column: x y_1 .. y_" + std::to_string(n) + " sigma_1 .. sigma_" + std::to_string(n) +
       "\n";
  for (const OrderGeometry& o : g.orders) {
    t += "# order " + std::to_string(o.index) + " " + std::to_string(o.echelle_order);
    for (double v : o.trace_px) t += " " + shortest(v);
    for (double v : o.sigma_px) t += " " + shortest(v);
    t += "\n";
  }
  for (int x = 1; x <= g.width_px; ++x) {
    t += std::to_string(x);
    for (int k = 1; k <= n; ++k) t += " " + fixed(g.centre_y(k, x), 6);
    for (int k = 1; k <= n; ++k) t += " " + fixed(g.sigma(k, x), 6);
    t += "\n";
  }
  return t;
}

// Rows run through the columns of order 1, then order 2 and so on, as the arrays are stored. A
// bias frame still gets its rows, with zero counts.
std::string spectra_text(const Frame& frame) {
  const Geometry& g = frame.geometry;
  const FrameOptions& o = frame.options;
  std::string t;
  t += "# echelle-synth spectra of a " + std::string(kind_name(o.kind)) + " frame: seed " + std::to_string(o.seed) +
       ", velocity " + shortest(o.velocity_kms) + " km/s, bias " + shortest(o.bias_adu) + " ADU, read noise " +
       shortest(o.read_noise_adu) + " ADU, gain 1 e-/ADU, exposure " + shortest(o.exposure_s) + " s\n";
  t += "# u = (x - " + shortest(0.5 * (g.width_px + 1)) + ") / " + shortest(0.5 * (g.width_px - 1)) +
       "; lambda_k(x) = w0 + w1*u + w2*u^2 [Angstrom, observed, at the pixel centre]\n";
  t += "# blaze_k(x) = sinc^2(" + shortest(kBlazeWidth) + "*pi*(u - ub)), sinc(a) = sin(a)/a\n";
  t += "# order <k> <m> <w0> <w1> <w2> <ub>: one line per order\n";
  t += "# then one line per order and column: k x wavelength_A counts_adu continuum_adu\n";
  t += "#   counts: noiseless signal of order k at column x summed over the whole cross profile [ADU above bias];\n";
  t += "#   continuum: the same without spectral lines\n";
  for (const OrderGeometry& og : g.orders) {
    t += "# order " + std::to_string(og.index) + " " + std::to_string(og.echelle_order);
    for (double v : og.wave_A) t += " " + shortest(v);
    t += " " + shortest(og.blaze_centre_u) + "\n";
  }
  for (int k = 1; k <= o.order_count; ++k) {
    for (int x = 1; x <= g.width_px; ++x) {
      std::size_t i = static_cast<std::size_t>(k - 1) * g.width_px + (x - 1);
      t += std::to_string(k) + " " + std::to_string(x) + " " + fixed(frame.wavelength_A[i], 6) + " " +
           fixed(frame.counts_adu[i], 4) + " " + fixed(frame.continuum_adu[i], 4) + "\n";
    }
  }
  return t;
}

std::string lines_text(const Frame& frame) {
  std::string t;
  t += "# echelle-synth spectral lines centred on the frame (" + std::string(kind_name(frame.options.kind)) +
       "), one line each: k x_centre_px lambda_obs_A lambda_rest_A strength sigma_px\n";
  t += "#   line profile along x: Gaussian of sigma_px, averaged over each column; strength is its peak height:\n";
  t += "#   lamp: counts [ADU summed over the cross profile] before the blaze, counts_k(x) = blaze_k(x) *\n";
  t += "#   (continuum + sum of strength * profile); star: depth, counts_k(x) = continuum_k(x) * product of\n";
  t += "#   (1 - strength * profile). lambda_obs = lambda_rest * (1 + v/c), c = 299792.458 km/s\n";
  for (const SpectralLine& l : frame.lines) {
    t += std::to_string(l.order) + " " + fixed(l.centre_px, 6) + " " + fixed(l.lambda_obs_A, 6) + " " +
         fixed(l.lambda_rest_A, 6) + " " + fixed(l.strength, 6) + " " + fixed(l.sigma_px, 6) + "\n";
  }
  return t;
}

// Lists bright, isolated lamp lines as order, column and rest wavelength, with the column moved
// off the true centre. Frames of another kind give an empty text.
std::string dispersion_marks_text(const Frame& lamp) {
  if (lamp.options.kind != FrameKind::Lamp) return {};
  const int width = lamp.options.width_px;
  std::string t;
  std::uint64_t number = 0;
  for (std::size_t i = 0; i < lamp.lines.size(); ++i) {
    const SpectralLine& l = lamp.lines[i];
    // The stored strength is taken before the blaze, so it is scaled to what the frame shows. With
    // sigma 2.81 px the faintest 60 s line has about 1057 ADU: it passes at the blaze peak but not
    // at the edge, where about 345 ADU are left.
    const double peak = l.strength * lamp.geometry.blaze(l.order, l.centre_px);
    if (peak < 1000.0 || l.centre_px < 15.0 || l.centre_px > width - 14.0) continue;
    bool alone = true;
    for (std::size_t j = 0; j < lamp.lines.size() && alone; ++j)
      alone = j == i || lamp.lines[j].order != l.order || std::fabs(lamp.lines[j].centre_px - l.centre_px) >= 8.0;
    if (!alone) continue;
    // The number advances for accepted lines only. Changing the selection above therefore also
    // changes the shifts of the marks that follow.
    Pcg32 earlier(mix_seed(kMarksStream, ++number));
    // For a draw between 0 and 1 the shift is 0.3 to 0.9 px to the right: a line at 200.000 with a
    // draw of 0.5 is written as 200.600.
    const double x = l.centre_px + 0.6 + 0.6 * (earlier.uniform() - 0.5);
    t += std::to_string(l.order) + ",\"" + fixed(x, 3) + "\",\"" + fixed(l.lambda_rest_A, 4) + "\"\n";
  }
  return t;
}

// Hits stand in the order in which they were made, not in pixel order, and a pixel hit twice has
// two lines. A frame without hits gives just the header.
std::string cosmics_text(const Frame& frame) {
  std::string t;
  t += "# echelle-synth cosmic-ray hits, one pixel a line: x y adu (added before rounding and clipping to "
       "0..65535)\n";
  for (const CosmicHit& c : frame.cosmics)
    t += std::to_string(c.x_px) + " " + std::to_string(c.y_px) + " " + fixed(c.adu, 3) + "\n";
  return t;
}

// Returns the paths written, or an empty list on failure with the reason in *error, which may be
// null. Files written before the failing one stay on disk.
std::vector<std::filesystem::path> write_frame(const Frame& frame, const std::filesystem::path& folder,
                                               const std::string& stem, std::string* error) {
  // The stem must be a single path component, so that the five files end up directly in the
  // folder.
  if (stem.empty() || stem == "." || stem == ".." || stem.find('/') != std::string::npos ||
      std::any_of(stem.begin(), stem.end(), [](char c) { return c < 0x20 || c == 0x7f; })) {
    if (error) *error = "not a plain file name: \"" + stem + "\"";
    return {};
  }
  // The contents are all built before the first write, so an exception while formatting leaves the
  // folder untouched.
  std::vector<std::pair<std::filesystem::path, std::string>> files = {
      {folder / (stem + ".fits"), fits_bytes(frame)},
      {folder / (stem + ".traces.txt"), traces_text(frame)},
      {folder / (stem + ".spectra.txt"), spectra_text(frame)},
      {folder / (stem + ".lines.txt"), lines_text(frame)},
      {folder / (stem + ".cosmics.txt"), cosmics_text(frame)},
  };
  std::vector<std::filesystem::path> written;
  for (const auto& [path, bytes] : files) {
    // A run over an earlier one replaces its frame, a spectrum, through the pair's write path.
    Result result = path.extension() == ".fits" ? write_output(PairRewrite(path), path, bytes)
                                                : write_file_atomically(path, bytes);
    if (!result) {
      if (error) *error = result.message();
      return {};
    }
    written.push_back(path);
  }
  return written;
}

// Plans one night in time order. Size, order count, noise settings and start time come from the
// base; kind, exposure, object, velocity, flux scale, hit count and seed are replaced for each
// step. Nothing is checked here: make_frame() does that for each plan entry.
std::vector<NightFrame> night_plan(const FrameOptions& base) {
  struct Step {
    const char* stem;
    FrameKind kind;
    long offset_s;
    double exposure_s;
    const char* object;
    double velocity_kms;
    double flux_scale;
  };
  // Offsets count from the start of the night, and each leaves room for the exposure before it:
  // star01 starts at 1200 s and ends at 2100 s, ahead of star02 at 2220 s. Keep this when changing
  // an exposure time.
  static const Step kSteps[] = {
      {"bias01", FrameKind::Bias, 0, 0.0, "Bias", 0, 1},
      {"bias02", FrameKind::Bias, 60, 0.0, "Bias", 0, 1},
      {"bias03", FrameKind::Bias, 120, 0.0, "Bias", 0, 1},
      {"flat01", FrameKind::Flat, 300, 20.0, "Flat", 0, 1},
      {"flat02", FrameKind::Flat, 360, 20.0, "Flat", 0, 1},
      {"flat03", FrameKind::Flat, 420, 20.0, "Flat", 0, 1},
      {"thar01", FrameKind::Lamp, 900, 60.0, "ThAr", 0, 1},
      {"star01", FrameKind::Star, 1200, 900.0, "SynStarA", 14.2, 1.0},
      {"star02", FrameKind::Star, 2220, 900.0, "SynStarA", 14.6, 1.0},
      {"star03", FrameKind::Star, 3300, 1200.0, "SynStarB", -31.5, 0.6},
      {"thar02", FrameKind::Lamp, 4800, 60.0, "ThAr", 0, 1},
  };
  std::vector<NightFrame> plan;
  std::uint64_t number = 0;
  for (const Step& s : kSteps) {
    NightFrame f;
    f.stem = s.stem;
    f.options = base;
    f.options.kind = s.kind;
    f.options.exposure_s = s.exposure_s;
    f.options.object = s.object;
    f.options.velocity_kms = s.velocity_kms;
    f.options.flux_scale = s.flux_scale;
    f.options.cosmic_count = -1;
    // Each exposure gets its own noise and hits from one base seed. The seed follows from the
    // position in the table, so inserting a step changes the noise of the steps after it.
    f.options.seed = mix_seed(base.seed, ++number);
    // A start that is not a valid date and time is left as it is, for check_options() to name.
    if (mjd_of(base.date_obs, base.ut))
      shift_time(base.date_obs, base.ut, s.offset_s, f.options.date_obs, f.options.ut);
    plan.push_back(f);
  }
  return plan;
}

}  // namespace telk::synth
