// The few POSIX calls that the shared test sources make, for the Windows
// builds of those sources (included ahead of every source of the Windows
// test areas). The C runtime has equivalents under other names.
#pragma once

#ifdef _WIN32
#include <direct.h>
#include <io.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

// An empty value removes the variable on Windows; so does unsetenv here.
inline int setenv(const char* name, const char* value, int overwrite) {
    if (!overwrite && std::getenv(name) != nullptr) return 0;
    return _putenv_s(name, value);
}
inline int unsetenv(const char* name) { return _putenv_s(name, ""); }

// The template's XXXXXX replaced until a new folder could be made.
inline char* mkdtemp(char* pattern) {
    const size_t length = std::strlen(pattern);
    if (length < 6) return nullptr;
    char* tail = pattern + length - 6;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::memcpy(tail, "XXXXXX", 6);
        if (_mktemp_s(pattern, length + 1) != 0) return nullptr;
        if (_mkdir(pattern) == 0) return pattern;
        if (errno != EEXIST) return nullptr;
    }
    return nullptr;
}
#endif
