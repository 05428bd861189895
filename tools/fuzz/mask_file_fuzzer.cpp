// The mask reader of the image workbench (".msk" files and, through the library, IRAF aperture databases) on any
// file. A refused file leaves the aperture table exactly as it was.
// Input: a width byte, a height byte, an aperture byte, a zone byte, a flag byte, then the file.
#include <cstdint>
#include <string>

#include "imagebench/orders/mask_file_reader.hpp"
#include "tools/fuzz/fuzz_support.hpp"

using namespace telk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  orders::MaskReadSettings s;
  s.image_width = in.byte() % 80;  // 0 .. 79 columns: 0 and small widths are edge cases of their own
  s.image_height = in.byte() % 80;
  s.aperture = in.byte() % 40 - 4;
  s.search_min_by_y = in.byte() % 20 - 2;
  const uint8_t flags = in.byte();
  s.rotated = (flags & 1) != 0;
  const std::string path = fuzz::scratch_file("frame.msk", in.rest()).string();

  // A table as an earlier mask left it.
  orders::ApertureTable table;
  table.limits.resize(3, 2, 7, 4.25f);
  table.mask_type = "ANALIZATOR";
  table.from_database = false;
  table.order_mark_count = {5, 6};
  const orders::ApertureTable before = table;

  orders::OrderTracingView view;  // draws and says nothing
  const orders::MaskReadOutcome r =
      orders::ReadMaskFile(path, table, s, (flags & 2) != 0, (flags & 4) != 0, view);
  if (!r.ok) {
    TELK_FUZZ_CHECK(table.limits == before.limits);
    TELK_FUZZ_CHECK(table.mask_type == before.mask_type && table.from_database == before.from_database);
    TELK_FUZZ_CHECK(table.order_mark_count == before.order_mark_count);
  } else {
    TELK_FUZZ_CHECK(table.order_count() == r.order_count && r.order_count >= 1);
  }
  return 0;
}
