// Marks files beside a spectrum: the binary marks file of dispersion (.dcm) and continuum (.ccm) marks, updated one
// order at a time, and the text line-marks file, a list of wavelengths that a spectrum window marks.
//
// Marks file (little-endian): the order count N (32-bit integer) at byte 0; the mark count of order q (32-bit
// float) at 4 + 4 (q - 1); mark i of order q at 4 + 4N + 8N (i - 1) + 8 (q - 1): x then y (32-bit floats).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "common/fits_header_info.hpp"
#include "common/result.hpp"

namespace telk::specbench {

class SpectrumSlots;

// WriteOrderMarksFile - writes the marks of one order into the marks file `path` (created when missing, never
// shortened; the other orders' counts and marks stay). The path keeps its letter case. x and y hold at least the
// mark count (rounded) values, index 0 = mark 1. The record of `slot` gives the order count.
Result WriteOrderMarksFile(const std::filesystem::path& path, const SpectrumSlots& records, int16_t slot,
                           int16_t order, float markCount, std::span<const float> x, std::span<const float> y);

// The marks of one order as a marks file holds them.
struct OrderMarks {
  float count = 0.0f;    // the stored count (a float in the file)
  std::vector<float> x;  // mark i at index i - 1
  std::vector<float> y;
};

// ReadOrderMarksFile - the mark count and marks of `order` from the marks file `path`
// Given:    layoutOrders  the order count the file is laid out for; 0 takes the file's own (a spectrum reading its own
//                         marks file passes its order count)
// Returns:  failure naming the file when it cannot be read, its order count is below `order` or above 32767, the
//           stored count is not a whole number from 0 on, or the file is too short for the marks it counts.
ResultOf<OrderMarks> ReadOrderMarksFile(const std::filesystem::path& path, int16_t order, int32_t layoutOrders = 0);

// LoadLineMarksFile - reads the record's line-marks file into its line marks (sorted ascending; index 1)
// Messages: "Bad file name or path" for a missing file; "File access error" for any other failure and for a file
// without a positive value. On failure the record's line-marks file name is emptied and it has no line marks.
bool LoadLineMarksFile(SpectrumSlots& records, int16_t slot, const fits::MessageSink& show);

// FindFirstMatchingEntry - `folder` + the first entry (file or folder, sorted by name) that matches `pattern`;
// `result` is left as it was when nothing matches.
void FindFirstMatchingEntry(const std::filesystem::path& folder, const std::string& pattern, std::string& result);

}  // namespace telk::specbench
