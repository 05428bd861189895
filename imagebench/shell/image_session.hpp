// The image file of the workbench: what the shell knows of the loaded image (path, object, header facts, flags,
// companion paths), the load dialog "Select File to Load" with its size window for files without FITS header,
// and the commands "&Load Image", "reRead", "Save Image as..." and "Rename".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/spectrum_pair.hpp"
#include "imagebench/shell/companion_paths.hpp"
#include "imagebench/shell/image_services.hpp"
#include "imagebench/shell/workbench_settings.hpp"
#include "platform/gui/dialogs.hpp"

namespace telk::imagebench {

// The header values kept with the image, for the tools that describe it.
struct HeaderSummary {
  std::string object = "NoName";
  double exptime_s = 0;
  std::string date_obs;
  std::string ut;
  double jd = 0;
  double crval1 = 0;
  double cdelt1 = 0;
  std::int32_t naxis1 = 0;
  std::int32_t naxis2 = 0;
};

// The loaded image as the shell tracks it. The byte-swap and transpose flags are those of the settings
// ("SwapByte", "TranImage"), so they live in WorkbenchSettings.
struct LoadedImageFile {
  std::string path;  // empty: no image loaded
  std::string object;
  std::int32_t header_length = 0;
  std::int32_t header_naxis1 = 0;  // sizes as the header (or the size window) gives them
  std::int32_t header_naxis2 = 0;
  std::int32_t naxis1 = 0;         // sizes in memory
  std::int32_t naxis2 = 0;
  std::int16_t bitpix = 0;
  double bscale = 1;
  double bzero = 0;
  bool header_read = false;        // a FITS header was read once
  HeaderSummary summary;
  CompanionPaths companions;
  // The version of the file that the pixels in memory were read from (read under the file's pair lock, brought up
  // to date by each save over the file): "Save Image as..." over the file itself writes only over that version.
  PairVersion version;
};

// The size window: NAXIS1 and NAXIS2 typed for a file without FITS header.
class ManualSizeDialog {
 public:
  // `dialogs` shows the refusal of a size outside 2..32766 (may be null: the refusal is only kept).
  ManualSizeDialog(std::uintmax_t file_bytes, std::int32_t& naxis1, std::int32_t& naxis2,
                   platform::Dialogs* dialogs = nullptr);
  std::string label() const;  // "File has " + bytes + " bytes"
  // "OK" with the two texts; returns true when the window closes. A size outside 2..32766 is refused with its
  // range ("X must be in range 2-32766"), its side set to 0, and the window stays.
  bool ok(const std::string& x_text, const std::string& y_text);
  // The refusal of the last "OK" ("" when it refused nothing).
  const std::string& refusal() const { return refusal_; }
  // "Cancel": both sizes 0; the window closes.
  void cancel();

 private:
  std::uintmax_t file_bytes_;
  std::int32_t& naxis1_;
  std::int32_t& naxis2_;
  platform::Dialogs* dialogs_;
  std::string refusal_;
};

class ImageSession;

// The load dialog "Select File to Load". Controls by their role; the widget shows them and forwards the user's
// actions. Folder and pattern changes list the folder again.
class LoadDialog {
 public:
  explicit LoadDialog(ImageSession& session);

  // The dialog's Load event: pattern box, emptied boxes, the data folder, the two check boxes.
  void open();
  void set_folder(const std::string& folder);
  void set_pattern(const std::string& pattern);
  // A click on entry `index` (0-based) of the file list; a negative index means none selected.
  void click(int index);
  // The button "Load" (also a double click). True when the dialog closes with a file accepted.
  bool load();
  // The button "Cancel": the image facts return to those of the previous image; the dialog closes.
  void cancel();

  const std::string& folder() const { return folder_; }
  const std::string& pattern() const { return pattern_; }
  const std::vector<std::string>& files() const { return files_; }
  const std::string& header_text() const { return header_text_; }
  const std::string& object_label() const { return object_label_; }
  const std::string& bitpix_text() const { return bitpix_text_; }
  const std::string& bscale_text() const { return bscale_text_; }
  const std::string& bzero_text() const { return bzero_text_; }
  const std::string& header_length_text() const { return header_length_text_; }
  bool native_fits() const { return native_fits_; }
  bool rotate() const { return rotate_; }
  void set_native_fits(bool on) { native_fits_ = on; }
  void set_rotate(bool on) { rotate_ = on; }
  void set_bitpix_text(const std::string& t) { bitpix_text_ = t; }
  void set_bscale_text(const std::string& t) { bscale_text_ = t; }
  void set_bzero_text(const std::string& t) { bzero_text_ = t; }

  // The Load step for a given path (start-up runs it without showing the dialog).
  bool load_path(const std::string& path);
  // Whether the dialog closed with a file accepted.
  bool accepted() const { return accepted_; }

 private:
  void list();
  bool load_step(const std::string& path);
  void companion_step();

  ImageSession& session_;
  std::string folder_;
  std::string pattern_;
  std::vector<std::string> files_;
  std::string header_text_;
  std::string object_label_;
  std::string bitpix_text_, bscale_text_, bzero_text_, header_length_text_;
  bool native_fits_ = true;
  bool rotate_ = false;
  bool accepted_ = false;
  friend class ImageSession;
};

// The previous image, restored by the load dialog's Cancel.
struct PreviousImageFacts {
  std::string path;
  std::int32_t header_length = 0;
  std::int32_t header_naxis1 = 0;
  std::int32_t header_naxis2 = 0;
  std::int32_t naxis1 = 0;
  std::int32_t naxis2 = 0;
};

class ImageSession {
 public:
  ImageSession(platform::Dialogs& dialogs, HeaderAccess& headers, ImageDisplay& display, WorkbenchSettings& settings);

  // How the windows are shown: the load dialog modally (returns when it closes; the runner drives `LoadDialog`),
  // the size window modally, and the wait window around the reading. Tests set runners that act as the user.
  std::function<void(LoadDialog&)> run_load_dialog;
  std::function<void(ManualSizeDialog&)> run_manual_size;
  std::function<void(bool shown)> show_wait;
  // Called whenever the caption of the main window changes.
  std::function<void(const std::string& caption)> on_caption;
  // Called after an image was read and rendered (the main window enables its image menus).
  std::function<void()> on_image_read;

  LoadedImageFile& image() { return image_; }
  const LoadedImageFile& image() const { return image_; }
  bool loaded() const { return !image_.path.empty(); }
  // The file pattern of the load dialog, kept between uses ("*.*" when empty).
  std::string& file_pattern() { return file_pattern_; }
  std::string caption() const;  // path + " [" + object + "]"

  // "&Load Image".
  void load_image();
  // Start-up with an image on the command line: the Load step for `path`, then the reading.
  void load_from_command_line(const std::string& path);
  // "reRead".
  void reread();
  // "Save Image as...".
  void save_as();
  // "Rename".
  void rename();

  // Writes the image to `target` as "Save Image as..." does (for callers that have the name already).
  Result write_image(const std::filesystem::path& target);

 private:
  friend class LoadDialog;
  // Reads the file into the display under its pair lock and notes the version read; the problem, or "".
  std::string read_with_version(const ImageReadRequest& request);
  void read_chosen_image();
  // What the image reader needs of the loaded image and the settings.
  ImageReadRequest read_request() const;
  void message(const std::string& text) { dialogs_.message(text); }

  platform::Dialogs& dialogs_;
  HeaderAccess& headers_;
  ImageDisplay& display_;
  WorkbenchSettings& settings_;
  LoadedImageFile image_;
  PreviousImageFacts previous_;
  // Everything the shell knew of the image in memory, and the flags it was read with, before "&Load Image" (or
  // start-up) ran the Load step: a read that is then refused brings them back, since that image stays shown.
  LoadedImageFile kept_image_;
  bool kept_swap_bytes_ = true;
  bool kept_transpose_ = false;
  void keep_current_image();
  // Puts back what keep_current_image kept (no image when there was none).
  void bring_back_kept_image();
  // The flags the image in memory was read with: reRead reads it so again and "Save Image as..." turns a
  // transposed image back, even after "Load Config" has changed the settings' flags.
  bool read_swap_bytes_ = true;
  bool read_transpose_ = false;
  std::string file_pattern_;
  bool dialog_cancelled_ = false;
  // Set while an image is read: the wait window lets window events run, and the image commands that arrive
  // then are refused instead of acting on a half-changed image.
  bool reading_ = false;
};

}  // namespace telk::imagebench
