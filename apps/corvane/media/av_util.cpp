#include "apps/corvane/media/av_util.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace corvane::app::media {

namespace {

// The libraries' log is process-wide; so is what is kept of it.
std::mutex logMutex;
std::string lastLogged;  // the last complete error line, guarded by logMutex
std::string pending;     // an error line still being written in pieces
std::atomic<int64_t> decoderErrors{0};

bool FromDecoder(void* context) {
    const AVClass* c = context == nullptr ? nullptr : *static_cast<const AVClass**>(context);
    if (c == nullptr) return false;
    const AVClassCategory category = c->get_category != nullptr ? c->get_category(context) : c->category;
    return category == AV_CLASS_CATEGORY_DECODER;
}

void KeepErrors(void* context, int level, const char* format, va_list args) {
    if (level > AV_LOG_ERROR) return;
    char piece[512];
    int prefix = 0;  // no "[component @ 0x...]" tag: it names an object, not a problem
    av_log_format_line2(context, level, format, args, piece, sizeof piece, &prefix);
    // A fatal line comes right before the library gives up on the process
    // (a failed assertion): the user sees it as it is.
    if (level <= AV_LOG_FATAL) {
        std::fputs(piece, stderr);
        std::fflush(stderr);
    }
    std::lock_guard<std::mutex> lock(logMutex);
    // A line written in pieces may lack the space between them.
    if (!pending.empty() && pending.back() != ' ' && std::isalnum(static_cast<unsigned char>(piece[0]))) pending += ' ';
    pending += piece;
    if (pending.empty() || pending.back() != '\n') return;
    while (!pending.empty() && (pending.back() == '\n' || pending.back() == '\r' || pending.back() == ' ')) {
        pending.pop_back();
    }
    if (!pending.empty()) lastLogged = pending;
    pending.clear();
    if (FromDecoder(context)) ++decoderErrors;
}

}  // namespace

void QuietLibraryLog() {
    av_log_set_callback(KeepErrors);
}

int64_t DecoderErrorCount() { return decoderErrors.load(); }

std::string TakeLoggedError() {
    std::lock_guard<std::mutex> lock(logMutex);
    std::string logged;
    logged.swap(lastLogged);
    return logged;
}

std::string AvError(int code) {
    if (code == AVERROR(ENOMEM)) {
        TakeLoggedError();
        return "out of memory";
    }
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    const std::string logged = TakeLoggedError();
    // A header with sides beyond what the libraries take comes back with
    // whatever code the demuxer had at hand ("Device or resource busy"); the
    // logged line says what is wrong.
    const std::string size = "Picture size ", invalid = " is invalid";
    if (logged.rfind(size, 0) == 0 && logged.size() > size.size() + invalid.size() &&
        logged.compare(logged.size() - invalid.size(), invalid.size(), invalid) == 0) {
        return "picture size " + logged.substr(size.size(), logged.size() - size.size() - invalid.size()) +
               " is too large";
    }
    if (logged.empty() || logged == text) return text;
    return std::string(text) + " (" + logged + ")";
}

std::string DisplayName(const std::string& path, bool output) {
    if (path == "-") return output ? "standard output" : "standard input";
    return "'" + path + "'";
}

}  // namespace corvane::app::media
