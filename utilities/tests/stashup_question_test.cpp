// Stashup's question before it moves the files of several settings: while it waits for the answer another program
// may change the folder; the files are moved only as the headers shown before the question sort them.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tools/testsupport/test_support.hpp"
#include "utilities/tests/fits_files.hpp"

namespace tt = telk::testing;
namespace fs = std::filesystem;
using telk::utilities::testing::image16;
using Names = std::set<std::string>;

namespace stashup_question {
namespace {

std::string raw_frame(const std::string& object, const std::string& slit) {
  return image16(2, 2, {"OBJECT  = '" + object + "'", "HIERARCH ESO INS SLIT1 WID = " + slit + " / slit width"});
}

Names files_below(const fs::path& folder) {
  Names names;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (e.is_regular_file()) names.insert(fs::relative(e.path(), folder).string());
  }
  return names;
}

// Stashup run in `folder` with its standard input and output on pipes, so that the test answers its question only
// after it has seen it.
class AskingStashup {
 public:
  AskingStashup(const fs::path& folder, const std::vector<std::string>& args) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[0]);
      ::close(in[1]);
      ::close(out[0]);
      ::close(out[1]);
      if (::chdir(folder.c_str()) != 0) ::_exit(127);
      const std::string program = tt::built_program("Stashup").string();
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~AskingStashup() {
    if (to_ >= 0) ::close(to_);
    if (from_ >= 0) ::close(from_);
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // Reads its output until `text` shows (true) or it ends or 20 s pass (false).
  bool wait_for(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (out_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (!readable(100)) continue;  // nothing yet: a slow start (a sanitizer build) is no end
      if (!read_some(0)) return false;
    }
    return true;
  }
  // Answers, reads the rest of its output and waits for its end: its exit code.
  int answer(const std::string& line) {
    (void)!::write(to_, line.data(), line.size());
    ::close(to_);
    to_ = -1;
    while (read_some(20000)) {
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ended_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string& out() const { return out_; }

 private:
  bool readable(int timeout_ms) {
    pollfd p{from_, POLLIN, 0};
    return ::poll(&p, 1, timeout_ms) > 0;
  }
  // Reads what has come (false at its end, or when nothing comes within `timeout_ms`).
  bool read_some(int timeout_ms) {
    if (!readable(timeout_ms)) return false;
    char buf[4096];
    const ssize_t n = ::read(from_, buf, sizeof buf);
    if (n <= 0) return false;
    out_.append(buf, static_cast<size_t>(n));
    return true;
  }
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  bool ended_ = false;
  std::string out_;
};

const char* const kQuestion = "Move files to the separate directories (DataXX)? (y/n) ";

}  // namespace

// While Stashup waits for its answer, another program that renames files of the folder (Nimblet) goes on at once
// rather than waiting for the answer and being refused; the answer then moves the files as they were shown.
TEST(StashupQuestion, AnotherProgramGoesOnWhileTheQuestionIsOpen) {
  tt::ScratchDir dir;
  tt::write_file(dir / "Stashup.keywords", "HIERARCH ESO INS SLIT1 WID\r\n");
  tt::write_file(dir / "a.fits", raw_frame("HD 1", "0.4"));
  tt::write_file(dir / "c.fits", raw_frame("HD 2", "1.2"));
  tt::write_file(dir / "AVES.q.txt", "q");
  AskingStashup stashup(dir.path(), {"*.fits"});
  ASSERT_TRUE(stashup.wait_for(kQuestion)) << stashup.out();
  const auto other = tt::run({tt::built_program("Nimblet").string(), "AVES.q.txt", "VES."}, dir.path(), {},
                             {"TELK_TEST_PAIR_LOCK_WAIT_MS=300"});
  EXPECT_EQ(other.exit_code, 0) << other.out << other.err;
  EXPECT_EQ(stashup.answer("y\n"), 0) << stashup.out();
  EXPECT_EQ(files_below(dir.path()),
            (Names{"Stashup.keywords", "Stashup.log", "0.4/a.fits", "1.2/c.fits", "Aq.txt"}));
}

// A header changed while the question is open (another setting for c.fits): the answer moves nothing, says why
// and names every file; the folder is as it was.
TEST(StashupQuestion, FilesChangedWhileTheQuestionIsOpenAreNotMoved) {
  tt::ScratchDir dir;
  tt::write_file(dir / "Stashup.keywords", "HIERARCH ESO INS SLIT1 WID\r\n");
  tt::write_file(dir / "a.fits", raw_frame("HD 1", "0.4"));
  tt::write_file(dir / "c.fits", raw_frame("HD 2", "1.2"));
  AskingStashup stashup(dir.path(), {"*.fits"});
  ASSERT_TRUE(stashup.wait_for(kQuestion)) << stashup.out();
  tt::write_file(dir / "c.fits", raw_frame("HD 2", "0.4"));
  EXPECT_EQ(stashup.answer("y\n"), 1) << stashup.out();
  const std::string after = stashup.out().substr(stashup.out().find(kQuestion) + std::string(kQuestion).size());
  EXPECT_EQ(after, "\n No file moved: the files changed while the question was open; run Stashup again.\n"
                   " a.fits not moved\n c.fits not moved\n");
  EXPECT_EQ(files_below(dir.path()), (Names{"Stashup.keywords", "Stashup.log", "a.fits", "c.fits"}));
  // Nor is a folder made for the files as they are now left behind.
  EXPECT_FALSE(fs::exists(dir / "0.4"));
  EXPECT_FALSE(fs::exists(dir / "1.2"));
}

}  // namespace stashup_question
