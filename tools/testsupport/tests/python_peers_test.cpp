// The python peer server runs a snippet as `python3 -c` would: same output, errors, exit status and side effects.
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir alone_dir, server_dir;
    for (const ScratchDir* d : {&alone_dir, &server_dir}) write_file(*d / "beside.py", "value = 42\n");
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

}  // namespace
}  // namespace telk::testing
