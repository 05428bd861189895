// Whole-file replacement through a temporary file in the same folder.
#include "common/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace telk {
namespace {

std::string cause(int err) { return std::generic_category().message(err); }

Result fail(const std::filesystem::path& path, int err) {
  return Result::failure("cannot write " + path.string() + ": " + cause(err));
}

std::atomic<unsigned> temp_counter{0};

// fsync of the folder makes the rename itself durable; a failure here is not worth failing the write.
void sync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

AtomicFileWriter::~AtomicFileWriter() { discard(); }

Result AtomicFileWriter::open(const std::filesystem::path& path) {
  discard();
  error_ = Result::success();
  target_ = path;
  // Replace the file a symbolic link points to, not the link.
  std::error_code ec;
  if (std::filesystem::is_symlink(path, ec)) {
    auto resolved = std::filesystem::weakly_canonical(path, ec);
    if (!ec) target_ = resolved;
  }
  std::filesystem::path folder = target_.parent_path();
  std::string name = target_.filename().string();
  if (name.empty() || name == "." || name == "..") {
    error_ = Result::failure("cannot write " + path.string() + ": not a file name");
    return error_;
  }
  // Keep the permission bits of a file that is being replaced.
  mode_t mode = 0666;
  struct stat st {};
  bool replacing = ::stat(target_.c_str(), &st) == 0;
  if (replacing && S_ISDIR(st.st_mode)) {
    error_ = fail(path, EISDIR);
    return error_;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp_name = "." + name + ".telk-tmp-" + std::to_string(::getpid()) + "-" +
                            std::to_string(temp_counter.fetch_add(1));
    temp_ = folder / temp_name;
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd_ >= 0 || errno != EEXIST) break;
  }
  if (fd_ < 0) {
    error_ = fail(path, errno);
    temp_.clear();
    return error_;
  }
  if (replacing) ::fchmod(fd_, st.st_mode & 07777);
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

Result AtomicFileWriter::commit() {
  if (fd_ < 0) {
    Result r = error_.ok() ? Result::failure("cannot write " + target_.string() + ": not open") : error_;
    return r;
  }
  if (error_.ok() && ::fsync(fd_) != 0) error_ = fail(target_, errno);
  if (::close(fd_) != 0 && error_.ok()) error_ = fail(target_, errno);
  fd_ = -1;
  if (error_.ok() && ::rename(temp_.c_str(), target_.c_str()) != 0) error_ = fail(target_, errno);
  if (!error_.ok()) {
    ::unlink(temp_.c_str());
    temp_.clear();
    return error_;
  }
  temp_.clear();
  sync_folder(target_.parent_path());
  return Result::success();
}

void AtomicFileWriter::discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

Result write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  AtomicFileWriter writer;
  if (Result r = writer.open(path); !r) return r;
  if (Result r = writer.write(bytes); !r) return r;
  return writer.commit();
}

}  // namespace telk
