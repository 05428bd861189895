// Linked into every test program (cmake/telk.cmake): at the end of the run the program names each case it skipped
// with the reason the case gave, and adds them to the list of the whole test run when TELK_SKIPPED_CASES names one
// (.ci/run prints it at the end of its log). A skipped case passes its test program, so that without this a case
// that never ran would go unnoticed in a log of passed tests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

class SkipReport : public ::testing::EmptyTestEventListener {
 public:
  void OnTestEnd(const ::testing::TestInfo& info) override {
    const ::testing::TestResult& result = *info.result();
    if (!result.Skipped()) return;
    std::string reason;
    for (int k = 0; k < result.total_part_count(); ++k) {
      const ::testing::TestPartResult& part = result.GetTestPartResult(k);
      if (!part.skipped()) continue;
      reason = part.message();
      if (part.file_name()) reason += std::string(" (") + part.file_name() + ":" + std::to_string(part.line_number()) + ")";
    }
    if (reason.empty()) reason = "(no reason given)";
    for (char& c : reason)
      if (c == '\n' || c == '\t') c = ' ';
    skipped_.push_back({std::string(info.test_suite_name()) + "." + info.name(), reason});
  }

  void OnTestProgramEnd(const ::testing::UnitTest&) override {
    if (skipped_.empty()) return;
    for (const auto& s : skipped_) std::printf("[ SKIPPED  ] %s: %s\n", s.name.c_str(), s.reason.c_str());
    std::fflush(stdout);
    const char* list = std::getenv("TELK_SKIPPED_CASES");
    if (!list || !*list) return;
    // One line a case: program, its folder, case, reason. Lines of a few hundred bytes written whole with O_APPEND
    // by test programs running side by side do not mix.
    std::error_code ec;
    const std::string program = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    const std::string folder = std::filesystem::current_path(ec).string();
    const int fd = open(list, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    for (const auto& s : skipped_) {
      const std::string line = program + '\t' + folder + '\t' + s.name + '\t' + s.reason + '\n';
      if (write(fd, line.data(), line.size()) < 0) break;
    }
    close(fd);
  }

 private:
  struct Skipped {
    std::string name, reason;
  };
  std::vector<Skipped> skipped_;
};

// Registered before main: gtest's own main runs the tests with every listener appended by then.
const bool kRegistered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new SkipReport);
  return true;
}();

}  // namespace
