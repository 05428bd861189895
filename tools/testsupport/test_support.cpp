#include "tools/testsupport/test_support.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace telk::testing {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
  std::random_device rd;
  std::error_code ec;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = fs::temp_directory_path() / ("telk-test-" + std::to_string(rd()));
    if (fs::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
    if (ec) break;  // a full disk or a read-only folder: another name will not help
  }
  throw std::runtime_error("cannot create a scratch folder in " + fs::temp_directory_path().string() +
                           (ec ? ": " + ec.message() : std::string()));
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

namespace {

void drain(int out_fd, int err_fd, int in_fd, const std::string& input, RunResult& result) {
  size_t written = 0;
  if (in_fd >= 0 && input.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  char buffer[65536];
  while (out_fd >= 0 || err_fd >= 0 || in_fd >= 0) {
    pollfd fds[3];
    int n = 0;
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    if (poll(fds, n, -1) < 0) break;
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_fd) {
        ssize_t w = write(in_fd, input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        if (w <= 0 || written == input.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
      if (r <= 0) {
        close(fds[i].fd);
        if (fds[i].fd == out_fd) out_fd = -1; else err_fd = -1;
      } else if (fds[i].fd == out_fd) {
        result.out.append(buffer, static_cast<size_t>(r));
      } else {
        result.err.append(buffer, static_cast<size_t>(r));
      }
    }
  }
}

}  // namespace

RunResult run(const std::vector<std::string>& argv, const fs::path& cwd, const std::string& input,
              const std::vector<std::string>& extra_env) {
  RunResult result;
  if (argv.empty()) return result;
  int out_pipe[2], err_pipe[2], in_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0 || pipe(in_pipe) != 0) return result;
  fcntl(in_pipe[1], F_SETFD, FD_CLOEXEC);
  fcntl(out_pipe[0], F_SETFD, FD_CLOEXEC);
  fcntl(err_pipe[0], F_SETFD, FD_CLOEXEC);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  std::vector<std::string> env_store;
  for (char** e = environ; *e; ++e) env_store.emplace_back(*e);
  for (const auto& extra : extra_env) {
    auto key = extra.substr(0, extra.find('=') + 1);
    std::erase_if(env_store, [&](const std::string& s) { return s.rfind(key, 0) == 0; });
    env_store.push_back(extra);
  }
  std::vector<char*> envp;
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    result.err = std::string("cannot start ") + argv[0] + ": " + std::strerror(rc);
    return result;
  }
  drain(out_pipe[0], err_pipe[0], in_pipe[1], input, result);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

fs::path find_program(const std::string& name) {
  if (name.find('/') != std::string::npos) return fs::exists(name) ? fs::path(name) : fs::path();
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    fs::path candidate = fs::path(dir) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

fs::path built_program(const std::string& name) {
  const char* bin = std::getenv("TELK_BIN");
  return fs::path(bin && *bin ? bin : TELK_BUILD_BIN_DIR) / name;
}

fs::path build_dir() { return fs::path(TELK_BUILD_DIR); }

bool peers_required() {
  const char* v = std::getenv("TELK_REQUIRE_PEERS");
  return v && std::string(v) == "1";
}

std::string python_program() {
  // Debian's interpreter has the peers (numpy, scipy, astropy); a python3 of another installation earlier on
  // PATH would not.
  return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

RunResult run_python(const std::string& code, const std::vector<std::string>& args) {
  std::vector<std::string> argv{python_program(), "-c", code};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv);
}

RunResult run_iraf(const std::string& script, const fs::path& cwd) {
  // irafcl reads its commands from standard input; it wants a login folder it can write to.
  fs::path home = cwd / ".irafhome";
  fs::create_directories(home);
  const char* user = std::getenv("USER");
  return run({"irafcl"}, cwd, script + "\nlogout\n",
             {"HOME=" + home.string(), std::string("USER=") + (user && *user ? user : "telk")});
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace telk::testing
