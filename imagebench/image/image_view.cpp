#include "imagebench/image/image_view.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/number_text.hpp"
#include "imagebench/image/image_box.hpp"
#include "numlib/include/bitmaps.h"
#include "platform/gui/picture_file.hpp"

namespace telk::imagebench {

namespace {

using platform::Canvas;
using platform::PixelRect;
using platform::RasterOp;

// Widest image the 16-bit bitmap rows can hold: NAXIS1 + 7 must stay within 32767.
constexpr int kMaxRenderedColumns = 32760;

int row_width_for(int naxis1) { return (naxis1 + 7) & ~7; }

void set_grey_entries(std::array<platform::Rgb, 256>& entries) {
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<std::uint8_t>(i);
    entries[static_cast<std::size_t>(i)] = platform::Rgb{v, v, v};
  }
}

int clamp_int(double v) {
  if (std::isnan(v)) return 0;
  const double lim = static_cast<double>(std::numeric_limits<int>::max());
  return static_cast<int>(text::round_half_even(std::clamp(v, -lim, lim)));
}

bool has_pixels(const LoadedImage& image) {
  return image.naxis1 >= 1 && image.naxis2 >= 1 && image.pixels.size1() == static_cast<std::size_t>(image.naxis1) &&
         image.pixels.size2() == static_cast<std::size_t>(image.naxis2);
}

}  // namespace

PictureSize RenderedPictureSize(int naxis1, int naxis2, double step_x, double step_y) {
  PictureSize s;
  // A tiny step gives a width beyond any picture; it saturates at a multiple of 8, so the padding cannot overflow.
  // A step that is not positive gives an empty picture rather than a negative size.
  s.width = std::clamp(clamp_int(naxis1 / step_x), 0, std::numeric_limits<int>::max() & ~7);
  s.padding = s.width % 8 == 0 ? 0 : 8 - s.width % 8;
  s.width += s.padding;
  s.height = std::max(clamp_int(naxis2 / step_y), 0);
  return s;
}

GreyRange ComputeGreyRange(const LoadedImage& image, int x1, int x2, int y1, int y2) {
  const int n1 = image.naxis1;
  const int n2 = image.naxis2;
  // The extremes start from the first real value seen, so that frames whose values all lie beyond the 16-bit
  // range (sums, 32-bit cameras) still get their own stretch.
  bool any = false;
  float lo = 0.0F;
  float hi = 0.0F;
  // Pixels that are not finite take no part: a NaN has no level, and one infinite single would make the step
  // infinite and every other pixel black.
  auto take = [&](float v) {
    if (!std::isfinite(v)) return;
    if (!any) {
      lo = hi = v;
      any = true;
      return;
    }
    if (v > hi) hi = v;
    if (v < lo) lo = v;
  };
  if (x1 == 1 && x2 == n1 && y1 == 1 && y2 == n2) {
    // The whole frame: its middle column and middle row stand for it (two line scans instead of a full pass).
    // A frame of one column or one row has no middle line by that rule; its only line is used.
    const int m = std::max(n1 / 2, 1);
    const int n = std::max(n2 / 2, 1);
    for (int r = 1; r <= n2; ++r) take(image.pixels(static_cast<std::size_t>(m), static_cast<std::size_t>(r)));
    const float* row = image.pixels.line(static_cast<std::size_t>(n));
    for (int c = 0; c < n1; ++c) take(row[c]);
  } else {
    const int cx1 = std::clamp(x1, 1, n1);
    const int cx2 = std::clamp(x2, 1, n1);
    const int cy1 = std::clamp(y1, 1, n2);
    const int cy2 = std::clamp(y2, 1, n2);
    for (int r = cy1; r <= cy2; ++r) {
      const float* row = image.pixels.line(static_cast<std::size_t>(r));
      for (int c = cx1; c <= cx2; ++c) take(row[c - 1]);
    }
  }
  GreyRange g{lo, hi, 0.0};
  if (g.max == g.min) {
    g.min = static_cast<float>(static_cast<double>(g.max) - 1.0);
    // Beyond 2^24 a float has no room for max - 1: take the next float below instead.
    if (g.min == g.max) g.min = std::nextafter(g.max, -std::numeric_limits<float>::infinity());
    // At the bottom of the float range there is no float below: widen upwards instead.
    if (std::isinf(g.min)) {
      g.min = g.max;
      g.max = std::nextafter(g.max, std::numeric_limits<float>::infinity());
    }
  }
  g.step = (static_cast<double>(g.max) - static_cast<double>(g.min)) / 256.0;
  return g;
}

std::string GreyRangeText(const GreyRange& range) {
  return text::general_text(range.min, text::FloatWidth::Single) + " ; " +
         text::general_text(range.max, text::FloatWidth::Single) + " ; " +
         text::general_text(range.step, text::FloatWidth::Double);
}

std::optional<ImageBox> ReplotBox(const SelectionBox& selection, double step_x, double step_y, int naxis1,
                                  int naxis2, bool log2) {
  const ImageBox b = ImageBoxFromSelection(selection, step_x, step_y, naxis1, naxis2);
  if (!log2 && (b.x2 - b.x1 < 5 || b.y2 - b.y1 < 5)) return std::nullopt;
  return b;
}

std::int16_t ZeroLevelFromAnswer(const std::string& answer, std::int16_t current) {
  if (answer.empty()) return current;
  const double v = std::clamp(text::leading_number(answer), -32768.0, 32767.0);
  return static_cast<std::int16_t>(text::round_half_even(v));
}

ImageView::ImageView() { set_grey_entries(state_.colour_entries); }

void ImageView::set_palette(PaletteNumber palette) {
  state_.palette = palette;
  menu_.checked = palette;
}

Result ImageView::RenderImage(const LoadedImage& image, int x1, int x2, int y1, int y2,
                              const OverlayInputs& overlays) {
  // A refused rendering still ends the replot that asked for it: the saved scroll position belongs to that
  // rendering and must not be restored by a later one (a new load would open scrolled).
  if (!has_pixels(image)) {
    state_.replot_marker = false;
    return Result::failure("No Image loaded");
  }
  if (image.naxis1 > kMaxRenderedColumns) {
    state_.replot_marker = false;
    return Result::failure("Images wider than " + std::to_string(kMaxRenderedColumns) + " columns cannot be shown");
  }
  const std::int16_t width = image.naxis1;
  const std::int16_t height = image.naxis2;
  const std::int16_t stride = static_cast<std::int16_t>(row_width_for(width));

  // A bitmap of the same geometry is rendered over in place, and a new one is not cleared first: every byte of
  // the image columns is written, so only the padding at the right of each row needs clearing (fresh pages are
  // slow to touch). The padding is cleared every time: a wider frame of the same row width (1005 and 1001
  // columns both give 1008) has filled those bytes.
  if (state_.bitmap.width() != stride || state_.bitmap.height() != height) {
    state_.bitmap = platform::Bitmap8();  // the old one goes before the new one is taken
    state_.bitmap = platform::Bitmap8(stride, height, platform::Bitmap8::ForOverwrite{});
  }
  if (stride > width) {
    for (int row = 0; row < height; ++row)
      for (int x = width; x < stride; ++x) state_.bitmap.at(x, row) = 0;
  }
  platform::Bitmap8& bitmap = state_.bitmap;
  if (menu_.checked == PaletteNumber::Log2) {
    for (std::size_t i = 0; i < state_.colours16.size(); ++i) state_.colour_entries[i] = state_.colours16[i];
    range_panel_ = StatusPanel{text::integer_text(state_.zero_level), "ZeroPoint"};
    if (state_.log2_table.size() < static_cast<std::size_t>(kLog2TableEntries))
      state_.log2_table.resize(kLog2TableEntries, 0);
    READDIB1(&height, &width, &state_.zero_level, image.pixels.data(), &stride, &height, bitmap.bytes().data(),
             state_.log2_table.data());
  } else {
    const GreyRange range = ComputeGreyRange(image, x1, x2, y1, y2);
    // A box of the user's keeps the colour entries (the palette commands set them before asking for it).
    if (x1 == 1 && x2 == width && y1 == 1 && y2 == height) set_grey_entries(state_.colour_entries);
    range_panel_ = StatusPanel{GreyRangeText(range), "MinMaxStep"};
    const double low = range.min;
    READDIB2(&height, &width, &stride, &height, bitmap.bytes().data(), image.pixels.data(), &low, &range.step);
  }
  bitmap.palette() = state_.colour_entries;

  const PictureSize size = RenderedPictureSize(width, height, state_.step_x, state_.step_y);
  state_.view_width_padding = static_cast<std::int16_t>(size.padding);
  stretch_onto_picture(image, size.width, size.height);

  LayoutImageView(image);
  state_.box_shown = false;
  if (state_.replot_marker) {
    state_.replot_marker = false;
    set_horizontal_scroll(image, state_.saved_scroll.horizontal);
    set_vertical_scroll(image, state_.saved_scroll.vertical);
  }

  if (overlays.show_mask_details == menu_.show_mask_details) {
    shapes_ = DrawModeOverlays(picture_, view_scale(image), overlays);
  } else {
    OverlayInputs in = overlays;
    in.show_mask_details = menu_.show_mask_details;
    shapes_ = DrawModeOverlays(picture_, view_scale(image), in);
  }

  // The frame of the box, in invert mode so that drawing it again removes it.
  const platform::DrawMode mode = picture_.draw_mode();
  picture_.set_draw_mode(platform::DrawMode::Invert);
  picture_.set_line_style(platform::LineStyle::Dot);
  picture_.box(x1 / state_.step_x, y1 / state_.step_y, x2 / state_.step_x, y2 / state_.step_y);
  picture_.set_line_style(platform::LineStyle::Solid);
  picture_.set_draw_mode(mode);
  state_.box_shown = true;
  return Result::success();
}

ViewScale ImageView::view_scale(const LoadedImage& image) const {
  return ViewScale{image.naxis1, image.naxis2, state_.step_x, state_.step_y};
}

void ImageView::stretch_onto_picture(const LoadedImage& image, int width, int height) {
  (void)image;
  // The stretch below covers the whole picture, so a picture of a new size is not filled first.
  picture_.resize_for_overwrite(width, height);
  const PixelRect dest{0, 0, width, height};
  const PixelRect source{0, 0, state_.row_width(), state_.row_count()};
  picture_.stretch_bitmap(state_.bitmap, dest, source, RasterOp::SrcCopy);
  if (menu_.checked == PaletteNumber::InverseGrey) picture_.stretch_bitmap(state_.bitmap, dest, source, RasterOp::DstInvert);
}

void ImageView::LayoutImageView(const LoadedImage& image, const WindowMetrics& window) {
  window_ = window;
  const int pw = picture_.width();
  const int ph = picture_.height();
  const int need_v = ph > window.client_height ? 1 : 0;
  const int need_h = pw > window.client_width ? 1 : 0;
  // A size the window cannot take (a minimised window gives negative ones) is skipped; the rest goes on.
  const int vw = window.client_width - window.vertical_scroll_width * need_v;
  const int vh = window.client_height - window.horizontal_scroll_height * need_h - window.status_bar_height;
  if (vw >= 0) layout_.viewport_width = vw;
  if (vh >= 0) layout_.viewport_height = vh;
  picture_left_ = 0;
  picture_top_ = 0;

  ScrollBarLayout& h = layout_.horizontal;
  ScrollBarLayout& v = layout_.vertical;
  h.top = layout_.viewport_height;
  h.left = 0;
  h.length = layout_.viewport_width;
  v.top = 0;
  v.left = layout_.viewport_width;
  v.length = layout_.viewport_height;
  // Scroll bar values are 16-bit: a picture beyond that range scrolls as far as they reach.
  h.maximum = std::clamp(pw - layout_.viewport_width, -32768, 32767);
  v.maximum = std::clamp(ph - layout_.viewport_height, -32768, 32767);
  v.visible = ph > layout_.viewport_height;
  h.visible = pw > layout_.viewport_width;
  h.value = 0;
  v.value = 0;
  v.large_change = clamp_int(layout_.viewport_height / 3.0);
  h.large_change = clamp_int(layout_.viewport_width / 3.0);
  UpdateFramePanel(image);
}

void ImageView::RedrawImageView(const LoadedImage& image, const OverlayInputs& overlays) {
  if (state_.bitmap.width() == 0 || image.naxis1 < 1 || image.naxis2 < 1) return;
  // The picture's width is padded to a multiple of 8 view pixels; the padding field is left as it is.
  const int width = clamp_int(image.naxis1 / state_.step_x + 7.0) & ~7;
  const int height = clamp_int(image.naxis2 / state_.step_y);
  stretch_onto_picture(image, width, height);
  DrawRedrawCrosses(picture_, view_scale(image), overlays);
}

void ImageView::DrawSelectionBox(int x1, int y1, int x2, int y2) {
  imagebench::DrawSelectionBox(picture_, x1, y1, x2, y2);
}

void ImageView::set_horizontal_scroll(const LoadedImage& image, int value) {
  // The bar's value stays within 0..maximum, so the picture never moves beyond its last column.
  const ScrollBarLayout& h = layout_.horizontal;
  value = h.visible ? std::clamp(value, 0, std::max(0, h.maximum)) : 0;
  layout_.horizontal.value = value;
  picture_left_ = -value;
  UpdateFramePanel(image);
}

void ImageView::set_vertical_scroll(const LoadedImage& image, int value) {
  const ScrollBarLayout& v = layout_.vertical;
  value = v.visible ? std::clamp(value, 0, std::max(0, v.maximum)) : 0;
  layout_.vertical.value = value;
  picture_top_ = -value;
  UpdateFramePanel(image);
}

void ImageView::UpdateFramePanel(const LoadedImage& image) {
  if (!image.loaded()) return;
  // While scrolled the numbers are view pixels: the first shown and the end of what is shown, which stops at the
  // picture's last column of image (the padding to whole groups of 8 view pixels holds none).
  auto span = [](const ScrollBarLayout& bar, int viewport, int size, int content) {
    if (!bar.visible) return "1:" + std::to_string(size);
    return std::to_string(bar.value) + ":" + std::to_string(std::min(bar.value + viewport, content));
  };
  const int content_width = std::max(0, picture_.width() - state_.view_width_padding);
  frame_panel_ = span(layout_.horizontal, layout_.viewport_width, image.naxis1, content_width) + "," +
                 span(layout_.vertical, layout_.viewport_height, image.naxis2, picture_.height());
}

// --- "&View" menu ----------------------------------------------------------------------------------------------

void ImageView::switch_grey(const LoadedImage& image, platform::Dialogs& dialogs, const OverlayInputs& overlays,
                            PaletteNumber to) {
  if (state_.palette == to) return;
  menu_.replot_enabled = false;
  state_.palette = to;
  if (!image.loaded()) {
    menu_.checked = to;
    return;
  }
  const PaletteNumber from = menu_.checked;
  if (from == PaletteNumber::Log2) {
    menu_.checked = to;
    state_.selection = SelectionBox{1, image.naxis1, 1, image.naxis2};
    set_grey_entries(state_.colour_entries);
    Replot(image, dialogs, overlays);
  } else if (from != to) {
    // Grey and inverse grey differ only by an inversion of the picture: invert it in place, overlays included.
    menu_.checked = to;
    set_grey_entries(state_.colour_entries);
    picture_.invert_rect(PixelRect{0, 0, picture_.width(), picture_.height()});
  }
}

void ImageView::PaletteGray(const LoadedImage& image, platform::Dialogs& dialogs, const OverlayInputs& overlays) {
  switch_grey(image, dialogs, overlays, PaletteNumber::Grey);
}

void ImageView::PaletteInverseGray(const LoadedImage& image, platform::Dialogs& dialogs,
                                   const OverlayInputs& overlays) {
  switch_grey(image, dialogs, overlays, PaletteNumber::InverseGrey);
}

void ImageView::PaletteLog2(const LoadedImage& image, platform::Dialogs& dialogs, const OverlayInputs& overlays) {
  if (state_.palette == PaletteNumber::Log2) return;
  menu_.checked = PaletteNumber::Log2;
  menu_.replot_enabled = true;
  if (!image.loaded()) return;
  state_.selection = SelectionBox{1, image.naxis1, 1, image.naxis2};
  Replot(image, dialogs, overlays);
}

void ImageView::ShowDetailsOfMask(const LoadedImage& image, platform::Dialogs& dialogs,
                                  const OverlayInputs& overlays) {
  menu_.show_mask_details = !menu_.show_mask_details;
  if (overlays.mode == "EDIT MASK" || overlays.mode == "LOOK MASK") Replot(image, dialogs, overlays);
}

void ImageView::Replot(const LoadedImage& image, platform::Dialogs& dialogs, const OverlayInputs& overlays) {
  if (!image.loaded()) return;
  const bool log2 = menu_.checked == PaletteNumber::Log2;
  const std::optional<ImageBox> box =
      ReplotBox(state_.selection, state_.step_x, state_.step_y, image.naxis1, image.naxis2, log2);
  if (!box) return;
  state_.replot_marker = true;
  state_.saved_scroll = ScrollPosition{layout_.horizontal.value, layout_.vertical.value};
  if (log2) {
    const platform::InputAnswer answer = dialogs.input(platform::InputRequest{
        "Enter Zero level (negative) to plot in Log2 scale ", "LOG2 plot", text::integer_text(state_.zero_level)});
    if (!answer.cancelled) state_.zero_level = ZeroLevelFromAnswer(answer.text, state_.zero_level);
    state_.palette = PaletteNumber::Log2;
  }
  if (hooks_.show_wait) hooks_.show_wait(true);
  if (hooks_.process_events) hooks_.process_events();
  RenderImage(image, box->x1, box->x2, box->y1, box->y2, overlays);
  if (hooks_.show_wait) hooks_.show_wait(false);
  if (hooks_.process_events) hooks_.process_events();
}

void ImageView::SaveAsBmp(platform::Dialogs& dialogs) {
  platform::FileRequest request;
  request.title = "Save as *.BMP";
  request.filter = "All Files (*.*)|*.*|BMP Files(*.bmp)|*.bmp";
  request.filter_index = 2;
  request.confirm_overwrite = true;
  const platform::FileAnswer answer = dialogs.save_file(request);
  if (answer.cancelled()) return;
  const Result written = platform::save_canvas(picture_, answer.path, platform::PictureFormat::Bmp);
  // A picture that was not saved must not look saved: say why.
  if (!written) dialogs.message(written.message());
}

}  // namespace telk::imagebench
