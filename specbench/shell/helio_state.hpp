// What the heliocentric correction window shares with the program: whether it is open (the observing journal
// hands it its rows then) and the value its OK hands back.
#pragma once

namespace telk::specbench {

// The hand-over value of dialogs that means "not set".
inline constexpr double kDialogResultNotSet = 123456789.0;

// State shared between the correction window, its opener and the observing journal.
struct HelioSharedState {
  bool HelioCorrectionWindowOpen = false;         // the journal hands its rows to the window while true
  double DialogResultValue = kDialogResultNotSet;  // OK: the correction box; Cancel and close: not set
};

}  // namespace telk::specbench
