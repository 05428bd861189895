// The aperture workshop's database read (ReadWorkshopLimits, through the library reader) and its rewrite
// (SaveMask) on any file. A refused file leaves the record without orders; a database that was read, edited and
// written back reads back to the limits it was given.
// Input: a flag byte (bit 0 rotated), a width byte, a cross-cut byte, then the database file.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "imagebench/apertures/database_rewrite.hpp"
#include "imagebench/apertures/workshop_records.hpp"
#include "imagebench/orders/aperture_database_reader.hpp"
#include "tools/fuzz/fuzz_support.hpp"

using namespace telk;
using namespace telk::apertures;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const bool rotated = (in.byte() & 1) != 0;
  const int columns = 2 + in.byte() % 63;
  const int cut = 1 + in.byte() % columns;
  const std::string text(in.rest());
  const std::string path = fuzz::scratch_file("apobj", text).string();

  WorkshopImageRecord before;
  before.columns = columns;
  before.database_path = path;
  if (!ReadWorkshopLimits(before, rotated).ok()) {
    TELK_FUZZ_CHECK(before.order_count == 0);
    return 0;
  }
  if (before.order_count < 1) return 0;
  // Edited as the workshop edits: the aperture widened, so that the "low" and "high" lines the rewrite must
  // rebuild hold new values (the background stays: a record without a background block cannot hold one).
  static constexpr float kEdit[8] = {0.0f, 0.0f, 0.0f, -1.5f, 0.0f, 1.25f, 0.0f, 0.0f};
  for (int o = 1; o <= before.order_count; ++o)
    for (int k = 1; k <= 7; ++k)
      for (int c = 1; c <= columns; ++c) before.L(o, k, c) += kEdit[k];
  WorkshopGroup group;
  group.cross_cut_column = cut;
  group.rotated = rotated;
  group.images.push_back(before);
  const std::string copy = (fuzz::scratch_folder() / "apcopy").string();
  std::error_code ec;
  std::filesystem::remove(copy, ec);
  FileVersion none_yet = read_file_version(copy);
  if (!SaveMask(path, none_yet, group, 1).ok()) return 0;

  // Limits of a sane size come back as they were given (the texts keep 4 decimals of the centre, 7 digits
  // elsewhere). Records of a curve type the reader does not know give no limits of their own (the reader leaves the
  // caller's array as it was), so only records of a known type are compared: the reader is asked again with an
  // array of NaN, which such records leave alone.
  bool sane = true;
  for (int o = 1; o <= before.order_count && sane; ++o)
    for (int k = 1; k <= 7 && sane; ++k)
      for (int c = 1; c <= columns && sane; ++c) sane = std::fabs(before.L(o, k, c)) < 1e4f;
  WorkshopImageRecord after;
  after.columns = columns;
  after.database_path = copy;
  const Result read = ReadWorkshopLimits(after, rotated);
  TELK_FUZZ_CHECK(read.ok() && after.order_count == before.order_count);
  if (!sane) return 0;
  const auto n = static_cast<std::size_t>(before.order_count);
  std::vector<float> probe(static_cast<std::size_t>(columns) * n * 7, std::nanf(""));
  if (!orders::library_database_reader().read(path, rotated, columns, before.order_count, probe.data()).ok()) return 0;
  for (int o = 1; o <= before.order_count; ++o) {
    const bool known = !std::isnan(probe[static_cast<std::size_t>(3) * static_cast<std::size_t>(columns) * n +
                                         static_cast<std::size_t>(o - 1) * static_cast<std::size_t>(columns)]);
    if (!known) continue;
    for (int k = 1; k <= 7; ++k)
      for (int c = 1; c <= columns; ++c) TELK_FUZZ_CHECK(std::fabs(after.L(o, k, c) - before.L(o, k, c)) < 0.02f);
  }
  return 0;
}
