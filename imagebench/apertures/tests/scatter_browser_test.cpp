// Tests of the "Scattered Light Browser": models written by astropy, plain and for a rotated image, give the cut
// curves that astropy reads; a model of another size is refused; keys, zoom, FREE pick and the cut position.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "imagebench/apertures/scatter_browser.hpp"
#include "imagebench/apertures/workshop_window.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::apertures {
namespace {

namespace keys = workshop_keys;
using telk::testing::ScratchDir;

std::vector<double> numbers(const std::string& line) {
  std::istringstream in(line);
  std::vector<double> out;
  for (double v; in >> v;) out.push_back(v);
  return out;
}

// The image loaded in the workbench: NX x NY, value 1000 + x + 10 y.
Matrix<float> loaded_image(int nx, int ny) {
  Matrix<float> m(static_cast<std::size_t>(nx), static_cast<std::size_t>(ny));
  for (int x = 1; x <= nx; ++x)
    for (int y = 1; y <= ny; ++y) m(std::size_t(x), std::size_t(y)) = float(1000 + x + 10 * y);
  return m;
}

// astropy writes a model of w x h (NAXIS1 x NAXIS2) random floats and prints its column `col` and row `row`
// (1-based) on two lines.
struct AstropyModel {
  std::vector<double> column, row;
};
AstropyModel write_model(const std::filesystem::path& path, int w, int h, int col, int row) {
  auto r = telk::testing::run_python(
      "import sys, numpy as np\nfrom astropy.io import fits\n"
      "w, h, c, r = map(int, sys.argv[2:6])\n"
      "d = np.random.default_rng(7).normal(100, 30, (h, w)).astype(np.float32)\n"
      "fits.PrimaryHDU(d).writeto(sys.argv[1], overwrite=True)\n"
      "d = fits.getdata(sys.argv[1])\n"
      "print(' '.join(repr(float(v)) for v in d[:, c - 1]))\n"
      "print(' '.join(repr(float(v)) for v in d[r - 1, :]))\n",
      {path.string(), std::to_string(w), std::to_string(h), std::to_string(col), std::to_string(row)});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::istringstream in(r.out);
  std::string a, b;
  std::getline(in, a);
  std::getline(in, b);
  return {numbers(a), numbers(b)};
}

class Browser : public ::testing::Test {
 protected:
  void SetUp() override { TELK_REQUIRE_PYTHON_MODULE("astropy, numpy"); }
  std::unique_ptr<ScatterBrowser> make(const Matrix<float>& image, bool rotated) {
    ScatterBrowserContext c;
    c.image = &image;
    c.rotated = rotated;
    c.workbench_mode = [] { return std::string(); };
    c.shared = &shared;
    c.dialogs = &dialogs;
    auto b = std::make_unique<ScatterBrowser>(c);
    return b;
  }
  ScratchDir dir;
  imagebench::WorkshopSharedValues shared;
  platform::ScriptedDialogs dialogs;
};

TEST_F(Browser, CutsOfAPlainModelAreAstropysColumnAndRow) {
  const Matrix<float> image = loaded_image(40, 30);
  const auto model = write_model(dir / "img_sky.fits", 40, 30, 20, 15);
  auto b = make(image, false);
  ASSERT_TRUE(b->open((dir / "img_sky.fits").string()));
  auto& s = b->state();
  EXPECT_EQ(s.Label1, "CROSS CUT: X=20");
  EXPECT_EQ(s.CutLength, 30);
  ASSERT_EQ(s.CutBackground.size(), model.column.size());
  for (std::size_t i = 0; i < model.column.size(); ++i) {
    EXPECT_EQ(s.CutBackground[i], float(model.column[i])) << i;
    EXPECT_EQ(s.CutProfile[i], image(20, i + 1)) << i;
  }
  b->menu("X-cut");
  EXPECT_EQ(s.Label1, "CROSS CUT: Y=15");
  ASSERT_EQ(s.CutBackground.size(), model.row.size());
  for (std::size_t i = 0; i < model.row.size(); ++i) EXPECT_EQ(s.CutBackground[i], float(model.row[i])) << i;
}

TEST_F(Browser, ARotatedImageTurnsItsModel) {
  // The image was 30 x 40 on disk and is held turned as 40 x 30: its model is stored 30 x 40 as well.
  const Matrix<float> image = loaded_image(40, 30);
  const auto model = write_model(dir / "img_sky.fits", 30, 40, 15, 20);
  auto b = make(image, true);
  ASSERT_TRUE(b->open((dir / "img_sky.fits").string()));
  auto& s = b->state();
  // The Y-cut at column 20 of the turned image is row 20 of the stored model, its X-cut at row 15 column 15.
  ASSERT_EQ(s.CutBackground.size(), model.row.size());
  for (std::size_t i = 0; i < model.row.size(); ++i) EXPECT_EQ(s.CutBackground[i], float(model.row[i])) << i;
  b->menu("X-cut");
  ASSERT_EQ(s.CutBackground.size(), model.column.size());
  for (std::size_t i = 0; i < model.column.size(); ++i) EXPECT_EQ(s.CutBackground[i], float(model.column[i])) << i;
}

TEST_F(Browser, AModelOfAnotherSizeIsRefused) {
  const Matrix<float> image = loaded_image(40, 30);
  write_model(dir / "img_sky.fits", 30, 40, 1, 1);  // the turned size, for an image that is not turned
  auto b = make(image, false);
  dialogs.answer(platform::Answer::OK);
  EXPECT_FALSE(b->open((dir / "img_sky.fits").string()));
  ASSERT_EQ(dialogs.records().size(), 1u);
  EXPECT_NE(dialogs.records()[0].text.find("img_sky.fits: the model has 30 x 40 pixels, the image 40 x 30"),
            std::string::npos)
      << dialogs.records()[0].text;
  EXPECT_FALSE(b->open((dir / "missing_sky.fits").string()));
}

TEST_F(Browser, KeysMouseAndCutPosition) {
  const Matrix<float> image = loaded_image(200, 400);
  write_model(dir / "img_sky.fits", 200, 400, 1, 1);
  auto b = make(image, false);
  ASSERT_TRUE(b->open((dir / "img_sky.fits").string()));
  b->resize_picture(600, 300, 304);
  auto& s = b->state();
  // Up held: 1, 2, 3; then Down: 1.
  for (int i = 0; i < 3; ++i) b->key_down(keys::kUp, 0);
  EXPECT_EQ(s.CutPosition, 106);
  b->key_down(keys::kDown, 0);
  EXPECT_EQ(s.CutPosition, 105);
  // Space near the start: e = 4 (400 / 100), range 1..5; twice restores.
  b->mouse_move(2, (s.CutYMin + s.CutYMax) / 2);
  EXPECT_TRUE(shared.CrossHairShown);
  b->key_up(keys::kSpace, 0);
  EXPECT_DOUBLE_EQ(s.CutXMin, 1);
  EXPECT_DOUBLE_EQ(s.CutXMax, 5);
  b->key_up(keys::kSpace, 0);
  EXPECT_DOUBLE_EQ(s.CutXMax, 400);
  // Space, then X-cut: the zoom ends, the next Space zooms afresh inside the new cut.
  b->mouse_move(399, (s.CutYMin + s.CutYMax) / 2);
  b->key_up(keys::kSpace, 0);
  b->menu("X-cut");
  EXPECT_GT(s.CutZoomPercent, 0);
  b->key_up(keys::kSpace, 0);
  EXPECT_LE(s.CutXMax, 200);
  b->menu("FULL");
  // Shift+T fixes the top; T alone does not.
  b->mouse_move(100, s.CutYMin + (s.CutYMax - s.CutYMin) * 0.25);
  const double y = s.CutMouseY;
  b->key_up('T', 0);
  EXPECT_FALSE(shared.FixedYScale);
  b->key_up('T', 1);
  EXPECT_TRUE(shared.FixedYScale);
  EXPECT_DOUBLE_EQ(s.CutYMax, y);
  b->menu("FULL");
  EXPECT_FALSE(shared.FixedYScale);
  // FREE: a second click 2 points or fewer away changes nothing; then a real pick.
  b->menu("FREE");
  EXPECT_FALSE(s.MenusEnabled);
  b->mouse_up(1, 0, 50, 0);
  b->mouse_up(1, 0, 52, 0);
  EXPECT_EQ(s.CutPlotMode, "FREE");
  b->mouse_up(1, 0, 60.4, 0);
  b->mouse_up(1, 0, 90.6, 0);
  EXPECT_EQ(s.CutPlotMode, "");
  EXPECT_DOUBLE_EQ(s.CutXMin, 60);
  EXPECT_DOUBLE_EQ(s.CutXMax, 91);
  // The cut position typed: beyond the image it is held at the edge, 0 becomes 1.
  b->menu("Y-cut");
  dialogs.answer_text("5000");
  b->label1_click();
  EXPECT_EQ(dialogs.records().back().text, "New CrossCut Position X=");
  EXPECT_EQ(dialogs.records().back().caption, "TELK95");
  EXPECT_EQ(s.CutPosition, 200);
  EXPECT_EQ(s.Label1, "CROSS CUT: X=200");
  dialogs.answer_cancel();
  b->label1_click();
  EXPECT_EQ(s.CutPosition, 1);
  if (const char* folder = std::getenv("TELK_SCREENSHOTS"))
    b->picture().image().save(QString(folder) + "/scatter_browser_plot.png");
  // The plot: the frame in light grey, the image cut in light cyan.
  b->menu("FULL");
  auto& p = b->picture();
  EXPECT_EQ(p.pixel(p.pixel_x(173.3), p.pixel_y(s.CutYMax)), (platform::Rgb{192, 192, 192}));
  EXPECT_EQ(p.pixel(p.pixel_x(200), p.pixel_y(s.CutProfile[199])), (platform::Rgb{0, 255, 255}));
}

}  // namespace
}  // namespace telk::apertures
