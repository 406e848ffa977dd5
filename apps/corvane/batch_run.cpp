// corvane batch run and submit: chunks denoised one process each, on this
// machine or as the tasks of a Slurm array job.
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>

#include "apps/corvane/batch_cmd.h"
#include "apps/corvane/tool_media_host.h"
#include "apps/corvane/frame_pipeline.h"
#include "apps/corvane/options.h"

// Both spawns pass this process's environment, so workers and sbatch see the same variables.
extern char** environ;

namespace corvane::app::batch {

namespace {

// Exit code of a chunk that another process is running.
constexpr int kChunkLocked = 3;

// Takes int64 because --chunk is parsed into an int64; null when no chunk has that number.
const Chunk* FindChunk(const Plan& plan, int64_t number) {
    for (const Chunk& c : plan.chunks) {
        if (c.number == number) return &c;
    }
    return nullptr;
}

// What a killed run of the chunk left: its temporary files, record and failure note.
void ClearChunk(const std::string& job, const Plan& plan, int32_t number) {
    // The prefix is the chunk file's name under chunks/ plus ".tmp-": a chunk file named N gives
    // "N.tmp-", matching any temporary left by a killed write.
    const std::string path = ChunkPath(job, plan, number);
    const std::string folder = job + "/chunks";
    const std::string prefix = path.substr(folder.size() + 1) + ".tmp-";
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0) unlink((folder + "/" + entry->d_name).c_str());
        }
        closedir(dir);
    }
    // The old record and note go too, since the file they describe is about to be replaced.
    unlink(RecordPath(job, number).c_str());
    unlink(FailurePath(job, number).c_str());
}

void NoteFailure(const std::string& job, int32_t number, const std::string& message) {
    // Overwrites any earlier note; a failed write is not reported.
    std::ofstream(FailurePath(job, number)) << message << "\n";
}

// Denoises one chunk into its file, then writes its record. Exit codes: 0
// done (or done before), 1 failed, kChunkLocked when another process runs it.
int RunOne(const std::string& job, const Plan& plan, const Chunk& chunk, int32_t threads) {
    const std::string name = "chunk " + std::to_string(chunk.number);
    ChunkLock lock;
    // `status` holds a lock for a moment to look; a worker holds it for the whole chunk.
    bool locked = lock.TryLock(job, chunk.number);
    // Up to 21 tries, 25 ms apart (about half a second), ride out a status check that holds the
    // lock for a moment.
    for (int attempt = 0; attempt < 20 && !locked; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        locked = lock.TryLock(job, chunk.number);
    }
    if (!locked) return Fail(name + " is being run by another process", kChunkLocked);
    // Checked with the checksum, under the lock, so a chunk finished by another process in the
    // meantime is left untouched.
    if (StateOf(job, plan, chunk, true) == ChunkState::Done) {
        std::fprintf(stderr, "corvane batch: %s is done already\n", name.c_str());
        return 0;
    }
    // Clearing only under the lock keeps a concurrent worker's temporaries safe.
    ClearChunk(job, plan, chunk.number);
    std::string error;
    MediaJob media;
    FilterOptions filter;
    if (!ParseJobOptions(plan.options, media.options, filter, error) || !InputUnchanged(plan.input, error)) {
        return Fail(error);
    }
    MediaModule* module = LoadMediaModule(error);
    if (module == nullptr) return Fail(error);
    media.in = plan.input.path;
    media.out = ChunkPath(job, plan, chunk.number);
    media.options.quiet = true;
    if (threads > 0) media.options.threads = threads;
    media.settings = plan.settings;
    media.range = {true, chunk.seekPts, chunk.warmPts, chunk.firstPts, chunk.endPts, chunk.stopPts};
    // With 16 cores and 4 lanes each filter gets 4 threads; max(1, …) keeps one thread when lanes
    // outnumber cores.
    const int32_t cores = int32_t(std::max(1u, std::thread::hardware_concurrency()));
    filter.threads = std::max(1, cores / FilterLanes(plan.settings, media.options.threads));
    // The filter options are captured by value, after their thread count is set.
    ToolMediaHost host([filter](std::string& e) { return MakeFrameFilter(filter, e); }, media.out);
    const auto start = std::chrono::steady_clock::now();
    const MediaResult result = module->Denoise(media, host, error);
    // 130 is the shell's convention for a process stopped by SIGINT (128 + 2).
    if (result == MediaResult::Interrupted) return Fail(name + ": interrupted", 130);
    const int64_t planned = chunk.end - chunk.first;
    ChunkRecord record;
    // Planned is end − first, e.g. chunk [1500, 3000) must hold 1500 frames; if counting fails,
    // frames stays 0 and the counting error stands.
    if (result == MediaResult::Done && module->CountVideoFrames(media.out, record.frames, error) &&
        record.frames != planned) {
        error = "wrote " + std::to_string(record.frames) + " frames of the " + std::to_string(planned) + " planned";
    }
    if (result != MediaResult::Done || record.frames != planned) {
        // The incomplete file is removed so that only a file backed by a record remains.
        unlink(media.out.c_str());
        NoteFailure(job, chunk.number, error);
        return Fail(name + ": " + error);
    }
    // The record is written last, after the file is complete under its final name, so a chunk is
    // never Done without its file.
    record.checksum = FileChecksum(media.out);
    FileStamp(media.out, record.bytes, record.mtimeNs);
    record.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (record.checksum.empty() || !WriteRecord(job, chunk.number, record, error)) return Fail(name + ": " + error);
    std::fprintf(stderr, "corvane batch: %s: %lld frames in %.2f s\n", name.c_str(), (long long)record.frames,
                 record.seconds);
    return 0;
}

// Starts `corvane batch run JOB --chunk K`; its pid, or -1.
pid_t StartChunk(const std::string& job, int32_t number, int32_t threads) {
    // The worker re-runs this same binary; --threads is forwarded only when positive.
    std::vector<std::string> args = {SelfPath(), "batch", "run", job, "--chunk", std::to_string(number)};
    if (threads > 0) args.insert(args.end(), {"--threads", std::to_string(threads)});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does no PATH search, so argv[0] is used as a path as is.
    return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

// Every chunk not done, `workers` processes at a time.
int RunAll(const std::string& job, const Plan& plan, int32_t workers) {
    std::vector<int32_t> pending;
    for (const Chunk& c : plan.chunks) {
        // The list is fixed up front; each worker checks again under its lock.
        if (StateOf(job, plan, c, true) != ChunkState::Done) pending.push_back(c.number);
    }
    // The cores shared out among the workers, unless the plan says otherwise.
    const int32_t cores = int32_t(std::max(1u, std::thread::hardware_concurrency()));
    const int32_t threads = std::max(1, cores / workers);
    std::map<pid_t, int32_t> running;
    int failed = 0, skipped = 0;
    size_t next = 0;
    // Starts workers until `workers` are running, then waits for any one to end before starting
    // more.
    while (next < pending.size() || !running.empty()) {
        while (next < pending.size() && int32_t(running.size()) < workers) {
            const pid_t pid = StartChunk(job, pending[next], threads);
            if (pid < 0) return Fail("cannot start a worker: " + std::string(std::strerror(errno)));
            running[pid] = pending[next++];
        }
        int status = 0;
        // waitpid(-1) reaps any child; an error (such as no children left) ends the loop.
        const pid_t pid = waitpid(-1, &status, 0);
        if (pid < 0) break;
        running.erase(pid);
        // A child killed by a signal counts as a failure.
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
        if (code == kChunkLocked) ++skipped;
        else if (code != 0) ++failed;
    }
    // The count of chunks run includes the failed and skipped ones.
    std::fprintf(stderr, "corvane batch: %zu chunk%s run, %d failed, %d left to other processes\n", pending.size(),
                 pending.size() == 1 ? "" : "s", failed, skipped);
    return failed > 0 ? 1 : 0;
}

// A word for the shell, in single quotes.
std::string Quote(const std::string& text) {
    std::string quoted = "'";
    // Each ' becomes '\'' (close, escaped quote, reopen): it's → 'it'\''s'.
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

bool WriteScript(const std::string& path, const std::string& command, std::string& error) {
    AtomicFileWriter writer;
    const std::string text = "#!/bin/sh\n# Written by corvane batch submit.\n" + command + "\n";
    if (!writer.Open(path, error)) return false;
    std::fputs(text.c_str(), writer.Stream());
    // chmod follows Commit so the mode lands on the final file; its result is not checked.
    if (!writer.Commit(error)) return false;
    chmod(path.c_str(), 0755);
    return true;
}

// Slurm's array list for chunk numbers in rising order: runs as "FIRST-LAST".
std::string ArrayList(const std::vector<int32_t>& numbers) {
    std::string list;
    for (size_t i = 0; i < numbers.size();) {
        size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
        if (!list.empty()) list += ',';
        list += std::to_string(numbers[i]);
        if (j > i) list.append(1, '-').append(std::to_string(numbers[j]));
        i = j + 1;
    }
    return list;
}

// sbatch --parsable prints "ID" or "ID;CLUSTER".
bool Submit(std::vector<std::string> argv, std::string& id, std::string& error) {
    std::string output;
    const int code = RunProgram(argv, &output);
    // "12345;cluster\n" yields "12345"; an ID that is empty or not all digits is refused even when
    // sbatch exits 0.
    id = output.substr(0, output.find_first_of(";\n"));
    if (code != 0 || id.empty() || id.find_first_not_of("0123456789") != std::string::npos) {
        // A negative code means RunProgram could not start the program and left errno set.
        error = code < 0 ? "cannot start '" + argv[0] + "': " + std::strerror(errno)
                         : "'" + argv[0] + "' refused the job (exit code " + std::to_string(code) + ")";
        return false;
    }
    return true;
}

}  // namespace

int RunChunks(int argc, char** argv) {
    std::string job, error;
    int64_t chunk = -1, workers = 1, threads = 0;
    bool all = false;
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        int64_t* number = std::strcmp(arg, "--chunk") == 0     ? &chunk
                          : std::strcmp(arg, "--workers") == 0 ? &workers
                          : std::strcmp(arg, "--threads") == 0 ? &threads
                                                               : nullptr;
        if (number != nullptr) {
            const char* v = OptionValue(argc, argv, i, error);
            if (v == nullptr) return Fail(error, 2);
            // Values must be 1 to INT32_MAX, so --workers 0 is refused here.
            if (!ParseInt(v, 1, INT32_MAX, *number)) return Fail(std::string("bad ") + arg + " '" + v + "'", 2);
        } else if (std::strcmp(arg, "--all") == 0) {
            all = true;
        } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::fputs("usage: corvane batch run JOB (--chunk K | --all [--workers N]) [--threads N]\n", stdout);
            return 0;
        } else if (job.empty() && arg[0] != '-') {
            job = arg;
        } else {
            return Fail(std::string("unexpected argument '") + arg + "'", 2);
        }
    }
    // Exactly one of --chunk and --all is required: both or neither fails.
    if (job.empty() || all == (chunk > 0)) return Fail("expected JOB and either --chunk K or --all", 2);
    Plan plan;
    if (!LoadJob(job, plan, error)) return Fail(error);
    // The job folder is made absolute after loading, so spawned workers find it whatever their
    // directory.
    job = AbsolutePath(job);
    // With --all, --threads is not passed on; RunAll shares out the cores itself.
    if (all) return RunAll(job, plan, int32_t(workers));
    const Chunk* found = FindChunk(plan, chunk);
    if (found == nullptr) {
        return Fail("no chunk " + std::to_string(chunk) + " in '" + job + "' (it has " +
                    std::to_string(plan.chunks.size()) + ")", 2);
    }
    return RunOne(job, plan, *found, int32_t(threads));
}

int RunSubmit(int argc, char** argv) {
    std::string job, sbatch = "sbatch", error;
    bool slurm = false;
    std::vector<std::string> extra;
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--") == 0) {
            // Everything after "--" goes to both sbatch calls.
            extra.assign(argv + i + 1, argv + argc);
            break;
        }
        if (std::strcmp(arg, "--slurm") == 0) {
            slurm = true;
        } else if (std::strcmp(arg, "--sbatch") == 0) {
            const char* v = OptionValue(argc, argv, i, error);
            if (v == nullptr) return Fail(error, 2);
            sbatch = v;
        } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::fputs("usage: corvane batch submit --slurm [--sbatch PATH] JOB [-- sbatch options]\n", stdout);
            return 0;
        } else if (job.empty() && arg[0] != '-') {
            job = arg;
        } else {
            return Fail(std::string("unexpected argument '") + arg + "'", 2);
        }
    }
    if (!slurm) return Fail("give --slurm: Slurm is the one batch system corvane submits to", 2);
    if (job.empty()) return Fail("expected JOB", 2);
    Plan plan;
    if (!LoadJob(job, plan, error)) return Fail(error);
    job = AbsolutePath(job);
    std::vector<int32_t> numbers;
    for (const Chunk& c : plan.chunks) {
        const ChunkState state = StateOf(job, plan, c, true);
        // Running chunks (locked by another process) and Done ones are not submitted.
        if (state == ChunkState::ToDo || state == ChunkState::Failed) numbers.push_back(c.number);
    }
    const std::string array = ArrayList(numbers);
    const std::string self = Quote(SelfPath());
    // The job and binary paths are single-quoted; "$SLURM_ARRAY_TASK_ID" is left for the shell to
    // expand in each array task.
    if (!WriteScript(job + "/run-chunk.sh", "exec " + self + " batch run " + Quote(job) + " --chunk \"$SLURM_ARRAY_TASK_ID\"", error) ||
        !WriteScript(job + "/join.sh", "exec " + self + " batch join " + Quote(job), error)) {
        return Fail(error);
    }
    // The join job is always submitted, even when no chunk is left to run.
    std::vector<std::string> joinArgs = {sbatch, "--parsable", "--job-name=corvane-join", "--output=" + job + "/logs/join.log"};
    if (!array.empty()) {
        std::vector<std::string> args = {sbatch, "--parsable", "--job-name=corvane-chunks", "--array=" + array,
                                         "--output=" + job + "/logs/chunk-%a.log"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(job + "/run-chunk.sh");
        std::string id;
        if (!Submit(args, id, error)) return Fail(error);
        std::printf("chunks: job %s (array %s)\n", id.c_str(), array.c_str());
        // afterok makes the join wait until every array task has exited with code 0.
        joinArgs.push_back("--dependency=afterok:" + id);
    }
    joinArgs.insert(joinArgs.end(), extra.begin(), extra.end());
    joinArgs.push_back(job + "/join.sh");
    std::string id;
    if (!Submit(joinArgs, id, error)) return Fail(error);
    std::printf("join: job %s\n", id.c_str());
    return 0;
}

int RunProgram(const std::vector<std::string>& args, std::string* output) {
    // The copies give posix_spawnp the mutable char* strings it takes.
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output != nullptr) {
        // O_CLOEXEC keeps both ends out of the child, except the copy dup2 puts on its standard
        // output, which does not inherit the flag.
        if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    }
    pid_t pid = -1;
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (output != nullptr) {
        // The parent closes its write end so read sees end of file once the child exits; reading
        // before waitpid keeps a child with much output from blocking on a full pipe.
        close(pipeFds[1]);
        char buffer[4096];
        ssize_t n;
        while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) output->append(buffer, size_t(n));
        close(pipeFds[0]);
    }
    // A failed spawn is reported only after the pipe is drained (at once, as nothing writes to
    // it), with errno set from posix_spawnp's result.
    if (started != 0) {
        errno = started;
        return -1;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    // A child killed by a signal returns 128 plus the signal's number, as shells report it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string SelfPath() {
    char path[PATH_MAX];
    // readlink does not NUL-terminate, so only its n bytes are used; without /proc the bare name
    // "corvane" is returned.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, size_t(n)) : std::string("corvane");
}

}  // namespace corvane::app::batch
