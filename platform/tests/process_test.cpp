#include "platform/process.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "platform/files.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::platform {
namespace {

namespace fs = std::filesystem;
using telk::testing::ScratchDir;
using telk::testing::write_file;

// Waits until `path` exists (at most two minutes, against a hang).
bool appears(const fs::path& path) {
  for (int i = 0; i < 12000; ++i) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// True when this process has no child left, not even a finished one waiting to be reaped.
bool no_children_left() {
  int status = 0;
  return ::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

class ScopedPath {
 public:
  explicit ScopedPath(const std::string& value) {
    if (const char* old = std::getenv("PATH")) old_ = old;
    ::setenv("PATH", value.c_str(), 1);
  }
  ~ScopedPath() {
    if (old_) ::setenv("PATH", old_->c_str(), 1);
    else ::unsetenv("PATH");
  }

 private:
  std::optional<std::string> old_;
};

TEST(StartProgram, RunsWithArgumentVectorAndLeavesNoChild) {
  ScratchDir dir;
  // A shell would split this name at the blank and run "rm" after the semicolon.
  const fs::path target = dir / "a b;rm -rf x";
  ASSERT_FALSE(start_program("/bin/touch", {target.string()}));
  EXPECT_TRUE(appears(target));
  EXPECT_TRUE(no_children_left());
}

TEST(StartProgram, FindsBareNamesOnPath) {
  ScratchDir dir;
  ASSERT_FALSE(start_program("touch", {(dir / "made").string()}));
  EXPECT_TRUE(appears(dir / "made"));
  EXPECT_EQ(resolve_program("touch").filename(), "touch");
  EXPECT_TRUE(resolve_program("touch").is_absolute());
}

TEST(StartProgram, ProgramFolderComesBeforePath) {
  ScratchDir dir;
  const fs::path beside = program_dir() / ("telk-test-mkdir-" + std::to_string(::getpid()));
  fs::create_symlink("/bin/mkdir", beside);
  {
    ScopedPath path("/nonexistent");
    EXPECT_EQ(resolve_program(beside.filename().string()), beside);
    EXPECT_FALSE(start_program(beside.filename().string(), {(dir / "made").string()}));
    EXPECT_TRUE(appears(dir / "made"));
  }
  fs::remove(beside);
}

TEST(StartProgram, ReportsWhatCannotBeStarted) {
  ScratchDir dir;
  write_file(dir / "data.txt", "not a program");
  // A data folder never supplies a program, even an executable one.
  write_file(dir / "touch", "#!/bin/sh\n");
  fs::permissions(dir / "touch", fs::perms::owner_all);
  const auto cwd = fs::current_path();
  fs::current_path(dir.path());
  {
    ScopedPath path("/nonexistent:");
    EXPECT_EQ(start_program("touch", {"x"}), std::errc::no_such_file_or_directory);
  }
  fs::current_path(cwd);
  EXPECT_EQ(start_program((dir / "missing").string(), {}), std::errc::no_such_file_or_directory);
  EXPECT_EQ(start_program((dir / "data.txt").string(), {}), std::errc::permission_denied);
  EXPECT_EQ(start_program("", {}), std::errc::no_such_file_or_directory);
  EXPECT_TRUE(no_children_left());
}

TEST(OpenWithDefaultProgram, HandsAbsolutePathToXdgOpen) {
  ScratchDir dir;
  fs::create_directory(dir / "bin");
  // A stand-in for xdg-open that shows which path it got: mkdir creates it.
  fs::create_symlink("/bin/mkdir", dir / "bin" / "xdg-open");
  const auto cwd = fs::current_path();
  fs::current_path(dir.path());
  {
    ScopedPath path((dir / "bin").string());
    EXPECT_FALSE(open_with_default_program("-opened"));  // made "<dir>/-opened", never an option
  }
  fs::current_path(cwd);
  EXPECT_TRUE(appears(dir / "-opened"));
  {
    ScopedPath path("/nonexistent");
    EXPECT_EQ(open_with_default_program(dir / "x"), std::errc::no_such_file_or_directory);
  }
}

TEST(OpenUrl, OnlyWebAddressesAreHandedOver) {
  // Nothing is started for these: a local file, a script or an option must never reach xdg-open.
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "--help", "", "ftp://host/x",
                          "httpx://host", "simbad/sim-id?Ident=HD+1"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(open_url(url), std::make_error_code(std::errc::invalid_argument));
  }
}

}  // namespace
}  // namespace telk::platform
