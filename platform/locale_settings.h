// The user's number format, taken from the locale settings in the environment
// without touching the process's own locale: the filter runs inside a host's
// process, whose locale is the host's business.
#pragma once

#include <string>

namespace corvane {

// The locale name that decides number formats: the first non-empty one of
// $LC_ALL, $LC_NUMERIC and $LANG; empty when none is set.
std::string UserNumericLocaleName();

// The decimal separator of a locale name such as "de_DE.UTF-8": ',' or '.'.
// Taken from the installed locale when there is one, else from the usual
// separator of the name's language and territory. Separators other than a
// comma count as a point.
char DecimalSeparatorOf(const std::string& localeName);

// DecimalSeparatorOf(UserNumericLocaleName()).
char UserDecimalSeparator();

}  // namespace corvane
