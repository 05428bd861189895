// Several files put in place together: each whole at every step of the writer, the renames in the order the files
// were added, one sync for each file and one for each folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/atomic_file.hpp"
#include "tools/testsupport/kill_trials.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk {
namespace {

namespace fs = std::filesystem;
using telk::testing::read_file;
using telk::testing::ScratchDir;
using telk::testing::write_file;

TEST(AtomicFileBatch, KilledAtAnyStepEachFileIsOldOrNewAndTheFirstAddedIsReplacedFirst) {
  ScratchDir dir;
  fs::create_directory(dir / "database");
  const fs::path a = dir / "frame.msk", b = dir / "database" / "apframe";
  // Sizes that take the writes several pages, so that a file cut short would show.
  const std::string old_a(20000, 'A'), new_a(30000, 'a'), old_b(50000, 'B'), new_b(70000, 'b');
  auto state = [](const fs::path& p, const std::string& old_bytes, const std::string& new_bytes) {
    const std::string now = read_file(p);
    return now == old_bytes ? 'o' : now == new_bytes ? 'n' : 'x';
  };
  const std::vector<std::string> seen = telk::testing::kill_trials(
      [&] {
        write_file(a, old_a);
        write_file(b, old_b);
      },
      [&] {
        AtomicFileBatch files;
        if (!files.add(a, new_a) || !files.add(b, new_b) || !files.commit()) ::_exit(3);
      },
      [&] { return std::string{state(a, old_a, new_a), state(b, old_b, new_b)}; });
  if (seen.empty()) GTEST_SKIP() << "no child can be traced here";
  ASSERT_GE(seen.size(), 8u);  // opens, writes, syncs and renames of both at least
  EXPECT_EQ(seen.back(), "nn");
  int both_old = 0;
  for (std::size_t k = 0; k < seen.size(); ++k) {
    SCOPED_TRACE("killed at file call " + std::to_string(k + 1));
    EXPECT_EQ(seen[k].find('x'), std::string::npos) << seen[k];
    EXPECT_NE(seen[k], "on") << "the database was put in place before the mask";
    both_old += seen[k] == "oo";
  }
  // Every write and sync comes before the first rename.
  EXPECT_GE(both_old, 6);
  // What a killed writer leaves beside the files (its temporaries) goes with the next write there.
  ASSERT_TRUE(write_file_atomically(a, "later"));
  ASSERT_TRUE(write_file_atomically(b, "later"));
  for (const fs::path& folder : {dir.path(), dir / "database"})
    for (const auto& e : fs::directory_iterator(folder))
      EXPECT_TRUE(e.is_directory() || e.path() == a || e.path() == b) << e.path();
}

TEST(AtomicFileBatch, AFileThatCannotBeWrittenLeavesEveryTargetAsItWas) {
  ScratchDir dir;
  write_file(dir / "a.txt", "old");
  {
    AtomicFileBatch files;
    ASSERT_TRUE(files.add(dir / "a.txt", "new"));
    const Result r = files.add(dir / "missing" / "b.txt", "new");
    ASSERT_FALSE(r);
    EXPECT_NE(r.message().find("missing/b.txt"), std::string::npos) << r.message();
  }
  EXPECT_EQ(read_file(dir / "a.txt"), "old");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"a.txt"});
}

TEST(AtomicFileBatch, OneSyncForEachFileAndOneForEachFolder) {
  struct Case {
    const char* name;
    std::vector<std::string> files;  // under the scratch folder
    const char* made_folder;         // made for the files (its folder synced too), or null
    int syncs;
  };
  const Case cases[] = {
      {"three files in one folder", {"a", "b", "c"}, nullptr, 3 + 1},
      {"mask and log beside the frame, database in its folder", {"f.msk", "f.log", "database/apf"}, nullptr, 3 + 2},
      {"database folder made beside the mask", {"f.msk", "database/apf"}, "database", 2 + 2},
      {"a folder made in a folder holding none of the files", {"x/database/apf"}, "x/database", 1 + 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    fs::create_directories(dir / "database");
    fs::create_directories(dir / "x" / "database");
    const int syncs = telk::testing::count_syncs([&] {
      AtomicFileBatch files;
      for (const std::string& f : c.files)
        if (!files.add(dir / f, "bytes of " + f)) ::_exit(3);
      if (c.made_folder != nullptr) files.add_made_folder(dir / c.made_folder);
      if (!files.commit()) ::_exit(4);
    });
    if (syncs < 0) GTEST_SKIP() << "no child can be traced here";
    EXPECT_EQ(syncs, c.syncs);
    for (const std::string& f : c.files) EXPECT_EQ(read_file(dir / f), "bytes of " + f);
  }
}

}  // namespace
}  // namespace telk
