/*
 * Builds the level-to-colour table, turns it into file bytes and reads such a file back.
 * make_log2_table fills its entries through log2_palette_index, and log2_table_bytes writes them
 * in the byte order that load_log2_table expects. The paths from log2_table_candidates go to
 * load_log2_table in order of preference, and log2_table_warning quotes the `problem` text that an
 * incomplete load leaves.
 */
#include "imagebench/shell/log2_table.hpp"

#include <cmath>
#include <fstream>
#include <iterator>

#include "platform/files.hpp"

namespace telk::imagebench {

int log2_palette_index(int level) {
  // Level 1 has logarithm 0, and zero or a negative level has no finite one, so all of these get
  // colour 0.
  if (level <= 1) return 0;
  // 16 colours over the 15 octaves of 1..32767; the floor of an exact power of two must not fall short through
  // rounding, hence the tiny bias.
  const double index = std::floor(16.0 * std::log2(static_cast<double>(level)) / 15.0 + 1e-12);
  // Level 256 gives 16 x 8 / 15 = 8.53, so index 8; level 32768 would give 16, which the cap
  // brings back to 15.
  return index > 15.0 ? 15 : static_cast<int>(index);
}

LgdTable make_log2_table() {
  LgdTable table(kLgdEntryCount);
  for (int k = 1; k <= kLgdEntryCount; ++k) table[static_cast<std::size_t>(k - 1)] = static_cast<std::int16_t>(log2_palette_index(k));
  return table;
}

std::string log2_table_bytes(const LgdTable& table) {
  std::string bytes;
  bytes.reserve(table.size() * 2);
  for (std::int16_t v : table) {
    // The unsigned copy keeps the bit pattern, so the shift brings in no sign bits: entry 15
    // becomes the bytes 0F 00.
    const auto u = static_cast<std::uint16_t>(v);
    bytes.push_back(static_cast<char>(u & 0xFF));
    bytes.push_back(static_cast<char>(u >> 8));
  }
  return bytes;
}

std::vector<std::filesystem::path> log2_table_candidates(const char* telklgd_env,
                                                         const std::filesystem::path& program_folder,
                                                         const std::filesystem::path& beside_program_folder) {
  std::vector<std::filesystem::path> out;
  if (telklgd_env != nullptr && *telklgd_env != '\0') {
    out.push_back(std::filesystem::path(telklgd_env) / kLog2TableFileName);
    // A folder named by the variable is the sole candidate, with no fallback to the program's
    // folder.
    return out;
  }
  out.push_back(program_folder / kLog2TableFileName);
  if (!beside_program_folder.empty() && beside_program_folder != program_folder)
    out.push_back(beside_program_folder / kLog2TableFileName);
  return out;
}

Log2TableLoad load_log2_table(const std::vector<std::filesystem::path>& candidates) {
  Log2TableLoad load;
  if (candidates.empty()) {
    load.problem = std::string("no folder to look for ") + kLog2TableFileName;
    return load;
  }
  load.path = candidates.front();
  for (const auto& c : candidates) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(c, ec)) {
      load.path = c;
      break;
    }
  }
  std::ifstream in(load.path, std::ios::binary);
  if (!in) {
    load.problem = load.path.string() + " not found";
    return load;
  }
  std::string bytes(kLgdByteCount, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const auto got = static_cast<std::size_t>(in.gcount());
  // An odd last byte is dropped: 5 bytes read fill entries 0 and 1.
  for (std::size_t k = 0; k + 1 < got; k += 2) {
    const auto lo = static_cast<std::uint8_t>(bytes[k]);
    const auto hi = static_cast<std::uint8_t>(bytes[k + 1]);
    load.table[k / 2] = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
  }
  if (got < kLgdByteCount) {
    load.problem = load.path.string() + " holds " + std::to_string(got) + " of " +
                   std::to_string(kLgdByteCount) + " bytes";
    return load;
  }
  load.complete = true;
  return load;
}

std::string log2_table_warning(const Log2TableLoad& load) {
  return std::string("The look-up table of the Log2 palette is missing or incomplete:\r\n") + load.problem +
         "\r\n\r\nImages shown with \"Palette Log2 (16 colors)\" will look black. Put " + kLog2TableFileName +
         " beside the program or name its folder in the environment variable TELKLGD.";
}

}  // namespace telk::imagebench
