// The IRAF aperture database of an image: the text file "ap" + the image's stem in the folder "database" beside
// the image, one record per order with the aperture's centre, its edges, its two background zones and the order's
// trace as a Chebyshev curve. IRAF's aperture tools read it, and so does the numerical library (READIRAFMASK_*).
//
// Record of order o (TAB = the tab character, lines end in LF; M = NAXIS1 \ 2 the middle column; L1..L7 the
// order's limits at M after the trace replacement; integer items " 3 ", real items the 32-bit value in print form
// " .25 ", "-5.5 "):
//    1 "# " hh:mm " " date (YYYY-MM-DD)
//    2 "begin   aperture " stem " " <o> " " P1 " " P2
//    3 TAB "image   " stem                   4 TAB "aperture" TAB <o>           5 TAB "beam    " <o>
//    6 TAB "center  " P1 " " P2            7 TAB "low     " Q1 " " Q2         8 TAB "high    " R1 " " R2
//    9 TAB "background"                     10 TAB TAB "xmin " <L1-L4>         11 TAB TAB "xmax " <L7-L4>
//   12 TAB TAB "function chebyshev"         13 TAB TAB "order " <background order>
//   14 TAB TAB "sample " S1 ":" S2 " " S6 ":" S7   (Sk = Lk - L4 in "#0.00000")
//   15..19 TAB TAB "naverage -3", "niterate 0", "low_reject 3.", "high_reject 3.", "grow 0."
//   20 TAB "axis" TAB "2" ("1" for a rotated image)     21 TAB "curve" TAB K + 5
//   22 TAB TAB "1."   23 TAB TAB K + 1 in "#0."   24, 25 TAB TAB interval ends in "#0."
//   26.. TAB TAB c0 .. cK in "#0.000000", then an empty line.
// Unrotated: P = (M in "#0.#", reference centre in "#0.0000"), Q = (1 - M in "#0.#", <L3-L4-0.5>),
// R = (M in "#0.#", <L5-L4+0.5>); rotated: each pair the other way round. The record's low and high are the
// aperture's edges, half a row outside the first and last rows our sums take (DatabaseLowEdge, DatabaseHighEdge).
#pragma once

#include "common/atomic_file.hpp"

#include <ctime>
#include <functional>
#include <span>
#include <string>

#include "common/matrix.hpp"
#include "common/result.hpp"

namespace telk::orders {

// The local time written into each record's "# " line; tests pass a fixed one.
using RecordClock = std::function<std::tm()>;
RecordClock system_record_clock();

// The record's image stem: `image_name` without blanks around it and without a ".fits", ".imh" or ".fts"
// extension (any case); any other name is kept whole ("frame.fit" stays "frame.fit"). Only a whole extension
// goes: "myfits" is a name of its own and stays whole.
std::string DatabaseImageStem(std::string_view image_name);

// MakeApertureDatabasePath - the database of an image: its folder, "database/", "ap" and the file name up to its
// last "." (the whole name without one), each of "[", ":", ",", "]", "*", " " replaced by "_".
// "/obs/hd123.b[2].fits" gives "/obs/database/aphd123.b_2_". No file access.
std::string MakeApertureDatabasePath(std::string_view image_path);

// WriteIrafApertureDatabase - replaces each order's centre by its fitted trace and writes the database
// Given:    last_term           K >= 0: the curves have K + 1 terms
//           order_count         n >= 1, the orders of `limits`
//           image_width         NAXIS1, the columns of `limits`
//           reference_centres   [o - 1]: the order's centre row at the middle column [row]
//           trace_coefficients  (term j + 1, order o): c0..cK, then the interval's low and high end [column]
//           database_path       the file; empty: nothing is done
//           rotated             the image was rotated by 90 degrees at load
//           clock               time of the "# " lines
//           batch               when given, the file is added to it (and put in place by its commit) instead of
//                               being written at once
// Changed:  limits              at every column limit 4 := reference centre + curve; the other six limits move
//                               with it, so their offsets from the centre are kept
//           background_order    0 becomes 1
//           image_name          trimmed of blanks
// Returns:  failure, with nothing changed and nothing written, for sizes that do not agree, an empty interval
//           or values that are not finite; failure when the file cannot be written (the folder "database" is
//           created when missing; an old database is replaced only by a complete new one), the table,
//           `background_order` and `image_name` being changed by then.
Result WriteIrafApertureDatabase(int last_term, int order_count, int image_width,
                                 std::span<const float> reference_centres, Array3<float>& limits,
                                 const Matrix<double>& trace_coefficients, const std::string& database_path,
                                 int& background_order, std::string& image_name, bool rotated,
                                 const RecordClock& clock = system_record_clock(), AtomicFileBatch* batch = nullptr);

// The bytes of one record (as described above), for the writer and its tests.
std::string DatabaseRecordText(int order, int last_term, int image_width, float reference_centre,
                               const float (&middle_limits)[7], std::span<const double> coefficients,
                               int background_order, const std::string& stem, bool rotated, const std::tm& time);

// ConvertLineEnds - copies a text file with its line ends changed
// Given:    to_crlf        true: every line end (CR LF, lone CR, lone LF) becomes CR LF, a last line without an
//                          end keeps none; false: every line end becomes LF and a last line without one gains it
//           delete_source  delete the source once the target is complete
// Returns:  on failure "Error: " + the cause, a line end, "Number: " + the error number; the target is then left
//           as it was and the source is kept.
Result ConvertLineEnds(const std::string& source_path, const std::string& target_path, bool to_crlf,
                       bool delete_source);

}  // namespace telk::orders
