// The equivalent-width database as the spectrum workbench holds it while its window is open: a grid of texts (row
// 0 the titles, column 0 the row numbers; columns 1-6 OBJECT, File, Date, Time, MJD, Path, then one triple per line:
// EW [mA], its error [mA], S/N), the cell colours, the window's status texts and the live state that a measurement
// changes (the triple written last, the one overwritten last for one undo, whether the grid is saved). The window
// shows it; StoreEwInDatabaseGrid enters a confirmed measurement into it.
#pragma once

#include <array>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "platform/gui/colours.hpp"
#include "specbench/files/spectrum_record.hpp"

namespace telk::platform {
class Canvas;
}

namespace telk::specbench {

class EwDatabaseGrid {
 public:
  // A new database: the title row and the seven fixed columns "N", "OBJECT", "File", "Date", "Time", "MJD", "Path".
  EwDatabaseGrid();

  int rows() const { return static_cast<int>(cells_.size()); }
  int cols() const { return cols_; }
  // Cell texts and colours by row and column from 0; out-of-range cells read as empty and ignore writes.
  const std::string& text(int row, int col) const;
  void set_text(int row, int col, std::string text);
  platform::Rgb back_colour(int row, int col) const;
  void set_back_colour(int row, int col, platform::Rgb colour);
  platform::Rgb fore_colour(int row, int col) const;
  void set_fore_colour(int row, int col, platform::Rgb colour);

  // One empty row at the end; `count` empty columns at the end.
  void add_row();
  void add_columns(int count);
  // Moves column `from` (texts and colours of every row) to position `to`, shifting the columns between.
  void move_column(int from, int to);
  // Column 0 of row i := "i" for every data row.
  void renumber();

  // Scrolling: the first shown data row and column and how many of each the window shows (the window sets the
  // counts from its size; the title row and the number column always show).
  int first_shown_row = 1, first_shown_column = 1;
  int shown_rows = 1000000, shown_columns = 1000000;
  bool row_visible(int row) const;
  bool column_visible(int col) const;

  // The window around the grid: whether it is open, the "Write Profile" check, the four status panels.
  bool visible = false;
  bool write_profile = false;
  std::array<std::string, 4> status{};

  // Live state of the database between file operations.
  int LastCellRow = 0, LastCellColumn = 0;  // the triple written last (painted pink); 0 = none
  int IsSaved = -1;                         // -1 no change since load or save, 0 changed
  int RestoreRow = 0, RestoreColumn = 0;    // the triple overwritten last; 0 = nothing to restore
  std::string RestoreEw, RestoreEwError, RestoreSnr;

  // What changed since the grid was loaded or saved: the widths entered by StoreEwInDatabaseGrid, in order (enough
  // to enter them again into the file as another program saved it), and whether anything else changed the table
  // (cell edits, rows or triples added or deleted, a sort, a restore).
  struct Entered {
    std::string object, file, date, time, mjd, path;  // the row's cells, as a new row gets them
    double mjd_value = 0;                              // the MJD the row is found by (to 1e-8)
    std::string title, line_name;                      // the triple's first two titles
    std::string ew, error, snr;                        // the three cells
    platform::Rgb ew_colour{0, 0, 0};
  };
  std::vector<Entered> entered;
  bool changed_by_hand = false;
  // The number of cells (spectrum and line) that `entered` writes.
  int entered_widths() const;

 private:
  struct Cell {
    std::string text;
    platform::Rgb back{255, 255, 255};
    platform::Rgb fore{0, 0, 0};
  };
  Cell* cell(int row, int col);
  const Cell* cell(int row, int col) const;
  std::vector<std::vector<Cell>> cells_;
  int cols_ = 7;
};

// What storing needs besides the grid and the spectrum: the canvas of the spectrum window (its picture goes to the
// profile's .jpg; none: no picture), the clock of the profile names and the wavelength the measurement gave the
// line [A] (the list line's, or with no line list loaded the measured line's own: the middle of its range, the
// Gaussian's centre; 0: none).
struct EwStoreContext {
  const platform::Canvas* picture = nullptr;
  std::function<std::tm()> now;  // local time; empty: the wall clock
  double line_lambda = 0;
};

// StoreEwInDatabaseGrid - enters a confirmed measurement (EW and its Vollmann error in A, the measured pixels x1..x2
// of the current order) into the grid: the row of the spectrum (same OBJECT, file name and MJD to 1e-8, else a new
// row with "-1" in every line cell; the file name and the path are stored as they are), the triple of the line,
// the cells, colours, status texts and the live state. The line's triple is titled with its wavelength rounded to
// 0.001 A: CurrentListWavelength while a line list is loaded; with none loaded, the measured line's own
// (context.line_lambda), so that each line keeps its own cells, and a triple whose wavelength lies within the
// measured range is the same line measured again; else a new triple in wavelength order. With "Write Profile"
// checked and x1 < x2 the line profile (.dat) and the window's picture (.jpg) go to the folder "profiles" beside
// the spectrum. The grid is the database in use whether or not its window is shown (the window shows what was
// recorded). A profile or picture that cannot be written is named in the failure, and the measurement is entered
// all the same; cells are read by their leading number.
// The error and S/N cells are "-1", the text of a line cell without a value (the file's empty cell), when the
// spectrum has no signal-to-noise ratio: neither is known then. A new row gets "-1" in every line cell, and a new
// triple "-1" in the rows of the other spectra.
Result StoreEwInDatabaseGrid(EwDatabaseGrid& grid, const SpectrumRecord& record, double x1, double x2, double ew,
                             double error, const EwStoreContext& context = {});

// EnterEwAgain - a width as StoreEwInDatabaseGrid entered it, entered into another grid (its row and triple found
// or added the same way, the cells, mark, restore, status and IsSaved as a measurement sets them); it is added to
// that grid's `entered`.
void EnterEwAgain(EwDatabaseGrid& grid, const EwDatabaseGrid::Entered& width);

// The text of a line cell without a value: what the file's empty cell (-1) reads as.
inline constexpr const char* kNoEwValue = "-1";

}  // namespace telk::specbench
