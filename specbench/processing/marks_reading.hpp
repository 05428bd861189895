// Reading one order's marks from a spectrum's marks file (.dcm dispersion, .ccm continuum marks), from any marks
// file of either layout, and the conversion of an old .dis/.con marks file into the marks-file layout.
//
// Old marks file (.dis dispersion, .con continuum; little-endian, no header): for order k = 1 .. N a fixed record
// at byte R (k - 1): the mark count (32-bit float), then that many (x, y) pairs of 32-bit floats. R is 804 bytes
// (room for 100 marks) for a single-order spectrum, 244 bytes (room for 30 marks) otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "specbench/backend/mark_placing.hpp"

namespace telk::specbench {

// Room of one old record: 100 marks for a single-order spectrum, 30 otherwise.
int16_t OldMarksCapacity(int32_t orderCount);

// The old marks file of a marks file: extension "dcm" -> "dis", "ccm" -> "con" (capitals kept as capitals);
// empty for any other extension.
std::string OldMarksPath(const std::string& marksPath);

// ConvertOldMarksFile - builds the marks file `path` from its old marks file, when that exists
// Given/Returned: path   trimmed of blanks at both ends
// Given:    orderCount     the spectrum's order count N, with which the old file is read
// Returns:  1 when an old file was found and the marks file written (whole, through a temporary file), else 0.
// A record whose count is not a whole number from 0 to the record's room, or that the file does not hold, counts as
// no marks. The old file is left as it is.
int ConvertOldMarksFile(std::string& path, int32_t orderCount);

// MarksFileWithContent - true when the marks file `path` holds anything; a missing or empty one is removed and
// built again from its old marks file (ConvertOldMarksFile), true when that wrote it.
bool MarksFileWithContent(std::string& path, int32_t orderCount);

// ReadOrderMarks - the marks of `order` in the spectrum's own marks file `path`, laid out for the spectrum's order
// count `orderCount`. A missing file is first converted from its old file. No file, a bad count or a count the file does not
// hold gives no marks: count 0 and 30 empty slots (x, y index 0 unused).
MarksList ReadOrderMarks(std::string path, int32_t orderCount, int16_t order);

// ReadDispersionMarks - the current order's marks of the spectrum's dispersion marks file `dcmPath` (ReadOrderMarks)
// into the record's MarkCount, MarkX, MarkY, which keep at least the slots they had. Returns the count.
int ReadDispersionMarks(SpectrumRecord& r, const std::string& dcmPath);

// ReadAnyMarksFile - the marks of `order` from any marks file: "dis"/"con" (extension compared in capitals) as old
// records of `capacity` marks; "dcm"/"ccm" with the file's own order count. The arrays hold at least `capacity`
// slots (old layout) or grow by 30 slots (marks-file layout).
// Returns:  nullopt for any other extension (the caller's count stays); a missing, empty or bad file gives no marks.
std::optional<MarksList> ReadAnyMarksFile(const std::string& path, int16_t capacity, int16_t order);

}  // namespace telk::specbench
