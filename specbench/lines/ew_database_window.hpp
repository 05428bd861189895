// The window of the equivalent-width database ("EW database: " and the path): loading the database file in use,
// New, Open, Save, Save As, the text export, the selection copy, editing cells, adding and deleting rows and
// column triples, sorting, the restore of an overwritten measurement and the close with its settings. The grid is
// the back end's EwDatabaseGrid, which the measurements fill while the window is visible; the path in use is the
// program's EwDatabasePath.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "platform/gui/clipboard.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/backend/ew_database_grid.hpp"

namespace telk::specbench {

// Placement and column widths the widget hands over at close (twips), and what load gives back.
struct EwDatabaseLayout {
  std::optional<int> top, height, left, width;
  std::vector<std::optional<int>> column_widths;  // by column, from the settings ("Col(n).Width")
};

class EwDatabaseWindow {
 public:
  // `grid` and `path` live as long as the program (the measurements write into the grid, the path is the
  // program's EwDatabasePath); `ini` is telk-fits.ini.
  EwDatabaseWindow(EwDatabaseGrid& grid, std::filesystem::path& path, std::filesystem::path ini,
                   platform::Dialogs& dialogs, platform::Clipboard& clipboard);

  // Load - the path from [EWdatabase] FileName (or "NewDatabase.ewd" beside the program when it names no file),
  // the two check marks and the placement from [Windowing], then FillTheGrid and the caption.
  void Load();
  // FillTheGrid - the file in use into the grid (a missing file is created empty and gives the new database), the
  // stored column widths, IsSaved -1. A file that cannot be loaded is named in a message and the grid stays.
  void FillTheGrid();

  // The outcome of writing the grid to a file.
  enum class SaveOutcome { Written, NoDataRows, TooFewColumns, Failed, Kept, Discarded };
  // FileUpdate - the grid to `target` (the path in use when empty), whole, through a temporary file, under an
  // exclusive lock on the file, so that two programs saving one database take turns. A grid without data rows or
  // with fewer than 8 columns gives "ERROR: No EW data in this Database."; a cell that cannot be stored, or a write
  // that fails, gives a message naming it. IsSaved becomes -1 only when written.
  // The file in use is replaced without a question only when it holds what this window last read or wrote there
  // and that was a database. Otherwise (another program saved it meanwhile, or it could not be read as a
  // database when it was loaded) the user is asked what the file shall hold (SaveOverChangedFile); the answer
  // Cancel gives Kept. Nothing answered by default replaces a database this window could not read.
  SaveOutcome FileUpdate(const std::filesystem::path& target = {});
  // While FileUpdate works the window is hidden under the wait window: `wait(true)` hides it and shows the wait
  // window, `wait(false)` closes that and shows the window again, before any message of the save.
  std::function<void(bool shown)> wait;

  // Menu commands.
  // New: an empty table at "NewDatabase.ewd" beside the program. What that file holds counts as read here only when
  // it was the file in use, as this window last read or wrote it; else (another run's table) the new table's save
  // asks before it replaces it, as for a file changed since it was loaded.
  void New();
  void Open();
  void Save() { FileUpdate(); }
  void SaveAs() { save_as(); }
  void ExportToAscii();
  // The cells of rows r1..r2 and columns c1..c2, tab between cells and CR between rows.
  void SelectionToClipboard(int r1, int c1, int r2, int c2);
  void ToggleWriteProfile();
  void ToggleAlwaysOnTop();
  void AddColumns();
  void AddRow();
  // Close - false when the user keeps the window ("Database is changed but not saved. Quit anyway?" answered
  // No); otherwise the changes answered away are given up (the grid holds the file in use again) and the
  // settings are written with the widget's `layout`.
  bool Close(const EwDatabaseLayout& layout);
  // Save && Exit: FileUpdate, then Close.
  bool SaveAndExit(const EwDatabaseLayout& layout);
  // SettleBeforeProgramEnd - the program is about to end. With changes that the database file does not hold
  // (widths recorded while the window was closed, edits) the user is asked "Database is changed but not saved:",
  // the path, "Save it before the program ends?" with Save, Discard and Cancel: Save writes the file (FileUpdate),
  // Discard gives the changes up, Cancel (or closing the box) keeps the program. A save that fails or is answered
  // Cancel says why and keeps the program too, with the changes. True when the program may end.
  // When the file in use was saved by another program since it was loaded, or could not be read as a database,
  // the question says so and what each answer leaves in the file, with the answers of SaveOverChangedFile and
  // Discard.
  bool SettleBeforeProgramEnd();

  // Cell editing: whether the cell can be edited, and Enter with the edit box's text. A changed text marks the
  // grid changed. Returns the cell the box moves to (mode RIGHT: one column right, DOWN: one row down), or
  // nothing at the last column or row.
  bool CanEdit(int row, int col) const { return row > 0 && col > 0 && row < grid_.rows() && col < grid_.cols(); }
  std::optional<std::pair<int, int>> CommitEdit(int row, int col, const std::string& text);
  bool enter_moves_down = false;

  // The pop-up menu's entries for a cell: "Delete Row " + number text (enabled for a data row), "Delete Columns
  // t1 and t2 and t3" (enabled beyond column 6), and the first column of the triple.
  struct Popup {
    std::string row_caption, column_caption;
    bool row_enabled = false, column_enabled = false;
    int triple_column = 0;
  };
  Popup PopupFor(int row, int col) const;
  void DeleteRow(int row);
  void DeleteColumns(int triple_column);
  // SortRowsByColumn - rows below the title by column c (numbers by value, before other texts), ascending, or
  // descending when c was sorted ascending last; the title marker "> " or "< " moves to c.
  void SortRowsByColumn(int col);
  // Restore - the overwritten measurement back into its triple, after the question.
  void Restore();

  // How the file in use stands against what this window last read or wrote there.
  enum class DiskState { AsLoaded, ChangedSince, Unreadable };
  // The file's bytes now (nothing when it cannot be read; a missing file reads as empty) and its state.
  struct DiskLook {
    std::optional<std::string> bytes;
    DiskState state = DiskState::AsLoaded;
  };
  DiskLook LookAtFileInUse() const;
  // The answers to a file in use that may not be replaced without asking, as the buttons offer them.
  enum class SaveChoice { ReloadAndAdd, Overwrite, SaveAs, Discard, Cancel };
  // SaveOverChangedFile - asks what the file in use shall hold when it changed since it was loaded or could not be
  // read as a database, and does it (`seen` is the file as it was found): "Reload and Add" (the file as it is now
  // with the widths recorded here entered again; offered when it reads as a database), "Overwrite" (this table
  // alone), "Save As..." (this table to another file, the file left as it is), "Cancel" (Kept); at the program's
  // end also "Discard" (Discarded: the changes given up). The default button keeps every width: Reload and Add
  // when nothing but widths changed here, else Save As. A file that changes again while the question is open is
  // asked about again.
  SaveOutcome SaveOverChangedFile(const DiskLook& seen, bool at_program_end);
  // Unit tests only: called while the lock on the file is held, between reading it and replacing it.
  std::function<void()> while_locked;

  const std::string& caption() const { return caption_; }
  bool always_on_top() const { return always_on_top_; }
  EwDatabaseLayout stored_layout() const { return layout_; }
  EwDatabaseGrid& grid() { return grid_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  bool ask_continue_unsaved();
  void take_path(const std::filesystem::path& path);
  void replace_cells(EwDatabaseGrid&& from);
  // The file in use as this window read or wrote it: its bytes (nothing when it could not be read) and, when they
  // are no database, why; the changes since then are forgotten.
  void remember_file(std::optional<std::string> bytes, std::string refused);
  DiskState state_of(const std::optional<std::string>& bytes) const;
  // Writes `bytes` to `file` under its lock, only while the file holds `*expected` when that is given; with
  // `refuse_unreadable` also only while it is a database this window read. Runs under the wait window.
  struct Attempt {
    bool written = false;
    std::optional<DiskLook> found;  // the file as found, when it was not replaced for what it holds
    std::string failure;
  };
  Attempt locked_replace(const std::filesystem::path& file, const std::optional<std::optional<std::string>>& expected,
                         bool refuse_unreadable, const std::string& bytes);
  std::string question_text(bool at_program_end, const std::string& refused_now) const;
  SaveOutcome save_as();
  // Keeps the rows of `order` (title row first) and the columns not in [drop_from, drop_to).
  void rebuild(const std::vector<int>& order, int drop_from, int drop_to);

  EwDatabaseGrid& grid_;
  std::filesystem::path& path_;
  std::filesystem::path ini_;
  platform::Dialogs& dialogs_;
  platform::Clipboard& clipboard_;
  std::string caption_ = "EW database: ";
  bool always_on_top_ = false;
  EwDatabaseLayout layout_;
  int sorted_column_ = -1;
  int sort_order_ = 1;  // 1 ascending, 2 descending
  std::optional<std::string> file_bytes_ = std::string();
  std::string file_refused_;
  std::string last_written_;  // the bytes of the last file written
};

}  // namespace telk::specbench
