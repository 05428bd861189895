// The editor's fits: the order-geometry fit and its save as an IRAF database, the marks and the fit of the active
// order, the margin fits across orders.
#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "common/atomic_file.hpp"
#include "common/number_text.hpp"
#include "common/spectrum_pair.hpp"
#include "imagebench/maskedit/tests/editor_fixture.hpp"
#include "imagebench/orders/aperture_database_reader.hpp"
#include "imagebench/orders/iraf_database_writer.hpp"
#include "imagebench/orders/mask_file_reader.hpp"
#include "imagebench/orders/tests/recording_view.hpp"
#include "platform/profile.hpp"

namespace telk::maskedit {
namespace {

using testing::EditorFixture;

const char* kRange = "The Polinomial Degree must be in range  (1-10) ";

std::string db_path(const EditorFixture& f) { return orders::MakeApertureDatabasePath((f.dir / "star.fits").string()); }

// The numbers typed as "Polinomial Degree": accepted ones fit with the rounded number of terms and store it.
TEST(MaskEditorGeometryFit, TermsAreCheckedRoundedAndStored) {
  struct Case {
    const char* typed;
    bool accepted;
    int terms;
  } cases[] = {{"10", true, 10}, {"10.5", false, 0}, {"0.9", false, 0}, {"", false, 0}, {"abc", false, 0},
               {"1", true, 1},   {"2.5", true, 2},   {"9.5", true, 10}, {"3xyz", true, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EditorFixture f(300, 100, {20, 50, 80});
    MaskEditor& e = f.open();
    e.menu_save_iraf();
    if (!c.accepted) f.dialogs.answer(platform::Answer::OK);
    e.fit_dialog_fit(c.typed, "-2.5");
    if (!c.accepted) {
      EXPECT_EQ(f.dialogs.texts(), std::vector<std::string>{kRange});
      EXPECT_TRUE(e.ui().frame1_visible);
      EXPECT_FALSE(e.ui().frame_cmd_visible);
      EXPECT_EQ(e.ui().text1, c.typed);
      EXPECT_FALSE(std::filesystem::exists(f.ini()));
      continue;
    }
    EXPECT_TRUE(f.dialogs.records().empty());
    EXPECT_EQ(f.poly_power, c.terms);
    EXPECT_EQ(e.state().FitDegree, c.terms - 1);
    EXPECT_EQ(e.state().BackgroundFitDegree, -2);  // halves to even, range not limited
    EXPECT_EQ(platform::read_profile_string(f.ini(), "MaskEditWindow", "polypower", ""), text::integer_text(c.terms));
    EXPECT_EQ(platform::read_profile_string(f.ini(), "MaskEditWindow", "polypower_bckgr", ""), "-2");
    EXPECT_FALSE(e.ui().frame1_visible);
    EXPECT_TRUE(e.ui().frame_cmd_visible);
    EXPECT_EQ(e.state().ToolMode, kModeFitAll);
    ASSERT_EQ(e.state().TraceCoefficients.size1(), static_cast<std::size_t>(c.terms + 2));
    for (int k = 1; k <= 3; ++k) {
      EXPECT_EQ(e.state().TraceCoefficients(static_cast<std::size_t>(c.terms + 1), static_cast<std::size_t>(k)), 1.0);
      EXPECT_EQ(e.state().TraceCoefficients(static_cast<std::size_t>(c.terms + 2), static_cast<std::size_t>(k)), 300.0);
      EXPECT_FLOAT_EQ(e.state().TraceCentreMid[static_cast<std::size_t>(k - 1)], f.centre(k, 150));
    }
  }
}

// FrameCmd: ten order buttons a row, the command row one empty row below (two below a multiple of ten).
TEST(MaskEditorGeometryFit, ButtonRowsAndPanels) {
  struct Case {
    int orders;
    int command_row;  // top of the command row in g
  } cases[] = {{3, 2}, {9, 2}, {10, 3}, {11, 3}, {19, 3}, {20, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orders);
    std::vector<float> centres;
    for (int k = 0; k < c.orders; ++k) centres.push_back(12.0F + 24.0F * static_cast<float>(k));
    EditorFixture f(100, 24 * c.orders + 20, centres, 0.0);
    MaskEditor& e = f.open();
    e.set_window_state(false, false, 0, 0, 12345, 9000);
    e.ArrangeButtonsFrame(c.orders, 3, 3);
    const int g = 12345 * 3 / 100;  // 0.3 of the width over ten, truncated: 370
    ASSERT_EQ(g, 370);
    const auto& b = e.ui().fit_buttons;
    ASSERT_EQ(b.size(), static_cast<std::size_t>(c.orders + 3));
    for (int k = 1; k <= c.orders; ++k) {
      const FitButton& x = b[static_cast<std::size_t>(k - 1)];
      EXPECT_EQ(x.caption, text::integer_text(k));
      EXPECT_EQ(x.left, g * ((k - 1) % 10));
      EXPECT_EQ(x.top, g * ((k - 1) / 10));
      EXPECT_EQ(x.width, g);
    }
    const char* captions[] = {"Save&Quit", "New Degree", "Cancel"};
    const int lefts[] = {g, 4 * g, 7 * g};
    for (int i = 0; i < 3; ++i) {
      const FitButton& x = b[static_cast<std::size_t>(c.orders + i)];
      EXPECT_EQ(x.index, c.orders + 1 + i);
      EXPECT_EQ(x.caption, captions[i]);
      EXPECT_EQ(x.left, lefts[i]);
      EXPECT_EQ(x.top, c.command_row * g);
      EXPECT_EQ(x.width, 2 * g);
      EXPECT_EQ(x.height, g);
    }
    EXPECT_EQ(e.ui().frame_cmd_width_twips, 10 * g);
    EXPECT_EQ(e.ui().frame_cmd_left_twips, static_cast<int>(12345 * 0.7 - 4 * 15));
    // Panels: caption 23 px and border 1 px in twips; h = (9000 - 690 - 60) / 3 = 2750, w = 2715.9 - 60 -> 2656.
    const auto& p = e.ui().fit_panels;
    EXPECT_EQ(p[0].height, 2750);
    EXPECT_EQ(p[0].width, 2656);
    EXPECT_EQ(p[4].left, 2656);
    EXPECT_EQ(p[4].top, 2750);
    EXPECT_EQ(p[8].left, 2 * 2656);
    EXPECT_EQ(p[8].top, 2 * 2750);
    for (const PanelBox& x : p) EXPECT_TRUE(x.visible);
    // A second call keeps what exists.
    e.ArrangeButtonsFrame(c.orders + 5, 3, 3);
    EXPECT_EQ(e.ui().fit_buttons.size(), static_cast<std::size_t>(c.orders + 3));
  }
}

// plot_Fit_data draws the order's profile at the nine columns; a panel whose zone limits share a row still draws.
TEST(MaskEditorGeometryFit, NinePanelsShowTheOrder) {
  EditorFixture f(300, 100, {20, 50, 80});
  MaskEditor& e = f.open();
  e.menu_save_iraf();
  e.fit_dialog_fit("3", "2");
  e.click_cmd1(2);
  EXPECT_EQ(e.ui().fit_panel_shown, 2);
  for (const platform::Canvas& c : e.fit_canvases()) {
    // The scale runs from L1 to L7 of order 2 at its column, the values from the column's max down to its min.
    const int b = static_cast<int>(&c - &e.fit_canvases()[0]) + 1;
    EXPECT_DOUBLE_EQ(c.scale_left(), std::nearbyint(f.table.at(30 * b, 2, 1)));
    EXPECT_DOUBLE_EQ(c.scale_width(), std::nearbyint(f.table.at(30 * b, 2, 7)) - std::nearbyint(f.table.at(30 * b, 2, 1)));
    EXPECT_GT(c.scale_top(), 900);
    int lit = 0;
    for (int y = 0; y < c.height(); ++y)
      for (int x = 0; x < c.width(); ++x) lit += c.pixel(x, y) != platform::Rgb{0, 0, 0};
    EXPECT_GT(lit, 50);
  }
  // Limits 1 and 7 on one row: a two-row scale.
  for (int x = 1; x <= 300; ++x)
    for (int j = 1; j <= 7; ++j) f.table.at(x, 1, j) = 20.2F;
  e.plot_Fit_data(1);
  EXPECT_DOUBLE_EQ(e.fit_canvases()[0].scale_width(), 1.0);
}

// Save&&Quit writes the database; the library's reader gives back the fitted centre at every column and the other
// limits at the middle column, where the record keeps their offsets.
TEST(MaskEditorGeometryFit, SaveWritesTheDatabaseTheReaderGivesBack) {
  EditorFixture f(300, 130, {20, 60, 100}, 0.03);
  // A gently curved order 2, so the cubic has something to follow.
  for (int x = 1; x <= 300; ++x) {
    const float d = static_cast<float>(4e-5 * (x - 150) * (x - 150));
    for (int j = 1; j <= 7; ++j) f.table.at(x, 2, j) += d;
    for (int r = 36; r <= 84; ++r) {
      const double c = f.centre(2, x) + d;
      f.image(static_cast<std::size_t>(x), static_cast<std::size_t>(r)) =
          10.0F + static_cast<float>(1000.0 * std::exp(-0.5 * std::pow((r - c) / 1.5, 2)));
    }
  }
  MaskEditor& e = f.open();
  e.state().Modified = true;
  e.menu_save_iraf();
  e.fit_dialog_fit("4", "0");
  f.dialogs.answer(platform::Answer::OK);
  e.click_cmd1(3 + 1);
  const std::string db = db_path(f);
  EXPECT_EQ(f.dialogs.texts(), std::vector<std::string>{"DONE: Mask " + db + " saved"});
  EXPECT_FALSE(e.state().Modified);
  EXPECT_FALSE(e.ui().frame_cmd_visible);
  EXPECT_TRUE(e.ui().fit_buttons.empty());
  EXPECT_EQ(e.state().ToolMode, kModeEdit);
  EXPECT_TRUE(e.ui().full_enabled);
  const std::string bytes = telk::testing::read_file(db);
  EXPECT_NE(bytes.find("\t\torder  1 \n"), std::string::npos);  // 0 is written as 1

#if TELK_MASKEDIT_HAVE_LIBRARY_READER
  orders::ApertureDatabaseReader& reader = orders::library_database_reader();
  ASSERT_EQ(reader.count_records(db), 3);
  std::vector<float> back(300 * 3 * 7);
  ASSERT_TRUE(reader.read(db, false, 300, 3, back.data()).ok());
  const auto at = [&](int c, int o, int j) { return back[static_cast<std::size_t>((c - 1) + 300 * ((o - 1) + 3 * (j - 1)))]; };
  for (int o = 1; o <= 3; ++o) {
    for (int c = 1; c <= 300; ++c) ASSERT_NEAR(at(c, o, 4), f.table.at(c, o, 4), 1e-3) << o << " " << c;
    for (int j : {1, 2, 3, 5, 6, 7}) EXPECT_NEAR(at(150, o, j), f.table.at(150, o, j), 1e-3) << o << " " << j;
  }
#endif
  // The saved centres follow the orders' true centres (the aperture centroid of rows sampled whole is off by
  // up to about 0.1 row where the centre is not on a row).
  for (int c = 1; c <= 300; c += 7) {
    EXPECT_NEAR(f.table.at(c, 1, 4), f.centre(1, c), 0.15) << c;
    EXPECT_NEAR(f.table.at(c, 2, 4), f.centre(2, c) + 4e-5 * (c - 150) * (c - 150), 0.15) << c;
    EXPECT_FLOAT_EQ(f.table.at(c, 2, 1) - f.table.at(c, 2, 4), -9.0F);
  }
}

// A negative background degree is written as 1; a failed write keeps the dialog, the table and Modified.
TEST(MaskEditorGeometryFit, SaveFailuresAreReported) {
  EditorFixture f(300, 100, {20, 50, 80});
  MaskEditor& e = f.open();
  e.state().Modified = true;
  e.menu_save_iraf();
  e.fit_dialog_fit("3", "-4");
  // "database" is a file: the folder cannot be made.
  telk::testing::write_file(f.dir / "database", "x");
  const Array3<float> before = f.table.limits;
  f.dialogs.answer(platform::Answer::OK);
  e.click_cmd1(4);
  ASSERT_EQ(f.dialogs.records().size(), 1u);
  EXPECT_EQ(f.dialogs.texts()[0].rfind("The mask could not be saved to " + db_path(f) + ": ", 0), 0u)
      << f.dialogs.texts()[0];
  EXPECT_TRUE(e.state().Modified);
  EXPECT_TRUE(e.ui().frame_cmd_visible);
  EXPECT_EQ(f.table.limits, before);
  // Writable again: saved, with the negative degree written as 1.
  std::filesystem::remove(f.dir / "database");
  f.dialogs.answer(platform::Answer::OK);
  e.click_cmd1(4);
  EXPECT_EQ(f.dialogs.texts().back(), "DONE: Mask " + db_path(f) + " saved");
  EXPECT_FALSE(e.state().Modified);
  EXPECT_NE(telk::testing::read_file(db_path(f)).find("\t\torder  1 \n"), std::string::npos);
}

// Save&&Quit over the database the editor opened (read as "Edit Mask" reads it) writes only over the version it
// read: after another writer changed it since (another window's save, another process such as IRAF's apall, a direct
// write of another size, other bytes in place at the same size and time, the file removed) the save is refused by
// name, the file keeps the other writer's bytes and the edit stays unsaved; with nothing changed it is saved, and
// saved again. A database made from a .msk file the editor opened is its output and is written as before.
TEST(MaskEditorGeometryFit, SaveOverTheOpenedDatabaseChangedSinceIsRefusedByName) {
  struct Change {
    const char* name;
    std::function<void(const std::string& db)> make;
  };
  const std::vector<Change> changes = {
      {"nothing", {}},
      {"another window's save",
       [](const std::string& db) {
         std::string bytes = telk::testing::read_file(db);
         bytes.replace(bytes.find("\t\torder"), 7, "\t\tORDER");
         ASSERT_TRUE(write_file_atomically(db, bytes + "# saved by another window\n"));
       }},
      {"another process",
       [](const std::string& db) {
         const auto r = telk::testing::run({"/bin/sh", "-c", "printf '# apall\\n' >> \"$0\"", db});
         ASSERT_EQ(r.exit_code, 0) << r.err;
       }},
      {"a direct write of another size",
       [](const std::string& db) { telk::testing::write_file(db, telk::testing::read_file(db) + "# more\n"); }},
      {"other bytes in place at the same size and time",
       [](const std::string& db) {
         struct stat before {};
         ASSERT_EQ(::stat(db.c_str(), &before), 0);
         std::string bytes = telk::testing::read_file(db);
         bytes.replace(bytes.find("chebyshev"), 9, "CHEBYSHEV");
         std::FILE* out = std::fopen(db.c_str(), "r+b");
         ASSERT_NE(out, nullptr);
         ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
         std::fclose(out);
         const struct timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, db.c_str(), times, 0), 0);
       }},
      {"the file removed", [](const std::string& db) { ASSERT_TRUE(std::filesystem::remove(db)); }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    EditorFixture f(300, 100, {20, 50, 80});
    const std::string db = db_path(f);
    {
      // The database of the image, made by a first save of the editor.
      MaskEditor& first = f.open();
      first.state().Modified = true;
      first.menu_save_iraf();
      first.fit_dialog_fit("3", "0");
      f.dialogs.answer(platform::Answer::OK);
      first.click_cmd1(4);
      ASSERT_EQ(f.dialogs.texts().back(), "DONE: Mask " + db + " saved");
    }
    // "Edit Mask" on that database.
    orders::MaskReadSettings settings;
    settings.image_width = 300;
    settings.image_height = 100;
    orders::testing::RecordingView view;
    ASSERT_TRUE(orders::ReadMaskFile(db, f.table, settings, false, false, view).ok) << view.messages.back();
    ASSERT_EQ(f.table.loaded.path, db);
    MaskEditor& e = f.open();
    e.state().Modified = true;
    e.menu_save_iraf();
    e.fit_dialog_fit("4", "0");
    if (c.make) c.make(db);
    if (HasFatalFailure()) return;
    const bool there = std::filesystem::exists(db);
    const std::string before = there ? telk::testing::read_file(db) : std::string();
    const std::size_t said = f.dialogs.texts().size();
    f.dialogs.answer(platform::Answer::OK);
    e.click_cmd1(4);
    ASSERT_EQ(f.dialogs.texts().size(), said + 1);
    if (!c.make) {
      EXPECT_EQ(f.dialogs.texts().back(), "DONE: Mask " + db + " saved");
      EXPECT_NE(telk::testing::read_file(db), before);
      // The version is what the save left: a second save goes through.
      e.state().Modified = true;
      e.menu_save_iraf();
      e.fit_dialog_fit("3", "0");
      f.dialogs.answer(platform::Answer::OK);
      e.click_cmd1(4);
      EXPECT_EQ(f.dialogs.texts().back(), "DONE: Mask " + db + " saved");
      continue;
    }
    EXPECT_EQ(f.dialogs.texts().back(), "The mask could not be saved to " + db + ": " + changed_on_disk_text(db));
    EXPECT_TRUE(e.state().Modified);
    EXPECT_EQ(std::filesystem::exists(db), there);
    if (there) {
      EXPECT_EQ(telk::testing::read_file(db), before);
    }
  }
}

// An order whose trace could not be fitted is named and nothing is saved.
TEST(MaskEditorGeometryFit, UnfittedOrdersBlockTheSave) {
  // 50 columns give five samples (columns 1, 11, ..., 41): six terms cannot be fitted.
  EditorFixture f(50, 100, {20, 50, 80});
  MaskEditor& e = f.open();
  e.menu_save_iraf();
  e.fit_dialog_fit("6", "2");
  ASSERT_FALSE(e.state().TraceFitted[2]);
  f.dialogs.answer(platform::Answer::OK);
  e.click_cmd1(4);
  ASSERT_EQ(f.dialogs.records().size(), 1u);
  EXPECT_NE(f.dialogs.texts()[0].find("order(s) 1, 2, 3 could not be fitted"), std::string::npos)
      << f.dialogs.texts()[0];
  EXPECT_FALSE(std::filesystem::exists(db_path(f)));
  EXPECT_TRUE(e.ui().frame_cmd_visible);
  // Five terms fit, and the save goes through.
  f.dialogs.answer_text("5");
  f.dialogs.answer(platform::Answer::OK);
  e.click_cmd1(5);
  e.click_cmd1(4);
  EXPECT_EQ(f.dialogs.texts().back(), "DONE: Mask " + db_path(f) + " saved");
}

// "New Degree": a valid answer refits every order, the buttons stay; a cancelled box shows the range message and
// keeps the fits. "Cancel" closes without saving.
TEST(MaskEditorGeometryFit, NewDegreeAndCancel) {
  EditorFixture f(300, 100, {20, 50, 80});
  MaskEditor& e = f.open();
  e.menu_save_iraf();
  e.fit_dialog_fit("3", "2");
  f.dialogs.answer_text("5");
  e.click_cmd1(5);
  ASSERT_EQ(f.dialogs.records().size(), 1u);
  EXPECT_EQ(f.dialogs.records()[0].text, "Enter degree of polynomial");
  EXPECT_EQ(f.dialogs.records()[0].caption, "TELK: fit spectral order geometry [>2]");
  EXPECT_EQ(f.dialogs.records()[0].default_text, "3");
  EXPECT_EQ(e.state().FitDegree, 4);
  EXPECT_EQ(e.ui().fit_buttons.size(), 6u);
  f.dialogs.answer_cancel();
  f.dialogs.answer(platform::Answer::OK);
  e.click_cmd1(5);
  EXPECT_EQ(f.dialogs.texts().back(), kRange);
  EXPECT_EQ(e.ui().text1, "");
  EXPECT_EQ(e.state().FitDegree, 4);
  EXPECT_TRUE(e.ui().frame_cmd_visible);
  const Array3<float> before = f.table.limits;
  e.click_cmd1(6);
  EXPECT_FALSE(e.ui().frame_cmd_visible);
  EXPECT_EQ(e.state().ToolMode, kModeEdit);
  EXPECT_EQ(f.table.limits, before);
  EXPECT_FALSE(std::filesystem::exists(db_path(f)));
}

}  // namespace
}  // namespace telk::maskedit

namespace telk::maskedit {
namespace {

using testing::EditorFixture;

void set_marks(orders::ApertureTable& t, int order, const std::vector<std::pair<float, float>>& marks) {
  const auto o = static_cast<std::size_t>(order);
  t.order_mark_count[o - 1] = static_cast<int>(marks.size());
  for (std::size_t i = 0; i < marks.size(); ++i) {
    t.order_mark_x(i + 1, o) = marks[i].first;
    t.order_mark_y(i + 1, o) = marks[i].second;
  }
}

// Generate Marks: the order's peak at the columns 10, 20, ..., NAXIS1 - 10, on the true centre.
TEST(MaskEditorMarks, GenerateMarksFindsTheOrder) {
  EditorFixture f(305, 100, {20, 50, 80}, 0.013);
  MaskEditor& e = f.open();
  e.state().ActiveOrder = 2;
  set_marks(f.table, 2, {{5, 5}});
  e.menu_generate_marks();
  ASSERT_EQ(f.table.order_mark_count[1], 29);  // 10 .. 290 (295 is not a tenth column)
  for (int i = 1; i <= 29; ++i) {
    EXPECT_EQ(f.table.order_mark_x(static_cast<std::size_t>(i), 2), 10.0F * static_cast<float>(i));
    EXPECT_NEAR(f.table.order_mark_y(static_cast<std::size_t>(i), 2), f.centre(2, 10 * i), 0.1) << i;
  }
  EXPECT_TRUE(e.state().Modified);
  // An image narrower than 20 columns takes no column (its mark table holds one mark: 19 \ 10).
  EditorFixture g(19, 100, {20, 50, 80});
  MaskEditor& e2 = g.open();
  set_marks(g.table, 1, {{5, 5}});
  e2.menu_generate_marks();
  EXPECT_EQ(g.table.order_mark_count[0], 0);
}

// The fit of the active order's marks against numpy's chebfit on [1, NAXIS1]; the other limits move with the
// centre; unsorted marks come out sorted; fewer marks than terms lower PolyPower.
TEST(MaskEditorMarks, FitOfTheActiveOrderAgreesWithNumpy) {
  TELK_REQUIRE_PYTHON_MODULE("numpy");
  struct Case {
    int power;
    std::vector<std::pair<float, float>> marks;
    int terms_used;
  } cases[] = {
      {4, {{200, 51.7F}, {10, 50.2F}, {90, 50.9F}, {150, 51.1F}, {260, 52.9F}, {40, 50.3F}, {290, 53.6F}}, 4},
      {5, {{30, 50.5F}, {150, 52.25F}, {280, 50.0F}}, 3},
      {1, {{30, 50.5F}, {150, 52.25F}, {280, 50.0F}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.power);
    EditorFixture f(300, 100, {20, 50, 80});
    MaskEditor& e = f.open();
    e.state().ActiveOrder = 2;
    f.poly_power = c.power;
    set_marks(f.table, 2, c.marks);
    const Array3<float> before = f.table.limits;
    e.FitActiveOrderMarks();
    EXPECT_EQ(f.poly_power, c.terms_used);
    EXPECT_EQ(e.state().FitDegree, c.terms_used - 1);
    EXPECT_TRUE(e.state().Modified);
    std::ostringstream xs, ys;
    for (int i = 1; i <= f.table.order_mark_count[1]; ++i) {
      const float x = f.table.order_mark_x(static_cast<std::size_t>(i), 2);
      if (i > 1) {
        EXPECT_GE(x, f.table.order_mark_x(static_cast<std::size_t>(i - 1), 2));
      }
      xs << text::general_text(x) << ",";
      ys << text::general_text_leading_zero(f.table.order_mark_y(static_cast<std::size_t>(i), 2)) << ",";
    }
    const auto py = telk::testing::run_python(
        "import sys, numpy as np\n"
        "x = np.array([float(v) for v in sys.argv[1].split(',') if v]); y = np.array([float(v) for v in sys.argv[2].split(',') if v])\n"
        "deg = int(sys.argv[3]); t = 2 * (x - 1) / 299 - 1\n"
        "c = np.polynomial.chebyshev.chebfit(t, y, deg)\n"
        "cols = np.arange(1, 301); v = np.polynomial.chebyshev.chebval(2 * (cols - 1) / 299 - 1, c)\n"
        "print(' '.join(repr(float(a)) for a in v))\n",
        {xs.str(), ys.str(), std::to_string(c.terms_used - 1)});
    ASSERT_EQ(py.exit_code, 0) << py.err;
    std::istringstream in(py.out);
    for (int col = 1; col <= 300; ++col) {
      double v = 0;
      ASSERT_TRUE(in >> v);
      // The centre is stored as a 32-bit float: the double fit agrees with numpy to 1e-9, rounded once.
      EXPECT_NEAR(f.table.at(col, 2, 4), v, 1e-9 + std::fabs(v) * 6e-8) << col;
      for (int j : {1, 2, 3, 5, 6, 7})
        EXPECT_NEAR(f.table.at(col, 2, j) - f.table.at(col, 2, 4), before(col, 2, j) - before(col, 2, 4), 2e-5);
      EXPECT_EQ(f.table.at(col, 1, 4), before(col, 1, 4));
    }
    if (c.power == 1) {
      EXPECT_EQ(f.dialogs.texts(), std::vector<std::string>{});
      EXPECT_NEAR(f.table.at(77, 2, 4), (50.5 + 52.25 + 50.0) / 3, 1e-5);
    }
  }
}

// Ctrl+F: the "FIT" state with the menus off, fits on the tool window's "Fit", the mode restored on leaving; fewer
// than three marks: nothing. A power below 1 is set to 1 with a message.
TEST(MaskEditorMarks, CtrlFIsAStateDrivenByTheToolWindow) {
  EditorFixture f(300, 100, {20, 50, 80});
  MaskEditor& e = f.open(400, 300, 400);
  e.state().ActiveOrder = 2;
  set_marks(f.table, 2, {{30, 50.5F}, {150, 52.25F}});
  e.menu_fit_aperture();
  EXPECT_EQ(e.state().ToolMode, kModeEdit);
  set_marks(f.table, 2, {{30, 50.5F}, {150, 52.25F}, {280, 50.0F}});
  e.menu_fit_aperture();
  EXPECT_EQ(e.state().ToolMode, kModeFit);
  EXPECT_FALSE(e.ui().menu_enabled);
  EXPECT_EQ(e.ui().caption, "Fit Marks");
  f.dialogs.answer(platform::Answer::OK);
  e.fit_params_fit(0, true);
  EXPECT_EQ(f.dialogs.texts(), std::vector<std::string>{"Power is set to 1"});
  EXPECT_NEAR(f.table.at(10, 2, 4), 50.916667, 1e-4);
  // Residuals: the marks' distances from the constant centre set the scale.
  EXPECT_NEAR(e.state().PlotYTop, 52.25 - 50.916667, 1e-4);
  EXPECT_NEAR(e.state().PlotYBottom, 50.0 - 50.916667, 1e-4);
  e.fit_params_fit(3, false);
  EXPECT_NEAR(f.table.at(150, 2, 4), 52.25, 1e-4);
  EXPECT_GE(e.state().PlotYTop, 52.25);  // the top of the fitted parabola
  EXPECT_NEAR(e.state().PlotYTop, 52.25, 0.01);
  EXPECT_LE(e.state().PlotYBottom, 50.0);
  e.fit_params_leave();
  EXPECT_EQ(e.state().ToolMode, kModeEdit);
  EXPECT_TRUE(e.ui().menu_enabled);
  EXPECT_TRUE(e.state().Modified);
}

}  // namespace
}  // namespace telk::maskedit

namespace telk::maskedit {
namespace {

using testing::EditorFixture;

// The fixture's orders with limit 2 at a distance that grows with the order number: -7 - 0.5 (k - 1).
EditorFixture& spread(EditorFixture& f) {
  for (int k = 1; k <= f.table.order_count(); ++k)
    for (int x = 1; x <= f.table.width(); ++x) {
      f.table.at(x, k, 2) = f.table.at(x, k, 4) - 7.0F - 0.5F * static_cast<float>(k - 1) + (k == 7 ? 0.6F : 0.0F);
      f.table.at(x, k, 5) = f.table.at(x, k, 4) + 4.0F + 0.25F * static_cast<float>(k);
    }
  return f;
}

std::vector<float> centres(int n) {
  std::vector<float> c;
  for (int k = 0; k < n; ++k) c.push_back(20.0F + 30.0F * static_cast<float>(k));
  return c;
}

TEST(MaskEditorMargins, FitAcrossMarkedOrdersAppliesOnTheNextInput) {
  struct Case {
    const char* name;
    std::vector<int> marked;
    int selector;
    std::vector<std::string> answers;
    int first, last;
  } cases[] = {
      {"two orders, two terms", {3, 9}, 2, {"2"}, 3, 9},
      {"3, 7, 12 with limit 2", {3, 7, 12}, 2, {"2"}, 3, 12},
      {"one term", {2, 7, 10}, 2, {"1"}, 2, 10},
      {"edges together", {1, 4, 8}, 8, {"2", "3"}, 1, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditorFixture f(60, 420, centres(13), 0.02);
    spread(f);
    MaskEditor& e = f.open(400, 300, 400);
    for (int k : c.marked) e.state().OrderMarked[static_cast<std::size_t>(k - 1)] = 1;
    for (const std::string& a : c.answers) f.dialogs.answer_text(a);
    const Array3<float> before = f.table.limits;
    f.point(f.table.at(30, 1, 4) - 3);
    f.key('0' + c.selector, key::kShift);
    ASSERT_EQ(f.dialogs.records().size(), c.answers.size());
    EXPECT_EQ(f.dialogs.records()[0].text, "Enter the Polynomial Degree between 1 and " + std::to_string(c.marked.size()));
    EXPECT_EQ(f.dialogs.records()[0].caption, "Fit the Orders Margins");
    EXPECT_EQ(f.dialogs.records()[0].default_text, "0");
    if (c.answers.size() > 1) {
      EXPECT_EQ(f.dialogs.records()[1].default_text, c.answers[0]);
    }
    // Shown and waiting: nothing changed yet; mouse moves do not move the pointer.
    EXPECT_TRUE(e.state().MarginFitWaiting);
    EXPECT_EQ(f.table.limits, before);
    const float mx = e.state().MouseX;
    e.mouse_move(0, 0, 1234, 5);
    EXPECT_EQ(e.state().MouseX, mx);
    // The key that ends the wait only applies the fit ('0' would clear the active order's marks).
    f.table.order_mark_count[0] = 3;
    f.key('0');
    EXPECT_FALSE(e.state().MarginFitWaiting);
    EXPECT_EQ(f.table.order_mark_count[0], 3);
    EXPECT_TRUE(e.state().Modified);
    const int cc = f.cut.column;
    const auto dist = [&](const Array3<float>& l, int k, int j) { return l(cc, k, j) - l(cc, k, 4); };
    const std::vector<int> limits = c.selector == 8 ? std::vector<int>{3, 5} : std::vector<int>{c.selector};
    for (int k = 1; k <= 13; ++k)
      for (int j = 1; j <= 7; ++j) {
        const bool rewritten = k >= c.first && k <= c.last && std::find(limits.begin(), limits.end(), j) != limits.end();
        if (!rewritten) {
          for (int x : {1, 60}) EXPECT_EQ(f.table.at(x, k, j), before(x, k, j)) << k << " " << j;
          continue;
        }
        // The new limit runs parallel to the centre.
        EXPECT_NEAR(f.table.at(1, k, j) - f.table.at(1, k, 4), dist(f.table.limits, k, j), 1e-5);
        double expect = 0;
        if (std::string(c.name) == "one term") {
          for (int m : c.marked) expect += dist(before, m, j);
          expect /= static_cast<double>(c.marked.size());
        } else if (j == 2 && c.marked.size() == 2) {
          expect = dist(before, 3, 2) + (dist(before, 9, 2) - dist(before, 3, 2)) * (k - 3) / 6.0;
        } else if (j == 3) {
          expect = -4.0;  // the fixture's constant lower edge
        } else if (j == 5) {
          expect = dist(before, k, 5);  // three terms through three points of a straight law
        } else {
          expect = -7.0 - 0.5 * (k - 1);  // the straight law the two terms fit (order 7's offset lies off it)
        }
        const double tol = (j == 2 && c.marked.size() == 3 && std::string(c.name) != "one term") ? 0.3 : 1e-4;
        EXPECT_NEAR(dist(f.table.limits, k, j), expect, tol) << k << " " << j;
      }
  }
}

TEST(MaskEditorMargins, RefusalsAndTermLimits) {
  EditorFixture f(60, 420, centres(13));
  MaskEditor& e = f.open(400, 300, 400);
  // One marked order, or the centre as selector: nothing.
  e.state().OrderMarked[2] = 1;
  e.FitOrderMargins(2);
  e.state().OrderMarked[5] = 1;
  e.FitOrderMargins(4);
  e.FitOrderMargins(9);
  EXPECT_TRUE(f.dialogs.records().empty());
  EXPECT_FALSE(e.state().MarginFitWaiting);
  // A cancelled box: one term with the message; more terms than points: as many as points.
  f.dialogs.answer_cancel();
  f.dialogs.answer(platform::Answer::OK);
  e.FitOrderMargins(6);
  EXPECT_EQ(f.dialogs.texts().back(), "Power is set to 1");
  EXPECT_EQ(e.state().MarginFitTerms, 1);
  EXPECT_EQ(e.state().FitDegree, 0);
  e.mouse_up(1, 0, 5, 5);  // a click ends the wait
  EXPECT_FALSE(e.state().MarginFitWaiting);
  f.dialogs.answer_text("7");
  e.FitOrderMargins(6);
  EXPECT_EQ(e.state().MarginFitTerms, 2);
  EXPECT_EQ(e.state().FitDegree, 1);
}

}  // namespace
}  // namespace telk::maskedit
