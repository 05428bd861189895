// telk20t's own files on any bytes: the cut-edges file replayed on a spectrum, the .200 spectrum with its FDS
// file (loaded, and its data written back as a pair), and the knots file made from a marks file. A cut only ever
// fills pixels with a value the order had; a .200 pair written from what was read reads back to the same header
// and integers, and a load that fails leaves the table's record empty; a knots file has the lines it says.
// Input: a kind byte (0 cut file, 1 .200 and FDS, 2 knots), an order-count byte, two bytes of the .200 part's
// length (kind 1), then the file(s).
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "specbench/files/cut_edges.hpp"
#include "specbench/files/file200.hpp"
#include "specbench/files/knots_file.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "tools/fuzz/fuzz_support.hpp"

using namespace telk;
using namespace telk::specbench;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t kind = in.byte() % 3;
  const int orders = 1 + in.byte() % 4;
  const size_t first_length = static_cast<size_t>(in.byte()) << 8 | in.byte();
  switch (kind) {
    case 0: {
      constexpr int kPixels = 12;
      SpectrumRecord r;
      r.OrderCount = static_cast<int16_t>(orders);
      r.PixelCount = kPixels;
      r.Flux.resize(kPixels, static_cast<size_t>(orders), 0.0f);
      r.DividedFlags.assign(static_cast<size_t>(orders) + 1, 0);
      for (int o = 1; o <= orders; ++o)
        for (int j = 1; j <= kPixels; ++j) r.Flux(static_cast<size_t>(j), static_cast<size_t>(o)) = 100.0f * o + j;
      const auto path = fuzz::scratch_file("telk20t_cut.cut", in.rest());
      int notes = 0;
      const int applied = ApplyCutEdgesFile(r, path, [&](const std::string&) { ++notes; });
      TELK_FUZZ_CHECK(applied >= 0 && notes >= 0);
      for (int o = 1; o <= orders; ++o)
        for (int j = 1; j <= kPixels; ++j) {
          const float v = r.Flux(static_cast<size_t>(j), static_cast<size_t>(o));
          TELK_FUZZ_CHECK(v > 100.0f * o && v <= 100.0f * o + kPixels && v == static_cast<float>(static_cast<int>(v)));
        }
      break;
    }
    case 1: {
      const std::string_view all = in.rest();
      const std::string_view spectrum = all.substr(0, std::min(first_length, all.size()));
      const std::string_view fds = all.substr(spectrum.size());
      const auto path = fuzz::scratch_file("s.200", spectrum);
      const auto fds_path = fuzz::scratch_file("s.fds", fds);
      SpectrumSlots slots;
      slots.append_slot();
      int16_t slot = -1;
      SpectrumLoadContext context;
      context.show = [](std::string_view) {};
      if (!Load200Spectrum(slots, slot, path, fds_path, context)) {
        TELK_FUZZ_CHECK(slots.record(slots.slot_count()).OrderCount == 0);
      } else {
        const SpectrumRecord& r = slots.record(slot);
        TELK_FUZZ_CHECK(r.OrderCount >= 1 && r.PixelCount >= 1);
      }
      Spectrum200Data read;
      if (!Read200Data(path, static_cast<int64_t>(orders), read)) break;
      std::vector<int32_t> scale;
      for (size_t at = 0; at + 4 <= fds.size() && scale.size() < 64; at += 4)
        scale.push_back(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint8_t>(fds[at])) |
                                             static_cast<uint32_t>(static_cast<uint8_t>(fds[at + 1])) << 8 |
                                             static_cast<uint32_t>(static_cast<uint8_t>(fds[at + 2])) << 16 |
                                             static_cast<uint32_t>(static_cast<uint8_t>(fds[at + 3])) << 24));
      const auto copy = fuzz::scratch_folder() / "copy.200";
      const auto copy_fds = fuzz::scratch_folder() / "copy.fds";
      if (!Write200WithFds(telk::PairRewrite(copy, copy_fds), copy, read.header, read.values, copy_fds, scale)) break;
      Spectrum200Data again;
      TELK_FUZZ_CHECK(Read200Data(copy, static_cast<int64_t>(orders), again).ok());
      TELK_FUZZ_CHECK(again.header == read.header && again.values == read.values);
      TELK_FUZZ_CHECK(fuzz::file_bytes(copy_fds).size() == 4 * scale.size());
      break;
    }
    default: {
      const auto marks = fuzz::scratch_file("s.dcm", in.rest());
      const auto knots = fuzz::scratch_folder() / "s.txt";
      std::error_code ec;
      std::filesystem::remove(knots, ec);
      const auto lines = WriteKnotsFile(marks, knots, static_cast<int16_t>(orders));
      if (!lines) break;
      const std::string text = fuzz::file_bytes(knots);
      TELK_FUZZ_CHECK(std::count(text.begin(), text.end(), '\n') == *lines);
      break;
    }
  }
  return 0;
}
