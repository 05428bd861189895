#include "platform/process.hpp"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>

#include "platform/files.hpp"

extern char** environ;

namespace telk::platform {
namespace fs = std::filesystem;

namespace {

bool is_executable_file(const fs::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0;
}

// Owns the attributes handed to posix_spawn.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    ::posix_spawnattr_init(&attr_);
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&attr_, &none);
    // Whatever this program ignores or handles, the started one begins with the default actions.
    sigset_t reset;
    sigemptyset(&reset);
    for (int sig : {SIGPIPE, SIGCHLD, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM}) sigaddset(&reset, sig);
    ::posix_spawnattr_setsigdefault(&attr_, &reset);
    ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
  }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attr_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

}  // namespace

fs::path resolve_program(const std::string& program) {
  if (program.empty()) return {};
  if (program.find('/') != std::string::npos) return is_executable_file(program) ? fs::path(program) : fs::path();
  if (const fs::path beside = program_dir() / program; is_executable_file(beside)) return beside;
  const char* path_variable = std::getenv("PATH");
  std::string_view folders = path_variable != nullptr ? path_variable : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const std::size_t colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    // An empty entry would mean the current folder, which is never searched (see the header).
    if (!folder.empty() && folder.front() == '/') {
      const fs::path candidate = fs::path(folder) / program;
      if (is_executable_file(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    folders.remove_prefix(colon + 1);
  }
  return {};
}

std::error_code start_program(const std::string& program, const std::vector<std::string>& arguments) {
  const fs::path executable = resolve_program(program);
  if (executable.empty()) {
    struct stat st {};
    const bool exists = program.find('/') != std::string::npos && ::stat(program.c_str(), &st) == 0;
    return std::make_error_code(exists ? std::errc::permission_denied : std::errc::no_such_file_or_directory);
  }

  // Everything the intermediate process needs is prepared here, before fork.
  std::vector<std::string> words;
  words.reserve(arguments.size() + 1);
  words.push_back(program);
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const std::string executable_text = executable.string();
  SpawnAttributes attributes;

  const pid_t intermediate = ::fork();
  if (intermediate < 0) return {errno, std::generic_category()};
  if (intermediate == 0) {
    // The intermediate starts the program and ends at once; the program is then adopted by the system, which
    // reaps it when it ends. Its exit status carries the start's error number back (0: started).
    pid_t started = 0;
    const int rc = ::posix_spawn(&started, executable_text.c_str(), nullptr, attributes.get(), argv.data(), environ);
    ::_exit(rc > 0 && rc < 256 ? rc : (rc == 0 ? 0 : 255));
  }
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(intermediate, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited < 0) {
    // Someone set SIGCHLD to be ignored, so the intermediate was reaped unseen; the start cannot be confirmed.
    return errno == ECHILD ? std::error_code() : std::error_code(errno, std::generic_category());
  }
  if (!WIFEXITED(status)) return std::make_error_code(std::errc::interrupted);
  const int code = WEXITSTATUS(status);
  return code == 0 ? std::error_code() : std::error_code(code, std::generic_category());
}

std::error_code open_with_default_program(const fs::path& file) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(file, ec);
  if (ec) return ec;
  return start_program("xdg-open", {absolute.string()});
}

std::string opener_failure_message(const std::string& target, std::error_code ec) {
  if (ec == std::errc::no_such_file_or_directory && resolve_program("xdg-open").empty())
    return "No program to open " + target + " was found: the desktop's opener xdg-open (package xdg-utils) is not "
           "installed.";
  return target + " could not be opened: " + ec.message();
}

std::error_code open_url(const std::string& url) {
  std::string scheme;
  for (char c : url.substr(0, url.find("://"))) scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (url.find("://") == std::string::npos || (scheme != "http" && scheme != "https"))
    return std::make_error_code(std::errc::invalid_argument);
  return start_program("xdg-open", {url});
}

}  // namespace telk::platform
