// The mid-exposure keywords of averaged spectra and the conversion of a Modified Julian Date into the date and
// time texts they carry.
//
//   TELK-MJD-OBS-MID= 53000.5                 unquoted, 15 significant digits, no leading blank
//   TELK-DATE-OBS-MID= 20031227               unquoted yyyymmdd
//   TELK-TIME-OBS-MID= '12:00:00.00'          quoted hh:mm:ss.ss
#pragma once

#include <cstdint>
#include <string>

#include "common/result.hpp"

namespace telk::imagebench::averaging {

class SpectrumFileBuilder;

// MJD2DATE - calendar date and time of day of a Modified Julian Date
// Given:    ndp   decimal places of the day fraction (the date is first rounded to them; the callers pass 8)
//           djm   Modified Julian Date [d]
// Returned: date  year (at least 4 digits), month and day (2 digits each) without separators
//           time  hh:mm:ss.ss, the seconds rounded to 0.01 s (halves away from zero); a time that rounds to
//                 60 seconds carries into the minute, the hour and the date
//           Both empty when the calendar routine refuses the date.
void MJD2DATE(std::int32_t ndp, double djm, std::string& date, std::string& time);

// What the header of one input gives for its mid-exposure.
struct ExposureTimes {
  double mjd_obs = 0;     // MJD-OBS, 0 when absent
  float exposure_s = 0;   // EXPTIME, 0 when absent
  std::string date_text;  // as ReadFitsHeaderInfo returns them
  std::string time_text;
};

// MidExposureMjd - start of the exposure plus half of it [MJD]; 0 when no start is known
// The start is MJD-OBS when it is above 0 (and, with `mjd_needs_exposure`, EXPTIME is above 0 too), otherwise
// DateTimeToMjd of the date and time texts; half the exposure is added only to a start above 0.
double MidExposureMjd(const ExposureTimes& t, bool mjd_needs_exposure = false);

// The value texts of the keywords.
std::string MidExposureMjdText(double mjd);     // 15 significant digits
std::string ExposureSumText(float exposure_s);  // 7 significant digits, ".5" without the zero

// Sets TELK-MJD-OBS-MID, TELK-DATE-OBS-MID and TELK-TIME-OBS-MID in the file being built (nothing when mjd <= 0
// or the date cannot be converted).
Result SetMidExposureKeywords(SpectrumFileBuilder& file, double mjd);

// HeaderAtMidExposure - the header of a result that combines several exposures, its time of observation moved to
//                       their mid-exposure
// Given:    header  a header image (whole cards through END), the copied header of one of the inputs
//           mjd     the mid-exposure [MJD] (the value of TELK-MJD-OBS-MID)
// Returns:  the image with the cards it holds of DATE-OBS, MJD-OBS and the time of day (UT, UTC, TIME-OBS) set
//           to `mjd` and commented as the mid-exposure; absent ones are not added, the header keeps its length.
//           Each card keeps its form: DATE-OBS yyyy-mm-dd, or yyyy-mm-ddThh:mm:ss.ss when it held a time; a time
//           of day hh:mm:ss.ss, or seconds since 0 h (quoted when they were) when it held one number, as the time
//           readers take it; MJD-OBS 15 significant digits. Dates and times are written as texts, MJD-OBS as a
//           number. Unchanged when mjd <= 0 or the date cannot be converted.
// Note: the copied cards told the start of the last input; a combined spectrum has no single start, and its
//       mid-exposure is what a reader of the date wants (EXPTIME holds the sum of the exposures).
std::string HeaderAtMidExposure(std::string header, double mjd);

}  // namespace telk::imagebench::averaging
