#include "platform/locale_settings.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace corvane {

namespace {

// Languages whose usual decimal separator is a comma.
const char* const kCommaLanguages[] = {
    "af", "az", "be", "bg", "bs", "ca", "cs", "da", "de", "el", "es", "et", "eu", "fi", "fo", "fr",
    "fur", "fy", "gl", "hr", "hu", "hy", "id", "is", "it", "ka", "kk", "ky", "lb", "lt", "lv", "mk",
    "mn", "nb", "nl", "nn", "no", "oc", "pl", "pt", "ro", "ru", "sk", "sl", "sq", "sr", "sv", "tg",
    "tr", "tt", "uk", "uz", "vi", "wa",
};

// Territories that use a point although their language usually has a comma.
const char* const kPointExceptions[] = {
    "de_CH", "de_LI", "it_CH", "es_DO", "es_GT", "es_HN", "es_MX", "es_NI", "es_PA", "es_PR", "es_SV", "es_US",
};

bool InList(const std::string& text, const char* const* first, const char* const* last) {
    return std::any_of(first, last, [&](const char* entry) { return text == entry; });
}

// "de_DE.UTF-8@euro" -> "de_DE"
std::string LanguageAndTerritory(const std::string& name) {
    return name.substr(0, name.find_first_of(".@"));
}

char SeparatorFromTable(const std::string& localeName) {
    const std::string base = LanguageAndTerritory(localeName);
    const std::string language = base.substr(0, base.find('_'));
    if (InList(base, std::begin(kPointExceptions), std::end(kPointExceptions))) return '.';
    return InList(language, std::begin(kCommaLanguages), std::end(kCommaLanguages)) ? ',' : '.';
}

// The separator of an installed locale, or 0 when the locale is not installed.
// newlocale creates a separate locale object; the process's locale stays as it is.
char SeparatorFromInstalledLocale(const std::string& localeName) {
    locale_t locale = newlocale(LC_NUMERIC_MASK, localeName.c_str(), static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0)) return 0;
    const char* radix = nl_langinfo_l(RADIXCHAR, locale);
    const char separator = (radix != nullptr && std::strcmp(radix, ",") == 0) ? ',' : '.';
    freelocale(locale);
    return separator;
}

}  // namespace

std::string UserNumericLocaleName() {
    for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') return value;
    }
    return std::string();
}

char DecimalSeparatorOf(const std::string& localeName) {
    if (localeName.empty() || localeName == "C" || localeName == "POSIX") return '.';
    const char installed = SeparatorFromInstalledLocale(localeName);
    return installed != 0 ? installed : SeparatorFromTable(localeName);
}

char UserDecimalSeparator() { return DecimalSeparatorOf(UserNumericLocaleName()); }

}  // namespace corvane
