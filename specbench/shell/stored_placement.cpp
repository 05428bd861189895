/*
 * Reads and writes a window's placement through small lambdas that pass over empty key names, so a
 * window can keep only some of the four values.
 */
#include "specbench/shell/stored_placement.hpp"

#include <string>

#include "common/number_text.hpp"
#include "platform/profile.hpp"

namespace telk::specbench {

StoredPlacement ReadStoredPlacement(const platform::Profile& ini, const PlacementKeys& keys) {
  const auto value = [&](std::string_view key) -> std::optional<double> {
    if (key.empty()) return std::nullopt;
    const auto v = ini.find("Windowing", key);
    // A value of blanks alone counts as not stored, so the caller can tell it from a stored 0.
    if (!v || text::trim_blanks(*v).empty()) return std::nullopt;
    return text::leading_number(*v);
  };
  StoredPlacement p;
  p.top = value(keys.top);
  p.height = value(keys.height);
  p.left = value(keys.left);
  p.width = value(keys.width);
  return p;
}

void WriteStoredPlacement(platform::Profile& ini, const PlacementKeys& keys, double top, double height, double left,
                          double width, PlacementNumbers form) {
  const auto text = [form](double v) {
    // The cast comes first so that the text carries only the digits a 32-bit float holds.
    if (form == PlacementNumbers::Single) return text::general_text(static_cast<float>(v), text::FloatWidth::Single);
    return std::string(text::trim_blanks(text::general_text(v)));
  };
  const auto put = [&](std::string_view key, double v) {
    if (!key.empty()) ini.set("Windowing", key, text(v));
  };
  put(keys.top, top);
  put(keys.height, height);
  put(keys.left, left);
  put(keys.width, width);
}

}  // namespace telk::specbench
