// Helpers for the suite's tests: scratch folders, running programs and peers (IRAF, astropy, fitsverify).
#pragma once

#include <filesystem>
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

// Runs an IRAF CL script headless with irafcl; USER and HOME are set as IRAF needs them.
RunResult run_iraf(const std::string& script, const std::filesystem::path& cwd);

// Reads a whole file as bytes.
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

}  // namespace telk::testing

// Skips the test (or fails it when peers are required) when a peer program is not installed.
#define TELK_REQUIRE_PEER(name)                                                              \
  do {                                                                                       \
    if (::telk::testing::find_program(name).empty()) {                                       \
      if (::telk::testing::peers_required()) FAIL() << "peer program missing: " << (name);   \
      GTEST_SKIP() << "peer program missing: " << (name);                                     \
    }                                                                                        \
  } while (0)

// Skips (or fails) when a Python module cannot be imported.
#define TELK_REQUIRE_PYTHON_MODULE(module)                                                               \
  do {                                                                                                   \
    if (::telk::testing::run_python(std::string("import ") + (module)).exit_code != 0) {                  \
      if (::telk::testing::peers_required()) FAIL() << "python module missing: " << (module);            \
      GTEST_SKIP() << "python module missing: " << (module);                                             \
    }                                                                                                    \
  } while (0)
