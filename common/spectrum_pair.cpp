#include "common/spectrum_pair.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "common/atomic_file.hpp"
#include "common/file_names.hpp"
#include "common/fits_card.hpp"
#include "common/fits_header.hpp"
#include "common/temporary_files.hpp"
#include "common/text_file.hpp"
#include "common/timed_lock.hpp"

namespace telk {

namespace fs = std::filesystem;

std::filesystem::path fds_name_for(const std::filesystem::path& spectrum) {
  const std::string s = spectrum.string();
  const size_t slash = s.find_last_of('/');
  const size_t dot = s.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return s + ".fds";
  return s.substr(0, dot + 1) + "fds";
}

std::string fds_path_for(const std::filesystem::path& spectrum, const std::string& fds_keyword) {
  const size_t cut = fds_keyword.find_last_of("/\\");
  const std::string name = cut == std::string::npos ? fds_keyword : fds_keyword.substr(cut + 1);
  if (fits::trim_blanks(name).empty() || name == "." || name == "..") return {};
  const std::string s = spectrum.string();
  const size_t slash = s.find_last_of('/');
  return (slash == std::string::npos ? std::string() : s.substr(0, slash + 1)) + name;
}

namespace {

// The file a path names: the target of a symbolic link (also where that is not there: a link into a folder moved
// away names a file of that folder, never one beside the link), the path itself otherwise.
fs::path resolved(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_symlink(path, ec)) return path;
  fs::path named = path;
  for (int hops = 0; hops < 40 && fs::is_symlink(named, ec); ++hops) {
    const fs::path link = fs::read_symlink(named, ec);
    if (ec) return path;
    named = link.is_absolute() ? link : named.parent_path() / link;
  }
  fs::path target = fs::weakly_canonical(named, ec);
  return ec ? named.lexically_normal() : target;
}

// The folder that holds a path's directory entry (of a link, the link's folder), as one name for every way of
// reaching it.
fs::path folder_of(const fs::path& path) {
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  std::error_code ec;
  fs::path key = fs::canonical(folder, ec);
  if (ec) key = fs::absolute(folder, ec).lexically_normal();
  return key;
}

fs::path beside(const fs::path& target, const char* suffix) {
  return target.parent_path() / ("." + target.filename().string() + suffix);
}
// The complete new file of a pair being replaced waits under this name beside its target (hidden, and no "*.fds"
// or "*.200" pattern takes it).
fs::path pair_name(const fs::path& target) { return beside(target, ".telk-pair"); }
// The FDS file that a replacement puts in place is first kept under this name (a second link to it, else a copy;
// an empty file when there was none), until the new spectrum is in place: a waiting pair dropped after its FDS
// file was put in place gives the old one back.
fs::path kept_name(const fs::path& fds) { return beside(fds, ".telk-pair-old"); }

constexpr std::string_view kRecordSuffix = ".telk-pair-of";

bool present(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

std::string error_text(int err) { return std::generic_category().message(err); }

Result rename_into_place(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return Result::success();
  return Result::failure("cannot put " + to.string() + " in place: " + error_text(errno));
}

Result remove_if_there(const fs::path& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return Result::success();
  return Result::failure("cannot remove " + path.string() + ": " + error_text(errno));
}

// Who the spectrum is now: its device, inode, size and modification time, or "none".
std::string identity_of(const fs::path& spectrum) {
  struct stat st {};
  if (::stat(spectrum.c_str(), &st) != 0) return "none\n";
  return std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " + std::to_string(st.st_size) + " " +
         std::to_string(st.st_mtim.tv_sec) + " " + std::to_string(st.st_mtim.tv_nsec) + "\n";
}

// How long a lock is waited for. Tests shorten it (TELK_TEST_PAIR_LOCK_WAIT_MS) to see a busy folder refused
// without waiting the whole time.
std::chrono::milliseconds lock_wait() {
  if (const char* ms = std::getenv("TELK_TEST_PAIR_LOCK_WAIT_MS"); ms && *ms) {
    const long value = std::strtol(ms, nullptr, 10);
    if (value >= 0) return std::chrono::milliseconds(value);
  }
  return kPairLockWait;
}

std::string wait_text() { return std::to_string((lock_wait().count() + 999) / 1000) + " s"; }

// A test stops a writer between its two renames: while the file TELK_TEST_PAIR_STALL names exists, the writer
// waits there (holding its locks), after saying so in that name + ".stalled".
void stall_between_renames() {
  const char* stall = std::getenv("TELK_TEST_PAIR_STALL");
  if (!stall || !*stall || !present(stall)) return;
  (void)write_file_atomically(std::string(stall) + ".stalled", {});
  while (present(stall)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// The journal of one pair: its record in the folder of the spectrum's directory entry, which names the spectrum
// and its FDS file there; the new files and the kept FDS file wait beside the files they replace.
struct PairFiles {
  fs::path folder;   // the record's folder
  std::string name;  // the spectrum's name in it
  fs::path fds_in_folder;  // the FDS file's name in it (a relative path when the FDS file lies in another folder)
  std::string pending;     // the new spectrum's name beside the target (empty: its pair name)
  bool copied = false;     // the record was written in another folder (this one is a copy of it)
  std::string new_fds_id;  // the device and inode of the new FDS file ("" when not recorded)

  fs::path spectrum() const { return folder / name; }
  fs::path fds() const { return (folder / fds_in_folder).lexically_normal(); }
  fs::path target() const { return resolved(spectrum()); }
  fs::path fds_target() const { return resolved(fds()); }
  fs::path record() const { return folder / ("." + name + std::string(kRecordSuffix)); }
  fs::path new_spectrum() const {
    const fs::path t = target();
    return pending.empty() ? pair_name(t) : t.parent_path() / pending;
  }
  // Every folder whose files the pair's settling renames or removes.
  std::vector<fs::path> folders() const {
    std::vector<fs::path> all{folder, folder_of(target()), folder_of(fds()), folder_of(fds_target())};
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
  }
};

// A record: the identity of the spectrum it was made from on its first line, then its fields. A field is a NUL
// (which no file name holds), a letter, the length of its value in decimal, ":" and the value's bytes, so that any
// name (a newline, a tab, bytes that are no UTF-8 in it) reads back whole:
//   F  the FDS file, as a path within the record's folder
//   P  the new spectrum's name beside the target (a write through a link into another folder)
//   D  the device and inode of the record's folder when it was written (a copy of the folder holds another)
//   N  the device and inode of the new FDS file (kept when it is renamed into place)
// A record of an earlier version holds plain lines instead: the FDS file's name, then the pending name.
struct Record {
  std::string fds, pending, folder_id, new_fds_id;
};

std::string record_field(char tag, const std::string& value) {
  return std::string(1, '\0') + tag + std::to_string(value.size()) + ":" + value;
}

std::string record_text(const std::string& identity, const Record& r) {
  std::string text = identity + record_field('F', r.fds);
  if (!r.pending.empty()) text += record_field('P', r.pending);
  text += record_field('D', r.folder_id);
  if (!r.new_fds_id.empty()) text += record_field('N', r.new_fds_id);
  return text;
}

Record parse_record(const std::string& text) {
  Record r;
  const size_t cut = text.find('\n');
  if (cut == std::string::npos) return r;
  std::string_view rest = std::string_view(text).substr(cut + 1);
  if (rest.empty() || rest.front() != '\0') {
    // An earlier version's lines.
    const size_t second = rest.find('\n');
    r.fds = std::string(rest.substr(0, second));
    if (second != std::string_view::npos) {
      std::string_view pending = rest.substr(second + 1);
      r.pending = std::string(pending.substr(0, pending.find('\n')));
    }
    return r;
  }
  while (rest.size() >= 4 && rest.front() == '\0') {
    const char tag = rest[1];
    const size_t colon = rest.find(':', 2);
    if (colon == std::string_view::npos) break;
    size_t length = 0;
    for (char c : rest.substr(2, colon - 2)) {
      if (c < '0' || c > '9' || length > 65536) return Record{};
      length = length * 10 + static_cast<size_t>(c - '0');
    }
    if (colon == 2 || rest.size() - colon - 1 < length) return Record{};
    const std::string value(rest.substr(colon + 1, length));
    if (tag == 'F') r.fds = value;
    if (tag == 'P') r.pending = value;
    if (tag == 'D') r.folder_id = value;
    if (tag == 'N') r.new_fds_id = value;
    rest = rest.substr(colon + 1 + length);
  }
  return r;
}

// Which file or folder a name holds: its device and inode ("" when it is not there).
std::string inode_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return std::to_string(st.st_dev) + " " + std::to_string(st.st_ino);
}

// The FDS file a record names, as a path within the record's folder; a record of an earlier version named it by
// its absolute path, of which only the file name counts (the FDS file beside the spectrum).
fs::path recorded_fds(const Record& r, const std::string& spectrum_name) {
  if (r.fds.empty()) return fds_name_for(spectrum_name);
  const fs::path named(r.fds);
  return named.is_absolute() ? named.filename() : named;
}

// The name of the new spectrum a record names (a write through a link into another folder), else empty (its pair
// name). Only a plain hidden name of the target's folder counts.
std::string recorded_pending(const Record& r) {
  const std::string& pending = r.pending;
  if (pending.size() < 2 || pending.front() != '.' || pending.find('/') != std::string::npos || pending == "..")
    return {};
  return pending;
}

// The pair of the spectrum `name` of `folder`, with the FDS file its waiting record names (else its FDS name).
PairFiles pair_of(const fs::path& folder, const std::string& name) {
  PairFiles p{folder, name, fds_name_for(name), {}, false, {}};
  if (const ResultOf<std::string> text = read_file_bytes(p.record()); text) {
    const Record r = parse_record(*text);
    p.fds_in_folder = recorded_fds(r, name);
    p.pending = recorded_pending(r);
    p.copied = !r.folder_id.empty() && r.folder_id != inode_of(folder);
    p.new_fds_id = r.new_fds_id;
  }
  return p;
}

PairFiles pair_of(const fs::path& spectrum) { return pair_of(folder_of(spectrum), spectrum.filename().string()); }

// The pair a writer writes: the spectrum and the FDS file it was given.
PairFiles pair_of(const fs::path& spectrum, const fs::path& fds) {
  PairFiles p{folder_of(spectrum), spectrum.filename().string(), fds.filename(), {}, false, {}};
  if (const fs::path fds_folder = folder_of(fds); fds_folder != p.folder)
    p.fds_in_folder = (fds_folder / fds.filename()).lexically_relative(p.folder);
  return p;
}

enum class Settled { nothing, put_in_place, dropped };

// Under the exclusive locks of the pair's folders: the waiting pair put in place over the spectrum it was made
// from, else dropped.
// A record copied with its folder (cp -a) from the folder it was written in, where the pair's spectrum or FDS file
// lies outside the copy (a link, or an FDS file of a sibling folder): the pair is settled within the copy alone. The
// files outside are the original's (its own waiting pair may need them) and are never touched from here.
Result settle_copy(const PairFiles& p) {
  const fs::path target = p.target(), fds = p.fds_target();
  const fs::path new_spectrum = p.new_spectrum(), new_fds = pair_name(fds), kept = kept_name(fds);
  auto here = [&](const fs::path& f) { return folder_of(f) == p.folder; };
  if (here(target) && here(new_spectrum) && present(new_spectrum)) {
    // The copy's new spectrum goes with the FDS file the copy reads only when that is the new one already.
    const bool new_fds_read = !p.new_fds_id.empty() && inode_of(fds) == p.new_fds_id;
    if (new_fds_read) {
      if (Result r = rename_into_place(new_spectrum, target); !r) return r;
      sync_folder(p.folder);
    }
  } else if (here(fds) && present(kept) && !present(new_fds)) {
    // The copy's new FDS file is in place beside a spectrum outside it: the old one goes back unless that
    // spectrum is no longer the one the record names.
    const ResultOf<std::string> was = read_file_bytes(p.record());
    if (was && was->substr(0, was->find('\n') + 1) == identity_of(target)) {
      std::error_code ec;
      const bool none = fs::file_size(kept, ec) == 0 && !ec;
      if (Result r = none ? remove_if_there(fds) : rename_into_place(kept, fds); !r) return r;
    }
  }
  for (const fs::path& f : {kept, new_spectrum, new_fds, p.record()})
    if (here(f))
      if (Result r = remove_if_there(f); !r) return r;
  return Result::success();
}

Result settle_locked(const PairFiles& p, Settled* outcome = nullptr) {
  if (outcome) *outcome = Settled::nothing;
  const fs::path record = p.record();
  if (!present(record)) return Result::success();  // nothing of this pair waits
  if (p.copied && (folder_of(p.target()) != p.folder || folder_of(p.fds_target()) != p.folder)) return settle_copy(p);
  const fs::path target = p.target(), fds = p.fds_target();
  const fs::path new_spectrum = p.new_spectrum(), new_fds = pair_name(fds), kept = kept_name(fds);
  if (present(new_spectrum)) {
    // The record no longer names the spectrum: it was changed after the pair was made (or the folder was copied).
    // The change stands; the waiting pair, made from what it replaced, goes, and the FDS file it may have put in
    // place already is the old one again. So too when the new FDS file is nowhere (its folder was moved away).
    const ResultOf<std::string> was = read_file_bytes(record);
    const bool made_from_it = was && was->substr(0, was->find('\n') + 1) == identity_of(target);
    if (!made_from_it || (!present(new_fds) && !present(kept))) {
      if (present(kept) && !present(new_fds)) {
        std::error_code ec;
        const bool none = fs::file_size(kept, ec) == 0 && !ec;
        if (Result r = none ? remove_if_there(fds) : rename_into_place(kept, fds); !r) return r;
      }
      for (const fs::path& f : {kept, new_spectrum, new_fds, record})
        if (Result r = remove_if_there(f); !r) return r;
      if (outcome) *outcome = Settled::dropped;
      return Result::success();
    }
    // Both new files were complete: the replacement goes on to its end.
    if (present(new_fds)) {
      if (!present(kept)) {
        if (!present(fds)) {
          if (Result r = write_file_atomically(kept, {}); !r) return r;
        } else if (::link(fds.c_str(), kept.c_str()) != 0) {
          const ResultOf<std::string> old = read_file_bytes(fds);
          if (!old) return Result::failure(old.message());
          if (Result r = write_file_atomically(kept, *old); !r) return r;
        }
      }
      if (Result r = rename_into_place(new_fds, fds); !r) return r;
    }
    stall_between_renames();
    if (Result r = rename_into_place(new_spectrum, target); !r) return r;
    for (const fs::path& folder : p.folders()) sync_folder(folder);
    if (Result r = remove_if_there(kept); !r) return r;
    if (Result r = remove_if_there(record); !r) return r;
    if (outcome) *outcome = Settled::put_in_place;
    return Result::success();
  }
  // The new spectrum was never complete: the old pair stands, what was written of the new one goes (or it is in
  // place already, and what is left of its journal goes). The record is written first and removed last.
  for (const fs::path& f : {new_fds, kept, record})
    if (Result r = remove_if_there(f); !r) return r;
  return Result::success();
}

struct HeldLock {
  int fd = -1;
  int depth = 0;
  bool exclusive = false;
};
// The pair locks this thread holds, by folder.
thread_local std::map<std::string, HeldLock> held_locks;

// The records of the replacements this thread has under way (written, its new pair not yet in place): a reader or
// writer nested inside one (its spectrum's writer, say) leaves them alone, where any other waiting record it meets
// is settled first.
thread_local std::set<std::string> records_under_way;

bool under_way(const fs::path& record) { return records_under_way.count(record.string()) != 0; }

// A record marked under way for the life of the object.
class UnderWay {
 public:
  explicit UnderWay(const fs::path& record) : key_(record.string()) { records_under_way.insert(key_); }
  ~UnderWay() { records_under_way.erase(key_); }
  UnderWay(const UnderWay&) = delete;
  UnderWay& operator=(const UnderWay&) = delete;

 private:
  std::string key_;
};

// A writer waiting for a folder holds the exclusive lock of this file of it meanwhile: readers do not take the
// folder's lock anew while it is held (readers that follow one another closely would otherwise keep a shared lock
// on the folder for ever: flock lets a new shared lock pass a waiting exclusive one). The kernel drops the lock of
// a writer that dies; the file itself says nothing.
fs::path turnstile_name(const std::string& folder) { return fs::path(folder) / ".telk-pair-writer"; }

bool a_writer_waits(const fs::path& turnstile) {
  const int fd = ::open(turnstile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool waits = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return waits;
}

// The turnstile held by this waiting writer (kept, or taken anew when another writer removed the file).
void hold_turnstile(const fs::path& turnstile, int& fd) {
  if (fd >= 0) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_nlink > 0) return;
    ::close(fd);
    fd = -1;
  }
  const int t = ::open(turnstile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (t < 0) return;
  if (::flock(t, LOCK_EX | LOCK_NB) == 0) {
    fd = t;
  } else {
    ::close(t);
  }
}

// The turnstile removed by the writer that has the folder: at once when it waited there itself (another writer
// still waiting makes it anew), else when no writer waits at it (one killed while it waited left it).
void remove_turnstile(const fs::path& turnstile, bool waited) {
  if (waited) {
    ::unlink(turnstile.c_str());
    return;
  }
  const int fd = ::open(turnstile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(turnstile.c_str());
  ::close(fd);
}

}  // namespace

// The lock of the pairs of one folder, held while the object lives.
class FolderLock {
 public:
  enum class State {
    held,         // this object holds the lock (or runs under an outer one of this thread)
    busy,         // another process held it for all of the wait
    unavailable,  // the folder cannot be locked here
    read_here,    // an exclusive lock asked for where this thread holds the shared one (a reader of it runs)
  };
  FolderLock(const fs::path& folder, bool exclusive);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  State state() const { return state_; }
  // Unavailable: why (the errno of opening the folder or of its lock).
  int error() const { return error_; }

 private:
  std::string key_;
  int fd_ = -1;
  int error_ = 0;
  State state_ = State::unavailable;
};

FolderLock::FolderLock(const fs::path& folder, bool exclusive) : key_(folder.string()) {
  if (auto it = held_locks.find(key_); it != held_locks.end()) {
    // A shared lock is never made exclusive in place (flock lets go of it first, and another writer could come
    // between): a change asked for inside a reader of the same folder is refused.
    if (exclusive && !it->second.exclusive) {
      state_ = State::read_here;
      return;
    }
    ++it->second.depth;
    state_ = State::held;
    return;
  }
  const fs::path turnstile = turnstile_name(key_);
  int waiting = -1;  // the turnstile, while this writer waits
  bool waited = false;
  TimedLockWait how;
  how.exclusive = exclusive;
  how.wait = lock_wait();
  if (!exclusive) {
    how.may_try = [&] { return !a_writer_waits(turnstile); };
  } else {
    how.while_busy = [&] {
      hold_turnstile(turnstile, waiting);
      waited = true;
    };
  }
  const TimedLockOutcome got =
      take_timed_lock([&] { return ::open(key_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }, how);
  if (waiting >= 0) ::close(waiting);
  error_ = got.error;
  switch (got.state) {
    case TimedLockState::held:
      fd_ = got.fd;
      held_locks[key_] = HeldLock{fd_, 1, exclusive};
      state_ = State::held;
      break;
    case TimedLockState::busy:
      state_ = State::busy;
      break;
    case TimedLockState::unavailable:
      state_ = State::unavailable;
      break;
  }
  if (exclusive && state_ == State::held) {
    remove_turnstile(turnstile, waited);
  } else if (waited) {
    remove_turnstile(turnstile, false);  // given up: unless another writer still waits there
  }
}

FolderLock::~FolderLock() {
  if (state_ != State::held) return;
  auto it = held_locks.find(key_);
  if (it == held_locks.end() || --it->second.depth > 0) return;
  held_locks.erase(it);
  if (fd_ >= 0) ::close(fd_);  // closing the only descriptor of the open folder drops the lock
}

namespace {

// What a folder that cannot be locked at all (it cannot be opened, or its file system refuses the lock) does to
// the taking of the locks of a pair.
enum class Unlockable {
  refuse,      // it stops the whole
  absent_only, // a folder that is not there is passed by (nothing is in it to change); any other stops the whole
  pass,        // it is passed by
};

// The locks of `folders` (in the order of their names, so that two processes never wait for each other's), all
// held, or none: empty when all are held (but for the folders passed by), else why not. `unlocked` (when given)
// names the first folder passed by and why.
std::string take_locks(const std::vector<fs::path>& folders, bool exclusive,
                       std::vector<std::unique_ptr<FolderLock>>& locks, Unlockable unlockable = Unlockable::refuse,
                       std::string* unlocked = nullptr, fs::path* failed = nullptr) {
  for (const fs::path& folder : folders) {
    if (failed) *failed = folder;
    auto lock = std::make_unique<FolderLock>(folder, exclusive);
    if (lock->state() == FolderLock::State::busy) {
      locks.clear();
      return "another program kept " + folder.string() + " busy for " + wait_text();
    }
    if (lock->state() == FolderLock::State::read_here) {
      locks.clear();
      return "this program reads " + folder.string() + " meanwhile";
    }
    if (lock->state() == FolderLock::State::unavailable) {
      const std::string why = "cannot lock " + folder.string() + ": " + error_text(lock->error());
      const bool absent = lock->error() == ENOENT || lock->error() == ENOTDIR;
      if (unlockable == Unlockable::refuse || (unlockable == Unlockable::absent_only && !absent)) {
        locks.clear();
        return why;
      }
      if (unlocked && unlocked->empty()) *unlocked = why;
    }
    locks.push_back(std::move(lock));
  }
  return {};
}

std::vector<fs::path> merged(std::vector<fs::path> a, const std::vector<fs::path>& b) {
  a.insert(a.end(), b.begin(), b.end());
  std::sort(a.begin(), a.end());
  a.erase(std::unique(a.begin(), a.end()), a.end());
  return a;
}

// The pair that its target's own folder keeps for a spectrum reached through a link (settled with the link's).
std::optional<PairFiles> target_pair(const PairFiles& p) {
  const fs::path target = p.target();
  if (folder_of(target) == p.folder) return std::nullopt;
  return pair_of(target);
}

// A waiting pair settled under the locks held (this object's, or an outer one's of this thread), unless it is this
// thread's own replacement under way.
Result settle_unless_under_way(const PairFiles& p) {
  if (under_way(p.record())) return Result::success();
  return settle_locked(p);
}

// One spectrum to hold: its pair (with the FDS file given, when one is), the pair its link's target keeps, and
// every folder of both.
struct HeldSpectrum {
  std::string name;
  std::vector<PairFiles> pairs;
  std::vector<fs::path> folders;
};

HeldSpectrum held_pair(const fs::path& spectrum, const fs::path* fds) {
  HeldSpectrum h{spectrum.string(), {pair_of(spectrum)}, {}};
  h.folders = h.pairs[0].folders();
  if (fds) h.folders = merged(h.folders, pair_of(spectrum, *fds).folders());
  if (std::optional<PairFiles> t = target_pair(h.pairs[0])) {
    h.folders = merged(h.folders, t->folders());
    h.pairs.push_back(*t);
  }
  return h;
}

}  // namespace

namespace {

// One name for a file however it is reached: the folder of its directory entry, canonical, and its name.
fs::path file_key(const fs::path& file) { return folder_of(file) / file.filename(); }

FileVersion version_of(const fs::path& file) {
  FileVersion v;
  v.path = file;
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return v;
  v.present = true;
  v.device = static_cast<std::uint64_t>(st.st_dev);
  v.inode = static_cast<std::uint64_t>(st.st_ino);
  v.size = static_cast<std::uint64_t>(st.st_size);
  v.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  if (!S_ISREG(st.st_mode) || v.size > kVersionDigestLimit) return v;
  // FNV-1a over the bytes: enough to tell a rewrite in place within one tick of the clock, not a guard against
  // anyone making two files alike on purpose.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return v;
  std::uint64_t h = 0xcbf29ce484222325ull;
  std::uint64_t total = 0;
  std::string buffer(1 << 16, '\0');
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0 && total == v.size) {
        v.digested = true;
        v.digest = h;
      }
      break;
    }
    for (ssize_t i = 0; i < got; ++i) {
      h ^= static_cast<unsigned char>(buffer[static_cast<std::size_t>(i)]);
      h *= 0x100000001b3ull;
    }
    total += static_cast<std::uint64_t>(got);
  }
  ::close(fd);
  return v;
}

}  // namespace

bool same_version(const FileVersion& then, const FileVersion& now) {
  if (then.present != now.present) return false;
  if (!then.present) return true;
  if (then.size != now.size) return false;
  // The same bytes under another identity or time (a rewrite that changed nothing, a touch) lose nothing.
  if (then.digested && now.digested) return then.digest == now.digest;
  return then.device == now.device && then.inode == now.inode && then.mtime_ns == now.mtime_ns;
}

PairVersion read_pair_version(const std::filesystem::path& spectrum, const std::filesystem::path& fds) {
  PairVersion v;
  v.spectrum = version_of(spectrum);
  v.fds = version_of(fds.empty() ? fds_name_for(spectrum) : fds);
  v.known = true;
  return v;
}

std::string changed_since(const PairVersion& then) {
  if (!then.known) return {};
  if (file_changed_since(then.spectrum)) return then.spectrum.path.string();
  if (file_changed_since(then.fds)) return then.fds.path.string();
  return {};
}

FileVersion read_file_version(const std::filesystem::path& file) { return version_of(file); }

bool file_changed_since(const FileVersion& then) {
  return !then.path.empty() && !same_version(then, version_of(then.path));
}

std::string changed_on_disk_text(const std::string& file) {
  return file + " changed on disk since it was opened: reload it or save it under another name";
}

void PairRewrite::hold(const std::vector<std::filesystem::path>& names, const std::filesystem::path* fds) {
  std::vector<HeldSpectrum> spectra;
  for (const fs::path& spectrum : names) spectra.push_back(held_pair(spectrum, spectra.empty() ? fds : nullptr));
  if (!names.empty()) {
    spectrum_ = names.front();
    fds_ = fds ? *fds : spectra.front().pairs.front().fds();
  }
  for (const HeldSpectrum& h : spectra)
    for (const PairFiles& p : h.pairs)
      for (const fs::path& f : {p.spectrum(), p.fds(), p.target(), p.fds_target()}) files_.push_back(file_key(f));
  if (fds) {
    files_.push_back(file_key(*fds));
    files_.push_back(file_key(resolved(*fds)));
  }
  std::vector<fs::path> folders, records;
  for (const HeldSpectrum& h : spectra) {
    folders = merged(folders, h.folders);
    for (const PairFiles& p : h.pairs) records.push_back(p.record());
  }
  // One order for all the folders of all the pairs (the order of their names): two programs that each read in one
  // folder and write in the other take them in the same order, and one waits for the other instead of each holding
  // one and waiting for the other's.
  fs::path failed;
  lock(folders, records, &failed);
  auto named = [&](const std::string& why) {
    std::string name = spectra.empty() ? std::string() : spectra.front().name;
    for (const HeldSpectrum& h : spectra)
      if (std::find(h.folders.begin(), h.folders.end(), failed) != h.folders.end()) {
        name = h.name;
        break;
      }
    return name + " not changed: " + why;
  };
  if (!problem_.empty()) {
    problem_ = named(problem_);
    return;
  }
  // Nested under an outer transaction of this thread too: its holder settled its own pair, not the others that
  // this one reads or writes.
  for (const HeldSpectrum& h : spectra)
    for (const PairFiles& p : h.pairs)
      if (Result r = settle_unless_under_way(p); !r) {
        problem_ = h.name + " not changed: " + r.message();
        return;
      }
}

PairRewrite::PairRewrite(const std::filesystem::path& spectrum) { hold({spectrum}, nullptr); }

PairRewrite::PairRewrite(const std::filesystem::path& spectrum, const std::filesystem::path& fds) {
  hold({spectrum}, &fds);
}

PairRewrite::PairRewrite(const std::vector<std::filesystem::path>& spectra, Together) { hold(spectra, nullptr); }

PairRewrite::PairRewrite(PairVersion& loaded) {
  hold_version(loaded, loaded.fds.path.empty() ? nullptr : &loaded.fds.path);
}

PairRewrite::PairRewrite(PairVersion& loaded, const std::filesystem::path& fds) { hold_version(loaded, &fds); }

PairRewrite::PairRewrite(FileVersion& loaded) {
  hold({loaded.path}, nullptr);
  if (!problem_.empty()) return;
  // Compared under the lock, as a pair's version is.
  if (file_changed_since(loaded)) {
    problem_ = changed_on_disk_text(loaded.path.string());
    changed_ = true;
    return;
  }
  loaded_file_ = &loaded;
}

void PairRewrite::hold_version(PairVersion& loaded, const std::filesystem::path* fds) {
  std::vector<fs::path> spectra{loaded.spectrum.path};
  hold(spectra, fds);
  if (!problem_.empty()) return;
  // Compared under the lock: no other program changes the pair between this look and the write.
  if (const std::string file = changed_since(loaded); !file.empty()) {
    problem_ = changed_on_disk_text(file);
    changed_ = true;
    return;
  }
  loaded_ = &loaded;
}

namespace {

// The file whose working copy `name` is (".<name>.telk-..." beside it, as many times over: its temporary, its new
// file waiting beside it, a temporary of that); empty when `name` is none.
std::string working_copy_of(const std::string& name) {
  if (!name.starts_with(".")) return {};
  const std::size_t first = name.find_first_not_of('.');
  if (first == std::string::npos) return {};
  const std::size_t tag = name.find(".telk-", first);
  return tag == std::string::npos ? std::string() : name.substr(first, tag - first);
}

// The file whose backup `name` is ("<name>.old", else "<name>.old2", ".old3", ...: the copy a tool keeps of a file
// before it replaces it, and the FDS file of a spectrum replaced by a frame, kept aside); empty when `name` is none.
std::string backup_of(const std::string& name) {
  const std::size_t at = name.rfind(".old");
  if (at == std::string::npos || at == 0) return {};
  const std::string number = name.substr(at + 4);
  if (!number.empty() &&
      (number.front() == '0' || number == "1" || number.find_first_not_of("0123456789") != std::string::npos))
    return {};
  return name.substr(0, at);
}

}  // namespace

Result PairRewrite::holds(const std::filesystem::path& file) const {
  if (!*this) return Result::failure(problem_);
  const fs::path key = file_key(file);
  const fs::path target = file_key(resolved(file));
  const fs::path folder = folder_of(file);
  // Beside a held file, the transaction holds its working copies and its backups (and the working copies of those),
  // which its writers make in the same change; nothing else of the folder.
  const std::string name = file.filename().string();
  std::vector<std::string> beside;
  for (const std::string& of : {working_copy_of(name), name}) {
    if (of.empty()) continue;
    if (of != name) beside.push_back(of);
    if (std::string original = backup_of(of); !original.empty()) beside.push_back(original);
  }
  for (const fs::path& f : files_) {
    if (f == key || f == target) return Result::success();
    if (f.parent_path() == folder && std::find(beside.begin(), beside.end(), f.filename().string()) != beside.end())
      return Result::success();
  }
  for (const fs::path& f : folders_)
    if (f == folder) return Result::success();
  return Result::failure(file.string() + " not changed: the transaction it was given holds " +
                         (spectrum_.empty() ? std::string("other files") : spectrum_.string() + " and its FDS file") +
                         ", not this file");
}

PairRewrite::PairRewrite(const std::filesystem::path& folder, WholeFolder) { hold_folders({folder}); }

PairRewrite::PairRewrite(const std::vector<std::filesystem::path>& folders, WholeFolder) { hold_folders(folders); }

void PairRewrite::hold_folders(const std::vector<std::filesystem::path>& names) {
  std::vector<fs::path> here;
  for (const fs::path& folder : names) here = merged(here, {folder_of(folder / "x")});
  folders_ = here;
  fs::path failed;
  lock(here, {}, &failed);
  if (!problem_.empty()) {
    const fs::path& named = names.size() == 1 ? names.front() : failed;
    problem_ = (named.empty() ? std::string(".") : named.string()) + " not changed: " + problem_;
    return;
  }
  std::vector<PairFiles> waiting;
  for (const fs::path& folder : here) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.size() > kRecordSuffix.size() + 1 && name.front() == '.' && name.ends_with(kRecordSuffix))
        waiting.push_back(pair_of(folder, name.substr(1, name.size() - 1 - kRecordSuffix.size())));
    }
  }
  for (const PairFiles& p : waiting) {
    // A pair whose files are links into other folders: those are locked too.
    std::vector<std::unique_ptr<FolderLock>> more;
    if (std::string busy = take_locks(p.folders(), true, more); !busy.empty()) {
      problem_ = p.spectrum().string() + " not changed: " + busy;
      return;
    }
    if (Result r = settle_unless_under_way(p); !r) {
      problem_ = p.spectrum().string() + " not changed: " + r.message();
      return;
    }
  }
}

PairRewrite::~PairRewrite() {
  // Still under the lock: what the pair is now is what this transaction left.
  if (loaded_ && problem_.empty()) *loaded_ = read_pair_version(spectrum_, fds_);
  if (loaded_file_ && problem_.empty()) *loaded_file_ = version_of(loaded_file_->path);
}

void PairRewrite::lock(const std::vector<std::filesystem::path>& folders,
                       const std::vector<std::filesystem::path>& records, std::filesystem::path* failed) {
  std::string absent;
  if (std::string busy = take_locks(folders, true, locks_, Unlockable::absent_only, &absent, failed); !busy.empty()) {
    problem_ = busy;
    return;
  }
  // A folder that is not there holds nothing to change; but a change that waits to be settled is neither finished
  // nor dropped without every folder it spans.
  if (absent.empty()) return;
  for (const fs::path& record : records) {
    if (present(record)) {
      locks_.clear();
      problem_ = "a change of it and its FDS file was cut short and cannot be finished (" + absent + ")";
      return;
    }
  }
}

ReadSpectrumPair::ReadSpectrumPair(const std::filesystem::path& spectrum) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    const PairFiles p = pair_of(spectrum);
    std::string unlocked;
    if (std::string busy = take_locks(p.folders(), false, locks_, Unlockable::pass, &unlocked); !busy.empty()) {
      problem_ = spectrum.string() + " not read: " + busy;
      return;
    }
    // A folder that cannot be locked is one that the writers of this suite refuse to change: the files are read as
    // they stand unless a change of them was cut short, which cannot be settled without the lock.
    if (!unlocked.empty()) {
      if (present(p.record())) {
        locks_.clear();
        problem_ = spectrum.string() + " not read: a change of it and its FDS file was cut short and cannot be "
                   "finished here (" + unlocked + ")";
      }
      return;
    }
    // With nothing waiting there is one whole pair to read; so too where what waits is this thread's own
    // replacement, under way (its old pair stands until it is put in place).
    if (!present(p.record()) || under_way(p.record())) return;
    // A replacement that a kill cut short is finished (or dropped) under the exclusive lock first, inside an outer
    // transaction of this thread as well (its holder settled its own pair, not this one): a lock is never
    // converted in place (flock drops the old one first).
    locks_.clear();
    if (const PairRewrite settled(spectrum); !settled) {
      problem_ = spectrum.string() + " not read: a change of it and its FDS file was cut short and cannot be "
                 "finished here (" + settled.problem() + ")";
      return;
    }
  }
  problem_ = spectrum.string() + " not read: its pair kept changing";
}

ReadSpectrumPair::~ReadSpectrumPair() = default;

Result settle_spectrum_pair(const std::filesystem::path& spectrum) {
  const PairRewrite pair(spectrum);
  return pair ? Result::success() : Result::failure(pair.problem());
}

Result replace_spectrum_and_fds(const PairRewrite& held, std::string_view fds_bytes,
                                const std::function<Result(const std::filesystem::path& pending)>& write_spectrum) {
  if (!held) return Result::failure(held.problem());
  if (held.spectrum().empty()) return Result::failure("no spectrum is named by the transaction of a whole folder");
  return replace_spectrum_and_fds(held, held.spectrum(), held.fds(), fds_bytes, write_spectrum);
}

Result replace_spectrum_and_fds(const PairRewrite& held, const std::filesystem::path& spectrum,
                                const std::filesystem::path& fds, std::string_view fds_bytes,
                                const std::function<Result(const std::filesystem::path& pending)>& write_spectrum) {
  if (Result h = held.holds(spectrum); !h) return h;
  if (Result h = held.holds(fds); !h) return h;
  const PairRewrite pair(spectrum, fds);
  if (!pair) return Result::failure(pair.problem());
  PairFiles p = pair_of(spectrum, fds);
  const fs::path target = p.target(), target_fds = p.fds_target();
  // Written through a link, the new spectrum waits beside the target under a name of this write's own: a write of
  // the target under its own name (which knows nothing of this record) never takes it for its own.
  if (target != p.spectrum())
    p.pending = pair_name(target).filename().string() + "-" + std::to_string(::getpid()) + "-" +
                std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  // A replacement of this spectrum with another FDS file that waits is settled by a PairRewrite of the caller or
  // above; one that is still recorded here is this thread's own, under way: never written over.
  if (present(p.record())) return Result::failure(spectrum.string() + " not written: it is being written already");
  const fs::path new_spectrum = p.new_spectrum(), new_fds = pair_name(target_fds), record = p.record();
  // Readers and writers nested in `write_spectrum` settle every waiting pair they meet but this one.
  const UnderWay mine(record);
  // The record of the spectrum replaced, then the new FDS file, then the new spectrum, each whole (through its own
  // temporary file) under its own name: the old pair is untouched until both are complete, and a complete new
  // spectrum says that both are.
  auto undo = [&] {
    for (const fs::path& f : {new_spectrum, new_fds, record}) (void)remove_if_there(f);
  };
  // (The folder sync that follows the new spectrum makes the record and the new FDS file durable with it.)
  Record written{p.fds_in_folder.string(), p.pending, inode_of(p.folder), {}};
  const std::string identity = identity_of(target);
  if (Result r = write_file_atomically(record, record_text(identity, written), FolderSync::by_caller); !r) return r;
  if (Result r = write_file_atomically(new_fds, fds_bytes, FolderSync::by_caller); !r) {
    undo();
    return r;
  }
  // The record names the new FDS file too (which file it is, not its name): a copy of this folder whose FDS file
  // lies outside it can tell whether the FDS file it reads is the new one without touching it.
  written.new_fds_id = inode_of(new_fds);
  if (Result r = write_file_atomically(record, record_text(identity, written), FolderSync::by_caller); !r) {
    undo();
    return r;
  }
  for (const fs::path& folder : p.folders())
    if (folder != folder_of(new_spectrum)) sync_folder(folder);
  if (Result r = write_spectrum(new_spectrum); !r) {
    undo();
    return r;
  }
  // From here the new pair is decided: a kill leaves the files for the next settling (which every reader of a
  // spectrum does first) to put in place.
  Settled outcome = Settled::nothing;
  if (Result r = settle_locked(p, &outcome); !r) return r;
  if (outcome != Settled::put_in_place)
    return Result::failure(spectrum.string() + " not written: another program changed it meanwhile");
  return Result::success();
}

namespace {

// The FDS file that a file's header names beside it (TELK-FDS-FILE resolved in the file's folder) when that is the
// FDS name of `spectrum`; empty otherwise (no FITS header, no such card, another name).
fs::path own_fds_named_by(const fs::path& header_file, const fs::path& spectrum) {
  const fits::HeaderCards header = fits::read_header(header_file);
  if (!header.ok()) return {};
  const std::optional<std::string> named = header.quoted("TELK-FDS-FILE");
  if (!named) return {};
  const std::string fds = fds_path_for(spectrum, *named);
  return !fds.empty() && fds == fds_name_for(spectrum).string() ? fs::path(fds) : fs::path();
}

// The FDS file a reader pairs with `spectrum` by its name alone, when it is there: a .200 file names no FDS file in
// its header, and the classic loaders take its stem's FDS name (star.fds beside star.200); empty for other names.
fs::path own_fds_by_name(const fs::path& spectrum) {
  if (!extension_equals(spectrum.string(), "200")) return {};
  const fs::path fds = fds_name_for(spectrum);
  return present(fds) ? fds : fs::path();
}

}  // namespace

namespace {

// The FDS file name (what follows the last "/" or "\" of TELK-FDS-FILE) that the spectrum `file` names, "" when it
// names none (no FITS header, no such card, an empty name). Each file's answer is kept with its identity (device,
// inode, size and modification time to the nanosecond) and read again only when that changes, so that judging
// the files of a folder of many spectra over and over reads each header once.
std::string fds_card_name_of(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  struct Known {
    dev_t device;
    ino_t inode;
    off_t size;
    std::int64_t mtime_ns;
    std::string named;
  };
  static std::mutex mutex;
  static std::map<fs::path, Known> known;
  const std::int64_t mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  {
    const std::lock_guard<std::mutex> lock(mutex);
    if (auto it = known.find(file); it != known.end() && it->second.device == st.st_dev &&
                                    it->second.inode == st.st_ino && it->second.size == st.st_size &&
                                    it->second.mtime_ns == mtime_ns)
      return it->second.named;
  }
  std::string named;
  if (const fits::HeaderCards header = fits::read_header(file); header.ok())
    if (const std::optional<std::string> value = header.quoted("TELK-FDS-FILE"))
      if (const std::string fds = fds_path_for(file, *value); !fds.empty()) named = fs::path(fds).filename().string();
  // A file changed within the last seconds may change again under the same time stamp (the clock of a file system
  // ticks coarsely): its answer is not kept.
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  if (static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec - mtime_ns > 2000000000) {
    const std::lock_guard<std::mutex> lock(mutex);
    known[file] = Known{st.st_dev, st.st_ino, st.st_size, mtime_ns, named};
  }
  return named;
}

// Whether a spectrum in the folder of `file` names it as its FDS file (TELK-FDS-FILE, which a reader resolves in
// the spectrum's folder), whatever its name.
bool named_as_fds(const fs::path& file) {
  const std::string name = file.filename().string();
  if (name.empty()) return false;
  std::error_code ec;
  for (fs::directory_iterator it(file.parent_path().empty() ? fs::path(".") : file.parent_path(), ec), end;
       !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    // The writers' own working files beside a file (temporaries, a new pair waiting) are no spectrum of the folder.
    if (entry == name || (entry.starts_with(".") && entry.find(".telk-") != std::string::npos)) continue;
    if (fds_card_name_of(it->path()) == name) return true;
  }
  return false;
}

}  // namespace

std::string pair_file_kind(const std::filesystem::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return {};
  // A file this process builds beside its target is its writer's own until it is put in place (and that rename
  // is judged by the target's name): the writer fills it, or edits a copy, through its path.
  if (is_own_temporary(path)) return {};
  const fs::path file = resolved(path);
  // An FDS file holds headerless integers, which no content marks as such: it is known by its name (the extension
  // "fds" in any case, as star.fds beside star.200) or by a spectrum of its folder that names it.
  if (extension_equals(file.string(), "fds") || extension_equals(path.string(), "fds")) return "an FDS file";
  const fits::HeaderStatus header = fits::read_header(file).status;
  if (header == fits::HeaderStatus::Ok || header == fits::HeaderStatus::NoEnd) return "a spectrum";
  return named_as_fds(file) || (file != path && named_as_fds(path)) ? "an FDS file" : "";
}

PairWriteKey PairRewrite::write_key() { return PairWriteKey(); }

Result commit_output(const PairRewrite& held, AtomicFileWriter& file, ReplacedFds replaced_fds, fs::path* kept_fds) {
  if (kept_fds) kept_fds->clear();
  const fs::path path = file.target();
  if (!held) {
    file.discard();
    return Result::failure(held.problem());
  }
  // Another file's transaction does not hold this one: nothing is written (the temporary file goes).
  if (Result h = file.is_open() ? held.holds(file.named()) : Result::success(); !h) {
    file.discard();
    return h;
  }
  // The new file is complete (and closed) before its header is read.
  if (Result prepared = file.prepare(); !prepared) {
    file.discard();
    return prepared;
  }
  fs::path old_fds;
  if (replaced_fds == ReplacedFds::kept_aside) {
    old_fds = own_fds_named_by(path, path);
    if (old_fds.empty()) old_fds = own_fds_by_name(path);
  }
  const bool still_named = !old_fds.empty() && own_fds_named_by(file.temporary(), path) == old_fds;
  // The FDS file kept aside is renamed in the same change: the transaction holds it too, or nothing is written.
  if (!old_fds.empty() && !still_named)
    if (Result h = held.holds(old_fds); !h) {
      file.discard();
      return h;
    }
  if (Result committed = file.commit(PairRewrite::write_key()); !committed) return committed;
  std::error_code ec;
  if (old_fds.empty() || still_named || !fs::exists(fs::symlink_status(old_fds, ec))) return Result::success();
  // A fresh name, taken without replacing a copy that appears meanwhile (another folder's program is kept out by
  // the lock, but not a user's shell).
  for (int k = 1; k < 1000; ++k) {
    const fs::path keep = old_fds.string() + ".old" + (k == 1 ? std::string() : std::to_string(k));
    if (::renameat2(AT_FDCWD, old_fds.c_str(), AT_FDCWD, keep.c_str(), RENAME_NOREPLACE) == 0) {
      sync_folder(keep.parent_path().empty() ? fs::path(".") : keep.parent_path());
      if (kept_fds) *kept_fds = keep;
      return Result::success();
    }
    if (errno != EEXIST) break;
  }
  return Result::failure(path.string() + " is written, but " + old_fds.string() +
                         ", the FDS file of the spectrum it replaced, could not be kept under another name: " +
                         std::error_code(errno, std::generic_category()).message());
}

Result write_output(const PairRewrite& held, const fs::path& path, std::string_view bytes, ReplacedFds replaced_fds,
                    fs::path* kept_fds) {
  if (kept_fds) kept_fds->clear();
  if (!held) return Result::failure(held.problem());
  AtomicFileWriter file;
  if (Result opened = file.open(path); !opened) return opened;
  if (Result written = file.write(bytes); !written) {
    file.discard();
    return written;
  }
  return commit_output(held, file, replaced_fds, kept_fds);
}

Result commit_output(const PairRewrite& held, const fs::path& temporary, const fs::path& path, ReplacedFds replaced_fds,
                     fs::path* kept_fds) {
  if (kept_fds) kept_fds->clear();
  AtomicFileWriter file;
  if (Result adopted = file.adopt(temporary, path); !adopted) return adopted;
  return commit_output(held, file, replaced_fds, kept_fds);
}

std::string kept_fds_note(const fs::path& kept) {
  return kept.empty() ? std::string() : " (the FDS file it replaced kept as " + kept.string() + ")";
}

Result edit_output(const PairRewrite& held, const fs::path& path,
                   const std::function<Result(const fs::path& copy)>& edit, bool missing_is_empty) {
  if (!held) return Result::failure(held.problem());
  if (Result h = held.holds(path); !h) return h;
  return edit_copy_atomically(PairRewrite::write_key(), path, path, edit, missing_is_empty);
}

}  // namespace telk
