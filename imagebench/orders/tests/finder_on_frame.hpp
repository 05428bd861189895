// The order finder on a frame read from a FITS file, as a user opens it: loaded with the rotate flag (rows run
// across the orders) and with a user's defaults (its own smoothing window, FindingStep 100, Ycut_pm 5). Shared by
// the tests that run the finder on frames IRAF makes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "common/matrix.hpp"
#include "imagebench/fitsheader/fits_module.hpp"
#include "imagebench/image/fits_image_load.hpp"
#include "imagebench/orders/order_finder.hpp"
#include "imagebench/orders/tests/recording_view.hpp"
#include "platform/gui/scripted_dialogs.hpp"

namespace telk::orders::testing {

// The mask and database Accept writes go where the finder puts them, or to `mask` and `database` when given.
struct FinderOnFrame {
  FinderOnFrame(Matrix<float> frame, const std::filesystem::path& path, const std::filesystem::path& mask = {},
                const std::filesystem::path& database = {})
      : pixels(std::move(frame)), finder(context(path, mask, database), dialogs, progress, view, host) {
    finder.load();
  }
  OrderFinderContext context(const std::filesystem::path& path, const std::filesystem::path& mask,
                             const std::filesystem::path& database) {
    OrderFinderContext ctx{pixels, marks, create, 5, {}, {}, {}};
    ctx.files.image_path = path;
    ctx.files.image_name = path.filename().string();
    ctx.files.rotated = true;
    if (!mask.empty()) ctx.files.mask_path = mask;
    if (!database.empty()) ctx.files.database_path = database;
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

// The finder on `frame`, or null with the reason in `why` when the frame cannot be read.
inline std::unique_ptr<FinderOnFrame> finder_on(const std::filesystem::path& frame, std::string& why,
                                                const std::filesystem::path& mask = {},
                                                const std::filesystem::path& database = {}) {
  imagebench::FitsModule fits([](std::string_view) {});
  imagebench::FitsImageReader reader;
  ResultOf<imagebench::LoadedImage> loaded = imagebench::LoadFitsImage(fits, reader, frame, true, true);
  if (!loaded.ok()) {
    why = loaded.message();
    return nullptr;
  }
  return std::make_unique<FinderOnFrame>(std::move(loaded->pixels), frame, mask, database);
}

// The finder on `frame`, or null (and a failed expectation naming the file) when the frame cannot be read.
inline std::unique_ptr<FinderOnFrame> finder_on(const std::filesystem::path& frame) {
  std::string why;
  std::unique_ptr<FinderOnFrame> on = finder_on(frame, why);
  EXPECT_TRUE(on) << frame << ": " << why;
  return on;
}

}  // namespace telk::orders::testing
