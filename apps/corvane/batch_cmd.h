// What the verbs of corvane batch share.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "apps/corvane/batch_job.h"
#include "apps/corvane/frame_filter.h"
#include "apps/corvane/media_module.h"
#include "apps/corvane/media_options.h"

namespace corvane::app::batch {

// Prints "corvane batch: MESSAGE" and answers `code`.
int Fail(const std::string& message, int code = 1);

// The encoding and filtering options a plan keeps (the denoise options
// other than the settings), parsed.
bool ParseJobOptions(const std::vector<std::string>& options, MediaOptions& media, FilterOptions& filter,
                     std::string& error);

// The job folder's plan, or a one-line error.
bool LoadJob(const std::string& job, Plan& plan, std::string& error);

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
