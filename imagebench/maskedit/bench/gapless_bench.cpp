// Times the mask editor's "Gapless Fit Image && Save" on a 2048 x 2048 frame with 40 orders and a smooth
// scattered-light surface. Writes into <folder>: frame.fits (the frame), database/apframe (its mask, saved by the
// editor) and frame_sub.fits, frame_sub_bckg.fits; prints the seconds the gapless fit took.
// Usage: maskedit_gapless_bench <folder>   (tools/bench/gapless_vs_apscatter runs it against IRAF apscatter)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "imagebench/fitsheader/fits_module.hpp"
#include "imagebench/maskedit/mask_editor.hpp"
#include "platform/gui/scripted_dialogs.hpp"

using namespace telk;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  constexpr int n1 = 2048, n2 = 2048, orders = 40;
  Matrix<float> image(n1, n2, 0.0F);
  orders::ApertureTable table;
  table.limits.resize(n1, orders, 7);
  table.order_mark_count.assign(orders, 0);
  table.order_mark_x.resize(n1 / 10, orders, 0.0F);
  table.order_mark_y.resize(n1 / 10, orders, 0.0F);
  table.mask_type = orders::kMaskTypeCentral;
  // Entry 0 is a filler so that j can run 1..7 like the table's limit numbers. Limit 4 has offset
  // 0, the order's centre; a centre at row 80 gives limits 56, 60, 72, 80, 88, 100 and 104.
  const float offsets[8] = {0, -24, -20, -8, 0, 8, 20, 24};
  for (int x = 1; x <= n1; ++x)
    for (int r = 1; r <= n2; ++r)
      image(x, r) = static_cast<float>(100.0 + 0.02 * r + 1e-5 * r * r + 0.01 * x + 2e-6 * x * r);
  for (int k = 1; k <= orders; ++k)
    for (int x = 1; x <= n1; ++x) {
      // Centres lie 50 rows apart and tilt by about 3 rows on either side of column 1024. Order 1
      // is near row 30 and order 40 near row 1980, so even the outer limits, 24 rows away, stay
      // within rows 1..2048.
      const double c = 30.0 + 50.0 * (k - 1) + 0.003 * (x - 1024);
      for (int j = 1; j <= 7; ++j) table.at(x, k, j) = static_cast<float>(c + offsets[j]);
      // The profile has a sigma of 2 rows and is added over about five sigma each way, where it
      // has fallen far below one count.
      for (int r = static_cast<int>(c) - 10; r <= static_cast<int>(c) + 10; ++r)
        if (r >= 1 && r <= n2) image(x, r) += static_cast<float>(2000.0 * std::exp(-0.5 * std::pow((r - c) / 2.0, 2)));
    }
  // The frame on disk, rows of the file = rows here.
  imagebench::FitsModule writer([](std::string_view t) { std::fprintf(stderr, "%.*s\n", static_cast<int>(t.size()), t.data()); });
  // One file row after another, x running fastest: pixel (x, r) goes to (r - 1) * 2048 + x - 1.
  std::vector<float> rows(static_cast<std::size_t>(n1) * n2);
  for (int r = 1; r <= n2; ++r)
    for (int x = 1; x <= n1; ++x) rows[static_cast<std::size_t>(r - 1) * n1 + (x - 1)] = image(x, r);
  std::int32_t header = 0;
  if (!writer.WriteExtractedOrdersFits(PairRewrite(dir / "frame.fits"), dir / "frame.fits", header, n1, n2, 1, rows, "FRAME", "", "", "", false, "", 0)) {
    std::fprintf(stderr, "cannot write %s\n", (dir / "frame.fits").c_str());
    return 1;
  }
  // load() does not fill the cross-cut column, so it is prepared here for the middle column, 1024.
  imagebench::MaskEditCrossCut cut;
  cut.column = n1 / 2;
  cut.image_column.resize(n2);
  for (int r = 1; r <= n2; ++r) cut.image_column[r - 1] = image(cut.column, r);
  imagebench::WorkshopSharedValues shared;
  extraction::ExtractionSettings ex;
  platform::ScriptedDialogs dialogs;
  dialogs.set_default_answer(platform::Answer::OK);
  // Being nonzero, this degree is kept by menu_save_iraf, which looks in the ini file only when it
  // finds 0.
  std::int32_t poly_power = 4;
  orders::GraphCurves curves;
  orders::GraphViewState view;
  // The context holds plain pointers to the locals above, so they must outlive the editor; being
  // declared before it, they are destroyed after it.
  maskedit::MaskEditorContext c;
  c.image = &image;
  c.image_path = dir / "frame.fits";
  c.table = &table;
  c.cut = &cut;
  c.shared = &shared;
  c.extraction = &ex;
  c.ini_path = dir / "telk.ini";
  c.poly_power = &poly_power;
  c.curves = &curves;
  c.graph_view = &view;
  c.header_length = header;
  c.object = "FRAME";
  maskedit::MaskEditor e(std::move(c), dialogs);
  e.load(800, 600, 660);
  e.menu_save_iraf();
  e.fit_dialog_fit("4", "1");
  e.click_cmd1(orders + 1);
  // A mask still marked as modified ends the run before any timing.
  if (e.state().Modified) {
    std::fprintf(stderr, "the mask was not saved\n");
    return 1;
  }
  e.menu_fit_background();
  e.click_option(9);  // Plnm3or2: a cubic across the orders
  e.click_option(5);
  // The save path is queued before the clock starts, ready for when the timed call asks for it.
  dialogs.answer_path(dir / "frame_sub.fits");
  // A steady clock cannot jump when the system time is adjusted. Building the frame and saving the
  // mask lie outside the measured interval.
  const auto t0 = std::chrono::steady_clock::now();
  e.background_gapless_save("3", "1");
  const auto t1 = std::chrono::steady_clock::now();
  if (!std::filesystem::exists(dir / "frame_sub_bckg.fits")) {
    std::fprintf(stderr, "no background image written\n");
    return 1;
  }
  std::printf("%.3f\n", std::chrono::duration<double>(t1 - t0).count());
  return 0;
}
