/*
 * Turns one settings value into an int, or into nothing when it is unusable.
 */
#include "platform/screen_measure.hpp"

#include "common/checked_integer.hpp"
#include "common/number_text.hpp"

namespace telk::platform {

std::optional<int> stored_screen_measure(const Profile& ini, std::string_view section, std::string_view key) {
  const std::optional<std::string> v = ini.find(section, key);
  // Empty text must stop here: read as a number it could pass for a real measure.
  if (!v || v->empty()) return std::nullopt;
  constexpr std::int64_t kFarthest = 1000000;  // beyond any screen, far inside the range of int
  const auto n = text::checked_integer(text::leading_number(*v), -kFarthest, kFarthest);
  return n ? std::optional<int>(static_cast<int>(*n)) : std::nullopt;
}

}  // namespace telk::platform
