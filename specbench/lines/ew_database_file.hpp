// The binary equivalent-width database file (.ewd): little-endian, no magic word. Two Int16 counts (grid rows with
// the title row, grid columns with the seven fixed ones), then the record: the column titles (Text(20)), per data
// row the object (Text(60)), file name (Text(256)), path (Text(256)), date (Int32 yyyymmdd, 0 = empty), time
// (Text(8), zero bytes = empty) and MJD (Double, 0 = empty), each array behind a descriptor (Int16 dimension
// count, per dimension Int32 element count and Int32 lower bound); the line values (Double, two dimensions: columns
// from 7, rows from 1; an empty cell stored as -1), three Int16 (last cell row and column, saved flag), two Int32
// (restore row and column) and three counted texts (Int16 length, characters) for the restore.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "specbench/backend/ew_database_grid.hpp"

namespace telk::specbench {

class EwDatabaseFile {
 public:
  // What a decoded file holds beyond the grid cells: the restore fields (kept, so an overwritten measurement can
  // still be restored after a save and reload); last cell and saved flag are read and ignored.
  // Encode - the bytes of the file for `grid`.
  // Returns:  the bytes; a failure naming the cell ("row 3, column Date: ...") when a date cell is not empty and
  //           not a whole number within Int32, or an MJD or line cell is not empty and not a number. The caller
  //           checks rows >= 2 and cols >= 8 first.
  static ResultOf<std::string> Encode(const EwDatabaseGrid& grid);

  // Decode - the grid of the file's bytes: titles trimmed, texts trimmed, dates as digits, MJD and line values in
  // the general number form, a date or MJD of 0 as an empty cell (a line value of 0 shows as "0", a stored -1, the
  // cell without a value, as "-1"), column 0 numbered, the restore
  // fields taken from the file, everything else of the live state left at its default.
  // Returns:  the grid; a failure naming `file` when the counts are not loadable (rows 0, cols 7 or less), a
  //           descriptor disagrees with them, or the file is shorter than its descriptors say. Nothing is
  //           allocated before the descriptors are checked against the file's size.
  // An empty byte string gives the new database (title row, 7 columns).
  static ResultOf<EwDatabaseGrid> Decode(std::string_view bytes, const std::filesystem::path& file);
};

}  // namespace telk::specbench
