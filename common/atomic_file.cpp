// Whole-file replacement through a temporary file in the same folder.
#include "common/atomic_file.hpp"
#include "common/spectrum_pair.hpp"
#include "common/temporary_files.hpp"
#include "common/text_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <system_error>

namespace telk {
namespace {

std::string cause(int err) { return std::generic_category().message(err); }

Result fail(const std::filesystem::path& path, int err) {
  return Result::failure("cannot write " + path.string() + ": " + cause(err));
}

std::atomic<unsigned> temp_counter{0};

// The process id of a temporary's name (".<name>.telk-tmp-<pid>-<n>", ".<name>.telk-part-<pid>-<n>"); 0 when
// the name is not one of them.
pid_t temporary_owner(const std::string& name) {
  if (name.size() < 2 || name[0] != '.') return 0;
  for (std::string_view kind : {".telk-tmp-", ".telk-part-"}) {
    const size_t at = name.rfind(kind);
    if (at == std::string::npos || at == 0) continue;
    size_t i = at + kind.size();
    const size_t pid_start = i;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
    const size_t pid_end = i;
    if (pid_end == pid_start || pid_end - pid_start > 9 || i >= name.size() || name[i] != '-') return 0;
    const size_t n_start = ++i;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
    if (i == n_start || i != name.size()) return 0;
    return static_cast<pid_t>(std::stol(name.substr(pid_start, pid_end - pid_start)));
  }
  return 0;
}

bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

// fsync of the folder makes the rename itself durable; a failure here is not worth failing the write.
void sync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

namespace {

// fsync of a file through its path; 0 or the errno of the failure.
int fsync_path(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const bool synced = fd >= 0 && ::fsync(fd) == 0;
  const int error = synced ? 0 : errno;
  if (fd >= 0) ::close(fd);
  return error;
}

}  // namespace

Result move_finished_file(const std::filesystem::path& from, const std::filesystem::path& to,
                          const std::filesystem::path& named) {
  if (const int error = fsync_path(from); error != 0) return fail(named, error);
  std::error_code ec;
  std::filesystem::rename(from, to, ec);
  return ec ? Result::failure("cannot write " + named.string() + ": " + ec.message()) : Result::success();
}

bool is_own_temporary(const std::filesystem::path& path) {
  return temporary_owner(path.filename().string()) == ::getpid();
}

int remove_stale_temporaries(const std::filesystem::path& folder) {
  const std::filesystem::path where = folder.empty() ? std::filesystem::path(".") : folder;
  int removed = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(where, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const pid_t pid = temporary_owner(name);
    if (pid <= 0 || pid == ::getpid()) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (!process_gone(pid)) continue;
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

std::filesystem::path temporary_path_beside(const std::filesystem::path& target, std::string_view kind) {
  const std::filesystem::path folder = target.parent_path();
  {
    static std::mutex guard;
    static std::set<std::string> cleaned;
    std::error_code ec;
    const std::string key = std::filesystem::absolute(folder.empty() ? "." : folder, ec).lexically_normal().string();
    std::lock_guard<std::mutex> lock(guard);
    if (cleaned.insert(key).second) remove_stale_temporaries(folder);
  }
  const std::string name = "." + target.filename().string() + ".telk-" + std::string(kind) + "-" +
                           std::to_string(::getpid()) + "-" + std::to_string(temp_counter.fetch_add(1));
  return folder.empty() ? std::filesystem::path(name) : folder / name;
}

AtomicFileWriter::~AtomicFileWriter() { discard(); }

Result AtomicFileWriter::aim_at(const std::filesystem::path& path, int& replaced_mode) {
  discard();
  error_ = Result::success();
  replaced_mode = -1;
  target_ = path;
  named_ = path;
  // Replace the file a symbolic link points to, not the link.
  std::error_code ec;
  if (std::filesystem::is_symlink(path, ec)) {
    auto resolved = std::filesystem::weakly_canonical(path, ec);
    if (!ec) target_ = resolved;
  }
  std::string name = target_.filename().string();
  if (name.empty() || name == "." || name == "..") {
    error_ = Result::failure("cannot write " + path.string() + ": not a file name");
    return error_;
  }
  struct stat st {};
  if (::stat(target_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      error_ = fail(path, EISDIR);
      return error_;
    }
    // Keep the permission bits of a file that is being replaced.
    replaced_mode = static_cast<int>(st.st_mode & 07777);
  }
  return Result::success();
}

Result AtomicFileWriter::open(const std::filesystem::path& path) {
  int replaced_mode = -1;
  if (Result r = aim_at(path, replaced_mode); !r) return r;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_ = temporary_path_beside(target_, "tmp");
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0 || errno != EEXIST) break;
  }
  if (fd_ < 0) {
    error_ = fail(path, errno);
    temp_.clear();
    return error_;
  }
  if (replaced_mode >= 0) ::fchmod(fd_, static_cast<mode_t>(replaced_mode));
  return Result::success();
}

namespace {

// Whether `file` is named as a working file of `of` beside it: "." + name + ".telk-" and more.
bool working_name_of(const std::filesystem::path& file, const std::filesystem::path& of) {
  const std::string name = file.filename().string();
  const std::string prefix = "." + of.filename().string() + ".telk-";
  return !of.filename().empty() && name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0;
}

// Whether two paths lie in the same folder (the same directory, by device and inode).
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat sa {}, sb {};
  const std::filesystem::path fa = a.parent_path().empty() ? "." : a.parent_path();
  const std::filesystem::path fb = b.parent_path().empty() ? "." : b.parent_path();
  return ::stat(fa.c_str(), &sa) == 0 && ::stat(fb.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace

Result AtomicFileWriter::adopt(const std::filesystem::path& temporary, const std::filesystem::path& path) {
  discard();
  // Only a working file of the target (of the name given, or of the file a link points to) is the caller's to hand
  // over, and to remove on a failure.
  std::error_code ec;
  const bool link = std::filesystem::is_symlink(path, ec);
  if (!working_name_of(temporary, path) &&
      !(link && working_name_of(temporary, std::filesystem::weakly_canonical(path, ec)))) {
    error_ = Result::failure("cannot write " + path.string() + ": " + temporary.string() +
                             " is not a working file of it");
    return error_;
  }
  struct stat st {};
  if (::lstat(temporary.c_str(), &st) != 0) {
    error_ = fail(path, errno);
    return error_;
  }
  if (!S_ISREG(st.st_mode)) {
    error_ = Result::failure("cannot write " + path.string() + ": " + temporary.string() + " is not a file");
    return error_;
  }
  auto give_up = [&](Result r) {
    discard();
    ::unlink(temporary.c_str());
    error_ = std::move(r);
    return error_;
  };
  int replaced_mode = -1;
  if (Result r = aim_at(path, replaced_mode); !r) return give_up(r);
  if (same_folder(temporary, target_)) {
    // The file itself goes in place: it is synced (prepare) and renamed as a file written through open() is.
    fd_ = ::open(temporary.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) return give_up(fail(path, errno));
    temp_ = temporary;
    if (replaced_mode >= 0) ::fchmod(fd_, static_cast<mode_t>(replaced_mode));
    return Result::success();
  }
  // Another folder: a rename would not replace the target in one step (nor work across file systems). The bytes
  // go into a temporary beside the target, which is put in place as open()'s is.
  const int in = ::open(temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return give_up(fail(path, errno));
  if (Result r = open(path); !r) {
    ::close(in);
    return give_up(r);
  }
  std::string block(1 << 20, '\0');
  for (;;) {
    const ssize_t n = ::read(in, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(in);
      return give_up(fail(path, err));
    }
    if (n == 0) break;
    if (Result r = write(std::string_view(block.data(), static_cast<std::size_t>(n))); !r) {
      ::close(in);
      return give_up(r);
    }
  }
  ::close(in);
  ::unlink(temporary.c_str());
  return Result::success();
}

Result AtomicFileWriter::write(std::string_view bytes) {
  if (fd_ < 0) return error_.ok() ? Result::failure("cannot write " + target_.string() + ": not open") : error_;
  if (!error_.ok()) return error_;
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = fail(target_, errno);
      return error_;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return Result::success();
}

Result AtomicFileWriter::prepare() {
  if (prepared_) return error_;
  if (fd_ < 0) return error_.ok() ? Result::failure("cannot write " + target_.string() + ": not open") : error_;
  if (error_.ok() && ::fsync(fd_) != 0) error_ = fail(target_, errno);
  if (::close(fd_) != 0 && error_.ok()) error_ = fail(target_, errno);
  fd_ = -1;
  prepared_ = true;
  return error_;
}

std::string pair_file_refusal(const std::filesystem::path& path, const std::filesystem::path& named) {
  const std::string kind = pair_file_kind(named.empty() ? path : named);
  if (kind.empty()) return {};
  return "cannot write " + path.string() + ": it is " + kind +
         ", replaced only by the save of its pair (the spectrum with its FDS file); use the spectrum's save";
}

Result AtomicFileWriter::commit(FolderSync folder_sync) { return commit_target(false, folder_sync); }

Result AtomicFileWriter::commit(PairWriteKey, FolderSync folder_sync) { return commit_target(true, folder_sync); }

Result AtomicFileWriter::commit_target(bool pair_write, FolderSync folder_sync) {
  // A file still open is synced and closed here; a prepared one was already.
  if (Result r = prepare(); !r && !prepared_) return r;
  // The target as it stands when it is replaced: a spectrum or an FDS file only through the pair's transaction.
  if (error_.ok() && !pair_write)
    if (std::string refusal = pair_file_refusal(target_, named_); !refusal.empty()) error_ = Result::failure(refusal);
  prepared_ = false;
  if (error_.ok() && ::rename(temp_.c_str(), target_.c_str()) != 0) error_ = fail(target_, errno);
  if (!error_.ok()) {
    ::unlink(temp_.c_str());
    temp_.clear();
    return error_;
  }
  temp_.clear();
  if (folder_sync == FolderSync::now) sync_folder(target_.parent_path());
  return Result::success();
}

void AtomicFileWriter::start_writeback() {
  if (fd_ >= 0 && error_.ok()) ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

Result AtomicFileBatch::add(const std::filesystem::path& path, std::string_view bytes) {
  auto writer = std::make_unique<AtomicFileWriter>();
  if (Result r = writer->open(path); !r) return r;
  if (Result r = writer->write(bytes); !r) return r;
  writer->start_writeback();
  writers_.push_back(std::move(writer));
  return Result::success();
}

void AtomicFileBatch::add_made_folder(const std::filesystem::path& folder) { made_folders_.push_back(folder); }

Result AtomicFileBatch::commit() {
  placed_.clear();
  not_placed_.clear();
  for (const auto& w : writers_) not_placed_.push_back(w->named());
  for (const auto& w : writers_)
    if (Result r = w->prepare(); !r) {
      discard();
      return r;
    }
  // No file of the batch goes in place when one of them would replace a spectrum or an FDS file.
  for (const auto& w : writers_)
    if (std::string refusal = pair_file_refusal(w->target(), w->named()); !refusal.empty()) {
      discard();
      return Result::failure(refusal);
    }
  std::vector<std::filesystem::path> folders;
  auto add_folder = [&](const std::filesystem::path& folder) {
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  };
  Result result = Result::success();
  for (const auto& w : writers_) {
    if (!result.ok()) {
      w->discard();
      continue;
    }
    const std::filesystem::path folder = w->target().parent_path();
    result = w->commit(FolderSync::by_caller);
    add_folder(folder);  // a failed rename changed nothing there, but the renames before it did elsewhere
    if (result.ok()) {
      placed_.push_back(w->named());
      not_placed_.erase(not_placed_.begin());
    }
  }
  for (const std::filesystem::path& made : made_folders_) add_folder(made.parent_path());
  for (const std::filesystem::path& folder : folders) sync_folder(folder);
  writers_.clear();
  made_folders_.clear();
  return result;
}

void AtomicFileBatch::discard() {
  for (const auto& w : writers_) w->discard();
  writers_.clear();
  made_folders_.clear();
}

void AtomicFileWriter::discard() {
  prepared_ = false;
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

Result write_file_atomically(const std::filesystem::path& path, std::string_view bytes, FolderSync folder_sync) {
  AtomicFileWriter writer;
  if (Result r = writer.open(path); !r) return r;
  if (Result r = writer.write(bytes); !r) return r;
  return writer.commit(folder_sync);
}

Result edit_file_atomically(const std::filesystem::path& path,
                            const std::function<Result(const std::filesystem::path& copy)>& edit,
                            bool missing_is_empty) {
  return edit_copy_atomically(path, path, edit, missing_is_empty);
}

namespace {

Result edit_copy(const std::filesystem::path& path, const std::filesystem::path& into,
                 const std::function<Result(const std::filesystem::path& copy)>& edit, bool missing_is_empty,
                 const PairWriteKey* key) {
  std::string bytes;
  if (ResultOf<std::string> old = read_file_bytes(path); old) {
    bytes = std::move(*old);
  } else {
    std::error_code ec;
    if (!missing_is_empty || std::filesystem::exists(path, ec)) return old.status();
  }
  AtomicFileWriter writer;
  if (Result r = writer.open(into); !r) return r;
  if (Result r = writer.write(bytes); !r) return r;
  // The copy is whole on disk before it is edited through its path.
  if (Result r = writer.prepare(); !r) return r;
  if (Result r = edit(writer.temporary()); !r) return r;
  // The edits went through the path: they are made durable before the copy replaces the file.
  if (const int error = fsync_path(writer.temporary()); error != 0) return fail(into, error);
  return key ? writer.commit(*key) : writer.commit();
}

}  // namespace

Result edit_copy_atomically(const std::filesystem::path& path, const std::filesystem::path& into,
                            const std::function<Result(const std::filesystem::path& copy)>& edit,
                            bool missing_is_empty) {
  return edit_copy(path, into, edit, missing_is_empty, nullptr);
}

Result edit_copy_atomically(PairWriteKey key, const std::filesystem::path& path, const std::filesystem::path& into,
                            const std::function<Result(const std::filesystem::path& copy)>& edit,
                            bool missing_is_empty) {
  return edit_copy(path, into, edit, missing_is_empty, &key);
}

}  // namespace telk
