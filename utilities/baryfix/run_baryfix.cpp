#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/atomic_file.hpp"
#include "common/file_names.hpp"
#include "common/fits_header.hpp"
#include "common/number_text.hpp"
#include "common/spectral_frame.hpp"
#include "common/spectrum_pair.hpp"
#include "common/text_file.hpp"
#include "numlib/include/velocity.h"
#include "platform/files.hpp"
#include "utilities/baryfix/baryfix.hpp"
#include "utilities/shared/header_routines.hpp"

namespace telk::utilities::baryfix {

namespace {

namespace fs = std::filesystem;

struct BuiltInObject {
  const char* name;
  const char* ra_h;
  const char* ra_m;
  const char* ra_s;
  const char* dec_d;
  const char* dec_m;
  const char* dec_s;
};

// Objects observed at SAO with their J2000.0 positions, texts as they are written into the keywords.
constexpr std::array<BuiltInObject, 13> kBuiltInObjects{{
    {"ADS9346A", "14", "41", "00.8520851552", "+57", "57", "28.072889187"},
    {"ADS9346B", "14", "41", "01.5615289568", "+57", "57", "33.112144555"},
    {"IOTPEG", "22", "07", "00.6620572743", "+25", "20", "42.376138495"},
    {"MUCAS", "01", "08", "16.3947", "+54", "55", "13.2264"},
    {"CHIDRA", "18", "21", "03.38255", "+72", "43", "58.2518"},
    {"SIGDRA", "19", "32", "21.5902990", "+69", "39", "40.234737"},
    {"SUN", "0", "0", "0", "0", "0", "0"},
    {"TOI1408", "20", "54", "02.6105000091", "+72", "34", "49.878140741"},
    {"TOI1455", "20", "34", "40.7819655835", "+66", "26", "25.059692972"},
    {"TOI1516", "22", "40", "20.2610255408", "+69", "30", "13.453177380"},
    {"TOI1568", "00", "35", "57.2882268008", "+65", "01", "34.241833516"},
    {"TOI1598", "01", "54", "38.4964071859", "+37", "00", "18.447918095"},
    {"TOI1797", "10", "51", "06.5136673320", "+25", "38", "28.189256748"},
}};

constexpr std::array<Observatory, 9> kObservatories{{
    {"SAO", "SAO RAS  (Russia)", 41.44125, 43.653333333333, 2.07},
    {"TERSKOL", "Terskol  (Russia)", 42.5002777777778, 43.2727777777778, 3.1},
    {"BOAO", "BOAO(South Korea)", 128.976577777778, 36.164775, 1.124},
    {"LASILLA", "ESO-La Silla (2.2m) Chile", -70.7346, -29.2543, 2.335},
    {"PARANAL", "ESO-VLT2 (8m) Chile", -70.403, -24.6254, 2.63543},
    {"CFHT", "CFHT (Hawaii)", -155.4117, 19.827, 4.215},
    {"MCD", "McDonald (USA)", -104.0216667, 30.6716667, 2.075},
    {"MIKE", "Las Campanas, Clay", -70.6938028, -29.015121, 2.63543},
    {"HARPSN", "HARPS-North, TNG", -17.889055555556, 28.754, 2.3872},
}};

// One arc-second in radians, as the correction has always used it.
constexpr double kArcSecond = 4.84813681109536e-6;

const BuiltInObject* find_built_in(const std::string& name) {
  for (const auto& object : kBuiltInObjects) {
    if (name == object.name) return &object;
  }
  return nullptr;
}

std::string padded(std::string text, size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

void print(ConsoleIo& console, const std::string& line) { console.write(line + kCrLf); }

void print_usage(ConsoleIo& console, const std::vector<DataEntry>& entries) {
  const std::string stars(78, '*');
  const std::string blanks(65, ' ');
  print(console, stars);
  print(console, " Baryfix V.1.1 (2019+) Program calculates Heliocentric and LSR corrections for FITS files");
  print(console, stars);
  print(console, " Usage: baryfix file.fits EPOCH RAh RAm RAs DECd DECm DECs OBSERVATORY [YYYY MM DD HH MM SS]");
  print(console, blanks);
  print(console, "Program may take the DATE & TIME of observations from FITSheader ");
  print(console, blanks);
  print(console, padded(" Example: baryfix *.fits 2000.0 12 12 12.76 +11 12 35.55 PARANAL", 65));
  print(console, padded("          baryfix *.fits <object-observed-at-SaoRas>", 65));
  print(console, blanks);
  print(console, padded("                 Supported objects are:", 65));
  print(console, padded(" ADS9346A ADS9346B IOTPEG MUCAS CHIDRA SIGDRA SUN", 65));
  print(console, padded(" TOI1408 TOI1455 TOI1516 TOI1568 TOI1598 TOI1797", 65));
  print(console, blanks);
  print(console, " Baryfix.data stars are:" + std::string(42, ' '));
  std::string names;
  for (const auto& entry : entries) names += entry.name + " ";
  print(console, names + " ");
  print(console, padded(" Supported Observatories/Instruments are:", 65));
  print(console, padded("      SAO TERSKOL BOAO LASILLA PARANAL CFHT MCD MIKE HARPSN", 65));
}

// The entries of "baryfix.data": as many lines from the top as the file has lines longer than 20 characters.
std::vector<DataEntry> read_baryfix_data(const fs::path& path) {
  std::vector<DataEntry> entries;
  auto lines = read_text_lines(path);
  if (!lines) return entries;
  size_t count = 0;
  for (const auto& line : *lines) {
    if (trim(line).size() > 20) ++count;
  }
  for (size_t i = 0; i < count && i < lines->size(); ++i) {
    std::vector<std::string> f = get_command_line((*lines)[i], 9);
    for (auto& field : f) field = upper_case(field);
    f.resize(9);
    entries.push_back({f[0], {f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]}});
  }
  return entries;
}

double number_of(const std::string& text) { return text::leading_number(trim(text)); }

int whole_of(const std::string& text) {
  // Symmetric, so that the magnitude of any field (std::abs of the degrees) is a 32-bit number too.
  return static_cast<int>(std::clamp<int64_t>(text::round_half_even(number_of(text)), -INT32_MAX, INT32_MAX));
}
bool readable(const std::string& text) { return text::has_leading_number(trim(text)); }

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && is_leap_year(year)) return 29;
  return kDays[month - 1];
}

// The date and time of one file from its header; false (with the reason) when the header gives no usable date
// or time, so that the file is left unchanged.
bool read_observation_time(const fs::path& file, ObservationTime& t, std::string& problem) {
  t = {};
  bool mid = false;
  auto hms_from = [&t](const std::string& value) {
    t.hour = value.substr(0, 2);
    t.minute = value.size() > 3 ? value.substr(3, 2) : "";
    t.second = value.size() > 6 ? value.substr(6) : "";
  };
  if (std::string v = get_header_keyword(file, "TELK-TIME-OBS-MID", true); !v.empty()) {
    hms_from(v);
    mid = true;
  } else if (v = get_header_keyword(file, "TELK-TIME-OBS", true); !v.empty()) {
    hms_from(v);
  } else {
    v = get_header_keyword(file, "UT", true);
    if (v.empty()) v = get_header_keyword(file, "UTC", false);
    if (v.empty()) v = get_header_keyword(file, "UT-START", false);
    std::vector<std::string> fields = split_date_time(v, 3);
    if (fields.size() >= 2) {
      t.hour = trim(fields[0]);
      t.minute = trim(fields[1]);
      t.second = fields.size() > 2 ? trim(fields[2]) : "";
    } else if (fields.size() == 1 && std::fabs(number_of(fields[0])) < 1e9) {
      // Seconds since midnight, held in single precision as they always were. (A count beyond a billion is no
      // time of day, and its hours would not even convert to a whole number: the time then stays unreadable.)
      float value = static_cast<float>(number_of(fields[0]));
      float hour = std::trunc(value / 3600.0f);
      float minute = std::trunc(value / 60.0f - hour * 60.0f);
      float second = value - hour * 3600.0f - minute * 60.0f;
      t.hour = text::integer_text(static_cast<int64_t>(hour));
      t.minute = text::integer_text(static_cast<int64_t>(minute));
      t.second = text::general_text_leading_zero(second, text::FloatWidth::Single);
    } else if (fields.empty()) {
      std::string d = get_header_keyword(file, "DATE-OBS", true);
      if (d.empty()) d = get_header_keyword(file, "UT-DATE", true);
      std::vector<std::string> f = split_date_time(d, 6);
      f.resize(6);
      t.hour = trim(f[3]);
      t.minute = trim(f[4]);
      t.second = trim(f[5]);
    }
  }
  // A time without seconds ("10:20") counts them as 0; without hour or minute there is no time.
  if (!readable(t.hour) || !readable(t.minute) || (!trim(t.second).empty() && !readable(t.second))) {
    problem = "no readable time of observation";
    return false;
  }
  int advance = 0;
  if (!mid) {
    double exptime = number_of(get_header_keyword(file, "EXPTIME", false));
    if (exptime > 0) {
      double s = number_of(t.second) + number_of(t.minute) * 60 + number_of(t.hour) * 3600 + exptime / 2;
      int64_t hour = text::round_half_even(s) / 3600;
      int64_t minute = text::round_half_even(s - static_cast<double>(hour) * 3600) / 60;
      int64_t second = text::round_half_even(s - static_cast<double>(hour) * 3600 - static_cast<double>(minute) * 60);
      // Whole days past midnight in one step: a wild EXPTIME (1E30) must neither loop for hours nor overflow.
      // A mid-exposure more than a year after the start is no observation time at all.
      if (hour > 23) {
        const int64_t days = hour / 24;
        if (days > 366) {
          problem = "no usable exposure time";
          return false;
        }
        hour -= days * 24;
        advance = static_cast<int>(days);
      }
      t.hour = text::integer_text(hour);
      t.minute = text::integer_text(minute);
      t.second = text::integer_text(second);
    }
  }

  bool date_mid = false;
  std::string date;
  if (std::string v = get_header_keyword(file, "TELK-DATE-OBS-MID", false); !v.empty()) {
    t.year = v.substr(0, 4);
    t.month = v.size() > 4 ? v.substr(4, 2) : "";
    t.day = v.size() > 6 ? v.substr(6, 2) : "";
    date_mid = true;
  } else {
    if (v = get_header_keyword(file, "TELK-DATE-OBS", false); !v.empty()) {
      date = v.substr(0, 4) + "-" + (v.size() > 4 ? v.substr(4, 2) : "") + "-" + (v.size() > 6 ? v.substr(6) : "");
    } else if (v = get_header_keyword(file, "DATE-OBS", true); !v.empty()) {
      date = v;
    } else {
      date = get_header_keyword(file, "UTDATE", true);
    }
    std::vector<std::string> f = split_date_time(date, 3);
    if (f.size() == 3) {
      t.year = trim(f[0]);
      t.month = trim(f[1]);
      t.day = trim(f[2]).substr(0, 2);
    }
  }
  const int year = whole_of(t.year), month = whole_of(t.month), day = whole_of(t.day);
  if (!readable(t.year) || !readable(t.month) || !readable(t.day) || month < 1 || month > 12 || day < 1 ||
      day > days_in_month(year, month)) {
    problem = "no readable date of observation";
    return false;
  }
  const double hour = number_of(t.hour), minute = number_of(t.minute), second = number_of(t.second);
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second >= 61) {
    problem = "no readable time of observation";
    return false;
  }
  if (advance > 0 && !date_mid) {
    int y = year, m = month, d = day;
    for (int i = 0; i < advance; ++i) {
      if (++d > days_in_month(y, m)) {
        d = 1;
        if (++m > 12) {
          m = 1;
          ++y;
        }
      }
    }
    t.year = text::integer_text(y);
    t.month = text::integer_text(m);
    t.day = text::integer_text(d);
  }
  return true;
}

struct Correction {
  double jd = 0, hjd = 0, va = 0;
  float lsr = 0;
};

Correction compute_correction(const ObservationTime& t, const ObjectCoordinates& object, const Observatory& site,
                              bool sun) {
  int32_t year = whole_of(t.year), month = whole_of(t.month), day = whole_of(t.day);
  int32_t hour = whole_of(t.hour), minute = whole_of(t.minute);
  double second = number_of(t.second);
  double equinox = number_of(object.epoch);
  int32_t ra_h = whole_of(object.ra_h), ra_m = whole_of(object.ra_m);
  double ra_s = number_of(object.ra_s);
  int32_t dec_sign = trim(object.dec_d).starts_with("-") ? -1 : 1;
  int32_t dec_d = std::abs(whole_of(object.dec_d)), dec_m = whole_of(object.dec_m);
  double dec_s = number_of(object.dec_s);
  double longitude = -site.longitude_deg * kArcSecond * 3600;
  double latitude = site.latitude_deg * kArcSecond * 3600;
  double height = site.altitude_km * 1000;
  double total = 0, annual = 0, diurnal = 0, light = 0;
  float lsr = 0;
  char ident[1] = {' '};
  Correction c;
  CALCVA(&year, &month, &day, &hour, &minute, &second, &equinox, &ra_h, &ra_m, &ra_s, &dec_sign, &dec_d, &dec_m,
         &dec_s, &c.jd, &c.hjd, &total, &annual, &diurnal, &light, &longitude, &latitude, &height, ident, 0, &lsr);
  // CALCVA gives the observer's motion away from the object; the headers carry the correction, its negative.
  c.va = -total;
  c.lsr = -lsr;
  if (sun) {
    c.hjd = c.jd;
    c.va = 0;
    c.lsr = 0;
  }
  c.lsr = c.lsr + static_cast<float>(c.va);
  return c;
}

// Writes the file anew: `header` in place of its first `old_header_length` bytes, the rest copied behind it,
// under `held`, the file's pair held from before its header was read.
Result write_with_new_header(const PairRewrite& held, const fs::path& file, const std::string& header,
                             int64_t old_header_length) {
  if (!held) return Result::failure(held.problem());
  std::ifstream in(file, std::ios::binary);
  if (!in || !in.seekg(old_header_length)) return Result::failure("cannot read " + file.string());
  AtomicFileWriter out;
  if (Result r = out.open(file); !r) return r;
  out.write(header);
  std::vector<char> chunk(1 << 20);
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    if (in.gcount() > 0) out.write(std::string_view(chunk.data(), static_cast<size_t>(in.gcount())));
  }
  if (in.bad()) {
    out.discard();
    return Result::failure("cannot read " + file.string());
  }
  return commit_output(held, out);
}

std::string two_digits(const std::string& text) { return text::format_pattern(whole_of(text), "00"); }

constexpr int kKeywordCount = 14;

// Writes the fourteen keywords; returns how many of them could not be written (the others are written all the
// same, and the reason of each failure has been shown). They are set in the header in memory and the file is
// written once, as a whole new file renamed over the old one (through a symbolic link, the file it points to):
// a run killed at any point leaves each header with all its new keywords or none.
int write_keywords(const PairRewrite& held, const fs::path& file, const ObservationTime& t,
                   const ObjectCoordinates& object, const Observatory& site, const Correction& c) {
  using text::FloatWidth;
  // The new header reaches the file through a new file renamed over it, which the folder allows even where the
  // file itself may not be written: a file the user may not write, or has made read-only for everyone (raw data
  // kept safe), keeps its header, as a write into the file would have been refused.
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || (st.st_mode & 0222) == 0 || ::access(file.c_str(), W_OK) != 0) {
    show_message("cannot write " + file.string() + ": the file is read-only");
    return kKeywordCount;
  }
  const int64_t header_length = get_fits_header_length(file);
  std::optional<std::string> header = header_length > 0 ? read_header_text(file, header_length) : std::nullopt;
  if (!header || static_cast<int64_t>(header->size()) != header_length) return kKeywordCount;
  int not_written = 0;
  auto put_header_keyword = [&not_written, &header](const fs::path&, std::string_view keyword,
                                                    std::string_view value, bool is_text) {
    if (!utilities::put_header_keyword_in_header(*header, keyword, value, is_text)) ++not_written;
  };
  const std::string va = text::format_pattern(c.va, "#.0000");
  put_header_keyword(file, "TELK-HELIOCORRECTION", va, false);
  put_header_keyword(file, "VHELIO", va, false);
  put_header_keyword(file, "TELK-LSR-CORR", text::format_pattern(c.lsr, "#.0000", FloatWidth::Single), false);
  put_header_keyword(file, "TELK-JD-OBS", text::general_text_leading_zero(c.jd), false);
  put_header_keyword(file, "TELK-HJD-OBS", text::general_text_leading_zero(c.hjd), false);
  put_header_keyword(file, "TELK-OBSERVAT", site.long_name, true);
  put_header_keyword(file, "TELK-LATITUDE", shortest_text(site.latitude_deg), false);
  put_header_keyword(file, "TELK-LONGITUDE", shortest_text(site.longitude_deg), false);
  put_header_keyword(file, "TELK-ALTITUDE", shortest_text(site.altitude_km), false);
  const int64_t date = int64_t{whole_of(t.year)} * 10000 + whole_of(t.month) * 100 + whole_of(t.day);
  put_header_keyword(file, "TELK-DATE-OBS", text::integer_text(date), false);
  put_header_keyword(file, "TELK-TIME-OBS-MID",
                     two_digits(t.hour) + ":" + two_digits(t.minute) + ":" +
                         text::format_pattern(number_of(t.second), "00.00"),
                     true);
  put_header_keyword(file, "TELK-EQUINOX", object.epoch, false);
  put_header_keyword(file, "TELK-RA ",
                     two_digits(object.ra_h) + ":" + two_digits(object.ra_m) + ":" +
                         text::format_pattern(number_of(object.ra_s), "00.0000"),
                     true);
  const bool south = trim(object.dec_d).starts_with("-");
  put_header_keyword(file, "TELK-DEC",
                     std::string(south ? "-" : "") +
                         text::format_pattern(std::abs(whole_of(object.dec_d)), "00") + ":" +
                         two_digits(object.dec_m) + ":" + text::format_pattern(number_of(object.dec_s), "00.0000"),
                     true);
  if (not_written == kKeywordCount) return not_written;
  if (Result w = write_with_new_header(held, file, *header, header_length); !w) {
    show_message(w.message());
    return kKeywordCount;
  }
  return not_written;
}

}  // namespace

std::string check_coordinates(const ObjectCoordinates& o) {
  struct Field {
    const char* name;
    const std::string& text;
    double low, high;
    bool high_included;
  };
  const Field fields[] = {{"EPOCH", o.epoch, 1000, 3000, true}, {"RAh", o.ra_h, 0, 24, false},
                          {"RAm", o.ra_m, 0, 60, false},        {"RAs", o.ra_s, 0, 60, false},
                          {"DECd", o.dec_d, -90, 90, true},      {"DECm", o.dec_m, 0, 60, false},
                          {"DECs", o.dec_s, 0, 60, false}};
  double value[7] = {};
  for (std::size_t i = 0; i < 7; ++i) {
    const Field& f = fields[i];
    const std::string t = trim(f.text);
    const text::LeadingNumber n = text::parse_leading_number(t);
    const bool number = n.found && n.length == t.size() && std::isfinite(n.value);
    const bool inside = number && n.value >= f.low && (f.high_included ? n.value <= f.high : n.value < f.high);
    if (!inside) {
      return std::string(" Bad ") + f.name + " \"" + f.text + "\": it must be a number from " +
             text::general_text_leading_zero(f.low) + (f.high_included ? " to " : " up to below ") +
             text::general_text_leading_zero(f.high) + ". No file changed.";
    }
    value[i] = n.value;
  }
  if (std::fabs(value[4]) + value[5] / 60 + value[6] / 3600 > 90)
    return " Bad declination " + o.dec_d + " " + o.dec_m + " " + o.dec_s + ": beyond 90 degrees. No file changed.";
  return {};
}

const Observatory* find_observatory(const std::string& name) {
  for (const auto& site : kObservatories) {
    if (equals_ignore_case(name, site.name)) return &site;
  }
  return nullptr;
}

int run_baryfix(ConsoleRun& run) {
  ConsoleIo& console = run.console;
  const fs::path data_path = platform::beside_program_dir() / "baryfix.data";
  std::vector<DataEntry> entries;
  if (file_exists(data_path)) entries = read_baryfix_data(data_path);

  std::vector<std::string> args = run_arguments(run, 10);
  const std::string name = args.size() >= 2 ? upper_case(trim(args[1])) : std::string();
  const DataEntry* entry = nullptr;
  if (args.size() == 2) {
    for (const auto& e : entries) {
      if (e.name == name) {
        entry = &e;
        print(console, e.name + " found in BARYFIX.DATA");
        break;
      }
    }
  }
  const BuiltInObject* built_in = find_built_in(name);
  if (!built_in && !entry && args.size() < 9) {
    print_usage(console, entries);
    return 1;
  }

  std::vector<std::string> files = files_of_run(run, trim(args[0]));
  if (files.empty()) {
    show_message(" No files found.");
    return 1;
  }

  ObjectCoordinates object;
  if (built_in) {
    object = {"2000.0", built_in->ra_h, built_in->ra_m, built_in->ra_s,
              built_in->dec_d, built_in->dec_m, built_in->dec_s, "SAO"};
  } else if (!entry) {
    object = {trim(args[1]), trim(args[2]), trim(args[3]), trim(args[4]),
              trim(args[5]), trim(args[6]), trim(args[7]), trim(args[8])};
  } else {
    object = entry->coordinates;
  }
  const bool sun = name == "SUN";
  // Coordinates of the user (typed or from baryfix.data) are checked before any file is touched.
  if (!built_in) {
    if (std::string bad = check_coordinates(object); !bad.empty()) {
      print(console, bad);
      return 1;
    }
  }

  int failures = 0;
  int incomplete = 0;
  int declined = 0;
  for (const std::string& file : files) {
    // The spectrum's pair is held from before its header is read to its rename.
    const PairRewrite pair(file);
    if (!pair) {
      print(console, " " + pair.problem());
      ++failures;
      continue;
    }
    get_fits_header_info(file);
    ObservationTime t;
    std::string problem;
    const Observatory* site = find_observatory(object.observatory);
    // A file that is no FITS file is named so; its missing keywords are not the reason it is left alone.
    if (problem = why_not_a_fits_file(file); !problem.empty()) {
      // nothing more to do: the file is not touched
    } else if (!read_observation_time(file, t, problem)) {
      // nothing more to do: the file keeps its header
    } else if (!site) {
      problem = "unknown observatory " + object.observatory;
    }
    if (!problem.empty()) {
      print(console, file + " " + problem + ": file left unchanged");
      ++failures;
      continue;
    }
    // A spectrum whose pipeline already put it into a rest frame (SPECSYS 'BARYCENT', 'HELIOCEN', ...) would get
    // the Earth's motion counted twice by whoever applies the correction written here: the user decides.
    const std::string corrected = fits::FileCorrectedFrameText(file);
    if (!corrected.empty()) {
      print(console, file + " " + corrected + ". Write a heliocentric correction into it all the same? (y/n) ");
      const std::string answer = trim(console.read_line());
      if (answer.empty() || (answer[0] != 'y' && answer[0] != 'Y')) {
        print(console, file + " left unchanged");
        ++declined;
        continue;
      }
    }
    Correction c = compute_correction(t, object, *site, sun);
    const int not_written = write_keywords(pair, file, t, object, *site, c);
    if (not_written == kKeywordCount) {
      // Nothing reached the file (a read-only file or folder, a full disk): one line, and the file counts as failed.
      print(console, file + " keywords could not be written: file left unchanged");
      ++failures;
      continue;
    }
    print(console, file + " " + t.year + "/" + t.month + "/" + t.day + " " + t.hour + "h" + t.minute + "m" +
                       t.second + "s " + " LSR corr =" +
                       text::format_pattern(c.lsr, "#0.0000", text::FloatWidth::Single) + " km/s  " +
                       " HelioC=" + text::format_pattern(c.va, "#0.0000") + " km/s " + site->long_name);
    if (not_written > 0) {
      // A header that could not take all its keywords is no success.
      print(console, file + " " + std::to_string(not_written) + " of " + std::to_string(kKeywordCount) +
                         " keywords could not be written");
      ++incomplete;
    }
  }
  print(console, "Given Epoch RA DEC : " + object.epoch);
  print(console, object.ra_h + ":" + object.ra_m + ":" + object.ra_s);
  print(console, object.dec_d + ":" + object.dec_m + ":" + object.dec_s);
  if (failures > 0) {
    print(console, " " + std::to_string(failures) + " of " + std::to_string(files.size()) +
                       " file(s) could not be corrected and were left unchanged.");
  }
  if (incomplete > 0) {
    print(console, " " + std::to_string(incomplete) + " of " + std::to_string(files.size()) +
                       " file(s) were corrected only in part: keywords could not be written.");
  }
  if (declined > 0) {
    print(console, " " + std::to_string(declined) + " of " + std::to_string(files.size()) +
                       " file(s) already in a rest frame were left unchanged.");
  }
  print(console, " " + std::to_string(files.size() - static_cast<size_t>(failures + incomplete + declined)) +
                     " file(s) corrected, " + std::to_string(failures + incomplete) + " failed.");
  return failures > 0 || incomplete > 0 ? 1 : 0;
}

}  // namespace telk::utilities::baryfix
