#pragma once
// A file that nothing may replace, rename or remove (the immutable flag, as chattr +i sets it) while the object
// lives: the one way, for root too, to make a rename over the file or its removal fail after the writer made its
// temporary file beside it. False where the file system or the process cannot set the flag (the test then skips).

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <utility>

namespace telk::testing {

class ImmutableFile {
 public:
  explicit ImmutableFile(std::filesystem::path path) : path_(std::move(path)) { set_ = flag(true); }
  ~ImmutableFile() {
    if (set_) flag(false);
  }
  ImmutableFile(const ImmutableFile&) = delete;
  ImmutableFile& operator=(const ImmutableFile&) = delete;
  explicit operator bool() const { return set_; }

 private:
  bool flag(bool on) {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
  }
  std::filesystem::path path_;
  bool set_ = false;
};

}  // namespace telk::testing
