#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "common/atomic_file.hpp"
#include "common/spectrum_pair.hpp"
#include "imagebench/shell/image_session.hpp"
#include "imagebench/shell/tests/shell_fakes.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "tools/testsupport/kill_trials.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::imagebench {
namespace {

using telk::testing::read_file;
using telk::testing::run_python;
using telk::testing::ScratchDir;
using telk::testing::write_file;
using testing::CannedHeaders;
using testing::card;
using testing::FakeDisplay;
using testing::header_block;

// A 16-bit image of 3 columns and 2 rows with BZERO 32768, saved as 32-bit floats.
class SaveImageTest : public ::testing::Test {
 protected:
  SaveImageTest() : session(dialogs, headers, display, settings) {
    settings.ini_path = dir / "telk.ini";
    source = (dir / "a.fits").string();
    header = header_block({"SIMPLE  =                    T", "BITPIX  =                   16 / bits",
                           "NAXIS   =                    2", "NAXIS1  =                    3",
                           "NAXIS2  =                    2", "BZERO   =                32768",
                           "BSCALE  =                    1", "OBJECT  = 'Vega'"});
    write_file(source, header + std::string(2880, '\0'));
    HeaderFacts f;
    f.accepted = true;
    f.header_length = 2880;
    f.naxis1 = 3;
    f.naxis2 = 2;
    f.bitpix = 16;
    f.bzero = 32768;
    f.object = "Vega";
    headers.facts[source] = f;
    // Values in memory: the stored integers plus BZERO.
    display.file_pixel = [](int c, int r) { return static_cast<float>(32768 - 7 + c + 10 * r); };
  }

  void load(bool rotate, bool native) {
    settings.TranImage = rotate;
    settings.SwapByte = native;
    session.run_load_dialog = [&](LoadDialog& d) { ASSERT_TRUE(d.load_path(source)); };
    session.load_image();
  }

  // The expected data unit: stored value of (column, row) = -7 + c + 10 r, in the file's order.
  static std::string expected_data(bool big_endian) {
    std::string data;
    for (int r = 1; r <= 2; ++r)
      for (int c = 1; c <= 3; ++c) {
        auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(-7 + c + 10 * r));
        unsigned char b[4];
        for (int k = 0; k < 4; ++k) b[k] = static_cast<unsigned char>(bits >> (big_endian ? 24 - 8 * k : 8 * k));
        data.append(reinterpret_cast<const char*>(b), 4);
      }
    data.resize(2880, '\0');
    return data;
  }

  std::string expected_header() const {
    std::string h = header;
    h.replace(80, 80, card("BITPIX  =                  -32 / bits"));
    return h;
  }

  ScratchDir dir;
  platform::ScriptedDialogs dialogs;
  CannedHeaders headers;
  FakeDisplay display;
  WorkbenchSettings settings;
  ImageSession session;
  std::string source;
  std::string header;
};

TEST_F(SaveImageTest, BigEndianFileIsTheHeaderWithBitpixMinus32AndTheStoredValues) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  for (bool rotate : {false, true}) {
    SCOPED_TRACE(rotate ? "rotated" : "as is");
    load(rotate, true);
    const auto out = dir / (rotate ? "rot.fits" : "plain.fits");
    dialogs.answer_path(out);
    session.save_as();
    const auto& rec = dialogs.records().back();
    EXPECT_EQ(rec.kind, platform::DialogKind::SaveFile);
    EXPECT_EQ(rec.filter, "All Files (*.*)|*.*|FITS Files(*.fits)|*.fits");
    EXPECT_EQ(rec.filter_index, 2);
    const std::string bytes = read_file(out);
    ASSERT_EQ(bytes.size(), 5760u);
    EXPECT_EQ(bytes.substr(0, 2880), expected_header());
    EXPECT_EQ(bytes.substr(2880), expected_data(true));

    // astropy applies the copied BZERO and gets the values that were in memory, in the file's own axes.
    const auto py = run_python(
        "import sys\nfrom astropy.io import fits\nh = fits.open(sys.argv[1])[0]\n"
        "print(h.header['BITPIX'], h.header['NAXIS1'], h.header['NAXIS2'], h.header['BZERO'])\n"
        "print(' '.join('%g' % v for v in h.data.ravel()))\n",
        {out.string()});
    ASSERT_EQ(py.exit_code, 0) << py.err;
    EXPECT_EQ(py.out, "-32 3 2 32768\n32772 32773 32774 32782 32783 32784\n");
  }
}

TEST_F(SaveImageTest, LittleEndianOnRequest) {
  load(false, false);
  dialogs.answer_path(dir / "le.fits");
  session.save_as();
  const std::string bytes = read_file(dir / "le.fits");
  ASSERT_EQ(bytes.size(), 5760u);
  EXPECT_EQ(bytes.substr(2880), expected_data(false));
}

TEST_F(SaveImageTest, RefusalsAndFailuresAreReported) {
  session.save_as();
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"ERROR: No Image loaded!"});
  load(false, true);
  dialogs.answer_cancel();
  session.save_as();
  EXPECT_EQ(dialogs.texts().size(), 1u);
  // A folder that does not exist: the file is not written and the user is told.
  dialogs.answer_path(dir / "missing" / "x.fits");
  session.save_as();
  ASSERT_EQ(dialogs.texts().size(), 2u);
  EXPECT_NE(dialogs.texts()[1].find("missing/x.fits"), std::string::npos) << dialogs.texts()[1];
  EXPECT_FALSE(std::filesystem::exists(dir / "missing" / "x.fits"));
}

// The image's file changed on disk after it was loaded, so the bytes copied as its header are not that header
// any more: nothing is written, and a file of the chosen name stays as it was.
TEST_F(SaveImageTest, AHeaderChangedOnDiskLeavesAnExistingTargetAsItWas) {
  std::string all_cards;
  for (int k = 0; k < 40; ++k) all_cards += card("COMMENT " + std::to_string(k));
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"no END within the header length",
       card("SIMPLE  =                    T") + card("BITPIX  =                   16") + all_cards},
      {"no BITPIX card", header_block({"SIMPLE  =                    T", "NAXIS   =                    2"}) +
                             std::string(2880, '\0')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(source, header + std::string(2880, '\0'));
    load(false, true);
    write_file(source, c.bytes);
    const auto out = dir / "old.fits";
    write_file(out, "the user's earlier file");
    const std::size_t before = dialogs.texts().size();
    dialogs.answer_path(out);
    session.save_as();
    ASSERT_EQ(dialogs.texts().size(), before + 1);
    EXPECT_NE(dialogs.texts().back().find("nothing was written"), std::string::npos) << dialogs.texts().back();
    EXPECT_EQ(read_file(out), "the user's earlier file");
  }
}

// Saved over its own file (by its name or through a symbolic link), the image is then read by reRead as the file
// now is: 32-bit floats. Saved under a second hard link, the link becomes a new file and the image's file keeps
// its 16-bit data, which reRead still reads as such.
TEST_F(SaveImageTest, SavedOverItsOwnFileReReadReadsTheFloats) {
  const struct {
    const char* how;
    std::int16_t bitpix_after;
  } cases[] = {{"same name", -32}, {"symbolic link", -32}, {"hard link", 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    const std::string original = header + std::string(2880, '\0');
    write_file(source, original);
    const auto alias = dir / "alias.fits";
    std::filesystem::remove(alias);
    std::filesystem::path target = source;
    if (std::string(c.how) == "symbolic link") {
      std::filesystem::create_symlink(source, alias);
      target = alias;
    } else if (std::string(c.how) == "hard link") {
      std::filesystem::create_hard_link(source, alias);
      target = alias;
    }
    load(false, true);
    const std::size_t reads = display.requests.size();
    dialogs.answer_path(target);
    session.save_as();
    EXPECT_TRUE(dialogs.texts().empty()) << dialogs.transcript();
    EXPECT_EQ(read_file(target), expected_header() + expected_data(true));
    EXPECT_EQ(read_file(source), c.bitpix_after == -32 ? expected_header() + expected_data(true) : original);
    session.reread();
    ASSERT_EQ(display.requests.size(), reads + 1);
    EXPECT_EQ(display.requests.back().bitpix, c.bitpix_after);
    EXPECT_EQ(display.requests.back().header_length, 2880);
    EXPECT_EQ(display.requests.back().bzero, 32768);
  }
}

// A square frame read as it is, then "Load Config" brings TranImage=True: the saved data keep the orientation of
// the header's axes (the image in memory was never transposed), in the byte order the settings now ask for.
TEST_F(SaveImageTest, TransposeFlagChangedAfterReadingDoesNotTurnTheSavedImage) {
  const std::string square = (dir / "sq.fits").string();
  const std::string h = header_block({"SIMPLE  =                    T", "BITPIX  =                   16",
                                      "NAXIS   =                    2", "NAXIS1  =                    2",
                                      "NAXIS2  =                    2"});
  write_file(square, h + std::string(2880, '\0'));
  HeaderFacts f;
  f.accepted = true;
  f.header_length = 2880;
  f.naxis1 = 2;
  f.naxis2 = 2;
  f.bitpix = 16;
  headers.facts[square] = f;
  display.file_pixel = [](int c, int r) { return static_cast<float>(c + 10 * r); };
  settings.TranImage = false;
  session.run_load_dialog = [&](LoadDialog& d) { ASSERT_TRUE(d.load_path(square)); };
  session.load_image();
  settings.TranImage = true;
  settings.SwapByte = false;
  dialogs.answer_path(dir / "out.fits");
  session.save_as();
  EXPECT_TRUE(dialogs.texts().empty()) << dialogs.transcript();
  const std::string bytes = read_file(dir / "out.fits");
  ASSERT_EQ(bytes.size(), 5760u);
  // File order, first index fastest: (1,1) 11, (2,1) 12, (1,2) 21, (2,2) 22, little-endian.
  std::string data;
  for (float v : {11.0F, 12.0F, 21.0F, 22.0F}) {
    const auto bits = std::bit_cast<std::uint32_t>(v);
    for (int k = 0; k < 4; ++k) data.push_back(static_cast<char>((bits >> (8 * k)) & 0xFF));
  }
  EXPECT_EQ(bytes.substr(2880, 16), data);
}

// BLANK names the null value of integer pixels and is not allowed with 32-bit floats, and CHECKSUM and DATASUM
// describe the old data: the saved copy of a 16-bit header has blank cards in their places (same header length,
// every other card as it was), and fitsverify passes the file (a warning fails it).
TEST_F(SaveImageTest, BlankCardOfIntegerDataIsNotCarriedIntoTheFloats) {
  TELK_REQUIRE_PEER("fitsverify");
  header = header_block({"SIMPLE  =                    T", "BITPIX  =                   16",
                         "NAXIS   =                    2", "NAXIS1  =                    3",
                         "NAXIS2  =                    2", "BLANK   =               -32768 / null value",
                         "BZERO   =                32768", "OBJECT  = 'Vega'",
                         "CHECKSUM= 'ZaGcZZFZZaFZZZFZ'   / HDU checksum", "DATASUM = '0       '"});
  write_file(source, header + std::string(2880, '\0'));
  load(false, true);
  const auto out = dir / "blank.fits";
  dialogs.answer_path(out);
  session.save_as();
  ASSERT_TRUE(dialogs.texts().empty()) << dialogs.transcript();
  const std::string bytes = read_file(out);
  ASSERT_EQ(bytes.size(), 5760u);
  std::string expected = header;
  expected.replace(80, 80, card("BITPIX  =                  -32"));
  for (int n : {5, 8, 9}) expected.replace(static_cast<std::size_t>(n) * 80, 80, std::string(80, ' '));
  EXPECT_EQ(bytes.substr(0, 2880), expected);
  EXPECT_EQ(bytes.substr(2880), expected_data(true));
  const auto v = telk::testing::run({"fitsverify", "-q", out.string()});
  EXPECT_NE(v.out.find("OK:"), std::string::npos) << v.out << v.err;
}

// Save As over a spectrum (s.fits with its FDS file) while a pair writer of it is held between its renames, 20
// trials: the save waits for the pair and its file stands after the pair writer's change, or it refuses naming the
// file; never "saved" with the image gone under the pair writer's spectrum.
TEST_F(SaveImageTest, SaveAsOverASpectrumBesideAHeldPairWriterWaitsForThePair) {
  load(false, true);
  const std::filesystem::path spectrum = dir / "s.fits", fds = dir / "s.fds";
  const std::string saved = expected_header() + expected_data(true);
  int written = 0;
  for (int trial = 1; trial <= 20; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    write_file(spectrum, header_block({"SIMPLE  =                    T", "BITPIX  =                  -32",
                                       "NAXIS   =                    1", "NAXIS1  =                    4",
                                       "PAIRGEN =                    0"}) +
                             std::string(2880, '\0'));
    write_file(fds, std::string(16, '\1'));
    const std::string other = header_block({"SIMPLE  =                    T", "BITPIX  =                  -32",
                                            "NAXIS   =                    1", "NAXIS1  =                    4",
                                            "PAIRGEN =                    1"}) +
                              std::string(2880, '\0');
    telk::testing::StalledPairWriter writer([&] {
      const PairRewrite held(spectrum, fds);
      return static_cast<bool>(replace_spectrum_and_fds(held, spectrum, fds, std::string(16, '\2'),
                                                        [&](const std::filesystem::path& pending) {
                                                          return write_file_atomically(pending, other);
                                                        }));
    });
    TELK_REQUIRE(writer.stalled(), telk::testing::kNoProcessTracing);
    const std::size_t said_before = dialogs.texts().size();
    const telk::testing::BesideHeld run = telk::testing::run_beside_held(
        [&] {
          dialogs.answer_path(spectrum);
          session.save_as();
          const std::vector<std::string> texts = dialogs.texts();
          if (texts.size() == said_before) return 0;
          return texts.back().find(spectrum.string()) != std::string::npos ? 1 : 2;
        },
        dir.path().string(), [&] { return writer.release(); });
    ASSERT_TRUE(run.other_done) << "the pair writer did not finish its change";
    ASSERT_TRUE(run.exit_code == 0 || run.exit_code == 1) << "the save: " << run.exit_code;
    if (run.exit_code == 0) {
      ++written;
      EXPECT_TRUE(read_file(spectrum) == saved) << "the save said nothing, but the image is lost under the pair "
                                                   "writer's spectrum";
    } else {
      EXPECT_TRUE(read_file(spectrum) == other) << "refused, and the pair writer's change is lost";
    }
    const ReadSpectrumPair pair(spectrum);
    EXPECT_TRUE(pair) << pair.problem();
  }
  EXPECT_GT(written, 0);
}

}  // namespace
}  // namespace telk::imagebench
