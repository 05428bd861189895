// The Common window's items of the velocity room: "Make RV Template" (the window enters its template mode and the
// template builder opens beside it, not modal; closing the builder ends the mode) and telk20t's "Calculate RV
// (CCF method)" (the CCF window, modal).
#pragma once

namespace telk::specbench {

class CommonWindowHost;
class CommonWindowWidget;
struct ProgramState;

void ConnectRvTemplateMenu(CommonWindowWidget& widget, CommonWindowHost& host);

// "Calculate RV (CCF method)" of a Common window (telk20t only: the item is hidden in telk-fits).
void ConnectClassicCcfMenu(CommonWindowWidget& widget, CommonWindowHost& host);

// The best shift of a run becomes the program's last CCF velocity (offered by "Shift WaveScale for RV").
void AttachClassicCcfServices(CommonWindowHost& commons, ProgramState& state);

}  // namespace telk::specbench
