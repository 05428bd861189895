// "Concatenate FITS files": groups of a header summary list joined or copied, the log beside the list, and the
// failures that the log and the closing message report.
#include "specbench/common_window/fits_concatenation.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "common/atomic_file.hpp"
#include "common/spectrum_pair.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/kill_trials.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using telk::testing::read_file;
using telk::testing::value_card;
using telk::testing::write_file;

class Concatenation : public ::testing::Test {
 protected:
  telk::testing::ScratchDir dir;
  platform::ScriptedDialogs dialogs;
  platform::ScriptedProgress progress;

  Concatenation() {
    dialogs.on_unanswered([](const platform::DialogRecord& r) { ADD_FAILURE() << "unanswered: " << r.text << r.caption; });
  }

  // A one-order spectrum of 8 pixels whose values are base + pixel.
  void spectrum(const std::string& name, float base) {
    std::string bytes = telk::testing::header({value_card("SIMPLE", "T"), value_card("BITPIX", "-32"),
                                               value_card("NAXIS", "2"), value_card("NAXIS1", "8"),
                                               value_card("NAXIS2", "1"), "OBJECT  = '" + name + "'"});
    for (int p = 1; p <= 8; ++p) telk::testing::put_float(bytes, base + static_cast<float>(p));
    bytes.resize(2880 * 2, '\0');
    write_file(dir / name, bytes);
  }

  std::string p(const std::string& name) const { return (dir / name).string(); }
};

TEST_F(Concatenation, GroupsAreJoinedOrCopiedAndLogged) {
  for (auto [name, base] : {std::pair{"a.fits", 100.0f}, {"b.fits", 200.0f}, {"c.fits", 300.0f}, {"d.fits", 400.0f}})
    spectrum(name, base);
  // c is named with its full path, which is taken as it stands; blank lines are passed over.
  write_file(dir / "list.txt", "FILE OBJECT NAXIS1\r\n"
                               "a.fits\tstar 8 a.fits\r\n"
                               "  1 2 b.fits\r\n"
                               "\r\n"
                               "x " + p("c.fits") + "\r\n"
                               "s\r\n"
                               "q d.fits\r\n"
                               "T.FITS\r\n");
  dialogs.answer_path(dir / "list.txt");
  dialogs.answer(platform::Answer::OK);
  ConcatenateFitsFilesCommand(dialogs, &progress, "/start");
  ASSERT_EQ(dialogs.records().size(), 2u);
  const platform::DialogRecord& open = dialogs.records()[0];
  EXPECT_EQ(open.caption, "Select a File with the FileNames list (Use Hdrpeek to make it)");
  EXPECT_EQ(open.filter, "All Files (*.*)|*.*|TXT files (*.txt)|*.txt");
  EXPECT_EQ(open.filter_index, 2);
  EXPECT_EQ(open.folder, std::filesystem::path("/start"));
  EXPECT_EQ(dialogs.records()[1].text, "All Done. See " + p("list.txt") + ".log for details");

  EXPECT_EQ(read_file(dir / "list.txt.log"), "Spectra = 4\r\nGroup   = 2\r\n1 " + p("a.fits") + "\r\n2 " + p("b.fits") +
                                                 "\r\n3 " + p("c.fits") + "\r\n" + p("s.fits") + "\r\n\r\n copy " +
                                                 p("d.fits") + " to " + p("T.FITS") + "\r\n" + p("T.FITS") + "\r\n\r\n");
  EXPECT_EQ(progress.percents(), (std::vector<int>{50, 100}));
  EXPECT_FALSE(progress.shown());

  // s.fits holds a, b and c as orders 1 to 3; T.FITS is d.
  const std::string s = read_file(dir / "s.fits");
  const auto cards = telk::testing::cards_until_end(s);
  const std::size_t data = (cards.size() * 80 + 2879) / 2880 * 2880;
  EXPECT_NE(s.find(value_card("NAXIS2", "3")), std::string::npos);
  for (int order = 1; order <= 3; ++order)
    for (int px = 1; px <= 8; px += 7)
      EXPECT_EQ(telk::testing::get_float(s, data + static_cast<size_t>(((order - 1) * 8 + px - 1) * 4)), order * 100.0f + px);
  EXPECT_EQ(read_file(dir / "T.FITS"), read_file(dir / "d.fits"));
}

// A join over an existing spectrum that named its FDS file beside it: the FDS file is kept aside (s.fds.old, whole)
// and the log's line of the output says so.
TEST_F(Concatenation, AnFdsFileOfAReplacedOutputIsKeptAsideAndLogged) {
  spectrum("a.fits", 100.0f);
  spectrum("b.fits", 200.0f);
  write_file(dir / "s.fits", telk::testing::float_image(4, 1, [](int px, int) { return static_cast<float>(px); },
                                                        {"TELK-FDS-FILE= 's.fds'"}));
  write_file(dir / "s.fds", std::string(16, '\x01'));
  write_file(dir / "list.txt", "FILE\r\nx a.fits\r\nx b.fits\r\ns\r\n");
  const ConcatenationOutcome out = ConcatenateListedFiles(dir / "list.txt", nullptr);
  EXPECT_EQ(out.groups_failed, 0);
  EXPECT_EQ(read_file(dir / "list.txt.log"), "Spectra = 2\r\nGroup   = 1\r\n1 " + p("a.fits") + "\r\n2 " + p("b.fits") +
                                                 "\r\n" + p("s.fits") + " (the FDS file it replaced kept as " +
                                                 p("s.fds.old") + ")\r\n\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "s.fds"));
  EXPECT_EQ(read_file(dir / "s.fds.old"), std::string(16, '\x01'));
  EXPECT_NE(read_file(dir / "s.fits").find(value_card("NAXIS2", "2")), std::string::npos);
}

// Every failure is in the log and the closing message counts them (the command used to say "All Done" after them).
TEST_F(Concatenation, FailuresAreReported) {
  spectrum("a.fits", 100.0f);
  spectrum("b.fits", 200.0f);
  spectrum("c.fits", 300.0f);
  write_file(dir / "list.txt", "title\n"
                               "x a.fits\n"
                               "x c.fits\n"
                               "x gone.fits\n"
                               "u\n"
                               "x b.fits\n"
                               "v\n"
                               "x lost.fits\n"
                               "w\n"
                               "x c.fits\n");
  dialogs.answer_path(dir / "list.txt");
  dialogs.answer(platform::Answer::OK);
  ConcatenateFitsFilesCommand(dialogs, &progress, {});
  ASSERT_EQ(dialogs.records().size(), 2u);
  EXPECT_EQ(dialogs.records()[1].text, "Done with failures: 2 of 3 output file(s) not made, 1 file(s) without an "
                                       "output name. See " + p("list.txt") + ".log for details");
  const std::string log = read_file(dir / "list.txt.log");
  EXPECT_NE(log.find("\r\n" + p("u.fits") + " Skipped: "), std::string::npos) << log;
  EXPECT_NE(log.find("gone.fits"), std::string::npos) << log;
  EXPECT_NE(log.find("(the file holds rows 1 to 2 only)\r\n" + p("u.fits") + "\r\n\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" copy " + p("b.fits") + " to " + p("v.fits") + "\r\n" + p("v.fits") + "\r\n\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" copy " + p("lost.fits") + " to " + p("w.fits") + "\r\n" + p("w.fits") + " Skipped: "), std::string::npos) << log;
  EXPECT_TRUE(log.ends_with("6 " + p("c.fits") + " Skipped: no output name follows it\r\n")) << log;
  EXPECT_EQ(read_file(dir / "v.fits"), read_file(dir / "b.fits"));
  EXPECT_FALSE(std::filesystem::exists(dir / "w.fits"));
}

// A group copied over an output that a pair writer holds between its two renames (its new FDS file in place, its
// new spectrum not yet): the copy waits for the writer and then replaces the output, so the output is the copy,
// which came last. Before, the copy landed at once and the writer's spectrum was then put over it.
TEST_F(Concatenation, ACopyOverAnOutputThatAWriterHoldsWaitsAndIsKept) {
  spectrum("b.fits", 200.0f);
  spectrum("v.fits", 900.0f);
  write_file(dir / "v.fds", "old fds");
  write_file(dir / "list.txt", "title\nx b.fits\nv\n");
  telk::testing::StalledPairWriter writer([&] {
    const PairRewrite held(dir / "v.fits", dir / "v.fds");
    return replace_spectrum_and_fds(held, dir / "v.fits", dir / "v.fds", "new fds",
                                    [](const std::filesystem::path& pending) {
                                      return write_file_atomically(pending, "the writer's spectrum");
                                    })
        .ok();
  });
  ASSERT_TRUE(writer.stalled());
  const pid_t copier = ::fork();
  if (copier == 0) ::_exit(ConcatenateListedFiles(dir / "list.txt", nullptr).groups_failed == 0 ? 0 : 1);
  // The copy waits for the folder at its turnstile (10 s at most) before the writer goes on.
  EXPECT_TRUE(telk::testing::wait_at_turnstile(dir.path(), 10)) << "the copy did not wait for the folder";
  EXPECT_TRUE(writer.release());
  int status = 0;
  ::waitpid(copier, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the copy was not made";
  EXPECT_EQ(read_file(dir / "v.fits"), read_file(dir / "b.fits")) << "the copy said made is lost";
}

TEST_F(Concatenation, CancelAndUnreadableList) {
  dialogs.answer_cancel();
  ConcatenateFitsFilesCommand(dialogs, &progress, {});
  EXPECT_EQ(dialogs.records().size(), 1u);
  EXPECT_TRUE(progress.events().empty());
  dialogs.answer_path(dir / "none.txt");
  dialogs.answer(platform::Answer::OK);
  ConcatenateFitsFilesCommand(dialogs, &progress, {});
  EXPECT_EQ(dialogs.records().back().text, "Cannot read the list " + p("none.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir / "none.txt.log"));
}

}  // namespace
}  // namespace telk::specbench
