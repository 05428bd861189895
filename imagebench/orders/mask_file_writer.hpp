// The .msk file as the suite's mask writers write it (the end of mask creation, the order finder): the mask type
// and the order count on lines of their own, then per order a line with its mark count and its label (101 for the
// first order, then 102, ...) and a line with the column and row of each mark, all numbers whole and in print
// form (" 5  101 "), lines ending in CR LF. ReadMaskFile reads it back.
#pragma once

#include <string>
#include <vector>

#include "common/result.hpp"
#include "imagebench/orders/mask_marks.hpp"

namespace telk::orders {

// The bytes of a mask of the given type ("CENTRAL" or "ANALIZATOR") from the stored orders.
std::string MaskFileText(const std::string& mask_type, const std::vector<StoredOrder>& orders);

// Writes the mask as the whole new content of `path` (the old file is replaced only by a complete new one).
Result WriteMaskFile(const std::string& path, const std::string& mask_type, const std::vector<StoredOrder>& orders);

// The order finder's .msk text: "CENTRAL", the order count, then per order "50" and its label (101, 102, ...) and
// its marks, whole columns and rows in the print form of 32-bit floats.
struct FoundOrder {
  std::vector<int> columns;
  std::vector<float> rows;
};
std::string FinderMaskText(const std::vector<FoundOrder>& orders);

}  // namespace telk::orders
