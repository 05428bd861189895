// Connects the Common window's dataset processing items (averages, merges, arithmetic, polarization, rebinning,
// Approach, alignment, information, "Dataset Info...", "Windows...", emptying) to their commands.
#pragma once

namespace telk::specbench {

class CommonWindowWidget;
class CommonWindowHost;

void ConnectDatasetProcessingMenu(CommonWindowWidget& widget, CommonWindowHost& host);

}  // namespace telk::specbench
