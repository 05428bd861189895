/*
 * Replays recorded edge cuts on a spectrum in memory and appends new cuts to a text file in the
 * same format. On replay, each line is split into fields and its first two become integers, which
 * go to CutOrderEdge; that function alone checks them against the spectrum and changes fluxes.
 * Recording is separate: it formats orders and pixels as given, without a spectrum to check them
 * against.
 */
#include "specbench/files/cut_edges.hpp"

#include <cmath>

#include "common/checked_integer.hpp"
#include "common/number_text.hpp"
#include "common/text_file.hpp"
#include "platform/files.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/files/text_fields.hpp"

namespace telk::specbench {

int ApplyCutEdgesFile(SpectrumRecord& r, const std::filesystem::path& path, const CutNote& note) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  // A file whose size cannot be read, such as a missing one, counts as no cuts, and the note is
  // not called.
  if (ec) return 0;
  if (size == 0) {
    std::filesystem::remove(path, ec);
    return 0;
  }
  const auto lines = read_text_lines(path);
  if (!lines) {
    if (note) note(lines.message());
    return 0;
  }
  int applied = 0;
  for (std::size_t n = 0; n < lines->size(); ++n) {
    const std::vector<std::string> f = SplitCommaFields((*lines)[n], 3);
    // Lines without two leading numbers are skipped silently; the quoted path in the third field
    // is not compared with the spectrum.
    if (f.size() < 2 || !text::has_leading_number(f[0]) || !text::has_leading_number(f[1])) continue;
    const auto order = text::checked_integer<int64_t>(text::leading_number(f[0]));
    const auto pixel = text::checked_integer<int64_t>(text::leading_number(f[1]));
    if (order && pixel && CutOrderEdge(r, *order, *pixel)) {
      ++applied;
    } else if (note) {
      note(path.string() + ", line " + std::to_string(n + 1) + ": order " + std::string(text::trim_blanks(f[0])) + ", pixel " +
           std::string(text::trim_blanks(f[1])) + " is not a pixel of an order of this spectrum; skipped");
    }
  }
  return applied;
}

bool CutOrderEdge(SpectrumRecord& r, int64_t order, int64_t pixel) {
  // Checked before |pixel| is taken: the most negative integer has no positive counterpart.
  if (order < 1 || order > r.OrderCount || pixel == 0 || pixel <= -r.PixelCount || pixel >= r.PixelCount)
    return false;
  const int64_t p = pixel < 0 ? -pixel : pixel;
  const size_t k = static_cast<size_t>(order);
  // Flags are indexed by the 1-based order, so a vector too short to reach it means not divided.
  const bool divided = k < r.DividedFlags.size() && r.DividedFlags[k] != 0;
  const float fill = divided ? static_cast<float>(text::round_half_even(r.ContinuumLevel))
                             : r.Flux(static_cast<size_t>(p), k);
  // With 100 pixels, -3 fills 1..3 and 98 fills 98..100.
  const int64_t from = pixel < 0 ? 1 : p, to = pixel < 0 ? p : r.PixelCount;
  for (int64_t j = from; j <= to; ++j) r.Flux(static_cast<size_t>(j), k) = fill;
  // The order now differs from its file, as after a cut made by hand.
  if (r.SavedFlags.size() <= k) r.SavedFlags.resize(k + 1, 0);
  r.SavedFlags[k] = 0;
  return true;
}

std::string CutEdgesRecordLine(int order, int32_t pixel, const std::string& spectrum_path) {
  return std::to_string(order) + "," + std::to_string(pixel) + ",\"" + spectrum_path + "\"\r\n";
}

Result AppendCutEdgesRecord(const std::filesystem::path& path, int order, int32_t pixel,
                            const std::string& spectrum_path) {
  return append_to_file(path, CutEdgesRecordLine(order, pixel, spectrum_path));
}

Result RecordCutEdges(const std::vector<EdgeCut>& cuts, const std::string& spectrum_path) {
  const std::filesystem::path file = platform::beside_program_dir() / kCutEdgesRecordFile;
  // Cuts appended before a failure stay in the file, so repeating the whole list would record them
  // twice.
  for (const EdgeCut& c : cuts)
    if (Result written = AppendCutEdgesRecord(file, c.order, c.pixel, spectrum_path); !written) return written;
  return Result::success();
}

}  // namespace telk::specbench
