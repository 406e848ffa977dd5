// The tool's side of a media run: the filters, and OUT written through a
// temporary file that this process removes on failure and on the signals
// that end it ("-" writes to standard output directly).
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "apps/corvane/frame_filter.h"
#include "apps/corvane/media_module.h"
#include "platform/atomic_file.h"
#include "platform/interrupts.h"

namespace corvane::app {

class ToolMediaHost final : public MediaHost {
public:
    using MakeFilterFn = std::function<std::unique_ptr<FrameFilter>(std::string& error)>;
    ToolMediaHost(MakeFilterFn makeFilter, const std::string& out) : makeFilter_(std::move(makeFilter)), out_(out) {}

    Interrupts* interrupts() override { return Interrupts::Program(); }
    std::unique_ptr<FrameFilter> MakeFilter(std::string& error) override { return makeFilter_(error); }
    std::FILE* OpenOutput(std::string& error) override {
        if (out_ == "-") return stdout;
        return writer_.Open(out_, error) ? writer_.Stream() : nullptr;
    }
    bool CommitOutput(std::string& error) override { return writer_.Commit(error); }

private:
    MakeFilterFn makeFilter_;
    std::string out_;
    AtomicFileWriter writer_;
};

}  // namespace corvane::app
