// The mode commands, the mask-file dialog, the margin bands, "Profile9.pos" and EndProcedure with its mask file.
#include <gtest/gtest.h>

#include <filesystem>

#include "imagebench/orders/mask_file_reader.hpp"
#include "imagebench/shell/tests/workbench_fixture.hpp"

namespace telk::imagebench {
namespace {

using telk::testing::read_file;
using telk::testing::write_file;

// Drives the main window's commands by menu name against a Workbench and checks the mode name, the
// visible menus, the tools that open or close, the message texts and the files on disk. A test
// loads an image of chosen size, queues the answer for the file dialog before running the command
// that asks for it, and then runs "menuEnd" or calls the closing notification of the form. Marks,
// settings and companion paths are set straight in the window and session data, so the commands
// work from state the test controls. In the loops over cases each case builds its own Workbench,
// so no mode or dialog record carries over.
bool shown(const MainWindowLogic& w, const char* menu) { return w.visible(menu); }

// Which of the eight top-level menus and "&EndProcedure" are visible, as a string of 0/1 in the order
// File Replot Mask Extraction Tools View Window About End.
std::string menus(const MainWindowLogic& w) {
  // Four patterns recur below. 111111110 is the idle window, with EndProcedure hidden; 010001111
  // is mask creation, without File, Mask, Extraction and Tools; 010001001 also takes away Window
  // and About while a mask is looked at, edited or tilt-mapped; 010001110 is the gain mode, which
  // hides EndProcedure.
  std::string s;
  for (const char* m : {"menuFile", "menuReplot", "menuMask", "menuExtract", "menuTools", "menuPalette", "menuWindow",
                        "menuAbout", "menuEnd"})
    s += shown(w, m) ? '1' : '0';
  return s;
}

// Mark k of the order is column xs[k] and row ys[k], so both vectors must have the same length;
// nothing here checks it.
orders::StoredOrder order_of(std::vector<std::int16_t> xs, std::vector<std::int16_t> ys) {
  orders::StoredOrder o;
  o.xs = std::move(xs);
  o.ys = std::move(ys);
  return o;
}

// For tests where only the image's size matters and not its pixel values.
float flat(int, int) { return 100.0F; }

// A margin can come out in three ways: taken from the ini file, reset to 0 when out of range, or
// left as it was when its key is missing.
TEST(ModeCommands, CreateReadsTheMarginsAndPlacesTheBands) {
  struct Case {
    const char* keys;  // [MaskCreate] body
    int top;           // marginY1 afterwards
    int bottom;
  };
  // NAXIS2 = 100: a margin above 25 rows (100 / 4) or below 0 becomes 0; a missing key keeps the margin (here 7).
  const Case cases[] = {
      {"marginY1=30\r\nmarginY2=25\r\n", 0, 25},
      {"marginY1=25\r\nmarginY2=-3\r\n", 25, 0},
      {"marginY1=12.5\r\n", 12, 7},  // halves to even
      {"marginY2=13.5\r\n", 7, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    testing::Workbench wb;
    wb.load(200, 100, flat);
    wb.settings.step_x = 1;
    write_file(wb.settings.ini_path, std::string("[MaskCreate]\r\n") + c.keys);
    // The 7 is not among the ini values, so a kept margin can be told from one that was read or
    // reset.
    wb.window.data().margin_top = 7;
    wb.window.data().margin_bottom = 7;
    // A count other than 0 beforehand, so the check for 0 below shows that the command drops
    // earlier marks.
    wb.window.data().marks.mark_count = 3;
    ASSERT_TRUE(wb.window.run("menuMaskCreate"));
    EXPECT_EQ(wb.window.mode(), "CREATE MASK");
    EXPECT_EQ(wb.window.previous_mode(), "");
    EXPECT_EQ(menus(wb.window), "010001111");
    EXPECT_EQ(wb.window.data().marks.mark_count, 0);
    EXPECT_EQ(wb.window.data().margin_top, c.top);
    EXPECT_EQ(wb.window.data().margin_bottom, c.bottom);
    const OverlayShapes& s = wb.display.view().shapes();
    // A margin of 0 has no band at all rather than one of height 0. The comparison works both
    // ways: a band that is missing and a band too many both fail.
    ASSERT_EQ(s.top_band.has_value(), c.top > 0);
    ASSERT_EQ(s.bottom_band.has_value(), c.bottom > 0);
    if (s.top_band) {
      EXPECT_EQ(s.top_band->width, 200.0);
      EXPECT_EQ(s.top_band->height, c.top);
      EXPECT_EQ(s.top_band->fill_colour, 15);
    }
    if (s.bottom_band) {
      // The lower band ends at the image's last row: a margin of 25 in 100 rows starts at 75 and
      // is 25 high.
      EXPECT_EQ(s.bottom_band->top, 100 - c.bottom);
      EXPECT_EQ(s.bottom_band->height, c.bottom);
    }
    EXPECT_TRUE(wb.mask_tool->open);
    EXPECT_EQ(wb.mask_tool->caption, "MakeMask: W-grav.center I-as is");
    EXPECT_TRUE(wb.mask_tool->auto_button);
  }
}

TEST(ModeCommands, EndProcedureWritesTheMaskOfMaskCreation) {
  testing::Workbench wb;
  wb.load(600, 200, flat);
  ASSERT_TRUE(wb.window.run("menuMaskCreate"));
  orders::MaskMarks& m = wb.window.data().marks;
  // The orders are stored directly instead of being marked on the display, so order_count has to
  // be set by hand to match.
  m.stored_orders = {order_of({100, 200, 300, 400, 500}, {50, 51, 52, 53, 54}),
                     order_of({110, 210, 310, 410}, {120, 121, 122, -1})};
  m.order_count = 2;
  ASSERT_TRUE(wb.window.run("menuEnd"));
  const std::string mask = (wb.dir / "frame.msk").string();
  // After the title comes the number of orders, then for each order its mark count and number (101
  // for the first, 102 for the second), then its column and row pairs. Each number ends in a blank
  // and has a sign place in front, blank unless negative, so -1 stands one blank closer to 410
  // than the other rows do to their columns.
  EXPECT_EQ(read_file(mask),
            "CENTRAL\r\n 2 \r\n 5  101 \r\n 100  50  200  51  300  52  400  53  500  54 \r\n 4  102 \r\n"
            " 110  120  210  121  310  122  410 -1 \r\n");
  EXPECT_EQ(wb.window.mode(), "");
  EXPECT_EQ(menus(wb.window), "111111110");
  EXPECT_FALSE(wb.mask_tool->open);
  EXPECT_FALSE(wb.display.view().shapes().top_band.has_value());
  // A mask saved in full is not announced; only problems bring up a message.
  EXPECT_TRUE(wb.dialogs.texts().empty()) << wb.dialogs.transcript();

  // The mask reader takes it back.
  orders::ApertureTable table;
  orders::OrderTracingView quiet;
  orders::MaskReadSettings rs;
  rs.image_width = 600;
  rs.image_height = 200;
  const auto read = orders::ReadMaskFile(mask, table, rs, false, false, quiet);
  // The row of -1 in the second order passes too, so what EndProcedure writes can be read again
  // without changes.
  EXPECT_TRUE(read.ok);
  EXPECT_EQ(read.order_count, 2);

  // "Look through" on it reports the orders.
  wb.dialogs.answer_path(mask);
  ASSERT_TRUE(wb.window.run("menuMaskLook"));
  EXPECT_EQ(wb.window.mode(), "LOOK MASK");
  EXPECT_EQ(menus(wb.window), "010001001");
  ASSERT_FALSE(wb.dialogs.texts().empty());
  EXPECT_EQ(wb.dialogs.texts().back(), " 2 order(s)");
  // Saving the mask brought up no dialog, so the first record is the file dialog of this command.
  EXPECT_EQ(wb.dialogs.records()[0].filter, "All Files (*.*)|*.*|Mask Files (*.msk)|*.msk");
  ASSERT_TRUE(wb.window.run("menuEnd"));
  EXPECT_EQ(menus(wb.window), "111111110");
}

// The limit counts distinct columns, not marks: 1, 2, 2, 3 is four marks but only three columns,
// so that order is refused like the one with three marks. The orders that pass are still written.
TEST(ModeCommands, OrdersTheReaderWouldRefuseAreLeftOutAndNamed) {
  struct Case {
    std::vector<orders::StoredOrder> orders;
    const char* message;  // empty: none
    const char* file;     // nullptr: no file
  };
  const Case cases[] = {
      // Order 2 has three marks, order 3 four marks on three columns.
      {{order_of({1, 2, 3, 4}, {9, 9, 9, 9}), order_of({1, 2, 3}, {5, 5, 5}), order_of({1, 2, 2, 3}, {7, 7, 7, 7})},
       "have fewer than 4 marks at distinct columns",
       "CENTRAL\r\n 1 \r\n 4  101 \r\n 1  9  2  9  3  9  4  9 \r\n"},
      // No order left: no file.
      {{order_of({1, 2}, {5, 5})}, "have fewer than 4 marks at distinct columns", nullptr},
  };
  for (const Case& c : cases) {
    testing::Workbench wb;
    wb.load(600, 200, flat);
    ASSERT_TRUE(wb.window.run("menuMaskCreate"));
    wb.window.data().marks.stored_orders = c.orders;
    wb.window.data().marks.order_count = static_cast<int>(c.orders.size());
    ASSERT_TRUE(wb.window.run("menuEnd"));
    const auto mask = wb.dir / "frame.msk";
    // The refused orders share a single message, however many there are.
    ASSERT_EQ(wb.dialogs.texts().size(), 1U);
    EXPECT_NE(wb.dialogs.texts()[0].find(c.message), std::string::npos) << wb.dialogs.texts()[0];
    if (c.file != nullptr) {
      EXPECT_EQ(read_file(mask), c.file);
      // Orders are named by their position counted from 1, as they stood before any was left out.
      EXPECT_EQ(wb.dialogs.texts()[0], "Order(s) 2, 3 have fewer than 4 marks at distinct columns and are left out of " +
                                           mask.string() + ".");
    } else {
      EXPECT_FALSE(std::filesystem::exists(mask));
    }
    // Leaving out orders, even all of them, still ends the mode; only a failed write keeps it, as
    // the next test shows.
    EXPECT_EQ(wb.window.mode(), "");
  }
}

// The marks exist only in memory until the file is written, so a failed write must not end the
// mode: the user would lose them with no way to try again.
TEST(ModeCommands, AFailedMaskWriteKeepsTheModeToolsAndMarks) {
  testing::Workbench wb;
  wb.load(600, 200, flat);
  ASSERT_TRUE(wb.window.run("menuMaskCreate"));
  wb.window.data().marks.stored_orders = {order_of({1, 2, 3, 4}, {9, 9, 9, 9})};
  wb.window.data().marks.order_count = 1;
  // EndProcedure writes to the companion path held by the session. Pointing it into a folder that
  // does not exist makes the write fail.
  wb.session.image().companions.mask = (wb.dir / "missing-folder" / "frame.msk").string();
  ASSERT_TRUE(wb.window.run("menuEnd"));
  ASSERT_EQ(wb.dialogs.texts().size(), 1U);
  // rfind with position 0 tests for a prefix; the rest of the text depends on the cause of the
  // failure.
  EXPECT_EQ(wb.dialogs.texts()[0].rfind("The mask was not saved: ", 0), 0U);
  EXPECT_EQ(wb.window.mode(), "CREATE MASK");
  EXPECT_TRUE(wb.mask_tool->open);
  EXPECT_EQ(menus(wb.window), "010001111");
  EXPECT_EQ(wb.window.data().marks.order_count, 1);
  // Another try after the folder exists.
  std::filesystem::create_directory(wb.dir / "missing-folder");
  // Nothing is marked again before this second try, so its success shows that the orders were
  // kept.
  ASSERT_TRUE(wb.window.run("menuEnd"));
  EXPECT_TRUE(std::filesystem::exists(wb.dir / "missing-folder" / "frame.msk"));
  EXPECT_EQ(wb.window.mode(), "");
}

// Two cases in which EndProcedure has nothing to write or nowhere to write it: the mode ends, and
// an older mask beside the image keeps its content.
TEST(ModeCommands, NoMaskWithoutOrdersOrWhenTheMaskPathNamesAFolder) {
  for (bool folder : {false, true}) {
    testing::Workbench wb;
    wb.load(600, 200, flat);
    write_file(wb.dir / "frame.msk", "old");
    ASSERT_TRUE(wb.window.run("menuMaskCreate"));
    if (folder) {
      wb.window.data().marks.stored_orders = {order_of({1, 2, 3, 4}, {9, 9, 9, 9})};
      wb.window.data().marks.order_count = 1;
      // The path ends in a slash and so has no file name, although there is a valid order to save.
      wb.session.image().companions.mask = wb.dir.path().string() + "/";
    }
    ASSERT_TRUE(wb.window.run("menuEnd"));
    EXPECT_EQ(read_file(wb.dir / "frame.msk"), "old");
    EXPECT_EQ(wb.window.mode(), "");
  }
}

TEST(ModeCommands, TiltMapEndsInLookMaskAndTheDialogStartsInTheDatabaseFolder) {
  testing::Workbench wb;
  wb.load(600, 200, flat);
  const std::string mask = (wb.dir / "a.msk").string();
  write_file(mask, "CENTRAL\r\n 1 \r\n 4  101 \r\n 1  50  200  50  400  50  600  50 \r\n");
  // Cancel changes nothing.
  wb.dialogs.answer_cancel();
  ASSERT_TRUE(wb.window.run("menuMaskTiltMap"));
  EXPECT_EQ(wb.window.mode(), "");
  EXPECT_EQ(menus(wb.window), "111111110");
  // Without a "database" folder the dialog starts in the image's own folder; once that folder
  // exists, the second run starts there.
  EXPECT_EQ(wb.dialogs.records()[0].folder, wb.dir.path().string() + "/");
  EXPECT_EQ(wb.dialogs.records()[0].filter, "All Files (*.*)|*.*|Mask Files(*.msk)|*.msk");

  std::filesystem::create_directory(wb.dir / "database");
  // A leftover pair from earlier input, so the check for 0 below shows that the command clears it.
  wb.window.data().input.pair_count = 1;
  wb.dialogs.answer_path(mask);
  ASSERT_TRUE(wb.window.run("menuMaskTiltMap"));
  EXPECT_EQ(wb.dialogs.records()[1].folder, wb.dir.path().string() + "/database/");
  EXPECT_EQ(wb.window.mode(), "TILT MAP");
  // The command records LOOK MASK as the mode to return to although the test never ran
  // "menuMaskLook"; EndProcedure falls back to it below.
  EXPECT_EQ(wb.window.previous_mode(), "LOOK MASK");
  // Only the folder is kept here, not the chosen file, whereas "menuMaskEdit" keeps the full path
  // of the mask.
  EXPECT_EQ(wb.session.image().companions.mask, wb.dir.path().string() + "/database/");
  EXPECT_EQ(wb.window.data().input.pair_count, 0);
  EXPECT_TRUE(wb.tilt->open);
  EXPECT_EQ(menus(wb.window), "010001001");
  EXPECT_EQ(wb.window.data().apertures.order_count(), 1);
  ASSERT_TRUE(wb.window.run("menuEnd"));
  EXPECT_EQ(wb.window.mode(), "LOOK MASK");
  EXPECT_FALSE(wb.tilt->open);
  // The mode name is still LOOK MASK, but the menus are those of the idle window. The two are
  // separate state, so check both when changing either.
  EXPECT_EQ(menus(wb.window), "111111110");
}

TEST(ModeCommands, EmptyMaskFilesAreDeleted) {
  struct Case {
    const char* command;
    const char* mode;
    const char* message;
  };
  // The three mask commands leave their mode name set after an empty file, while the cleaner
  // leaves none; the menus are idle in all four cases.
  const Case cases[] = {{"menuMaskLook", "LOOK MASK", "File is empty"},
                        {"menuMaskTiltMap", "TILT MAP", "File is empty"},
                        {"menuMaskEdit", "EDIT MASK", "File is empty"},
                        {"menuToolsImageClean", "", "Mask File is empty"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    testing::Workbench wb;
    // Replaces the cleaner so that any call fails the test: an empty mask has to stop the command
    // before pixels are touched.
    wb.window.tools().clean_cosmic_ray_hits = [](const std::filesystem::path&, Matrix<float>&,
                                                 const orders::ApertureTable&, bool, bool, const std::string&) {
      ADD_FAILURE() << "cleaned through an empty mask";
    };
    wb.load(600, 200, flat);
    const auto empty = wb.dir / "empty.msk";
    write_file(empty, "");
    wb.dialogs.answer_path(empty);
    ASSERT_TRUE(wb.window.run(c.command));
    EXPECT_FALSE(std::filesystem::exists(empty));
    EXPECT_EQ(wb.dialogs.texts(), std::vector<std::string>{c.message});
    EXPECT_EQ(wb.window.mode(), c.mode);
    EXPECT_EQ(menus(wb.window), "111111110");
    EXPECT_FALSE(wb.editor->open);
  }
}

TEST(ModeCommands, EditOpensTheEditorOnTheMiddleColumn) {
  testing::Workbench wb;
  // Each pixel value encodes its place, column * 1000 + row, so the values the editor receives
  // show which column was cut. The largest, 1001120, is still exact in a float.
  wb.load(1001, 120, [](int c, int r) { return static_cast<float>(c * 1000 + r); });
  const std::string mask = (wb.dir / "e.msk").string();
  write_file(mask, "CENTRAL\r\n 1 \r\n 4  101 \r\n 1  60  300  60  700  60  1001  60 \r\n");
  wb.dialogs.answer_path(mask);
  ASSERT_TRUE(wb.window.run("menuMaskEdit"));
  EXPECT_EQ(wb.window.mode(), "EDIT MASK");
  EXPECT_EQ(wb.session.image().companions.mask, mask);
  EXPECT_TRUE(wb.editor->open);
  EXPECT_EQ(wb.editor->orders_seen, 1);
  // Half of 1001 columns, rounded down.
  EXPECT_EQ(wb.editor->seen.column, 500);
  ASSERT_EQ(wb.editor->seen.image_column.size(), 120U);
  // Element 0 holds row 1: 500 * 1000 + 1. The last element, 119, holds row 120.
  EXPECT_EQ(wb.editor->seen.image_column[0], 500001.0F);
  EXPECT_EQ(wb.editor->seen.image_column[119], 500120.0F);
  EXPECT_EQ(wb.editor->seen.work, std::vector<float>(120, 0.0F));
  EXPECT_EQ(menus(wb.window), "010001001");
  // EndProcedure unloads the editor; its own Finish would do the same for the menus.
  ASSERT_TRUE(wb.window.run("menuEnd"));
  EXPECT_FALSE(wb.editor->open);
  EXPECT_EQ(wb.window.mode(), "");
  EXPECT_EQ(menus(wb.window), "111111110");
  wb.dialogs.answer_path(mask);
  ASSERT_TRUE(wb.window.run("menuMaskEdit"));
  // Stands for the editor's own Finish, the other way out of the mode besides EndProcedure.
  wb.window.mask_editor_finished();
  EXPECT_EQ(wb.window.mode(), "");
  EXPECT_EQ(menus(wb.window), "111111110");
}

TEST(ModeCommands, EndProcedureRefusedByTheEditorKeepsTheMode) {
  testing::Workbench wb;
  wb.load(101, 120, [](int c, int r) { return static_cast<float>(c + r); });
  const std::string mask = (wb.dir / "e.msk").string();
  write_file(mask, "CENTRAL\r\n 1 \r\n 4  101 \r\n 1  60  30  60  70  60  101  60 \r\n");
  wb.dialogs.answer_path(mask);
  ASSERT_TRUE(wb.window.run("menuMaskEdit"));
  // Makes the editor refuse to close. EndProcedure must then leave mode and menus alone, or the
  // editor would stay open in a window that looks idle.
  wb.editor->keep_edits = true;
  wb.window.run("menuEnd");
  EXPECT_TRUE(wb.editor->open);
  EXPECT_EQ(wb.window.mode(), "EDIT MASK");
  EXPECT_EQ(menus(wb.window), "010001001");
  wb.editor->keep_edits = false;
  wb.window.run("menuEnd");
  EXPECT_FALSE(wb.editor->open);
  EXPECT_EQ(wb.window.mode(), "");
}

// This mode is ended by the form's closing notification and not by EndProcedure, which is why the
// last digit stays 0 throughout.
TEST(ModeCommands, GainKeepsEndProcedureHiddenUntilTheFormCloses) {
  testing::Workbench wb;
  ASSERT_TRUE(wb.window.run("menuToolsFindGain"));
  EXPECT_EQ(wb.dialogs.texts(), std::vector<std::string>{"Load any file of the group at first"});
  EXPECT_EQ(wb.window.mode(), "");
  wb.load(50, 40, flat);
  ASSERT_TRUE(wb.window.run("menuToolsFindGain"));
  EXPECT_EQ(wb.window.mode(), "GAIN");
  EXPECT_EQ(menus(wb.window), "010001110");
  EXPECT_TRUE(wb.gain->open);
  wb.window.gain_form_closed();
  EXPECT_EQ(wb.window.mode(), "");
  EXPECT_EQ(menus(wb.window), "111111110");
}

TEST(ModeCommands, CleanRunsTheCleanerThroughTheMaskAndEndsAtOnce) {
  testing::Workbench wb;
  int cleaned = 0;
  wb.window.tools().clean_cosmic_ray_hits = [&](const std::filesystem::path& p, Matrix<float>& px,
                                                const orders::ApertureTable& t, bool cl, bool bad,
                                                const std::string& kind) {
    ++cleaned;
    EXPECT_EQ(p, wb.dir / "frame.fits");
    // The first index of the matrix is the column, so size1 is the image's width.
    EXPECT_EQ(px.size1(), 600U);
    EXPECT_EQ(t.order_count(), 1);
    EXPECT_TRUE(cl && bad);
    EXPECT_EQ(kind, "1");
  };
  ASSERT_TRUE(wb.window.run("menuToolsImageClean"));
  EXPECT_EQ(wb.dialogs.texts(), std::vector<std::string>{"There is no image loaded."});
  wb.load(600, 200, flat);
  const std::string mask = (wb.dir / "c.msk").string();
  write_file(mask, "CENTRAL\r\n 1 \r\n 4  101 \r\n 1  50  200  50  400  50  600  50 \r\n");
  wb.dialogs.answer_path(mask);
  ASSERT_TRUE(wb.window.run("menuToolsImageClean"));
  EXPECT_EQ(cleaned, 1);
  EXPECT_EQ(wb.window.mode(), "");
  EXPECT_EQ(menus(wb.window), "111111110");
  EXPECT_EQ(wb.session.image().companions.mask, wb.dir.path().string() + "/");
}

TEST(ModeCommands, Profile9ReadsItsMarksBesideTheProgram) {
  struct Case {
    const char* bytes;   // nullptr: no file
    bool kept;           // the file still exists afterwards
    const char* message;  // empty: none
    std::size_t first_group;
  };
  // The file holds three groups, each a count followed by that many pairs, with a comma or a blank
  // between the numbers and either line ending. The third case has groups of 2, 1 and 0 marks. The
  // fourth breaks off inside its second group, and the last starts with a negative count.
  const Case cases[] = {
      {nullptr, false, "", 0},
      {"", false, "", 0},
      {"2\r\n10,20\r\n30 40\r\n1\r\n5 6\r\n0\r\n", true, "Existing marks have been loaded...", 2},
      {"2\n10 20\n30 40\n1\n5\n", true, "does not hold three whole groups of marks: no marks were loaded.", 0},
      {"-1\n", true, "does not hold three whole groups of marks: no marks were loaded.", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes == nullptr ? "none" : c.bytes);
    testing::Workbench wb;
    wb.load(100, 100, flat);
    const auto pos = wb.dir / "Profile9.pos";
    if (c.bytes != nullptr) write_file(pos, c.bytes);
    ASSERT_TRUE(wb.window.run("menuExtractProfile9"));
    EXPECT_EQ(wb.window.mode(), "PROFILE9");
    EXPECT_TRUE(wb.profile9->open);
    // An empty file is deleted without a word, while a damaged one is kept and reported.
    EXPECT_EQ(std::filesystem::exists(pos), c.kept);
    if (*c.message == 0) {
      EXPECT_TRUE(wb.dialogs.texts().empty());
    } else {
      ASSERT_EQ(wb.dialogs.texts().size(), 1U);
      EXPECT_NE(wb.dialogs.texts()[0].find(c.message), std::string::npos) << wb.dialogs.texts()[0];
    }
    // Loading is all or nothing: in the fourth case the first group is complete, yet it stays
    // empty because a later one is not.
    EXPECT_EQ(wb.window.data().profile9[0].size(), c.first_group);
    if (c.first_group == 2) {
      EXPECT_EQ(wb.window.data().profile9[0][1], (std::pair<std::int16_t, std::int16_t>{30, 40}));
      EXPECT_EQ(wb.window.data().profile9[1][0], (std::pair<std::int16_t, std::int16_t>{5, 6}));
      EXPECT_TRUE(wb.window.data().profile9[2].empty());
    }
  }
}

TEST(ModeCommands, ProfileDrawsTheCurrentMarksAsYellowCrosses) {
  testing::Workbench wb;
  wb.load(100, 80, [](int, int) { return 0.0F; });
  // The mark is set before the command runs and must survive it, unlike in "menuMaskCreate", which
  // clears the marks.
  wb.window.data().marks.append(40.0F, 30.0F);
  ASSERT_TRUE(wb.window.run("menuExtractProfile"));
  EXPECT_EQ(wb.mask_tool->caption, "ExtProfile: W-grav.center I-as is");
  // The same tool window serves mask creation and profile extraction; only the former offers the
  // Auto button.
  EXPECT_FALSE(wb.mask_tool->auto_button);
  const platform::Canvas& p = wb.display.view().picture();
  const platform::Rgb yellow{255, 255, 0};
  // Vertical stroke at x = 39 from y = 35 down to (not including) y = 25; horizontal at y = 29 from x = 35 to 44.
  EXPECT_EQ(p.pixel(39, 35), yellow);
  EXPECT_EQ(p.pixel(39, 26), yellow);
  EXPECT_NE(p.pixel(39, 25), yellow);
  EXPECT_EQ(p.pixel(35, 29), yellow);
  EXPECT_EQ(p.pixel(44, 29), yellow);
  EXPECT_NE(p.pixel(45, 29), yellow);
  // Marks count from 1 and canvas pixels from 0, so the mark (40, 30) is centred on pixel (39,
  // 29). A cross drawn without that shift would colour this pixel.
  EXPECT_NE(p.pixel(40, 30), yellow);
}

}  // namespace
}  // namespace telk::imagebench
