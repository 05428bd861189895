#include "imagebench/image/image_view_state.hpp"

#include <cstdio>
#include <memory>

namespace telk::imagebench {

Log2Table read_log2_table(const std::filesystem::path& path) {
  Log2Table table(kLog2TableEntries, 0);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return table;
  unsigned char bytes[2 * kLog2TableEntries];
  const std::size_t got = std::fread(bytes, 1, sizeof bytes, file.get());
  // Entries are little-endian whatever the machine; a short file leaves the entries it lacks at 0.
  for (std::size_t k = 0; 2 * k + 1 < got; ++k)
    table[k] = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * k] | (bytes[2 * k + 1] << 8)));
  return table;
}

}  // namespace telk::imagebench
