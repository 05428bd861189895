// baryfix: heliocentric and LSR velocity-correction keywords for the FITS files of the current folder.
#pragma once

#include <string>
#include <vector>

#include "utilities/shared/console_frame.hpp"

namespace telk::utilities::baryfix {

// Object coordinates as typed or stored: texts, kept unchanged for the keywords and the closing lines.
struct ObjectCoordinates {
  std::string epoch, ra_h, ra_m, ra_s, dec_d, dec_m, dec_s, observatory;
};

// The coordinates as typed (or read from "baryfix.data") checked before any file is touched: every field wholly a
// number, EPOCH within 1000..3000, 0 <= RAh < 24, minutes and seconds in 0 <= x < 60, |Dec| <= 90 degrees (a DECd
// of "-00" keeps its sign). Empty when they pass; otherwise the line naming the bad field.
std::string check_coordinates(const ObjectCoordinates& object);

// One line of "baryfix.data": NAME EPOCH RAh RAm RAs DECd DECm DECs OBSERVATORY, every field upper-cased.
struct DataEntry {
  std::string name;
  ObjectCoordinates coordinates;
};

// An observatory of the built-in table; longitude east positive [deg], latitude [deg], altitude [km].
struct Observatory {
  const char* name;
  const char* long_name;
  double longitude_deg;
  double latitude_deg;
  double altitude_km;
};
const Observatory* find_observatory(const std::string& name);  // exact name, case matters; null when unknown

// Observation date and time texts, as found in the header or, once computed, without leading zeros.
struct ObservationTime {
  std::string year, month, day, hour, minute, second;
};

// The main routine run by the console entry.
int run_baryfix(ConsoleRun& run);

}  // namespace telk::utilities::baryfix
