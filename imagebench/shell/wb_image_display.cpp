/*
 * Connects the shell to the image model and view: it reads pixels from a FITS file, draws them,
 * runs the palette, replot and picture commands, and answers menu and status queries. One image,
 * one view and one set of overlays live here and are passed to the view's drawing calls. The
 * settings are shared by reference: they are copied into the view when loaded and copied back
 * after each command or replot. `describe` takes the image size from what `read` left in memory,
 * so it belongs after a successful read.
 */
#include "imagebench/shell/wb_image_display.hpp"

#include <cmath>

#include "common/number_text.hpp"
#include "imagebench/shell/image_session.hpp"

namespace telk::imagebench {

// Keeps references only, so the dialogs and settings must outlive the display. The view gets its
// values later, from `configure` or `settings_loaded`.
WbImageDisplay::WbImageDisplay(platform::Dialogs& dialogs, WorkbenchSettings& settings)
    : dialogs_(dialogs), settings_(settings) {}

namespace {

// A display step the view can draw with: a finite number above 0, else the default 1. (A step of 0 gives an
// empty picture and maps every mouse position to pixel 0; a negative one a picture of negative size.)
double usable_step(double step) { return std::isfinite(step) && step > 0.0 ? step : 1.0; }

}  // namespace

// The repair touches the view alone. With a step of 0 in the settings the view draws with 1, and
// the settings keep their 0 until store_settings copies the 1 back.
void WbImageDisplay::take_view_settings() {
  ImageViewState& s = view_.state();
  s.step_x = usable_step(settings_.step_x);
  s.step_y = usable_step(settings_.step_y);
  s.zero_level = settings_.shift_dz;
}

// Sets the palette number in the view state only; `configure` also goes through set_palette and
// sets the Replot menu item.
void WbImageDisplay::settings_loaded() {
  take_view_settings();
  view_.state().palette = static_cast<PaletteNumber>(settings_.palette);
}

void WbImageDisplay::configure(const std::vector<std::int16_t>& log2_table) {
  ImageViewState& s = view_.state();
  take_view_settings();
  s.log2_table = log2_table;
  // Brings the table to its full length: a shorter one is filled up with zeros and a longer one is
  // cut.
  s.log2_table.resize(kLog2TableEntries, 0);
  view_.set_palette(static_cast<PaletteNumber>(settings_.palette));
  // The window starts with "&Replot" enabled when the Log2 palette is the setting.
  view_.menu().replot_enabled = settings_.palette == 3;
}

// Can be const although it changes the settings, because settings_ is a reference and const does
// not reach through it.
void WbImageDisplay::store_settings() const {
  const ImageViewState& s = view_.state();
  settings_.step_x = s.step_x;
  settings_.step_y = s.step_y;
  settings_.shift_dz = s.zero_level;
  settings_.palette = static_cast<std::int16_t>(s.palette);
}

// Returns an empty string on success and the reader's message on failure.
std::string WbImageDisplay::read(const ImageReadRequest& r) {
  FitsDataLayout layout;
  layout.header_length = r.header_length;
  layout.naxis1 = r.naxis1;
  layout.naxis2 = r.naxis2;
  layout.bitpix = r.bitpix;
  layout.bscale = r.bscale;
  layout.bzero = r.bzero;
  // The two flags reach the reader through image_ and not through the layout, so they have to be
  // set before the call. The old values are kept to be put back if the read fails.
  const bool swap = image_.swap_bytes;
  const bool transpose = image_.transpose;
  image_.swap_bytes = r.swap_bytes;
  image_.transpose = r.transpose;
  if (Result res = reader_.ReadFitsImage(r.path, layout, image_); !res) {
    image_.swap_bytes = swap;
    image_.transpose = transpose;
    return res.message();
  }
  // Reached only after a successful read, so a failed one leaves the path and header sizes of the
  // earlier image as they were.
  image_.path = r.path;
  image_.file_name = r.path.filename().string();
  image_.header_length = r.header_length;
  image_.header_naxis1 = r.naxis1;
  image_.header_naxis2 = r.naxis2;
  return {};
}

void WbImageDisplay::render_whole() {
  // Rows and columns count from 1 and both ends are included, so 1 to naxis1 and 1 to naxis2 cover
  // the whole image. The mode's overlays are emptied first, so the new picture is drawn without
  // them.
  overlays_.mode.clear();
  if (Result res = view_.RenderImage(image_, 1, image_.naxis1, 1, image_.naxis2, overlays_); !res)
    dialogs_.message(res.message());
  // Cleared after the rendering, which sets it for its own frame: the box the user drew last is gone from the
  // new picture, and the next box must not "remove" it by drawing it again in invert mode.
  view_.state().box_shown = false;
}

// Takes the scroll values as they are now, so it must be called before the layout or the scroll
// bars change.
void WbImageDisplay::keep_scroll_position_on_next_render() {
  ImageViewState& s = view_.state();
  s.replot_marker = true;
  s.saved_scroll.horizontal = view_.layout().horizontal.value;
  s.saved_scroll.vertical = view_.layout().vertical.value;
}

// Gives a null QImage while no image is loaded.
QImage WbImageDisplay::picture() const { return image_.loaded() ? view_.picture().image() : QImage(); }

// Must name the same commands as `run`: a name missing there would be accepted and then draw
// nothing.
bool WbImageDisplay::handles(std::string_view c) const {
  return c == "menuPaletteGray256" || c == "menuPaletteInverseGray" || c == "menuPaletteLog" || c == "menuReplot" ||
         c == "menuFileSaveAsBMP" || c == "menuPaletteShowDetailsOfMask";
}

void WbImageDisplay::run(std::string_view c) {
  if (c == "menuPaletteGray256") view_.PaletteGray(image_, dialogs_, overlays_);
  else if (c == "menuPaletteInverseGray") view_.PaletteInverseGray(image_, dialogs_, overlays_);
  else if (c == "menuPaletteLog") view_.PaletteLog2(image_, dialogs_, overlays_);
  else if (c == "menuReplot") replot(dialogs_);
  else if (c == "menuFileSaveAsBMP") view_.SaveAsBmp(dialogs_);
  else if (c == "menuPaletteShowDetailsOfMask") view_.ShowDetailsOfMask(image_, dialogs_, overlays_);
  // Palette commands change the view's own state, so it is copied back here to keep the settings
  // up to date for the next save.
  store_settings();
}

void WbImageDisplay::replot(platform::Dialogs& dialogs) {
  view_.Replot(image_, dialogs, overlays_);
  store_settings();
}

// An empty result means that the display has no say about the command, which is different from
// "not checked".
std::optional<bool> WbImageDisplay::checked(std::string_view c) const {
  const ViewMenuState& m = view_.menu();
  if (c == "menuPaletteGray256") return m.checked == PaletteNumber::Grey;
  if (c == "menuPaletteInverseGray") return m.checked == PaletteNumber::InverseGrey;
  if (c == "menuPaletteLog") return m.checked == PaletteNumber::Log2;
  if (c == "menuPaletteShowDetailsOfMask") return m.show_mask_details;
  return std::nullopt;
}

std::optional<bool> WbImageDisplay::enabled(std::string_view c) const {
  if (c == "menuReplot") return view_.menu().replot_enabled;
  return std::nullopt;
}

// Only panels 2 and 4 get text from the display, and only with an image loaded.
std::string WbImageDisplay::status_panel(int index) const {
  if (!image_.loaded()) return {};
  if (index == 2) return view_.frame_panel_text();
  if (index == 4) return view_.range_panel().text;
  return {};
}

void WbImageDisplay::describe(const LoadedImageFile& f) {
  image_.path = f.path;
  image_.file_name = f.companions.file_name;
  image_.object = f.object;
  image_.header_read = f.header_read;
  image_.summary.object = f.summary.object;
  // The size comes from the image in memory and not from the file's summary, so it agrees with the
  // pixels being drawn.
  image_.summary.naxis1 = image_.naxis1;
  image_.summary.naxis2 = image_.naxis2;
  image_.summary.exptime_s = static_cast<float>(f.summary.exptime_s);
  image_.summary.date_obs = f.summary.date_obs;
  image_.summary.ut = f.summary.ut;
  image_.summary.jd = f.summary.jd;
  image_.summary.crval1 = f.summary.crval1;
  image_.summary.cdelt1 = f.summary.cdelt1;
  image_.mask_path = f.companions.mask;
  image_.log_path = f.companions.log;
  image_.tilt_map_path = f.companions.tilt_map;
  image_.tilt_solution_path = f.companions.tilt_solution;
  image_.aperture_database_path = f.companions.aperture_database;
}

void WbImageDisplay::layout(int viewport_width, int viewport_height) {
  if (!image_.loaded()) return;
  // The caller gives the size without scroll bars, while the metrics hold the client area with
  // them. The width therefore grows by the width of the vertical bar and the height by the height
  // of the horizontal one.
  WindowMetrics m;
  m.client_width = viewport_width + m.vertical_scroll_width;
  m.client_height = viewport_height + m.horizontal_scroll_height;
  view_.LayoutImageView(image_, m);
}

void WbImageDisplay::scrolled(int horizontal, int vertical) {
  if (!image_.loaded()) return;
  view_.set_horizontal_scroll(image_, horizontal);
  view_.set_vertical_scroll(image_, vertical);
}

}  // namespace telk::imagebench
