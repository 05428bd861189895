/*
 * Finds the decimal separator by opening a separate locale object, which leaves the locale of the
 * process itself unchanged, and supplies the text of the matching warning.
 */
#include "platform/decimal_separator.hpp"

#include <langinfo.h>
#include <locale.h>

namespace telk::platform {

char user_decimal_separator(const char* locale_name) {
  locale_t loc = newlocale(LC_NUMERIC_MASK, locale_name, static_cast<locale_t>(nullptr));
  if (loc == static_cast<locale_t>(nullptr)) return '.';
  const char* radix = nl_langinfo_l(RADIXCHAR, loc);
  // The character is copied before freelocale, because the string may belong to the locale object;
  // an empty one counts as a period.
  const char sep = (radix != nullptr && *radix != '\0') ? *radix : '.';
  freelocale(loc);
  return sep;
}

std::string decimal_separator_warning() {
  return "The Decimal delimiter in the current Windows settings\r\n"
         "is not <.> (a period)\r\n"
         "You need to execute <Start|Control Panel> and replace the decimal delimiter \r\n"
         "in <International> or <Regional and Language> section\r\n"
         "Ignore this and continue (not recommended)? ";
}

}  // namespace telk::platform
