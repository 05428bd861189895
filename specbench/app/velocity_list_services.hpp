// The velocity list of the spectrum window joined through the main window's services: closing "CALCRVEXACT" with
// "write" appends the measurement (the line's laboratory wavelength and its depth over the marked range) to the
// spectrum's ".rv" file; a file that cannot be written is named in a message and nothing is logged.
#pragma once

namespace telk::platform {
class Dialogs;
}

namespace telk::specbench {

class TelkFitsMainWindow;

void AttachVelocityListServices(TelkFitsMainWindow& main, platform::Dialogs& dialogs);

}  // namespace telk::specbench
