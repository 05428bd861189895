// The chunk cross-correlation window's logic: the CCFchunks count checks, the pairing grid, the masks, the
// settings, the checks of the Start click (the grid's pairing must be the run's) and the close.
#include "specbench/velocity/chunk_window.hpp"

#include <gtest/gtest.h>

#include "platform/gui/scripted_dialogs.hpp"
#include "platform/profile.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

namespace tt = telk::testing;

// The minimum is tested before parity: 3 is both too small and odd and gets the message about four
// spectra, while 5 and 7 get the one about pairing. An accepted count gives nullopt, not an empty
// string.
TEST(ChunkGroupCount, RefusesFewerThanFourAndOddCounts) {
  const std::string fewer = "ERROR: At least 4 spectra needed (including ThAr).";
  const std::string odd =
      "ERROR: All spectra must be paired with corresponding ThAr. \r\nExample: \r\n     spectrum.fits "
      "spectrum_ThAr.fits";
  struct Case {
    int32_t count;
    std::optional<std::string> message;
  } cases[] = {{1, fewer}, {3, fewer}, {4, std::nullopt}, {5, odd}, {6, std::nullopt}, {7, odd}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    EXPECT_EQ(ChunkGroupCountMessage(c.count), c.message);
  }
}

// The window works on this table itself, not on a copy: after load() the first test reads the
// sorted order back from it. The scratch directory holds the masks and the settings file, so each
// test starts with neither.
class ChunkWindowTest : public ::testing::Test {
 protected:
  tt::ScratchDir dir;
  platform::ScriptedDialogs dialogs;
  GroupFileTable table;

  // Only table rows are made and no FITS file is written, so these tests depend on the paths
  // alone. The table is emptied first, which lets one test fill it again for each of its cases.
  void pick(const std::vector<std::string>& names) {
    table.clear();
    for (const std::string& n : names) {
      GroupFileRow row;
      row.path = (dir / n).string();
      table.append(row);
    }
  }
};

TEST_F(ChunkWindowTest, PairsByNameMarksRowOneAndTakesDefaultsWithoutTheSection) {
  // The names come unsorted and c has no ThAr partner. Sorted they are a, a_ThAr, b, b_ThAr, c,
  // because '.' sorts before '_'. The grid has one row per object, hence three pairs from five
  // files, the last with an empty ThAr cell.
  pick({"b_ThAr.fits", "a.fits", "b.fits", "a_ThAr.fits", "c.fits"});
  // This mask is written first but sorts last, so finding m.ccfm below proves that the choice goes
  // by name and not by the order of creation.
  tt::write_file(dir / "z.ccfm", "TELK CCF CHUNKS\r\n5000 5010\r\n");
  // Comma and blank both separate the two limits of a chunk. The empty line ends the list, so 7000
  // must not turn up in lambda1.
  tt::write_file(dir / "m.ccfm", "TELK CCF CHUNKS\r\n6000,6010\r\n6020 6030\r\n\r\n7000 7010\r\n");
  ChunkWindow w(table, dialogs, dir / "telk-fits.ini");
  w.load();
  // Table rows count from 1, while pairs() is an ordinary vector that counts from 0.
  EXPECT_EQ(table.row(1).path, (dir / "a.fits").string());  // sorted
  ASSERT_EQ(w.pairs().size(), 3u);
  EXPECT_EQ(w.pairs()[0].object, "a");
  EXPECT_EQ(w.pairs()[0].thar, "a_ThAr");
  EXPECT_TRUE(w.pairs()[0].reference);
  EXPECT_EQ(w.pairs()[1].object, "b");
  EXPECT_EQ(w.pairs()[1].thar, "b_ThAr");
  EXPECT_EQ(w.pairs()[2].object, "c");
  EXPECT_EQ(w.pairs()[2].thar, "");
  EXPECT_FALSE(w.pairs()[1].reference);
  // The first mask by name: m.ccfm, two chunks up to its empty line.
  EXPECT_EQ(w.spectra_mask_path(), dir / "m.ccfm");
  EXPECT_EQ(w.spectra_mask_label(), (dir / "m.ccfm").string());
  EXPECT_EQ(w.spectra_mask().lambda1, (std::vector<double>{6000, 6020}));
  EXPECT_EQ(w.thar_mask_label(), kThArMaskCaption);
  const ChunkRunSettings& s = w.settings();
  // No settings file exists here, so all ten switches must come up on by default. A key that is
  // present but empty reads as off instead, as the next test shows.
  for (bool b : {s.reference.spectrum_emission, s.reference.spectrum_absorption, s.reference.thar_emission,
                 s.reference.thar_absorption, s.measured.spectrum_emission, s.measured.spectrum_absorption,
                 s.measured.thar_emission, s.measured.thar_absorption, s.write_ccf_tab, s.plot_chunks})
    EXPECT_TRUE(b);
  EXPECT_EQ(s.reference.normalization, ChunkNormalization::None);
  EXPECT_EQ(s.measured.normalization, ChunkNormalization::None);
  EXPECT_EQ(s.n_sigma, 3.0);
  EXPECT_EQ(w.sigma_text(), "3.0");
  // A click in "n" does not move the mark; one in "Ref" does.
  EXPECT_EQ(w.click_grid(2, 0), "b");
  EXPECT_TRUE(w.pairs()[0].reference);
  // Column 3 is "Ref". Marking row 2 must also clear row 1, because the run takes a single
  // reference pair.
  w.click_grid(2, 3);
  EXPECT_FALSE(w.pairs()[0].reference);
  EXPECT_TRUE(w.pairs()[1].reference);
}

TEST_F(ChunkWindowTest, SettingsRoundTripThroughClose) {
  // The stored values differ from the defaults, so a key that load() ignored would show up. The
  // two normalisation keys have their own numbering: Mean is 3 under REFSPECnormalize but 6 under
  // SPECnormalize, as the file written by close() shows.
  tt::write_file(dir / "telk-fits.ini",
                 "[CCFchunks]\r\nREFSPECnormalize=3\r\nREFSPECclean=0\r\nSPECnormalize=7\r\nSPECTHARcleanA=0\r\n"
                 "SigmaClip=2.5\r\nWriteCCFTAB=\r\nPlotChunks=0\r\n");
  pick({"a.fits", "a_ThAr.fits", "b.fits", "b_ThAr.fits"});
  ChunkWindow w(table, dialogs, dir / "telk-fits.ini");
  w.load();
  EXPECT_EQ(w.settings().reference.normalization, ChunkNormalization::Mean);
  EXPECT_FALSE(w.settings().reference.spectrum_emission);
  EXPECT_EQ(w.settings().measured.normalization, ChunkNormalization::Polyline);
  EXPECT_FALSE(w.settings().measured.thar_absorption);
  EXPECT_EQ(w.settings().n_sigma, 2.5);
  EXPECT_FALSE(w.settings().write_ccf_tab);  // present but empty
  EXPECT_FALSE(w.settings().plot_chunks);
  w.settings().measured.normalization = ChunkNormalization::Mean;
  // 5 is not accepted as a clipping factor. What close() stores is the default 3, not the 2.5 that
  // was loaded before.
  w.sigma_text() = "5";
  ASSERT_TRUE(w.close());
  // The file is read afresh from disk, so the checks below see what close() really saved and not
  // the window's own state.
  const platform::Profile ini = platform::Profile::load(dir / "telk-fits.ini");
  EXPECT_EQ(ini.get("CCFchunks", "REFSPECnormalize"), "3");
  EXPECT_EQ(ini.get("CCFchunks", "SPECnormalize"), "6");
  EXPECT_EQ(ini.get("CCFchunks", "REFSPECclean"), "0");
  // SPECclean was missing from the file. It is written with its default, so after one close the
  // section holds switches that it did not have before.
  EXPECT_EQ(ini.get("CCFchunks", "SPECclean"), "1");
  EXPECT_EQ(ini.get("CCFchunks", "SigmaClip"), "3");
  EXPECT_EQ(ini.get("CCFchunks", "WriteCCFTAB"), "0");
  EXPECT_FALSE(ini.find("CCFchunks", "MaskFile").has_value());  // no mask: not written
}

// The grid pairs by name, but the run takes files 2k - 1 and 2k of the sorted list. begin_run()
// compares the two for the marked row and refuses if they differ. With p, q, r, s and row 2
// marked, the run would take files 3 and 4, r and s, while the grid shows q. With row 1 marked
// both start at p, so the run may begin.
TEST_F(ChunkWindowTest, StartChecksMaskReferenceAndPairing) {
  struct Case {
    std::vector<std::string> files;
    int ref_row;  // 0: leave row 1
    std::string message;
  } cases[] = {
      // 'T' sorts before 'a': the grid shows a with ThAr_a, the run would pair ThAr_a.fits with a.fits.
      {{"a.fits", "ThAr_a.fits", "b.fits", "b_ThAr.fits"}, 0,
       "Row 1 pairs a with ThAr_a, but in sorted order the run would pair ThAr_a with a. Rename the files so that "
       "every spectrum sorts directly before its ThAr exposure."},
      // '.' < '2' < '_': a, a2, a2_thar, a_thar.
      {{"a.fits", "a_thar.fits", "a2.fits", "a2_thar.fits"}, 0,
       "Row 1 pairs a with a2_thar, but in sorted order the run would pair a with a2. Rename the files so that "
       "every spectrum sorts directly before its ThAr exposure."},
      // Three spectra without ThAr partners in four files: the reference row 3 reads past the pairs.
      {{"p.fits", "q.fits", "r.fits", "s.fits"}, 3,
       "The reference row 3 (r) has no pair: the 4 files make 2 pairs."},
      // The reference row's spectrum must be file 2k - 1.
      {{"p.fits", "q.fits", "r.fits", "s.fits"}, 2,
       "Row 2 pairs q with (none), but in sorted order the run would pair r with s. Rename the files so that "
       "every spectrum sorts directly before its ThAr exposure."},
      // Rows without a ThAr cell keep the position pairing.
      {{"p.fits", "q.fits", "r.fits", "s.fits"}, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files[1]);
    // A valid mask is in place for each case, so a refusal can only come from the reference and
    // pairing checks.
    tt::write_file(dir / "m.ccfm", "TELK CCF CHUNKS\r\n5000 5010\r\n5020 5030\r\n");
    pick(c.files);
    // Each case has its own dialogs, because texts() keeps collecting and the comparison below
    // expects exactly one message.
    platform::ScriptedDialogs d;
    ChunkWindow w(table, d, dir / "telk-fits.ini");
    w.load();
    if (c.ref_row > 0) w.click_grid(c.ref_row, 3);
    const auto in = w.begin_run();
    if (c.message.empty()) {
      ASSERT_TRUE(in.has_value());
      // The reference pair is handed to the run counted from 1, like the grid row.
      EXPECT_EQ(in->reference_pair, c.ref_row);
      EXPECT_TRUE(w.running());
      EXPECT_FALSE(w.close());  // no close while a run is in progress
      EXPECT_TRUE(d.texts().empty());
    } else {
      EXPECT_FALSE(in.has_value());
      EXPECT_FALSE(w.running());
      EXPECT_EQ(d.texts(), std::vector<std::string>{c.message});
    }
  }
}

// One dialogs object serves all the windows of this test, so the list at the end checks the order
// of the messages as well as their text.
TEST_F(ChunkWindowTest, MaskMessagesAndTheClippingFactor) {
  pick({"a.fits", "a_ThAr.fits", "b.fits", "b_ThAr.fits"});
  {
    ChunkWindow w(table, dialogs, dir / "telk-fits.ini");  // no mask anywhere
    w.load();
    EXPECT_FALSE(w.begin_run());
  }
  tt::write_file(dir / "bad.ccfm", "TELK CHUNKS\r\n5000 5010\r\n");
  {
    ChunkWindow w(table, dialogs, dir / "telk-fits.ini");  // a mask with a wrong first line: kept, not used
    w.load();
    // The path is remembered although the file was rejected, while the label falls back to its
    // caption. The path alone therefore does not tell whether a mask is loaded.
    EXPECT_EQ(w.spectra_mask_path(), dir / "bad.ccfm");
    EXPECT_EQ(w.spectra_mask_label(), kSpectraMaskCaption);
    EXPECT_FALSE(w.begin_run());
  }
  tt::write_file(dir / "bad.ccfm", "TELK CCF CHUNKS\r\n\r\n");
  {
    ChunkWindow w(table, dialogs, dir / "telk-fits.ini");  // a mask without chunks
    w.load();
    EXPECT_FALSE(w.begin_run());
  }
  tt::write_file(dir / "bad.ccfm", "TELK CCF CHUNKS\r\n5000 5010\r\n");
  // One value too low and one too high: both are replaced by 3 in the setting and in the box, and
  // the run starts all the same. No message tells the user, since the list below holds only the
  // three mask texts.
  for (const char* typed : {"0.5", "5"}) {
    ChunkWindow w(table, dialogs, dir / "telk-fits.ini");
    w.load();
    w.sigma_text() = typed;
    ASSERT_TRUE(w.begin_run());
    EXPECT_EQ(w.settings().n_sigma, 3.0);
    EXPECT_EQ(w.sigma_text(), "3");
  }
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"No Mask file given", "No Mask file given",
                                                       "No Mask File found"}));
}

TEST_F(ChunkWindowTest, ChoosingMasksThroughTheDialog) {
  pick({"a.fits", "a_ThAr.fits", "b.fits", "b_ThAr.fits"});
  tt::write_file(dir / "t.msk", "TELK CCF CHUNKS\r\n4000 4100\r\n");
  tt::write_file(dir / "wrong.msk", "chunks\r\n4000 4100\r\n");
  ChunkWindow w(table, dialogs, dir / "telk-fits.ini");
  w.load();
  // Answers are queued before the call that opens the dialog, since the call returns only after it
  // has used one.
  dialogs.answer_path(dir / "t.msk");
  w.choose_thar_mask();
  EXPECT_EQ(w.thar_mask_label(), (dir / "t.msk").string());
  EXPECT_EQ(w.thar_mask().count(), 1);
  dialogs.answer_path(dir / "wrong.msk");
  w.choose_thar_mask();  // a wrong first line drops the ThAr mask: one chunk per order again
  EXPECT_EQ(w.thar_mask_label(), kThArMaskCaption);
  EXPECT_EQ(w.thar_mask().count(), 0);
  dialogs.answer_path(dir / "t.msk");
  w.choose_spectra_mask();
  EXPECT_EQ(w.spectra_mask_label(), (dir / "t.msk").string());
  // Cancelling is not a way to keep the old mask: it drops the one chosen just before, path and
  // label alike.
  dialogs.answer_cancel();
  w.choose_spectra_mask();
  EXPECT_EQ(w.spectra_mask_label(), kSpectraMaskCaption);
  EXPECT_TRUE(w.spectra_mask_path().empty());
  // Four choices give four records, so the file with the wrong first line was rejected without a
  // message of its own. The cancelled dialog counts too and is the last record.
  ASSERT_EQ(dialogs.records().size(), 4u);
  EXPECT_EQ(dialogs.records()[3].caption, "Select a Mask File to load");
}

}  // namespace
}  // namespace telk::specbench
