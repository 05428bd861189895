// The captions of the Common windows in use, as the spectrum windows' export menus and the tools list them.
#pragma once

#include <string>
#include <vector>

namespace telk::specbench {

class CommonWindowRecords;

// The captions of the Common windows in use, in slot order: the export menus' items of a window being loaded.
std::vector<std::string> CommonCaptionsInSlotOrder(const CommonWindowRecords& windows);

}  // namespace telk::specbench
