// MaskCreateSettings: the [MaskCreate] values of telk.ini that the mask tool and the order finder share (the
// finding step and exit criterion, the margins). Apart from the mask tool so that the order finder, which reads
// them, needs none of the tool's plots.
#pragma once

#include <cstdint>

namespace telk::platform {
class Profile;
}

namespace telk::orders {

// [MaskCreate] of telk.ini: what the mask tool and the order finder share. Kept for the whole run.
struct MaskCreateSettings {
  std::int16_t FindingStep = 100;     // [columns], 5..100
  double FindingExitCriteria = 0.3;   // 0.2..0.8
  int marginY1 = 0;                   // rows excluded at the top and the bottom of the image
  int marginY2 = 0;

  // The mask tool's load: FindingStep (rounded, 5..100) and FindingExitCriteria (0.2..0.8) when present; a
  // missing key leaves its value.
  void load_finding(const platform::Profile& ini);
  // "Create": the margins when present; a negative one or one above NAXIS2 / 4 becomes 0.
  void load_margins(const platform::Profile& ini, int naxis2);
  // marginY1, marginY2, FindingStep and FindingExitCriteria as plain number texts (0.3 as "0.3").
  void store(platform::Profile& ini) const;
};

}  // namespace telk::orders
