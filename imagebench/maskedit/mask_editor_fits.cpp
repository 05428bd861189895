// The mask editor's fits: the order-geometry fit of every order with its nine-panel display and the save as an
// IRAF aperture database (Frame1 and FrameCmd), the marks of the active order and their fit (Ctrl+F with the
// fit-marks tool window), and the fit of one limit's distance from the centre across the marked orders.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>

#include "common/number_text.hpp"
#include "common/spectrum_pair.hpp"
#include "imagebench/extraction/recentring.hpp"
#include "imagebench/maskedit/mask_editor.hpp"
#include "imagebench/orders/chebyshev_fit.hpp"
#include "imagebench/orders/graph_plot.hpp"
#include "imagebench/orders/iraf_database_writer.hpp"
#include "imagebench/orders/order_marks.hpp"
#include "platform/profile.hpp"

namespace telk::maskedit {

namespace {

// Whether two names reach one file, either of which may be gone: their folders resolved, links followed.
bool same_file_name(const std::filesystem::path& a, const std::filesystem::path& b) {
  // The error codes keep the lookups from throwing. A path that cannot be resolved counts as
  // different.
  std::error_code ea, eb;
  const std::filesystem::path ca = std::filesystem::weakly_canonical(a, ea);
  const std::filesystem::path cb = std::filesystem::weakly_canonical(b, eb);
  return !ea && !eb && ca == cb;
}

// Turns a number from a text field or a calculation into an int without overflow. NaN and infinity
// become 0, larger magnitudes stop at 2000000000, which fits 32 bits, and halves go to the even
// neighbour: 2.5 gives 2 and 3.5 gives 4.
int round_even_clamped(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int>(text::round_half_even(std::clamp(v, -2.0e9, 2.0e9)));
}

constexpr platform::Rgb kFitsWhite{255, 255, 255}, kFitsYellow{255, 255, 0}, kFitsLightRed{255, 128, 128},
    kFitsLightGrey{192, 192, 192}, kFitsLightCyan{0, 255, 255};

}  // namespace

// --- the order-geometry fit ------------------------------------------------------------------------------------

void MaskEditor::fit_dialog_fit(const std::string& text1, const std::string& text2) {
  // Takes the two fields of the fit dialog, fits the trace of each order, and opens the nine-panel
  // display on order 1. The "New Degree" button comes back through here, so the texts are checked
  // in this one place and the result arrays are built anew for the new degree.
  ui_.text1 = text1;
  ui_.text2 = text2;
  const double v = text::leading_number(text1);
  // Written as a negated range so that NaN is refused as well. The earlier fit is still intact at
  // this point.
  if (!(v >= 1.0 && v <= 10.0)) {
    dialogs_.message(std::string("The Polinomial Degree must be in range  (1-10) "));
    return;
  }
  s_.BackgroundFitDegree = round_even_clamped(text::leading_number(text2));
  const int power = round_even_clamped(v);
  if (c_.poly_power) *c_.poly_power = power;
  write_ini({{"MaskEditWindow", "polypower_bckgr", text::integer_text(s_.BackgroundFitDegree)},
             {"MaskEditWindow", "polypower", text::integer_text(power)}});
  // The user gives the number of terms; the degree is one less, so 3 terms make a parabola.
  s_.FitDegree = power - 1;

  const int n = s_.OrderCount, n1 = naxis1();
  const auto un = static_cast<std::size_t>(std::max(n, 0));
  s_.TraceCentreMid.assign(un, 0.0F);
  // One column per order. The number of rows depends on the degree, so the matrix cannot be kept
  // from an earlier fit.
  s_.TraceCoefficients = Matrix<double>(static_cast<std::size_t>(s_.FitDegree) + 3, un, 0.0);
  s_.TraceSamples = Matrix<double>(static_cast<std::size_t>(std::max(n1, 0)), un, 0.0);
  s_.TraceFitted.assign(un, false);
  if (c_.progress) c_.progress->begin("");
  for (int k = 1; k <= n; ++k) {
    const Result r = orders::FitOrderTrace(k, s_.FitDegree, *c_.image, s_.TraceCoefficients, s_.TraceCentreMid,
                                           *c_.table, s_.TraceSamples, c_.table->mask_type);
    // A failed order does not stop the others. Its flag is what later makes click_cmd1 refuse to
    // save.
    s_.TraceFitted[static_cast<std::size_t>(k - 1)] = r.ok();
    if (c_.progress) c_.progress->report(k * 100 / n);
    if (c_.process_events) c_.process_events();
  }
  if (c_.progress) c_.progress->end();
  ui_.frame1_visible = false;
  // Does nothing when the display is already open, so a second fit reuses the panels and buttons
  // and redraws them with order 1.
  ArrangeButtonsFrame(n, 3, 3);
  plot_Fit_data(1);
}

// Lays out the fit display in twips: the panels on the left and the command frame on the right.
// Each panel gets a canvas of its own, sized in pixels. The flag at the end keeps the layout until
// close_fit_display clears it.
void MaskEditor::ArrangeButtonsFrame(int n, int rows, int columns) {
  if (s_.OrderButtonsShown) return;
  constexpr int tpp = platform::kTwipsPerPixel;
  // If the window's size in twips is not known, it is worked out from the pixel sizes.
  const int win_w = ui_.width_twips > 0 ? ui_.width_twips : canvas_.width() * tpp;
  const int win_h = ui_.height_twips > 0 ? ui_.height_twips : outer_h_ * tpp;
  const int caption = c_.caption_px * tpp, border = c_.border_px * tpp;
  const int h = round_even_clamped((win_h - 2.0 * caption - 4.0 * border) / rows);
  // Three panels at 0.22 of the width stay left of the command frame, which starts near 0.7. For a
  // width of 20000 and a border of 60, a panel is 4160 wide, three take 12480, and the frame
  // starts at 13760.
  const int w = round_even_clamped(win_w * 0.22 - 4.0 * border);
  for (PanelBox& p : ui_.fit_panels) p = PanelBox{};
  for (int r = 1; r <= rows; ++r)
    for (int c = 1; c <= columns; ++c) {
      // Panels are numbered along the rows: with three columns, row 2 starts at panel 4. The check
      // below keeps other grids inside the nine that exist.
      const int b = c + (r - 1) * columns;
      if (b < 1 || b > 9) continue;
      ui_.fit_panels[static_cast<std::size_t>(b - 1)] = PanelBox{w * (c - 1), h * (r - 1), w, h, true};
      fit_canvases_[static_cast<std::size_t>(b - 1)] =
          platform::Canvas(std::max(1, w / tpp), std::max(1, h / tpp), platform::Rgb{0, 0, 0});
    }
  ui_.frame_cmd_left_twips = static_cast<int>(win_w * 0.7 - 4.0 * border);
  // Side of a square button, ten to a row across 0.3 of the width: 20000 gives 600. Order 13 then
  // stands at left 1200, top 600.
  const int g = static_cast<int>(win_w * 0.3 / 10.0);
  ui_.frame_cmd_width_twips = 10 * g;
  ui_.frame_cmd_height_twips = win_h;
  ui_.fit_buttons.clear();
  for (int k = 1; k <= n; ++k)
    ui_.fit_buttons.push_back({k, text::integer_text(k), g * ((k - 1) % 10), g * ((k - 1) / 10), g, g});
  // Places the command row below the order buttons with a gap between. For 25 orders i is 3: the
  // orders fill rows 0 to 2 and the commands stand in row 4. Their numbers n + 1 to n + 3 are what
  // click_cmd1 tells them apart by, so both places must change together.
  const int i = n < 10 ? 1 : n / 10 + 1;
  ui_.fit_buttons.push_back({n + 1, "Save&Quit", g, g * (i + 1), 2 * g, g});
  ui_.fit_buttons.push_back({n + 2, "New Degree", 4 * g, g * (i + 1), 2 * g, g});
  ui_.fit_buttons.push_back({n + 3, "Cancel", 7 * g, g * (i + 1), 2 * g, g});
  ui_.frame_cmd_visible = true;
  s_.OrderButtonsShown = true;
}

// Shows order k in the nine panels, each a cut across the order at another column, with the
// profile, the centre, the centroid and the limits. An order out of range or an empty image leaves
// the panels as they are.
void MaskEditor::plot_Fit_data(int k) {
  const int n1 = naxis1(), n2 = naxis2();
  if (k < 1 || k > s_.OrderCount || n1 < 1 || n2 < 1) return;
  ui_.fit_panel_shown = k;
  for (int b = 1; b <= 9; ++b) {
    platform::Canvas& cv = fit_canvases_[static_cast<std::size_t>(b - 1)];
    // The columns stand at tenths of the width: for 2048 columns, panel 1 shows column 205 and
    // panel 9 column 1843.
    const int c = std::clamp(round_even_clamped(n1 / 10.0 * b), 1, n1);
    const auto L = [&](int j) { return limit(c, k, j); };
    // The rows from the outer end of one background zone to that of the other, kept inside the
    // image because pixels are read there.
    int lo = std::clamp(round_even_clamped(L(1)), 1, n2), hi = std::clamp(round_even_clamped(L(7)), 1, n2);
    double mn = 1e30, mx = -1e30;
    for (int r = lo; r <= hi; ++r) {
      mn = std::min<double>(mn, pixel(c, r));
      mx = std::max<double>(mx, pixel(c, r));
    }
    // With no rows the extremes would still hold their starting values. Setting both to 0 lets the
    // next line widen them to 0 to 1, as it does for a flat profile.
    if (lo > hi) mn = mx = 0;
    if (mn == mx) mx = mn + 1;
    // One single row would give the scale no width.
    if (lo == hi) hi = lo + 1;
    cv.set_scale(lo, mx, hi, mn);
    cv.clear();
    // The profile.
    const int last = round_even_clamped(L(7));
    bool first = true;
    double px = 0, py = 0;
    for (int r = lo; r <= last; ++r) {
      if (r < 1 || r > n2) continue;
      if (!first) cv.line(px, py, r, pixel(c, r), kFitsWhite);
      px = r;
      py = pixel(c, r);
      first = false;
    }
    const double R = mx - mn;
    const auto f = [&](double a) { return mn + a * R; };
    // The centre and the centroid are held inside the image, so that their lines stay visible near
    // its border.
    const auto clamp_row = [&](double x) { return std::clamp(x, 1.0, static_cast<double>(n2)); };
    const double x4 = clamp_row(L(4));
    cv.line(x4, f(0.4), x4, f(0.05), kFitsYellow);
    const double centroid = orders::FindApertureCentroid(*c_.image, *c_.table, c, k);
    if (std::isfinite(centroid)) {
      const double xc = clamp_row(centroid);
      cv.line(xc, f(0.2), xc, f(0.05), kFitsLightRed);
    }
    cv.set_fore_colour(kFitsWhite);
    cv.move_to(lo, mx);
    cv.print(text::integer_text(c));
    // The limits' glyph.
    const auto bar = [&](double a, double b, double y, double tick) {
      cv.line(a, f(y), b, f(y), kFitsLightGrey);
      cv.line(a, f(y - tick), a, f(y + tick), kFitsLightGrey);
      cv.line(b, f(y - tick), b, f(y + tick), kFitsLightGrey);
    };
    bar(L(3), L(5), 0.95, 0.02);
    cv.line(L(4), f(0.94), L(4), f(0.96), kFitsLightGrey);
    bar(L(3), L(5), 0.05, 0.02);
    cv.line(L(4), f(0.04), L(4), f(0.06), kFitsLightGrey);
    bar(L(1), L(2), 0.02, 0.01);
    bar(L(6), L(7), 0.02, 0.01);
  }
}

// Clearing OrderButtonsShown lets the next fit lay the display out again, for instance after the
// number of orders has changed.
void MaskEditor::close_fit_display() {
  for (PanelBox& p : ui_.fit_panels) p = PanelBox{};
  ui_.frame_cmd_visible = false;
  ui_.fit_buttons.clear();
  s_.OrderButtonsShown = false;
  fit_dialog_cancel();
}

// Handles the buttons by number: 1 to n show an order, n + 1 saves, n + 2 asks for another degree
// and n + 3 closes. With 40 orders, 41 saves. Other numbers do nothing. The display closes after a
// successful save but stays open when saving is refused or fails, so another degree can be tried.
void MaskEditor::click_cmd1(int i) {
  const int n = s_.OrderCount;
  if (i >= 1 && i <= n) {
    plot_Fit_data(i);
  } else if (i == n + 1) {
    // Every order must have its trace: an order whose fit failed would be saved at row 0.
    std::string failed;
    for (int k = 1; k <= n; ++k)
      if (static_cast<std::size_t>(k - 1) >= s_.TraceFitted.size() || !s_.TraceFitted[static_cast<std::size_t>(k - 1)])
        failed += (failed.empty() ? "" : ", ") + text::integer_text(k);
    const std::string db = orders::MakeApertureDatabasePath(c_.image_path.string());
    if (!failed.empty()) {
      dialogs_.message("Mask not saved: the trace of order(s) " + failed +
                                " could not be fitted. Fit again with another degree or mend the order(s).");
      return;
    }
    // A negative background degree is written as 1, as the writer does for 0.
    int background = std::max(s_.BackgroundFitDegree, 0);
    std::string name = c_.image_path.filename().string();
    // A database the editor opened goes back only over the version it read: one that another program changed
    // since (another window, a console tool, IRAF's apall) is refused by name and left as it is. The database made
    // from a .msk file is an output of it and replaces whatever stands there.
    std::optional<PairRewrite> held;
    if (!c_.table->loaded.path.empty() && same_file_name(c_.table->loaded.path, db)) {
      held.emplace(c_.table->loaded);
      if (!*held) {
        dialogs_.message("The mask could not be saved to " + db + ": " + held->problem());
        return;
      }
    }
    // The writer replaces the centres before it writes: keep the table to restore it when the write fails.
    const Array3<float> before = c_.table->limits;
    const Result r = orders::WriteIrafApertureDatabase(s_.FitDegree, n, naxis1(), s_.TraceCentreMid, c_.table->limits,
                                                       s_.TraceCoefficients, db, background, name, c_.rotated);
    if (!r.ok()) {
      // Puts the former limits back, so the editor goes on with the mask as it was before the
      // attempt. Modified is left alone as well and is cleared after a successful write.
      c_.table->limits = before;
      dialogs_.message("The mask could not be saved to " + db + ": " + r.message());
      return;
    }
    s_.Modified = false;
    dialogs_.message("DONE: Mask " + db + " saved");
    close_fit_display();
  } else if (i == n + 2) {
    const platform::InputAnswer a = dialogs_.input({.prompt = "Enter degree of polynomial",
                                                    .title = "TELK: fit spectral order geometry [>2]",
                                                    .default_text = text::integer_text(c_.poly_power ? *c_.poly_power : 0)});
    // Text1 takes the answer (empty when cancelled); the fit then checks it as "Fit" does.
    fit_dialog_fit(a.text, ui_.text2);
  } else if (i == n + 3) {
    close_fit_display();
  }
}

// --- marks of the active order ---------------------------------------------------------------------------------

void MaskEditor::menu_generate_marks() {
  orders::ApertureTable& t = *c_.table;
  const int k = s_.ActiveOrder, n1 = naxis1(), n2 = naxis2();
  if (k < 1 || k > t.order_count()) return;
  const auto o = static_cast<std::size_t>(k);
  // The old marks are dropped by resetting the count; their coordinates are overwritten as new
  // ones arrive. Counts are indexed from 0 by order, while the coordinates are indexed from 1 by
  // mark and by order.
  t.order_mark_count[o - 1] = 0;
  std::vector<float> profile(static_cast<std::size_t>(n2));
  const int bound = n1 - 10;
  const int room = static_cast<int>(t.order_mark_x.size1());
  for (int c = 10; c <= bound; c += 10) {
    for (int r = 1; r <= n2; ++r) profile[static_cast<std::size_t>(r - 1)] = pixel(c, r);
    const float y = extraction::RecenterOrderAtCrossCut(t, c, k, profile);
    // A result of zero or less gives no mark, so the marks need not be evenly spaced.
    if (y > 0) {
      int& m = t.order_mark_count[o - 1];
      // A reference into the table, so the count grows along with the marks. It stops at the
      // capacity of the coordinate matrix.
      if (m >= room) break;
      ++m;
      t.order_mark_x(static_cast<std::size_t>(m), o) = static_cast<float>(c);
      t.order_mark_y(static_cast<std::size_t>(m), o) = y;
    }
  }
  s_.Modified = true;
  paint();
}

// Enters the mark-fit mode, in which paint shows plotFREE_Fit. The order needs at least three
// marks. The fitting itself starts when fit_params_fit is called, and fit_params_leave ends the
// mode.
void MaskEditor::menu_fit_aperture() {
  const orders::ApertureTable& t = *c_.table;
  const int k = s_.ActiveOrder;
  if (k < 1 || k > t.order_count() || t.order_mark_count[static_cast<std::size_t>(k - 1)] < 3) return;
  if (s_.ToolMode == kModeFit) return;  // already waiting for the tool window
  // Kept for fit_params_leave. Calling this again while in the mode would overwrite it with
  // kModeFit and leave no way back, hence the return above.
  s_.PreviousToolMode = s_.ToolMode;
  ui_.full_enabled = ui_.free_enabled = ui_.menu_enabled = false;
  s_.ToolMode = kModeFit;
  canvas_.clear();
  paint();
}

// Fits the marks with the given number of terms and redraws. The mode stays on, so the user can
// try several settings in turn; each fit changes the table at once.
void MaskEditor::fit_params_fit(int terms, bool residual) {
  if (s_.ToolMode != kModeFit) return;
  if (c_.poly_power) *c_.poly_power = terms;
  s_.ShowResiduals = residual;
  FitActiveOrderMarks();
  paint();
}

// Gives the controls back and returns to the mode that was active before the fit. Outside that
// mode it does nothing, so PreviousToolMode is not applied by mistake.
void MaskEditor::fit_params_leave() {
  if (s_.ToolMode != kModeFit) return;
  ui_.full_enabled = ui_.free_enabled = ui_.menu_enabled = true;
  s_.ToolMode = s_.PreviousToolMode;
  paint();
}

// Fits the centre of the active order through its marks and moves the other limits along with it.
// The sorted marks are written back to the table before the fit, so they stay sorted even when the
// fit fails; the limits change after a successful fit.
void MaskEditor::FitActiveOrderMarks() {
  orders::ApertureTable& t = *c_.table;
  const int k = s_.ActiveOrder, n1 = naxis1();
  if (k < 1 || k > t.order_count() || n1 < 2) return;
  const auto o = static_cast<std::size_t>(k);
  const int n = t.order_mark_count[o - 1];
  if (n < 1) return;
  // Sorted by column, the rows moving along; the list stays sorted.
  std::vector<std::pair<float, float>> marks;
  for (int i = 1; i <= n; ++i)
    marks.emplace_back(t.order_mark_x(static_cast<std::size_t>(i), o), t.order_mark_y(static_cast<std::size_t>(i), o));
  // Stable, so marks in the same column keep their order.
  std::stable_sort(marks.begin(), marks.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<double> xs, ys, ws(static_cast<std::size_t>(n), 1.0);
  for (int i = 1; i <= n; ++i) {
    const auto& [x, y] = marks[static_cast<std::size_t>(i - 1)];
    t.order_mark_x(static_cast<std::size_t>(i), o) = x;
    t.order_mark_y(static_cast<std::size_t>(i), o) = y;
    xs.push_back(x);
    ys.push_back(y);
  }
  std::int32_t local = 0;
  // Refers to the shared setting where there is one, so the corrections below are seen by the
  // other dialogs that use it.
  std::int32_t& power = c_.poly_power ? *c_.poly_power : local;
  if (power < 1) {
    power = 1;
    dialogs_.message("Power is set to " + text::integer_text(power));
  }
  // There cannot be more terms than marks: 4 marks with 6 terms asked give 4 terms, degree 3.
  if (n < power) power = n;
  s_.FitDegree = power - 1;
  // The series is defined over the whole width, 1 to n1, not just between the outer marks, because
  // it is evaluated at every column below.
  const auto fit = orders::ChebyshevFit(xs, ys, ws, 1.0, n1, s_.FitDegree);
  if (!fit.ok()) {
    dialogs_.message("The marks of order " + text::integer_text(k) + " could not be fitted: " +
                              fit.message());
    return;
  }
  for (int col = 1; col <= n1; ++col) {
    const float centre = static_cast<float>(fit.value().value(col));
    // Must be taken before the centre is overwritten. If the centre goes from 500 to 502.5, the
    // other six limits move by 2.5 and the widths of the aperture and its background zones are
    // kept.
    const float shift = centre - t.at(col, k, 4);
    t.at(col, k, 4) = centre;
    for (int j : {1, 2, 3, 5, 6, 7}) t.at(col, k, j) += shift;
  }
  s_.Modified = true;
}

// The start the mark-fit and margin plots share: a flat range widened by 0.1 each way and kept in the state, the
// picture cleared and scaled with room for the numbers below, and the light-grey frame.
void MaskEditor::begin_fit_plot(double& top, double& bottom, double x1, double x2, double w, int H) {
  // A zero range would give the scale no height. The bounds are references, so the caller's axis
  // ticks use the widened values too.
  if (top == bottom) {
    top += 0.1;
    bottom -= 0.1;
  }
  s_.PlotYTop = top;
  s_.PlotYBottom = bottom;
  const double span = top - bottom, u = span / H;
  canvas_.set_back_colour({0, 0, 0});
  canvas_.clear();
  canvas_.set_scale(x1 - w / 50, top + span / 10, x2 + w / 10, bottom - span / 10 - 19 * u);
  ui_.label1_x = x1;
  canvas_.set_line_style(platform::LineStyle::Solid);
  canvas_.line(x1, bottom, x2, bottom, kFitsLightGrey);
  canvas_.line(x2, bottom, x2, top, kFitsLightGrey);
  canvas_.line(x2, top, x1, top, kFitsLightGrey);
  canvas_.line(x1, top, x1, bottom, kFitsLightGrey);
}

// Draws the marks of the active order in one of two ways: the rows of the marks over the curve of
// the centre, or their distances from that curve around a dotted zero line. The intensity range
// kept in the state is replaced by a range of rows or of residuals.
void MaskEditor::plotFREE_Fit(double x1, double x2) {
  canvas_.reset_scale();
  ui_.caption = "Fit Marks";
  if (x1 == x2) return;
  const orders::ApertureTable& t = *c_.table;
  const int k = s_.ActiveOrder;
  if (k < 1 || k > t.order_count()) return;
  const auto o = static_cast<std::size_t>(k);
  const int H = outer_h_ - 24 - 60;
  if (H < 24) return;
  const double w = x2 - x1 + 1;
  double top = -2.0e9, bottom = 2.0e9;
  const int n = t.order_mark_count[o - 1];
  const auto mark_x = [&](int i) { return t.order_mark_x(static_cast<std::size_t>(i), o); };
  const auto mark_y = [&](int i) { return t.order_mark_y(static_cast<std::size_t>(i), o); };
  // The mark's row less the centre at the mark's nearest column: a mark at row 503 where the
  // centre is 501.5 gives 1.5.
  const auto residual = [&](int i) {
    return static_cast<double>(mark_y(i)) - limit(round_even_clamped(mark_x(i)), k, 4);
  };
  if (s_.ShowResiduals) {
    for (int i = 1; i <= n; ++i) {
      top = std::max(top, residual(i));
      bottom = std::min(bottom, residual(i));
    }
  } else {
    for (int c = round_even_clamped(x1); c <= round_even_clamped(x2); ++c) {
      top = std::max<double>(top, limit(c, k, 4));
      bottom = std::min<double>(bottom, limit(c, k, 4));
    }
    // The curve and the marks share the picture, so both take part in the range; a mark far off
    // the curve is still inside the frame.
    for (int i = 1; i <= n; ++i) {
      top = std::max<double>(top, mark_y(i));
      bottom = std::min<double>(bottom, mark_y(i));
    }
  }
  begin_fit_plot(top, bottom, x1, x2, w, H);
  if (s_.ShowResiduals) {
    canvas_.set_line_style(platform::LineStyle::Dot);
    canvas_.line(x1, 0, x2, 0, kFitsLightGrey);
    canvas_.set_line_style(platform::LineStyle::Solid);
  } else {
    bool first = true;
    double px = 0, py = 0;
    for (int c = round_even_clamped(x1); c <= round_even_clamped(x2); ++c) {
      if (!first) canvas_.line(px, py, c, limit(c, k, 4), kFitsLightCyan);
      px = c;
      py = limit(c, k, 4);
      first = false;
    }
  }
  canvas_.set_fore_colour(kFitsWhite);
  orders::DrawAxisTicks(canvas_, x1, x2, bottom, top, "X");
  orders::DrawAxisTicks(canvas_, x1, x2, bottom, top, "Y");
  const double radius = canvas_.scale_width() / 500;
  for (int i = 1; i <= n; ++i)
    canvas_.circle(mark_x(i), s_.ShowResiduals ? residual(i) : mark_y(i), radius, kFitsYellow);
  ++paints_;
}

}  // namespace telk::maskedit

namespace telk::maskedit {

// --- margins across the marked orders --------------------------------------------------------------------------

void MaskEditor::FitOrderMargins(int selector) {
  // A fit still waiting to be applied must not be replaced by a new one.
  if (s_.MarginFitWaiting) return;
  orders::ApertureTable& t = *c_.table;
  int marked = 0;
  for (std::int16_t m : s_.OrderMarked) marked += m;
  if (marked < 2) return;
  std::vector<int> set;
  // Selector 8 takes both edges of the aperture. Selector 4 is refused because the centre's
  // distance from itself is zero.
  if (selector == 8) set = {3, 5};
  else if (selector >= 1 && selector <= 7 && selector != 4) set = {selector};
  else return;
  const int cc = std::clamp<int>(c_.cut->column, 1, t.width());
  std::vector<std::vector<double>> fits;
  std::vector<double> xs, ys;
  int a = 0, b = 0;
  orders::ChebyshevSeries last;
  for (int j : set) {
    xs.clear();
    ys.clear();
    for (int i = 1; i <= s_.OrderCount && i <= static_cast<int>(s_.OrderMarked.size()); ++i)
      if (s_.OrderMarked[static_cast<std::size_t>(i - 1)] == 1) {
        xs.push_back(i);
        // Signed distance: a limit at 495 with the centre at 500 gives -5. Limits on the two sides
        // therefore normally differ in sign.
        ys.push_back(static_cast<double>(t.at(cc, i, j)) - t.at(cc, i, 4));
      }
    const int m = static_cast<int>(xs.size());
    if (m < 2) return;
    // The orders are collected in ascending order, so the first and last are the ends of the
    // fitted range.
    a = static_cast<int>(xs.front());
    b = static_cast<int>(xs.back());
    const platform::InputAnswer answer =
        dialogs_.input({.prompt = "Enter the Polynomial Degree between 1 and " + text::integer_text(m),
                        .title = "Fit the Orders Margins",
                        .default_text = text::integer_text(s_.MarginFitTerms)});
    s_.MarginFitTerms = round_even_clamped(text::leading_number(answer.text));
    if (s_.MarginFitTerms <= 0) {
      s_.MarginFitTerms = 1;
      dialogs_.message("Power is set to " + text::integer_text(1));
    }
    // No more terms than marked orders. The reduced number also becomes the proposal for the next
    // question, including the second one of a pair.
    if (m < s_.MarginFitTerms) s_.MarginFitTerms = m;
    s_.FitDegree = s_.MarginFitTerms - 1;
    const std::vector<double> ws(static_cast<std::size_t>(m), 1.0);
    auto fit = orders::ChebyshevFit(xs, ys, ws, a, b, s_.FitDegree);
    if (!fit.ok()) {
      dialogs_.message("The margins could not be fitted: " + fit.message());
      return;
    }
    last = fit.value();
    std::vector<double> values;
    // Orders between the marked ones get a value as well: with 5, 9 and 20 marked, 16 values cover
    // orders 5 to 20. Orders outside that range are not changed.
    for (int i = a; i <= b; ++i) values.push_back(last.value(i));
    fits.push_back(std::move(values));
  }
  // Indexed by the order number itself, as PlotFree_margins reads it; the elements before a stay
  // zero and are not drawn. It holds the last limit fitted, the one xs and ys belong to.
  std::vector<double> curve(static_cast<std::size_t>(b + 1), 0.0);
  for (int i = a; i <= b; ++i) curve[static_cast<std::size_t>(i)] = last.value(i);
  margin_fits_ = std::move(fits);
  margin_limits_ = set;
  margin_a_ = a;
  margin_b_ = b;
  PlotFree_margins(selector, a, b, xs, ys, curve);
  // The fit waits for the next key or click in the window (it is applied then, whatever the input).
  s_.InputArrived = false;
  s_.MarginFitWaiting = true;
  s_.MarginSelector = static_cast<std::int16_t>(selector);
}

// Applies a waiting fit and tells the caller whether there was one. The flag is cleared before the
// fit is applied, so the redraw at its end already finds the editor out of the waiting state.
bool MaskEditor::finish_margin_fit() {
  if (!s_.MarginFitWaiting) return false;
  s_.MarginFitWaiting = false;
  apply_margin_fit();
  return true;
}

// Writes the fitted distances into the table. The distance found at the cut column is used for the
// whole length of the order: with -5 and centres of 500 and 510 in two columns, the limit becomes
// 495 and 505. Orders between the marked ones are included.
void MaskEditor::apply_margin_fit() {
  orders::ApertureTable& t = *c_.table;
  for (std::size_t s = 0; s < margin_limits_.size() && s < margin_fits_.size(); ++s) {
    const int j = margin_limits_[s];
    for (int i = margin_a_; i <= margin_b_; ++i) {
      // The values of a fit start at order margin_a_, so the index is the distance from it.
      const float d = static_cast<float>(margin_fits_[s][static_cast<std::size_t>(i - margin_a_)]);
      for (int c = 1; c <= t.width(); ++c) t.at(c, i, j) = d + t.at(c, i, 4);
    }
  }
  margin_fits_.clear();
  margin_limits_.clear();
  s_.Modified = true;
  paint();
}

// Shows the fitted curve over the order numbers, together with the distances now in the table. It
// is called before the fit is applied, so the white circles are the old distances that the curve
// would replace.
void MaskEditor::PlotFree_margins(int selector, double x1, double x2, const std::vector<double>& xs,
                                  const std::vector<double>& ys, const std::vector<double>& curve) {
  canvas_.reset_scale();
  ui_.caption = "Fit Marks";
  if (x1 == x2) return;
  const int H = outer_h_ - 24 - 60;
  if (H < 24) return;
  // For the aperture edges together the present distances shown are those of limit 5, the limit fitted last.
  const int j = selector == 8 ? 5 : selector;
  const int cc = c_.cut->column;
  const double w = x2 - x1 + 1;
  const auto d = [&](int i) { return static_cast<double>(limit(cc, i, j)) - limit(cc, i, 4); };
  double top = -2.0e9, bottom = 2.0e9;
  for (int i = round_even_clamped(x1); i <= round_even_clamped(x2); ++i) {
    top = std::max(top, d(i));
    bottom = std::min(bottom, d(i));
  }
  top += 0.1 * (top - bottom);
  // Uses the top already raised, so the lower margin is slightly larger: 10 to 20 becomes 8.9 to
  // 21.
  bottom -= 0.1 * (top - bottom);
  begin_fit_plot(top, bottom, x1, x2, w, H);
  // Starts at the second order, since each segment runs back to the one before it.
  for (int i = round_even_clamped(x1) + 1; i <= round_even_clamped(x2); ++i)
    if (static_cast<std::size_t>(i) < curve.size())
      canvas_.line(i - 1, curve[static_cast<std::size_t>(i - 1)], i, curve[static_cast<std::size_t>(i)],
                   kFitsLightCyan);
  canvas_.set_fore_colour(kFitsWhite);
  orders::DrawAxisTicks(canvas_, x1, x2, bottom, top, "X");
  orders::DrawAxisTicks(canvas_, x1, x2, bottom, top, "Y");
  const double radius = canvas_.scale_width() / 500;
  for (int i = round_even_clamped(x1); i <= round_even_clamped(x2); ++i) canvas_.circle(i, d(i), radius, kFitsWhite);
  // Drawn after the white circles, so the marked orders that entered the fit stand out in yellow
  // on top of them.
  for (std::size_t p = 0; p < xs.size() && p < ys.size(); ++p) canvas_.circle(xs[p], ys[p], radius, kFitsYellow);
  ++paints_;
}

}  // namespace telk::maskedit
