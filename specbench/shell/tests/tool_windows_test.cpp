// The file-group picker, the text window, the ASCII preview and the help file.
#include <gtest/gtest.h>

#include "platform/gui/scripted_dialogs.hpp"
#include "specbench/shell/ascii_preview.hpp"
#include "specbench/shell/group_picker.hpp"
#include "specbench/shell/help_file.hpp"
#include "specbench/shell/text_window.hpp"
#include "tools/testsupport/fds_aside.hpp"
#include "tools/testsupport/fits_fixtures.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::specbench {
namespace {

using platform::Answer;
using telk::testing::header;
using telk::testing::read_file;
using telk::testing::value_card;
using telk::testing::write_file;

// Gives the bytes of a small FITS file whose OBJECT card carries the given name, so a test can
// tell from a table row which file it came from. The image of 4 x 3 pixels at 4 bytes needs 48
// bytes, which FITS pads to one block of 2880.
std::string fits_bytes(int extra_cards, const std::string& object = "VEGA") {
  std::vector<std::string> c = {value_card("SIMPLE", "T"), value_card("BITPIX", "-32"), value_card("NAXIS", "2"),
                                value_card("NAXIS1", "4"), value_card("NAXIS2", "3"), value_card("EXPTIME", "60"),
                                "OBJECT  = '" + object + "'"};
  // Each extra card makes the header longer. With 388 of them there are 7 + 388 = 395 cards, the
  // END card makes 396, and at 36 cards a block that is exactly 11 blocks, or 31680 bytes.
  for (int k = 0; k < extra_cards; ++k) c.push_back(value_card("K" + std::to_string(k), "1"));
  return header(c) + std::string(2880, '\0');
}

// Follows one picker from load() to ok(), then opens a second one on the same table and memory.
// The table belongs to the test and not to the picker, which is how the second picker's load() and
// cancel() can be seen emptying it.
TEST(GroupPicker, ChoosingRemovingAndTheHeaderBox) {
  telk::testing::ScratchDir dir;
  platform::ScriptedDialogs dialogs;
  write_file(dir / "a.fits", fits_bytes(0, "A"));
  write_file(dir / "b.fits", fits_bytes(0, "B"));
  write_file(dir / "c.fits", fits_bytes(388, "C"));  // 396 cards, 11 blocks: 31680 bytes
  write_file(dir / "notes.txt", "not fits");
  GroupFileTable table;
  GroupPickerMemory memory;
  GroupPickerLogic p(kPickForDivide, table, memory, dialogs, dir / "telk-fits.ini", dir.path(), dir.path());
  p.load();
  EXPECT_EQ(p.pattern(), "*.*");
  EXPECT_EQ(p.folder_files(), (std::vector<std::string>{"a.fits", "b.fits", "c.fits", "notes.txt"}));
  // Five names go in but three rows come out: notes.txt is refused and the second a.fits is not
  // added again. The refusal stays in the title although c.fits is accepted after it.
  p.add({"a.fits", "notes.txt", "b.fits", "a.fits", "c.fits"});
  EXPECT_EQ(p.window_title(), "File is not FITS");
  ASSERT_EQ(table.count(), 3);
  // Rows count from 1, so this takes out B, and C moves up from row 3 to row 2. The title also
  // goes back from the refusal to the job's own.
  p.remove_one(2);
  ASSERT_EQ(table.count(), 2);
  EXPECT_EQ(table.row(1).summary.object, "A");
  EXPECT_EQ(table.row(2).summary.object, "C");
  EXPECT_EQ(p.window_title(), kPickForDivide);
  p.click_chosen(2);
  EXPECT_EQ(p.window_title(), "2:" + (dir / "c.fits").string());
  // The box shows the header's size in bytes, 11 blocks of 2880.
  EXPECT_EQ(p.h(), "31680");
  // The first 375 cards.
  EXPECT_EQ(std::count(p.header_text().begin(), p.header_text().end(), '\n'), 375);
  // A short header is shown as its whole block: 8 cards with END, filled up with blank ones to 36
  // lines.
  p.click_chosen(1);
  EXPECT_EQ(std::count(p.header_text().begin(), p.header_text().end(), '\n'), 36);
  // Checking a file from the folder list reports through a message box, whereas add() reported the
  // same refusal in the window title.
  p.click_folder_entry("notes.txt");
  p.check_file();
  EXPECT_EQ(dialogs.texts().back(), "File is not FITS");
  // Two files are still chosen, so the dialog may close, and only then is the folder expected in
  // the memory.
  EXPECT_TRUE(p.ok());
  EXPECT_EQ(memory.last_group_folder, dir.path());

  // A new picker on the table that still holds A and C: load() has to empty it, or the old group
  // would leak into the new job.
  GroupPickerLogic q(kPickForDivide, table, memory, dialogs, dir / "telk-fits.ini", dir.path(), dir.path());
  q.load();
  EXPECT_EQ(table.count(), 0);
  EXPECT_FALSE(q.ok());  // nothing chosen: the dialog stays
  // No folder entry was clicked in this picker, so there is no file to check; the click made in
  // the first picker does not carry over.
  q.check_file();
  EXPECT_EQ(dialogs.texts().back(), "ERROR: No File selected");
  q.add({"a.fits"});
  // Cancelling drops what was added since load(), so the caller finds an empty table and not half
  // a group.
  q.cancel();
  EXPECT_EQ(table.count(), 0);
}

// The chunk job reads its start folder from the settings file, while the other jobs use the shared
// memory. The cases go through a stored folder that exists, one that is gone, and the classic
// edition, which ignores it.
TEST(GroupPicker, TheChunkJobStartsInTheStoredFolder) {
  telk::testing::ScratchDir dir;
  platform::ScriptedDialogs dialogs;
  std::filesystem::create_directories(dir / "empty");
  std::filesystem::create_directories(dir / "night");
  write_file(dir / "night" / "x.fits", fits_bytes(0));
  // The blanks around the stored path and the CRLF line end are deliberate: the folder must
  // compare equal to the bare path, so the value has to be trimmed.
  write_file(dir / "telk-fits.ini", "[Windowing]\r\nCCFchuncksDefaultDir= " + (dir / "night").string() + " \r\n");
  GroupFileTable table;
  GroupPickerMemory memory;
  GroupPickerLogic p(kPickForChunks, table, memory, dialogs, dir / "telk-fits.ini", dir / "empty", dir.path());
  p.load();
  // The chunk job lists FITS files only, where the divide job above starts with every file.
  EXPECT_EQ(p.pattern(), "*.fits");
  EXPECT_EQ(p.folder(), dir / "night");
  p.add({"x.fits"});
  EXPECT_TRUE(p.ok());
  // A successful ok() of the chunk job leaves the shared folder memory untouched, so the other
  // jobs do not start in its folder.
  EXPECT_TRUE(memory.last_group_folder.empty());

  // A start folder that holds FITS files does not win over the folder the user last picked a group in; it is
  // taken when no stored folder exists any more.
  std::filesystem::create_directories(dir / "start");
  write_file(dir / "start" / "y.fits", fits_bytes(0));
  GroupPickerLogic again(kPickForChunks, table, memory, dialogs, dir / "telk-fits.ini", dir / "start", dir.path());
  again.load();
  EXPECT_EQ(again.folder(), dir / "night");
  // The stored path now names a folder that was never created, which makes the picker fall back on
  // its start folder.
  write_file(dir / "telk-fits.ini", "[Windowing]\r\nCCFchuncksDefaultDir=" + (dir / "gone").string() + "\r\n");
  GroupPickerLogic moved(kPickForChunks, table, memory, dialogs, dir / "telk-fits.ini", dir / "start", dir.path());
  moved.load();
  EXPECT_EQ(moved.folder(), dir / "start");
  write_file(dir / "telk-fits.ini", "[Windowing]\r\nCCFchuncksDefaultDir= " + (dir / "night").string() + " \r\n");

  // telk20t's picker keeps no cross-correlation folder: it starts where the other jobs do and remembers its folder
  // as they do, leaving the stored one alone.
  GroupPickerLogic classic(kPickForChunks, table, memory, dialogs, dir / "telk-fits.ini", dir / "empty", dir.path());
  // The edition must be set before load(), because load() chooses the start folder and chunk_job()
  // depends on the edition.
  classic.edition = Edition::Classic;
  EXPECT_FALSE(classic.chunk_job());
  classic.load();
  EXPECT_EQ(classic.folder(), dir / "empty");
  // Moves away from the start folder before choosing, so that the remembered folder can be told
  // apart from the one the picker opened in.
  classic.set_folder(dir / "night");
  classic.add({"x.fits"});
  EXPECT_TRUE(classic.ok());
  EXPECT_EQ(memory.last_group_folder, dir / "night");
  EXPECT_EQ(telk::testing::read_file(dir / "telk-fits.ini").find((dir / "empty").string()), std::string::npos);
}

// The kind is matched without regard to case, so "Star.POL" gets the polarimetric dialog, yet the
// proposed name keeps its capitals. A caption of no known kind proposes neither folder nor name.
TEST(TextWindow, SaveChoicesByCaption) {
  struct Case {
    const char* caption;
    const char* title;
    const char* folder;
    const char* name;
  } cases[] = {{"/Data/Star.POL", "Save Polarimetric mask file ", "/Data", "Star.POL"},
               {"/d/m.sel", "Save Selected Lines mask file ", "/d", "m.sel"},
               {"/d/m.ccfm", "Save a CCF-mask file ", "/d", "m.ccfm"},
               {"Text form", "Save Text file ", "", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    const TextFileDialogChoice t = TextSaveChoice(c.caption);
    EXPECT_EQ(t.title, c.title);
    EXPECT_EQ(t.folder, c.folder);
    EXPECT_EQ(t.name, c.name);
  }
  EXPECT_EQ(TextSaveChoice("/d/m.sel").filter, "All Files (*.*)|*.*|Selected lines mask (*.sel)|*.sel");
  // The Open dialog for CCF masks has no blank at the end of its title, unlike the others, and the
  // comparison is exact.
  EXPECT_EQ(TextOpenChoice("/d/m.ccfm").title, "Open CCF mask file");
}

// telk20t's text window saves polarimetric and Takeda-type masks and text files only, and opens polarimetric
// masks and text files only: every other caption gets the text-file dialog.
TEST(TextWindow, ClassicSaveAndOpenLists) {
  // Each row holds one caption and the four titles expected for it, Save and Open in both
  // editions. The ".ccfm" row is the one where the edition changes both dialogs; for ".obs" and
  // ".sel" only Save differs.
  struct Case {
    const char* caption;
    const char* save_telk30;
    const char* save_classic;
    const char* open_telk30;
    const char* open_classic;
  } cases[] = {
      {"/d/m.pol", "Save Polarimetric mask file ", "Save Polarimetric mask file ", "Open Polarimetric mask file ",
       "Open Polarimetric mask file "},
      {"/d/m.tkm", "Save Takeda mask file ", "Save Takeda mask file ", "Open a TXT file ", "Open a TXT file "},
      {"/d/m.ccfm", "Save a CCF-mask file ", "Save Text file ", "Open CCF mask file", "Open a TXT file "},
      {"/d/m.obs", "Save Takeda EW ", "Save Text file ", "Open a TXT file ", "Open a TXT file "},
      {"/d/m.sel", "Save Selected Lines mask file ", "Save Text file ", "Open a TXT file ", "Open a TXT file "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    EXPECT_EQ(TextSaveChoice(c.caption, Edition::Telk30).title, c.save_telk30);
    EXPECT_EQ(TextSaveChoice(c.caption, Edition::Classic).title, c.save_classic);
    EXPECT_EQ(TextOpenChoice(c.caption, Edition::Telk30).title, c.open_telk30);
    EXPECT_EQ(TextOpenChoice(c.caption, Edition::Classic).title, c.open_classic);
  }
  // When the classic edition does not know the kind, the caption's path is dropped too, so the
  // folder is empty. A ".tkm" caption, which it does know, still proposes "/d".
  const TextFileDialogChoice text = TextSaveChoice("/d/m.ccfm", Edition::Classic);
  EXPECT_EQ(text.filter, "All Files (*.*)|*.*|txt files (*.txt)|*.txt");
  EXPECT_EQ(text.folder, "");
  EXPECT_EQ(TextSaveChoice("/d/m.tkm", Edition::Classic).folder, "/d");
}

// In telk20t a ".ccfm" caption does not make Open read a CCF chunk mask: the file is opened as plain text.
TEST(TextWindow, ClassicOpensACcfMaskCaptionAsText) {
  // The file's chunks are out of order on purpose. Read as a mask they would come back sorted with
  // 5000 first; as plain text they must stay as written.
  telk::testing::ScratchDir dir;
  telk::testing::write_file(dir / "m.ccfm", "TELK CCF CHUNKS\n6000 6010\n5000 5010\n");
  platform::ScriptedDialogs dialogs;
  TextWindowLogic w(dialogs, nullptr, 0);
  w.edition = Edition::Classic;
  w.caption = (dir / "m.ccfm").string();
  dialogs.answer_path(dir / "m.ccfm");
  w.open();
  EXPECT_EQ(w.text(), "TELK CCF CHUNKS\n6000 6010\n5000 5010\n");
  EXPECT_EQ(dialogs.records().back().caption, "Open a TXT file ");
}

// Save named over an existing spectrum: the text replaces the spectrum through the pair's write path, and an FDS file
// the spectrum names beside it is kept aside whole (star.fds.old), not left beside a text file; a spectrum naming no
// FDS file, or an FDS file that is not there, keeps nothing aside.
TEST(TextWindow, SaveOverASpectrumKeepsItsFdsFileAside) {
  for (const telk::testing::FdsAsideCase& c : telk::testing::kFdsAsideCases) {
    // A fresh folder for each case, so a file kept aside in one case cannot satisfy the check of
    // the next.
    telk::testing::ScratchDir dir;
    const telk::testing::SpectrumNamingFds star(dir.path(), c);
    platform::ScriptedDialogs dialogs;
    TextWindowLogic w(dialogs, nullptr, 0);
    w.set_text("5888.1 5890.2\n");
    dialogs.answer_path(star.spectrum());
    // Stops the test here if the save fails, since the checks on the replaced spectrum and the FDS
    // file mean nothing without it.
    ASSERT_TRUE(w.save());
    EXPECT_EQ(read_file(star.spectrum()), "5888.1 5890.2\n");
    star.expect_kept_aside("text file");
  }
}

// Covers the three rules of the line sort: lines without a leading number go first in their own
// order, blank lines vanish, and a repeated key keeps only the line the sort put first. The key 0
// of "0 d" equals the starting value of the comparison, so that line is dropped as well.
TEST(TextWindow, SortKeepsTextLinesAndDropsRepeatedKeys) {
  // The gap sort moves "3 c" ahead of "3 b" (gap 2 swaps across them); the 3 that follows is dropped.
  EXPECT_EQ(SortLinesByFirstColumn("5 a\n3 b\n\n3 c\n0 d\n7 e\n"), "3 c\n5 a\n7 e\n");
  // Here the two lines with key 5000 keep their order, since with three keys the sort compares
  // neighbours only. "5000 5010" therefore stays and "5000 5020" is dropped.
  EXPECT_EQ(SortLinesByFirstColumn("TELK CCF CHUNKS\n6000 6010\n5000 5010\n  \nname x\n5000 5020\n"),
            "TELK CCF CHUNKS\nname x\n5000 5010\n6000 6010\n");
  // The second vector starts as the positions 0 to 6, so after sorting it tells where each key
  // came from: the largest key, 9, stood at position 0.
  std::vector<float> keys = {9, 1, 5, 1, 3, 8, 2}, moved = {0, 1, 2, 3, 4, 5, 6};
  GapSort(keys, moved);
  EXPECT_EQ(keys, (std::vector<float>{1, 1, 2, 3, 5, 8, 9}));
  EXPECT_EQ(moved[6], 0);
}

// Runs through the ways a close can end. The scripted answers are used up in order, so each
// query_close() needs its own answer to the question and, after Yes, one for the Save dialog.
TEST(TextWindow, ClosingNeverLosesUnsavedText) {
  telk::testing::ScratchDir dir;
  platform::ScriptedDialogs dialogs;
  TextWindowLogic w(dialogs, nullptr, 0);
  w.load(platform::Profile::parse(""));
  EXPECT_TRUE(w.saved());
  w.set_text("5888.1 5890.2\n");
  EXPECT_FALSE(w.saved());
  // Yes, then Save cancelled: the window stays with its text.
  dialogs.answer(Answer::Yes);
  dialogs.answer_cancel();
  EXPECT_FALSE(w.query_close());
  EXPECT_EQ(w.text(), "5888.1 5890.2\n");
  // Yes, then a Save that fails (no such folder): says so and stays.
  dialogs.answer(Answer::Yes);
  // The parent folder does not exist, so the write fails after the user has picked a name.
  dialogs.answer_path(dir / "missing" / "t.txt");
  EXPECT_FALSE(w.query_close());
  // Only the start of the message is compared, because the reason after it comes from the failed
  // write.
  EXPECT_EQ(dialogs.texts().back().rfind("The text was not saved: ", 0), 0u);
  // Yes, Save works: closes.
  dialogs.answer(Answer::Yes);
  dialogs.answer_path(dir / "t.txt");
  EXPECT_TRUE(w.query_close());
  EXPECT_EQ(read_file(dir / "t.txt"), "5888.1 5890.2\n");
  // Record 0 is the first question and record 1 the Save dialog that was cancelled, so this looks
  // at the filter which save() selects beforehand.
  EXPECT_EQ(dialogs.records()[1].filter_index, 2);
  // No closes; the measurement report never asks.
  w.append("more");
  // append() has marked the text unsaved again. Answering No closes the window without a Save
  // dialog.
  dialogs.answer(Answer::No);
  EXPECT_TRUE(w.query_close());
  // The text is still unsaved after the No, so it is the caption alone that lets the window close.
  // The unchanged number of records shows that nothing was asked.
  w.caption = kMeasurementCaption;
  const size_t asked = dialogs.records().size();
  EXPECT_TRUE(w.query_close());
  EXPECT_EQ(dialogs.records().size(), asked);

  platform::Profile ini = platform::Profile::parse("");
  // A minimized window must not write its position, or the next start would take it for the normal
  // one. The section therefore stays without the key.
  w.store_placement(ini, WindowState::Minimized, 1, 2, 3, 4);
  EXPECT_FALSE(ini.find("Windowing", "txTop"));
  w.store_placement(ini, WindowState::Normal, 100, 2000.5, 300, 4000);
  EXPECT_EQ(ini.get("Windowing", "txHeight"), "2000.5");
  // A missing key would give -1 here, so the check fails on an absent value as well as on a wrong
  // one.
  const TextPlacement p = w.load(ini);
  EXPECT_EQ(p.top.value_or(-1), 100);
}

// Opens three files in one window: a good mask, one with a title only, and one with a wrong title.
// The chunk list in the opener's record is checked beside the text, since both must describe the
// same mask.
TEST(TextWindow, OpeningACcfMask) {
  telk::testing::ScratchDir dir;
  platform::ScriptedDialogs dialogs;
  SpectrumSlots spectrum_slots;
  const int16_t slot = spectrum_slots.append_slot();
  TextWindowLogic w(dialogs, &spectrum_slots, slot);
  w.caption = (dir / "star.ccfm").string();
  // The chunks are out of order, with CRLF ends and a blank line among them. The blank line must
  // not count as a chunk, so three are expected, sorted by their first wavelength with the second
  // following it.
  write_file(dir / "m.ccfm", "TELK CCF CHUNKS\r\n6500.5 6510\r\n5000 5010.25\r\n\r\n5500 5505\r\n");
  dialogs.answer_path(dir / "m.ccfm");
  w.open();
  EXPECT_EQ(w.text(), "TELK CCF CHUNKS\n5000 5010.25\n5500 5505\n6500.5 6510\n");
  EXPECT_TRUE(w.saved());
  EXPECT_EQ(spectrum_slots.record(slot).MaskEntryCount, 3);
  EXPECT_EQ(spectrum_slots.record(slot).MaskLambda2, (std::vector<float>{5010.25f, 5505.f, 6510.f}));
  // The title without any chunk counts as an empty file.
  write_file(dir / "e.ccfm", "TELK CCF CHUNKS\n\n");
  dialogs.answer_path(dir / "e.ccfm");
  w.open();
  EXPECT_EQ(dialogs.texts().back(), "ERROR: File is empty");
  write_file(dir / "bad.ccfm", "chunks\n1 2\n");
  dialogs.answer_path(dir / "bad.ccfm");
  // The wrong title has already set the record to as many zero chunks as there are lines after it,
  // here one, before the question is asked. Answering No leaves it so: a count of 1 and a single
  // 0.
  dialogs.answer(Answer::No);
  w.open();
  EXPECT_EQ(dialogs.texts().back(), "MASK file found. Unfortunately, it is incorrect. Create new mask?");
  EXPECT_EQ(spectrum_slots.record(slot).MaskEntryCount, 1);
  EXPECT_EQ(spectrum_slots.record(slot).MaskLambda1, std::vector<float>{0.f});
}

// Line ends come out as CRLF without doubling one that is already there, and the byte E9, an e
// with acute accent in Latin-1, becomes its two UTF-8 bytes C3 A9.
TEST(AsciiPreview, BytesLineEndsAndMessages) {
  telk::testing::ScratchDir dir;
  platform::ScriptedDialogs dialogs;
  write_file(dir / "ten.txt", "12\n45\r\n8\xE9");
  EXPECT_EQ(PreviewAsciiFile(dir / "ten.txt", dialogs), std::optional<std::string>("12\r\n45\r\n8\xC3\xA9"));
  // A longer file is cut: 3000 characters give 2500, without a message.
  write_file(dir / "big.txt", std::string(3000, 'x'));
  EXPECT_EQ(PreviewAsciiFile(dir / "big.txt", dialogs)->size(), 2500u);
  write_file(dir / "empty.txt", "");
  EXPECT_FALSE(PreviewAsciiFile(dir / "empty.txt", dialogs));
  // An empty path counts as no selection and gets its own message, different from that of an empty
  // file. The list below also shows that the first two previews said nothing.
  EXPECT_FALSE(PreviewAsciiFile({}, dialogs));
  EXPECT_EQ(dialogs.texts(), (std::vector<std::string>{"File is empty", "ERROR: No File selected"}));
}

TEST(HelpFile, OpensTheContextAnchorOrNamesTheMissingFile) {
  telk::testing::ScratchDir dir;
  platform::ScriptedDialogs dialogs;
  std::vector<std::vector<std::string>> started;
  // Stands in for starting a program: it notes the program with its arguments as one list and
  // returns an empty error code, which means success.
  auto start = [&](const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> call = {program};
    call.insert(call.end(), args.begin(), args.end());
    started.push_back(call);
    return std::error_code();
  };
  const auto help = HelpFilePath(dir.path());
  EXPECT_EQ(help.filename(), "telk30.html");
  OpenHelp(help, kOptionsHelpContext, dialogs, start);
  EXPECT_EQ(dialogs.texts(), std::vector<std::string>{"The help file " + help.string() + " is missing"});
  // The same call is made again once the file exists. Of the three calls only the last two start a
  // program, so started has two entries.
  write_file(help, "<html></html>");
  OpenHelp(help, kOptionsHelpContext, dialogs, start);
  OpenHelp(help, 0, dialogs, start);
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[0], (std::vector<std::string>{"xdg-open", "file://" + help.string() + "#context-1280"}));
  // Context 0 opens the page at its top, with no anchor added to the address.
  EXPECT_EQ(started[1][1], "file://" + help.string());
  // The blank and the '#' of a folder name are escaped; a bare '#' would start the anchor and cut
  // the path short. The slashes stay.
  EXPECT_EQ(HelpAddress("/a b/#x/telk30.html", 0), "file:///a%20b/%23x/telk30.html");
}

}  // namespace
}  // namespace telk::specbench

#include "platform/gui/canvas.hpp"
#include "specbench/backend/rotated_text.hpp"

namespace telk::specbench {
namespace {

// The extent of the non-white pixels of a canvas.
std::pair<int, int> ink_extent(const platform::Canvas& c) {
  // The starting values lie outside any canvas, so the first inked pixel sets all four limits.
  // Both edges belong to the ink, hence the + 1: ink from column 3 to column 7 is 5 wide.
  int x0 = 1 << 30, x1 = -1, y0 = 1 << 30, y1 = -1;
  for (int y = 0; y < c.image().height(); ++y)
    for (int x = 0; x < c.image().width(); ++x)
      if (c.pixel(x, y) != platform::Rgb{255, 255, 255}) {
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
  return {x1 - x0 + 1, y1 - y0 + 1};
}

// Prints the same word flat and turned, and compares the shape of the ink and not single pixels,
// so the test does not hang on how the font is drawn. A word of ten letters is far longer than it
// is high, and turning it must swap the two.
TEST(RotatedText, NinetyDegreesStandsUp) {
  platform::Canvas flat(200, 200), up(200, 200);
  for (platform::Canvas* c : {&flat, &up}) c->move_to(100, 150);
  PrintRotatedText(0, flat, "DejaVu Sans", 10, "Wavelength");
  PrintRotatedText(90, up, "DejaVu Sans", 10, "Wavelength");
  const auto [fw, fh] = ink_extent(flat);
  const auto [uw, uh] = ink_extent(up);
  EXPECT_GT(fw, 3 * fh);
  EXPECT_GT(uh, 3 * uw);
  // The pen's column is still the one set by move_to after the upright text.
  EXPECT_EQ(up.current_x(), 100);
}

}  // namespace
}  // namespace telk::specbench
