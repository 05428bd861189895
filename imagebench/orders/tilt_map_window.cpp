// The slit-tilt map window's logic: see tilt_map_window.hpp.
#include "imagebench/orders/tilt_map_window.hpp"

#include <cmath>
#include <filesystem>

#include "common/number_text.hpp"
#include "imagebench/orders/line_tilt.hpp"
#include "imagebench/orders/tilt_map.hpp"

namespace telk::orders {
namespace {

// The limits come before the cast because a double outside the 16-bit range has no defined int16_t
// value: 40000 becomes 32767, while 2.5 goes to the even 2.
std::int16_t whole(const std::string& typed) {
  const double v = std::clamp(text::leading_number(typed), -32768.0, 32767.0);
  return static_cast<std::int16_t>(text::round_half_even(v));
}

}  // namespace

TiltMapWindow::TiltMapWindow(TiltMapWindowContext context, platform::Dialogs& dialogs)
    : ctx_(std::move(context)), dialogs_(dialogs) {}

void TiltMapWindow::show_count() { knots_label = "Tilt Map: " + text::integer_text(ctx_.knots.count()) + " knots"; }

// Stored values pass through the same change handlers as typed ones, so a stored width of 2
// becomes 3 in the settings while its box still shows 2.
void TiltMapWindow::load() {
  const TiltMapSettings& s = ctx_.settings;
  texts.x_width = text::integer_text(s.Xcut_pm);
  texts.min_limit = text::general_text(s.TiltMapminLimit);
  texts.max_limit = text::general_text(s.TiltMapmaxLimit);
  texts.block = text::integer_text(s.TiltMapstp);
  texts.span_up = text::integer_text(s.vshiftUp);
  texts.span_down = text::integer_text(s.vshiftDn);
  change_x_width(texts.x_width);
  change_span_up(texts.span_up);
  change_span_down(texts.span_down);
  solution = {};
  std::error_code ec;
  // With an error_code a failed file query counts as "not there" instead of throwing, and the
  // solution stays the empty one.
  if (!ctx_.tilt_rez_path.empty() && std::filesystem::exists(ctx_.tilt_rez_path, ec)) {
    if (auto rez = ReadTiltRez(ctx_.tilt_rez_path)) solution = *rez;
    else dialogs_.message(rez.message());
  }
  // loaded_map_ must describe the same read as the knots, since both kinds of save compare the
  // file with it before writing.
  if (Result r = LoadTiltMapKnots(ctx_.tilt_map_path, ctx_.knots, &loaded_map_); !r) dialogs_.message(r.message());
  show_count();
  save_enabled = false;
}

// Empties only the table in memory. loaded_map_ stays, so a later save is still checked against
// the version read before.
void TiltMapWindow::initialize() {
  ctx_.knots.clear();
  if (ctx_.refresh_map) ctx_.refresh_map();
  knots_label = " Tilt Map: 0 knots";
}

void TiltMapWindow::save_map() {
  auto saved = SaveTiltMap(loaded_map_, ctx_.table.order_count(), static_cast<int>(ctx_.image.size1()),
                           ctx_.knots);
  // A refused save leaves the label and save_enabled as they were, so the user can try again.
  if (!saved) {
    dialogs_.message(saved.message());
    return;
  }
  show_count();
  save_enabled = false;
}

void TiltMapWindow::find_and_save() {
  TiltMapSettings& s = ctx_.settings;
  s.vshiftUp = whole(texts.span_up);
  s.vshiftDn = whole(texts.span_down);
  // The limits and the block width have no change handler in this class; their texts reach the
  // settings only here.
  s.TiltMapminLimit = text::leading_number(texts.min_limit);
  s.TiltMapmaxLimit = text::leading_number(texts.max_limit);
  s.TiltMapstp = whole(texts.block);
  // Both outcomes of the search run on to the last line, which shows the window again.
  if (ctx_.set_visible) ctx_.set_visible(false);
  const auto measure = [&](int x1, int x2, int order) {
    orders::LineTiltSettings m;
    m.x1 = x1;
    m.x2 = x2;
    m.span_up = s.vshiftUp;
    m.span_down = s.vshiftDn;
    m.half_width = s.Xcut_pm;
    m.min_level = s.TiltMapminLimit;
    m.max_level = s.TiltMapmaxLimit;
    m.gravity = gravity;
    // The blocks follow the image's width but the mask has its own, so a column the mask does not
    // cover gives -1 instead of a read outside the table.
    const auto centre = [&](int column) {
      return column >= 1 && column <= ctx_.table.width() ? ctx_.table.at(column, order, 4) : -1.0f;
    };
    if (auto knot = orders::MeasureLineTiltInBlock(ctx_.image, centre, m))
      ctx_.knots.append({static_cast<std::int16_t>(order), knot->column, knot->tilt});
  };
  auto found = FindAndSaveTiltMap(loaded_map_, ctx_.table.order_count(),
                                  static_cast<int>(ctx_.image.size1()), s.TiltMapstp, measure, ctx_.knots);
  if (!found) {
    dialogs_.message(found.message());
  } else {
    show_count();
    if (ctx_.refresh_map) ctx_.refresh_map();
    save_enabled = false;
  }
  if (ctx_.set_visible) ctx_.set_visible(true);
}

void TiltMapWindow::change_x_width(const std::string& typed) {
  texts.x_width = typed;
  // The sign is dropped as int because -32768 has no positive int16_t: it becomes 32768 and is
  // then cut to 32767.
  const int v = std::abs(static_cast<int>(whole(typed)));
  ctx_.settings.Xcut_pm = static_cast<std::int16_t>(std::max(3, std::min(v, 32767)));
}

void TiltMapWindow::change_span_up(const std::string& typed) {
  texts.span_up = typed;
  ctx_.settings.vshiftUp = static_cast<std::int16_t>(std::min(32767, std::abs(static_cast<int>(whole(typed)))));
}

void TiltMapWindow::change_span_down(const std::string& typed) {
  texts.span_down = typed;
  ctx_.settings.vshiftDn = static_cast<std::int16_t>(std::min(32767, std::abs(static_cast<int>(whole(typed)))));
}

}  // namespace telk::orders
