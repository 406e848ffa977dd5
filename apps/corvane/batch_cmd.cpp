// corvane batch: a long video cut into chunks that run apart (on this
// machine or as a Slurm array job) and are joined without re-encoding.
#include "apps/corvane/batch_cmd.h"
#include "apps/corvane/tool_media_host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "apps/corvane/batch_plan.h"
#include "apps/corvane/clip_sample.h"
#include "apps/corvane/commands.h"
#include "apps/corvane/options.h"
#include "apps/corvane/output_checks.h"
#include "profiles/starting_settings.h"

namespace corvane::app {

namespace batch {

namespace {

// Runs the batch verbs: RunBatch sends the first word to one of five verb functions. Plan sorts
// the arguments, records IN's identity, settles the overwrite question, chooses the settings once,
// indexes the video, cuts it into chunks and only then writes the job folder and its plan. Join
// reloads that plan, parses the option words it kept again, and checks that IN is unchanged and
// that every chunk matches its record before the media module joins the chunk files. Status reads
// each chunk's state and estimates the time left from the done chunks' recorded seconds. The
// plan's option words are how the verbs share the encoding and filter choices.
const char kUsage[] =
    "usage: corvane batch plan [-y|-n] [denoise options] [--chunk-seconds S] IN OUT\n"
    "       corvane batch run JOB (--chunk K | --all [--workers N])\n"
    "       corvane batch join [-y|-n] JOB\n"
    "       corvane batch status JOB\n"
    "       corvane batch submit --slurm [--sbatch PATH] JOB [-- sbatch options]\n"
    "plan writes the job folder OUT.corvane-job (JOB): IN cut into chunks of about S seconds\n"
    "(default 60) at key frames, at scene cuts with --dynamic, each with the frames before it\n"
    "that the filter's memory needs (its pre-roll). run denoises chunks into JOB/chunks, one\n"
    "process per chunk (a lock per chunk); join checks every chunk and IN and copies the chunks'\n"
    "video, with IN's sound, subtitles and metadata, into OUT. submit runs the chunks that are\n"
    "not done as a Slurm array job and the join as a job that waits for it.\n"
    "The denoise options are those of 'corvane denoise' except --raw, --start, --duration, --frames.\n";

// Printed by plan's --help, which exits at once.
const char kPlanUsage[] = "usage: corvane batch plan [-y|-n] [denoise options] [--chunk-seconds S] IN OUT\n";

// Used when --chunk-seconds is not given.
constexpr double kDefaultChunkSeconds = 60;
// Frames a chunk inside a scene filters first with the dynamic reduction:
// its blend keeps 3/8 of the previous frame, so after this many the memory
// of frames before them weighs under 1/400000.
constexpr int64_t kDynamicPreroll = 13;

// The arguments of plan, sorted into what the plan keeps and what only chooses the settings.
struct PlanArgs {
    // The exact filter and media option words from argv, each with its value, stored in the plan
    // and parsed again by ParseJobOptions in later verbs.
    std::vector<std::string> options;
    // Positions in argv where a settings option starts; ChooseRunSettings reads argv again at
    // these to apply them.
    std::vector<int> settingsAt;
    std::string profile;
    bool autoSettings = false;
    double chunkSeconds = kDefaultChunkSeconds;
    // Set by -y or -n; RunPlan may turn it into Always.
    Overwrite overwrite = Overwrite::Ask;
    std::string in, out;
};

// The options that plan keeps for the runs and takes a value after.
bool IsFilterOption(const char* arg) {
    return std::strcmp(arg, "--passes") == 0 || std::strcmp(arg, "--cpu") == 0 || std::strcmp(arg, "--plugin") == 0 ||
           std::strcmp(arg, "--temporal") == 0;
}

// Settings options are applied only to the scratch block `probe`, to validate them and to learn
// where they end; their positions are recorded, and the real settings are chosen later. Media
// options are parsed into a scratch `media` that is then dropped, so only their words are kept.
// Words after "--" are all positional, which lets file names start with a dash.
bool ParsePlanArgs(int argc, char** argv, PlanArgs& args, std::string& error) {
    std::vector<std::string> positional;
    TFilterSettings probe = BuiltInSettings();
    MediaOptions media;
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        // OptionValue and ApplyMediaOption move i past an option's value, so argv[start] to
        // argv[i] is the whole option with its value.
        const int start = i;
        if (std::strcmp(arg, "--") == 0) {
            positional.insert(positional.end(), argv + i + 1, argv + argc);
            break;
        }
        if (std::strcmp(arg, "-y") == 0 || std::strcmp(arg, "-n") == 0) {
            if (!TakeOverwriteOption(arg, args.overwrite, error)) return false;
        } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::fputs(kPlanUsage, stdout);
            std::exit(0);
        } else if (std::strcmp(arg, "--auto") == 0) {
            args.autoSettings = true;
        } else if (std::strcmp(arg, "--chunk-seconds") == 0 || std::strcmp(arg, "--profile") == 0) {
            const char* v = OptionValue(argc, argv, i, error);
            if (v == nullptr) return false;
            // Both options share this branch; the third character tells --profile from
            // --chunk-seconds.
            if (arg[2] == 'p') {
                args.profile = v;
            } else if (!ParseDouble(v, 0.04, 1e6, args.chunkSeconds)) {
                error = std::string("bad --chunk-seconds '") + v + "' (expected seconds, e.g. 60)";
                return false;
            }
        } else if (std::strcmp(arg, "--raw") == 0) {
            error = "--raw frames cannot be planned: batch cuts video files at their key frames";
            return false;
        } else if (IsFilterOption(arg) || ApplyMediaOption(argc, argv, i, media, error) != OptionResult::NotMine) {
            // A bad media option is reported through `error`.
            if (!error.empty()) return false;
            // Filter options are only recognised above, so their value is taken here, moving i
            // onto it.
            if (IsFilterOption(arg) && OptionValue(argc, argv, i, error) == nullptr) return false;
            args.options.insert(args.options.end(), argv + start, argv + i + 1);
        } else if (std::strcmp(arg, "-") != 0 && arg[0] == '-') {
            const OptionResult r = ApplySettingsOption(argc, argv, i, probe, error);
            if (r == OptionResult::Error) return false;
            if (r == OptionResult::NotMine) {
                error = std::string("unknown option '") + arg + "'";
                return false;
            }
            // The position of the option word itself, not of its value.
            args.settingsAt.push_back(start);
        } else {
            positional.push_back(arg);
        }
    }
    // Exactly IN and OUT; one, three or more positional words all fail.
    if (positional.size() != 2) {
        error = "expected IN and OUT";
        return false;
    }
    args.in = positional[0];
    args.out = positional[1];
    // Standard input and output cannot be used because the chunks read IN and write their own
    // files separately.
    if (args.in == "-" || args.out == "-") {
        error = "IN and OUT of a batch job are files: chunks are read and written apart";
        return false;
    }
    return true;
}

// The settings every chunk runs with, chosen as denoise chooses them.
bool ChooseSettings(int argc, char** argv, const PlanArgs& args, const FilterOptions& filter, TFilterSettings& settings,
                    std::string& error) {
    // The request is built from IN, the profile, --auto, the parsed filter options and the
    // recorded settings positions.
    const SettingsRequest request{{args.in, false, {}}, {args.profile, false, args.autoSettings}, filter,
                                  args.settingsAt, true};
    RunSettings run;
    if (!ChooseRunSettings(argc, argv, request, run, error)) return false;
    // Only the settings block is kept; every chunk of the job runs with it.
    settings = run.settings;
    return true;
}

// Creates the job folder first, because mkdir does not make parents, then its chunks, locks and
// logs folders. A folder that exists already is accepted, so planning again into a folder with no
// plan works.
bool MakeFolders(const std::string& job, std::string& error) {
    for (const std::string& folder : {job, job + "/chunks", job + "/locks", job + "/logs"}) {
        if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
            error = "cannot make '" + folder + "': " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

}  // namespace

// The default code 1 is used for run-time failures; argument errors pass 2.
int Fail(const std::string& message, int code) {
    std::fprintf(stderr, "corvane batch: %s\n", message.c_str());
    return code;
}

// The option words are copied so that OptionValue and ApplyMediaOption get a mutable char* array;
// the copies keep those pointers valid for the whole loop.
bool ParseJobOptions(const std::vector<std::string>& options, MediaOptions& media, FilterOptions& filter,
                     std::string& error) {
    std::vector<char*> argv;
    std::vector<std::string> copies = options;
    for (std::string& s : copies) argv.push_back(s.data());
    const int argc = int(argv.size());
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[size_t(i)];
        if (IsFilterOption(arg)) {
            const char* v = OptionValue(argc, argv.data(), i, error);
            if (v == nullptr) return false;
            // Each filter option sets its own field in `filter`; --plugin also switches the plugin
            // on.
            if (std::strcmp(arg, "--passes") == 0 && !ParsePasses(v, filter.passes, error)) return false;
            if (std::strcmp(arg, "--cpu") == 0) filter.cpu = v;
            if (std::strcmp(arg, "--plugin") == 0) {
                filter.plugin = true;
                filter.pluginPath = v;
            }
            if (std::strcmp(arg, "--temporal") == 0) {
                int64_t radius = 0;
                // The temporal radius must be 0 to 3.
                if (!ParseInt(v, 0, 3, radius)) {
                    error = std::string("bad value '") + v + "' for --temporal (expected 0 to 3)";
                    return false;
                }
                filter.temporal = int32_t(radius);
            }
        } else if (ApplyMediaOption(argc, argv.data(), i, media, error) != OptionResult::Applied) {
            if (error.empty()) error = std::string("unknown option '") + arg + "'";
            return false;
        }
    }
    const TrimOptions& trim = media.trim;
    // Rejects a nonzero start and any duration or frame count that is zero or more, since each
    // chunk covers its own span of the whole input.
    if (trim.startUs != 0 || trim.durationUs >= 0 || trim.frames >= 0) {
        error = "--start, --duration and --frames do not apply to a batch job: it denoises the whole of IN";
        return false;
    }
    if (!media.progress.empty()) {
        error = "--progress does not apply to a batch job; see 'corvane batch status'";
        return false;
    }
    return true;
}

bool LoadJob(const std::string& job, Plan& plan, std::string& error) {
    return ReadPlan(job, plan, error);
}

// Argument errors exit with 2, later failures with 1. Nothing is written until every check, the
// settings choice and the cutting have succeeded, so a failed plan leaves no job folder behind.
int RunPlan(int argc, char** argv) {
    PlanArgs args;
    std::string error;
    MediaOptions media;
    FilterOptions filter;
    if (!ParsePlanArgs(argc, argv, args, error) || !ParseJobOptions(args.options, media, filter, error)) {
        return Fail(error, 2);
    }
    Plan plan;
    // Records IN's path, size, modification time and hash, which join compares against.
    if (!IdentifyInput(args.in, plan.input, error)) return Fail(error);
    // Made absolute so the plan still works when run or join starts from another directory.
    plan.out = AbsolutePath(args.out);
    const std::string job = plan.out + kJobSuffix;
    // Only an existing plan.json blocks planning; a job folder without one is reused.
    if (access(PlanPath(job).c_str(), F_OK) == 0) {
        return Fail("'" + job + "' holds a plan already; remove the folder to plan again");
    }
    if (!CheckOutput(plan.input.path, plan.out, args.overwrite, TerminalPrompt(), error)) return Fail(error);
    struct stat info;
    // When OUT already exists, CheckOutput has just accepted replacing it, so the plan stores
    // Always and join will not ask again; otherwise the -y/-n choice, or Ask, is kept for join.
    plan.overwrite = stat(plan.out.c_str(), &info) == 0 ? Overwrite::Always : args.overwrite;  // asked now, not at the join
    plan.options = args.options;
    if (!ChooseSettings(argc, argv, args, filter, plan.settings, error)) return Fail(error, 2);
    MediaModule* module = LoadMediaModule(error);
    if (module == nullptr) return Fail(error);
    CutRules rules;
    rules.chunkSeconds = args.chunkSeconds;
    // Chunks need the dynamic pre-roll only when the chosen settings use the dynamic reduction.
    rules.dynamicPreroll = plan.settings.DynamicDeNoise != 0 ? kDynamicPreroll : 0;
    rules.temporalRadius = filter.temporal;
    VideoIndex index;
    // The fourth argument is true only when a dynamic pre-roll is needed.
    if (!module->IndexVideo(plan.input.path, media.videoStream, rules.dynamicPreroll > 0, index, error)) {
        return Fail(error);
    }
    plan.temporalRadius = rules.temporalRadius;
    plan.dynamicPreroll = rules.dynamicPreroll;
    plan.frameRate = index.frameRate;
    // One frame per presentation time in the index.
    plan.frames = int64_t(index.pts.size());
    plan.chunks = CutChunks(index, rules);
    if (!MakeFolders(job, error) || !WritePlan(job, plan, error)) return Fail(error);
    // Prints the job path and the count, e.g. "1 chunk" or "3 chunks".
    std::printf("%s\n%zu chunk%s\n", job.c_str(), plan.chunks.size(), plan.chunks.size() == 1 ? "" : "s");
    return 0;
}

namespace {

// Every chunk present, whole and of the planned frame count; else a line
// naming the first one that is not.
bool CheckChunks(const std::string& job, const Plan& plan, MediaModule& module, std::vector<std::string>& files,
                 std::string& error) {
    for (const Chunk& chunk : plan.chunks) {
        // The chunk's file name carries OUT's extension.
        const std::string path = ChunkPath(job, plan, chunk.number);
        const std::string name = "chunk " + std::to_string(chunk.number) + " (" + path + ")";
        // Frames from first up to but not including end, e.g. first 1500 and end 3000 give 1500.
        const int64_t planned = chunk.end - chunk.first;
        ChunkRecord record;
        // A chunk with no file, or with no readable record, counts as missing.
        if (access(path.c_str(), F_OK) != 0 || !ReadRecord(job, chunk.number, record)) {
            error = name + " is missing; run it with 'corvane batch run " + job + " --chunk " +
                    std::to_string(chunk.number) + "'";
            return false;
        }
        int64_t frames = 0;
        std::string problem;
        // The cheap test runs first: record frames, then a checksum of the whole file, then a
        // frame count by the media module, each only if the one before passed.
        if (record.frames != planned || FileChecksum(path) != record.checksum ||
            !module.CountVideoFrames(path, frames, problem) || frames != planned) {
            error = name + " is damaged (its frames or checksum differ from its record); run it again";
            return false;
        }
        // Files are collected in plan order, which is the order they are joined in.
        files.push_back(path);
    }
    return true;
}

}  // namespace

// -y or -n given here replaces the overwrite choice stored in the plan. The input and every chunk
// are checked before OUT is touched.
int RunJoin(int argc, char** argv) {
    std::string job;
    bool overwriteGiven = false;
    Overwrite overwrite = Overwrite::Ask;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "-y") == 0 || std::strcmp(argv[i], "-n") == 0) {
            std::string error;
            if (!TakeOverwriteOption(argv[i], overwrite, error)) return Fail(error, 2);
            overwriteGiven = true;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs("usage: corvane batch join [-y|-n] JOB\n", stdout);
            return 0;
        } else if (job.empty() && argv[i][0] != '-') {
            job = argv[i];
        } else {
            return Fail(std::string("unexpected argument '") + argv[i] + "'", 2);
        }
    }
    if (job.empty()) return Fail("expected JOB", 2);
    Plan plan;
    std::string error;
    MediaOptions media;
    FilterOptions filter;
    // The plan's kept option words give the media and filter options the chunks were made with.
    if (!LoadJob(job, plan, error) || !ParseJobOptions(plan.options, media, filter, error)) return Fail(error);
    MediaModule* module = LoadMediaModule(error);
    std::vector<std::string> files;
    if (module == nullptr || !InputUnchanged(plan.input, error) || !CheckChunks(job, plan, *module, files, error)) {
        return Fail(error);
    }
    if (!CheckOutput(plan.input.path, plan.out, overwriteGiven ? overwrite : plan.overwrite, TerminalPrompt(), error)) {
        return Fail(error);
    }
    // The host gets a function that builds a frame filter from the job's filter options; `filter`
    // is captured by value.
    ToolMediaHost host([filter](std::string& e) { return MakeFrameFilter(filter, e); }, plan.out);
    // The join takes IN, for its sound, subtitles and metadata, together with OUT, the media
    // options and the chunk files in plan order.
    const JoinJob join{plan.input.path, plan.out, media, files};
    if (module->JoinChunks(join, host, error) != MediaResult::Done) return Fail(error);
    if (!media.quiet) {
        std::fprintf(stderr, "corvane batch: %zu chunks, %lld frames, joined into '%s'\n", files.size(),
                     (long long)plan.frames, plan.out.c_str());
    }
    return 0;
}

// Takes exactly one argument, JOB; a single dashed word is either a help request or an error.
int RunStatus(int argc, char** argv) {
    if (argc != 1 || argv[0][0] == '-') {
        if (argc == 1 && (std::strcmp(argv[0], "--help") == 0 || std::strcmp(argv[0], "-h") == 0)) {
            std::fputs("usage: corvane batch status JOB\n", stdout);
            return 0;
        }
        return Fail("expected JOB", 2);
    }
    const std::string job = argv[0];
    Plan plan;
    std::string error;
    if (!LoadJob(job, plan, error)) return Fail(error);
    // One counter per ChunkState, indexed by the state's value.
    int64_t count[4] = {0, 0, 0, 0}, framesDone = 0, framesLeft = 0;
    double secondsDone = 0;
    std::string failures;
    for (const Chunk& chunk : plan.chunks) {
        const ChunkState state = StateOf(job, plan, chunk);
        ++count[int(state)];
        const int64_t frames = chunk.end - chunk.first;
        ChunkRecord record;
        // A done chunk whose record cannot be read counts as frames left and adds no seconds.
        if (state == ChunkState::Done && ReadRecord(job, chunk.number, record)) {
            framesDone += frames;
            secondsDone += record.seconds;
        } else {
            framesLeft += frames;
        }
        if (state == ChunkState::Failed) failures += "chunk " + std::to_string(chunk.number) + " failed\n";
    }
    std::printf("chunks: %lld done, %lld running, %lld failed, %lld to do (of %zu)\n",
                (long long)count[int(ChunkState::Done)], (long long)count[int(ChunkState::Running)],
                (long long)count[int(ChunkState::Failed)], (long long)count[int(ChunkState::ToDo)], plan.chunks.size());
    std::printf("frames: %lld of %lld done\n", (long long)framesDone, (long long)plan.frames);
    // Nothing left means every chunk is done and the job can be joined.
    if (framesLeft == 0) {
        std::printf("time left: none; join with 'corvane batch join %s'\n", job.c_str());
    } else if (framesDone > 0) {
        // E.g. 3000 frames done in 600 s gives 0.2 s a frame, so 9000 frames left gives about 1800
        // s for one worker.
        const double perFrame = secondsDone / double(framesDone);
        std::printf("time left: about %.0f s of one worker (%.3f s a frame in the done chunks)\n",
                    perFrame * double(framesLeft), perFrame);
    } else {
        std::printf("time left: unknown until a chunk is done\n");
    }
    // Failed chunks are listed after the summary, one line each.
    std::fputs(failures.c_str(), stdout);
    return 0;
}

}  // namespace batch

// Each verb gets the arguments after the verb's own word.
int RunBatch(int argc, char** argv) {
    struct Verb {
        const char* name;
        int (*run)(int, char**);
    };
    static const Verb kVerbs[] = {{"plan", batch::RunPlan},
                                  {"run", batch::RunChunks},
                                  {"join", batch::RunJoin},
                                  {"status", batch::RunStatus},
                                  {"submit", batch::RunSubmit}};
    // No verb prints the usage to standard error and exits with 2; --help prints it to standard
    // output and exits with 0.
    if (argc < 1 || std::strcmp(argv[0], "--help") == 0 || std::strcmp(argv[0], "-h") == 0) {
        std::fputs(batch::kUsage, argc < 1 ? stderr : stdout);
        return argc < 1 ? 2 : 0;
    }
    for (const Verb& verb : kVerbs) {
        if (std::strcmp(argv[0], verb.name) == 0) return verb.run(argc - 1, argv + 1);
    }
    std::fprintf(stderr, "corvane batch: unknown verb '%s'\n", argv[0]);
    std::fputs(batch::kUsage, stderr);
    return 2;
}

}  // namespace corvane::app
