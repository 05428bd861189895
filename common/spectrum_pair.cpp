#include "common/spectrum_pair.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "common/atomic_file.hpp"
#include "common/fits_card.hpp"
#include "common/fits_header.hpp"
#include "common/text_file.hpp"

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

// The file a path names: the target of a symbolic link, the path itself otherwise.
fs::path resolved(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_symlink(path, ec)) return path;
  fs::path target = fs::weakly_canonical(path, ec);
  return ec ? path : target;
}

fs::path beside(const fs::path& target, const char* suffix) {
  return target.parent_path() / ("." + target.filename().string() + suffix);
}
// The complete new file of a pair being replaced waits under this name beside its target (hidden, and no "*.fds"
// or "*.200" pattern takes it).
fs::path pair_name(const fs::path& target) { return beside(target, ".telk-pair"); }
// The record of the spectrum a replacement was made from.
fs::path record_name(const fs::path& spectrum) { return beside(spectrum, ".telk-pair-of"); }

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

// The FDS file that a replacement puts in place is first kept under this name (a second link to it; an empty
// file when there was none), until the new spectrum is in place: a waiting pair dropped after its FDS file was put
// in place gives the old one back.
fs::path kept_name(const fs::path& fds) { return beside(fds, ".telk-pair-old"); }

// Under the exclusive lock: the waiting pair put in place over the spectrum it was made from, else dropped.
Result settle_locked(const fs::path& spectrum, const fs::path& fds) {
  const fs::path new_spectrum = pair_name(spectrum), new_fds = pair_name(fds), record = record_name(spectrum);
  const fs::path kept = kept_name(fds);
  if (present(new_spectrum)) {
    // A record that no longer names the spectrum: it was changed after the pair was made (a tool that rewrote it
    // without settling first). The change stands; the waiting pair, made from what it replaced, goes, and the FDS
    // file it may have put in place already is the old one again.
    bool made_from_it = true;
    if (present(record)) {
      const ResultOf<std::string> was = read_file_bytes(record);
      made_from_it = !was || was->substr(0, was->find('\n') + 1) == identity_of(spectrum);
    }
    if (!made_from_it) {
      if (present(kept) && !present(new_fds)) {
        std::error_code ec;
        const bool none = fs::file_size(kept, ec) == 0 && !ec;
        if (Result r = none ? remove_if_there(fds) : rename_into_place(kept, fds); !r) return r;
      }
      for (const fs::path& p : {kept, new_spectrum, new_fds, record})
        if (Result r = remove_if_there(p); !r) return r;
      return Result::success();
    }
    // Both new files were complete: the replacement goes on to its end.
    if (present(new_fds)) {
      if (!present(kept)) {
        if (present(fds)) {
          (void)::link(fds.c_str(), kept.c_str());  // where no second link can be made, none is kept
        } else if (Result r = write_file_atomically(kept, {}); !r) {
          return r;
        }
      }
      if (Result r = rename_into_place(new_fds, fds); !r) return r;
    }
    if (Result r = rename_into_place(new_spectrum, spectrum); !r) return r;
    sync_folder(spectrum.parent_path());
    if (fds.parent_path() != spectrum.parent_path()) sync_folder(fds.parent_path());
    if (Result r = remove_if_there(kept); !r) return r;
    return remove_if_there(record);
  }
  // The new spectrum was never complete: the old pair stands, what was written of the new one goes (or it is in
  // place already, and what is left of its journal goes). The record is written first and removed last, so an FDS
  // file waiting without it belongs to another spectrum that names the same FDS file (star.fits beside star.200),
  // whose own settling decides it.
  if (!present(record)) return Result::success();
  for (const fs::path& p : {new_fds, kept, record})
    if (Result r = remove_if_there(p); !r) return r;
  return Result::success();
}

struct HeldLock {
  int fd = -1;
  int depth = 0;
};
// The pair locks this thread holds, by folder.
thread_local std::map<std::string, HeldLock> held_locks;

std::string lock_key(const fs::path& spectrum) {
  const fs::path folder = spectrum.parent_path().empty() ? fs::path(".") : spectrum.parent_path();
  std::error_code ec;
  fs::path key = fs::canonical(folder, ec);
  if (ec) key = fs::absolute(folder, ec).lexically_normal();
  return key.string();
}

}  // namespace

namespace {

// A writer that waits for the lock says so in this file of the folder (its process id), and readers do not take
// the lock anew while it is there and its writer lives: readers that follow one another closely would otherwise
// keep a shared lock on the folder for ever (flock lets a new shared lock pass a waiting exclusive one).
fs::path writer_waiting_name(const std::string& folder) { return fs::path(folder) / ".telk-pair-writer"; }

bool a_writer_waits(const fs::path& marker) {
  const ResultOf<std::string> text = read_file_bytes(marker);
  if (!text) return false;
  const long pid = std::strtol(text->c_str(), nullptr, 10);
  if (pid <= 0 || pid == ::getpid()) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

void say_a_writer_waits(const fs::path& marker) {
  const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return;
  const std::string pid = std::to_string(::getpid()) + "\n";
  (void)!::write(fd, pid.data(), pid.size());
  ::close(fd);
}

void no_longer_waiting(const fs::path& marker) {
  const ResultOf<std::string> text = read_file_bytes(marker);
  if (text && std::strtol(text->c_str(), nullptr, 10) == ::getpid()) ::unlink(marker.c_str());
}

}  // namespace

SpectrumPairLock::SpectrumPairLock(const std::filesystem::path& spectrum, Kind kind, std::chrono::milliseconds wait)
    : key_(lock_key(resolved(spectrum))) {
  if (auto it = held_locks.find(key_); it != held_locks.end()) {
    ++it->second.depth;
    state_ = State::held;
    return;
  }
  const int fd = ::open(key_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  const int op = (kind == Kind::exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  const fs::path marker = writer_waiting_name(key_);
  bool said = false;
  for (;;) {
    const bool give_way = kind == Kind::shared && std::chrono::steady_clock::now() < deadline && a_writer_waits(marker);
    if (!give_way && ::flock(fd, op) == 0) {
      if (said) no_longer_waiting(marker);
      fd_ = fd;
      held_locks[key_] = HeldLock{fd, 1};
      state_ = State::held;
      return;
    }
    const int error = give_way ? EWOULDBLOCK : errno;
    if (error == EINTR) continue;
    if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
      if (said) no_longer_waiting(marker);
      state_ = error == EWOULDBLOCK ? State::busy : State::unavailable;
      ::close(fd);
      return;
    }
    if (kind == Kind::exclusive && (!said || !present(marker))) {
      say_a_writer_waits(marker);
      said = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

SpectrumPairLock::~SpectrumPairLock() { release(); }

void SpectrumPairLock::release() {
  if (state_ != State::held) return;
  state_ = State::unavailable;
  auto it = held_locks.find(key_);
  if (it == held_locks.end() || --it->second.depth > 0) return;
  held_locks.erase(it);
  if (fd_ >= 0) ::close(fd_);  // closing the only descriptor of the open folder drops the lock
  fd_ = -1;
}

Result settle_spectrum_pair(const std::filesystem::path& spectrum, const std::filesystem::path& fds) {
  SpectrumPairLock lock(spectrum, SpectrumPairLock::Kind::exclusive);
  // Another process is in the middle of writing the pair: it is that writer's to finish.
  if (lock.state() == SpectrumPairLock::State::busy) return Result::success();
  // Under a lock of this thread (a writer reading what it replaces) nothing is half done by anyone else.
  if (lock.state() == SpectrumPairLock::State::held && !lock.outermost()) return Result::success();
  return settle_locked(resolved(spectrum), resolved(fds));
}

namespace {

// The FDS file of a spectrum's pair: the one a waiting new spectrum names, else the one its replacement recorded,
// else the spectrum's FDS name.
fs::path partner_of(const fs::path& spectrum) {
  const fs::path target = resolved(spectrum);
  if (const fs::path pending = pair_name(target); present(pending)) {
    const fits::HeaderCards h = fits::read_header(pending, 0, {.require_simple = true, .end_ignore_case = true});
    if (const std::optional<std::string> named = h.ok() ? h.quoted("TELK-FDS-FILE") : std::nullopt; named) {
      if (const std::string p = fds_path_for(spectrum, *named); !p.empty()) return p;
    }
  }
  if (const fs::path record = record_name(target); present(record)) {
    if (const ResultOf<std::string> was = read_file_bytes(record); was) {
      const size_t cut = was->find('\n');
      std::string fds = cut == std::string::npos ? std::string() : was->substr(cut + 1);
      while (!fds.empty() && fds.back() == '\n') fds.pop_back();
      if (!fds.empty()) return fds;
    }
  }
  return fds_name_for(spectrum);
}

// Whether a replacement of the spectrum's pair waits to be settled: its record, written first and removed last, is
// there (the new FDS file of another spectrum that names the same FDS file is that one's to settle).
bool anything_waiting(const fs::path& spectrum) {
  const fs::path target = resolved(spectrum);
  return present(pair_name(target)) || present(record_name(target));
}

}  // namespace

Result settle_spectrum_pair(const std::filesystem::path& spectrum) {
  SpectrumPairLock lock(spectrum, SpectrumPairLock::Kind::exclusive);
  if (lock.state() == SpectrumPairLock::State::busy) return Result::success();
  if (lock.state() == SpectrumPairLock::State::held && !lock.outermost()) return Result::success();
  return settle_locked(resolved(spectrum), resolved(partner_of(spectrum)));
}

SettledPairFolder::SettledPairFolder(const std::filesystem::path& folder)
    : lock_(std::make_unique<SpectrumPairLock>((folder.empty() ? fs::path(".") : folder) / ".telk-pair-writer",
                                               SpectrumPairLock::Kind::exclusive)) {
  // Under an outer lock of this thread its holder has settled what it needed; a busy folder is its writer's.
  if (lock_->state() == SpectrumPairLock::State::busy ||
      (lock_->state() == SpectrumPairLock::State::held && !lock_->outermost()))
    return;
  const fs::path here = folder.empty() ? fs::path(".") : folder;
  static constexpr std::string_view kRecord = ".telk-pair-of";
  std::vector<fs::path> spectra;
  std::error_code ec;
  for (fs::directory_iterator it(here, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() > kRecord.size() + 1 && name.front() == '.' && name.ends_with(kRecord))
      spectra.push_back(here / name.substr(1, name.size() - 1 - kRecord.size()));
  }
  for (const fs::path& spectrum : spectra) {
    if (Result r = settle_locked(resolved(spectrum), resolved(partner_of(spectrum))); !r && problem_.empty())
      problem_ = r.message();
  }
}

SettledPairFolder::~SettledPairFolder() = default;

SettledSpectrumPair::SettledSpectrumPair(const std::filesystem::path& spectrum) {
  // Shared while nothing waits to be settled; a pair left waiting by a kill is settled under the exclusive lock
  // first (a lock is never converted in place: flock drops the old one first).
  for (int attempt = 0; attempt < 3; ++attempt) {
    lock_ = std::make_unique<SpectrumPairLock>(spectrum, SpectrumPairLock::Kind::shared);
    // A folder that cannot be locked is settled as it stands; one that a writer keeps busy is read as it stands.
    if (lock_->state() == SpectrumPairLock::State::unavailable) {
      (void)settle_spectrum_pair(spectrum);
      return;
    }
    if (lock_->state() == SpectrumPairLock::State::busy || !lock_->outermost() ||
        !anything_waiting(spectrum))
      return;
    lock_.reset();
    (void)settle_spectrum_pair(spectrum);
  }
  lock_ = std::make_unique<SpectrumPairLock>(spectrum, SpectrumPairLock::Kind::shared);
}

Result replace_spectrum_and_fds(const std::filesystem::path& spectrum, const std::filesystem::path& fds,
                                std::string_view fds_bytes,
                                const std::function<Result(const std::filesystem::path& pending)>& write_spectrum) {
  SpectrumPairLock lock(spectrum, SpectrumPairLock::Kind::exclusive);
  if (lock.state() == SpectrumPairLock::State::busy)
    return Result::failure("cannot write " + spectrum.string() + ": another process has been writing or reading it for " +
                           std::to_string(kPairLockWait.count() / 1000) + " s");
  const fs::path target = resolved(spectrum), target_fds = resolved(fds);
  // A replacement that a kill cut short is finished first, so that this one starts from a whole pair.
  if (Result r = settle_locked(target, target_fds); !r) return r;
  const fs::path new_spectrum = pair_name(target), new_fds = pair_name(target_fds), record = record_name(target);
  // The record of the spectrum replaced, then the new FDS file, then the new spectrum, each whole (through its own
  // temporary file) under its own name: the old pair is untouched until both are complete, and a complete new
  // spectrum says that both are.
  auto undo = [&] {
    for (const fs::path& p : {new_spectrum, new_fds, record}) (void)remove_if_there(p);
  };
  std::error_code ec;
  const fs::path absolute_fds = fs::absolute(target_fds, ec);
  // (The folder sync that follows the new spectrum makes the record and the new FDS file durable with it.)
  if (Result r = write_file_atomically(record, identity_of(target) + (ec ? target_fds : absolute_fds).string() + "\n",
                                       FolderSync::by_caller);
      !r)
    return r;
  if (Result r = write_file_atomically(new_fds, fds_bytes, FolderSync::by_caller); !r) {
    undo();
    return r;
  }
  if (target_fds.parent_path() != target.parent_path()) sync_folder(target_fds.parent_path());
  if (Result r = write_spectrum(new_spectrum); !r) {
    undo();
    return r;
  }
  // From here the new pair is decided: a kill leaves the files for the next settling (which every reader of a
  // spectrum does first) to put in place.
  return settle_locked(target, target_fds);
}

}  // namespace telk
