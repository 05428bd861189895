// A spectrum file and its FDS wavelength file changed as one: the journal of a pair replacement, and the folder
// lock that makes every change of a pair, and every rename of its files, one transaction.
//
// Two files cannot be renamed at once, and a reader pairs them by name. A replacement therefore writes a record of
// the spectrum it was made from (".<name>.telk-pair-of" in the spectrum's folder: device, inode, size and time of
// the spectrum, or "none", and the FDS file's name), then the new FDS file and then the new spectrum, each whole under
// its pair name beside the file it replaces (".<name>.telk-pair"), and only then puts the FDS file and the spectrum
// in place, in that order. A complete new spectrum says that the new pair is decided; a kill before that leaves the
// old pair. Settling a pair finishes a replacement that a kill cut short, but only over the spectrum it was made
// from: a spectrum changed since keeps that change, and the waiting pair is dropped (the old FDS file, kept under
// ".<name>.telk-pair-old" until the spectrum is in place, goes back).
//
// The record names the files by their names within its folder, so a folder moved or copied with a pair waiting in
// it settles to one whole pair, and settling touches only files in the folders it has locked. Names stand in the
// record with their lengths, so any file name (a newline, a tab, a leading "-", bytes that are no UTF-8) settles as
// a plain one does; records of an earlier version (plain lines) are read as before. The record also says which
// folder it was written in: a copy of that folder (cp -a) settles its own files only, never the original's files
// that its links or an FDS file of a sibling folder reach (its new spectrum goes in place only when the FDS file it
// reads is the new one already).
//
// Locks: the kernel's (flock on the folder), so a process that dies leaves nothing that holds or slows a later one.
// A change of a pair, or a rename of the files of a folder, holds the folder's exclusive lock from before it reads
// what it changes to its last rename (PairRewrite); a reader holds the shared lock while it reads (ReadSpectrumPair).
// A writer that waits for the lock holds a lock on the folder's ".telk-pair-writer" file meanwhile, and readers let
// it pass first (shared locks would otherwise keep it out for ever). A lock not had within kPairLockWait: a writer
// or mover changes nothing and says why, naming the file; so does a reader. Locks are taken once per thread: a
// reader or writer inside another on the same thread and folder runs under the outer lock, and settles the pair it
// reads or writes there (a waiting pair of another spectrum of the folder; never the outer writer's own replacement
// under way); inside a reader of the folder (a shared lock, never made exclusive in place) a change, or a read
// that a waiting pair would have to be settled for, is refused naming the file. The folders of one object are
// locked in the order of their names; a program that reads in one folder and writes in another holds both with
// one object (PairRewrite of several spectra Together), so that two programs crossing the same two folders take
// them in the same order and one waits for the other. A folder that cannot be
// locked at all (it cannot be opened, or its file system has no flock): a writer or mover changes nothing and says
// why, naming the file; a reader reads the files as they stand, or refuses where a change of them waits to be
// settled. A folder that is not there holds nothing to change and is passed by, but a waiting pair that spans it
// (a link's target moved away) is neither dropped nor put in place until every folder it spans is back.
//
// When the spectrum or the FDS path is a symbolic link, the files it points to are the ones replaced and the links
// stay. The journal of such a pair is kept in the folder of the link (the pair that was written is the link's
// spectrum with the link folder's FDS file), and the folders of the link and of its target are locked together.
// The new spectrum of a write through a link waits beside the target under a name of that write's own, which the
// record names: a write of the target under its own name, which does not see the link's record, never mistakes it
// for its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace telk {

inline constexpr std::chrono::milliseconds kPairLockWait{20000};

// The FDS name of a spectrum: the path up to the last "." of its file name and "fds" (star.200 gives star.fds);
// a name without "." gets ".fds" appended.
std::filesystem::path fds_name_for(const std::filesystem::path& spectrum);
// The FDS path of a spectrum for the TELK-FDS-FILE value of its header: the spectrum's folder and the value's file
// name part (what follows its last "/" or "\"); empty when that part is empty.
std::string fds_path_for(const std::filesystem::path& spectrum, const std::string& fds_keyword);

class FolderLock;
class AtomicFileWriter;
class PairWriteKey;

// What a file of a pair `path` is, for the writers that must not replace it outside the pair's transaction: "a
// spectrum" (a FITS or .200 file: it begins with SIMPLE, as every FITS header reader here takes it), "an FDS file"
// (headerless integers, known by name: its extension is "fds" in any case, star.fds or STAR.FDS, or a spectrum of
// its folder names it in TELK-FDS-FILE, whatever its name), or "" (neither, or not a file). A link is taken for the
// file it points to, and is an FDS file also where a spectrum beside the link names the link. A temporary this
// process builds beside a target (is_own_temporary) is neither: it is judged when it is put in place.
std::string pair_file_kind(const std::filesystem::path& path);

// What becomes of the FDS file of a spectrum that an output replaces (see commit_output).
enum class ReplacedFds {
  stays,       // a spectrum made from another file: the FDS file beside it stays, whatever the new file names
  kept_aside,  // a frame that is no spectrum (a zero image, a background image): see commit_output
};

// What a file was when it was read: its identity (device, inode), size, modification time to the nanosecond and,
// where reading it again is cheap (up to kVersionDigestLimit bytes), a digest of its bytes; or that it was not there.
struct FileVersion {
  std::filesystem::path path;
  bool present = false;
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t mtime_ns = 0;
  bool digested = false;
  std::uint64_t digest = 0;
};

inline constexpr std::uint64_t kVersionDigestLimit = 64ull << 20;

// The version of a spectrum and its FDS file that a window (or a plan) read: what a write-back of that content may
// replace, and nothing else. `known` is false for content that was never read from these files.
struct PairVersion {
  FileVersion spectrum, fds;
  bool known = false;
};

// The version of the pair as it stands (read under the pair's lock by the loaders, so that it is the version read).
PairVersion read_pair_version(const std::filesystem::path& spectrum, const std::filesystem::path& fds);
// The file of `then` that is no longer what it was (another identity, size or time, unless both digests are taken
// and the size and bytes are the same; there then and gone now, or the other way round); empty when neither
// changed, or when `then` is not known.
std::string changed_since(const PairVersion& then);
// The refusal of a write-back over `file` changed since it was read.
std::string changed_on_disk_text(const std::string& file);
// The version of one file as it stands: of a file a window reads whole and may write back (a mask, a tilt map, an
// aperture database). Taken before the window reads the file, so that a change between the two is never missed
// (at worst a write-back is refused over a change the window saw).
FileVersion read_file_version(const std::filesystem::path& file);
// Whether the file of `then` is no longer what it was, as changed_since judges a pair's files; false when `then`
// names no file.
bool file_changed_since(const FileVersion& then);
// Whether two versions taken of one file are the same content, as changed_since judges them.
bool same_version(const FileVersion& then, const FileVersion& now);

// The pair of a spectrum (or every pair of a folder) held for a change: the exclusive lock of its folder, with a
// replacement that a kill left waiting settled first under it. Taken by every program that changes a spectrum, its
// FDS file or their names, before it reads what it changes, and kept until its last rename. False (and problem()
// names the file and why) when the folder stayed busy for kPairLockWait or a waiting pair could not be settled:
// the caller then changes nothing.
class PairRewrite {
 public:
  // A spectrum (its FDS file is the one a waiting replacement recorded, else its FDS name).
  explicit PairRewrite(const std::filesystem::path& spectrum);
  // A spectrum with the FDS file it is written with.
  PairRewrite(const std::filesystem::path& spectrum, const std::filesystem::path& fds);
  // Every pair of a folder, for a tool that renames or moves its files by name.
  struct WholeFolder {};
  PairRewrite(const std::filesystem::path& folder, WholeFolder);
  // Every pair of several folders held as one (a mover: the folder it lists and every folder it moves files into),
  // their locks taken in the one order every transaction takes them in. A folder that is not there is passed by.
  PairRewrite(const std::vector<std::filesystem::path>& folders, WholeFolder);
  // The pairs of several spectra held as one (a program's inputs and outputs): the folders of all of them locked
  // in the one order every transaction takes them in, each waiting pair settled. Readers and writers of these
  // spectra inside it run under its locks.
  struct Together {};
  PairRewrite(const std::vector<std::filesystem::path>& spectra, Together);
  // The pair a window (or a plan) read, for writing back what it read: held as PairRewrite(spectrum, fds) and,
  // under the lock, compared with the version read. False when either file changed since (problem() is
  // changed_on_disk_text of that file, and changed() says so), so every writer given it writes nothing. When the
  // transaction was had, the version becomes what the pair is at its end (still under the lock): the next
  // write-back of the same content compares with what this one left, and another window's older version does not
  // match it. `loaded` must outlive the transaction.
  explicit PairRewrite(PairVersion& loaded);
  // The same where the write-back puts the pair's wavelengths into `fds` (the spectrum's FDS file from now on):
  // the version read is compared as above, and at the end it is the spectrum's with `fds`.
  PairRewrite(PairVersion& loaded, const std::filesystem::path& fds);
  // A file other than a pair's that a window read (read_file_version), for writing back what was read: its folder
  // held as PairRewrite(file) holds it and, under the lock, the file compared with the version read. False when it
  // changed since (problem() is changed_on_disk_text of the file, and changed() says so): the caller writes
  // nothing. When the transaction was had, the version becomes what the file is at its end (still under the lock),
  // so the window's next write-back compares with what this one left. `loaded` must outlive the transaction.
  explicit PairRewrite(FileVersion& loaded);
  ~PairRewrite();
  PairRewrite(const PairRewrite&) = delete;
  PairRewrite& operator=(const PairRewrite&) = delete;

  explicit operator bool() const { return problem_.empty(); }
  const std::string& problem() const { return problem_; }
  // True when the pair was refused because a file changed since the version it was made from.
  bool changed() const { return changed_; }

  // The files the transaction names: the (first) spectrum and its FDS file (empty for a folder's transaction).
  const std::filesystem::path& spectrum() const { return spectrum_; }
  const std::filesystem::path& fds() const { return fds_; }
  // Whether a writer may change `file` under this transaction: the transaction is had, and `file` is one of its
  // spectra or their FDS files (the files their links point to included), a working copy of one beside it
  // (".<name>.telk-..."), a backup of one beside it ("<name>.old", else ".old2", ".old3", ...: the copy a tool
  // keeps before it replaces the file, an FDS file kept aside), or lies in a folder it holds whole. Any other file
  // a program writes in the same change is named in its transaction (Together). The failure names the file.
  Result holds(const std::filesystem::path& file) const;

 private:
  // Locks the folders of the pairs of `spectra` (the first with the FDS file `fds`, when given) and settles them.
  void hold(const std::vector<std::filesystem::path>& spectra, const std::filesystem::path* fds);
  // Locks `folders` and settles every waiting pair in them.
  void hold_folders(const std::vector<std::filesystem::path>& folders);
  // Takes the exclusive locks of `folders`; a folder that is not there is passed by unless one of `records` (of
  // the pairs to settle) waits. On failure problem() says why and `failed` (when given) names the folder.
  void lock(const std::vector<std::filesystem::path>& folders, const std::vector<std::filesystem::path>& records,
            std::filesystem::path* failed = nullptr);
  std::vector<std::unique_ptr<FolderLock>> locks_;
  std::string problem_;
  bool changed_ = false;
  std::filesystem::path spectrum_, fds_;
  std::vector<std::filesystem::path> files_;    // what holds() accepts, by folder_of(file) / name
  std::vector<std::filesystem::path> folders_;  // whole folders held
  // Holds the pair of `loaded` (with `fds`, when given) and compares it with the version read.
  void hold_version(PairVersion& loaded, const std::filesystem::path* fds);
  PairVersion* loaded_ = nullptr;               // the version brought up to date at the end
  FileVersion* loaded_file_ = nullptr;          // the same for a single file's write-back

  // The write path of the pair, the only code that may replace a spectrum or an FDS file (atomic_file.hpp).
  static PairWriteKey write_key();
  friend Result commit_output(const PairRewrite& held, AtomicFileWriter& file, ReplacedFds replaced_fds,
                              std::filesystem::path* kept_fds);
  friend Result edit_output(const PairRewrite& held, const std::filesystem::path& path,
                            const std::function<Result(const std::filesystem::path& copy)>& edit,
                            bool missing_is_empty);
};

// A spectrum's pair held for reading (shared lock) while the object lives: what is read meanwhile is one pair, old
// or new. A replacement that a kill left waiting is settled first. False (and problem() names the file and why)
// when no whole pair can be read: the folder stayed busy for kPairLockWait, or a waiting replacement cannot be
// settled (a folder this process cannot write). Taken by every reader of a spectrum before it reads the spectrum or
// its FDS file.
class ReadSpectrumPair {
 public:
  explicit ReadSpectrumPair(const std::filesystem::path& spectrum);
  ~ReadSpectrumPair();
  ReadSpectrumPair(const ReadSpectrumPair&) = delete;
  ReadSpectrumPair& operator=(const ReadSpectrumPair&) = delete;

  explicit operator bool() const { return problem_.empty(); }
  const std::string& problem() const { return problem_; }

 private:
  std::vector<std::unique_ptr<FolderLock>> locks_;
  std::string problem_;
};

// Settles a spectrum's pair (PairRewrite, released at once): fails, saying why, where PairRewrite is false.
Result settle_spectrum_pair(const std::filesystem::path& spectrum);

// Replaces a spectrum and its FDS file as one change (see above), under `held`: the caller's PairRewrite of the
// spectrum, taken before it read what it changes and kept until this returns (a write without it does not
// compile; a `held` that is false changes nothing and says its problem). `fds_bytes` are the new FDS file, and
// `write_spectrum` makes the new spectrum whole (through a temporary file) at the path it is given. Succeeds only
// when the new pair is in place; a failure before the new spectrum is complete changes nothing. The one write path
// of a pair: every writer of a spectrum with its FDS file goes through it.
Result replace_spectrum_and_fds(const PairRewrite& held, const std::filesystem::path& spectrum,
                                const std::filesystem::path& fds,
                                std::string_view fds_bytes,
                                const std::function<Result(const std::filesystem::path& pending)>& write_spectrum);
// The same for the pair `held` names (held.spectrum() with held.fds()): the files and the transaction cannot differ.
Result replace_spectrum_and_fds(const PairRewrite& held, std::string_view fds_bytes,
                                const std::function<Result(const std::filesystem::path& pending)>& write_spectrum);

// Puts a whole new file in place of `path`, a file that is or may become a spectrum (any FITS or .200 file), when it
// is not written together with an FDS file (a frame, an image, a spectrum whose scale is in its header): the one
// write path of such outputs, so that none lands on a spectrum, or beside its FDS file, outside the pair's
// transaction. Under `held`: the caller's PairRewrite of `path` (a write without it does not compile; one that is
// false, or that does not hold `path` (holds(): another file's transaction), writes nothing and is the failure,
// naming the file). `file` has been opened on `path` and written; this
// commits it (an older file is replaced only by the complete new one), where the plain writers of atomic_file.hpp
// refuse to replace a spectrum or an FDS file.
//
// ReplacedFds::kept_aside: when the file replaced named its FDS file beside it (TELK-FDS-FILE giving the FDS name
// of `path`, star.fds for star.fits) and the new file does not, that FDS file would stand beside a frame that is not
// its spectrum, and a reader pairing them by name would take its wavelengths for the frame's. So would the FDS name
// of a .200 path (star.fds beside star.200) wherever it is there, whatever was replaced (a .200 file names no FDS
// file: its readers pair it with that name alone), unless the new file names it. It is kept, never
// deleted (the old spectrum's scale may be wanted yet), under a fresh name ("star.fds.old", else ".old2", ...; an
// earlier copy is never replaced), in the same transaction, after the new file is in place (a kill between the two
// leaves the new file with the old FDS file beside it, which it does not name). `kept_fds`, when given, receives
// that name (empty when nothing was kept). An FDS file that `held` does not hold is the failure before anything is
// written. A failure to keep it is the failure, naming both files, with the new file in place.
Result commit_output(const PairRewrite& held, AtomicFileWriter& file, ReplacedFds replaced_fds = ReplacedFds::stays,
                     std::filesystem::path* kept_fds = nullptr);
// The same for an output its writer made whole in a working file of its own beside `path` ("." + name + ".telk-...",
// e.g. temporary_path_beside), filled and edited through that file's path: the file itself is put in place
// (AtomicFileWriter::adopt), so that the output's bytes are written once. A temporary in another folder than the
// file replaced (beside a link into another folder) is copied beside it first, since a rename between folders is
// no one-step replacement. On any refusal or failure the temporary is removed and `path` stays as it was; a file
// that is no working file of `path` is refused and left as it is.
Result commit_output(const PairRewrite& held, const std::filesystem::path& temporary, const std::filesystem::path& path,
                     ReplacedFds replaced_fds = ReplacedFds::stays, std::filesystem::path* kept_fds = nullptr);
// The same for an output held whole in memory.
Result write_output(const PairRewrite& held, const std::filesystem::path& path, std::string_view bytes,
                    ReplacedFds replaced_fds = ReplacedFds::stays, std::filesystem::path* kept_fds = nullptr);
// The words a writer's report adds for the FDS file `kept` that its output's replacement kept aside (the name
// commit_output gave it): " (the FDS file it replaced kept as /data/star.fds.old)"; empty when `kept` is empty.
std::string kept_fds_note(const std::filesystem::path& kept);
// A spectrum or an FDS file changed where its writer works in place (keyword updates, seeks and writes), under
// `held`, the caller's PairRewrite of it: edit_file_atomically of atomic_file.hpp through the pair's write path (a
// `held` that is false, or that does not hold `path`, changes nothing and is the failure).
Result edit_output(const PairRewrite& held, const std::filesystem::path& path,
                   const std::function<Result(const std::filesystem::path& copy)>& edit, bool missing_is_empty = false);

}  // namespace telk
