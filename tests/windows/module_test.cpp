// The Windows module as the system's loader sees it: the property list is a
// resource of type "PIPL", identifier 16000, byte for byte the list that the
// generator wrote.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "tests/support/temp_folder.h"

namespace corvane::testing {
namespace {

std::string PiplResource(HMODULE module) {
    HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(16000), "PIPL");
    if (resource == nullptr) return std::string();
    HGLOBAL loaded = LoadResource(module, resource);
    const void* bytes = loaded == nullptr ? nullptr : LockResource(loaded);
    if (bytes == nullptr) return std::string();
    return std::string(static_cast<const char*>(bytes), SizeofResource(module, resource));
}

TEST(WindowsModule, CarriesThePropertyListAsResourcePipl16000) {
    HMODULE module = LoadLibraryExA(CORVANE_PLUGIN_FILE, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr) << CORVANE_PLUGIN_FILE;
    const std::string resource = PiplResource(module);
    FreeLibrary(module);
    const std::string written = ReadBytes(CORVANE_PIPL_FILE);
    EXPECT_EQ(resource.size(), 942u);
    EXPECT_EQ(resource, written);
    EXPECT_EQ(resource.substr(0, 10), std::string("\x01\x00\x00\x00\x00\x00\x0e\x00\x00\x00", 10));
}

TEST(WindowsModule, ExportsTheEntryUnderItsPlainName) {
    HMODULE module = LoadLibraryA(CORVANE_PLUGIN_FILE);
    ASSERT_NE(module, nullptr);
    EXPECT_NE(GetProcAddress(module, "xFilter"), nullptr);
    EXPECT_EQ(GetProcAddress(module, "_xFilter"), nullptr);
    EXPECT_EQ(GetProcAddress(module, "_xFilter@8"), nullptr);
    FreeLibrary(module);
}

}  // namespace
}  // namespace corvane::testing
