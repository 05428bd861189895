// The launcher's decision for command lines and files, and the program starting the workbench beside itself.
#include "companions/telk/launcher.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tools/testsupport/test_support.hpp"

namespace tl = telk::launcher;
namespace tt = telk::testing;
namespace fs = std::filesystem;
using Args = std::vector<std::string>;

namespace {

// One header card: the text cut or filled with blanks to exactly 80 characters.
std::string card(const std::string& text) {
  std::string c = text.substr(0, 80);
  c.resize(80, ' ');
  return c;
}

// A FITS file in memory: the cards, END unless it is to be left out, blanks up to a full 2880-byte
// block, and one block of zeros as data.
std::string fits(const Args& cards, bool with_end = true) {
  std::string h;
  for (const auto& c : cards) h += card(c);
  if (with_end) h += card("END");
  // Rounds up to whole blocks: six cards are 480 bytes, (480 + 2879) / 2880 is 1, so the header
  // becomes 2880 bytes.
  h.resize((h.size() + 2879) / 2880 * 2880, ' ');
  return h + std::string(2880, '\0');
}

// Header cards of a two-dimensional frame. The value of NAXIS2 is passed as text so that a test
// can also put a quoted value there.
Args image(const std::string& naxis2) {
  return {"SIMPLE  =                    T", "BITPIX  =                   16", "NAXIS   =                    2",
          "NAXIS1  =                 2048", "NAXIS2  = " + naxis2};
}

}  // namespace

TEST(Launcher, SplitsAtCommaTabBlankAndQuote) {
  EXPECT_EQ(tl::split_arguments("\"/d/a.fits\""), Args{"/d/a.fits"});
  // The semicolon does not separate, so this stays one name.
  EXPECT_EQ(tl::split_arguments("a.fits;b.fits"), Args{"a.fits;b.fits"});
  // Mixed runs of separators count as one, and those at the start give no empty argument.
  EXPECT_EQ(tl::split_arguments(" a ,\t\"b\"  c"), (Args{"a", "b", "c"}));
  EXPECT_EQ(tl::split_arguments(" , \" \t"), Args{});
  EXPECT_EQ(tl::split_arguments("1 2 3 4", 3), (Args{"1", "2", "3"}));
}

TEST(Launcher, DecidesByNaxis2AndArguments) {
  tt::ScratchDir dir;
  // Writes a file into the scratch folder and returns its full path, ready to be used as an
  // argument.
  auto put = [&dir](const std::string& name, const std::string& bytes) {
    tt::write_file(dir / name, bytes);
    return (dir / name).string();
  };
  // This frame and the next lie on the two sides of the limit: 201 exceeds 200, 200 does not.
  const std::string frame = put("frame.fits", fits(image("                  201")));
  const std::string row200 = put("row200.fits", fits(image("                  200")));
  const std::string spectrum =
      put("spec.fits", fits({"SIMPLE  =                    T", "BITPIX  =                  -32",
                             "NAXIS   =                    1", "NAXIS1  =                 5000"}));
  const std::string quoted = put("quoted.fits", fits(image("'4096'")));
  // The two cubes both have NAXIS2 = 300; the second lacks NAXIS3, which makes its header unusable
  // and sends it to telk-fits.
  const std::string cube = put("cube.fits", fits({"SIMPLE  =                    T", "BITPIX  =                  -32",
                                                 "NAXIS   =                    3", "NAXIS1  =                  300",
                                                 "NAXIS2  =                  300", "NAXIS3  =                    2"}));
  const std::string cube_no3 = put("cube3.fits", fits({"SIMPLE  =                    T", "NAXIS   =                    3",
                                                      "NAXIS1  =                  300", "NAXIS2  =                  300"}));
  const std::string ascii = put("table.txt", "4000.0 1.0\r\n4000.1 0.9\r\n");
  // The name does not end in .fits: the content decides, not the extension.
  const std::string spectrum200 = put("old.200", fits(image("                  500")));
  // NAXIS2 stands before NAXIS, and NAXIS2X begins with the same letters; the 900 of NAXIS2 has to
  // be the value found.
  const std::string mid = put("mid.fits", fits({"SIMPLE  =                    T", "NAXIS2  =                  900",
                                               "NAXIS   =                    2", "NAXIS2X =                    1",
                                               "NAXIS1  =                  900"}));
  struct Case {
    Args argv;
    tl::Decision::Action action;
    std::string program;
    Args started;
  };
  using A = tl::Decision::Action;
  // Rows that fail still name telk-fits, because decide() sets the program before it looks at the
  // file. "with blank.fits" does not exist and yet starts: the blank makes two arguments of it,
  // which are passed on as received without an existence test. The folder itself exists but cannot
  // be read as a file, so it fails. A comma and a quote alone leave no argument and give the
  // explanation.
  const Case cases[] = {
      {{frame}, A::Start, "telk95", {frame}},
      {{row200}, A::Start, "telk-fits", {row200}},
      {{spectrum}, A::Start, "telk-fits", {spectrum}},
      {{quoted}, A::Start, "telk-fits", {quoted}},  // a value in apostrophes reads 0
      {{cube}, A::Start, "telk95", {cube}},
      {{cube_no3}, A::Start, "telk-fits", {cube_no3}},
      {{ascii}, A::Start, "telk-fits", {ascii}},
      {{spectrum200}, A::Start, "telk95", {spectrum200}},
      {{mid}, A::Start, "telk95", {mid}},
      {{"\"" + frame + "\""}, A::Start, "telk95", {frame}},  // quotes are taken off
      {{dir.path().string() + "/*.fits"}, A::Start, "telk-fits", {dir.path().string() + "/*.fits"}},
      {{dir.path().string() + "/fr?me.fits"}, A::Start, "telk-fits", {dir.path().string() + "/fr?me.fits"}},
      {{frame + ";" + row200}, A::Fail, "telk-fits", {frame + ";" + row200}},  // one name, and no such file
      {{frame, row200}, A::Start, "telk-fits", {frame, row200}},
      {{dir.path().string() + "/with blank.fits"}, A::Start, "telk-fits", {dir.path().string() + "/with blank.fits"}},
      {{(dir / "missing.fits").string()}, A::Fail, "telk-fits", {(dir / "missing.fits").string()}},
      {{}, A::Explain, "", {}},
      {{" , ", "\""}, A::Explain, "", {}},
      {{dir.path().string()}, A::Fail, "telk-fits", {dir.path().string()}},
  };
  for (const auto& c : cases) {
    // front() must not be called on an empty vector, hence the placeholder for the row without
    // arguments.
    SCOPED_TRACE(c.argv.empty() ? "(none)" : c.argv.front());
    tl::Decision d = tl::decide(c.argv);
    EXPECT_EQ(d.action, c.action);
    EXPECT_EQ(d.program, c.program);
    EXPECT_EQ(d.arguments, c.started);
    // A failing decision carries its reason as a message, so the list is required to be empty for
    // the other rows only.
    if (c.action != A::Fail) {
      EXPECT_TRUE(d.messages.empty());
    }
  }
  // More than 100 arguments: all of them still go to telk-fits.
  Args many;
  // The splitter stops at 100, but its result serves here just to see that there are at least two;
  // the list passed on is the one received, all 120 names.
  for (int i = 0; i < 120; ++i) many.push_back("f" + std::to_string(i) + ".fits");
  EXPECT_EQ(tl::decide(many).arguments, many);
}

TEST(Launcher, FileWithoutEndIsReportedAndGoesToTelkFits) {
  tt::ScratchDir dir;
  // NAXIS2 = 900 would mean telk95 if the header were usable; without END the value is not taken
  // into account.
  tt::write_file(dir / "noend.fits", fits(image("                  900"), false));
  tl::Decision d = tl::decide({(dir / "noend.fits").string()});
  EXPECT_EQ(d.program, "telk-fits");
  ASSERT_EQ(d.messages.size(), 1u);
  // The file has two blocks of 2880 bytes, which is 72 cards of 80; the count in the message is
  // one more than that.
  EXPECT_EQ(d.messages[0], (dir / "noend.fits").string() + " END keyword ? 73");
}

namespace {

// A stand-in workbench beside a copy of the launcher: it writes the arguments it got, one a line.
void put_fake_program(const fs::path& folder, const std::string& name) {
  const fs::path script = folder / name;
  // The script writes to a ".part" file and then renames it. A rename within one folder puts the
  // complete file in place at once, so the waiting test cannot read a half-written list. "$@" with
  // one printf line per argument keeps the arguments apart.
  tt::write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + (folder / (name + ".started")).string() + ".part\"\n"
                         "mv \"" + (folder / (name + ".started")).string() + ".part\" \"" +
                         (folder / (name + ".started")).string() + "\"\n");
  ::chmod(script.c_str(), 0755);
}

// The arguments the stand-in got, once it has written them (at most two minutes, against a hang).
std::string wait_for_file(const fs::path& file) {
  // The launcher returns without waiting for the workbench, so the file may appear after run() is
  // back. 4800 rounds of 25 ms make the two minutes.
  for (int i = 0; i < 4800 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  return fs::exists(file) ? tt::read_file(file) : std::string("<not started>");
}

}  // namespace

TEST(Launcher, ProgramStartsTheWorkbenchBesideItself) {
  tt::ScratchDir dir;
  const fs::path bin = dir / "bin";
  fs::create_directories(bin);
  // The launcher looks for workbenches in the folder of its own executable, so it is copied to a
  // folder where the test decides what is installed. At first that is telk95 alone.
  fs::copy_file(tt::built_program("telk"), bin / "telk");
  put_fake_program(bin, "telk95");
  // 2048 rows call for telk95, 40 rows for telk-fits.
  tt::write_file(dir / "frame.fits", fits(image("                 2048")));
  tt::write_file(dir / "spec.fits", fits(image("                   40")));
  // A telk95 in the data folder must never be the one started.
  put_fake_program(dir.path(), "telk-fits");

  // The working folder is the data folder, not the launcher's, so the relative name resolves there
  // and bin is found through the program's own location.
  auto r = tt::run({(bin / "telk").string(), "frame.fits"}, dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The name arrives as it was typed, not made absolute.
  EXPECT_EQ(wait_for_file(bin / "telk95.started"), "frame.fits\n");

  // telk-fits is needed but so far exists in the working folder only, not in bin: the launcher has
  // to report it as not installed instead of running that one.
  r = tt::run({(bin / "telk").string(), "spec.fits"}, dir.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "telk: telk-fits is not installed (" + (bin / "telk-fits").string() + ")\n");
  EXPECT_FALSE(fs::exists(dir / "telk-fits.started"));

  put_fake_program(bin, "telk-fits");
  // On its own frame.fits would open in telk95; with two names the list goes to telk-fits
  // unexamined and in the given order.
  r = tt::run({(bin / "telk").string(), "spec.fits", "frame.fits"}, dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(wait_for_file(bin / "telk-fits.started"), "spec.fits\nframe.fits\n");

  // Without arguments the explanation goes to standard error with status 2, its lines ended by LF
  // although explanation() joins them with CR LF.
  r = tt::run({(bin / "telk").string()}, dir.path());
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err,
            "TELK runs either TELK-FITS or TELK95 depending on the type of file to be loaded. \n"
            "\n"
            "ASCII FILES: it always runs TELK-FITS \n"
            " FITS-FILES: TELK95 runs when NAXIS2>200, otherwise it runs TELK-FITS \n");
  // Standard output stays empty here; it carries the text when help is asked for.
  EXPECT_EQ(r.out, "");
}
