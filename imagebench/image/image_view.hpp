// ImageView: the headless logic of the image picture on the main window: rendering the loaded image into the
// 8-bit bitmap and onto the picture, the layout of the viewport and its scroll bars (as numbers), painting
// again without rendering, the overlays, the frame panel and the commands of the "&View" menu that belong to
// the picture (palettes, "Show details of Mask", "&Replot", "Save as *.BMP").
//
// The widget shows `picture().image()` at (picture_left(), picture_top()) inside a viewport of the size
// `layout()` gives, places the scroll bars and the margin bands as `layout()` and `shapes()` say, and writes
// the status panels from `frame_panel_text()` and `range_panel()`. It keeps no data of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "imagebench/image/image_view_state.hpp"
#include "imagebench/image/loaded_image.hpp"
#include "imagebench/image/overlays.hpp"
#include "platform/gui/canvas.hpp"
#include "platform/gui/dialogs.hpp"

namespace telk::imagebench {

// Sizes of the main window the layout needs [pixels].
struct WindowMetrics {
  int client_width = 0;
  int client_height = 0;
  int vertical_scroll_width = 17;
  int horizontal_scroll_height = 17;
  int status_bar_height = 0;
};

struct ScrollBarLayout {
  bool visible = false;
  int left = 0;
  int top = 0;
  int length = 0;        // width of the horizontal bar, height of the vertical bar
  int maximum = 0;       // picture extent - viewport extent (negative when the picture fits)
  int value = 0;
  int large_change = 0;  // one third of the viewport extent, rounded
};

struct ViewLayout {
  int viewport_width = 0;  // the viewport sits at (0, 0) of the client area
  int viewport_height = 0;
  ScrollBarLayout horizontal;
  ScrollBarLayout vertical;
};

// Panel 5 of the status bar: the grey range ("MinMaxStep") or the Log2 zero level ("ZeroPoint").
struct StatusPanel {
  std::string text;
  std::string tooltip;
};

// Check marks and enabled states of the "&View" items this logic drives.
struct ViewMenuState {
  PaletteNumber checked = PaletteNumber::Grey;  // which palette item carries the check mark
  bool show_mask_details = false;
  bool replot_enabled = false;
};

// Hooks into the running program; all optional (tests leave them empty).
struct ViewHooks {
  std::function<void()> process_events;    // let queued events run (Replot yields around its work)
  std::function<void(bool)> show_wait;     // the wait window on (true) / off (false), with the hourglass
};

class ImageView {
 public:
  ImageView();

  ImageViewState& state() { return state_; }
  const ImageViewState& state() const { return state_; }
  ViewMenuState& menu() { return menu_; }
  const ViewMenuState& menu() const { return menu_; }
  ViewHooks& hooks() { return hooks_; }

  // The picture PicPreviewSource with everything drawn on it, and its place in the viewport (<= 0 when
  // scrolled).
  platform::Canvas& picture() { return picture_; }
  const platform::Canvas& picture() const { return picture_; }
  int picture_left() const { return picture_left_; }
  int picture_top() const { return picture_top_; }
  const ViewLayout& layout() const { return layout_; }
  const OverlayShapes& shapes() const { return shapes_; }
  // The end of a mode hides the margin bands.
  void hide_shapes() { shapes_ = OverlayShapes{}; }
  // The margin bands placed by the mode commands and the margin keys.
  void set_shapes(const OverlayShapes& shapes) { shapes_ = shapes; }
  // The bands switched off and on without losing their places (the order finder hides them while it traces).
  void set_shapes_visible(bool shown) { shapes_visible_ = shown; }
  bool shapes_visible() const { return shapes_visible_; }
  // The image sizes and the current steps, as the overlay routines take them.
  ViewScale view_scale(const LoadedImage& image) const;
  const std::string& frame_panel_text() const { return frame_panel_; }
  const StatusPanel& range_panel() const { return range_panel_; }

  // Sets the palette number and moves the check mark to it (settings loaded, start-up).
  void set_palette(PaletteNumber palette);

  // RenderImage: renders the image into the bitmap, stretches it onto the picture at the steps, lays out the
  // view, restores the scroll position a replot saved, draws the mode's overlays and frames the box
  // (x1..x2, y1..y2: image pixels, 1-based, inclusive; (1, NAXIS1, 1, NAXIS2) is the whole image, whose grey
  // range comes from its middle column and middle row; any other box is scanned whole).
  // Returns a failure (nothing drawn) when no image is in memory or it is wider than 32760 columns, which the
  // 16-bit bitmap rows cannot hold. The drawing of the mask details follows menu().show_mask_details.
  Result RenderImage(const LoadedImage& image, int x1, int x2, int y1, int y2, const OverlayInputs& overlays);

  // LayoutImageView for the window's current size; resets both scroll values to 0 and updates the frame panel.
  void LayoutImageView(const LoadedImage& image, const WindowMetrics& window);
  // The same with the metrics given last.
  void LayoutImageView(const LoadedImage& image) { LayoutImageView(image, window_); }

  // RedrawImageView: paints the picture again from the kept bitmap at the current steps and draws the crosses
  // of the mode again (not the bands, mask details or tilt overlay).
  void RedrawImageView(const LoadedImage& image, const OverlayInputs& overlays);

  // DrawSelectionBox on the picture (invert mode: a second call removes it).
  void DrawSelectionBox(int x1, int y1, int x2, int y2);

  // A scroll bar moved (its Change event): the picture follows and the frame panel is written again.
  void set_horizontal_scroll(const LoadedImage& image, int value);
  void set_vertical_scroll(const LoadedImage& image, int value);

  // UpdateFramePanel: "a:b,c:d" of the visible columns and rows (image sizes when a bar is hidden); nothing
  // changes while no image is loaded.
  void UpdateFramePanel(const LoadedImage& image);

  // --- "&View" menu ---------------------------------------------------------------------------------------
  void PaletteGray(const LoadedImage& image, platform::Dialogs& dialogs, const OverlayInputs& overlays);
  void PaletteInverseGray(const LoadedImage& image, platform::Dialogs& dialogs, const OverlayInputs& overlays);
  void PaletteLog2(const LoadedImage& image, platform::Dialogs& dialogs, const OverlayInputs& overlays);
  void ShowDetailsOfMask(const LoadedImage& image, platform::Dialogs& dialogs, const OverlayInputs& overlays);
  // "&Replot": re-renders the selection box (converted to image pixels, ordered and clamped; a grey box under
  // 6 x 6 pixels does nothing), keeping the scroll position; with the Log2 item checked it first asks for the
  // zero level.
  void Replot(const LoadedImage& image, platform::Dialogs& dialogs, const OverlayInputs& overlays);
  // "Save as *.BMP": the picture as a Windows bitmap at the chosen name (no extension added). Cancel ends it
  // silently; a file that cannot be written is reported.
  void SaveAsBmp(platform::Dialogs& dialogs);

 private:
  void stretch_onto_picture(const LoadedImage& image, int width, int height);
  void switch_grey(const LoadedImage& image, platform::Dialogs& dialogs, const OverlayInputs& overlays,
                   PaletteNumber to);

  ImageViewState state_;
  ViewMenuState menu_;
  ViewHooks hooks_;
  WindowMetrics window_;
  ViewLayout layout_;
  platform::Canvas picture_;
  int picture_left_ = 0;
  int picture_top_ = 0;
  OverlayShapes shapes_;
  bool shapes_visible_ = true;
  std::string frame_panel_;
  StatusPanel range_panel_;
};

// The grey range of a rendering: the extremes of the box (of the middle column and middle row for the whole
// image) and the value step of one of the 256 levels. Pixels that are not finite (NaN, infinite) take no part;
// min < max and the step is finite always.
struct GreyRange {
  float min = 0.0F;
  float max = 0.0F;
  double step = 0.0;
};
GreyRange ComputeGreyRange(const LoadedImage& image, int x1, int x2, int y1, int y2);

// The text of panel 5 for a grey rendering: min, " ; ", max, " ; ", step ("0 ; 1000 ; 3.90625").
std::string GreyRangeText(const GreyRange& range);

// The image box that "&Replot" renders for a selection box, or nothing when a grey box is too small.
struct ImageBox {
  int x1 = 0;
  int x2 = 0;
  int y1 = 0;
  int y2 = 0;
};
std::optional<ImageBox> ReplotBox(const SelectionBox& selection, double step_x, double step_y, int naxis1,
                                  int naxis2, bool log2);

// The zero level from the answer to "Enter Zero level (negative) to plot in Log2 scale ": an empty answer keeps
// `current`; otherwise the leading number (0 when none), limited to -32768..32767, rounded halves to even.
std::int16_t ZeroLevelFromAnswer(const std::string& answer, std::int16_t current);

// The picture's size for the steps: width NAXIS1 / step X rounded (halves to even) and padded up to a multiple
// of 8 (padding returned), height NAXIS2 / step Y rounded.
struct PictureSize {
  int width = 0;
  int height = 0;
  int padding = 0;
};
PictureSize RenderedPictureSize(int naxis1, int naxis2, double step_x, double step_y);

}  // namespace telk::imagebench
