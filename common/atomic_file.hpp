// Whole-file writes that replace, never patch.
//
// The bytes go to a temporary file in the target's own folder ("." + name + ".telk-tmp-<pid>-<n>"), are flushed and
// fsync'ed, and only then renamed over the target. Until the rename the old file is untouched; on any failure the
// temporary file is removed and the old file stays as it was. A replaced file keeps the permission bits of the old
// one; a new file gets 0666 less the umask. When the target is a symbolic link, the file it points to is replaced
// and the link stays.
//
// A spectrum (a FITS or .200 file) and an FDS file are replaced only through their pair's transaction
// (common/spectrum_pair.hpp: write_output, commit_output, edit_output, replace_spectrum_and_fds), which locks their
// folder, checks the version that was read and keeps a replaced spectrum's FDS file aside. Every writer here refuses
// to replace an existing file that is one of them (pair_file_kind), naming it and changing nothing; the pair's
// transaction puts its files in place through the entry points that take a PairWriteKey, which only it can make.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace telk {

class PairRewrite;

// The right to replace a spectrum or an FDS file: made only by the pair's transaction (PairRewrite), for its write
// path, so that no other code can name the entry points that take it.
class PairWriteKey {
 private:
  PairWriteKey() {}
  friend class PairRewrite;
};

// The refusal of a plain write over `path`, an existing spectrum or FDS file (pair_file_kind): "cannot write
// /data/star.fits: it is a spectrum; ...". Empty when `path` is neither (or not there). `named`, when given, is the
// name the writer was given for `path` (a link to it): the file is judged by that name too.
std::string pair_file_refusal(const std::filesystem::path& path, const std::filesystem::path& named = {});

// Who makes the new name durable: FolderSync::now fsyncs the folder after the rename; FolderSync::by_caller
// leaves that to a caller that writes many files into a few folders and calls sync_folder() once for each
// (every file is still fsync'ed before its rename).
enum class FolderSync { now, by_caller };

// Writes `bytes` as the whole new content of `path`. On failure the message names the file and the cause, e.g.
// "cannot write /data/a.msk: No space left on device"; an existing spectrum or FDS file is refused
// (pair_file_refusal) and stays as it was.
Result write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                             FolderSync folder_sync = FolderSync::now);

// fsync of a folder, which makes the renames done in it durable; a failure is ignored (nothing to undo).
void sync_folder(const std::filesystem::path& folder);

// Puts a finished working file in place under the name `to`: fsync'ed first, then renamed (same folder). On
// failure the message is "cannot write <named>: <cause>" (named: the file the user knows, which `to` may only
// stand for, such as a pair's pending spectrum).
Result move_finished_file(const std::filesystem::path& from, const std::filesystem::path& to,
                          const std::filesystem::path& named);

// The same, for writers that produce their bytes piece by piece (large images). Nothing is visible at `path`
// before commit() succeeds; destroying the writer without commit() discards the temporary file.
//   AtomicFileWriter w;
//   if (auto r = w.open(path); !r) return r;
//   w.write(header); w.write(data);
//   return w.commit();
class AtomicFileWriter {
 public:
  AtomicFileWriter() = default;
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // Creates the temporary file beside `path`.
  Result open(const std::filesystem::path& path);
  // Takes over `temporary`, a file that its writer made whole beside `path` under a working name of it ("." + name +
  // ".telk-..."), filling and editing it through its path, as the file that commit() puts in place of `path`:
  // renamed over the target itself, so that its bytes are written once, under the checks of a file written through
  // open() (a replaced file's permission bits kept, the file and the folder fsync'ed, a spectrum or an FDS file
  // refused by the plain commit()). A rename is one step only within a folder: a temporary in another folder than
  // the target (beside a link into another folder, on another file system) is copied into a temporary beside the
  // target and removed. From this call the writer owns the temporary: on any failure or refusal, here or at
  // commit(), it is removed and the target stays as it was. A file that is not a working file of `path` (another
  // name, not a regular file) is refused and left as it is.
  Result adopt(const std::filesystem::path& temporary, const std::filesystem::path& path);
  // Appends bytes; after the first failure further writes do nothing and commit() reports that failure.
  Result write(std::string_view bytes);
  // Flushes, fsyncs and closes the temporary file ahead of commit(), which then only renames it; nothing is visible
  // at the target yet. For files prepared on worker threads and put in place later, in order, without holding a
  // descriptor each, and for writers that put several files in place together (every file prepared before the first
  // is committed). Nothing more can be written through write() after it; a second call does nothing.
  Result prepare();
  // Flushes, fsyncs and renames the temporary file over the target (a prepared file is only renamed). A target
  // that is an existing spectrum or FDS file is refused (pair_file_refusal): the temporary file goes, the target
  // stays as it was.
  Result commit(FolderSync folder_sync = FolderSync::now);
  // The same for the pair's transaction, which may replace a spectrum or an FDS file.
  Result commit(PairWriteKey, FolderSync folder_sync = FolderSync::now);
  // Starts writing the bytes written so far to the disk without waiting (sync_file_range), so that the fsync of
  // prepare() or commit() finds them there or on their way; writers of several files start each before syncing
  // the first. Nothing changes in what is durable when.
  void start_writeback();
  // Removes the temporary file; the target is left as it was.
  void discard();

  bool is_open() const { return fd_ >= 0 || prepared_; }
  const std::filesystem::path& target() const { return target_; }
  // The name open() was given (a link to target(), or target() itself).
  const std::filesystem::path& named() const { return named_; }
  // The temporary file while it exists: a writer may change it in place through its path (seek and write, keyword
  // updates) before commit().
  const std::filesystem::path& temporary() const { return temp_; }

 private:
  Result commit_target(bool pair_write, FolderSync folder_sync);
  // Sets target_ and named_ for `path`; `replaced_mode` receives the permission bits of the file it replaces, or -1
  // when there is none.
  Result aim_at(const std::filesystem::path& path, int& replaced_mode);
  int fd_ = -1;
  bool prepared_ = false;  // prepare() has closed the temporary file
  std::filesystem::path target_;
  std::filesystem::path named_;
  std::filesystem::path temp_;
  Result error_;
};

// Several whole files put in place together: each is written to its temporary file as it is added, and commit()
// fsyncs every temporary file (each new file is whole on disk before any name points to it), renames them over
// their targets in the order they were added, and then fsyncs each folder they lie in once, and the folder holding
// a folder made for them (add_made_folder). A failure before the first rename leaves every target as it was; so
// does a target that is an existing spectrum or FDS file, which is refused before any file is renamed.
// Every sync of the writers of one file each is kept; only a folder's second and later syncs go, and the writes are
// all under way before the first sync waits, so that a journalling file system can commit them together.
//   AtomicFileBatch files;
//   if (auto r = files.add(mask, text); !r) return r;
//   if (auto r = files.add(database, records); !r) return r;
//   return files.commit();
class AtomicFileBatch {
 public:
  Result add(const std::filesystem::path& path, std::string_view bytes);
  // A folder made to hold one of the files: the folder it lies in is synced too, so that it stays.
  void add_made_folder(const std::filesystem::path& folder);
  Result commit();
  // Discards the temporary files not yet renamed (the batch is empty afterwards).
  void discard();
  std::size_t size() const { return writers_.size(); }
  // What the last commit() did, file by file, in the order they were added: the targets it put in place (every
  // one after a success; after a failure, those renamed before the file that failed, none when it failed before
  // the first rename), and those it left as they were. A caller's report names them from these lists.
  const std::vector<std::filesystem::path>& placed() const { return placed_; }
  const std::vector<std::filesystem::path>& not_placed() const { return not_placed_; }

 private:
  std::vector<std::unique_ptr<AtomicFileWriter>> writers_;
  std::vector<std::filesystem::path> made_folders_;
  std::vector<std::filesystem::path> placed_;
  std::vector<std::filesystem::path> not_placed_;
};

// Changes a file as one step where its writer works in place (seeks and writes, keyword updates): the file's bytes
// are copied to a temporary file beside it (none when it does not exist and `missing_is_empty`: the copy starts
// empty), `edit` changes that copy through the path it is given, and only when `edit` succeeds is the copy put in
// place of the file, as write_file_atomically does (a spectrum or an FDS file is refused alike). A failure or a kill
// at any point leaves the old file whole.
Result edit_file_atomically(const std::filesystem::path& path,
                            const std::function<Result(const std::filesystem::path& copy)>& edit,
                            bool missing_is_empty = false);
// The same with the edited copy put in place of `into` (the file at `path` is read, never changed): a file of a
// pair is made whole under a name of its own before the pair is put in place.
Result edit_copy_atomically(const std::filesystem::path& path, const std::filesystem::path& into,
                            const std::function<Result(const std::filesystem::path& copy)>& edit,
                            bool missing_is_empty = false);
// The same for the pair's transaction (edit_output), which may replace a spectrum or an FDS file.
Result edit_copy_atomically(PairWriteKey key, const std::filesystem::path& path, const std::filesystem::path& into,
                            const std::function<Result(const std::filesystem::path& copy)>& edit,
                            bool missing_is_empty = false);

}  // namespace telk
