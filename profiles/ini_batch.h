// IniReader: a small forward-only reader for INI-style text files. It reads a
// file one line at a time and splits each line into a section header or a key
// with a list of values; it keeps no table of the file, so the caller picks
// out what it wants as the lines go by. Text is 8-bit, no byte-order mark.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace corvane {

// How lines end. The 64-bit deliverable ends a line at CR LF, a lone LF or a
// lone CR; the 32-bit one only at CR (an LF right after it is skipped), so a
// lone LF stays in the line there. Both stop at the character with code 26.
enum class LineEnds { AnyBreak, CarriageReturnOnly };

#if defined(__i386__)
inline constexpr LineEnds kBuildLineEnds = LineEnds::CarriageReturnOnly;
#else
inline constexpr LineEnds kBuildLineEnds = LineEnds::AnyBreak;
#endif

// Removes blanks (space, tab, no-break space 160) from both ends.
std::string TrimBlanks(const std::string& text);

class IniReader {
public:
    explicit IniReader(LineEnds lineEnds = kBuildLineEnds) : lineEnds_(lineEnds) {}
    ~IniReader();
    IniReader(const IniReader&) = delete;
    IniReader& operator=(const IniReader&) = delete;

    // Closes any open file, then opens `fileName` read-only. An empty name, a
    // missing file or anything but a regular file (a pipe, a device) opens
    // nothing, so reading yields no lines; opening never waits. A file that
    // exists but cannot be opened throws std::runtime_error.
    void Open(const std::string& fileName);
    // Reads the next line, without its line end, into `Line`. False at the
    // end (or with nothing open). A read error throws std::runtime_error.
    bool ReadLine();
    // Parses `Line`. True only for an entry line (a key with or without
    // values); a header line updates `Section`.
    bool ParseLine();

    std::string Section;              // name of the last valid header; empty before the first
    std::string Key;                  // key of the last entry line
    std::vector<std::string> Values;  // values of the last entry line; the first ValueCount count
    int32_t ValueCount = 0;
    std::string Line;                 // raw text of the last line read
    bool Quoted = false;              // quotes, "$" escapes and blank removal on

private:
    void Close();
    void StripComment();
    std::string NextToken(char delimiter);
    std::string NextQuotedToken(char delimiter);
    void ConsumeUpTo(std::size_t end);
    void AddValue(std::string value);

    LineEnds lineEnds_;
    std::FILE* file_ = nullptr;
    std::string fileName_;
    std::string work_;      // the current line, trimmed and without its comment
    std::size_t next_ = 0;  // where the part that ParseLine has not consumed yet starts
};

}  // namespace corvane
