// SaveMask: see database_rewrite.hpp.
#include "imagebench/apertures/database_rewrite.hpp"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <vector>

#include "common/atomic_file.hpp"
#include "common/number_text.hpp"
#include "common/spectrum_pair.hpp"
#include "imagebench/orders/aperture_database_reader.hpp"
#include "imagebench/shell/shell_helpers.hpp"
#include "numlib/text_items.hpp"

namespace telk::apertures {

namespace {

// The lines of a text as the library's reader takes them: where the text holds any LF, a line ends at LF (a CR
// before it dropped, a lone CR elsewhere kept as part of the line, as the reader keeps it); a text without LF is
// one of CR-ended lines. A last line without an end counts.
std::vector<std::string> split_lines(const std::string& bytes) {
  const char end_of_line = bytes.find('\n') != std::string::npos ? '\n' : '\r';
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t stop = bytes.find(end_of_line, start);
    const bool ended = stop != std::string::npos;
    if (!ended) stop = bytes.size();
    std::size_t length = stop - start;
    if (ended && end_of_line == '\n' && length > 0 && bytes[stop - 1] == '\r') --length;
    lines.push_back(bytes.substr(start, length));
    start = ended ? stop + 1 : stop;
  }
  return lines;
}

std::string key_of(const std::string& line) {
  std::string key = line;
  for (char& ch : key)
    if (ch == '\t') ch = ' ';
  return std::string(text::trim_blanks(key));
}

bool begins(const std::string& key, std::string_view head) { return key.compare(0, head.size(), head) == 0; }

// A record starts where the library reader starts one: at a line whose first five characters are "begin" (an
// indented "begin" is no record to the reader, only a line it passes over).
bool starts_record(const std::string& line) { return begins(line, "begin"); }

// The first word of a line as the library reader splits it (blanks, TABs and commas); empty for a line of
// separators. The reader finds the "center", "low", "high" and "sample" lines of a record by this word, whole.
std::string_view first_word(const std::string& key) {
  const auto words = telk95::text::items(key);
  return words.empty() ? std::string_view() : words[0];
}

std::string print_single(float v) { return text::print_text(static_cast<double>(v), text::FloatWidth::Single); }
std::string pattern(double v, const char* p) { return text::format_pattern(v, p, text::FloatWidth::Single); }

struct TemplateRecord {
  int aperture = 0;      // N of the begin line
  float centre = 0.0f;   // the template's centre value the reader takes, read by its number rule
  bool has_centre = false;
};

// A private temporary file, removed with the object.
struct TemporaryCopy {
  std::string path;
  ~TemporaryCopy() {
    if (!path.empty()) ::unlink(path.c_str());
  }
  Result create(const std::string& bytes) {
    std::string name = (std::filesystem::temp_directory_path() / "telk-aperture-XXXXXX").string();
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return Result::failure("cannot create a temporary file in " + std::filesystem::temp_directory_path().string());
    path = name;
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (w <= 0) {
        ::close(fd);
        return Result::failure("cannot write the temporary file " + path);
      }
      done += static_cast<std::size_t>(w);
    }
    ::close(fd);
    return Result::success();
  }
};

}  // namespace

Result SaveMask(const std::string& old_database_path, FileVersion& target_version, const WorkshopGroup& group,
                int image_index) {
  const std::string new_database_path = target_version.path.string();
  const std::string where = "aperture database " + new_database_path + ": ";
  if (new_database_path.empty()) return Result::failure("no aperture database was read to be saved over");
  if (image_index < 1 || image_index > group.count()) return Result::failure(where + "no such workshop image");
  const WorkshopImageRecord& image = group.image(image_index);
  const int col = group.cross_cut_column;
  if (col < 1 || col > image.columns) return Result::failure(where + "the cross-cut column lies outside the image");

  // Held from before the template (the target itself, when it is its own template) is read to the rename.
  const PairRewrite held(target_version);
  if (!held) return Result::failure(held.problem());
  std::string bytes;
  {
    std::ifstream in(old_database_path, std::ios::binary);
    if (!in) return Result::failure("cannot read the aperture database " + old_database_path);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return Result::failure("cannot read the aperture database " + old_database_path);
  }
  const std::vector<std::string> lines = split_lines(bytes);

  const std::size_t slash = new_database_path.rfind('/');
  const std::string file_name =
      slash == std::string::npos ? new_database_path : new_database_path.substr(slash + 1);
  if (file_name.size() < 2) return Result::failure(where + "the file name is shorter than \"ap\"");
  const std::string name = file_name.substr(2);

  // First pass: the records, their aperture numbers and the centres of their "center" lines.
  std::vector<TemplateRecord> records;
  for (const std::string& line : lines) {
    const std::string key = key_of(line);
    if (starts_record(line)) {
      const auto words = imagebench::SplitIntoWords(key, 10);
      TemplateRecord r;
      if (words.size() >= 4 && text::has_leading_number(words[3])) {
        const double v = text::leading_number(words[3]);
        if (std::fabs(v) < 1e9) r.aperture = static_cast<int>(text::round_half_even(v));
      }
      if (r.aperture < 1 || r.aperture > image.order_count)
        return Result::failure(where + "the template " + old_database_path + " holds a record without an aperture "
                               "number in 1.." + std::to_string(image.order_count));
      records.push_back(r);
    } else if (!records.empty() && !records.back().has_centre && first_word(key) == "center") {
      // Split as the library reader splits it (blanks, TABs and commas), its first word matched whole, so the
      // centre is the one it reads.
      const auto words = telk95::text::items(key);
      const std::size_t pick = group.rotated ? 1 : 2;
      if (words.size() > pick) {
        if (const auto v = telk95::text::leading_number(words[pick])) {
          records.back().centre = static_cast<float>(*v);
          records.back().has_centre = true;
        }
      }
    }
  }
  if (static_cast<int>(records.size()) > image.order_count)
    return Result::failure(where + "the template " + old_database_path + " holds " + std::to_string(records.size()) +
                           " records, the image " + std::to_string(image.order_count) + " orders");

  // The traces of the template at the cross-cut column, as the reader evaluates them; an unknown curve type
  // leaves the buffer's NaN, which counts as no curve.
  // In double, so that the centre written back for an unedited trace is the template's centre itself.
  std::vector<double> curve(records.size(), 0.0);
  if (!records.empty()) {
    const int n = static_cast<int>(records.size());
    std::vector<float> buffer(static_cast<std::size_t>(col) * static_cast<std::size_t>(n) * 7,
                              std::numeric_limits<float>::quiet_NaN());
    // The reader takes LF lines: a template with other line ends is evaluated from an LF copy.
    std::string evaluated = old_database_path;
    TemporaryCopy copy;
    if (bytes.find('\r') != std::string::npos) {
      std::string lf;
      for (const std::string& line : lines) lf += line + "\n";
      if (Result r = copy.create(lf); !r) return r;
      evaluated = copy.path;
    }
    if (Result r = orders::library_database_reader().read(evaluated, group.rotated, col, n, buffer.data()); !r)
      return Result::failure(where + "the traces of the template cannot be evaluated: " + r.message());
    for (int k = 0; k < n; ++k) {
      const float t = buffer[static_cast<std::size_t>(3) * static_cast<std::size_t>(col) * static_cast<std::size_t>(n) +
                             static_cast<std::size_t>(k) * static_cast<std::size_t>(col) +
                             static_cast<std::size_t>(col - 1)];
      if (std::isfinite(t) && records[static_cast<std::size_t>(k)].has_centre)
        curve[static_cast<std::size_t>(k)] =
            static_cast<double>(t) - static_cast<double>(records[static_cast<std::size_t>(k)].centre);
    }
  }

  const std::string B = pattern(1 - col, "#0.#");
  // The aperture spans the whole dispersion: from column 1 (B = 1 - c) to the last column (Columns - c, which is c
  // itself at the middle column of an even width).
  const std::string C = pattern(col, "#0.#");
  const std::string E = pattern(image.columns - col, "#0.#");
  std::string out;
  int record = 0;  // 1-based place of the current record; 0 before the first begin line
  float L[8] = {};
  float D[8] = {};
  float low = 0.0f, high = 0.0f;
  std::string P, Q;
  for (const std::string& line : lines) {
    const std::string key = key_of(line);
    std::string written;
    if (starts_record(line)) {
      ++record;
      const int order = record;
      for (int k = 1; k <= 7; ++k) {
        L[k] = image.L(order, k, col);
        if (!std::isfinite(L[k]))
          return Result::failure(where + "limit " + std::to_string(k) + " of order " + std::to_string(order) +
                                 " is not a number");
      }
      for (int k = 1; k <= 7; ++k) D[k] = L[k] - L[4];
      // The record holds the aperture's edges, half a row outside the first and last rows of the image's sums.
      orders::DatabaseEdges(L[3], L[4], L[5], low, high);
      const double centre = static_cast<double>(L[4]) - curve[static_cast<std::size_t>(record - 1)];
      const std::string centre_text = text::format_pattern(centre, "#0.0000", text::FloatWidth::Double);
      P = group.rotated ? centre_text : C;
      Q = group.rotated ? C : centre_text;
      written = "begin   aperture " + name + " " +
                text::print_text(static_cast<std::int64_t>(records[static_cast<std::size_t>(record - 1)].aperture)) +
                " " + P + " " + Q;
    } else if (record == 0) {
      written = line;
    } else if (begins(key, "image")) {
      written = "\timage   " + name;
    } else if (first_word(key) == "center") {
      written = "\tcenter  " + P + " " + Q;
    } else if (first_word(key) == "low") {
      written = "\tlow     " + (group.rotated ? print_single(low) + " " + B : B + " " + print_single(low));
    } else if (first_word(key) == "high") {
      written = "\thigh    " + (group.rotated ? print_single(high) + " " + E : E + " " + print_single(high));
    } else if (begins(key, "xmin")) {
      written = "\t\txmin " + print_single(D[1]);
    } else if (begins(key, "xmax")) {
      written = "\t\txmax " + print_single(D[7]);
    } else if (first_word(key) == "sample") {
      written = "\t\tsample " + pattern(D[1], "#0.00000") + ":" + pattern(D[2], "#0.00000") + " " +
                pattern(D[6], "#0.00000") + ":" + pattern(D[7], "#0.00000");
    } else {
      written = line;
    }
    out += written;
    out += '\n';
  }

  const std::filesystem::path target(new_database_path);
  if (target.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) return Result::failure("cannot create the folder " + target.parent_path().string() + ": " + ec.message());
  }
  return write_file_atomically(target, out);
}

}  // namespace telk::apertures
