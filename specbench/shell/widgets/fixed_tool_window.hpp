// The small fixed dialogs of the spectrum workbench: a tool window with a title and no close box, modal, as large
// as its controls, centred on its owner when shown.
#pragma once

class QDialog;

namespace telk::specbench {

// MakeFixedToolWindow - gives `dialog` (its layout already set) that frame and the caption.
void MakeFixedToolWindow(QDialog& dialog, const char* caption);

}  // namespace telk::specbench
