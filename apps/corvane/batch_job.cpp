/*
 * Keeps the on-disk state of a batch job: paths under the job folder for the plan, chunk files,
 * chunk records, failure marks and locks. The plan and the chunk records are JSON objects written
 * through AtomicFileWriter and read back with a single error message for any malformed content.
 * The input is identified by its size, modification time and a FNV-1a hash of its first and last
 * MiB. A chunk's state is worked out from its record and file stamp, then from whether its lock
 * can be taken, then from its failure mark.
 */
#include "apps/corvane/batch_job.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/atomic_file.h"

namespace corvane::app::batch {

namespace {

using nlohmann::json;

// ReadPlan rejects a plan whose version differs.
constexpr int kPlanVersion = 1;
// Bytes hashed at each end of the input: 1 MiB.
constexpr size_t kHashedBytes = 1 << 20;

// 64-bit FNV-1a: each byte is XORed into the state, which is then multiplied by the FNV prime,
// starting from the FNV offset basis.
struct Fnv64 {
    uint64_t state = 14695981039346656037ull;
    void Add(const unsigned char* data, size_t size) {
        for (size_t i = 0; i < size; ++i) state = (state ^ data[i]) * 1099511628211ull;
    }
    // Always 16 lowercase hexadecimal digits, zero-padded.
    std::string Hex() const {
        char text[17];
        std::snprintf(text, sizeof text, "%016" PRIx64, state);
        return text;
    }
};

// The text is indented by one space and ends with a newline; Commit is reached only if every byte
// was written.
bool WriteJson(const std::string& path, const json& value, std::string& error) {
    AtomicFileWriter writer;
    if (!writer.Open(path, error)) return false;
    const std::string text = value.dump(1) + "\n";
    if (std::fwrite(text.data(), 1, text.size(), writer.Stream()) != text.size()) {
        error = "cannot write '" + path + "': " + std::strerror(errno);
        return false;
    }
    return writer.Commit(error);
}

// Exceptions are off for the parse, so bad JSON gives a discarded value instead of throwing; a
// value that parses but is not an object is rejected with the same message.
bool ReadJson(const std::string& path, json& value, std::string& error) {
    std::ifstream file(path);
    if (!file) {
        error = "cannot read '" + path + "': " + std::strerror(errno);
        return false;
    }
    value = json::parse(file, nullptr, false);
    if (value.is_discarded() || !value.is_object()) {
        error = "'" + path + "' is not a job plan of this version";
        return false;
    }
    return true;
}

// Times of the end of IN are written as null.
json PtsJson(int64_t pts, int64_t none) { return pts == none ? json(nullptr) : json(pts); }
// The inverse of PtsJson; get throws on a value that is not an integer, which ReadPlan catches.
int64_t PtsFrom(const json& value, int64_t none) { return value.is_null() ? none : value.get<int64_t>(); }

// Writes every field listed in kSettingsFields by name: integer fields as int32, one-byte fields
// as uint8 and the others as float.
json SettingsJson(const TFilterSettings& settings) {
    json fields = json::object();
    for (const SettingsField& field : kSettingsFields) {
        if (field.kind == FieldKind::Integer) fields[field.name] = FieldValue<int32_t>(settings, field);
        else if (field.size == 1) fields[field.name] = FieldValue<uint8_t>(settings, field);
        else fields[field.name] = FieldValue<float>(settings, field);
    }
    return fields;
}

// Starts from the built-in settings, so a field missing from the JSON keeps its built-in value,
// and names not in kSettingsFields are ignored.
void SettingsFrom(const json& fields, TFilterSettings& settings) {
    settings = BuiltInSettings();
    for (const SettingsField& field : kSettingsFields) {
        if (!fields.contains(field.name)) continue;
        const json& v = fields[field.name];
        if (field.kind == FieldKind::Integer) SetField(settings, field, v.get<int32_t>());
        else if (field.size == 1) SetField(settings, field, v.get<uint8_t>());
        else SetField(settings, field, v.get<float>());
    }
}

// A seekPts of INT64_MIN and an endPts or stopPts of INT64_MAX stand for "none" and are written as
// null.
json ChunkJson(const Chunk& c) {
    return {{"number", c.number},        {"first", c.first},           {"end", c.end},
            {"preroll", c.preroll},      {"startsAtCut", c.startsAtCut}, {"seekPts", PtsJson(c.seekPts, INT64_MIN)},
            {"postroll", c.postroll},    {"warmPts", c.warmPts},       {"firstPts", c.firstPts},
            {"endPts", PtsJson(c.endPts, INT64_MAX)}, {"stopPts", PtsJson(c.stopPts, INT64_MAX)}};
}

// at throws on a missing key and get on a wrong type; ReadPlan catches both.
Chunk ChunkFrom(const json& j) {
    Chunk c;
    c.number = j.at("number").get<int32_t>();
    c.first = j.at("first").get<int64_t>();
    c.end = j.at("end").get<int64_t>();
    c.preroll = j.at("preroll").get<int64_t>();
    c.startsAtCut = j.at("startsAtCut").get<bool>();
    c.seekPts = PtsFrom(j.at("seekPts"), INT64_MIN);
    c.warmPts = j.at("warmPts").get<int64_t>();
    c.firstPts = j.at("firstPts").get<int64_t>();
    c.endPts = PtsFrom(j.at("endPts"), INT64_MAX);
    c.postroll = j.at("postroll").get<int64_t>();
    c.stopPts = PtsFrom(j.at("stopPts"), INT64_MAX);
    return c;
}

const char* OverwriteName(Overwrite o) { return o == Overwrite::Always ? "yes" : o == Overwrite::Never ? "no" : "ask"; }
// Any string other than "yes" or "no" gives Ask.
Overwrite OverwriteFrom(const std::string& s) {
    return s == "yes" ? Overwrite::Always : s == "no" ? Overwrite::Never : Overwrite::Ask;
}

// Counts only a dot after the last slash, e.g. "/job/out.mkv" gives ".mkv" and "/a.b/out" gives an
// empty string.
std::string Extension(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? std::string() : path.substr(dot);
}

// Zero-padded to four digits, e.g. 7 gives "chunk-0007"; numbers of five digits or more simply
// widen the name.
std::string ChunkName(int32_t number) {
    char name[32];
    std::snprintf(name, sizeof name, "chunk-%04d", number);
    return name;
}

}  // namespace

std::string PlanPath(const std::string& job) { return job + "/plan.json"; }
std::string ChunkPath(const std::string& job, const Plan& plan, int32_t number) {
    return job + "/chunks/" + ChunkName(number) + Extension(plan.out);
}
std::string RecordPath(const std::string& job, int32_t number) { return job + "/chunks/" + ChunkName(number) + ".json"; }
std::string FailurePath(const std::string& job, int32_t number) {
    return job + "/chunks/" + ChunkName(number) + ".failed";
}
std::string LockPath(const std::string& job, int32_t number) { return job + "/locks/" + ChunkName(number) + ".lock"; }

bool WritePlan(const std::string& job, const Plan& plan, std::string& error) {
    json chunks = json::array();
    for (const Chunk& c : plan.chunks) chunks.push_back(ChunkJson(c));
    const json value = {
        {"version", kPlanVersion},
        {"input", {{"path", plan.input.path}, {"size", plan.input.size}, {"mtimeNs", plan.input.mtimeNs},
                   {"hash", plan.input.hash}}},
        {"output", plan.out},
        {"overwrite", OverwriteName(plan.overwrite)},
        {"options", plan.options},
        {"settings", SettingsJson(plan.settings)},
        {"temporalRadius", plan.temporalRadius},
        {"dynamicPreroll", plan.dynamicPreroll},
        {"frameRate", plan.frameRate},
        {"frames", plan.frames},
        {"chunks", chunks},
    };
    return WriteJson(PlanPath(job), value, error);
}

// When plan.json cannot be read and the job path itself does not exist, the error names the folder
// instead. A version mismatch is thrown so that it gets the same message as any other malformed
// plan. On failure `plan` may hold some fields already read.
bool ReadPlan(const std::string& job, Plan& plan, std::string& error) {
    json v;
    if (!ReadJson(PlanPath(job), v, error)) {
        struct stat info;
        if (stat(job.c_str(), &info) != 0) error = "'" + job + "' is not a job folder: " + std::strerror(errno);
        return false;
    }
    try {
        if (v.at("version").get<int>() != kPlanVersion) throw std::runtime_error("version");
        const json& in = v.at("input");
        plan.input = {in.at("path").get<std::string>(), in.at("size").get<int64_t>(), in.at("mtimeNs").get<int64_t>(),
                      in.at("hash").get<std::string>()};
        plan.out = v.at("output").get<std::string>();
        plan.overwrite = OverwriteFrom(v.at("overwrite").get<std::string>());
        plan.options = v.at("options").get<std::vector<std::string>>();
        SettingsFrom(v.at("settings"), plan.settings);
        plan.temporalRadius = v.at("temporalRadius").get<int32_t>();
        plan.dynamicPreroll = v.at("dynamicPreroll").get<int64_t>();
        plan.frameRate = v.at("frameRate").get<double>();
        plan.frames = v.at("frames").get<int64_t>();
        // Cleared so that a reused Plan keeps none of its earlier chunks.
        plan.chunks.clear();
        for (const json& c : v.at("chunks")) plan.chunks.push_back(ChunkFrom(c));
    } catch (const std::exception&) {
        error = "'" + PlanPath(job) + "' is not a job plan of this version";
        return false;
    }
    return true;
}

bool WriteRecord(const std::string& job, int32_t number, const ChunkRecord& record, std::string& error) {
    const json value = {{"frames", record.frames},   {"checksum", record.checksum}, {"bytes", record.bytes},
                        {"mtimeNs", record.mtimeNs}, {"seconds", record.seconds}};
    return WriteJson(RecordPath(job, number), value, error);
}

// Any failure, whether a missing file, bad JSON or a missing or wrongly typed field, gives false
// with no message.
bool ReadRecord(const std::string& job, int32_t number, ChunkRecord& record) {
    json v;
    std::string unused;
    if (!ReadJson(RecordPath(job, number), v, unused)) return false;
    try {
        record.frames = v.at("frames").get<int64_t>();
        record.checksum = v.at("checksum").get<std::string>();
        record.bytes = v.at("bytes").get<int64_t>();
        record.mtimeNs = v.at("mtimeNs").get<int64_t>();
        record.seconds = v.at("seconds").get<double>();
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Hashes the whole file in 64 KiB reads; it gives an empty string when the file cannot be opened
// or a read fails.
std::string FileChecksum(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return {};
    Fnv64 hash;
    std::vector<unsigned char> buffer(1 << 16);
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) hash.Add(buffer.data(), n);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    return failed ? std::string() : hash.Hex();
}

// The path is made absolute before it is opened and stored; only a regular file that can be read
// is accepted.
bool IdentifyInput(const std::string& path, InputIdentity& identity, std::string& error) {
    identity.path = AbsolutePath(path);
    const int fd = open(identity.path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = "'" + path + "' is not a regular file that can be read" + (fd < 0 ? std::string(": ") + std::strerror(errno) : "");
        if (fd >= 0) close(fd);
        return false;
    }
    identity.size = info.st_size;
    // Modification time in nanoseconds since the epoch.
    identity.mtimeNs = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    Fnv64 hash;
    std::vector<unsigned char> buffer(kHashedBytes);
    // E.g. a 3 MiB file hashes bytes 0 to 1 MiB and 2 to 3 MiB; a file of 1 MiB or less has `last`
    // 0, so its bytes are hashed twice.
    const off_t last = info.st_size > off_t(kHashedBytes) ? info.st_size - off_t(kHashedBytes) : 0;
    for (const off_t at : {off_t(0), last}) {
        // Near the end of the file pread can return fewer bytes, and only those n bytes are
        // hashed.
        const ssize_t n = pread(fd, buffer.data(), buffer.size(), at);
        if (n < 0) {
            error = "cannot read '" + path + "': " + std::strerror(errno);
            close(fd);
            return false;
        }
        hash.Add(buffer.data(), size_t(n));
    }
    close(fd);
    identity.hash = hash.Hex();
    return true;
}

// Any difference in size, modification time or hash counts as a change, so touching IN alone is
// enough.
bool InputUnchanged(const InputIdentity& planned, std::string& error) {
    InputIdentity now;
    if (!IdentifyInput(planned.path, now, error)) return false;
    if (now.size != planned.size || now.mtimeNs != planned.mtimeNs || now.hash != planned.hash) {
        error = "'" + planned.path + "' has changed since the job was planned; plan it again";
        return false;
    }
    return true;
}

bool FileStamp(const std::string& path, int64_t& bytes, int64_t& mtimeNs) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return false;
    bytes = info.st_size;
    mtimeNs = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return true;
}

ChunkState StateOf(const std::string& job, const Plan& plan, const Chunk& chunk, bool verify) {
    ChunkRecord record;
    int64_t bytes = 0, mtimeNs = 0;
    const std::string path = ChunkPath(job, plan, chunk.number);
    if (ReadRecord(job, chunk.number, record) && record.frames == chunk.end - chunk.first &&
        FileStamp(path, bytes, mtimeNs) && bytes == record.bytes && mtimeNs == record.mtimeNs &&
        (!verify || FileChecksum(path) == record.checksum)) {
        return ChunkState::Done;
    }
    ChunkLock lock;
    if (!lock.TryLock(job, chunk.number)) return ChunkState::Running;
    return access(FailurePath(job, chunk.number).c_str(), F_OK) == 0 ? ChunkState::Failed : ChunkState::ToDo;
}

ChunkLock::~ChunkLock() {
    if (fd_ >= 0) close(fd_);
}

// Makes the locks folder, ignoring the result, and opens the lock file only once, so a retry
// reuses the descriptor. The flock is exclusive and does not block, so the call fails when another
// descriptor holds the lock or when the file cannot be opened.
bool ChunkLock::TryLock(const std::string& job, int32_t number) {
    mkdir((job + "/locks").c_str(), 0777);
    if (fd_ < 0) fd_ = open(LockPath(job, number).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    return fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

// A relative path is joined to the working directory without normalising it, e.g. "out.mkv" in
// /work gives "/work/out.mkv"; if getcwd fails, the path comes back unchanged.
std::string AbsolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char here[PATH_MAX];
    if (getcwd(here, sizeof here) == nullptr) return path;
    return std::string(here) + "/" + path;
}

}  // namespace corvane::app::batch
