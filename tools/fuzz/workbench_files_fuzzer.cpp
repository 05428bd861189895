// The image workbench's small files on any bytes: "Profile9.pos" (three groups of marks), "LastSection.txt" (the
// section mover's list of moves, applied to a small image) and the settings of "telk.ini" with the extraction
// settings among them. Marks read from Profile9.pos write back to a text that reads as the same marks; settings
// read and stored once store the same keys again.
// Input: a kind byte (0 Profile9.pos, 1 LastSection.txt, 2 telk.ini), two size bytes, then the file.
#include <cstdint>
#include <string>

#include "imagebench/maskedit/profile9_tool.hpp"
#include "imagebench/shell/profile9_positions.hpp"
#include "imagebench/shell/section_mover.hpp"
#include "imagebench/shell/workbench_settings.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "platform/profile.hpp"
#include "tools/fuzz/fuzz_support.hpp"

using namespace telk;
using namespace telk::imagebench;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t kind = in.byte() % 3;
  const int n1 = 2 + in.byte() % 24, n2 = 2 + in.byte() % 24;
  switch (kind) {
    case 0: {
      const auto groups = ParseProfile9Positions(in.rest());
      if (!groups) break;
      const auto again = ParseProfile9Positions(maskedit::Profile9Tool::pos_file_text(*groups));
      TELK_FUZZ_CHECK(again && *again == *groups);
      break;
    }
    case 1: {
      fuzz::scratch_file("LastSection.txt", in.rest());
      LoadedImage image;
      image.path = fuzz::scratch_folder() / "frame.fits";
      image.naxis1 = static_cast<std::int16_t>(n1);
      image.naxis2 = static_cast<std::int16_t>(n2);
      image.pixels = Matrix<float>(static_cast<std::size_t>(n1), static_cast<std::size_t>(n2));
      for (int y = 1; y <= n2; ++y)
        for (int x = 1; x <= n1; ++x) image.pixels(x, y) = static_cast<float>(100 * y + x);
      ImageView view;
      OverlayInputs overlays;
      platform::ScriptedDialogs dialogs;
      SectionMoverForm form(image, view, overlays, dialogs, fuzz::scratch_folder() / "telk.ini");
      form.load();
      (void)form.do_it();
      TELK_FUZZ_CHECK(image.pixels.size1() == static_cast<std::size_t>(n1) &&
                      image.pixels.size2() == static_cast<std::size_t>(n2));
      break;
    }
    default: {
      const platform::Profile ini = platform::Profile::parse(in.rest());
      const ScreenTwips screen;
      WorkbenchSettings first;
      LoadWorkbenchSettings(first, ini, screen, n1);
      platform::Profile once;
      StoreWorkbenchSettings(first, once, true);
      WorkbenchSettings second;
      LoadWorkbenchSettings(second, once, screen, n1);
      platform::Profile twice;
      StoreWorkbenchSettings(second, twice, true);
      TELK_FUZZ_CHECK(once.text() == twice.text());
      break;
    }
  }
  return 0;
}
