// Small chores that the spectrum tools share: a record's index as a container subscript, the standard colours,
// rounding, the state of the current order, texts in lower case and a message sink that shows a dialog.
#pragma once

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/file_names.hpp"
#include "common/fits_header_info.hpp"
#include "common/number_text.hpp"
#include "platform/gui/colours.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/backend/common_records.hpp"
#include "specbench/files/spectrum_record.hpp"

namespace telk::specbench {

// A pixel, order or point number of the records as the subscript of their arrays.
inline std::size_t as_index(int64_t i) { return static_cast<std::size_t>(i); }

// Colour `index` (0-15) of the standard palette; the caller passes a valid index.
inline platform::Rgb standard_rgb(int index) { return *platform::standard_colour(index); }

// Colour `index` of the standard palette, looked up without a check.
inline platform::Rgb palette_rgb(int index) { return platform::kStandardPalette[static_cast<std::size_t>(index)]; }

// `value` rounded (half to even) to a whole multiple of `step`.
inline double round_to_step(double value, double step) {
  return static_cast<double>(text::round_half_even(value / step)) * step;
}

// `x` rounded half to even to a 32-bit integer (pixel coordinates).
inline int32_t rounded_even(double x) { return static_cast<int32_t>(text::round_half_even(x)); }

// The current order exists in both the flux and the wavelength arrays, with at least one pixel.
inline bool current_order_present(const SpectrumRecord& r) {
  const int16_t o = r.CurrentOrder;
  return o >= 1 && static_cast<std::size_t>(o) <= r.Flux.size2() &&
         static_cast<std::size_t>(o) <= r.Wavelength.size2() && r.PixelCount >= 1 &&
         static_cast<std::size_t>(r.PixelCount) <= r.Flux.size1() &&
         static_cast<std::size_t>(r.PixelCount) <= r.Wavelength.size1();
}

// The flux of pixel `p` of the current order.
inline float current_order_flux(const SpectrumRecord& r, int32_t p) {
  return r.Flux(static_cast<std::size_t>(p), static_cast<std::size_t>(r.CurrentOrder));
}

// The current order (1 or above) was divided by a telluric spectrum (its flag is -1).
inline bool current_order_divided(const SpectrumRecord& r) {
  return r.CurrentOrder >= 1 && static_cast<std::size_t>(r.CurrentOrder) < r.DividedFlags.size() &&
         r.DividedFlags[static_cast<std::size_t>(r.CurrentOrder)] == -1;
}

// The current order carries a division flag of any kind (not 0).
inline bool current_order_flagged(const SpectrumRecord& r) {
  const auto o = static_cast<std::size_t>(r.CurrentOrder);
  return o < r.DividedFlags.size() && r.DividedFlags[o] != 0;
}

// A dataset of the common window is active.
inline bool has_active_dataset(const CommonWindowRecord& w) {
  return w.ListCount > 0 && w.ActiveDataset >= 1 && w.ActiveDataset <= static_cast<int>(w.Datasets.size());
}

// `s` with ASCII letters in lower case.
inline std::string lowercase_ascii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// `s` ends with `tail`, ASCII letters compared without regard to case.
inline bool ends_with_ignore_case(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && equals_ignore_case(std::string_view(s).substr(s.size() - tail.size()), tail);
}

// The folder part of `path` with its trailing "/" ("" when the path has no "/").
inline std::string folder_part_with_slash(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A sink that shows each message in a dialog.
inline fits::MessageSink message_sink_for(platform::Dialogs& dialogs) {
  return [&dialogs](std::string_view t) { dialogs.message(std::string(t)); };
}

}  // namespace telk::specbench
