// The dispersion workshop commands: approach of all orders from a marks file, FDS save and load, the WAVE file
// (fitsverify and astropy read it), the marks list file, the marks information step and vacuum/air conversion
// against IRAF's own ThAr line lists.
#include "specbench/processing/dispersion_workshop.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "common/fits_header.hpp"
#include "common/multispec_wcs.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/files/fits_header_access.hpp"
#include "specbench/files/group_files.hpp"
#include "specbench/files/marks_files.hpp"
#include "specbench/files/spectrum_loader.hpp"
#include "specbench/files/spectrum_record.hpp"
#include "specbench/shell/divide_dialog.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/fixed_clock.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using telk::testing::read_file;
using telk::testing::value_card;
using telk::testing::write_file;

// Goes into every workshop's clock and into the reference writer of the card by card test, so
// bytes and time stamps compare without regard to the real time. The WAVE test expects it as
// "03-14-2026 21:05".
std::tm workshop_write_time() { return telk::testing::calendar_time(2026, 3, 14, 21, 5); }

// Gives Angstroms for 1-based order and pixel. Records hold integers of 0.0001 A, so callers
// multiply by 1e4 and round: scale(2, 4) = 4600.160016 is stored as 46001600. The quadratic term
// keeps the scale from being a straight line.
double scale(int order, int pixel) { return 4000.0 + 300.0 * order + 0.04 * pixel + 1e-6 * pixel * pixel; }

// Each test gets a fresh scratch folder, record set and dialog script, with the workshop's hooks
// wired to them. A test usually calls load(), queues the dialog answers, runs one command, and
// then compares the dialog transcript, the record and the files on disk.
class Workshop : public ::testing::Test {
 protected:
  telk::testing::ScratchDir dir;
  SpectrumSlots records;
  // Passed to the loader, which load() relies on to set it, so rec() is usable only after a load.
  // Tests that load repeatedly put it back to -1 together with a new record set.
  int16_t slot = -1;
  platform::ScriptedDialogs dialogs;
  DispersionWorkshop ws;
  // Keeps each busy call in order, so {true, false} shows both that the command switched the state
  // off again and that it did so once.
  std::vector<bool> busy;
  int repaints = 0;

  void SetUp() override {
    ws.dialogs = &dialogs;
    ws.now = workshop_write_time;
    ws.set_busy = [this](bool b) { busy.push_back(b); };
    ws.repaint = [this] { ++repaints; };
  }

  // A loaded spectrum of orders x pixels, optionally with WAT2 cards of its scale, wavelengths set to scale().
  void load(int pixels, int orders, bool with_wat = false, const std::vector<std::string>& extra = {},
            const std::string& name = "lamp.fits") {
    std::vector<std::string> cards = {value_card("SIMPLE", "T"), value_card("BITPIX", "-32"), value_card("NAXIS", "2"),
                                      value_card("NAXIS1", std::to_string(pixels)),
                                      value_card("NAXIS2", std::to_string(orders)), "OBJECT  = 'lamp'"};
    // Extra cards stand after OBJECT and before WAT2_001, in the order given, so a test can choose
    // which shift cards the header has before the command runs.
    cards.insert(cards.end(), extra.begin(), extra.end());
    if (with_wat) {
      // The text describes spec1 alone, however many orders there are. That is enough here,
      // because the wavelengths the tests compare are set at the end of load() and do not come
      // from this card.
      cards.push_back("WAT2_001= 'wtype=multispec spec1 = \"1 1 0 4300. .04 " + std::to_string(pixels) + " 0. 1. 2.\"'");
    }
    std::string bytes = telk::testing::header(cards);
    // Pixel p of order o holds 1000 o + p, so order 2, pixel 3 is 2003 and no two pixels share a
    // value while rows are shorter than 1000.
    for (int o = 1; o <= orders; ++o)
      for (int p = 1; p <= pixels; ++p) telk::testing::put_float(bytes, static_cast<float>(o * 1000 + p));
    // FITS files are made of 2880-byte blocks. The division rounds up: 2928 bytes become 5760,
    // while a size that is already a multiple stays as it is.
    bytes.resize((bytes.size() + 2879) / 2880 * 2880, '\0');
    write_file(dir / name, bytes);
    records.append_slot();
    SpectrumLoadContext c;
    c.show = [](std::string_view) {};
    // A failed ASSERT in a helper leaves only the helper: the test body goes on, with the
    // wavelengths below not set.
    ASSERT_TRUE(LoadFitsSpectrum(records, slot, dir / name, c));
    // Only the record in memory takes this scale; the file keeps what its header says. A command
    // that saves wavelengths therefore has something to write that the file does not hold yet.
    for (int o = 1; o <= orders; ++o)
      for (int p = 1; p <= pixels; ++p) rec().Wavelength(p, o) = static_cast<int32_t>(std::lround(scale(o, p) * 1e4));
  }
  SpectrumRecord& rec() { return records.record(slot); }
};

// A polynomial of degree 3 has four coefficients, so four marks are just enough for order 1 and
// five are ample for order 3. The two marks of order 2 cannot fix it, and that order must keep its
// wavelengths.
TEST_F(Workshop, ApproachAllOrdersFitsOnlyOrdersWithEnoughMarks) {
  load(200, 3);
  const auto dcm = dir / "lamp.dcm";
  // Order 1: four marks on a cubic (out of X order); order 2: two marks; order 3: five marks.
  auto cubic = [](int o, double x) { return 5000.0 + 100 * o + 0.05 * x + 3e-6 * x * x - 1e-8 * x * x * x; };
  const std::vector<float> x1 = {150, 10, 90, 199}, x2 = {20, 40}, x3 = {1, 50, 100, 150, 200};
  auto ys = [&](int o, const std::vector<float>& xs) {
    std::vector<float> y;
    for (float x : xs) y.push_back(static_cast<float>(cubic(o, x)));
    return y;
  };
  // The three calls name the same marks file, and the fit later finds the marks of orders 1 and 3
  // in it, so a write for one order must leave those of the others in place.
  ASSERT_TRUE(WriteOrderMarksFile(dcm, records, slot, 1, 4, x1, ys(1, x1)));
  ASSERT_TRUE(WriteOrderMarksFile(dcm, records, slot, 2, 2, x2, ys(2, x2)));
  ASSERT_TRUE(WriteOrderMarksFile(dcm, records, slot, 3, 5, x3, ys(3, x3)));
  // Taken before the command as a witness for order 2, which has too few marks for the requested
  // degree.
  const int32_t before = rec().Wavelength(77, 2);
  // Differs from the offered default of "1", so the close match to a cubic below also shows that
  // the typed degree is the one used.
  dialogs.answer_text("3");
  ApproachAllOrders(records, slot, dcm, 30, ws);
  ASSERT_EQ(dialogs.records().size(), 1u) << dialogs.transcript();
  EXPECT_EQ(dialogs.records()[0].text, "Input degree of the approaching polynom ");
  EXPECT_EQ(dialogs.records()[0].caption, "Dispersion Curve");
  EXPECT_EQ(dialogs.records()[0].default_text, "1");
  // The marks are 32-bit floats (about 2e-4 A apart near 5000 A).
  for (int p = 1; p <= 200; ++p) {
    EXPECT_NEAR(rec().Wavelength(p, 1) / 1e4, cubic(1, p), 1e-3) << p;
    EXPECT_NEAR(rec().Wavelength(p, 3) / 1e4, cubic(3, p), 1e-3) << p;
  }
  EXPECT_EQ(rec().Wavelength(77, 2), before);
  // The marks of the last order read stay, sorted.
  EXPECT_EQ(rec().MarkCount, 5);
  // Marks are counted from 1 here, and 1.0 is the smallest position given for order 3.
  EXPECT_EQ(rec().MarkX[1], 1.0f);
  EXPECT_EQ(rec().ListSearchStart, -1);
  EXPECT_EQ(busy, (std::vector<bool>{true, false}));
  EXPECT_EQ(repaints, 1);

  // Cancel ends the command with the wavelengths as they were.
  rec().Wavelength(5, 1) = 1;
  // Pixel 5 of order 1 was just set to 1, a value no fit would give: the cubic puts about 51002501
  // there. Any recomputation after the cancel would therefore show.
  dialogs.answer_cancel();
  ApproachAllOrders(records, slot, dcm, 30, ws);
  EXPECT_EQ(rec().Wavelength(5, 1), 1);
}

TEST_F(Workshop, FdsSaveAskedNoKeepsTheHeaderAndYesTiesIt) {
  load(6, 2);
  const std::string fits_before = read_file(dir / "lamp.fits");
  dialogs.answer(platform::Answer::No);
  ASSERT_TRUE(SaveWavelengthsInFds(records, slot, ws));
  ASSERT_EQ(dialogs.records().size(), 2u);
  EXPECT_EQ(dialogs.records()[0].text, (dir / "lamp.fds").string() + " is created");
  EXPECT_EQ(dialogs.records()[1].text, "Modify FITS header too? WARNING: WAT information will be lost!\r\n");
  EXPECT_EQ(dialogs.records()[1].caption, "ATTENTION: Unrecoverable operation!");
  EXPECT_EQ(dialogs.records()[1].default_button, 2);
  EXPECT_EQ(read_file(dir / "lamp.fits"), fits_before);
  // The FDS file has no header: 4-byte integers of 0.0001 A, pixels running fastest, then orders.
  // Six pixels by two orders make 48 bytes, the length that the loading test falls one short of.
  std::string expected;
  for (int o = 1; o <= 2; ++o)
    for (int p = 1; p <= 6; ++p) telk::testing::put32(expected, static_cast<uint32_t>(std::lround(scale(o, p) * 1e4)), false);
  EXPECT_EQ(read_file(dir / "lamp.fds"), expected);

  dialogs.clear();
  dialogs.answer(platform::Answer::Yes);
  ASSERT_TRUE(SaveWavelengthsInFds(records, slot, ws));
  EXPECT_EQ(rec().FdsPath, (dir / "lamp.fds").string());
  // The search is limited to the header bytes, using the record's own length after the save, so a
  // match cannot come from the data and the length must still fit the rewritten file.
  const std::string header = read_file(dir / "lamp.fits").substr(0, static_cast<size_t>(rec().HeaderBytes));
  EXPECT_NE(header.find(telk::testing::card("TELK-FDS-FILE= 'lamp.fds'")), std::string::npos) << header;
  EXPECT_NE(header.find(telk::testing::card("TELK-REFRVSHIFT= '0'")), std::string::npos);
  // A second load takes the wavelengths from the FDS file.
  int16_t again = -1;
  // A new slot is used because the first record still holds these wavelengths in memory. Only a
  // fresh load shows that they come back from disk.
  records.append_slot();
  SpectrumLoadContext c;
  ASSERT_TRUE(LoadFitsSpectrum(records, again, dir / "lamp.fits", c));
  EXPECT_EQ(records.record(again).Wavelength(4, 2), static_cast<int32_t>(std::lround(scale(2, 4) * 1e4)));
}

// A spectrum whose name a header cannot hold ("my star ü.fits", UTF-8): "Yes" is refused naming the FDS name and
// why, and the file stays as it was, which fitsverify passes; a name of ASCII characters (a blank in it) is
// written, and astropy reads from the card the FDS name that the suite's loader reads. Either way astropy and the
// suite agree on what the header names.
TEST_F(Workshop, FdsNameThatAHeaderCannotHoldIsRefusedByName) {
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  TELK_REQUIRE_PEER("fitsverify");
  struct Case {
    std::string spectrum;
    bool tied;
  };
  const Case cases[] = {{"my star \xc3\xbc.fits", false}, {"my star u.fits", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spectrum);
    // The previous case's spectrum is dropped so that load() starts from an empty set. The scratch
    // folder stays, but the two cases use different file names.
    records = SpectrumSlots();
    slot = -1;
    dialogs.clear();
    load(6, 2, false, {}, c.spectrum);
    const std::filesystem::path path = dir / c.spectrum;
    // Removing four characters takes off "fits" and leaves the dot, so "my star u.fits" becomes
    // "my star u.fds".
    const std::string fds_name = c.spectrum.substr(0, c.spectrum.size() - 4) + "fds";
    const std::string before = read_file(path);
    dialogs.answer(platform::Answer::Yes);
    EXPECT_EQ(SaveWavelengthsInFds(records, slot, ws), c.tied) << dialogs.transcript();
    if (c.tied) {
      EXPECT_EQ(rec().FdsPath, (dir / fds_name).string());
    } else {
      EXPECT_TRUE(read_file(path) == before) << "the spectrum was changed";
      EXPECT_NE(dialogs.transcript().find("'" + fds_name + "' cannot stand in a FITS header, which holds ASCII text "
                                          "only (codes 32 to 126)"),
                std::string::npos)
          << dialogs.transcript();
      EXPECT_NE(dialogs.transcript().find(path.string() + ": the header could not be written"), std::string::npos);
    }
    const auto verified = telk::testing::run({"fitsverify", path.string()});
    // The blank before the zero matters: without it, "10 error(s)" would match as well.
    EXPECT_NE(verified.out.find(" 0 error(s)"), std::string::npos) << verified.out;
    // astropy's reading of the card (a keyword longer than eight characters keeps its image as read).
    const auto peer = telk::testing::run_python(
        "import sys, warnings\nfrom astropy.io import fits\nwarnings.simplefilter('ignore')\n"
        "h = fits.getheader(sys.argv[1])\n"
        "img = [c.image for c in h.cards if c.image.startswith('TELK-FDS-FILE')]\n"
        "sys.stdout.write(img[0].split(\"'\")[1].rstrip() if img else '<none>')\n",
        {path.string()});
    ASSERT_EQ(peer.exit_code, 0) << peer.err;
    int16_t again = -1;
    records.append_slot();
    SpectrumLoadContext load_again;
    load_again.show = [](std::string_view) {};
    ASSERT_TRUE(LoadFitsSpectrum(records, again, path, load_again));
    const std::string suite = records.record(again).FdsPath.empty()
                                  ? "<none>"
                                  : std::filesystem::path(records.record(again).FdsPath).filename().string();
    EXPECT_EQ(peer.out, suite);
    // Agreement alone is not enough, since both readers could miss a card that should be there.
    // This pins the common answer to the one expected for the case.
    EXPECT_EQ(suite, c.tied ? fds_name : "<none>");
  }
}

// "Yes" writes the zeroed RV shift with the scale in one replacement; the file's bytes are those that writing the
// two shift cards one by one and then the scale gives, with the shift cards absent, present, or holding other
// values, and the record's shift is zeroed.
TEST_F(Workshop, FdsSaveWritesTheShiftWithTheScaleAsCardByCardWritesWould) {
  // The third set has the two cards in reverse order, another card between them and a comment
  // after the value, so a rewrite must find each card by name and not by position.
  const std::vector<std::vector<std::string>> headers = {
      {},
      {"TELK-RVSHIFT= 12.5", "TELK-REFRVSHIFT= 'ref 7'"},
      {"TELK-REFRVSHIFT= 'HD 1'", "EXPTIME =                 300.", "TELK-RVSHIFT=             -3.25 / km/s"},
  };
  for (const std::vector<std::string>& extra : headers) {
    SCOPED_TRACE(::testing::PrintToString(extra));
    records = SpectrumSlots();
    slot = -1;
    load(6, 2, true, extra);
    // The reference: the same file written card by card, then the scale.
    std::filesystem::copy_file(dir / "lamp.fits", dir / "reference.fits",
                               std::filesystem::copy_options::overwrite_existing);
    int32_t length = FitsHeaderLength(dir / "reference.fits");
    // Both keyword writes share this status, and it is checked once after them: it must still be 1
    // before the reference is completed.
    uint8_t status = 1;
    SetFitsKeyword(telk::PairRewrite(dir / "reference.fits"), status, "TELK-RVSHIFT", "0", 0, dir / "reference.fits", length);
    SetFitsKeyword(telk::PairRewrite(dir / "reference.fits"), status, "TELK-REFRVSHIFT", "0", -1, dir / "reference.fits", length);
    ASSERT_EQ(status, 1);
    int32_t pixels = 6;
    int16_t orders = 2;
    // The size repeats load(6, 2), and the FDS name is that of lamp.fits although the file is
    // reference.fits. With another name or another clock the two files could not match byte for
    // byte.
    ASSERT_TRUE(fits::WriteMultispecFdsReference(telk::PairRewrite(dir / "reference.fits"), dir / "reference.fits",
                                                 length, pixels, orders, "lamp.fds", {}, {}, workshop_write_time));

    dialogs.clear();
    dialogs.answer(platform::Answer::Yes);
    ASSERT_TRUE(SaveWavelengthsInFds(records, slot, ws)) << dialogs.transcript();
    EXPECT_EQ(read_file(dir / "lamp.fits"), read_file(dir / "reference.fits"));
    EXPECT_EQ(rec().StoredRvShift, 0.0);
    EXPECT_EQ(rec().RefRvShift, "0");
    std::string shift, reference;
    for (const std::string& c : telk::testing::cards_until_end(read_file(dir / "lamp.fits"))) {
      if (c.rfind("TELK-RVSHIFT=", 0) == 0) shift = c;
      if (c.rfind("TELK-REFRVSHIFT=", 0) == 0) reference = c;
    }
    // "TELK-RVSHIFT=" is 13 characters long. The number parser skips leading blanks and stops at
    // the first character that is not part of the number, so a comment such as "/ km/s" does no
    // harm.
    EXPECT_EQ(std::stod(shift.substr(13)), 0.0) << shift;
    EXPECT_EQ(reference.substr(0, 19), "TELK-REFRVSHIFT= '0") << reference;
    // The first 19 characters end with the 0 itself. The next character that is not a blank must
    // be the closing quote, which allows a padded string but no remains of an older value such as
    // "ref 7".
    EXPECT_EQ(reference.find_first_not_of(' ', 19), reference.find('\'', 19)) << reference;
  }
}

// A header that cannot take the cards leaves the file as it was, says so, and keeps the record's shift.
TEST_F(Workshop, FdsSaveWithAnUnwritableHeaderChangesNothing) {
  load(6, 2);
  // Both shift fields get values other than the zeros that a successful save leaves, so a change
  // made before the header write failed would be seen.
  rec().StoredRvShift = 4.5;
  rec().RefRvShift = "ref";
  // The data unit cut short: the header's sizes no longer match it.
  std::string bytes = read_file(dir / "lamp.fits");
  // The seven cards, END included, fit into one block, so this keeps the whole header and removes
  // all the pixel data that it announces.
  bytes.resize(2880);
  write_file(dir / "lamp.fits", bytes);
  // The window's version is the cut file, as if it had been cut before the load.
  rec().Loaded = read_pair_version(rec().Loaded.spectrum.path, rec().Loaded.fds.path);
  dialogs.answer(platform::Answer::Yes);
  EXPECT_FALSE(SaveWavelengthsInFds(records, slot, ws));
  EXPECT_EQ(read_file(dir / "lamp.fits"), bytes);
  EXPECT_EQ(rec().StoredRvShift, 4.5);
  EXPECT_EQ(rec().RefRvShift, "ref");
  ASSERT_FALSE(dialogs.records().empty());
  // Searching backwards from position 0 can only match at the start, so this checks how the
  // message begins and leaves the rest of it open.
  EXPECT_EQ(dialogs.records().back().text.rfind((dir / "lamp.fits").string() + ": the header could not be written", 0),
            0u)
      << dialogs.transcript();
}

TEST_F(Workshop, LoadFdsChecksTheLengthAndTheFolder) {
  load(6, 2);
  const int32_t kept = rec().Wavelength(3, 2);
  // One byte less than the 6 x 2 x 4 = 48 that this spectrum needs. The file must be refused
  // before any wavelength is replaced.
  write_file(dir / "short.fds", std::string(47, '\0'));
  dialogs.answer_path(dir / "short.fds");
  LoadFds(records, slot, ws);
  ASSERT_EQ(dialogs.records().size(), 2u) << dialogs.transcript();
  EXPECT_EQ(dialogs.records()[0].caption, "Select a FDS file to load");
  EXPECT_EQ(dialogs.records()[0].filter, "All Files (*.*)|*.*|FDS files (*.fds)|*.fds");
  EXPECT_EQ(dialogs.records()[0].filter_index, 2);
  EXPECT_EQ(dialogs.records()[0].default_text, "lamp.fits");
  EXPECT_EQ(dialogs.records()[1].text, "DIMENSION PROBLEM: This FDS file cannot be used");
  EXPECT_EQ(rec().Wavelength(3, 2), kept);

  // A good file in another folder: loaded, but it cannot become permanent.
  std::string fds;
  // Value i is 50000000 + i, so i = 1 belongs to order 1, pixel 1 and i = 12 to order 2, pixel 6.
  // Checking these two corners shows that the file is read to its end in the right order.
  for (int i = 1; i <= 12; ++i) telk::testing::put32(fds, static_cast<uint32_t>(50000000 + i), false);
  std::filesystem::create_directory(dir / "other");
  write_file(dir / "other" / "a.fds", fds);
  const std::string fits_before = read_file(dir / "lamp.fits");
  dialogs.clear();
  dialogs.answer_path(dir / "other" / "a.fds");
  dialogs.answer(platform::Answer::Yes);
  LoadFds(records, slot, ws);
  EXPECT_EQ(rec().Wavelength(1, 1), 50000001);
  EXPECT_EQ(rec().Wavelength(6, 2), 50000012);
  ASSERT_EQ(dialogs.records().size(), 3u) << dialogs.transcript();
  EXPECT_EQ(dialogs.records()[1].text,
            "FITS header will be modified. WAT data will be lost\r\nMake FDS-wave permanent for this spectrum?");
  EXPECT_EQ(dialogs.records()[1].caption, "TELK30: WARNING!!!");
  EXPECT_EQ(dialogs.records()[2].text,
            "ERROR: To be the permanent a FDS-file must be in the same folder with the current spectrum\r\nPATH1: " +
                (dir / "other").string() + "/\r\nPATH2: " + dir.path().string() + "/");
  // The new wavelengths stay in the record for this session, but neither the header nor the
  // record's FDS path may refer to a file in another folder.
  EXPECT_EQ(read_file(dir / "lamp.fits"), fits_before);
  EXPECT_EQ(rec().FdsPath, "");

  // In the spectrum's folder it does.
  write_file(dir / "b.fds", fds);
  dialogs.clear();
  dialogs.answer_path(dir / "b.fds");
  dialogs.answer(platform::Answer::Yes);
  LoadFds(records, slot, ws);
  EXPECT_EQ(rec().FdsPath, (dir / "b.fds").string());
  EXPECT_NE(read_file(dir / "lamp.fits").find(telk::testing::card("TELK-FDS-FILE= 'b.fds'")), std::string::npos);
}

TEST_F(Workshop, WaveFileIsStandardAndHoldsTheWavelengths) {
  load(40, 3, true);
  rec().Wavelength(1, 1) = 43000123;  // WAVELMIN from order 1 pixel 1, WAVELMAX from the last order's last pixel
  // The last value is smaller than the first. WAVELMAX = 3999.0000 below WAVELMIN = 4300.0123
  // shows that both are taken by position and not by a search for the extremes.
  rec().Wavelength(40, 3) = 39990000;
  dialogs.answer_path(dir / "out.wave");
  const auto written = SaveWavelengthsInWave(records, slot, "lamp.fits", ws);
  ASSERT_EQ(written, dir / "out.wave") << dialogs.transcript();
  ASSERT_EQ(dialogs.records().size(), 1u);
  EXPECT_EQ(dialogs.records()[0].caption, "Enter file name to save");
  // The offered name is "wave" followed by the spectrum's name without its extension.
  EXPECT_EQ(dialogs.records()[0].default_text, "wavelamp");
  EXPECT_EQ(dialogs.records()[0].filter, "WAVE files (*.wave)|*.wave|All files (*.*)|*.*");
  const std::string bytes = read_file(dir / "out.wave");
  EXPECT_EQ(bytes.size() % 2880, 0u);
  // Cards are 80 bytes long, so byte 640 starts the ninth card and byte 720 the tenth. The
  // position is checked as well as the text.
  EXPECT_EQ(bytes.substr(8 * 80, 80), telk::testing::card("WAVELMIN=            4300.0123 / # Angstroms"));
  EXPECT_EQ(bytes.substr(9 * 80, 80), telk::testing::card("WAVELMAX=            3999.0000 / # Angstroms"));
  EXPECT_NE(bytes.find(telk::testing::card("HISTORY = FILE WAS GENERATED BY TELK30 03-14-2026 21:05")), std::string::npos);
  EXPECT_NE(bytes.find("wtype=multispec spec1 = \"1 1 0 4300. .04 40 0. 1. 2.\""), std::string::npos);

  TELK_REQUIRE_PEER("fitsverify");
  auto v = telk::testing::run({"fitsverify", (dir / "out.wave").string()});
  EXPECT_NE(v.out.find("0 error(s)"), std::string::npos) << v.out;
  TELK_REQUIRE_PYTHON_MODULE("astropy");
  std::string expected;
  for (int o = 1; o <= 3; ++o)
    for (int p = 1; p <= 40; ++p) expected += (expected.empty() ? "" : ",") + std::to_string(rec().Wavelength(p, o));
  // The division by 1e4 is done in 64 bits and only then narrowed to 32, because the comparison is
  // exact. The type is checked by kind and size, since FITS stores numbers with the high byte
  // first and the byte order may differ from the machine's.
  auto py = telk::testing::run_python(
      "import sys, numpy as np\n"
      "from astropy.io import fits\n"
      "h = fits.open(sys.argv[1])[0]\n"
      "w = np.array([" + expected + "], dtype=np.float64).reshape(3, 40)\n"
      "ok = h.header['NAXIS1'] == 40 and h.header['NAXIS2'] == 3 and h.header['OBJECT'] == 'completeFDSinfo_R4'\n"
      "ok = ok and h.data.dtype.kind == 'f' and h.data.dtype.itemsize == 4\n"
      "ok = ok and np.array_equal(h.data, (w / 1e4).astype(np.float32))\n"
      "ok = ok and abs(h.header['WAVELMIN'] - 4300.0123) < 1e-9\n"
      "print('OK' if ok else 'BAD')\n",
      {(dir / "out.wave").string()});
  EXPECT_EQ(py.out, "OK\n") << py.err;
}

TEST_F(Workshop, DivideDialogResamplesOntoTheWaveGrid) {
  // The WAT text is needed here, as saving a WAVE file is refused without it.
  load(40, 3, true);
  dialogs.answer_path(dir / "grid.wave");
  ASSERT_FALSE(SaveWavelengthsInWave(records, slot, "lamp.fits", ws).empty());
  // A single-order spectrum 4290 .. 4989.5 A with flux 2 x wavelength: a straight line the spline keeps.
  std::string bytes = telk::testing::header({value_card("SIMPLE", "T"), value_card("BITPIX", "-32"),
                                             value_card("NAXIS", "1"), value_card("NAXIS1", "1400"),
                                             value_card("CRVAL1", "4290."), value_card("CDELT1", ".5"),
                                             value_card("CRPIX1", "1."), value_card("BSCALE", "1."),
                                             value_card("BZERO", "0.")});
  // The flux runs from 8580 at 4290 A to 9979 at 4989.5 A. The grid, from about 4300.04 to 4901.60
  // A, lies wholly inside, so no point has to be extrapolated.
  for (int p = 0; p < 1400; ++p) telk::testing::put_float(bytes, static_cast<float>(2 * (4290 + 0.5 * p)));
  bytes.resize((bytes.size() + 2879) / 2880 * 2880, '\0');
  write_file(dir / "single.fits", bytes);
  GroupFileTable table;
  GroupFileRow row{(dir / "single.fits").string(), {}};
  ReadGroupHeaderSummary(row.summary, dir / "single.fits");
  table.append(row);
  platform::ScriptedDialogs divide_dialogs;
  DivideDialogLogic logic(kSingleToMultiJob, table, divide_dialogs, dir.path());
  logic.now = workshop_write_time;
  logic.use_file(dir / "grid.wave");
  logic.run();
  ASSERT_EQ(logic.failures(), 0) << logic.report();
  const auto out = dir / "single_m.fits";
  const fits::HeaderCards h = fits::read_header(out);
  ASSERT_TRUE(h.ok()) << logic.report();
  EXPECT_EQ(h.number("NAXIS1"), 40.0);
  EXPECT_EQ(h.number("NAXIS2"), 3.0);
  const std::string data = read_file(out);
  const auto H = static_cast<size_t>(h.header_length());
  // Rows follow each other in the output, so order 2, pixel 1 is 160 bytes after the header. The
  // expected flux uses the wavelength narrowed to 32 bits, as the WAVE file holds it.
  for (int o = 1; o <= 3; ++o)
    for (int p = 1; p <= 40; ++p)
      EXPECT_NEAR(telk::testing::get_float(data, H + 4 * static_cast<size_t>((o - 1) * 40 + p - 1)),
                  2.0 * static_cast<float>(rec().Wavelength(p, o) / 1e4), 0.01) << o << " " << p;
}

TEST_F(Workshop, WaveNeedsTheSpectrumsWatText) {
  load(10, 1);
  EXPECT_TRUE(SaveWavelengthsInWave(records, slot, "lamp.fits", ws).empty());
  // The message is the only dialog, so the refusal comes before a file name is asked for.
  ASSERT_EQ(dialogs.records().size(), 1u);
  EXPECT_EQ(dialogs.records()[0].text, "No WAT information present in current file. Try another one.");
}

TEST_F(Workshop, MarksListFileAndTheGlobalFitStart) {
  load(50, 3);
  const auto dcm = dir / "lamp.dcm";
  // These values are exact in binary, so the expected text has no rounding in it. Order 2 gets no
  // marks and must give no line in the list, and 0.75 is written without its leading zero.
  const std::vector<float> x1 = {12.5f, 30}, y1 = {5001.25f, 5002.5f}, x3 = {0.75f, 40, 41, 42, 49.125f},
                           y3 = {6000, 6001, 6002, 6003.5f, 6004};
  ASSERT_TRUE(WriteOrderMarksFile(dcm, records, slot, 1, 2, x1, y1));
  ASSERT_TRUE(WriteOrderMarksFile(dcm, records, slot, 3, 5, x3, y3));
  bool opened = false, can_fit = false;
  std::filesystem::path glb;
  // Stands in for the window and keeps what it would have been given.
  ws.open_global_fit = [&](int16_t, bool canFit, const std::filesystem::path& g) {
    opened = true;
    can_fit = canFit;
    glb = g;
  };
  StartGlobalDispersionFit(records, slot, dcm, ws);
  EXPECT_EQ(read_file(dir / "lamp.txt"),
            "1,\"12.5\",\"5001.25\"\r\n1,\"30\",\"5002.5\"\r\n3,\".75\",\"6000\"\r\n3,\"40\",\"6001\"\r\n"
            "3,\"41\",\"6002\"\r\n3,\"42\",\"6003.5\"\r\n3,\"49.125\",\"6004\"\r\n");
  ASSERT_EQ(dialogs.records().size(), 1u);
  EXPECT_EQ(dialogs.records()[0].text, "File " + (dir / "lamp.txt").string() + " was created");
  EXPECT_TRUE(opened);
  EXPECT_TRUE(can_fit);
  EXPECT_EQ(glb, dir / "lamp.glb");

  // Without a marks file the window opens with the fit disabled.
  std::filesystem::remove(dcm);
  // The list file from the first call is still in the folder, so its presence must not enable the
  // fit. The flag is still true from that call, and finding it false shows that the window was
  // opened again.
  dialogs.clear();
  StartGlobalDispersionFit(records, slot, dcm, ws);
  EXPECT_FALSE(can_fit);
  EXPECT_TRUE(dialogs.records().empty());
}

TEST_F(Workshop, MarksInfoGoesToThePickedOrder) {
  load(50, 4);
  const auto dcm = dir / "lamp.dcm";
  dialogs.answer(platform::Answer::OK);
  ShowDispersionMarksInfo(records, slot, dcm, ws);
  ASSERT_EQ(dialogs.records().size(), 1u);
  EXPECT_EQ(dialogs.records()[0].text, "Dispersion curve file is empty: " + dcm.string());

  const std::vector<float> x = {3}, y = {5000};
  ASSERT_TRUE(WriteOrderMarksFile(dcm, records, slot, 2, 1, x, y));
  std::string status;
  ws.set_order_status = [&](const std::string& s) { status = s; };
  ws.pick_order_by_marks = [](int16_t) -> int16_t { return 9; };  // beyond the orders: the last one
  // A view that starts at pixel 10 must be reset when the order changes, back to the full range of
  // 1 to 50.
  rec().ViewFirstPixel = 10;
  ShowDispersionMarksInfo(records, slot, dcm, ws);
  EXPECT_EQ(rec().CurrentOrder, 4);
  EXPECT_EQ(status, "Order: 4 (4)");
  EXPECT_EQ(rec().ViewFirstPixel, 1);
  EXPECT_EQ(rec().ViewLastPixel, 50);
  // One pair for two calls: the first call, which found no marks, returned without touching the
  // busy state.
  EXPECT_EQ(busy, (std::vector<bool>{true, false}));
}

// IRAF's ThAr list in vacuum and in air (noao$lib/linelists): the conversion takes one to the other within
// 0.002 A at every line, both ways.
TEST(VacuumAir, IrafThoriumArgonListsAgree) {
  // Only the number at the start of each line is used. A list that cannot be opened comes back
  // empty and is caught by the count check below.
  auto read_list = [](const std::string& name) {
    std::ifstream in("/usr/lib/iraf/noao/lib/linelists/" + name);
    std::vector<double> out;
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] == '#') continue;
      out.push_back(std::stod(line));
    }
    return out;
  };
  TELK_REQUIRE_PEER("irafcl");
  const auto vac = read_list("vacthar.dat"), air = read_list("thar.dat");
  ASSERT_EQ(vac.size(), 3056u);
  // The lists are compared by index, so line i of one must be the same spectral line as line i of
  // the other.
  ASSERT_EQ(air.size(), vac.size());
  double worst = 0;
  for (size_t i = 0; i < vac.size(); ++i) {
    const auto v = static_cast<int32_t>(std::lround(vac[i] * 1e4)), a = static_cast<int32_t>(std::lround(air[i] * 1e4));
    worst = std::max(worst, std::fabs(VacuumAirWavelength(v, true) / 1e4 - air[i]));
    worst = std::max(worst, std::fabs(VacuumAirWavelength(a, false) / 1e4 - vac[i]));
  }
  EXPECT_LT(worst, 0.002);

  // The current order only, and back within a few units.
  SpectrumSlots records;
  const int16_t slot = records.append_slot();
  SpectrumRecord& r = records.record(slot);
  r.OrderCount = 2;
  r.PixelCount = 3;
  r.CurrentOrder = 2;
  r.Wavelength.resize(3, 2);
  // Both orders start equal, so after the conversion order 1 shows what an untouched order looks
  // like.
  for (int p = 1; p <= 3; ++p) r.Wavelength(p, 1) = r.Wavelength(p, 2) = 65000000 + p;
  // The flags are indexed by order number, which is why two orders need three entries. Converting
  // order 2 clears entry 2 alone.
  r.SavedFlags.assign(3, -1);
  ConvertCurrentOrderVacuumAir(r, true);
  EXPECT_EQ(r.Wavelength(2, 1), 65000002);
  EXPECT_EQ(r.SavedFlags, (std::vector<int16_t>{-1, -1, 0}));  // the converted scale is not saved yet
  EXPECT_LT(r.Wavelength(2, 2), 65000002 - 10000);  // about 1.8 A shorter in air
  ConvertCurrentOrderVacuumAir(r, false);
  // Each conversion rounds to whole units of 0.0001 A, so the way back need not be exact. Five
  // units are 0.0005 A.
  EXPECT_NEAR(r.Wavelength(2, 2), 65000002, 5);
}

}  // namespace
}  // namespace telk::specbench
