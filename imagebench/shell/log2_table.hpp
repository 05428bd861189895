// The look-up table of the Log2 palette ("TELK.LGD"): 32767 signed 16-bit entries, little-endian, entry 1 first,
// 65534 bytes and no header. The renderer takes the low byte of entry k as the palette index of a pixel whose
// (shifted) value rounds to k, so the table decides which of the 16 colours each level 1..32767 gets.
//
// The table that ships with the program spreads the 16 colours evenly over the base-2 logarithm of the level:
//   index(k) = floor(16 x log2(k) / 15), k = 1..32767
// so every colour covers 15/16 of an octave, level 1 is colour 0 and only the top of the range (k >= 2^(225/16), that is
// 17110 and up) reaches colour 15. It is generated at build time (lgd/make_telk_lgd.cpp) and shipped beside the
// program.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace telk::imagebench {

inline constexpr int kLgdEntryCount = 32767;
inline constexpr std::size_t kLgdByteCount = 2 * kLgdEntryCount;  // 65534
inline constexpr const char* kLog2TableFileName = "TELK.LGD";

// The Log2 table: entry k (1..32767) at index k - 1.
using LgdTable = std::vector<std::int16_t>;

// The table the program ships (formula at the top of this file).
LgdTable make_log2_table();
// Palette index of level k (1..32767) by that formula.
int log2_palette_index(int level);

// The bytes of a table as the file holds them (little-endian, 65534 bytes for a full table).
std::string log2_table_bytes(const LgdTable& table);

// Where "TELK.LGD" is looked for: the folder named by the environment variable "TELKLGD" when it is set and not
// empty, else the program's folder, then the folder for files beside the program when that differs.
std::vector<std::filesystem::path> log2_table_candidates(const char* telklgd_env,
                                                         const std::filesystem::path& program_folder,
                                                         const std::filesystem::path& beside_program_folder);

// Outcome of reading the table.
struct Log2TableLoad {
  LgdTable table = LgdTable(kLgdEntryCount, 0);  // entries not read stay 0
  std::filesystem::path path;                          // the file read (or the first candidate when none exists)
  bool complete = false;                               // all 65534 bytes were read
  std::string problem;                                 // why not complete: a text naming the file
};

// Reads the first candidate that exists; a missing, unreadable or short file leaves the entries not read at 0 and
// says why in `problem`.
Log2TableLoad load_log2_table(const std::vector<std::filesystem::path>& candidates);

// The warning shown at start-up when the table is not complete: without it the Log2 palette paints every pixel
// black, which looks like an empty frame.
std::string log2_table_warning(const Log2TableLoad& load);

}  // namespace telk::imagebench
