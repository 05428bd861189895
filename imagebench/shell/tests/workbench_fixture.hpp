// A main window on the real image model and view with an image put straight into memory, tool stand-ins attached
// and dialogs scripted: the fixture of the tests of modes, canvas keys and mouse and cut plots.
#pragma once

#include <functional>
#include <memory>

#include "imagebench/shell/image_session.hpp"
#include "imagebench/shell/main_window.hpp"
#include "imagebench/shell/tests/shell_fakes.hpp"
#include "imagebench/shell/tests/tool_fakes.hpp"
#include "imagebench/shell/wb_image_display.hpp"
#include "platform/files.hpp"
#include "platform/gui/scripted_dialogs.hpp"
#include "tools/testsupport/test_support.hpp"

namespace telk::imagebench::testing {

struct Workbench {
  telk::testing::ScratchDir dir;
  platform::ScriptedDialogs dialogs;
  CannedHeaders headers;
  WorkbenchSettings settings;
  WbImageDisplay display{dialogs, settings};
  ImageSession session{dialogs, headers, display, settings};
  MainWindowLogic window{dialogs, settings, session, display};
  std::shared_ptr<FakeMaskTool> mask_tool = std::make_shared<FakeMaskTool>();
  std::shared_ptr<FakeProfile9Tool> profile9 = std::make_shared<FakeProfile9Tool>();
  std::shared_ptr<FakeTiltTool> tilt = std::make_shared<FakeTiltTool>();
  std::shared_ptr<FakeMaskEditor> editor = std::make_shared<FakeMaskEditor>();
  std::shared_ptr<FakeGainForm> gain = std::make_shared<FakeGainForm>();

  Workbench() {
    settings.ini_path = dir / "telk.ini";
    settings.palette = 1;
    platform::set_beside_program_dir_override(dir.path());
    display.configure(std::vector<std::int16_t>(kLog2TableEntries, 0));
    window.load_window();
    WorkbenchTools& t = window.tools();
    t.mask_tool = mask_tool;
    t.profile9_tool = profile9;
    t.tilt_tool = tilt;
    t.mask_editor = editor;
    t.gain_form = gain;
  }
  ~Workbench() { platform::set_beside_program_dir_override(std::nullopt); }

  // An image of n1 x n2 pixels with the values `f(column, row)`, at `path` (nothing is read from it), shown at
  // steps 1.
  void load(int n1, int n2, const std::function<float(int, int)>& f, const std::string& name = "frame.fits") {
    LoadedImage& img = display.image();
    img.path = dir / name;
    img.file_name = name;
    img.naxis1 = static_cast<std::int16_t>(n1);
    img.naxis2 = static_cast<std::int16_t>(n2);
    img.pixels = Matrix<float>(static_cast<std::size_t>(n1), static_cast<std::size_t>(n2));
    for (int r = 1; r <= n2; ++r)
      for (int c = 1; c <= n1; ++c) img.pixels(static_cast<std::size_t>(c), static_cast<std::size_t>(r)) = f(c, r);
    LoadedImageFile& file = session.image();
    file.path = img.path.string();
    file.naxis1 = n1;
    file.naxis2 = n2;
    file.header_length = 2880;
    file.companions = companion_paths(file.path);
    img.mask_path = file.companions.mask;
    display.layout(800, 600);
    display.render_whole();
    window.image_read();
  }
};

}  // namespace telk::imagebench::testing
