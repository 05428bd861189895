// A spectrum file and its FDS wavelength file changed as one: the journal of a pair replacement, and the lock that
// keeps other processes off a pair while it is written.
//
// Two files cannot be renamed at once, and a reader pairs them by name. A replacement therefore writes, beside
// their targets, a record of the spectrum it was made from (".<name>.telk-pair-of": device, inode, size and time of
// the spectrum, or "none"), then the new FDS file and then the new spectrum, each whole under its pair name
// (".<name>.telk-pair"), and only then puts the FDS file and the spectrum in place, in that order. A complete new
// spectrum says that the new pair is decided; a kill before that leaves the old pair. Settling a pair finishes a
// replacement that a kill cut short, but only over the spectrum it was made from: a spectrum changed since (by a
// tool that rewrote it) keeps that change, and the waiting pair is dropped.
//
// The writer of a pair holds an exclusive lock (flock) on the spectrum's folder from its first write to its last
// rename; a reader holds a shared one while it settles and reads, so it never settles a pair that a living process
// is writing and never reads one half put in place. Locks are taken once per thread: a reader or writer inside
// another on the same thread and folder runs under the outer lock. A writer that waits for the lock names itself in
// the folder's ".telk-pair-writer" file until it has it, and readers let it pass first. A lock not had within
// kPairLockWait (a process stopped in mid-write) lets a reader read the files as they stand, without settling
// them, and fails a writer.
// Where the folder cannot be locked at all (no read permission, a file system without flock) both go on unlocked.
//
// When the spectrum or the FDS path is a symbolic link, the files it points to are the ones replaced; the links
// stay.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace telk {

inline constexpr std::chrono::milliseconds kPairLockWait{20000};

// The FDS name of a spectrum: the path up to the last "." of its file name and "fds" (star.200 gives star.fds);
// a name without "." gets ".fds" appended.
std::filesystem::path fds_name_for(const std::filesystem::path& spectrum);
// The FDS path of a spectrum for the TELK-FDS-FILE value of its header: the spectrum's folder and the value's file
// name part (what follows its last "/" or "\"); empty when that part is empty.
std::string fds_path_for(const std::filesystem::path& spectrum, const std::string& fds_keyword);

// The lock of the pairs in a spectrum's folder, held while the object lives.
class SpectrumPairLock {
 public:
  enum class Kind { shared, exclusive };
  enum class State {
    held,         // this object holds the lock (or runs under an outer one of this thread)
    busy,         // another process held it for all of kPairLockWait
    unavailable,  // the folder cannot be locked here
  };
  SpectrumPairLock(const std::filesystem::path& spectrum, Kind kind,
                   std::chrono::milliseconds wait = kPairLockWait);
  ~SpectrumPairLock();
  SpectrumPairLock(const SpectrumPairLock&) = delete;
  SpectrumPairLock& operator=(const SpectrumPairLock&) = delete;

  State state() const { return state_; }
  // Whether this object took the lock itself (false under an outer lock of the same thread).
  bool outermost() const { return fd_ >= 0; }

 private:
  void release();
  std::string key_;
  int fd_ = -1;
  State state_ = State::unavailable;
};

// Finishes or drops an interrupted replacement of the pair (spectrum, fds), under the pair's exclusive lock (a pair
// that a living process holds is left to it). Nothing to do when no replacement was interrupted.
Result settle_spectrum_pair(const std::filesystem::path& spectrum, const std::filesystem::path& fds);
// The same with the spectrum's path alone: its FDS file is the one the waiting new spectrum names in
// TELK-FDS-FILE (as fds_path_for takes it), else its FDS name (fds_name_for).
Result settle_spectrum_pair(const std::filesystem::path& spectrum);

// A pair settled and then held for reading (shared lock) while the object lives: what is read meanwhile is one
// pair, old or new. Taken by every reader of a spectrum before it reads the spectrum or its FDS file.
class SettledSpectrumPair {
 public:
  explicit SettledSpectrumPair(const std::filesystem::path& spectrum);
  SettledSpectrumPair(const SettledSpectrumPair&) = delete;
  SettledSpectrumPair& operator=(const SettledSpectrumPair&) = delete;

 private:
  std::unique_ptr<SpectrumPairLock> lock_;
};

// A folder's pairs held for a tool that renames or moves its files by name: the folder's exclusive lock, taken while
// the object lives, with every replacement there that a kill cut short settled first under it. A spectrum is then
// never moved away from the new pair waiting for it, nor its FDS file from under it, and no writer of a pair is
// between its two renames meanwhile. state() busy: another process kept the folder for all of kPairLockWait, and
// nothing was settled.
class SettledPairFolder {
 public:
  explicit SettledPairFolder(const std::filesystem::path& folder);
  ~SettledPairFolder();
  SettledPairFolder(const SettledPairFolder&) = delete;
  SettledPairFolder& operator=(const SettledPairFolder&) = delete;
  SpectrumPairLock::State state() const { return lock_->state(); }
  // Why a waiting pair could not be settled (the first such); empty when all were.
  const std::string& problem() const { return problem_; }

 private:
  std::unique_ptr<SpectrumPairLock> lock_;
  std::string problem_;
};

// Replaces a spectrum and its FDS file as one change (see above): `fds_bytes` are the new FDS file, and
// `write_spectrum` makes the new spectrum whole (through a temporary file) at the path it is given. A failure
// before the new spectrum is complete changes nothing.
Result replace_spectrum_and_fds(const std::filesystem::path& spectrum, const std::filesystem::path& fds,
                                std::string_view fds_bytes,
                                const std::function<Result(const std::filesystem::path& pending)>& write_spectrum);

}  // namespace telk
