// A window's placement kept in the settings file: up to four keys of [Windowing] (top, height, left, width, in
// twips), read when the window opens and written when it closes in its normal state.
#pragma once

#include <optional>
#include <string_view>

namespace telk::platform {
class Profile;
}

namespace telk::specbench {

struct StoredPlacement {
  std::optional<double> top, height, left, width;  // twips; nothing where no key is stored (or it is empty)
};

// The keys of one window; an empty name is a value that window does not keep.
struct PlacementKeys {
  std::string_view top, height, left, width;
};

// How the values are written: the plain rendering of a 32-bit float ("1500", "2000.5"), or the trimmed general
// form of the value.
enum class PlacementNumbers { Single, General };

StoredPlacement ReadStoredPlacement(const platform::Profile& ini, const PlacementKeys& keys);
void WriteStoredPlacement(platform::Profile& ini, const PlacementKeys& keys, double top, double height, double left,
                          double width, PlacementNumbers form);

}  // namespace telk::specbench
