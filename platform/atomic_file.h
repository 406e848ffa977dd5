// Replacing a file without ever leaving it half-written: the new content goes
// to a temporary file in the same folder, which is flushed to disk and then
// renamed over the target. A failure at any point (full disk, crash, an
// abandoned write) leaves the previous file as it was.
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

    // Creates the temporary file beside `path`. On failure `error` names the problem.
    bool Open(const std::string& path, std::string& error);
    std::FILE* Stream() const { return stream_; }
    // Flushes and syncs the temporary file, then renames it over the target.
    bool Commit(std::string& error);
    // Removes the temporary file; the target is untouched.
    void Discard();

private:
    std::string target_;
    std::string temp_;
    std::FILE* stream_ = nullptr;
};

}  // namespace corvane
