// A corvane batch job: the folder OUT.corvane-job/ beside OUT, its plan
// (plan.json: the input's identity, the settings, the options and the
// chunks), and the chunks' files and records under chunks/.
//
// A chunk counts as done only when its record (chunk-NNNN.json, written
// after the chunk's video under its final name) names the frame count the
// plan expects and the checksum of the file beside it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "abi/filter_settings.h"
#include "apps/corvane/output_checks.h"

namespace corvane::app::batch {

// What IN was when the job was planned: a run or a join refuses an IN that
// has changed since.
struct InputIdentity {
    std::string path;  // absolute
    int64_t size = 0;
    int64_t mtimeNs = 0;
    std::string hash;  // of the first and the last MiB
};

struct Chunk {
    int32_t number = 0;          // from 1
    int64_t first = 0, end = 0;  // frames [first, end) of IN
    int64_t preroll = 0;         // frames filtered before `first` and not written
    int64_t postroll = 0;        // frames filtered after `end - 1` and not written
    bool startsAtCut = false;    // `first` opens a new scene
    int64_t seekPts = 0;         // the key frame decoding starts at; INT64_MIN: the start of IN
    int64_t warmPts = 0, firstPts = 0;
    int64_t endPts = INT64_MAX;  // INT64_MAX: to the end of IN
    int64_t stopPts = INT64_MAX;  // after the post-roll
};

struct Plan {
    InputIdentity input;
    std::string out;                   // absolute
    std::vector<std::string> options;  // the denoise options for encoding and filtering, as given
    Overwrite overwrite = Overwrite::Ask;
    TFilterSettings settings{};
    int32_t temporalRadius = 0;
    int64_t dynamicPreroll = 0;
    double frameRate = 0;
    int64_t frames = 0;
    std::vector<Chunk> chunks;
};

// The record of a finished chunk.
struct ChunkRecord {
    int64_t frames = 0;
    std::string checksum;
    int64_t bytes = 0, mtimeNs = 0;  // of the chunk's file, for a quick look
    double seconds = 0;              // the run's wall time
};

inline constexpr const char* kJobSuffix = ".corvane-job";

std::string PlanPath(const std::string& job);
std::string ChunkPath(const std::string& job, const Plan& plan, int32_t number);
std::string RecordPath(const std::string& job, int32_t number);
std::string FailurePath(const std::string& job, int32_t number);
std::string LockPath(const std::string& job, int32_t number);

bool WritePlan(const std::string& job, const Plan& plan, std::string& error);
bool ReadPlan(const std::string& job, Plan& plan, std::string& error);
bool WriteRecord(const std::string& job, int32_t number, const ChunkRecord& record, std::string& error);
// False when the chunk has no readable record.
bool ReadRecord(const std::string& job, int32_t number, ChunkRecord& record);

// A file's contents as a 64-bit FNV-1a hash in hex; empty when it cannot be read.
std::string FileChecksum(const std::string& path);
bool IdentifyInput(const std::string& path, InputIdentity& identity, std::string& error);
// False with `error` set (one line) when IN is no longer what the plan saw.
bool InputUnchanged(const InputIdentity& planned, std::string& error);

// The chunk's state as the files say: Done when its record names the
// planned frame count and the size and time of its file; with `verify`, its
// checksum too (which reads the whole file).
enum class ChunkState { ToDo, Running, Failed, Done };
ChunkState StateOf(const std::string& job, const Plan& plan, const Chunk& chunk, bool verify = false);
// The size and modification time of a file; false when it is not there.
bool FileStamp(const std::string& path, int64_t& bytes, int64_t& mtimeNs);

// An exclusive lock on the chunk's lock file (flock), held while the object lives.
class ChunkLock {
public:
    ChunkLock() = default;
    ~ChunkLock();
    ChunkLock(const ChunkLock&) = delete;
    ChunkLock& operator=(const ChunkLock&) = delete;
    // False when another process holds it (or the file cannot be made).
    bool TryLock(const std::string& job, int32_t number);

private:
    int fd_ = -1;
};

// An absolute form of `path` (not resolving links).
std::string AbsolutePath(const std::string& path);

}  // namespace corvane::app::batch
