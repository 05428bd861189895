// The order finder on a frame read from a FITS file, as a user opens it: loaded with the rotate flag (rows run
// across the orders) and with a user's defaults (its own smoothing window, FindingStep 100, Ycut_pm 5). Shared by
// the tests that run the finder on frames IRAF makes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string_view>
#include <utility>

#include "common/matrix.hpp"
#include "imagebench/fitsheader/fits_module.hpp"
#include "imagebench/image/fits_image_load.hpp"
#include "imagebench/orders/order_finder.hpp"
#include "imagebench/orders/tests/recording_view.hpp"
#include "platform/gui/scripted_dialogs.hpp"

namespace telk::orders::testing {

struct FinderOnFrame {
  explicit FinderOnFrame(Matrix<float> frame, const std::filesystem::path& path)
      : pixels(std::move(frame)), finder(context(path), dialogs, progress, view, host) {
    finder.load();
  }
  OrderFinderContext context(const std::filesystem::path& path) {
    OrderFinderContext ctx{pixels, marks, create, 5, {}, {}, {}};
    ctx.files.image_path = path;
    ctx.files.image_name = path.filename().string();
    ctx.files.rotated = true;
    return ctx;
  }
  Matrix<float> pixels;
  MaskMarks marks;
  MaskCreateSettings create;
  platform::ScriptedDialogs dialogs;
  platform::ScriptedProgress progress;
  RecordingView view;
  OrderFinderHost host;
  OrderFinder finder;
};

// The finder on `frame`, or null (and a failed expectation naming the file) when the frame cannot be read.
inline std::unique_ptr<FinderOnFrame> finder_on(const std::filesystem::path& frame) {
  imagebench::FitsModule fits([](std::string_view) {});
  imagebench::FitsImageReader reader;
  ResultOf<imagebench::LoadedImage> loaded = imagebench::LoadFitsImage(fits, reader, frame, true, true);
  EXPECT_TRUE(loaded.ok()) << frame << ": " << loaded.message();
  if (!loaded.ok()) return nullptr;
  return std::make_unique<FinderOnFrame>(std::move(loaded->pixels), frame);
}

}  // namespace telk::orders::testing
