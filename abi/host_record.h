// The video host's side of the plug-in interface, as far as Corvane uses it:
// the host filter record, its callback suites and the pixel-buffer
// references, for the 64-bit and the 32-bit layout.
//
// The host lays its records out without padding, so every member here is a
// byte array of the member's width (alignment 1) read and written through
// memcpy: a pointer member never has to be aligned, and both layouts can be
// declared (and checked) in either build. Pointers of the layout that matches
// the build can be followed; the other layout is plain bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "abi/filter_settings.h"

namespace corvane::host {

// A value of type T stored at any offset.
template <typename T>
struct Unaligned {
    static_assert(std::is_trivially_copyable_v<T>);
    unsigned char bytes[sizeof(T)];

    T get() const {
        T value;
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }
    void set(T value) { std::memcpy(bytes, &value, sizeof(T)); }
};

// A pointer of the layout whose words are Word-sized. `Target` is what the
// pointer designates (an object type or a function type).
template <typename Word, typename Target>
struct HostPointer {
    unsigned char bytes[sizeof(Word)];

    static constexpr bool kNative = sizeof(Word) == sizeof(void*);

    Target* get() const
        requires kNative
    {
        Target* value;
        std::memcpy(&value, bytes, sizeof(value));
        return value;
    }
    void set(Target* value)
        requires kNative
    {
        std::memcpy(bytes, &value, sizeof(value));
    }
    bool isNull() const {
        for (unsigned char b : bytes)
            if (b != 0) return false;
        return true;
    }
};

// The pixel-buffer reference: the host's own buffer object, opaque to the
// plug-in, which only hands it back to the pixel-buffer suite.
struct PixelBuffer;

// Suite functions. The main window comes as a 32-bit integer in both layouts.
using NewHandleFn = char**(int32_t byteCount);
using MainWindowFn = int32_t();
using GetPixelsFn = uint8_t*(PixelBuffer* buffer);
using GetBoundsFn = void(PixelBuffer* buffer, int32_t* bounds);  // left, top, right, bottom
using GetRowBytesFn = int32_t(PixelBuffer* buffer);

template <typename Word>
struct BasicMemorySuite {
    unsigned char otherFunctions[4 * sizeof(Word)];
    HostPointer<Word, NewHandleFn> newHandle;  // the fifth function
};

template <typename Word>
struct BasicWindowSuite {
    unsigned char otherFunction[sizeof(Word)];
    HostPointer<Word, MainWindowFn> mainWindow;  // the second function
};

template <typename Word>
struct BasicPixelSuite {
    HostPointer<Word, GetPixelsFn> getPixels;
    HostPointer<Word, GetBoundsFn> getBounds;
    HostPointer<Word, GetRowBytesFn> getRowBytes;
};

template <typename Word>
struct BasicSuites {
    unsigned char header[4];
    HostPointer<Word, BasicMemorySuite<Word>> memory;
    HostPointer<Word, BasicWindowSuite<Word>> window;
    HostPointer<Word, BasicPixelSuite<Word>> pixels;
};

// The host filter record up to the last member Corvane uses; the host's
// record may go on beyond it. Gaps are members of the host that Corvane
// leaves alone.
template <typename Word, typename Settings, size_t kSlotAt, size_t kFormatAt>
struct BasicFilterRecord {
    HostPointer<Word, Settings*> settings;  // handle of the settings block, or null
    HostPointer<Word, PixelBuffer> source;
    HostPointer<Word, PixelBuffer> destination;
    unsigned char hostMembers1[kSlotAt - 3 * sizeof(Word)];
    HostPointer<Word, void> instance;  // the instance's engine; the host leaves it alone
    HostPointer<Word, BasicSuites<Word>> suites;
    unsigned char hostMembers2[kFormatAt - kSlotAt - 2 * sizeof(Word)];
    unsigned char pixelFormat[4];  // written by the pixel-format query
    Unaligned<int32_t> formatIndex;
};

// ---- the 64-bit layout ----
using MemorySuite64 = BasicMemorySuite<uint64_t>;
using WindowSuite64 = BasicWindowSuite<uint64_t>;
using PixelSuite64 = BasicPixelSuite<uint64_t>;
using Suites64 = BasicSuites<uint64_t>;
using FilterRecord64 = BasicFilterRecord<uint64_t, TFilterSettings64, 73, 129>;

static_assert(offsetof(MemorySuite64, newHandle) == 32 && sizeof(MemorySuite64) == 40);
static_assert(offsetof(WindowSuite64, mainWindow) == 8 && sizeof(WindowSuite64) == 16);
static_assert(offsetof(PixelSuite64, getPixels) == 0);
static_assert(offsetof(PixelSuite64, getBounds) == 8);
static_assert(offsetof(PixelSuite64, getRowBytes) == 16 && sizeof(PixelSuite64) == 24);
static_assert(offsetof(Suites64, memory) == 4);
static_assert(offsetof(Suites64, window) == 12);
static_assert(offsetof(Suites64, pixels) == 20 && sizeof(Suites64) == 28);
static_assert(offsetof(FilterRecord64, settings) == 0);
static_assert(offsetof(FilterRecord64, source) == 8);
static_assert(offsetof(FilterRecord64, destination) == 16);
static_assert(offsetof(FilterRecord64, instance) == 73);
static_assert(offsetof(FilterRecord64, suites) == 81);
static_assert(offsetof(FilterRecord64, pixelFormat) == 129);
static_assert(offsetof(FilterRecord64, formatIndex) == 133 && sizeof(FilterRecord64) == 137);
static_assert(alignof(FilterRecord64) == 1 && alignof(Suites64) == 1);

// ---- the 32-bit layout ----
using MemorySuite32 = BasicMemorySuite<uint32_t>;
using WindowSuite32 = BasicWindowSuite<uint32_t>;
using PixelSuite32 = BasicPixelSuite<uint32_t>;
using Suites32 = BasicSuites<uint32_t>;
using FilterRecord32 = BasicFilterRecord<uint32_t, TFilterSettings32, 45, 89>;

static_assert(offsetof(MemorySuite32, newHandle) == 16 && sizeof(MemorySuite32) == 20);
static_assert(offsetof(WindowSuite32, mainWindow) == 4 && sizeof(WindowSuite32) == 8);
static_assert(offsetof(PixelSuite32, getPixels) == 0);
static_assert(offsetof(PixelSuite32, getBounds) == 4);
static_assert(offsetof(PixelSuite32, getRowBytes) == 8 && sizeof(PixelSuite32) == 12);
static_assert(offsetof(Suites32, memory) == 4);
static_assert(offsetof(Suites32, window) == 8);
static_assert(offsetof(Suites32, pixels) == 12 && sizeof(Suites32) == 16);
static_assert(offsetof(FilterRecord32, settings) == 0);
static_assert(offsetof(FilterRecord32, source) == 4);
static_assert(offsetof(FilterRecord32, destination) == 8);
static_assert(offsetof(FilterRecord32, instance) == 45);
static_assert(offsetof(FilterRecord32, suites) == 49);
static_assert(offsetof(FilterRecord32, pixelFormat) == 89);
static_assert(offsetof(FilterRecord32, formatIndex) == 93 && sizeof(FilterRecord32) == 97);
static_assert(alignof(FilterRecord32) == 1 && alignof(Suites32) == 1);

// ---- the layout of this build ----
#if defined(__i386__)
using MemorySuite = MemorySuite32;
using WindowSuite = WindowSuite32;
using PixelSuite = PixelSuite32;
using Suites = Suites32;
using FilterRecord = FilterRecord32;
#else
using MemorySuite = MemorySuite64;
using WindowSuite = WindowSuite64;
using PixelSuite = PixelSuite64;
using Suites = Suites64;
using FilterRecord = FilterRecord64;
#endif
static_assert(decltype(FilterRecord::settings)::kNative, "the build's layout must follow its pointers");

// The record handle that xFilter receives: a pointer to a pointer to the record.
using FilterRecordHandle = FilterRecord**;

// The exported entry point: selector and record handle in, 16-bit result out.
using XFilterFn = int16_t(int16_t selector, FilterRecordHandle record);
inline constexpr const char* kEntryName = "xFilter";

// Selectors and the results the host reads.
enum Selector : int16_t {
    kSelectorRender = 0,
    kSelectorSetup = 1,
    kSelectorDispose = 3,
    kSelectorQuery4 = 4,
    kSelectorInitSettings = 5,
    kSelectorPixelFormat = 6,
    kSelectorQuery8 = 8,
};
inline constexpr int16_t kResultUnhandled = -100;
inline constexpr int16_t kResultQuery4 = 1024;
inline constexpr int16_t kResultSettingsReady = 123;

// The one pixel format the filter handles, as written by selector 6.
inline constexpr unsigned char kPixelFormatBGRA[4] = {0x62, 0x67, 0x72, 0x61};

}  // namespace corvane::host
