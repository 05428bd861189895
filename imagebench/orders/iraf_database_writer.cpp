// IRAF aperture database writer: see iraf_database_writer.hpp.
#include "imagebench/orders/iraf_database_writer.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <system_error>
#include <vector>

#include "common/atomic_file.hpp"
#include "common/big_array.hpp"
#include "common/file_names.hpp"
#include "common/local_time.hpp"
#include "common/number_text.hpp"
#include "imagebench/orders/aperture_database_reader.hpp"
#include "imagebench/orders/chebyshev_fit.hpp"

namespace telk::orders {

namespace {

std::string two_digits(int v) {
  // Only a one-character number gets the zero, so 7 gives "07" and 12 stays "12".
  std::string s = text::integer_text(v);
  return s.size() < 2 ? "0" + s : s;
}

bool ends_with_ignore_case(std::string_view s, std::string_view tail) {
  // The length test must come first, since the subtraction is unsigned and would wrap for a string
  // shorter than the tail. A string equal to the tail matches too.
  return s.size() >= tail.size() && equals_ignore_case(s.substr(s.size() - tail.size()), tail);
}

// An integer item: a blank before a non-negative number, the digits, one blank after.
std::string integer_item(long v) { return text::print_text(static_cast<std::int64_t>(v)); }
// A real item: the 32-bit value in print form.
std::string real_item(float v) { return text::print_text(static_cast<double>(v), text::FloatWidth::Single); }
std::string pattern(double v, const char* p) { return text::format_pattern(v, p); }

// The error number behind a failure of write_file_atomically, whose message ends in ": " and the cause's text.
int error_number_of(std::string_view message) {
  // The failure carries only text, so its number is recovered by comparing the end of the message
  // with the system's text for each number from 1 to 255. The lowest number that matches wins.
  for (int e = 1; e < 256; ++e) {
    const std::string cause = ": " + std::generic_category().message(e);
    if (message.size() >= cause.size() && message.substr(message.size() - cause.size()) == cause) return e;
  }
  // No known cause ends the message, so a general input/output error stands in for it.
  return EIO;
}

}  // namespace

RecordClock system_record_clock() {
  // The function itself is handed over, not a time, so the clock is read anew at every call.
  return local_time_now;
}

std::string DatabaseImageStem(std::string_view image_name) {
  std::string stem(text::trim_blanks(image_name));
  // At most one extension goes: "a.imh.fits" becomes "a.imh".
  if (ends_with_ignore_case(stem, ".fits"))
    stem.resize(stem.size() - 5);
  else if (ends_with_ignore_case(stem, ".imh") || ends_with_ignore_case(stem, ".fts"))
    stem.resize(stem.size() - 4);
  return stem;
}

std::string MakeApertureDatabasePath(std::string_view image_path) {
  const std::size_t slash = image_path.rfind('/');
  const std::string folder(slash == std::string_view::npos ? std::string_view() : image_path.substr(0, slash + 1));
  std::string name(slash == std::string_view::npos ? image_path : image_path.substr(slash + 1));
  // The folder is already cut off, so a dot in a folder name does no harm. Any extension goes
  // here, unlike in DatabaseImageStem: "frame.fit" gives the file "apframe", while its records
  // keep the stem "frame.fit".
  if (const std::size_t dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
  for (char& ch : name)
    if (ch == '[' || ch == ':' || ch == ',' || ch == ']' || ch == '*' || ch == ' ' || ch == '/') ch = '_';
  return folder + "database/ap" + name;
}

std::string DatabaseRecordText(int order, int last_term, int image_width, float reference_centre,
                               const float (&L)[7], std::span<const double> coefficients, int background_order,
                               const std::string& stem, bool rotated, const std::tm& time) {
  // Columns are written relative to this middle. For 2048 columns it is 1024, the low offset is 1
  // - 1024 = -1023 and the high offset 1024, so centre plus offsets spans columns 1 to 2048.
  const int middle = image_width / 2;
  const std::string mid = pattern(middle, "#0.#");
  const std::string centre = pattern(reference_centre, "#0.0000");
  const std::string low_disp = pattern(1 - middle, "#0.#");
  const float l4 = L[3];
  // The record holds the aperture's edges, half a row outside the first and last rows of our sum.
  const std::string low = real_item(DatabaseLowEdge(L[2], l4));
  const std::string high = real_item(DatabaseHighEdge(L[4], l4));
  // The centre, low and high pairs must be swapped together, and the "axis" line further down must
  // agree with them.
  const std::string p = rotated ? centre + " " + mid : mid + " " + centre;
  const std::string q = rotated ? low + " " + low_disp : low_disp + " " + low;
  const std::string r = rotated ? high + " " + mid : mid + " " + high;
  // std::tm counts years from 1900 and months from 0.
  const std::string date = text::integer_text(time.tm_year + 1900) + "-" + two_digits(time.tm_mon + 1) + "-" +
                           two_digits(time.tm_mday);

  std::string out;
  auto line = [&out](const std::string& s) {
    out += s;
    out += '\n';
  };
  line("# " + two_digits(time.tm_hour) + ":" + two_digits(time.tm_min) + " " + date);
  // The integer item brings its own blanks, so the order number stands between two blanks on
  // either side.
  line("begin   aperture " + stem + " " + integer_item(order) + " " + p);
  line("\timage   " + stem);
  line("\taperture\t" + integer_item(order));
  line("\tbeam    " + integer_item(order));
  line("\tcenter  " + p);
  line("\tlow     " + q);
  line("\thigh    " + r);
  line("\tbackground");
  // Background limits are stored as offsets from the centre: with L1 = 80, L4 = 100 and L7 = 120,
  // xmin is -20 and xmax is 20.
  line("\t\txmin " + real_item(L[0] - l4));
  line("\t\txmax " + real_item(L[6] - l4));
  line("\t\tfunction chebyshev");
  line("\t\torder " + integer_item(background_order));
  // The two zones run from L1 to L2 and from L6 to L7, which leaves out the rows of the aperture
  // between them.
  line("\t\tsample " + pattern(L[0] - l4, "#0.00000") + ":" + pattern(L[1] - l4, "#0.00000") + " " +
       pattern(L[5] - l4, "#0.00000") + ":" + pattern(L[6] - l4, "#0.00000"));
  line("\t\tnaverage -3");
  line("\t\tniterate 0");
  line("\t\tlow_reject 3.");
  line("\t\thigh_reject 3.");
  line("\t\tgrow 0.");
  line(std::string("\taxis\t") + (rotated ? "1" : "2"));
  // The count of values that follow: four leading ones (the "1.", the number of terms, two
  // interval ends) and K + 1 coefficients. K = 4 gives 9. A value added to or taken from the list
  // below must change it.
  line("\tcurve\t" + text::integer_text(last_term + 5));
  line("\t\t1.");
  line("\t\t" + pattern(last_term + 1, "#0."));
  // The interval ends lie directly behind cK, so the span needs at least K + 3 values. They are
  // printed as whole numbers, so the record describes the same curve as the table only when the
  // ends are whole columns.
  line("\t\t" + pattern(coefficients[static_cast<std::size_t>(last_term) + 1], "#0."));
  line("\t\t" + pattern(coefficients[static_cast<std::size_t>(last_term) + 2], "#0."));
  // The curve is an offset from the reference centre on the "center" line, not an absolute row.
  for (int j = 0; j <= last_term; ++j) line("\t\t" + pattern(coefficients[static_cast<std::size_t>(j)], "#0.000000"));
  line("");
  return out;
}

Result WriteIrafApertureDatabase(int last_term, int order_count, int image_width,
                                 std::span<const float> reference_centres, Array3<float>& limits,
                                 const Matrix<double>& trace_coefficients, const std::string& database_path,
                                 int& background_order, std::string& image_name, bool rotated,
                                 const RecordClock& clock, AtomicFileBatch* batch) {
  // This comes before every check, so an empty path succeeds even with sizes that do not agree,
  // and changes nothing.
  if (database_path.empty()) return Result::success();
  const std::string where = "aperture database " + database_path + ": ";
  if (last_term < 0 || order_count < 1 || image_width < 1)
    return Result::failure(where + "no curve terms, orders or columns to write");
  if (limits.size1() != static_cast<std::size_t>(image_width) ||
      limits.size2() != static_cast<std::size_t>(order_count) || limits.size3() != 7)
    return Result::failure(where + "the aperture table does not match the image width and order count");
  if (reference_centres.size() < static_cast<std::size_t>(order_count) ||
      trace_coefficients.size1() < static_cast<std::size_t>(last_term) + 3 ||
      trace_coefficients.size2() < static_cast<std::size_t>(order_count))
    return Result::failure(where + "fewer reference centres or trace coefficients than orders");

  // Every new centre first, so that a curve that cannot be evaluated changes nothing.
  const auto terms = static_cast<std::size_t>(last_term) + 1;
  // Each one written before it is read. Held in a huge page at least (65 orders of 2048 columns are half a
  // megabyte, whose 130 small pages each faulted on first write, slower on a virtual machine than their values).
  const auto width = static_cast<std::size_t>(image_width);
  BigArray<float> centre_values;
  const std::size_t centre_count = width * static_cast<std::size_t>(order_count);
  constexpr std::size_t kHugePageFloats = BigArrayAllocator<float>::kHugePage / sizeof(float);
  // Reserving before the resize lets the table grow without a second allocation. Tables below an
  // eighth of a huge page keep their ordinary size.
  if (centre_count >= kHugePageFloats / 8) centre_values.reserve(std::max(centre_count, kHugePageFloats));
  centre_values.resize(centre_count);
  // Column and order count from 1, and the columns of one order lie side by side. At width 2048,
  // column 3 of order 2 is element 2 + 2048 = 2050.
  auto centres = [&](std::size_t col, std::size_t o) -> float& { return centre_values[(col - 1) + (o - 1) * width]; };
  std::vector<std::vector<double>> coefficients(static_cast<std::size_t>(order_count));
  for (int o = 1; o <= order_count; ++o) {
    auto& c = coefficients[static_cast<std::size_t>(o - 1)];
    // Each order's copy holds c0 to cK and then the interval ends. For K = 4 there are 5 terms,
    // and the ends are c[5] and c[6].
    for (std::size_t j = 1; j <= terms + 2; ++j) c.push_back(trace_coefficients(j, static_cast<std::size_t>(o)));
    const double a = c[terms];
    const double b = c[terms + 1];
    const float ref = reference_centres[static_cast<std::size_t>(o - 1)];
    // Equal ends would make the scaling below divide by zero.
    if (!std::all_of(c.begin(), c.end(), [](double v) { return std::isfinite(v); }) || !std::isfinite(ref) ||
        a == b)
      return Result::failure(where + "the trace of order " + std::to_string(o) +
                             " has no valid coefficients or interval");
    // The interval ends must stay out of the series, or they would be summed as two more terms.
    const std::span<const double> series(c.data(), terms);
    for (int col = 1; col <= image_width; ++col) {
      // Maps the interval to -1..1: with ends 1 and 2049, column 1025 gives 0. Columns outside the
      // interval give values beyond that range and are still evaluated.
      const double t = 2.0 * (col - a) / (b - a) - 1.0;
      const double sum = ChebyshevSum(series, t);
      const float value = ref + static_cast<float>(sum);
      // Finite coefficients can still sum to something a 32-bit value cannot hold, so the result
      // itself is tested.
      if (!std::isfinite(value) || !std::isfinite(static_cast<float>(sum)))
        return Result::failure(where + "the trace of order " + std::to_string(o) + " leaves the number range");
      centres(static_cast<std::size_t>(col), static_cast<std::size_t>(o)) = value;
    }
  }
  // The records next, from the limits the table will hold at the middle column, so that a refusal still
  // changes nothing.
  const int written_background_order = background_order == 0 ? 1 : background_order;
  const std::string stem = DatabaseImageStem(image_name);
  // An image one column wide would give 0, but the table's columns count from 1.
  const auto middle = static_cast<std::size_t>(std::max(1, image_width / 2));
  std::string bytes;
  for (int o = 1; o <= order_count; ++o) {
    const auto oo = static_cast<std::size_t>(o);
    // How far the old centre lies above the new one. Old 100 and new 102.5 give -2.5, so a limit
    // at 96 moves to 98.5. The table loop further down repeats this arithmetic and must stay in
    // step with it, or record and table would differ.
    const float d = limits(middle, oo, 4) - centres(middle, oo);
    float L[7];
    for (std::size_t k = 1; k <= 7; ++k) L[k - 1] = k == 4 ? centres(middle, oo) : limits(middle, oo, k) - d;
    if (!std::all_of(std::begin(L), std::end(L), [](float v) { return std::isfinite(v); }))
      return Result::failure(where + "the limits of order " + std::to_string(o) + " are not finite");
    // The record takes the reference centre, not the traced one, because the curve is added to it.
    // The clock is read once per record.
    bytes += DatabaseRecordText(o, last_term, image_width, reference_centres[static_cast<std::size_t>(o - 1)], L,
                                coefficients[static_cast<std::size_t>(o - 1)], written_background_order, stem,
                                rotated, clock());
  }

  for (int o = 1; o <= order_count; ++o)
    for (int col = 1; col <= image_width; ++col) {
      const auto c = static_cast<std::size_t>(col);
      const auto oo = static_cast<std::size_t>(o);
      // The shift has to be taken before limit 4 is overwritten on the next line, or it would be
      // zero and the other limits would stay behind.
      const float d = limits(c, oo, 4) - centres(c, oo);
      limits(c, oo, 4) = centres(c, oo);
      // The other limits follow the centre, so their offsets from it are what the record stores.
      for (std::size_t k : {1u, 2u, 3u, 5u, 6u, 7u}) limits(c, oo, k) -= d;
    }
  background_order = written_background_order;
  image_name = std::string(text::trim_blanks(image_name));

  const std::filesystem::path target(database_path);
  bool made_folder = false;
  if (target.has_parent_path()) {
    std::error_code ec;
    // Creates one level only, so the image's own folder must exist. A folder already present gives
    // false without an error.
    made_folder = std::filesystem::create_directory(target.parent_path(), ec);
    if (ec) return Result::failure("cannot create the folder " + target.parent_path().string() + ": " + ec.message());
  }
  if (batch != nullptr) {
    if (made_folder) batch->add_made_folder(target.parent_path());
    // Success here means that the batch accepted the file, not that it is in place.
    return batch->add(target, bytes);
  }
  if (Result r = write_file_atomically(target, bytes); !r) return r;
  // A folder made for the file stays only when the folder holding it is synced too.
  if (made_folder) sync_folder(target.parent_path().parent_path());
  return Result::success();
}

Result ConvertLineEnds(const std::string& source_path, const std::string& target_path, bool to_crlf,
                       bool delete_source) {
  auto failure = [](const std::error_code& ec) {
    return Result::failure("Error: " + ec.message() + "\nNumber: " + std::to_string(ec.value()));
  };
  std::ifstream in(source_path, std::ios::binary);
  if (!in) return failure(std::error_code(errno ? errno : ENOENT, std::generic_category()));
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return failure(std::error_code(EIO, std::generic_category()));
  // The whole text is in memory by now, so source and target may be the same file.
  in.close();
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 16);
  const char* end = to_crlf ? "\r\n" : "\n";
  // True while characters have been copied since the last line end. It stays false for an empty
  // file, which therefore gains no line end.
  bool open_line = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char ch = bytes[i];
    if (ch == '\r' || ch == '\n') {
      // CR LF counts as one line end, so its LF is skipped. In "a", CR, CR, LF the first CR is an
      // end of its own, which makes two.
      if (ch == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      out += end;
      open_line = false;
    } else {
      out += ch;
      open_line = true;
    }
  }
  if (open_line && !to_crlf) out += end;
  if (Result r = write_file_atomically(target_path, out); !r)
    return Result::failure("Error: " + r.message() + "\nNumber: " + std::to_string(error_number_of(r.message())));
  // With equal paths the source is the target just written, and removing it would lose the text.
  if (delete_source && source_path != target_path) {
    std::error_code ec;
    std::filesystem::remove(source_path, ec);
    if (ec) return failure(ec);
  }
  return Result::success();
}

}  // namespace telk::orders
