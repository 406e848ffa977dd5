// libFuzzer target over the INI reader and the profile reader: any bytes as a
// profile file must neither crash, leak nor trip a sanitizer, and what the
// reader accepts must survive being written and read again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "profiles/ini_batch.h"
#include "profiles/profile_file.h"
#include "profiles/profile_list.h"

namespace {

using namespace corvane;

// Files on a memory file system when there is one: SaveProfiles syncs.
std::string ScratchPath(const char* name) {
    static const std::string folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return folder + "/corvane-fuzz-" + std::to_string(getpid()) + "-" + name;
}

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "profiles_fuzz: %s\n", what);
        std::abort();
    }
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    Check(file != nullptr, "cannot create the input file");
    Check(std::fwrite(data, 1, size, file) == size, "cannot write the input file");
    std::fclose(file);
}

void ReadEveryLine(const std::string& path, LineEnds ends, bool quoted) {
    IniReader ini(ends);
    ini.Open(path);
    ini.Quoted = quoted;
    while (ini.ReadLine()) {
        if (ini.ParseLine()) {
            Check(ini.ValueCount >= 0 && static_cast<size_t>(ini.ValueCount) <= ini.Values.size(), "value count");
        }
    }
}

bool InRangeOrZero(float value, float minimum, float maximum) {
    return value == 0 || (value >= minimum && value <= maximum);
}

void CheckLoaded(const TProfiles& list, int32_t count) {
    Check(count >= 0 && static_cast<size_t>(count) <= list.size(), "profile count");
    for (int32_t i = 0; i < count; ++i) {
        const TProfile& p = list[i];
        const TFilterSettings& s = p.Settings;
        Check(!p.Name.empty() && p.Name != "common", "profile name");
        Check(FindProfile(p.Name, list, count) == i, "names are unique");
        Check(InRangeOrZero(s.LuminanceLevel, 0, 64) && InRangeOrZero(s.ColorLevel, 0, 64), "levels");
        Check(InRangeOrZero(s.LuminanceSmouth, 1, 10) && InRangeOrZero(s.ColorSmouth, 1, 10), "smoothing");
        Check(s.SpotSize >= 0 && s.SpotSize <= 6, "spot size");
        Check(InRangeOrZero(s.Sharp, 0.5f, 2.0f), "sharpness");
        Check(s.VHSDeNoise <= 1 && s.DynamicDeNoise <= 1, "switches");
    }
}

bool SameStored(const TProfiles& a, int32_t countA, const TProfiles& b, int32_t countB) {
    if (countA != countB) return false;
    for (int32_t i = 0; i < countA; ++i) {
        if (a[i].Name != b[i].Name) return false;
        const TProfiles one = {a[i]};
        if (FindProfileBySettings(b[i].Settings, one, 1) != 0) return false;
        if (a[i].Settings.AdvancedSettings != b[i].Settings.AdvancedSettings) return false;
    }
    return true;
}

// Writes the list through SaveProfiles and reads it back into a new list.
void SaveAndLoad(const TProfiles& list, int32_t count, TProfiles& read, int32_t& readCount) {
    const std::string path = ScratchPath("written.ini");
    Check(!SaveProfiles(path, list, 0, count - 1), "SaveProfiles failed");
    Check(LoadProfiles(path, read, readCount), "a written file does not load");
}

// The same with a comma as decimal separator, as a comma locale writes it.
void WriteWithCommaAndLoad(const TProfiles& list, int32_t count, TProfiles& read, int32_t& readCount) {
    const std::string path = ScratchPath("comma.ini");
    const std::string text = FormatProfiles(list, 0, count - 1, ',');
    WriteFile(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    Check(LoadProfiles(path, read, readCount), "a written file does not load");
}

}  // namespace

// The scratch files go when the fuzzer exits.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::atexit([] {
        for (const char* name : {"input.ini", "written.ini", "comma.ini"}) std::remove(ScratchPath(name).c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = ScratchPath("input.ini");
    WriteFile(input, data, size);
    for (const LineEnds ends : {LineEnds::AnyBreak, LineEnds::CarriageReturnOnly}) {
        ReadEveryLine(input, ends, true);
        ReadEveryLine(input, ends, false);
    }

    TProfiles list;
    int32_t count = 0;
    LoadProfiles(input, list, count);
    CheckLoaded(list, count);

    // Reading normalises the values (missing keys, ranges); after that, a
    // write and a read change nothing, with either decimal separator.
    TProfiles once, twice;
    int32_t onceCount = 0, twiceCount = 0;
    SaveAndLoad(list, count, once, onceCount);
    WriteWithCommaAndLoad(once, onceCount, twice, twiceCount);
    Check(SameStored(once, onceCount, twice, twiceCount), "write and read are not stable");
    return 0;
}
