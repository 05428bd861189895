/*
 * Moves the shared mask settings between the [MaskCreate] section of a profile and the struct's
 * fields. The two loads are separate because the margins need the image height, and both bring
 * values into range, while the store writes the fields as they stand.
 */
#include "imagebench/orders/mask_create_settings.hpp"

#include <algorithm>
#include <cstdint>

#include "common/number_text.hpp"
#include "platform/profile.hpp"

namespace telk::orders {

void MaskCreateSettings::load_finding(const platform::Profile& ini) {
  if (const auto v = ini.find("MaskCreate", "FindingStep")) {
    // The inner clamp keeps huge numbers within what the rounding can return as an integer; the
    // outer one makes the narrowing to 16 bits lossless.
    FindingStep = static_cast<std::int16_t>(std::clamp<std::int64_t>(text::round_half_even(std::clamp(text::leading_number(*v), -1e9, 1e9)), 5, 100));
  }
  if (const auto v = ini.find("MaskCreate", "FindingExitCriteria")) {
    FindingExitCriteria = std::clamp(text::leading_number(*v), 0.2, 0.8);
  }
}

void MaskCreateSettings::load_margins(const platform::Profile& ini, int naxis2) {
  const auto margin = [&](const char* key, int& value) {
    if (const auto v = ini.find("MaskCreate", key)) {
      const double m = text::leading_number(*v);
      // The bound is tested before rounding: with 1000 rows, 250 is kept but 250.4 becomes 0.
      value = (m < 0 || m > naxis2 / 4.0) ? 0 : static_cast<int>(text::round_half_even(m));
    }
  };
  margin("marginY1", marginY1);
  margin("marginY2", marginY2);
}

void MaskCreateSettings::store(platform::Profile& ini) const {
  ini.set("MaskCreate", "marginY1", text::integer_text(marginY1));
  ini.set("MaskCreate", "marginY2", text::integer_text(marginY2));
  ini.set("MaskCreate", "FindingStep", text::integer_text(FindingStep));
  ini.set("MaskCreate", "FindingExitCriteria", text::general_text_leading_zero(FindingExitCriteria));
}

}  // namespace telk::orders
