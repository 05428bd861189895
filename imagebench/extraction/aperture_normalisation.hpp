// The aperture normalisation ("Normalize Apertures (Apnormalize)"): inside the apertures every pixel is divided by
// the mean of its order's aperture, every pixel outside them becomes 1, and the result is written beside the
// loaded image as "n" followed by its file name and shown in the workbench.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/matrix.hpp"
#include "common/result.hpp"
#include "imagebench/extraction/extraction_settings.hpp"
#include "imagebench/image/loaded_image.hpp"
#include "imagebench/orders/aperture_table.hpp"
#include "imagebench/orders/order_tracing_view.hpp"
#include "platform/gui/dialogs.hpp"

namespace telk::extraction {

// NormalizeApertures - the normalised pixels of an image
// Given:    pixels  (column, row) of the image in memory
//           table   limits 3 and 5 of its orders (rounded to whole rows, halves to even; rows outside the image
//                   are skipped)
// Returns:  a copy in which the rows 1..L3 of order 1, L5 of the last order..NAXIS2 and L5 of order k..L3 of
//           order k + 1 are 1 (the rounded limit rows included), and then the rows L3..L5 of every order are
//           divided by their mean over all columns (summed in 64 bits); a failure naming the order whose aperture
//           holds no pixel of the image or has a mean of 0 (or not finite), with nothing returned.
ResultOf<Matrix<float>> NormalizeApertures(const Matrix<float>& pixels, const orders::ApertureTable& table);

// The normalised aperture image of an image: "n" followed by its file name, in its folder.
std::filesystem::path NormalizedImagePath(const std::filesystem::path& image_path);

// WriteNormalizedImage - the loaded image's header bytes with BITPIX -32 (BLANK, CHECKSUM and DATASUM blanked,
// BZERO and BSCALE kept) and the pixels as (value - BZERO) / BSCALE in the file's orientation and byte order,
// written whole and padded.
Result WriteNormalizedImage(const imagebench::LoadedImage& image, const Matrix<float>& pixels,
                            const std::filesystem::path& target);

struct ApNormalizeContext {
  platform::Dialogs* dialogs = nullptr;
  orders::OrderTracingView* view = nullptr;  // mask messages, drawing, the wait window
  imagebench::LoadedImage* image = nullptr;
  orders::ApertureTable* table = nullptr;
  const ExtractionSettings* settings = nullptr;  // Aperture and SearchMinByY for a .msk mask
  // The workbench mode: enter "APNORMALIZE" (the previous mode is kept as the previous one), and the end: empty.
  std::function<void(std::string_view mode)> enter_mode;
  std::function<void()> clear_mode;
  // The main window's "&Replot" of the image in memory.
  std::function<void()> replot;
};

// RunApNormalize - the menu command
// Asks the mask (open-file dialog in the image's folder, or its "database" sub-folder), reads it, normalises the
// image in memory and writes the normalised aperture image; the image in memory changes only when every order
// could be normalised (else the failing order is named and nothing is written). Ends with the mode empty and a
// replot, also after Cancel. Returns the outcome (also shown).
Result RunApNormalize(const ApNormalizeContext& context);

}  // namespace telk::extraction
