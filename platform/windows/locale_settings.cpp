#include "platform/locale_settings.h"

#include <windows.h>

#include "platform/windows/text.h"

namespace corvane {

namespace {

char SeparatorFromText(const wchar_t* separator) { return separator[0] == L',' && separator[1] == 0 ? ',' : '.'; }

}  // namespace

// The user's locale as the system names it ("de-DE").
std::string UserNumericLocaleName() {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    if (GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) == 0) return std::string();
    return windows::AnsiFromWide(name);
}

// Names in the system's form ("de-DE"); the POSIX form "de_DE.UTF-8" is taken
// as its language and territory.
char DecimalSeparatorOf(const std::string& localeName) {
    if (localeName.empty() || localeName == "C" || localeName == "POSIX") return '.';
    std::string name = localeName.substr(0, localeName.find_first_of(".@"));
    for (char& c : name) {
        if (c == '_') c = '-';
    }
    wchar_t separator[8] = {};
    if (GetLocaleInfoEx(windows::WideFromAnsi(name).c_str(), LOCALE_SDECIMAL, separator, 8) == 0) return '.';
    return SeparatorFromText(separator);
}

char UserDecimalSeparator() {
    wchar_t separator[8] = {};
    if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, separator, 8) == 0) return '.';
    return SeparatorFromText(separator);
}

}  // namespace corvane
