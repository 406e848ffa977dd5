#include "profiles/ini_batch.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/user_folders.h"

namespace corvane {

namespace {

constexpr int kEndOfFileCode = 26;

bool IsBlank(char c) { return c == ' ' || c == '\t' || static_cast<unsigned char>(c) == 160; }

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::runtime_error ReadError(const std::string& what, const std::string& fileName) {
    return std::runtime_error(what + " '" + fileName + "': " + std::strerror(errno));
}

}  // namespace

std::string TrimBlanks(const std::string& text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && IsBlank(text[first])) ++first;
    while (last > first && IsBlank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

IniReader::~IniReader() { Close(); }

void IniReader::Close() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
}

void IniReader::Open(const std::string& fileName) {
    Close();
    if (fileName.empty() || !FileExists(fileName)) return;
#ifdef _WIN32
    file_ = std::fopen(fileName.c_str(), "rb");
#else
    // Non-blocking, so that a pipe or a device at that name cannot stall the
    // open; only a regular file is read.
    const int fd = open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) throw ReadError("cannot open", fileName);
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return;
    }
    file_ = fdopen(fd, "rb");
    if (file_ == nullptr) close(fd);
#endif
    if (file_ == nullptr) throw ReadError("cannot open", fileName);
    fileName_ = fileName;
    Section.clear();
}

bool IniReader::ReadLine() {
    if (file_ == nullptr) return false;
    int c = std::getc(file_);
    if (c == EOF || c == kEndOfFileCode) {
        const bool failed = std::ferror(file_) != 0;
        Close();
        if (failed) throw ReadError("cannot read", fileName_);
        return false;
    }
    Line.clear();
    for (;; c = std::getc(file_)) {
        if (c == EOF) {
            if (std::ferror(file_)) throw ReadError("cannot read", fileName_);
            break;
        }
        if (c == kEndOfFileCode) {
            std::ungetc(c, file_);  // the next call sees the end
            break;
        }
        if (c == '\r') {
            const int next = std::getc(file_);
            if (next != '\n' && next != EOF) std::ungetc(next, file_);
            break;
        }
        if (c == '\n' && lineEnds_ == LineEnds::AnyBreak) break;
        Line.push_back(static_cast<char>(c));
    }
    return true;
}

bool IniReader::ParseLine() {
    work_ = TrimBlanks(Line);
    StripComment();
    work_ = TrimBlanks(work_);
    next_ = 0;
    if (work_.empty()) return false;

    Key.clear();
    ValueCount = 0;
    if (work_.front() == '[') {
        const std::size_t close = work_.find(']', 1);
        if (close != std::string::npos) Section = work_.substr(1, close - 1);
        return false;
    }
    Key = NextToken('=');
    while (next_ < work_.size()) AddValue(NextToken(','));
    return true;
}

void IniReader::AddValue(std::string value) {
    // The value slots grow eight at a time and are reused from line to line.
    if (static_cast<std::size_t>(ValueCount) == Values.size()) Values.resize(Values.size() + 8);
    Values[ValueCount++] = std::move(value);
}

void IniReader::StripComment() {
    std::size_t i = 0;
    while (i < work_.size()) {
        if (Quoted && work_[i] == '"') {
            // Skip a quoted stretch; an unclosed quote protects nothing.
            const std::size_t close = work_.find('"', i + 1);
            i = close != std::string::npos ? close + 1 : i + 1;
            continue;
        }
        if (work_[i] == ';') {
            work_.erase(i);
            return;
        }
        ++i;
    }
}

// The rest of the working copy is trimmed at both ends after each token. Its
// end was trimmed once by ParseLine and never moves, so only the blanks at the
// new start need skipping. Tokens are taken by moving `next_` rather than by
// deleting from the copy, which keeps a line of many values linear.
void IniReader::ConsumeUpTo(std::size_t end) {
    next_ = end;
    while (next_ < work_.size() && IsBlank(work_[next_])) ++next_;
}

std::string IniReader::NextToken(char delimiter) {
    if (Quoted) return NextQuotedToken(delimiter);
    const std::size_t at = work_.find(delimiter, next_);
    if (at == std::string::npos) {
        std::string token = TrimBlanks(work_.substr(next_));
        next_ = work_.size();
        return token;
    }
    std::string token = TrimBlanks(work_.substr(next_, at - next_));
    ConsumeUpTo(at + 1);
    return token;
}

// Walks the working copy from the left: blanks outside quotes vanish, quotes
// group text ("" inside quotes is one quote), "$" with up to two hex digits
// outside quotes stands for that character, ";" outside quotes ends the line.
std::string IniReader::NextQuotedToken(char delimiter) {
    std::string token;
    bool inQuotes = false;
    std::size_t i = next_;
    while (i < work_.size()) {
        const char c = work_[i];
        if (inQuotes) {
            if (c != '"') {
                token += c;
                ++i;
            } else if (i + 1 < work_.size() && work_[i + 1] == '"') {
                token += '"';
                i += 2;
            } else {
                inQuotes = false;
                ++i;
            }
            continue;
        }
        if (c == delimiter) {
            ConsumeUpTo(i + 1);
            return token;
        }
        if (c == ';') break;
        if (c == '"') {
            inQuotes = true;
            ++i;
        } else if (c == '$') {
            int code = 0;
            int digits = 0;
            while (digits < 2 && i + 1 + digits < work_.size()) {
                const int digit = HexDigitValue(work_[i + 1 + digits]);
                if (digit < 0) break;
                code = code * 16 + digit;
                ++digits;
            }
            token += static_cast<char>(code);
            i += 1 + digits;
        } else {
            if (!IsBlank(c)) token += c;
            ++i;
        }
    }
    next_ = work_.size();
    return token;
}

}  // namespace corvane
