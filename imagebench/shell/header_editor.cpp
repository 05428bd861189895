// "Edit Fits Header" on the loaded image: see header_editor.hpp.
#include "imagebench/shell/header_editor.hpp"

#include "imagebench/image/loaded_image.hpp"

namespace telk::imagebench {

// These choices are passed to HeaderEditModel::open and hold for the whole edit.
HeaderEditOptions Telk95HeaderEditOptions() {
  HeaderEditOptions o;
  o.silent_mode = false;
  o.mark_before_asking = false;
  o.end_test = HeaderEditEndTest::Prefix;
  o.row_labels = true;
  return o;
}

void EditLoadedImageHeader(LoadedImageFile& file, LoadedImage* image, platform::Dialogs& dialogs,
                           const std::function<void(HeaderEditModel&)>& show_window) {
  auto opened = HeaderEditModel::open(file.path, file.header_length, Telk95HeaderEditOptions());
  if (!opened) {
    dialogs.message(opened.message());
    return;
  }
  HeaderEditModel& model = *opened;
  show_window(model);
  // Without a written header the known length and the copy in memory still match the file.
  if (!model.written()) return;
  // The data begin where the header ends: if it grows from 2880 to 5760 bytes, a reader using the
  // old length would take header cards for pixels.
  file.header_length = static_cast<std::int32_t>(model.header_length());
  if (image != nullptr) {
    image->header_length = file.header_length;
    image->header_copy = model.header_bytes();
  }
}

}  // namespace telk::imagebench
