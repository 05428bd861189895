// "Edit Fits Header": the header editor on the loaded image's file, and what the workbench keeps of the new
// header afterwards.
#pragma once

#include <functional>

#include "common/header_edit_model.hpp"
#include "imagebench/shell/image_session.hpp"
#include "platform/gui/dialogs.hpp"

namespace telk::imagebench {

struct LoadedImage;

// The options of telk95's editor: row numbers, the "END" prefix test, the done flag set only after a Yes.
HeaderEditOptions Telk95HeaderEditOptions();

// Opens the editor on the first header_length bytes of the loaded image's file (read from the file, not from the
// copy in memory) and shows it through `show_window` (modal; it returns when the window has closed). After a
// written header the file's header length and, when an image model is given, its header length and its whole
// header copy become the new header, so that later writers that copy the header copy the edited cards. A file
// that cannot be read is named in a message and nothing opens.
void EditLoadedImageHeader(LoadedImageFile& file, LoadedImage* image, platform::Dialogs& dialogs,
                           const std::function<void(HeaderEditModel&)>& show_window);

}  // namespace telk::imagebench
