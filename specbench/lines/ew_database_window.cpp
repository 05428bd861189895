/*
 * Keeps an equivalent-width table in step with its file on disk while other programs may write the
 * same file. Loading, and each successful save to the file in use, records the exact bytes as a
 * baseline. A later save compares that baseline with the disk under a lock, and on a difference a
 * question to the user decides what is written. Edits set IsSaved to 0, while loading and saving
 * set it to -1; changed_by_hand marks changes that replaying recorded widths cannot bring back.
 * Deleting and sorting share one rebuild step, which makes a fresh grid and moves the remembered
 * cell positions along with their cells.
 */
#include "specbench/lines/ew_database_window.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numeric>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/atomic_file.hpp"
#include "common/number_text.hpp"
#include "common/timed_lock.hpp"
#include "common/spectrum_pair.hpp"
#include "specbench/lines/whole_text_number.hpp"
#include "platform/files.hpp"
#include "platform/profile.hpp"
#include "platform/screen_measure.hpp"
#include "specbench/lines/ew_database_file.hpp"

namespace telk::specbench {

namespace {

constexpr const char* kNoData = "ERROR: No EW data in this Database.";
constexpr const char* kFilter = "All Files (*.*)|*.*|EWD Files (*.ewd)|*.ewd";

// A file that cannot be opened gives nothing, while an empty file gives an empty string. Callers
// rely on the difference: an empty string can be a new database, nothing means the content is
// unknown.
std::optional<std::string> read_bytes(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) return std::nullopt;
  std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (f.bad()) return std::nullopt;
  return s;
}

// An exclusive lock (flock) on a database file, held from reading what the file holds to the rename that replaces
// it, so that two programs saving one database take turns. The rename puts a new file at the name: a lock is ours
// only while the name still holds the file that was locked, else the file the name holds now is locked. Where the
// file system has no such locks the save goes on unlocked.
class FileLock {
 public:
  FileLock() = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // Closing the descriptor drops the flock, so the lock lasts as long as the object. Copying is
  // deleted because two owners would close the same descriptor.
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Success does not prove that a lock is held: on a file system without locks fd_ stays -1 and
  // the caller goes on all the same.
  Result take(const std::filesystem::path& file) {
    TimedLockWait how;
    how.wait = std::chrono::seconds(10);
    how.pause = std::chrono::milliseconds(20);
    // Device and inode together identify a file. If the lock was won on inode 41 and another save
    // has since renamed inode 57 onto the name, the test fails, and so it does when the name is
    // gone.
    how.still_wanted = [&](int fd) {
      struct stat held {}, named {};
      return ::fstat(fd, &held) == 0 && ::stat(file.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
             held.st_ino == named.st_ino;
    };
    // A lock needs an open file, so O_CREAT makes an empty one when the name is new. The content
    // check that follows therefore sees an empty file where there was none, which is why both must
    // read alike. O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor and
    // holding the lock on.
    const TimedLockOutcome got =
        take_timed_lock([&] { return ::open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666); }, how);
    switch (got.state) {
      case TimedLockState::held:
        fd_ = got.fd;
        return Result::success();
      case TimedLockState::busy:
        return Result::failure(file.string() + " is being saved by another program");
      case TimedLockState::unavailable:
        break;
    }
    // Failure to open is told apart from failure to lock first, because only the latter may be
    // forgiven on file systems without locks.
    if (!got.opened) return Result::failure("cannot open " + file.string() + ": " + std::strerror(got.error));
    if (got.error == ENOLCK || got.error == EOPNOTSUPP || got.error == ENOSYS) return Result::success();
    return Result::failure("cannot lock " + file.string() + ": " + std::strerror(got.error));
  }

 private:
  int fd_ = -1;
};

// A file's bytes; a missing file reads as empty (the new database); nothing when it cannot be read.
std::optional<std::string> bytes_on_disk(const std::filesystem::path& p) {
  std::error_code ec;
  // When the test itself fails, exists returns false with ec set. That is not a missing file, so
  // the read decides, and its failure is not mistaken for an empty database.
  if (!std::filesystem::exists(p, ec) && !ec) return std::string();
  return read_bytes(p);
}

}  // namespace

// The grid, path, dialogs and clipboard are held by reference and must outlive the window.
// Assigning path_ changes the caller's path itself; only the settings path is a copy.
EwDatabaseWindow::EwDatabaseWindow(EwDatabaseGrid& grid, std::filesystem::path& path, std::filesystem::path ini,
                                   platform::Dialogs& dialogs, platform::Clipboard& clipboard)
    : grid_(grid), path_(path), ini_(std::move(ini)), dialogs_(dialogs), clipboard_(clipboard) {}

void EwDatabaseWindow::take_path(const std::filesystem::path& path) {
  path_ = path;
  caption_ = "EW database: " + path_.string();
}

void EwDatabaseWindow::Load() {
  const platform::Profile ini = platform::Profile::load(ini_);
  const std::string name = ini.get("EWdatabase", "FileName");
  std::error_code ec;
  // The overload with an error code does not throw, so a stored name that has vanished, is a
  // directory or cannot be examined simply leads to the default file.
  if (name.empty() || !std::filesystem::is_regular_file(name, ec)) {
    path_ = platform::beside_program_dir() / "NewDatabase.ewd";
  } else {
    path_ = name;
  }
  layout_ = {};
  auto place = [&](const char* key) { return platform::stored_screen_measure(ini, "Windowing", key); };
  layout_.top = place("EWDatabase.Top");
  layout_.height = place("EWDatabase.Height");
  layout_.left = place("EWDatabase.Left");
  layout_.width = place("EWDatabase.Width");
  always_on_top_ = text::leading_number(ini.get("Windowing", "EWDatabase.AlwaysOnTop")) == 1;
  grid_.status[1] = always_on_top_ ? "AlwaysOnTop ON" : "AlwaysOnTop OFF";
  grid_.write_profile = text::leading_number(ini.get("Windowing", "EWDatabase.WriteProfile")) == 1;
  grid_.status[2] = grid_.write_profile ? "WriteProfile ON" : "WriteProfile OFF";
  // Row 0 and column 0 hold titles and row numbers, so 0 stands for no cell. The old position
  // would point into a table that is about to be replaced.
  grid_.LastCellRow = grid_.LastCellColumn = 0;
  FillTheGrid();
  caption_ = "EW database: " + path_.string();
}

void EwDatabaseWindow::replace_cells(EwDatabaseGrid&& from) {
  // The window's own state (visibility, check marks, status texts, scrolling) stays; cells and restore come.
  EwDatabaseGrid keep = grid_;
  // Whatever is not copied back below comes from the incoming grid, including IsSaved, entered and
  // changed_by_hand. Callers that want other values must set them after this call.
  grid_ = std::move(from);
  grid_.visible = keep.visible;
  grid_.write_profile = keep.write_profile;
  grid_.status = keep.status;
  grid_.first_shown_row = keep.first_shown_row;
  grid_.first_shown_column = keep.first_shown_column;
  grid_.shown_rows = keep.shown_rows;
  grid_.shown_columns = keep.shown_columns;
  // The sort marker belonged to the old cells. A caller that keeps the sorted column, as rebuild
  // does, has to put it back afterwards.
  sorted_column_ = -1;
}

void EwDatabaseWindow::FillTheGrid() {
  std::error_code ec;
  // Append mode creates the file but does not truncate it, so content that another program writes
  // between the test and the opening survives.
  if (!std::filesystem::exists(path_, ec)) std::ofstream(path_, std::ios::binary | std::ios::app);
  const auto bytes = read_bytes(path_);
  auto grid = bytes ? EwDatabaseFile::Decode(*bytes, path_)
                    : ResultOf<EwDatabaseGrid>::failure("Cannot read " + path_.string());
  if (grid) {
    replace_cells(std::move(*grid));
    remember_file(bytes, {});
  } else {
    // The file stays as it is and is not replaced without asking (FileUpdate).
    remember_file(bytes, grid.message());
    dialogs_.message(grid.message());
  }
  grid_.renumber();
  const platform::Profile ini = platform::Profile::load(ini_);
  // Sized only after the cells are in place, because the number of columns depends on the file
  // just loaded. Widths are stored by position, not by line.
  layout_.column_widths.assign(static_cast<std::size_t>(grid_.cols()), std::nullopt);
  for (int c = 0; c < grid_.cols(); ++c) {
    layout_.column_widths[static_cast<std::size_t>(c)] =
        platform::stored_screen_measure(ini, "EWDataBase", "Col(" + std::to_string(c) + ").Width");
  }
  grid_.IsSaved = -1;
}

// Sets the baseline that state_of compares against. The recorded widths are cleared with it
// because they now count from this content; left in the list, they would be entered a second time
// by a later Reload and Add.
void EwDatabaseWindow::remember_file(std::optional<std::string> bytes, std::string refused) {
  file_bytes_ = std::move(bytes);
  file_refused_ = std::move(refused);
  grid_.entered.clear();
  grid_.changed_by_hand = false;
}

EwDatabaseWindow::DiskState EwDatabaseWindow::state_of(const std::optional<std::string>& bytes) const {
  // Two empty optionals compare equal, so a file that could not be read at loading and still
  // cannot be read is not reported as changed; its stored refusal makes it Unreadable below.
  if (bytes != file_bytes_) return DiskState::ChangedSince;
  return file_refused_.empty() ? DiskState::AsLoaded : DiskState::Unreadable;
}

// Looks without a lock, so the answer may be out of date at once. It serves to choose a question
// early; the comparison that decides about writing is made again in locked_replace.
EwDatabaseWindow::DiskLook EwDatabaseWindow::LookAtFileInUse() const {
  DiskLook look;
  look.bytes = bytes_on_disk(path_);
  look.state = state_of(look.bytes);
  return look;
}

// The two levels of optional in `expected` differ: an empty outer one means write without
// comparing, an empty inner one means the file was unreadable when last seen and must still be so.
// Just one of three things comes back: written, found or a failure text.
EwDatabaseWindow::Attempt EwDatabaseWindow::locked_replace(const std::filesystem::path& file,
                                                           const std::optional<std::optional<std::string>>& expected,
                                                           bool refuse_unreadable, const std::string& bytes) {
  Attempt a;
  if (wait) wait(true);
  {
    // The inner block releases the lock before the window returns and any message opens, so
    // another program does not wait while the user reads.
    FileLock lock;
    if (const Result l = lock.take(file); !l) {
      a.failure = "The EW database was not saved: " + l.message();
    } else {
      // The state starts as AsLoaded, so a target without an expectation passes straight on to the
      // write.
      DiskLook now;
      if (expected) {
        // The file is read again under the lock. A comparison made before taking it could miss a
        // save that finished while this one was waiting.
        now.bytes = bytes_on_disk(file);
        // A change on disk outranks unreadability, since the stored refusal describes only the old
        // bytes. With refuse_unreadable false the refusal is ignored, because the user has by then
        // been asked.
        now.state = now.bytes != *expected ? DiskState::ChangedSince
                                           : (refuse_unreadable && !file_refused_.empty() ? DiskState::Unreadable
                                                                                         : DiskState::AsLoaded);
      }
      if (now.state != DiskState::AsLoaded) {
        a.found = std::move(now);
      } else {
        if (while_locked) while_locked();
        // The name is the user's: over an existing spectrum the database goes through the pair's write path, and
        // an FDS file that spectrum named beside it is kept aside.
        if (const Result r = write_output(PairRewrite(file), file, bytes, ReplacedFds::kept_aside); !r) {
          a.failure = "The EW database was not saved: " + r.message();
        } else {
          a.written = true;
        }
      }
    }
  }
  // The window comes back on every outcome, so that a refused save is never left hidden behind its message.
  if (wait) wait(false);
  // When the file was found different the failure text stays empty, so the caller asks its
  // question without an error message before it.
  if (!a.failure.empty()) dialogs_.message(a.failure);
  return a;
}

EwDatabaseWindow::SaveOutcome EwDatabaseWindow::FileUpdate(const std::filesystem::path& target) {
  std::error_code ec;
  // The plain comparison catches two equal names whose file does not exist yet, where equivalent
  // reports an error and false. The other way round, equivalent catches a second name or a link to
  // the same file.
  const bool in_use = target.empty() || target == path_ || std::filesystem::equivalent(target, path_, ec);
  const std::filesystem::path file = target.empty() ? path_ : target;
  std::string refused;
  SaveOutcome outcome = SaveOutcome::Written;
  ResultOf<std::string> bytes = std::string();
  // Row 0 is the title, so data needs at least two rows. Columns 0 to 6 are fixed, so line data
  // needs at least eight columns. Both refusals show the same text but have separate outcomes
  // because save_as treats them differently.
  if (grid_.rows() < 2) {
    refused = kNoData;
    outcome = SaveOutcome::NoDataRows;
  } else if (grid_.cols() < 8) {
    refused = kNoData;
    outcome = SaveOutcome::TooFewColumns;
  } else if (bytes = EwDatabaseFile::Encode(grid_); !bytes) {
    // Encoding happens before any lock is taken, so a cell that cannot be stored leaves the file
    // untouched.
    refused = "The EW database was not saved: " + bytes.message();
    outcome = SaveOutcome::Failed;
  }
  if (!refused.empty()) {
    // Shown and closed again, so that the window is back before the message.
    if (wait) wait(true);
    if (wait) wait(false);
    dialogs_.message(refused);
    return outcome;
  }
  // The file in use is replaced only while it holds what this window read or wrote there, as a database.
  const Attempt a = locked_replace(file, in_use ? std::optional<std::optional<std::string>>(file_bytes_) : std::nullopt,
                                   true, *bytes);
  // Only the file in use can get here, as other targets are written without a comparison. That is
  // why the question can speak of path_.
  if (a.found) return SaveOverChangedFile(*a.found, false);
  if (!a.written) return SaveOutcome::Failed;
  grid_.IsSaved = -1;
  // For another target the baseline still describes the old path; save_as switches it with
  // last_written_ once the new path is taken. The bytes are copied here because the next line
  // moves them away.
  if (in_use) remember_file(*bytes, {});
  last_written_ = std::move(*bytes);
  return SaveOutcome::Written;
}

std::string EwDatabaseWindow::question_text(bool at_program_end, const std::string& refused_now) const {
  std::string q = at_program_end ? "Database is changed but not saved:\r\n" + path_.string() + "\r\n\r\n"
                                 : path_.string() + "\r\n\r\n";
  // The title row is not counted: a grid with rows() of 2 is announced as "1 row".
  const int rows = grid_.rows() - 1;
  const std::string rows_text = std::to_string(rows) + (rows == 1 ? " row" : " rows");
  if (refused_now.empty()) {
    const int widths = grid_.entered_widths();
    q += "Another program has saved this EW database since it was read here.\r\n\r\n";
    q += "Reload and Add: the file will hold the database as it is now, with the " + std::to_string(widths) +
         (widths == 1 ? " width" : " widths") + " recorded here entered into it.";
    if (grid_.changed_by_hand)
      q += " The other changes made here (edits, rows and columns added or deleted, sorting) are not kept.";
    q += "\r\nOverwrite: the file will hold this table alone (" + rows_text +
         "); what the other program saved is lost.";
  } else {
    q += "This file cannot be read as an EW database: " + refused_now + "\r\n\r\n";
    q += "Overwrite: the file will hold this table alone (" + rows_text + "); what it holds now is lost.";
  }
  q += "\r\nSave As...: this table goes to another file; this one stays as it is.";
  if (at_program_end) q += "\r\nDiscard: the changes made here are given up; the file stays as it is.";
  q += at_program_end ? "\r\nCancel: nothing is saved and the program goes on." : "\r\nCancel: nothing is saved.";
  return q;
}

// Each pass describes the file as last seen, asks, and tries the answer. Only a file that changed
// again during the question starts another pass; every other answer or failure returns.
EwDatabaseWindow::SaveOutcome EwDatabaseWindow::SaveOverChangedFile(const DiskLook& first, bool at_program_end) {
  DiskLook seen = first;
  while (true) {
    // What the file holds now, as a database when it reads as one.
    std::string refused_now;
    std::optional<EwDatabaseGrid> now;
    if (!seen.bytes) {
      refused_now = "Cannot read " + path_.string();
    } else if (seen.state == DiskState::Unreadable) {
      refused_now = file_refused_;
    } else if (auto g = EwDatabaseFile::Decode(*seen.bytes, path_); g) {
      now = std::move(*g);
    } else {
      refused_now = g.message();
    }
    platform::ChoiceRequest q;
    q.text = question_text(at_program_end, refused_now);
    q.caption = at_program_end ? "Exit Telk30 ?" : "EW database";
    q.icon = platform::MessageIcon::Exclamation;
    std::vector<SaveChoice> choices;
    if (now) {
      choices = {SaveChoice::ReloadAndAdd, SaveChoice::Overwrite, SaveChoice::SaveAs};
      // Buttons count from 1, so 3 is Save As and 1 is Reload and Add. Once there are edits that a
      // reload would drop, the default moves to the answer that loses neither table.
      q.default_button = grid_.changed_by_hand ? 3 : 1;
    } else {
      choices = {SaveChoice::SaveAs, SaveChoice::Overwrite};
      q.default_button = 1;
    }
    if (at_program_end) choices.push_back(SaveChoice::Discard);
    choices.push_back(SaveChoice::Cancel);
    // The captions are built in the order of `choices`, so a button number leads back to its
    // choice. For an unreadable file at program end the list is Save As, Overwrite, Discard,
    // Cancel, and button 3 is Discard.
    for (const SaveChoice c : choices) {
      switch (c) {
        case SaveChoice::ReloadAndAdd: q.buttons.push_back("Reload and Add"); break;
        case SaveChoice::Overwrite: q.buttons.push_back("Overwrite"); break;
        case SaveChoice::SaveAs: q.buttons.push_back("Save As..."); break;
        case SaveChoice::Discard: q.buttons.push_back("Discard"); break;
        case SaveChoice::Cancel: q.buttons.push_back("Cancel"); break;
      }
    }
    const int button = dialogs_.choose(q).button;
    // A number outside the list, such as from a box closed without an answer, counts as Cancel, so
    // nothing is written.
    const SaveChoice choice =
        button >= 1 && button <= static_cast<int>(choices.size()) ? choices[static_cast<std::size_t>(button - 1)]
                                                                  : SaveChoice::Cancel;
    switch (choice) {
      case SaveChoice::Cancel:
        return SaveOutcome::Kept;
      case SaveChoice::Discard:
        grid_.IsSaved = -1;  // given up: the program ends without them
        return SaveOutcome::Discarded;
      case SaveChoice::SaveAs:
        // If the user picks the file in use again, FileUpdate finds it changed and this question
        // opens once more, nested and without Discard.
        return save_as();
      case SaveChoice::Overwrite:
      case SaveChoice::ReloadAndAdd: {
        EwDatabaseGrid merged;
        if (choice == SaveChoice::ReloadAndAdd) {
          // Reload and Add is offered only when `now` holds a grid, so it can be dereferenced
          // here. Moving it out is harmless for a retry, since each pass decodes the file anew;
          // grid_.entered also stays whole until a save succeeds.
          merged = std::move(*now);
          for (const EwDatabaseGrid::Entered& e : grid_.entered) EnterEwAgain(merged, e);
        }
        const EwDatabaseGrid& out = choice == SaveChoice::ReloadAndAdd ? merged : grid_;
        // The limits are checked on the table that will be written. The merged one comes from the
        // other program's file and may be smaller than the table shown here.
        ResultOf<std::string> bytes = out.rows() < 2 || out.cols() < 8
                                          ? ResultOf<std::string>::failure(kNoData)
                                          : EwDatabaseFile::Encode(out);
        if (!bytes) {
          dialogs_.message(out.rows() < 2 || out.cols() < 8 ? std::string(kNoData)
                                                            : "The EW database was not saved: " + bytes.message());
          return SaveOutcome::Failed;
        }
        // Expects the bytes the question was about, not the old baseline, so the user's consent
        // covers only the content that was described.
        Attempt a = locked_replace(path_, std::optional<std::optional<std::string>>(seen.bytes), false, *bytes);
        if (a.found) {
          seen = std::move(*a.found);  // changed again while asked: ask again
          continue;
        }
        if (!a.written) return SaveOutcome::Failed;
        // The merged cells are shown only once they are on disk; a failed write leaves the user's
        // table as it was. IsSaved and the baseline follow afterwards, because replace_cells
        // brings in the merged grid's own values.
        if (choice == SaveChoice::ReloadAndAdd) replace_cells(std::move(merged));
        grid_.IsSaved = -1;
        remember_file(*bytes, {});
        last_written_ = std::move(*bytes);
        return SaveOutcome::Written;
      }
    }
  }
}

bool EwDatabaseWindow::ask_continue_unsaved() {
  if (grid_.IsSaved != 0) return true;
  return dialogs_.message("EW data is not saved. Continue anyway?", {}, platform::MessageButtons::YesNo) ==
         platform::Answer::Yes;
}

void EwDatabaseWindow::New() {
  if (!ask_continue_unsaved()) return;
  const std::filesystem::path file = platform::beside_program_dir() / "NewDatabase.ewd";
  std::error_code ec;
  // What the file holds is known to this window only when it is the file in use and holds what the window last
  // read or wrote there. Anything else in it (a database another run saved there) was never shown here: the new
  // table's save asks before it replaces it, as for a file changed since it was loaded.
  const bool known = (file == path_ || std::filesystem::equivalent(file, path_, ec)) &&
                     LookAtFileInUse().state == DiskState::AsLoaded;
  // An unknown file gets an empty baseline. If it is missing or empty the next save matches and
  // goes through; if it holds anything, the bytes differ and the save asks first. This had to be
  // settled before take_path changes the path being looked at.
  std::optional<std::string> seen = known ? file_bytes_ : std::optional<std::string>(std::string());
  take_path(file);
  replace_cells(EwDatabaseGrid{});
  remember_file(std::move(seen), {});
  grid_.LastCellRow = grid_.LastCellColumn = 0;
  grid_.IsSaved = -1;
}

void EwDatabaseWindow::Open() {
  platform::FileRequest req;
  req.title = "Select an Equivalent Widths Database File";
  req.filter = kFilter;
  req.filter_index = 2;
  req.folder = platform::beside_program_dir();
  req.default_name = path_.string();
  req.must_exist = true;
  const platform::FileAnswer a = dialogs_.open_file(req);
  if (a.cancelled()) return;
  // Asked only after a file has been chosen, so cancelling the file box costs no question about
  // unsaved data.
  if (!ask_continue_unsaved()) return;
  // The file is read and checked before anything changes: a refused file keeps grid, path and caption.
  const auto bytes = read_bytes(a.path);
  if (!bytes) {
    dialogs_.message("Cannot read " + a.path.string());
    return;
  }
  auto grid = EwDatabaseFile::Decode(*bytes, a.path);
  if (!grid) {
    dialogs_.message(grid.message());
    return;
  }
  take_path(a.path);
  // Reads the file a second time, so that the cells shown and the baseline recorded come from the
  // same read even if the file changed after the check above.
  FillTheGrid();
  grid_.LastCellRow = grid_.LastCellColumn = 0;
}

EwDatabaseWindow::SaveOutcome EwDatabaseWindow::save_as() {
  platform::FileRequest req;
  req.title = "Save the EW Database as...";
  req.filter = kFilter;
  req.filter_index = 2;
  req.folder = platform::beside_program_dir();
  req.default_name = path_.string();
  req.confirm_overwrite = true;
  const platform::FileAnswer a = dialogs_.save_file(req);
  if (a.cancelled()) return SaveOutcome::Kept;
  std::error_code ec;
  // Must be worked out before take_path, after which the two paths would be equal in any case.
  const bool in_use = a.path == path_ || std::filesystem::equivalent(a.path, path_, ec);
  const SaveOutcome outcome = FileUpdate(a.path);
  switch (outcome) {
    case SaveOutcome::Failed:
    case SaveOutcome::Kept:
    case SaveOutcome::Discarded:
      return outcome;  // the old path stays the one in use
    case SaveOutcome::TooFewColumns:
      // The path moves although nothing was written, but IsSaved is left alone, so changes not yet
      // saved are still asked about later.
      take_path(a.path);
      grid_.LastCellRow = grid_.LastCellColumn = 0;
      file_bytes_ = bytes_on_disk(path_);
      file_refused_.clear();
      return outcome;
    case SaveOutcome::NoDataRows:
    case SaveOutcome::Written:
      take_path(a.path);
      grid_.IsSaved = -1;
      grid_.LastCellRow = grid_.LastCellColumn = 0;
      // For the file in use the save has already recorded its baseline. For a new file it is set
      // here, from the bytes actually written.
      if (outcome == SaveOutcome::Written && !in_use) remember_file(last_written_, {});
      if (outcome == SaveOutcome::NoDataRows) {
        // Nothing written: the file there, which the user chose to replace, is the one in use from now on.
        file_bytes_ = bytes_on_disk(path_);
        file_refused_.clear();
      }
      return outcome;
  }
  return outcome;
}

void EwDatabaseWindow::ExportToAscii() {
  platform::FileRequest req;
  req.title = "Save the EW Database to ASCII file";
  req.filter = "All Files (*.*)|*.*|TXT Files (*.txt)|*.txt";
  req.filter_index = 2;
  req.default_name = path_.string();
  req.confirm_overwrite = true;
  const platform::FileAnswer a = dialogs_.save_file(req);
  if (a.cancelled()) return;
  auto value = [](const std::string& s) { return text::leading_number(s); };
  // A line cell without a value is -1, as the file holds it.
  auto line_value = [](const std::string& s) {
    return text::trim_blanks(s).empty() ? -1.0 : text::leading_number(s);
  };
  auto field = [](const std::string& s, std::size_t w) { return text::right_align(s, w) + " "; };
  std::string out = "#     OBJECT         " "  DATE   " "  TIME   " "     MJD     ";
  // Line data starts at column 7 in groups of three, so one step of 3 covers a whole group.
  for (int c = 7; c < grid_.cols(); c += 3)
    for (int k = 0; k < 3; ++k) out += field(text::general_text(value(grid_.text(0, c + k))), 10);
  out += "    PATH    \r\n";
  for (int r = 1; r < grid_.rows(); ++r) {
    out += field(grid_.text(r, 1), 20);
    out += field(text::general_text(value(grid_.text(r, 3))), 8);
    out += field(grid_.text(r, 4), 8);
    out += field(text::format_pattern(value(grid_.text(r, 5)), "#0.000000"), 12);
    for (int c = 7; c < grid_.cols(); c += 3) {
      // Within a triple the first two values get two decimals and the third gets one. A blank cell
      // becomes -1.00, right-aligned to 10 characters, and a separating blank follows.
      out += field(text::format_pattern(line_value(grid_.text(r, c)), "#0.00"), 10);
      out += field(text::format_pattern(line_value(grid_.text(r, c + 1)), "#0.00"), 10);
      out += field(text::format_pattern(line_value(grid_.text(r, c + 2)), "#0.0"), 10);
    }
    // The path column goes last because it is not padded, so its length cannot shift other
    // columns.
    out += grid_.text(r, 6) + "\r\n";
  }
  // The name is the user's: over an existing spectrum the file goes through the pair's write path, and an FDS file
  // that spectrum named beside it is kept aside.
  if (const Result w = write_output(PairRewrite(a.path), a.path, out, ReplacedFds::kept_aside); !w)
    dialogs_.message(w.message());
}

void EwDatabaseWindow::SelectionToClipboard(int r1, int c1, int r2, int c2) {
  std::string out;
  // The corners may come in either order: rows 5 to 3 are copied as 3, 4, 5. Separators are put
  // before each item but the first, so none trails at the end.
  for (int r = std::min(r1, r2); r <= std::max(r1, r2); ++r) {
    if (r != std::min(r1, r2)) out += '\r';
    for (int c = std::min(c1, c2); c <= std::max(c1, c2); ++c) {
      if (c != std::min(c1, c2)) out += '\t';
      out += grid_.text(r, c);
    }
  }
  clipboard_.set_text(out);
}

void EwDatabaseWindow::ToggleWriteProfile() {
  grid_.write_profile = !grid_.write_profile;
  grid_.status[2] = grid_.write_profile ? "WriteProfile ON" : "WriteProfile OFF";
}

void EwDatabaseWindow::ToggleAlwaysOnTop() {
  always_on_top_ = !always_on_top_;
  grid_.status[1] = always_on_top_ ? "AlwaysOnTop ON" : "AlwaysOnTop OFF";
}

void EwDatabaseWindow::AddColumns() {
  grid_.add_columns(3);
  // Line cells without a value read "-1", as the file will hold them.
  for (int r = 1; r < grid_.rows(); ++r)
    for (int c = grid_.cols() - 3; c < grid_.cols(); ++c) grid_.set_text(r, c, kNoEwValue);
  grid_.IsSaved = 0;
  // Tells a later conflict question that Reload and Add would lose something, since only recorded
  // widths are entered again.
  grid_.changed_by_hand = true;
}

void EwDatabaseWindow::AddRow() {
  grid_.add_row();
  // Only the line cells from column 7 on get the no-value text; the fixed columns stay as add_row
  // leaves them.
  for (int c = 7; c < grid_.cols(); ++c) grid_.set_text(grid_.rows() - 1, c, kNoEwValue);
  grid_.IsSaved = 0;
  grid_.changed_by_hand = true;
}

bool EwDatabaseWindow::Close(const EwDatabaseLayout& layout) {
  if (grid_.IsSaved == 0) {
    if (dialogs_.message("Database is changed but not saved. Quit anyway?", {}, platform::MessageButtons::YesNo) !=
        platform::Answer::Yes)
      return false;
    // Quit without saving: the grid is the database in use for the measurements that follow, so it goes back to
    // what the file holds rather than keeping what the user gave up.
    FillTheGrid();
    grid_.LastCellRow = grid_.LastCellColumn = 0;
  }
  // Loaded afresh just before writing, so settings stored since the window opened are kept. Widths
  // and placements the widget did not supply leave their stored values untouched.
  platform::Profile ini = platform::Profile::load(ini_);
  for (std::size_t c = 0; c < layout.column_widths.size(); ++c) {
    if (layout.column_widths[c])
      ini.set("EWDataBase", "Col(" + std::to_string(c) + ").Width", std::to_string(*layout.column_widths[c]));
  }
  ini.set("EWdatabase", "FileName", text::trim_blanks(path_.string()));
  auto put = [&](const char* key, const std::optional<int>& v) {
    if (v) ini.set("Windowing", key, std::to_string(*v));
  };
  put("EWDataBase.Top", layout.top);
  put("EWDataBase.Height", layout.height);
  put("EWDataBase.Left", layout.left);
  put("EWDataBase.Width", layout.width);
  ini.set("Windowing", "EWDatabase.AlwaysOnTop", always_on_top_ ? "1" : "0");
  ini.set("Windowing", "EWDatabase.WriteProfile", grid_.write_profile ? "1" : "0");
  // Reset only after the flag has gone into the settings; earlier, the stored value would be "0"
  // whatever the user chose.
  always_on_top_ = false;
  if (const Result r = ini.save(); !r) dialogs_.message(r.message());
  grid_.visible = false;
  return true;
}

// The outcome of the save needs no test here: a save that failed or was cancelled leaves IsSaved
// at 0, and Close then asks before giving up the changes.
bool EwDatabaseWindow::SaveAndExit(const EwDatabaseLayout& layout) {
  FileUpdate();
  return Close(layout);
}

bool EwDatabaseWindow::SettleBeforeProgramEnd() {
  if (grid_.IsSaved != 0) return true;
  // A file saved by another program meanwhile, or one that was no database, is asked about as such at once.
  if (const DiskLook look = LookAtFileInUse(); look.state != DiskState::AsLoaded) {
    const SaveOutcome o = SaveOverChangedFile(look, true);
    // Every other outcome, including a cancelled Save As and a table without data, keeps the
    // program running.
    return o == SaveOutcome::Written || o == SaveOutcome::Discarded;
  }
  platform::ChoiceRequest q;
  q.text = "Database is changed but not saved:\r\n" + path_.string() + "\r\n\r\nSave it before the program ends?";
  q.caption = "Exit Telk30 ?";
  q.buttons = {"Save", "Discard", "Cancel"};
  q.icon = platform::MessageIcon::Exclamation;
  q.default_button = 1;
  switch (dialogs_.choose(q).button) {
    case 1:
      // The file may change while this box is open. FileUpdate compares again under the lock and
      // can still bring up the conflict question.
      return FileUpdate() == SaveOutcome::Written;
    case 2:
      grid_.IsSaved = -1;  // given up: the program ends without them
      return true;
    default:
      return false;
  }
}

std::optional<std::pair<int, int>> EwDatabaseWindow::CommitEdit(int row, int col, const std::string& text) {
  if (!CanEdit(row, col)) return std::nullopt;
  // Pressing Enter on an unchanged cell only moves the box and does not mark the table as changed.
  if (grid_.text(row, col) != text) {
    grid_.set_text(row, col, text);
    grid_.IsSaved = 0;
    grid_.changed_by_hand = true;
  }
  if (enter_moves_down) {
    if (row + 1 < grid_.rows()) return std::make_pair(row + 1, col);
  } else if (col + 1 < grid_.cols()) {
    return std::make_pair(row, col + 1);
  }
  return std::nullopt;
}

EwDatabaseWindow::Popup EwDatabaseWindow::PopupFor(int row, int col) const {
  Popup p;
  p.row_enabled = row > 0;
  p.row_caption = "Delete Row " + grid_.text(row, 0);
  p.column_enabled = col > 6;
  p.column_caption = "delete Column";
  if (col > 6) {
    // Integer division rounds down to the start of the group: column 12 gives 7 + 3 * (5 / 3) =
    // 10, so columns 10 to 12 are offered together.
    p.triple_column = 7 + 3 * ((col - 7) / 3);
    p.column_caption = "Delete Columns " + grid_.text(0, p.triple_column) + " and " +
                       grid_.text(0, p.triple_column + 1) + " and " + grid_.text(0, p.triple_column + 2);
  }
  return p;
}

// `order` lists old row numbers in their new sequence and must begin with 0, the title. Leaving
// out a row deletes it. With drop_from and drop_to both at cols() the range is empty and all
// columns stay.
void EwDatabaseWindow::rebuild(const std::vector<int>& order, int drop_from, int drop_to) {
  // A fresh grid with the kept rows and columns; the live row and column indices follow their cells, and a
  // removed triple forgets them (a restore must never write into another spectrum's or line's cells).
  EwDatabaseGrid g;
  std::vector<int> cols;
  for (int c = 0; c < grid_.cols(); ++c)
    if (c < drop_from || c >= drop_to) cols.push_back(c);
  // Relies on a new grid already having the seven fixed columns and the title row, so only the
  // surplus is added; for the same reason the row loop starts at 1.
  g.add_columns(static_cast<int>(cols.size()) - 7);
  for (std::size_t k = 1; k < order.size(); ++k) g.add_row();
  // Entries start at 0, so a row or column that is not carried over maps to 0, which follow reads
  // as gone.
  std::vector<int> new_row(static_cast<std::size_t>(grid_.rows()), 0), new_col(static_cast<std::size_t>(grid_.cols()), 0);
  for (std::size_t r = 0; r < order.size(); ++r) {
    new_row[static_cast<std::size_t>(order[r])] = static_cast<int>(r);
    for (std::size_t c = 0; c < cols.size(); ++c) {
      const int from_r = order[r], from_c = cols[c];
      g.set_text(static_cast<int>(r), static_cast<int>(c), grid_.text(from_r, from_c));
      g.set_back_colour(static_cast<int>(r), static_cast<int>(c), grid_.back_colour(from_r, from_c));
      g.set_fore_colour(static_cast<int>(r), static_cast<int>(c), grid_.fore_colour(from_r, from_c));
    }
  }
  for (std::size_t c = 0; c < cols.size(); ++c) new_col[static_cast<std::size_t>(cols[c])] = static_cast<int>(c);
  // Moves one remembered position. With columns 7 to 9 dropped, a cell in column 10 moves to 7,
  // while one in column 8 becomes 0 and takes its row with it, as half a position is useless.
  // Positions that are unset or out of range return early, which keeps the map lookups in bounds.
  auto follow = [&](int& row, int& col) {
    if (row <= 0 || col <= 0 || row >= grid_.rows() || col >= grid_.cols()) return;
    row = new_row[static_cast<std::size_t>(row)];
    col = (col >= drop_from && col < drop_to) ? 0 : new_col[static_cast<std::size_t>(col)];
    if (row == 0 || col == 0) row = col = 0;
  };
  g.LastCellRow = grid_.LastCellRow;
  g.LastCellColumn = grid_.LastCellColumn;
  g.RestoreRow = grid_.RestoreRow;
  g.RestoreColumn = grid_.RestoreColumn;
  follow(g.LastCellRow, g.LastCellColumn);
  follow(g.RestoreRow, g.RestoreColumn);
  g.RestoreEw = grid_.RestoreEw;
  g.RestoreEwError = grid_.RestoreEwError;
  g.RestoreSnr = grid_.RestoreSnr;
  // The change state has to travel in the new grid, since replace_cells takes it from there;
  // otherwise a sort or delete would forget unsaved work and recorded widths.
  g.IsSaved = grid_.IsSaved;
  g.entered = grid_.entered;
  g.changed_by_hand = grid_.changed_by_hand;
  const int sorted = sorted_column_, order_kept = sort_order_;
  replace_cells(std::move(g));
  // new_col still has the old column count, so the old sorted index is checked against it rather
  // than against the grid, which has been replaced by now.
  sorted_column_ = sorted >= 0 && sorted < static_cast<int>(new_col.size()) &&
                           !(sorted >= drop_from && sorted < drop_to)
                       ? new_col[static_cast<std::size_t>(sorted)]
                       : -1;
  sort_order_ = order_kept;
}

void EwDatabaseWindow::DeleteRow(int row) {
  if (row <= 0 || row >= grid_.rows()) return;
  // Two rows are the title and one data row, so the table does not fall below one row of data.
  if (grid_.rows() <= 2) {
    dialogs_.message("The last row can not be removed");
    return;
  }
  std::vector<int> order;
  for (int r = 0; r < grid_.rows(); ++r)
    if (r != row) order.push_back(r);
  rebuild(order, grid_.cols(), grid_.cols());
  grid_.IsSaved = 0;
  grid_.changed_by_hand = true;
  grid_.renumber();
}

// Expects the first column of a triple, as PopupFor supplies it; a column from the middle is not
// rounded down and would cut across two lines.
void EwDatabaseWindow::DeleteColumns(int triple_column) {
  if (grid_.cols() <= 7 || triple_column < 7 || triple_column >= grid_.cols()) return;
  std::vector<int> order(static_cast<std::size_t>(grid_.rows()));
  std::iota(order.begin(), order.end(), 0);
  rebuild(order, triple_column, std::min(triple_column + 3, grid_.cols()));
  grid_.IsSaved = 0;
  grid_.changed_by_hand = true;
}

void EwDatabaseWindow::SortRowsByColumn(int col) {
  if (grid_.rows() < 3 || col < 0 || col >= grid_.cols()) return;
  // Sorting column 4 twice gives ascending, then descending; a third time gives ascending again.
  // Another column starts with ascending.
  const int order_now = (col == sorted_column_ && sort_order_ == 1) ? 2 : 1;
  std::vector<int> order(static_cast<std::size_t>(grid_.rows()));
  std::iota(order.begin(), order.end(), 0);
  auto less = [&](int a, int b) {
    const auto x = WholeTextNumber(grid_.text(a, col)), y = WholeTextNumber(grid_.text(b, col));
    if (x && y) return *x < *y;
    if (x || y) return x.has_value();  // numbers before other texts
    return grid_.text(a, col) < grid_.text(b, col);
  };
  // Starting after begin() keeps the title row on top. Descending swaps the arguments instead of
  // negating the result, so the comparison stays strict for equal cells, as the sort requires, and
  // equal rows keep their order.
  std::stable_sort(order.begin() + 1, order.end(), [&](int a, int b) { return order_now == 1 ? less(a, b) : less(b, a); });
  const int last = sorted_column_;
  const int saved = grid_.IsSaved;
  rebuild(order, grid_.cols(), grid_.cols());
  // Sorting by itself does not mark the table unsaved, so closing afterwards raises no question.
  grid_.IsSaved = saved;
  // The two-character marker comes off the old column before the new one goes on. When the same
  // column is sorted again this order prevents a title like "< > ". The limit on the length guards
  // titles edited down to fewer than two characters.
  if (last >= 0 && last < grid_.cols()) grid_.set_text(0, last, grid_.text(0, last).substr(std::min<std::size_t>(2, grid_.text(0, last).size())));
  grid_.set_text(0, col, (order_now == 1 ? "> " : "< ") + grid_.text(0, col));
  sorted_column_ = col;
  sort_order_ = order_now;
  grid_.changed_by_hand = true;
}

void EwDatabaseWindow::Restore() {
  // Zero means there is no overwritten measurement to bring back, either because none was kept or
  // because its row or column was deleted.
  if (grid_.RestoreRow <= 0 || grid_.RestoreColumn <= 0) return;
  const std::string q = "Restore old data in cell " + grid_.text(grid_.RestoreRow, 0) + " : " +
                        grid_.text(0, grid_.RestoreColumn) + "?";
  if (dialogs_.message(q, {}, platform::MessageButtons::YesNo) != platform::Answer::Yes) return;
  grid_.set_text(grid_.RestoreRow, grid_.RestoreColumn, grid_.RestoreEw);
  grid_.set_text(grid_.RestoreRow, grid_.RestoreColumn + 1, grid_.RestoreEwError);
  grid_.set_text(grid_.RestoreRow, grid_.RestoreColumn + 2, grid_.RestoreSnr);
  grid_.status[3] = grid_.RestoreEw + "+/-" + grid_.RestoreEwError + " SNR=" + grid_.RestoreSnr;
  // Each kept measurement can be restored once; with the position cleared, another call returns
  // without asking.
  grid_.RestoreRow = grid_.RestoreColumn = 0;
  grid_.IsSaved = 0;  // the restored texts are a change that Close must protect
  grid_.changed_by_hand = true;
}

}  // namespace telk::specbench
