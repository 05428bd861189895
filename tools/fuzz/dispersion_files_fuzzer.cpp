// The dispersion files on any bytes: marks files (".dcm" and the old ".dis" records, the spectrum's own reading and
// any marks file), the marks list of the global fit and its solution ("GLB1"). Marks that are read write back to a
// marks file that reads the same; a marks list gives knots of orders 1 and up; a solution that is read writes back
// to its own bytes and fills an order's wavelengths, or is refused.
// Input: a kind byte (0 marks file, 1 old marks file, 2 marks list, 3 solution), an order byte, an order-count
// byte, a pixel-count byte, then the file.
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "specbench/files/marks_files.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/processing/global_fit.hpp"
#include "specbench/processing/marks_reading.hpp"
#include "tools/fuzz/fuzz_support.hpp"

using namespace telk;
using namespace telk::specbench;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t kind = in.byte() % 4;
  const auto order = static_cast<int16_t>(in.byte() % 12);
  const int32_t orders = in.byte() % 12;
  const int32_t pixels = 1 + in.byte();
  switch (kind) {
    case 0: {
      const auto path = fuzz::scratch_file("s.dcm", in.rest());
      (void)ReadAnyMarksFile(path.string(), 30, order);
      (void)ReadOrderMarks(path.string(), orders, order);
      const auto marks = ReadOrderMarksFile(path, order, orders);
      if (!marks) break;
      TELK_FUZZ_CHECK(marks->x.size() == marks->y.size() && marks->x.size() == static_cast<size_t>(marks->count));
      // Written for the same layout into a new file, they read back the same.
      const int32_t layout = orders > 0 ? orders : static_cast<int32_t>(
          static_cast<uint8_t>(in.rest()[0]) | static_cast<uint8_t>(in.rest()[1]) << 8 |
          static_cast<uint8_t>(in.rest()[2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(in.rest()[3])) << 24);
      SpectrumSlots slots;
      const int16_t slot = slots.append_slot();
      slots.record(slot).OrderCount = static_cast<int16_t>(layout);
      const auto copy = fuzz::scratch_folder() / "copy.dcm";
      std::error_code ec;
      std::filesystem::remove(copy, ec);
      if (!WriteOrderMarksFile(copy, slots, slot, order, marks->count, marks->x, marks->y)) break;
      const auto back = ReadOrderMarksFile(copy, order, layout);
      TELK_FUZZ_CHECK(back.ok());
      TELK_FUZZ_CHECK(back->x.size() == marks->x.size());
      for (size_t i = 0; i < marks->x.size(); ++i)
        TELK_FUZZ_CHECK(std::bit_cast<uint32_t>(back->x[i]) == std::bit_cast<uint32_t>(marks->x[i]) &&
                        std::bit_cast<uint32_t>(back->y[i]) == std::bit_cast<uint32_t>(marks->y[i]));
      break;
    }
    case 1: {
      // An old marks file beside its spectrum's marks file: converted, then read as the spectrum reads it.
      std::error_code ec;
      std::filesystem::remove(fuzz::scratch_folder() / "t.dcm", ec);
      const auto old = fuzz::scratch_file("t.dis", in.rest());
      std::string path = (fuzz::scratch_folder() / "t.dcm").string();
      if (ConvertOldMarksFile(path, orders) == 1) {
        const MarksList m = ReadOrderMarks(path, orders, order);
        TELK_FUZZ_CHECK(m.count >= 0);
      }
      (void)ReadAnyMarksFile(old.string(), static_cast<int16_t>(OldMarksCapacity(orders)), order);
      break;
    }
    case 2: {
      const auto path = fuzz::scratch_file("s.lst", in.rest());
      const std::vector<GlobalFitKnot> knots = ReadGlobalFitKnots(path);
      for (const GlobalFitKnot& k : knots) TELK_FUZZ_CHECK(std::isfinite(k.x_px) && std::isfinite(k.lambda_A));
      if (knots.empty() || orders < 1) break;
      const auto g = GlobalOrderOffset(knots, pixels, 3, static_cast<int16_t>(orders));
      if (!g) break;
      GlobalFitSolution s;
      s.byOrder = 3;
      s.byX = 3;
      std::vector<double> A, y;
      (void)BuildGlobalFitMatrix(knots, *g, pixels, s, A, y);
      break;
    }
    default: {
      const std::string bytes(in.rest());
      const auto s = ParseGlb1(bytes);
      if (!s) break;
      TELK_FUZZ_CHECK(Glb1Bytes(*s) == bytes);
      std::vector<int32_t> out(static_cast<size_t>(pixels));
      FillOrderFromGlobalFit(*s, 1 + order, pixels, out);
      break;
    }
  }
  return 0;
}
