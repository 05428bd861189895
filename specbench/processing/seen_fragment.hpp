// The shown-part question of telk20t's window commands: with the window's "Allow Linearization of "Seen Part"
// only" ticked, the linearisation and the Gaussian convolution of the current order may work on the shown pixels
// alone.
#pragma once

#include <cstdint>
#include <string>

namespace telk::platform {
class Dialogs;
}

namespace telk::specbench {

struct SpectrumRecord;

// The pixels of the current order a command works on; `fragment` when they are the shown part only.
struct CommandPixels {
  int32_t first = 1, last = 0;
  bool fragment = false;
};

// AskSeenFragment - with `seen_part_only` set and a shown range (round(ViewFirstPixel)..round(ViewLastPixel), at
// least two pixels) that is not the whole order, asks `question` (Yes/No): Yes gives the shown pixels. Otherwise
// (No, the switch off, the whole order shown) nothing is asked and the result is the whole order 1..PixelCount.
CommandPixels AskSeenFragment(const SpectrumRecord& record, platform::Dialogs& dialogs, bool seen_part_only,
                              const std::string& question);

}  // namespace telk::specbench
