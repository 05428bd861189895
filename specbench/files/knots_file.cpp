/*
 * Builds the knots text from a spectrum's marks in memory, order by order, and hands it to a
 * single atomic write once every order has been read.
 */
#include "specbench/files/knots_file.hpp"

#include "common/atomic_file.hpp"
#include "common/number_text.hpp"
#include "specbench/files/marks_files.hpp"

namespace telk::specbench {

std::filesystem::path KnotsFileName(const std::filesystem::path& spectrum) {
  const std::string s = spectrum.string();
  const size_t slash = s.find_last_of('/');
  const size_t dot = s.find_last_of('.');
  // A period before the last slash belongs to a folder name, so "run.1/star" gives
  // "run.1/star.txt" and not "run.txt".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return s + ".txt";
  return s.substr(0, dot) + ".txt";
}

ResultOf<int32_t> WriteKnotsFile(const std::filesystem::path& marks, const std::filesystem::path& knots,
                                 int16_t orders) {
  std::string text;
  int32_t lines = 0;
  const auto g = [](float v) { return "\"" + text::general_text(v, text::FloatWidth::Single) + "\""; };
  for (int16_t o = 1; o <= orders; ++o) {
    const ResultOf<OrderMarks> m = ReadOrderMarksFile(marks, o, orders);
    // Nothing is written until the loop ends, so a failure at a later order leaves an existing
    // knots file as it was.
    if (!m) return Result::failure(m.message());
    for (size_t i = 0; i < m->x.size(); ++i) {
      text += std::to_string(o) + "," + g(m->x[i]) + "," + g(m->y[i]) + "\r\n";
      ++lines;
    }
  }
  if (Result r = write_file_atomically(knots, text); !r) return r;
  return lines;
}

}  // namespace telk::specbench
