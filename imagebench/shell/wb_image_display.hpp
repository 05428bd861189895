// The shell's ImageDisplay on the workbench's image model and view: the loaded image, its FITS reader and the
// image view with its palettes, replot and picture saving.
#pragma once

#include "imagebench/image/fits_image_reader.hpp"
#include "imagebench/image/image_view.hpp"
#include "imagebench/image/loaded_image.hpp"
#include "imagebench/image/overlays.hpp"
#include "imagebench/shell/image_services.hpp"
#include "imagebench/shell/workbench_settings.hpp"
#include "platform/gui/dialogs.hpp"

namespace telk::imagebench {

class WbImageDisplay : public ImageDisplay {
 public:
  WbImageDisplay(platform::Dialogs& dialogs, WorkbenchSettings& settings);

  // Takes the display settings (steps, palette, zero level) and the Log2 table; called after the settings loaded.
  // A step that is not a number above 0 (a hand-edited "Step-ByX=abc" reads as 0) takes the default 1.
  void configure(const std::vector<std::int16_t>& log2_table);
  // Gives the view settings back to the settings (palette, zero level, steps), before they are written.
  void store_settings() const;

  LoadedImage& image() { return image_; }
  ImageView& view() { return view_; }
  OverlayInputs& overlays() { return overlays_; }

  std::string read(const ImageReadRequest& request) override;
  std::int32_t naxis1() const override { return image_.naxis1; }
  std::int32_t naxis2() const override { return image_.naxis2; }
  float pixel(std::int32_t column, std::int32_t row) const override { return image_.pixels(column, row); }
  void render_whole() override;
  void keep_scroll_position_on_next_render() override;
  QImage picture() const override;
  bool handles(std::string_view command) const override;
  void run(std::string_view command) override;
  void replot(platform::Dialogs& dialogs) override;
  std::optional<bool> checked(std::string_view command) const override;
  std::optional<bool> enabled(std::string_view command) const override;
  std::string status_panel(int index) const override;

  void settings_loaded() override;
  void describe(const LoadedImageFile& file) override;
  void layout(int viewport_width, int viewport_height) override;
  void scrolled(int horizontal, int vertical) override;
  LoadedImage* loaded_image() override { return &image_; }
  ImageView* image_view() override { return &view_; }
  OverlayInputs* overlay_inputs() override { return &overlays_; }

 private:
  // Steps and zero level from the settings.
  void take_view_settings();

  platform::Dialogs& dialogs_;
  WorkbenchSettings& settings_;
  LoadedImage image_;
  FitsImageReader reader_;
  ImageView view_;
  OverlayInputs overlays_;
};

}  // namespace telk::imagebench
