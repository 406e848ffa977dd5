// What the verbs of corvane batch share.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "apps/corvane/batch_job.h"
#include "apps/corvane/frame_filter.h"
#include "apps/corvane/media_module.h"
#include "apps/corvane/media_options.h"
#include "platform/atomic_file.h"

namespace corvane::app::batch {

// Prints "corvane batch: MESSAGE" and answers `code`.
int Fail(const std::string& message, int code = 1);

// The encoding and filtering options a plan keeps (the denoise options
// other than the settings), parsed.
bool ParseJobOptions(const std::vector<std::string>& options, MediaOptions& media, FilterOptions& filter,
                     std::string& error);

// The job folder's plan, or a one-line error.
bool LoadJob(const std::string& job, Plan& plan, std::string& error);

// OUT of a media run written through a temporary file, made only when the
// whole run succeeded.
class FileHost final : public MediaHost {
public:
    FileHost(const FilterOptions& filter, const std::string& out) : filter_(filter), out_(out) {}
    std::unique_ptr<FrameFilter> MakeFilter(std::string& error) override { return MakeFrameFilter(filter_, error); }
    std::FILE* OpenOutput(std::string& error) override { return writer_.Open(out_, error) ? writer_.Stream() : nullptr; }
    bool CommitOutput(std::string& error) override { return writer_.Commit(error); }

private:
    FilterOptions filter_;
    std::string out_;
    AtomicFileWriter writer_;
};

int RunPlan(int argc, char** argv);
int RunChunks(int argc, char** argv);
int RunJoin(int argc, char** argv);
int RunStatus(int argc, char** argv);
int RunSubmit(int argc, char** argv);

// Runs `argv` (argv[0] looked up in PATH when it holds no slash) and
// answers its exit code, -1 when it cannot be started; its standard output
// goes to `output` when that is given.
int RunProgram(const std::vector<std::string>& argv, std::string* output);
// This program's own path.
std::string SelfPath();

}  // namespace corvane::app::batch
