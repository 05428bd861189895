// The Common window's "Make RV Template": the window enters its template mode and the template builder opens
// beside it (not modal); closing the builder ends the mode.
#pragma once

namespace telk::specbench {

class CommonWindowHost;
class CommonWindowWidget;

void ConnectRvTemplateMenu(CommonWindowWidget& widget, CommonWindowHost& host);

}  // namespace telk::specbench
