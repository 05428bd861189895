// Text files: line ends on reading, CR LF on writing, whole-file replacement that keeps the old file on failure.
#include "common/text_file.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "common/atomic_file.hpp"
#include "common/list_file.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk {
namespace {

namespace fs = std::filesystem;
using telk::testing::ScratchDir;
using telk::testing::read_file;
using telk::testing::write_file;

// Checks how text is split into lines and words, and how files are read, appended to and replaced
// whole. The string functions are run on literals; the file tests each work in a scratch folder
// and compare the bytes on disk and the folder's full list of names, so that a left-over temporary
// shows as well as wrong content. Failures are real ones, brought about with process limits,
// permissions, a pipe and a killed child process. Limits and signal actions belong to the whole
// process, so the tests that change them put them back.
struct SplitCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

// CR LF together is one line end, as is an LF or a CR not part of such a pair. An end closes its
// line and opens no new one, so "a\nb\n" gives two lines, not three with an empty last one.
TEST(TextFile, SplitLines) {
  // The last row gives its lengths, 10 bytes and 8 without the CR LF, because a string made from a
  // bare literal would stop at the zero byte inside it.
  const SplitCase cases[] = {
      {"empty file", "", {}},
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      {"LF", "a\nb\n", {"a", "b"}},
      {"CR alone", "a\rb\r", {"a", "b"}},
      {"unterminated last line", "a\r\nb", {"a", "b"}},
      {"empty lines", "\r\n\r\nx\n\n", {"", "", "x", ""}},
      {"LF CR is two ends", "a\n\rb", {"a", "", "b"}},
      {"CR CR LF", "a\r\r\nb", {"a", "", "b"}},
      {"one blank line", " ", {" "}},
      {"bytes kept", std::string("\xe9t\xe9\t1\0 2\r\n", 10), {std::string("\xe9t\xe9\t1\0 2", 8)}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(split_lines(c.bytes), c.lines);
  }
}

// Each line gets an end, the last one too, so no lines at all make an empty file rather than a
// lone line end. CR LF is used unless LF is asked for.
TEST(TextFile, JoinLines) {
  EXPECT_EQ(join_lines({"a", "", "b"}), "a\r\n\r\nb\r\n");
  EXPECT_EQ(join_lines({"a", "b"}, LineEnd::Lf), "a\nb\n");
  EXPECT_EQ(join_lines({}), "");
}

TEST(TextFile, WriteAndReadBack) {
  ScratchDir dir;
  const fs::path p = dir / "order.log";
  ASSERT_TRUE(write_text_lines(p, {" 3            1023.5000     -0.0123", "END"}));
  // The raw bytes are compared as well, since lines read back have lost their ends and would not
  // show which kind was written.
  EXPECT_EQ(read_file(p), " 3            1023.5000     -0.0123\r\nEND\r\n");
  auto lines = read_text_lines(p);
  ASSERT_TRUE(lines.ok()) << lines.message();
  EXPECT_EQ(*lines, (std::vector<std::string>{" 3            1023.5000     -0.0123", "END"}));

  ASSERT_TRUE(write_text_lines(p, {"x"}, LineEnd::Lf));
  EXPECT_EQ(read_file(p), "x\n");  // the longer old content left no tail
}

TEST(TextFile, ReadingAMissingFileNamesIt) {
  ScratchDir dir;
  auto lines = read_text_lines(dir / "missing.txt");
  ASSERT_FALSE(lines.ok());
  EXPECT_NE(lines.message().find("missing.txt"), std::string::npos) << lines.message();
  // On Linux a folder can be opened for reading and fails only at the read, so that later error
  // has to reach the result too.
  auto bytes = read_file_bytes(dir.path());
  EXPECT_FALSE(bytes.ok());  // a folder is not a file
}

TEST(TextFile, ListsThatNeverEndAreRefusedNamingThem) {
  testing::ScratchDir dir;
  const fs::path good = dir / "good.lst", long_line = dir / "long.lst", pipe = dir / "pipe.lst";
  testing::write_file(good, "a.fits\r\nb.fits\n");
  // The third line is one character over the limit, 4097 against 4096; the two short lines before
  // it make the line number in the message worth checking.
  testing::write_file(long_line, "a\nb\n" + std::string(kListLineLimit + 1, 'x'));
  // Nobody writes to this pipe, so a plain blocking open for reading would wait for ever. The kind
  // of file has to be found out without that, or the test hangs instead of failing.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const auto read = read_list_lines(good);
  ASSERT_TRUE(read) << read.message();
  EXPECT_EQ(*read, (std::vector<std::string>{"a.fits", "b.fits"}));
  struct Case { fs::path path; std::string message; };
  const Case cases[] = {
      {"/dev/zero", "/dev/zero is not a regular file"},
      {pipe, pipe.string() + " is not a regular file"},
      {dir.path(), dir.path().string() + " is not a regular file"},
      {long_line, long_line.string() + ": line 3 is longer than 4096 characters"},
      {dir / "none.lst", "cannot open " + (dir / "none.lst").string() + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    const auto refused = read_list_lines(c.path);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.message(), c.message);
  }
}

TEST(TextFile, AppendCreatesAndExtends) {
  ScratchDir dir;
  const fs::path p = dir / "telk-fits.log";
  ASSERT_TRUE(append_to_file(p, "OPEN a\r\n"));
  ASSERT_TRUE(append_to_file(p, "WRITE b\r\n"));
  EXPECT_EQ(read_file(p), "OPEN a\r\nWRITE b\r\n");
  // Only the file is created when absent, not the folder it should go in.
  Result r = append_to_file(dir / "no-such-folder" / "x.log", "x");
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.message().find("no-such-folder/x.log"), std::string::npos) << r.message();
}

// Names in the folder other than the expected ones (left-over temporary files).
std::vector<std::string> folder_names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // A directory is listed in no set order, so the names are sorted to be compared as a whole list.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AtomicFile, ReplacesWholeFileAndKeepsPermissions) {
  ScratchDir dir;
  const fs::path p = dir / "a.msk";
  // Much longer than the new content, so that bytes left over from it would show.
  write_file(p, std::string(1000, 'x'));
  ::chmod(p.c_str(), 0640);
  ASSERT_TRUE(write_file_atomically(p, "new"));
  EXPECT_EQ(read_file(p), "new");
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  // The replacement is a new file put under the old name, so the old file's mode has to be carried
  // over to it. The mask drops the bits for the file type.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"a.msk"});
}

TEST(AtomicFile, ReplacesTheTargetOfASymbolicLink) {
  ScratchDir dir;
  write_file(dir / "real.txt", "old");
  // The link's text is relative and has to be resolved from the link's folder. Replacing the name
  // link.txt itself would turn the link into a plain file and leave real.txt old.
  fs::create_symlink("real.txt", dir / "link.txt");
  ASSERT_TRUE(write_file_atomically(dir / "link.txt", "new"));
  EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
  EXPECT_EQ(read_file(dir / "real.txt"), "new");
}

TEST(AtomicFile, APreparedFileAppearsOnlyAtCommitAndIsRemovedWhenDropped) {
  // Prepared files hold no descriptor: more of them than the process may keep open wait for their commit.
  ScratchDir dir;
  write_file(dir / "kept.txt", "old");
  rlimit old_limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old_limit), 0);
  rlimit low = old_limit;
  // 48 descriptors against 80 writers: holding one open per prepared file would make a later open
  // fail. The smaller value is taken so that the limit is never raised.
  low.rlim_cur = std::min<rlim_t>(old_limit.rlim_cur, 48);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  // Puts the limit back on each way out, also when an ASSERT returns early. Being declared before
  // the writers, it is destroyed after them.
  struct Restore {
    rlimit limit;
    ~Restore() { ::setrlimit(RLIMIT_NOFILE, &limit); }
  } restore{old_limit};
  std::vector<std::unique_ptr<AtomicFileWriter>> files;
  for (int i = 0; i < 80; ++i) {
    files.push_back(std::make_unique<AtomicFileWriter>());
    const fs::path p = dir / (i == 0 ? std::string("kept.txt") : "t" + std::to_string(i) + ".txt");
    ASSERT_TRUE(files.back()->open(p));
    ASSERT_TRUE(files.back()->write("new " + std::to_string(i)));
    ASSERT_TRUE(files.back()->prepare());
    EXPECT_FALSE(files.back()->write("more").ok());  // nothing more once prepared
  }
  EXPECT_EQ(read_file(dir / "kept.txt"), "old");
  EXPECT_FALSE(fs::exists(dir / "t1.txt"));
  // With by_caller this commit leaves syncing the folder to the test, which calls sync_folder once
  // at the end; the next commit uses the default.
  ASSERT_TRUE(files[0]->commit(FolderSync::by_caller));
  ASSERT_TRUE(files[1]->commit());
  files.clear();  // the other 78 are dropped: their temporary files go
  sync_folder(dir.path());
  EXPECT_EQ(read_file(dir / "kept.txt"), "new 0");
  EXPECT_EQ(read_file(dir / "t1.txt"), "new 1");
  EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{"kept.txt", "t1.txt"}));
}

TEST(AtomicFile, FailuresNameTheFileAndLeaveNothingBehind) {
  ScratchDir dir;
  Result r = write_file_atomically(dir / "missing" / "a.fits", "x");
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.message().find("missing/a.fits"), std::string::npos) << r.message();

  fs::create_directory(dir / "sub");
  // A folder stands under the target name: it must survive, and the temporary must not stay beside
  // it.
  r = write_file_atomically(dir / "sub", "x");
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(fs::is_directory(dir / "sub"));
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"sub"});
}

TEST(AtomicFile, WriteErrorKeepsTheOldFile) {
  // A real write failure: the file-size limit makes write() fail with EFBIG half way.
  ScratchDir dir;
  const fs::path p = dir / "spectrum.fits";
  write_file(p, "old content");
  struct rlimit old_limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct sigaction ignore {}, old_action {};
  // By default SIGXFSZ ends the process. It is ignored before the limit is lowered, so that
  // write() returns the error instead.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &old_action);
  struct rlimit small = old_limit;
  // Only the soft limit is lowered; the hard one stays as it was, so an ordinary user can raise it
  // again. At 4096 bytes, the write of 100000 fails part of the way through.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  Result r = write_file_atomically(p, std::string(100000, 'n'));
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::sigaction(SIGXFSZ, &old_action, nullptr);
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.message().find("spectrum.fits"), std::string::npos) << r.message();
  EXPECT_EQ(read_file(p), "old content");
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"spectrum.fits"});
}

TEST(AtomicFile, UnwritableFolderKeepsTheOldFile) {
  // Permission bits do not hold back root, for whom the write would succeed.
  TELK_REQUIRE_UNPRIVILEGED();
  ScratchDir dir;
  fs::create_directory(dir / "ro");
  write_file(dir / "ro" / "a.txt", "old");
  ::chmod((dir / "ro").c_str(), 0555);
  // The file itself stays writable; it is the folder that takes no new entry. A writer that fell
  // back to rewriting the file in place would succeed here and be caught. The mode is put back
  // before the checks, so the scratch folder can be removed whatever they find.
  Result r = write_file_atomically(dir / "ro" / "a.txt", "new");
  ::chmod((dir / "ro").c_str(), 0755);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(read_file(dir / "ro" / "a.txt"), "old");
}

TEST(AtomicFile, WriterShowsNothingBeforeCommit) {
  ScratchDir dir;
  const fs::path p = dir / "big.fits";
  write_file(p, "old");
  {
    AtomicFileWriter w;
    ASSERT_TRUE(w.open(p));
    ASSERT_TRUE(w.write("SIMPLE  ="));
    EXPECT_EQ(read_file(p), "old");
    // destroyed without commit: discarded
  }
  EXPECT_EQ(read_file(p), "old");
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"big.fits"});

  AtomicFileWriter w;
  ASSERT_TRUE(w.open(p));
  ASSERT_TRUE(w.write("part1 "));
  ASSERT_TRUE(w.write("part2"));
  ASSERT_TRUE(w.commit());
  EXPECT_EQ(read_file(p), "part1 part2");
  // A commit ends the writer's file, so a second one is an error and not a silent success.
  EXPECT_FALSE(w.commit().ok());  // nothing left to commit
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"big.fits"});
}

using Words = std::vector<std::string>;

// Words past the limit are dropped, not joined to the last one: with 3, the "d" is gone.
TEST(TextWords, SplitIntoWordsStopsAtTheLimit) {
  EXPECT_EQ(SplitIntoWords("  a\tb   c d", 3), (Words{"a", "b", "c"}));
  EXPECT_EQ(SplitIntoWords("  a\tb   c d", 10), (Words{"a", "b", "c", "d"}));
  EXPECT_EQ(SplitIntoWords("", 10), Words{});
}

// Dashes, slashes, colons, underscores, blanks and a capital T all separate. A small t does not,
// so "23t04" stays one word. A limit of 3 keeps the date and drops the time.
TEST(TextWords, SplitDateTimeTextSeparators) {
  EXPECT_EQ(SplitDateTimeText("2009-10-23T04:05:06", 10), (Words{"2009", "10", "23", "04", "05", "06"}));
  EXPECT_EQ(SplitDateTimeText("23/10/2009 4:05", 10), (Words{"23", "10", "2009", "4", "05"}));
  EXPECT_EQ(SplitDateTimeText("2009-10-23_04:05", 10), (Words{"2009", "10", "23", "04", "05"}));
  EXPECT_EQ(SplitDateTimeText("2009-10-23t04", 10), (Words{"2009", "10", "23t04"}));
  EXPECT_EQ(SplitDateTimeText("2009-10-23T04:05:06", 3), (Words{"2009", "10", "23"}));
}

// A writer killed before its commit leaves its temporary; the next write into that folder (here, of another file)
// removes it. Names that are not the writers' own, temporaries of live processes and other kinds of entry stay.
TEST(AtomicFile, StaleTemporariesOfKilledWritersAreRemovedByTheNextWrite) {
  ScratchDir dir;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child must leave through a signal or _exit: returning would run the rest of the tests a
  // second time. SIGKILL also keeps the writer's destructor from removing its temporary.
  if (child == 0) {
    AtomicFileWriter w;
    if (!w.open(dir / "a.fits")) ::_exit(3);
    (void)w.write(std::string(5000, 'x'));
    ::raise(SIGKILL);
    ::_exit(4);
  }
  int status = 0;
  // Waiting also frees the child's process number; until then it still belongs to a process and
  // would not count as dead.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Exit codes 3 (the open failed) and 4 (the signal did not end it) are told apart from the kill
  // here.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  // A temporary's name is a dot, the target's name, the kind, the process number and a counter,
  // which is left open here.
  const std::string killed = ".a.fits.telk-tmp-" + std::to_string(child) + "-";
  std::vector<std::string> names = folder_names(dir.path());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].rfind(killed, 0), 0u) << names[0];
  const std::string dead = std::to_string(child);
  const std::string alive = std::to_string(::getppid());  // a live process that is not this one
  // Both kinds of temporary, telk-part and telk-tmp, are cleared, whatever the target name and
  // counter.
  const std::vector<std::string> stale = {".b.fits.telk-part-" + dead + "-0", ".c.telk-tmp-" + dead + "-12"};
  const std::vector<std::string> kept = {
      ".d.telk-tmp-" + alive + "-0",       // its process still runs
      ".e.telk-tmp-" + dead + "-1x",       // not a name the writers make
      "f.telk-tmp-" + dead + "-1",         // no leading dot
      ".g.telk-tmp-" + dead,               // no counter
      ".telk-tmp-" + dead + "-1",          // no target name
      ".h.telk-temp-" + dead + "-1"};      // another kind
  for (const auto& n : stale) write_file(dir / n, "stale");
  for (const auto& n : kept) write_file(dir / n, "kept");
  fs::create_directory(dir / (".i.telk-tmp-" + dead + "-2"));  // a folder is never removed
  ASSERT_TRUE(write_file_atomically(dir / "other.txt", "new"));
  names = folder_names(dir.path());
  // Three names must be missing: the killed writer's own temporary and the two stale ones made by
  // hand.
  std::vector<std::string> expected = kept;
  expected.push_back(".i.telk-tmp-" + dead + "-2");
  expected.push_back("other.txt");
  std::sort(expected.begin(), expected.end());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, expected);
}

}  // namespace
}  // namespace telk
