// Tests of the batch extraction driver with a fake engine: the log's bytes, the object questions, mask names,
// the tilt solution and the closing message.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "imagebench/extraction/integration.hpp"
#include "imagebench/extraction/tests/recording_run_view.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::extraction {
namespace {

using telk::testing::read_file;
using telk::testing::ScratchDir;
using telk::testing::write_file;

// Records every job; fails the images whose path contains "bad".
class FakeEngine : public ExtractionEngine {
 public:
  // Holds copies in call order, failed jobs included, so its size tells how many files got past
  // the mask check.
  std::vector<ExtractionJob> jobs;
  ExtractionOutcome extract(const ExtractionJob& job, ExtractionRunView& view) override {
    jobs.push_back(job);
    view.set_caption("extracting " + job.image_path);
    // The search covers the whole path, folders included. The job is already recorded by then, so
    // a failing image still counts in jobs.
    if (job.image_path.find("bad") != std::string::npos)
      return ExtractionOutcome::failed("order 3 leaves the image");
    ExtractionOutcome o;
    o.kind = ExtractionOutcome::Kind::Written;
    o.output_path = job.image_path + "_v";
    return o;
  }
};

// Builds the entry only and touches no disk: the batch tests never create the images themselves.
// The sizes give the log line " 2880 ... 2048 ... 4096 " unless a test changes them.
BatchFile file(const std::filesystem::path& p, std::string object) {
  BatchFile f;
  f.path = p.string();
  f.object = std::move(object);
  f.header_length = 2880;
  f.naxis1 = 2048;
  f.naxis2 = 4096;
  return f;
}

// Zones are 14 columns wide and a number takes a leading and a trailing blank. The header length
// starts at column 0, zone 14 stays empty, and the axes start at 28 and 42; 42 + 6 characters of "
// 4096 " make 48.
TEST(LogSizesLine, PutsTheNumbersInTheirPrintZones) {
  const std::string line = LogSizesLine(2880, 2048, 4096);
  EXPECT_EQ(line, " 2880                        2048          4096 ");
  EXPECT_EQ(line.substr(0, 5), " 2880");
  EXPECT_EQ(line.substr(28, 5), " 2048");
  EXPECT_EQ(line.substr(42, 5), " 4096");
  EXPECT_EQ(line.size(), 48u);
}

// A rule reads %find%replacement%, and both parts are upper-cased like the stem. "%ns%%" finds NS
// and puts nothing in its place, so STAR12NS becomes STAR12. With fewer than three "%" the stem
// comes back untouched, its case included.
TEST(ReferenceRule, ReplacesInTheUpperCasedStem) {
  struct Case {
    const char* stem;
    const char* rule;
    const char* expected;
  } cases[] = {
      {"star12ns", "%ns%%", "STAR12"},
      {"star12ns", "", "star12ns"},
      {"star12ns", "%ns%", "star12ns"},      // two "%" only
      {"star12ns", "%%x%", "STAR12NS"},      // nothing to find: upper case only
      {"aaaa", "%aa%b%", "BB"},              // not overlapping, left to right
      {"obj_ns_ns", "%NS%X%", "OBJ_X_X"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.stem) + " " + c.rule);
    EXPECT_EQ(ApplyReferenceRule(c.stem, c.rule), c.expected);
  }
}

TEST(BatchMaskPath, SanitisedStemAndCaseInsensitiveFallback) {
  ScratchDir dir;
  const std::string folder = dir.path().string();
  // The blank and both brackets each become "_", so "M31 [a]" gives "M31__a_". No database folder
  // exists yet: the path is composed even when there is nothing to find.
  EXPECT_EQ(BatchMaskPath(folder, folder + "/M31 [a].fits", ""), folder + "/database/apM31__a_");
  EXPECT_EQ(BatchMaskPath(folder, folder + "/star12ns.fits", "%ns%%"), folder + "/database/apSTAR12");
  std::filesystem::create_directories(dir / "database");
  write_file(dir / "database/apstar12", "begin");
  // Only a differently cased file exists: it is taken.
  EXPECT_EQ(BatchMaskPath(folder, folder + "/star12ns.fits", "%ns%%"), folder + "/database/apstar12");
  // The exact name wins over others.
  write_file(dir / "database/apSTAR12", "begin");
  EXPECT_EQ(BatchMaskPath(folder, folder + "/star12ns.fits", "%ns%%"), folder + "/database/apSTAR12");
  // Two case variants and no exact name: ambiguous, the exact name is reported (and is missing).
  write_file(dir / "database/apVega", "begin");
  // Needs a file system that tells case apart; elsewhere this write would land in apVega and leave
  // one variant instead of two.
  write_file(dir / "database/apVEGA", "begin");
  EXPECT_EQ(BatchMaskPath(folder, folder + "/vega.fits", ""), folder + "/database/apvega");
}

// Everything one batch run needs. The log and the database folder are expected in dir, beside the
// files of the group. A test may call run() again after changing settings or group, while the
// engine's jobs, the dialog records and restored go on accumulating.
struct Batch {
  ScratchDir dir;
  ExtractionSettings settings;
  FakeEngine engine;
  testing::RecordingRunView view;
  platform::ScriptedDialogs dialogs;
  std::vector<BatchFile> group;
  int restored = 0;

  IntegrationReport run() {
    IntegrationRequest r;
    r.settings = &settings;
    r.gapless = true;
    // The two values differ from each other so that a mix-up between them on the way to the job
    // would show.
    r.ycut_spline_order = 4;
    r.ycut_clip_iterations = 2;
    IntegrationHooks h;
    // Returns the group as it stands when the hook is called, so an empty vector plays a picker
    // closed without a choice.
    h.pick_group = [this] { return group; };
    h.restore_loaded_image = [this] { ++restored; };
    return Integration(r, engine, view, dialogs, h);
  }
};

// Three files, the second without a mask, the third failing in the engine.
TEST(Integration, GroupOfThreeWritesTheLogAndCountsTheProblems) {
  Batch b;
  b.settings.ExtractionScope = kScopeGroup;
  std::filesystem::create_directories(b.dir / "database");
  // One word is enough for the batch to take the mask as present, since the fake engine does not
  // read it. b.fits gets none on purpose.
  write_file(b.dir / "database/apa", "begin");
  write_file(b.dir / "database/apbad", "begin");
  b.group = {file(b.dir / "a.fits", "Vega"), file(b.dir / "b.fits", "Deneb"), file(b.dir / "bad.fits", "Altair")};
  // Sizes unlike the other files' show that each log block prints its own file's numbers; the
  // three-digit 512 also shows that the closing blank follows the number directly.
  b.group[1].header_length = 5760;
  b.group[1].naxis1 = 1024;
  b.group[1].naxis2 = 512;
  const IntegrationReport r = b.run();
  const std::string d = b.dir.path().string();
  // The log opens with the count and a numbered list whose paths start at column 14. Then comes
  // one block per file: number, path, object, sizes and mask name. A problem adds a line to its
  // block, while a.fits, which succeeds, ends at its mask name.
  EXPECT_EQ(read_file(b.dir / "log"),
            " 3 \r\n"
            " 1            " + d + "/a.fits\r\n"
            " 2            " + d + "/b.fits\r\n"
            " 3            " + d + "/bad.fits\r\n"
            " 1 \r\n" + d + "/a.fits\r\nVega\r\n"
            " 2880                        2048          4096 \r\napa\r\n"
            " 2 \r\n" + d + "/b.fits\r\nDeneb\r\n"
            " 5760                        1024          512 \r\napb\r\n"
            "Mask not exists " + d + "/database/apb\r\n"
            " 3 \r\n" + d + "/bad.fits\r\nAltair\r\n"
            " 2880                        2048          4096 \r\napbad\r\n"
            "Extraction failed: order 3 leaves the image\r\n");
  // Only a.fits and bad.fits reach the engine. The assertion stops the test here, because the
  // lines below index into jobs.
  ASSERT_EQ(b.engine.jobs.size(), 2u);
  EXPECT_EQ(b.engine.jobs[0].mask_path, d + "/database/apa");
  EXPECT_EQ(b.engine.jobs[0].object, "Vega");
  EXPECT_TRUE(b.engine.jobs[0].gapless);
  EXPECT_EQ(b.engine.jobs[0].ycut_spline_order, 4);
  EXPECT_EQ(b.engine.jobs[0].ycut_clip_iterations, 2);
  EXPECT_EQ(r.extracted, 1);
  // One file without a mask plus one refused by the engine: both kinds count as failed.
  EXPECT_EQ(r.failed, 2);
  // Once for the whole batch, not once per file, and also when files failed.
  EXPECT_EQ(b.restored, 1);
  // One yield per file, the skipped b.fits included.
  EXPECT_EQ(b.view.yields, 3);
  ASSERT_EQ(b.dialogs.records().size(), 1u);
  EXPECT_EQ(b.dialogs.records()[0].caption, "TELK: Extraction");
  EXPECT_EQ(b.dialogs.records()[0].text,
            "There are extraction problems. Check " + d + "/log\r\n2 of 3 files were not extracted.\r\n"
            "b.fits: Mask not exists " + d + "/database/apb\r\n"
            "bad.fits: Extraction failed: order 3 leaves the image");
}

// A long batch names its first ten failures with their reasons and counts the others.
TEST(Integration, TheClosingMessageNamesTenFailuresAndCountsTheRest) {
  Batch b;
  b.settings.ExtractionScope = kScopeGroup;
  // No database folder is made beforehand, so all twelve files fail for want of a mask.
  for (int i = 1; i <= 12; ++i) b.group.push_back(file(b.dir / ("s" + std::to_string(i) + ".fits"), "Vega"));
  b.run();
  const std::string d = b.dir.path().string();
  std::string want = "There are extraction problems. Check " + d + "/log\r\n12 of 12 files were not extracted.";
  for (int i = 1; i <= 10; ++i)
    want += "\r\ns" + std::to_string(i) + ".fits: Mask not exists " + d + "/database/aps" + std::to_string(i);
  // 12 failures less the 10 named leave 2.
  want += "\r\n... and 2 more.";
  ASSERT_EQ(b.dialogs.records().size(), 1u);
  EXPECT_EQ(b.dialogs.records()[0].text, want);
}

TEST(Integration, AllDoneAndAnEmptyPickerEndsSilently) {
  Batch b;
  b.settings.ExtractionScope = kScopeGroup;
  // An empty group ends the run before the log is opened, a message is shown or the loaded image
  // is restored.
  EXPECT_FALSE(b.run().ran);
  EXPECT_TRUE(b.dialogs.records().empty());
  EXPECT_FALSE(std::filesystem::exists(b.dir / "log"));
  EXPECT_EQ(b.restored, 0);

  std::filesystem::create_directories(b.dir / "database");
  write_file(b.dir / "database/apa", "begin");
  b.group = {file(b.dir / "a.fits", "Vega")};
  b.run();
  // Exactly one record after two runs: the first run added none.
  ASSERT_EQ(b.dialogs.records().size(), 1u);
  EXPECT_EQ(b.dialogs.records()[0].text, "All done");
}

TEST(Integration, ObjectNamesAreAskedFirstOfferingTheLastAnswer) {
  Batch b;
  b.settings.ExtractionScope = kScopeGroup;
  b.group = {file(b.dir / "a.fits", "NoName"), file(b.dir / "b.fits", ""), file(b.dir / "c.fits", "Vega"),
             file(b.dir / "d.fits", "")};
  // Answers are used up in the order of the questions: a.fits gets "HD 1", b.fits is cancelled and
  // d.fits gets an empty text. c.fits already has a name and is not asked about, nor does its
  // "Vega" become the next default.
  b.dialogs.answer_text("HD 1");
  b.dialogs.answer_cancel();
  b.dialogs.answer_text("");
  b.run();
  const auto& rec = b.dialogs.records();
  ASSERT_EQ(rec.size(), 4u);  // three questions and the closing message
  const std::string d = b.dir.path().string();
  EXPECT_EQ(rec[0].text, d + "/a.fits\r\nEnter Object name (to be written in the OUTPUT file)");
  EXPECT_EQ(rec[0].caption, "STAR(OBJECT) name");
  EXPECT_EQ(rec[0].default_text, "NoName");
  EXPECT_EQ(rec[1].default_text, "HD 1");
  EXPECT_EQ(rec[2].text, d + "/d.fits\r\nEnter Object name (to be written in the OUTPUT file)");
  EXPECT_EQ(rec[2].default_text, "NoName");  // the cancelled question gave NoName
  // No masks: nothing extracted, four skips, and "database" was created.
  EXPECT_TRUE(b.engine.jobs.empty());
  EXPECT_TRUE(std::filesystem::is_directory(b.dir / "database"));
  // The line breaks on both sides make this match a whole line, so the answer has replaced
  // "NoName" as the object's name.
  EXPECT_NE(read_file(b.dir / "log").find("\r\nHD 1\r\n"), std::string::npos);
}

TEST(Integration, AFixedMaskServesEveryFileAndNoDatabaseFolderIsMade) {
  Batch b;
  b.settings.ExtractionScope = kScopeCurrent;
  b.settings.UseFixedMask = true;
  write_file(b.dir / "fixed.msk", "CENTRAL,1\r\n");
  // Built by hand because Batch::run() sets neither the loaded image nor the mask path. No group
  // picker or restore hook is given, so the current-image run has to manage without them.
  IntegrationRequest r;
  r.settings = &b.settings;
  r.loaded_image_path = (b.dir / "star.fits").string();
  r.current_mask_path = (b.dir / "fixed.msk").string();
  IntegrationHooks h;
  // Stands in for reading star.fits, which is never created. The entry comes back without a path;
  // the job's image path below has to come from loaded_image_path.
  h.read_header = [](const std::string&) {
    BatchFile f;
    f.object = "Vega";
    f.header_length = 2880;
    f.naxis1 = 100;
    f.naxis2 = 50;
    f.bscale = 0;
    return std::optional<BatchFile>(f);
  };
  Integration(r, b.engine, b.view, b.dialogs, h);
  ASSERT_EQ(b.engine.jobs.size(), 1u);
  EXPECT_EQ(b.engine.jobs[0].mask_path, (b.dir / "fixed.msk").string());
  EXPECT_EQ(b.engine.jobs[0].image_path, (b.dir / "star.fits").string());
  EXPECT_FALSE(std::filesystem::exists(b.dir / "database"));
  // A fixed mask is logged by its file name with the extension, where the other batches log "ap"
  // and the stem.
  EXPECT_NE(read_file(b.dir / "log").find("\r\nfixed.msk\r\n"), std::string::npos);
}

TEST(Integration, AnUnwritableLogIsNamedInTheClosingMessage) {
  Batch b;
  b.settings.ExtractionScope = kScopeGroup;
  std::filesystem::create_directories(b.dir / "log");  // a folder where the log file should be
  b.group = {file(b.dir / "a.fits", "Vega")};
  const IntegrationReport r = b.run();
  EXPECT_FALSE(r.log_written);
  const std::string d = b.dir.path().string();
  // With no log to consult, the first line drops its "Check" part and the last line names the log
  // instead. A batch of one takes the singular "file was".
  EXPECT_EQ(b.dialogs.records().back().text, "There are extraction problems.\r\n1 of 1 file was not extracted.\r\n"
                                             "a.fits: Mask not exists " + d + "/database/apa\r\n"
                                             "The log " + d + "/log could not be written.");
}

// Builds a tilt file: two counts as text, each padded with blanks to 40 bytes, then 4-byte
// integers, lowest byte first. The number of values is separate from orders times pixels so that a
// test can cut the table short.
std::string tilt_file(int orders, int pixels, int values, const std::string& tail = "") {
  std::string s = std::to_string(orders);
  s.resize(40, ' ');
  std::string p = std::to_string(pixels);
  p.resize(40, ' ');
  s += p;
  for (int i = 0; i < values; ++i) {
    // Values run -3, 997, 1997 and so on. The unsigned cast gives -3 its two's complement bytes FD
    // FF FF FF and keeps the shifts well defined.
    const std::uint32_t v = static_cast<std::uint32_t>(i * 1000 - 3);
    for (int k = 0; k < 4; ++k) s += static_cast<char>((v >> (8 * k)) & 0xFF);
  }
  return s + tail;
}

TEST(TiltSolution, ReadsTheTableAndRefusesBadFiles) {
  ScratchDir dir;
  // 2 orders of 3 pixels need 6 values; whatever follows them is ignored.
  write_file(dir / "ok.tilt-fds", tilt_file(2, 3, 6, "surplus of an older, longer file"));
  auto ok = ReadTiltSolution(dir / "ok.tilt-fds");
  ASSERT_TRUE(ok.ok()) << ok.message();
  EXPECT_EQ(ok->order_count, 2);
  EXPECT_EQ(ok->pixel_count, 3);
  // Arguments are pixel, then order, both from 1, with pixels running fastest in the file. at(1,
  // 2) is therefore the fourth value, 3 * 1000 - 3 = 2997, and at(3, 2) the sixth, 4997.
  EXPECT_EQ(ok->at(1, 1), -3);
  EXPECT_EQ(ok->at(3, 1), 1997);
  EXPECT_EQ(ok->at(1, 2), 2997);
  EXPECT_EQ(ok->at(3, 2), 4997);
  struct Bad {
    const char* name;
    // A std::string, since the tables contain zero bytes at which a C string would end.
    std::string bytes;
  } bad[] = {{"short", tilt_file(2, 3, 5)}, {"zero", tilt_file(0, 3, 0)}, {"big", tilt_file(40000, 1, 0)},
             {"text", "abc" + std::string(117, ' ')}, {"head", "12"}};
  for (const auto& c : bad) {
    SCOPED_TRACE(c.name);
    write_file(dir / c.name, c.bytes);
    EXPECT_FALSE(ReadTiltSolution(dir / c.name).ok());
  }
  EXPECT_FALSE(ReadTiltSolution(dir / "missing").ok());
}

TEST(Integration, AnIncorrectTiltFileStopsTheBatchBeforeAnyQuestion) {
  Batch b;
  b.settings.ExtractionScope = kScopeGroup;
  write_file(b.dir / "t.tilt-fds", tilt_file(2, 3, 1));
  b.settings.TiltSolutionPath = (b.dir / "t.tilt-fds").string();
  // The empty object would normally raise a question. The single record below is the tilt message,
  // so the file was refused before any asking.
  b.group = {file(b.dir / "a.fits", "")};
  EXPECT_FALSE(b.run().ran);
  ASSERT_EQ(b.dialogs.records().size(), 1u);
  EXPECT_EQ(b.dialogs.records()[0].text.substr(0, 28), "Incorrect Tilt Solution file");
  EXPECT_FALSE(std::filesystem::exists(b.dir / "log"));

  // The same path now holds all 6 values, and the second run has to read it afresh.
  write_file(b.dir / "t.tilt-fds", tilt_file(2, 3, 6));
  std::filesystem::create_directories(b.dir / "database");
  write_file(b.dir / "database/apa", "begin");
  b.group[0].object = "Vega";
  b.run();
  ASSERT_EQ(b.engine.jobs.size(), 1u);
  // Looked at after the run has returned, so this check needs the solution to outlive the call.
  ASSERT_NE(b.engine.jobs[0].tilt, nullptr);
  EXPECT_EQ(b.engine.jobs[0].tilt->pixel_count, 3);
}

}  // namespace
}  // namespace telk::extraction
