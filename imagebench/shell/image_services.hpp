// What the shell needs of the FITS header layer and of the image model and view, as small interfaces: the program
// wires them to the header reader and to the image display; tests wire them to their own stand-ins.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

#include <QImage>

namespace telk::imagebench {

struct LoadedImageFile;
struct LoadedImage;
class ImageView;
struct OverlayInputs;
}  // namespace telk::imagebench
namespace telk::platform {
class Dialogs;
}  // namespace telk::platform
namespace telk::imagebench {

// The header facts of one file as the header reader returns them.
struct HeaderFacts {
  bool accepted = false;            // the file begins with "SIMPLE" and holds BITPIX and the NAXIS values
  std::int32_t header_length = 0;   // bytes before the data unit (0 without a FITS header)
  std::int32_t naxis1 = 0;
  std::int32_t naxis2 = 0;
  std::string object = "NoName";    // "NoName" when the header has no OBJECT
  std::string date_obs;
  std::int16_t bitpix = 0;
  double bscale = 1;                // 1 when missing
  double bzero = 0;                 // 0 when missing
  double exptime_s = 0;
  std::string ut;
  double jd = 0;
  double crval1 = 0;
  double cdelt1 = 0;
  // Why a FITS file (a header that begins with SIMPLE and ends with END) is not taken as an image, naming the file
  // and what it holds instead (extensions, a table, random groups, an axis of no pixels); empty otherwise.
  std::string refusal;
  // What the header reader said while reading (shown by the caller when the file is not refused for a reason of
  // its own).
  std::vector<std::string> messages;
};

class HeaderAccess {
 public:
  virtual ~HeaderAccess() = default;
  // Reads the header of `path`; a file without a FITS header gives accepted = false and header length 0.
  virtual HeaderFacts read(const std::filesystem::path& path) = 0;
  // Sets one keyword card of the file in place (the header may grow); `quoted` writes the value as a text.
  // Returns false when the file could not be changed.
  virtual bool set_keyword(const std::filesystem::path& path, const std::string& keyword, const std::string& value,
                           bool quoted) = 0;
};

// What the shell asks of the reader when an image is read: the facts of the last load.
struct ImageReadRequest {
  std::filesystem::path path;
  std::int32_t header_length = 0;
  std::int32_t naxis1 = 0;  // as the header gives them (before any transposition)
  std::int32_t naxis2 = 0;
  std::int16_t bitpix = 0;
  double bscale = 1;
  double bzero = 0;
  bool swap_bytes = true;   // big-endian data (standard FITS)
  bool transpose = false;   // exchange the two axes
};

// The image in memory and its view.
class ImageDisplay {
 public:
  virtual ~ImageDisplay() = default;
  // Reads the image; an empty text on success, else the message to show (the image in memory is then unchanged).
  virtual std::string read(const ImageReadRequest& request) = 0;
  // Sizes of the image in memory (after any transposition); 0 without image.
  virtual std::int32_t naxis1() const = 0;
  virtual std::int32_t naxis2() const = 0;
  // Pixel (column 1..naxis1, row 1..naxis2) of the image in memory, scaled values.
  virtual float pixel(std::int32_t column, std::int32_t row) const = 0;
  // Renders the whole image and lays out the view; the selection box is cleared.
  virtual void render_whole() = 0;
  // Marks the next rendering as a replot that keeps the view's scroll position.
  virtual void keep_scroll_position_on_next_render() = 0;

  // The picture of the image view as it is painted now (empty without image).
  virtual QImage picture() const { return {}; }

  // Commands of the image view that the main window binds ("menuPaletteGray256", "menuReplot", ...): whether the
  // display carries the command, and running it.
  virtual bool handles(std::string_view command) const = 0;
  virtual void run(std::string_view command) = 0;
  // "&Replot" asking its questions (the Log2 zero level) through the given dialogs: a tool window that redraws
  // the image asks from its own place. Does nothing in a display without a view.
  virtual void replot(platform::Dialogs& /*dialogs*/) {}
  // The check mark and enabled state the display keeps for a command it carries (nothing: the menu tree's own).
  virtual std::optional<bool> checked(std::string_view) const { return std::nullopt; }
  virtual std::optional<bool> enabled(std::string_view) const { return std::nullopt; }
  // The shell's facts of the image file (path, object, header facts, companions) after a load or a rename, for a
  // display that keeps them with the image for the tools.
  virtual void describe(const LoadedImageFile& /*file*/) {}
  // The settings were read again ("Load Config"): the display takes the values it keeps of them (display steps,
  // Log2 zero level, palette number) for their next use; its check marks and the picture stay as they are.
  virtual void settings_loaded() {}
  // The view's viewport has a new size [pixels], or its scroll position changed (the frame panel follows).
  virtual void layout(int /*viewport_width*/, int /*viewport_height*/) {}
  virtual void scrolled(int /*horizontal*/, int /*vertical*/) {}
  // The texts of the five status-bar panels the display writes (empty: keep the panel's text).
  virtual std::string status_panel(int) const { return {}; }

  // The image model and view themselves, for the modes, the canvas's keys and mouse and the tools; nullptr
  // from a display that has none (the steps that draw or read pixels then do nothing).
  virtual LoadedImage* loaded_image() { return nullptr; }
  virtual ImageView* image_view() { return nullptr; }
  virtual OverlayInputs* overlay_inputs() { return nullptr; }
};

}  // namespace telk::imagebench
