// The range check of a number typed into a dialog's box. A box whose field holds only the values low..high refuses
// a number outside them with a message that names the range; it never clamps, wraps or ignores it without a word
// (99999999 typed as an aperture must not become 999 or 32767 behind the user's back).
#pragma once

#include <string>
#include <string_view>

namespace telk::text {

// OutOfRange - the refusal of a typed number outside the range of its field
// Given:    what       the field as the dialog names it ("Aperture", "X size")
//           value      the number as the box gives it (after the field's rounding, if it rounds)
//           low, high  the range the field holds, both ends included
// Returns:  "" when low <= value <= high; otherwise "<what> must be in range <low>-<high>", each end in the
//           general number form with its leading zero ("Aperture must be in range 0-999", "nSigma must be in range
//           2.5-100"). NaN is outside every range.
std::string OutOfRange(std::string_view what, double value, double low, double high);

}  // namespace telk::text
