// The tool on clips and in situations that once broke it: narrow pictures,
// damaged files, little memory, stalled outputs, signals at awkward moments.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/media_tools.h"
#include "tests/support/special_files.h"

namespace corvane {
namespace {

class MediaFaults : public MediaTest {
protected:
    // glibc's checking allocator, which notices a write past the end of a
    // block when the block is freed, even from libraries that the sanitizers
    // do not see (libswscale). Sanitizer builds have their own allocator.
    CommandResult CorvaneChecked(const std::string& args) const {
        const bool available = !CORVANE_SANITIZE && access("/lib/x86_64-linux-gnu/libc_malloc_debug.so.0", R_OK) == 0;
        const std::string allocator =
            available ? "LD_PRELOAD=libc_malloc_debug.so.0 GLIBC_TUNABLES=glibc.malloc.check=3 " : "";
        return RunCommand("APPDATA='" + dir_.Root() + "' " + allocator + CORVANE_TOOL + " " + args, dir_);
    }
};

// libswscale's vector code writes whole vectors past the end of narrow rows;
// every picture it writes has room for that.
TEST_F(MediaFaults, NarrowClipsAreReadWithinTheirBuffers) {
    for (const int width : {8, 10, 12, 24, 30}) {
        SCOPED_TRACE(width);
        const std::string clip = MakeClip("narrow.mp4", "-f lavfi -i testsrc=size=" + std::to_string(width) +
                                                            "x48:rate=10:duration=0.3 -c:v libx264 -pix_fmt yuv420p");
        for (const std::string& command : {"suggest " + clip, "demo --frames 3 --out " + Path("demo") + " " + clip,
                                           "denoise -y --auto " + clip + " " + Path("out.mkv")}) {
            const CommandResult r = CorvaneChecked(command);
            EXPECT_EQ(r.exitCode, 0) << command << "\n" << r.err;
        }
    }
}

}  // namespace
}  // namespace corvane
