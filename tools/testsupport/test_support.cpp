#include "tools/testsupport/test_support.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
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

// A write to a child that has closed its input (it ended, or never read it) fails here rather than raising SIGPIPE in
// the test process: the signal is blocked in this thread while it writes, and one it raised is taken back.
class SigpipeBlocked {
 public:
  SigpipeBlocked() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~SigpipeBlocked() {
    sigset_t pending;
    sigpending(&pending);
    if (!was_pending_ && sigismember(&pending, SIGPIPE) == 1) {
      const timespec now{0, 0};
      sigtimedwait(&pipe_, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  sigset_t pipe_, old_;
  bool was_pending_ = false;
};

void drain(int out_fd, int err_fd, int in_fd, const std::string& input, RunResult& result) {
  const SigpipeBlocked blocked;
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

// The pipes of a child's standard input, output and error, all close-on-exec (the child gets its ends as 0, 1 and
// 2 through dup2, whose copies are kept across exec). False, with none left open, when one cannot be made.
bool open_child_pipes(int in_pipe[2], int out_pipe[2], int err_pipe[2]) {
  if (pipe2(in_pipe, O_CLOEXEC) != 0) return false;
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    for (int fd : {in_pipe[0], in_pipe[1]}) close(fd);
    return false;
  }
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1]}) close(fd);
    return false;
  }
  return true;
}

// The environment of a child: ours, with `extra_env`'s entries in place of those of the same names.
std::vector<std::string> child_environment(const std::vector<std::string>& extra_env) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (const auto& extra : extra_env) {
    auto key = extra.substr(0, extra.find('=') + 1);
    std::erase_if(env, [&](const std::string& s) { return s.rfind(key, 0) == 0; });
    env.push_back(extra);
  }
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (auto& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// Python snippets (python3 -c) go to a server that has imported numpy, scipy and astropy once and forks a child
// for each (tools/testsupport/python_peers.py): an import of those costs 0.1-0.5 s of processor time, paid
// hundreds of times a test run otherwise. The server is shared by every test process of this user and checkout,
// and ends after a minute without a snippet.
constexpr const char* kPeerIdleSeconds = "60";

int connect_to(const fs::path& socket_path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.native().size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  close(fd);
  return -1;
}

// Starts the server, detached from this process (its own session, not our child), and waits until it listens.
bool start_peer_server(const fs::path& script, const fs::path& socket_path, const fs::path& log) {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return false;
  std::vector<std::string> args{python_program(), script.string(), socket_path.string(), kPeerIdleSeconds, "3"};
  std::vector<std::string> env = child_environment({});
  std::vector<char*> argp = pointers(args), envp = pointers(env);
  const int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  pid_t child = fork();
  if (child == 0) {
    // Only calls that are safe between fork and exec in a program with threads.
    setsid();
    if (fork() != 0) _exit(0);
    dup2(null_fd, 0);
    dup2(log_fd >= 0 ? log_fd : null_fd, 1);
    dup2(log_fd >= 0 ? log_fd : null_fd, 2);
    dup2(ready[1], 3);
    for (int fd = 0; fd <= 3; ++fd) fcntl(fd, F_SETFD, 0);  // kept across exec, even where dup2 had nothing to do
    syscall(SYS_close_range, 4U, ~0U, 0U);
    execve(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  close(ready[1]);
  if (log_fd >= 0) close(log_fd);
  if (null_fd >= 0) close(null_fd);
  bool up = false;
  if (child > 0) {
    int status = 0;
    waitpid(child, &status, 0);
    // The server writes one byte once it listens; an end of file means it failed (its log says why).
    pollfd fd{ready[0], POLLIN, 0};
    char byte = 0;
    up = poll(&fd, 1, 120000) == 1 && read(ready[0], &byte, 1) == 1;
  }
  close(ready[0]);
  return up;
}

// Whether the interpreter, or a module the server has imported, reads the variable `entry` (NAME=value) when it
// starts (the search path, the hash seed, the time zone, the locale, the number of threads, folders): a snippet whose
// environment gives one of these another value than ours runs alone, and a server serves only the callers whose
// values are those it started with.
bool read_at_start(const std::string& entry) {
  static const char* const kPrefixes[] = {"PYTHON", "LC_",  "LANG",      "TZ",    "HOME",   "TMP",  "TEMP",
                                          "XDG_",   "LD_",  "OMP_",      "OPENBLAS_", "GOTO", "MKL_", "BLIS_",
                                          "NPY_",   "NUMPY_", "SCIPY_",  "ASTROPY_", "MPL"};
  for (const char* prefix : kPrefixes)
    if (entry.rfind(prefix, 0) == 0) return true;
  return false;
}

// Whether `extra_env` changes a variable that is read at start (see read_at_start).
bool changes_start_up(const std::vector<std::string>& extra_env) {
  for (const auto& entry : extra_env) {
    if (!read_at_start(entry)) continue;
    const std::string name = entry.substr(0, entry.find('='));
    const char* ours = std::getenv(name.c_str());
    if (entry.find('=') == std::string::npos || !ours || entry.substr(name.size() + 1) != ours) return true;
  }
  return false;
}

// This process's umask, which a snippet's files are made with (read without changing it: other threads may be
// making files).
std::string umask_text() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0) return line.substr(line.find_first_not_of(" \t", 6));
  const mode_t mask = umask(022);  // without /proc: read by setting it back at once
  umask(mask);
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mask));
  return text;
}

// A connection to the server, started when none runs; -1 when it cannot be had (the snippet then runs alone).
int python_peers_connection() {
  const fs::path script = fs::path(TELK_TESTSUPPORT_DIR) / "python_peers.py";
  std::error_code ec;
  const auto written = fs::last_write_time(script, ec);
  if (ec || python_program().front() != '/') return -1;

  // A folder of this user's only: the socket and the lock are made in it.
  const fs::path dir = fs::temp_directory_path() / ("telk-python-peers-" + std::to_string(getuid()));
  mkdir(dir.c_str(), 0700);
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0)
    return -1;
  // One server for each checkout and version of the script.
  uint64_t hash = 1469598103934665603ULL;
  std::string key = script.string() + '\n' + python_program() + '\n' +
                    std::to_string(written.time_since_epoch().count());
  // One for each environment the interpreter reads at start, too.
  std::vector<std::string> start_up;
  for (char** e = environ; *e; ++e)
    if (read_at_start(*e)) start_up.emplace_back(*e);
  std::sort(start_up.begin(), start_up.end());
  for (const auto& entry : start_up) key += '\n' + entry;
  for (unsigned char c : key) hash = (hash ^ c) * 1099511628211ULL;
  char name[32];
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
  const fs::path socket_path = dir / (std::string(name) + ".sock");
  if (socket_path.native().size() >= sizeof(sockaddr_un::sun_path)) return -1;

  int fd = connect_to(socket_path);
  if (fd >= 0) return fd;
  // Test programs that start together start one server between them.
  const int lock = open((dir / (std::string(name) + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0) return -1;
  if (flock(lock, LOCK_EX) == 0) {
    fd = connect_to(socket_path);
    if (fd < 0 && start_peer_server(script, socket_path, dir / (std::string(name) + ".log")))
      fd = connect_to(socket_path);
  }
  close(lock);
  return fd;
}

bool send_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// Runs `python3 -c CODE ARGS...` through the server connected at `conn` (closed here); nothing when the server did
// not run it.
static std::optional<RunResult> run_by_python_peers(int conn, const std::vector<std::string>& argv,
                                                    const fs::path& cwd, const std::string& input,
                                                    const std::vector<std::string>& extra_env) {
  if (conn < 0) return std::nullopt;
  // The request: a byte count, then fields each with its own count: folder, umask, code, number of arguments,
  // arguments, environment.
  std::error_code ec;
  std::vector<std::string> fields{cwd.empty() ? fs::current_path(ec).string() : cwd.string(), umask_text(), argv[2],
                                  std::to_string(argv.size() - 3)};
  fields.insert(fields.end(), argv.begin() + 3, argv.end());
  for (auto& entry : child_environment(extra_env)) fields.push_back(std::move(entry));
  std::string request(4, '\0');
  auto put_count = [&request](size_t at, size_t n) {
    const auto v = static_cast<uint32_t>(n);
    for (int i = 0; i < 4; ++i) request[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  for (const auto& f : fields) {
    request.append(4, '\0');
    put_count(request.size() - 4, f.size());
    request += f;
  }
  put_count(0, request.size() - 4);

  int out_pipe[2], err_pipe[2], in_pipe[2];
  if (!open_child_pipes(in_pipe, out_pipe, err_pipe)) {
    close(conn);
    return std::nullopt;
  }
  // The first part of the request carries the child's standard input, output and error.
  const int passed[3] = {in_pipe[0], out_pipe[1], err_pipe[1]};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof passed)] = {};
  iovec part{request.data(), request.size()};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* rights = CMSG_FIRSTHDR(&message);
  rights->cmsg_level = SOL_SOCKET;
  rights->cmsg_type = SCM_RIGHTS;
  rights->cmsg_len = CMSG_LEN(sizeof passed);
  std::memcpy(CMSG_DATA(rights), passed, sizeof passed);
  const ssize_t sent = sendmsg(conn, &message, MSG_NOSIGNAL);
  for (int fd : passed) close(fd);
  // The reply: a tag and an exit status. "E": the snippet ended with that status; "N": it never ran (the server
  // could not fork for it), and runs alone.
  unsigned char reply[5];
  auto receive_reply = [&] {
    size_t got = 0;
    while (got < sizeof reply) {
      ssize_t n = recv(conn, reply + got, sizeof reply - got, 0);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    return got == sizeof reply;
  };
  if (sent <= 0 || !send_all(conn, request.data() + sent, request.size() - static_cast<size_t>(sent))) {
    const bool declined = receive_reply() && reply[0] == 'N';
    for (int fd : {in_pipe[1], out_pipe[0], err_pipe[0], conn}) close(fd);
    if (sent <= 0 || declined) return std::nullopt;  // the snippet never ran
    RunResult lost;
    lost.err = "the python peer server took only part of the snippet";
    return lost;
  }

  RunResult result;
  drain(out_pipe[0], err_pipe[0], in_pipe[1], input, result);
  const bool replied = receive_reply();
  close(conn);
  if (replied && reply[0] == 'N') return std::nullopt;
  if (replied && reply[0] == 'E') {
    result.exit_code = static_cast<int32_t>(reply[1] | reply[2] << 8 | reply[3] << 16 |
                                            static_cast<uint32_t>(reply[4]) << 24);
  } else {
    result.err += "\nthe python peer server stopped before the snippet ended";
  }
  return result;
}

std::optional<RunResult> run_python_served_at(const fs::path& socket_path, const std::string& code,
                                              const std::vector<std::string>& args) {
  std::vector<std::string> argv{python_program(), "-c", code};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_by_python_peers(connect_to(socket_path), argv, {}, {}, {});
}

RunResult run(const std::vector<std::string>& argv, const fs::path& cwd, const std::string& input,
              const std::vector<std::string>& extra_env) {
  RunResult result;
  if (argv.empty()) return result;
  if (argv.size() >= 3 && argv[0] == python_program() && argv[1] == "-c" && !changes_start_up(extra_env)) {
    if (auto by_peers = run_by_python_peers(python_peers_connection(), argv, cwd, input, extra_env)) return *by_peers;
  }
  int out_pipe[2], err_pipe[2], in_pipe[2];
  if (!open_child_pipes(in_pipe, out_pipe, err_pipe)) return result;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  std::vector<std::string> env_store = child_environment(extra_env);
  std::vector<char*> envp = pointers(env_store);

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
