// The python peer server runs a snippet as `python3 -c` would: same output, errors, exit status and side effects.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/testsupport/test_support.hpp"
#include <gtest/gtest.h>

namespace telk::testing {
namespace {

// `python3 -c CODE ARGS...` through run(): to the server, or `alone`, started directly through env (run() hands
// only a command that starts with the interpreter to the server).
RunResult python_c(bool alone, const std::string& code, const std::vector<std::string>& args,
                   const std::filesystem::path& cwd, const std::string& input, const std::vector<std::string>& env) {
  std::vector<std::string> argv{python_program(), "-c", code};
  if (alone) argv.insert(argv.begin(), "/usr/bin/env");
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, cwd, input, env);
}

// A snippet through the server, run in `cwd`.
RunResult run_python_served(const std::string& code, const std::filesystem::path& cwd) {
  return run({python_program(), "-c", code}, cwd);
}

TEST(PythonPeers, SnippetsGoToTheServer) {
  const RunResult r = run_python("import os\nprint(open(f'/proc/{os.getppid()}/cmdline', 'rb').read().split(b'\\0')[1].decode())");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, (std::filesystem::path(TELK_TESTSUPPORT_DIR) / "python_peers.py").string() + "\n");
}

TEST(PythonPeers, RunsASnippetAsPython3DashCDoes) {
  const struct {
    const char* what;
    const char* code;
    std::vector<std::string> args;
    std::string input;
    std::vector<std::string> env;
  } cases[] = {
      {"output, errors and exit status", "import sys\nprint('out')\nprint('err', file=sys.stderr)\nsys.exit(3)", {}, "", {}},
      {"an exception", "def f():\n    raise ValueError('no such order')\nf()", {}, "", {}},
      {"an exit with a message", "import sys; sys.exit('cannot read the table')", {}, "", {}},
      {"an exit status above 255", "import sys; sys.exit(258)", {}, "", {}},
      {"killed by a signal", "import os, signal; os.kill(os.getpid(), signal.SIGKILL)", {}, "", {}},
      {"input, arguments, folder and environment",
       "import os, sys\ndata = sys.stdin.read()\nprint(len(data), sys.argv, os.path.basename(os.getcwd()),\n"
       "      os.environ.get('TELK_PEER_PROBE'), __name__, sys.path[0] == '')",
       {"a b", "-x", ""}, std::string(200000, 'y'), {"TELK_PEER_PROBE=seen"}},
      {"output left unflushed", "import sys; sys.stdout.write('no newline')", {}, "", {}},
      {"a module beside the caller", "import beside; print(beside.value)", {}, "", {}},
      {"an exit handler", "import atexit; atexit.register(lambda: print('bye'))", {}, "", {}},
      // What the interpreter reads when it starts, given for one call.
      {"a hash seed", "print(hash('spectrum'), list({'a', 'b', 'c', 'd', 'e', 'f', 'g'}))", {}, "", {"PYTHONHASHSEED=7"}},
      {"a time zone", "import time\nprint(time.strftime('%H:%M %Z', time.localtime(0)), time.timezone)", {}, "",
       {"TZ=Asia/Kolkata"}},
      {"a module path", "import onpath, sys\nprint(onpath.value)", {}, "", {"PYTHONPATH=lib"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir alone_dir, server_dir;
    for (const ScratchDir* d : {&alone_dir, &server_dir}) {
      write_file(*d / "beside.py", "value = 42\n");
      std::filesystem::create_directory(*d / "lib");
      write_file(*d / "lib" / "onpath.py", "value = 'on the path'\n");
    }
    const RunResult alone = python_c(true, c.code, c.args, alone_dir.path(), c.input, c.env);
    const RunResult served = python_c(false, c.code, c.args, server_dir.path(), c.input, c.env);
    EXPECT_EQ(served.exit_code, alone.exit_code);
    // The folders' names differ; everything else is the same.
    auto same_folder = [&](std::string text) {
      for (size_t at; (at = text.find(server_dir.path().filename().string())) != std::string::npos;)
        text.replace(at, server_dir.path().filename().string().size(), alone_dir.path().filename().string());
      return text;
    };
    EXPECT_EQ(same_folder(served.out), alone.out);
    EXPECT_EQ(served.err, alone.err);
  }
}

TEST(PythonPeers, AFileTheSnippetLeftOpenIsWhole) {
  ScratchDir dir;
  const RunResult r = run_python("import sys\nf = open(sys.argv[1], 'w')\nf.write('x' * 100000)",
                                 {(dir / "left-open.txt").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_file(dir / "left-open.txt"), std::string(100000, 'x'));
}

TEST(PythonPeers, SnippetsOfManyThreadsAtOnceKeepTheirOwnOutput) {
  std::vector<RunResult> results(16);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&results, i] {
      results[i] = run_python("import sys, time\ntime.sleep(0.05)\nprint(sys.argv[1] * 3)\nsys.exit(int(sys.argv[1]))",
                              {std::to_string(i)});
    });
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i].exit_code, static_cast<int>(i));
    const std::string n = std::to_string(i);
    EXPECT_EQ(results[i].out, n + n + n + "\n");
  }
}

// Each snippet draws fresh random numbers, as a new interpreter does, from the random module and from numpy's global
// generator alike.
TEST(PythonPeers, EachSnippetDrawsFreshRandomNumbers) {
  const std::string code = "import random, numpy\nprint(random.random(), numpy.random.random(), numpy.random.randint(1 << 30))";
  const RunResult first = run_python(code), second = run_python(code);
  ASSERT_EQ(first.exit_code, 0) << first.err;
  ASSERT_EQ(second.exit_code, 0) << second.err;
  std::istringstream a(first.out), b(second.out);
  for (const char* draw : {"random.random()", "numpy.random.random()", "numpy.random.randint()"}) {
    std::string x, y;
    a >> x;
    b >> y;
    EXPECT_NE(x, y) << draw << " drew the same number in two snippets";
  }
}

// A snippet makes its files with the caller's umask.
TEST(PythonPeers, FilesAreMadeWithTheCallersUmask) {
  const mode_t old = ::umask(027);
  ScratchDir alone_dir, server_dir;
  const std::string code = "import os, sys\nopen('made', 'w').close()\nprint(oct(os.stat('made').st_mode & 0o777))";
  const RunResult alone = python_c(true, code, {}, alone_dir.path(), "", {});
  const RunResult served = run_python_served(code, server_dir.path());
  ::umask(old);
  EXPECT_EQ(alone.out, "0o640\n") << alone.err;
  EXPECT_EQ(served.out, alone.out) << served.err;
}

// The server's start in a folder of the test: `python_peers.py SOCKET IDLE` run by a wrapper whose os.fork fails on
// its second call (the first serves the probe that finds the server up).
const char* const kForkFailsOnce = R"PY(
import os, runpy, sys
real_fork = os.fork
calls = [0]
def fork():
    calls[0] += 1
    if calls[0] == 2:
        raise BlockingIOError(11, 'Resource temporarily unavailable')
    return real_fork()
os.fork = fork
script = sys.argv[1]
sys.argv = [script] + sys.argv[2:]
runpy.run_path(script, run_name='__main__')
)PY";

// A caller that asks for a snippet that never ends and goes away once it has begun (its test was killed, say).
const char* const kCallerThatLeaves = R"PY(
import os, socket, struct, sys, time
path, pid_file = sys.argv[1], sys.argv[2]
code = "import os, sys, time\nopen(sys.argv[1] + '.part', 'w').write(str(os.getpid()))\n" \
       "os.rename(sys.argv[1] + '.part', sys.argv[1])\ntime.sleep(600)"
fields = [b"/", b"0022", code.encode(), b"1", pid_file.encode()]
body = b"".join(struct.pack("<I", len(f)) + f for f in fields)
conn = socket.socket(socket.AF_UNIX)
conn.connect(path)
null = os.open(os.devnull, os.O_RDWR)
socket.send_fds(conn, [struct.pack("<I", len(body)) + body], [null, null, null])
while not os.path.exists(pid_file):
    time.sleep(0.05)
)PY";

// A process that has ended (or only waits to be reaped).
bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const size_t name_end = line.rfind(')');
  return name_end == std::string::npos || line.compare(name_end, 4, ") Z ") == 0;
}

// Waits up to `seconds` for `done`.
template <class Done>
bool within(double seconds, Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// A failed fork costs only its own snippet, which the caller then runs itself; a snippet that hangs ends when its
// caller goes away, and does not keep the server from ending once idle.
TEST(PythonPeers, AFailedForkOrAHungSnippetDoesNotKeepTheServer) {
  ScratchDir dir;
  const std::filesystem::path socket_path = dir / "peers.sock";
  const std::string script = (std::filesystem::path(TELK_TESTSUPPORT_DIR) / "python_peers.py").string();
  RunResult server;
  // It ends after 20 s without a caller: long beside the steps below even on a loaded machine, whose pauses between
  // them would otherwise end it before its last caller.
  std::thread running([&] {
    server = run({"/usr/bin/env", python_program(), "-c", kForkFailsOnce, script, socket_path.string(), "20"});
  });
  // The server is up once it takes a connection; its process is the one at the other end.
  pid_t server_pid = 0;
  const bool up = within(300, [&] {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket_path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ucred peer{};
    socklen_t size = sizeof peer;
    if (connected && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0) server_pid = peer.pid;
    ::close(fd);
    return connected;
  });
  if (up) {
    EXPECT_FALSE(run_python_served_at(socket_path, "print('first')").has_value()) << "a snippet it could not fork for";
    const auto second = run_python_served_at(socket_path, "print('second')");
    ASSERT_TRUE(second.has_value()) << "the server ended with the failed fork";
    EXPECT_EQ(second->out, "second\n") << second->err;
    EXPECT_EQ(second->exit_code, 0);

    const RunResult caller =
        run({"/usr/bin/env", python_program(), "-c", kCallerThatLeaves, socket_path.string(), (dir / "pid").string()});
    EXPECT_EQ(caller.exit_code, 0) << caller.err;
    const pid_t snippet = static_cast<pid_t>(std::stol(read_file(dir / "pid")));
    EXPECT_TRUE(within(120, [&] { return ended(snippet); })) << "the snippet of a caller that went away still runs";
    if (!ended(snippet)) ::kill(snippet, SIGKILL);
  } else {
    ADD_FAILURE() << "the server did not start";
  }
  // Idle for its 20 s, the server ends.
  const bool idle_end = within(120, [&] { return server_pid == 0 || ended(server_pid); });
  EXPECT_TRUE(idle_end) << "the server did not end once idle";
  if (!idle_end) ::kill(server_pid, SIGKILL);
  running.join();
  EXPECT_EQ(server.exit_code, 0) << server.err;
  EXPECT_NE(server.err.find("cannot fork for a snippet"), std::string::npos) << server.err;
}

}  // namespace
}  // namespace telk::testing
