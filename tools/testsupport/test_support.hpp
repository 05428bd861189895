// Helpers for the suite's tests: scratch folders, running programs and peers (IRAF, astropy, fitsverify).
#pragma once

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace telk::testing {

// A fresh folder under the system's temporary folder, removed with everything in it when the object dies.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

struct RunResult {
  int exit_code = -1;   // -1 when the program could not be started or was killed
  std::string out;      // standard output
  std::string err;      // standard error
};

// Runs a program with an argument vector (no shell), stdin from `input` (empty: /dev/null),
// in folder `cwd` (empty: current), and waits for it.
RunResult run(const std::vector<std::string>& argv, const std::filesystem::path& cwd = {},
              const std::string& input = {}, const std::vector<std::string>& extra_env = {});

// `argv` run with at most `cpu_seconds` of processor time (killed beyond it, exit code -1) and stopped after ten
// minutes of waiting, against a hang: for "it does not read the data" or "it does not step through every day",
// a bound on a program's work that a loaded machine does not move, as a bound on the time it takes would.
inline std::vector<std::string> with_cpu_limit(int cpu_seconds, const std::vector<std::string>& argv) {
  std::vector<std::string> limited = {"timeout", "600", "/bin/sh", "-c",
                                      "ulimit -t " + std::to_string(cpu_seconds) + " && exec \"$0\" \"$@\""};
  limited.insert(limited.end(), argv.begin(), argv.end());
  return limited;
}

// Path of a program on PATH, or empty.
std::filesystem::path find_program(const std::string& name);

// Path of one of the suite's built programs (<build>/bin/<name>, or $TELK_BIN/<name>).
std::filesystem::path built_program(const std::string& name);

// The build folder of this configuration (pictures of the smoke tests go there; its bin/ holds the programs).
// Kept out of the test sources' command lines so that their compiled objects do not depend on where the checkout is.
std::filesystem::path build_dir();

// True when the peer programs should exist (CI sets TELK_REQUIRE_PEERS=1): a missing peer then fails the test
// instead of skipping it.
bool peers_required();

// The Python 3 interpreter the peer modules are installed for (Debian's /usr/bin/python3 when present).
std::string python_program();

// Runs a Python 3 snippet (python3 -c) with the given arguments available as sys.argv[1:].
RunResult run_python(const std::string& code, const std::vector<std::string>& args = {});

// For the python peer server's own tests: runs `python3 -c CODE ARGS...` through the server listening at
// `socket_path` (tools/testsupport/python_peers.py); nothing when it did not run the snippet.
std::optional<RunResult> run_python_served_at(const std::filesystem::path& socket_path, const std::string& code,
                                              const std::vector<std::string>& args = {});

// Runs an IRAF CL script headless with irafcl; USER and HOME are set as IRAF needs them.
RunResult run_iraf(const std::string& script, const std::filesystem::path& cwd);

// Reads a whole file as bytes.
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

}  // namespace telk::testing

// Skips the test when something it needs is missing here (a peer program, a peer's data, a locale, a
// pseudo-terminal, process tracing, /dev/full): `met` is false then, and `why` (streamed) says what is missing.
// Where every need should be met (CI sets TELK_REQUIRE_PEERS=1) the test fails with that text instead. Every test
// that depends on the host goes through this, so that CI never passes a case that did not run.
#define TELK_REQUIRE(met, why)                                     \
  do {                                                             \
    if (!(met)) {                                                  \
      if (::telk::testing::peers_required()) FAIL() << why;        \
      GTEST_SKIP() << why;                                         \
    }                                                              \
  } while (0)

// Skips the test when a peer program is not installed (fails it when peers are required).
#define TELK_REQUIRE_PEER(name) \
  TELK_REQUIRE(!::telk::testing::find_program(name).empty(), "peer program missing: " << (name))

// Skips (or fails) when a Python module cannot be imported.
#define TELK_REQUIRE_PYTHON_MODULE(module)                                                                   \
  TELK_REQUIRE(::telk::testing::run_python(std::string("import ") + (module)).exit_code == 0, \
               "python module missing: " << (module))

// A test of what permissions forbid, which the super-user is not held to: skipped when run as root, with a reason
// that names the case for CI, which runs the skipped ones again as an unprivileged user (.ci/run).
#define TELK_REQUIRE_UNPRIVILEGED()                                                            \
  do {                                                                                         \
    if (::geteuid() == 0) GTEST_SKIP() << ::telk::testing::kNeedsUnprivilegedUser;            \
  } while (0)

namespace telk::testing {
inline constexpr const char* kNeedsUnprivilegedUser = "needs an unprivileged user: permissions do not bind root";
}  // namespace telk::testing
