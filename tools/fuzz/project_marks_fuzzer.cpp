// The spectrum workbench's projects (".p20") and marks files on any input. A project plans only spectra whose
// File is an existing file of that very name (never a pattern); its windows' orders are 1 or more. A marks file
// update writes the order count, the order's mark count and its marks where the layout puts them, and refuses a
// mark count that is not a count of the marks given (nothing written); the line marks read are sorted and positive.
// Input: a kind byte (0 project, 1 marks file, 2 line marks), an order-count byte, an order byte, four bytes of
// the mark count (a float), then the file.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "specbench/files/marks_files.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/shell/project_files.hpp"
#include "tools/fuzz/fuzz_support.hpp"

using namespace telk;
using namespace telk::specbench;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t kind = in.byte() % 3;
  const int orders = 1 + in.byte() % 12;
  const int order = in.byte() % 14;
  uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits = bits << 8 | in.byte();
  const float count = std::bit_cast<float>(bits);
  switch (kind) {
    case 0: {
      // Files the project may name: one plain, one whose name holds a star.
      fuzz::scratch_file("a.fits", "x");
      fuzz::scratch_file("b*c.fits", "y");
      const auto path = fuzz::scratch_file("p.p20", in.rest());
      std::tm now{};
      now.tm_year = 124;
      now.tm_mday = 1;
      const ProjectPlan plan = LoadProject(path, now);
      TELK_FUZZ_CHECK(plan.found);
      for (const ProjectSpectrum& s : plan.spectra) {
        std::error_code ec;
        TELK_FUZZ_CHECK(std::filesystem::is_regular_file(s.File, ec));
        TELK_FUZZ_CHECK(s.CurrentOrder >= 1);
      }
      std::error_code ec;
      std::filesystem::remove(path.string() + ".log", ec);
      break;
    }
    case 1: {
      const auto path = fuzz::scratch_file("s.dcm", in.rest());
      SpectrumSlots slots;
      const int16_t slot = slots.append_slot();
      slots.record(slot).OrderCount = static_cast<int16_t>(orders);
      const std::vector<float> x = {1.5f, 2.5f, 3.5f, 4.5f}, y = {-1.0f, -2.0f, -3.0f, -4.0f};
      const std::string before(in.rest());
      const Result r = WriteOrderMarksFile(path, slots, slot, static_cast<int16_t>(order), count, x, y);
      const std::string after = fuzz::file_bytes(path);
      if (!r.ok()) {
        TELK_FUZZ_CHECK(after == before);
        break;
      }
      TELK_FUZZ_CHECK(order >= 1 && order <= orders);
      auto le = [&](size_t at) {
        uint32_t u = 0;
        for (int b = 3; b >= 0; --b) u = u << 8 | static_cast<unsigned char>(after.at(at + b));
        return u;
      };
      TELK_FUZZ_CHECK(le(0) == static_cast<uint32_t>(orders));
      TELK_FUZZ_CHECK(le(4 + 4 * static_cast<size_t>(order - 1)) == bits);
      const double rounded = std::nearbyint(static_cast<double>(count));
      const int marks = rounded < 1 ? 0 : static_cast<int>(rounded);  // at most the 4 values given
      TELK_FUZZ_CHECK(marks <= 4);
      for (int i = 1; i <= marks; ++i) {
        const size_t at = 4 + 4 * static_cast<size_t>(orders) + 8 * static_cast<size_t>(orders) * (i - 1) +
                          8 * static_cast<size_t>(order - 1);
        TELK_FUZZ_CHECK(le(at) == std::bit_cast<uint32_t>(x[i - 1]) && le(at + 4) == std::bit_cast<uint32_t>(y[i - 1]));
      }
      TELK_FUZZ_CHECK(after.size() >= before.size());
      break;
    }
    default: {
      const auto path = fuzz::scratch_file("m.lin", in.rest());
      SpectrumSlots slots;
      const int16_t slot = slots.append_slot();
      slots.record(slot).LineMarksPath = path.string();
      if (LoadLineMarksFile(slots, slot, {})) {
        const auto& m = slots.record(slot).LineMarks;
        TELK_FUZZ_CHECK(!m.empty() && std::is_sorted(m.begin(), m.end()));
        TELK_FUZZ_CHECK(std::all_of(m.begin(), m.end(), [](float v) { return v >= 0; }));
      }
      break;
    }
  }
  return 0;
}
