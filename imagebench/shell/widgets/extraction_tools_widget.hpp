// The extraction tools of the image workbench attached to the main window: "Using Mask..." (the options window
// and the batch), "Normalize Apertures (Apnormalize)" and "Clean - Remove Cosmic Rays Hits".
#pragma once

class QWidget;

namespace telk::platform {
class Dialogs;
}

namespace telk::imagebench {

class MainWindowLogic;
class HeaderAccess;
class ImageSession;
class ImageDisplay;
struct WorkbenchSettings;

void AttachExtractionTools(MainWindowLogic& logic, WorkbenchSettings& settings, platform::Dialogs& dialogs,
                           HeaderAccess& headers, ImageSession& session, ImageDisplay& display, QWidget* owner);

}  // namespace telk::imagebench
