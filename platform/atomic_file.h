// Writing a file under a name without destroying what stands there.
//
// A regular file (or a name not yet taken) is replaced without ever being
// left half-written: the new content goes to a temporary file beside it, which
// is flushed to disk and then renamed over it. A failure at any point (full
// disk, an abandoned write, a signal that ends a program whose interrupt
// owner removes temporary files, platform/interrupts.h) leaves the previous
// file as it was. Symbolic links are followed
// to the file they finally name, so the link stays and that file changes; the
// replaced file's permission bits are kept.
//
// A pipe, a device or a socket is written directly: renaming a file over it
// would destroy it and its reader would get nothing.
#pragma once

#include <cstdio>
#include <string>

namespace corvane {

class AtomicFileWriter {
public:
    AtomicFileWriter() = default;
    ~AtomicFileWriter();  // an uncommitted write is discarded
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Opens `path` for writing as described above. On failure `error` names
    // the problem.
    bool Open(const std::string& path, std::string& error);
    std::FILE* Stream() const { return stream_; }
    // Finishes the write: a replacement is flushed, synced and renamed over
    // the target; a direct write is flushed and closed.
    bool Commit(std::string& error);
    // Removes the temporary file; the target is untouched.
    void Discard();

private:
    bool OpenDirect(const std::string& path, std::string& error);
    bool OpenReplacement(const std::string& path, unsigned permissions, std::string& error);

    std::string target_;
    std::string temp_;  // empty for a direct write
    int pendingSlot_ = -1;
    std::FILE* stream_ = nullptr;
};

// Removes the temporary files that writers of `path` ended without cleaning
// up (killed before they could): files beside the file `path` finally names,
// named as this writer names them, older than a minute and not being written
// (a writer holds a lock on its temporary file while it writes).
void RemoveStaleTemporaryFiles(const std::string& path);

}  // namespace corvane
