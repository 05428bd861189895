// Window places and sizes as settings files store them.
#pragma once

#include <optional>
#include <string_view>

#include "platform/profile.hpp"

namespace telk::platform {

// The value of `key` in `section` as a whole screen measure in pixels or twips (a window's place or size, a
// column's width), rounded half to even; nullopt when the key is missing or empty or its number lies beyond
// +-1000000 (1e30; a word reads 0): a stored value out of range leaves the caller's default in force.
std::optional<int> stored_screen_measure(const Profile& ini, std::string_view section, std::string_view key);

}  // namespace telk::platform
