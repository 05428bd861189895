// IRAF as the judge of the editor's saved mask: on IRAF's own artificial echelle frame the editor places marks on
// every order, fits them, fits the geometry and saves the database; apall extracts through it (no finding, no
// re-centring, resizing, editing or tracing) the flux our apertures hold, and aprecenter agrees with our
// re-centring of a mask moved off by 1.3 rows.
#include <cmath>
#include <sstream>

#include <gtest/gtest.h>

#include "imagebench/maskedit/tests/editor_fixture.hpp"
#include "imagebench/orders/iraf_database_writer.hpp"
#include "imagebench/orders/tests/iraf_peer_helpers.hpp"

namespace telk::maskedit {
namespace {

using testing::EditorFixture;

constexpr int kWidth = 256, kHeight = 120;
const char* kMakeFrame =
    "noao\nartdata\n"
    "mkechelle (\"ech\", ncols=120, nlines=256, norders=6, make=yes, list=no, comments=no)\n"
    "imtranspose (\"ech\", \"echt\")\n"
    "hedit (\"echt\", \"DISPAXIS\", \"1\", add=yes, verify=no, update=yes, show=no)\n";

TEST(MaskEditorIraf, ApallExtractsThroughTheSavedMask) {
  TELK_REQUIRE_PEER("irafcl");
  TELK_REQUIRE_PYTHON_MODULE("astropy, numpy");
  telk::testing::ScratchDir work;
  auto made = telk::testing::run_iraf(kMakeFrame, work.path());
  ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
  const Matrix<float> image = orders::testing::read_image(work / "echt.fits");
  ASSERT_EQ(image.size1(), static_cast<std::size_t>(kWidth));
  // The orders' peaks in the middle column.
  std::vector<float> starts;
  for (int r = 3; r <= kHeight - 2; ++r) {
    const float v = image(kWidth / 2, r);
    if (v > 50 && v > image(kWidth / 2, r - 1) && v >= image(kWidth / 2, r + 1)) starts.push_back(static_cast<float>(r));
  }
  ASSERT_EQ(starts.size(), 5u);
  EditorFixture f(kWidth, kHeight, starts, 0.0);
  f.image = image;
  f.cut.column = kWidth / 2;
  for (int r = 1; r <= kHeight; ++r) f.cut.image_column[static_cast<std::size_t>(r - 1)] = image(kWidth / 2, r);
  f.table.limits.resize(kWidth, 5, 7);
  const float offsets[8] = {0, -8, -6, -4.25F, 0, 3.75F, 6, 8};
  MaskEditor& e = f.open();
  // Marks and their fit, order by order; the mark window follows the order as the fit moves it.
  for (int k = 1; k <= 5; ++k) {
    for (int x = 1; x <= kWidth; ++x)
      for (int j = 1; j <= 7; ++j) f.table.at(x, k, j) = starts[static_cast<std::size_t>(k - 1)] + offsets[j];
    e.state().ActiveOrder = static_cast<std::int16_t>(k);
    for (int pass = 0; pass < 2; ++pass) {
      e.menu_generate_marks();
      ASSERT_GE(f.table.order_mark_count[static_cast<std::size_t>(k - 1)], 20) << k;
      f.poly_power = 4;
      e.FitActiveOrderMarks();
    }
  }
  e.menu_save_iraf();
  e.fit_dialog_fit("4", "1");
  f.dialogs.answer(platform::Answer::OK);
  e.click_cmd1(6);
  ASSERT_FALSE(e.state().Modified) << f.dialogs.texts()[0];
  // Our database under the frame's name, beside it.
  const std::string ours = orders::MakeApertureDatabasePath((f.dir / "star.fits").string());
  std::filesystem::create_directories(work / "database");
  std::string text = telk::testing::read_file(ours);
  for (std::size_t p = 0; (p = text.find("star", p)) != std::string::npos;) text.replace(p, 4, "echt");
  telk::testing::write_file(work / "database" / "apecht", text);
  auto extracted = telk::testing::run_iraf(
      "noao\ntwodspec\napextract\n"
      "apall (\"echt\", output=\"echt_ex\", apertures=\"\", format=\"echelle\", references=\"\", profiles=\"\", "
      "interactive=no, find=no, recenter=no, resize=no, edit=no, trace=no, fittrace=no, extract=yes, extras=no, "
      "review=no, background=\"none\", weights=\"none\", clean=no, nsubaps=1)\n",
      work.path());
  ASSERT_EQ(extracted.exit_code, 0) << extracted.out << extracted.err;
  const std::vector<double> iraf = orders::testing::row_sums(work / "echt_ex.fits");
  ASSERT_EQ(iraf.size(), 5u) << extracted.out << extracted.err;
  for (int o = 1; o <= 5; ++o) {
    double flux = 0;
    for (int c = 1; c <= kWidth; ++c)
      // Our limits are the sum's first and last rows: its edges lie half a row outside them.
      flux += orders::testing::column_flux(image, c, f.table.at(c, o, 3) - 0.5, f.table.at(c, o, 5) + 0.5);
    EXPECT_NEAR(iraf[static_cast<std::size_t>(o - 1)] / flux, 1.0, 0.005) << o;
  }

  // Re-centring: the saved mask moved by 1.3 rows comes back; IRAF's aprecenter (shift=no, nsum=1) on the same
  // moved database finds the same centres.
  for (int o = 1; o <= 5; ++o)
    for (int x = 1; x <= kWidth; ++x)
      for (int j = 1; j <= 7; ++j) f.table.at(x, o, j) += 1.3F;
  std::vector<float> before(5);
  for (int o = 1; o <= 5; ++o) before[static_cast<std::size_t>(o - 1)] = f.table.at(kWidth / 2, o, 4);
  e.menu_block4key();  // "Do not move aperture" off
  e.menu_ap_recenter();
  std::string moved = text;
  {
    // The centre line of each record gives the reference centre: move it by 1.3 rows.
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line)) {
      if (line.rfind("\tcenter\t", 0) == 0 || line.rfind("\tcenter ", 0) == 0) {
        std::istringstream l(line.substr(8));
        double a = 0, b = 0;
        l >> a >> b;
        std::ostringstream s;
        s.precision(10);
        s << "\tcenter\t" << a << " " << b + 1.3;
        line = s.str();
      }
      out += line + "\n";
    }
    moved = out;
  }
  telk::testing::write_file(work / "database" / "apecht", moved);
  auto rec = telk::testing::run_iraf(
      "noao\ntwodspec\napextract\n"
      "aprecenter (\"echt\", apertures=\"\", references=\"\", interactive=no, find=no, recenter=yes, resize=no, "
      "edit=no, line=" + std::to_string(kWidth / 2) + ", nsum=1, aprecenter=\"\", npeaks=INDEF, shift=no)\n",
      work.path());
  ASSERT_EQ(rec.exit_code, 0) << rec.out << rec.err;
  // The record's centre is the reference row; the trace adds its own offset at the middle column, the same in
  // both files: IRAF's move of the reference is its move of the order.
  const auto centres = [](const std::string& bytes) {
    std::istringstream in(bytes);
    std::vector<double> v;
    for (std::string line; std::getline(in, line);)
      if (line.rfind("\tcenter", 0) == 0) {
        std::istringstream l(line.substr(7));
        double a = 0, b = 0;
        l >> a >> b;
        v.push_back(b);
      }
    return v;
  };
  const std::vector<double> iraf_centres = centres(telk::testing::read_file(work / "database" / "apecht"));
  const std::vector<double> moved_centres = centres(moved);
  ASSERT_EQ(iraf_centres.size(), 5u);
  ASSERT_EQ(moved_centres.size(), 5u);
  for (int o = 1; o <= 5; ++o) {
    const double ours_shift = f.table.at(kWidth / 2, o, 4) - before[static_cast<std::size_t>(o - 1)];
    const double iraf_shift = iraf_centres[static_cast<std::size_t>(o - 1)] - moved_centres[static_cast<std::size_t>(o - 1)];
    EXPECT_NEAR(ours_shift, iraf_shift, 0.1) << o;
    EXPECT_NEAR(ours_shift, -1.3, 0.5) << o;
  }
}

}  // namespace
}  // namespace telk::maskedit
