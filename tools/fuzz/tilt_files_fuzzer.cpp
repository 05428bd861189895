// The slit-tilt files on any bytes: .tilt-map (the fit's reader and the tilt map window's load), .tilt-glb,
// .tilt-fds and .tilt-rez. A refused file changes nothing; what is read writes back to what reads the same:
// a loaded map saved twice gives the same bytes, a .tilt-glb its own bytes, a .tilt-fds the same table.
// Input: a kind byte (0 map, 1 glb, 2 fds, 3 rez), then the file.
#include <cstdint>
#include <string>
#include <vector>

#include "imagebench/orders/tilt_files.hpp"
#include "imagebench/orders/tilt_map.hpp"
#include "tools/fuzz/fuzz_support.hpp"

using namespace telk;
using namespace telk::orders;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t kind = in.byte() % 4;
  const std::string path = fuzz::scratch_file("frame.tilt", in.rest()).string();
  switch (kind) {
    case 0: {
      const auto map = ReadTiltMap(path);
      TiltMapKnots knots;
      knots.append({2, 3.5, 0.25});
      const Result loaded = LoadTiltMapKnots(path, knots);
      if (!map.ok()) TELK_FUZZ_CHECK(!loaded.ok());
      if (!loaded.ok() || !map.ok()) break;
      TELK_FUZZ_CHECK(static_cast<std::size_t>(knots.count()) == map->knots.size());
      // Saved for the map's own mask and width (knots of orders outside its 1..n too), read back, saved again:
      // the same knots and the same bytes.
      const std::string copy = (fuzz::scratch_folder() / "copy.tilt-map").string();
      FileVersion copy_version = read_file_version(copy);
      const auto saved = SaveTiltMap(copy_version, map->orders, map->pixels, knots);
      if (!saved.ok()) break;
      TELK_FUZZ_CHECK(*saved == knots.count());
      const std::string first = fuzz::file_bytes(copy);
      const std::vector<TiltMapKnot> read_back = knots.knots();
      const auto again = SaveTiltMap(copy_version, map->orders, map->pixels, knots);
      TELK_FUZZ_CHECK(again.ok() && *again == *saved);
      TELK_FUZZ_CHECK(fuzz::file_bytes(copy) == first);
      TELK_FUZZ_CHECK(knots.knots().size() == read_back.size());
      for (std::size_t i = 0; i < read_back.size(); ++i)
        TELK_FUZZ_CHECK(knots.knots()[i].order == read_back[i].order && knots.knots()[i].column == read_back[i].column &&
                        knots.knots()[i].tilt == read_back[i].tilt);
      break;
    }
    case 1: {
      const TiltGlbRead r = ReadTiltGlb(path);
      if (r.status != TiltGlbStatus::Ok) break;
      TELK_FUZZ_CHECK(CheckTiltSurface(r.surface).ok());
      TELK_FUZZ_CHECK(TiltGlbBytes(r.surface) == std::string(in.rest()));
      // A small solution of the surface: evaluated or refused, never undefined.
      (void)EvaluateTiltSurface(r.surface, 3, 17);
      break;
    }
    case 2: {
      const auto table = ReadTiltFds(path);
      if (!table.ok()) break;
      TELK_FUZZ_CHECK(table->values.size() == static_cast<std::size_t>(table->orders) * table->pixels);
      const std::string copy = fuzz::scratch_file("copy.tilt-fds", TiltFdsBytes(*table)).string();
      const auto back = ReadTiltFds(copy);
      TELK_FUZZ_CHECK(back.ok() && back->orders == table->orders && back->pixels == table->pixels &&
                      back->values == table->values);
      break;
    }
    default: {
      const auto rez = ReadTiltRez(path);
      if (rez.ok()) TELK_FUZZ_CHECK(rez->entries.size() == 3 * static_cast<std::size_t>(rez->orders));
      break;
    }
  }
  return 0;
}
