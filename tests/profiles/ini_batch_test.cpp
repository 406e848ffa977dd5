// The INI reader: line splitting, headers, entries, quotes, escapes, comments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "profiles/ini_batch.h"
#include "tests/support/temp_folder.h"

namespace corvane {
namespace {

struct LineCase {
    std::string line;
    bool isEntry;
    std::string key;                  // entries only
    std::vector<std::string> values;  // entries only
    std::string section;              // the section after the line ("old" = unchanged)
};

// Lines as they stand in a file, parsed with quote processing on, after a
// header [old] set the section.
TEST(IniReader, ParsesEveryKindOfLineWithQuotesOn) {
    // A single 0xA0 byte, which TrimBlanks counts as a blank like space and tab.
    const std::string nbsp = "\xA0";
    // Reading the cases: a ";" outside quotes cuts the line, blanks inside a key are dropped and
    // values are trimmed; inside quotes ";", "," and "$" are plain text and a doubled quote gives
    // one quote; outside quotes "$" with up to two hex digits gives one byte, and "$" with no
    // digit gives a zero byte followed by the rest, as in "a=$g"; a header needs its closing
    // bracket before any ";", and its text is kept untrimmed.
    const std::vector<LineCase> cases = {
        {"", false, "", {}, "old"},
        {" \t" + nbsp + " ", false, "", {}, "old"},
        {"; a note", false, "", {}, "old"},
        {"  [common]  ", false, "", {}, "common"},
        {"[ My set ] extra", false, "", {}, " My set "},
        {"[broken", false, "", {}, "old"},
        {"[]", false, "", {}, ""},
        {"[a;b]", false, "", {}, "old"},  // the comment leaves "[a"
        {"LuminanceLevel=\"10\"", true, "LuminanceLevel", {"10"}, "old"},
        {"Luminance Level = 10 ; note", true, "LuminanceLevel", {"10"}, "old"},
        {"Sharp=\"1,5\"", true, "Sharp", {"1,5"}, "old"},
        {"Sharp=1,5", true, "Sharp", {"1", "5"}, "old"},
        {"a=1,,2", true, "a", {"1", "", "2"}, "old"},
        {"a=1, ", true, "a", {"1"}, "old"},
        {"a=", true, "a", {}, "old"},
        {"alone", true, "alone", {}, "old"},
        {"=x", true, "", {"x"}, "old"},
        {"a=\"x;y\"", true, "a", {"x;y"}, "old"},
        {"a=x;y", true, "a", {"x"}, "old"},
        {"a=\"say \"\"hi\"\"\"", true, "a", {"say \"hi\""}, "old"},
        {"a=\"open;rest", true, "a", {"open"}, "old"},
        {"a=$41$4a", true, "a", {"AJ"}, "old"},
        {"a=\"$41\"", true, "a", {"$41"}, "old"},
        {"a=$", true, "a", {std::string(1, '\0')}, "old"},
        {"a=$4", true, "a", {"\x04"}, "old"},
        {"a=$414", true, "a", {"A4"}, "old"},  // at most two digits
        {"a=$g", true, "a", {std::string(1, '\0') + "g"}, "old"},
        {"a=$3B", true, "a", {";"}, "old"},      // an escaped ";" is not looked at again
        {"a=$2C$3d", true, "a", {",="}, "old"},  // nor an escaped delimiter
        {"a=\"x, y\",\" z \"", true, "a", {"x, y", " z "}, "old"},
        {"\"k=1\"=v", true, "k=1", {"v"}, "old"},
        {"a=\"x\"y\"z\"", true, "a", {"xyz"}, "old"},
        {"\xEF\xBB\xBF[common]", true, "\xEF\xBB\xBF[common]", {}, "old"},  // no byte-order mark
    };
    IniReader ini;
    ini.Quoted = true;
    for (const LineCase& c : cases) {
        SCOPED_TRACE("line: " + c.line);
        // Section and Key are reset before each line so the checks can tell whether ParseLine
        // changed them.
        ini.Section = "old";
        ini.Key = "stale";
        ini.Line = c.line;
        const std::string trimmed = TrimBlanks(c.line);
        // Key is checked to stay unchanged only for blank and comment lines, not for header lines.
        const bool stale = trimmed.empty() || trimmed[0] == ';';
        EXPECT_EQ(ini.ParseLine(), c.isEntry);
        EXPECT_EQ(ini.Section, c.section);
        if (c.isEntry) {
            EXPECT_EQ(ini.Key, c.key);
            // ValueCount is the number of values; Values may hold more slots left from earlier
            // lines.
            ASSERT_EQ(ini.ValueCount, static_cast<int32_t>(c.values.size()));
            for (std::size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(ini.Values[i], c.values[i]) << i;
        } else if (stale) {
            EXPECT_EQ(ini.Key, "stale");  // blank and comment lines change nothing
        }
    }
}

// With Quoted left off, quotes and "$" stay as written and only commas split, so the first line
// gives the two values below.
TEST(IniReader, WithoutQuotesOnlyTrimsAndSplits) {
    IniReader ini;
    ini.Line = "  Sharp = \"1,5\" $41 ; note";
    ASSERT_TRUE(ini.ParseLine());
    EXPECT_EQ(ini.Key, "Sharp");
    ASSERT_EQ(ini.ValueCount, 2);
    EXPECT_EQ(ini.Values[0], "\"1");
    EXPECT_EQ(ini.Values[1], "5\" $41");

    ini.Line = "a=\"x;y\"";  // the first ";" starts the comment, quotes or not
    ASSERT_TRUE(ini.ParseLine());
    ASSERT_EQ(ini.ValueCount, 1);
    EXPECT_EQ(ini.Values[0], "\"x");
}

// Nine values need two steps of eight slots, so Values grows to 16; the next line with one value
// keeps all 16 slots, and ValueCount alone tells how many are current.
TEST(IniReader, ValueStorageGrowsByEightAndIsReused) {
    IniReader ini;
    ini.Quoted = true;
    ini.Line = "a=1,2,3,4,5,6,7,8,9";
    ASSERT_TRUE(ini.ParseLine());
    EXPECT_EQ(ini.ValueCount, 9);
    EXPECT_EQ(ini.Values.size(), 16u);
    EXPECT_EQ(ini.Values[8], "9");
    ini.Line = "b=x";
    ASSERT_TRUE(ini.ParseLine());
    EXPECT_EQ(ini.ValueCount, 1);
    EXPECT_EQ(ini.Values.size(), 16u);
    EXPECT_EQ(ini.Values[0], "x");
}

TEST(TrimBlanks, RemovesSpaceTabAndNoBreakSpaceAtBothEnds) {
    EXPECT_EQ(TrimBlanks(" \t\xA0 a b\xA0\t "), "a b");
    EXPECT_EQ(TrimBlanks("\n a \r"), "\n a \r");  // line breaks are no blanks
    EXPECT_EQ(TrimBlanks(" \t "), "");
}

struct ReadCase {
    std::string name;
    std::string bytes;
    LineEnds ends;
    std::vector<std::string> lines;
};

// Opens the file with the given line-end rule and collects every line; the extra ReadLine checks
// that the end is sticky.
std::vector<std::string> ReadAll(const std::string& path, LineEnds ends) {
    IniReader ini(ends);
    ini.Open(path);
    std::vector<std::string> lines;
    while (ini.ReadLine()) lines.push_back(ini.Line);
    EXPECT_FALSE(ini.ReadLine());  // stays at the end
    return lines;
}

TEST(IniReader, SplitsLinesAtEachKindOfLineEnd) {
    const auto any = LineEnds::AnyBreak;
    const auto cr = LineEnds::CarriageReturnOnly;
    // Under AnyBreak, CR LF counts as one end while a lone CR or LF each end a line, so
    // "a\r\n\nb\r\rc" gives a, empty, b, empty, c. Under CarriageReturnOnly only CR and CR LF end
    // a line and a bare LF stays in the text. Code 26 stops reading in both, even in mid-line.
    const std::vector<ReadCase> cases = {
        {"crlf", "a\r\nb\r\n", any, {"a", "b"}},
        {"lf", "a\nb\n", any, {"a", "b"}},
        {"lone cr", "a\rb\r", any, {"a", "b"}},
        {"mixed", "a\r\n\nb\r\rc", any, {"a", "", "b", "", "c"}},
        {"no end on last line", "a\r\nlast", any, {"a", "last"}},
        {"empty file", "", any, {}},
        {"only a line end", "\r\n", any, {""}},
        {"code 26 ends the file", "a\r\nb\x1A" "c\r\nd\r\n", any, {"a", "b"}},
        {"code 26 at a line start", "a\r\n\x1A" "b", any, {"a"}},
        {"cr lf in the 32-bit build", "a\r\nb\r\n", cr, {"a", "b"}},
        {"lf in the 32-bit build", "a\nb\n", cr, {"a\nb\n"}},
        {"lf after cr lf in the 32-bit build", "a\r\n\nb\r", cr, {"a", "\nb"}},
        {"code 26 in the 32-bit build", "a\nb\x1A" "c", cr, {"a\nb"}},
    };
    TempFolder folder;
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.Write("lines.ini", c.bytes);
        EXPECT_EQ(ReadAll(path, c.ends), c.lines);
    }
}

// Files with LF line ends read line by line in the 64-bit build and as one
// line in the 32-bit build; files the system writes (CR LF) read the same in both.
TEST(IniReader, ReadsWithTheLineEndsOfTheBuild) {
    TempFolder folder;
    const std::string lf = folder.Write("lf.ini", "a\nb\n");
    const std::string crlf = folder.Write("crlf.ini", "a\r\nb\r\n");
#if defined(__i386__)
    EXPECT_EQ(ReadAll(lf, kBuildLineEnds), (std::vector<std::string>{"a\nb\n"}));
#else
    EXPECT_EQ(ReadAll(lf, kBuildLineEnds), (std::vector<std::string>{"a", "b"}));
#endif
    EXPECT_EQ(ReadAll(crlf, kBuildLineEnds), (std::vector<std::string>{"a", "b"}));
    // A default-built reader uses the build's line ends: its first line matches what
    // kBuildLineEnds gives.
    IniReader ini;
    ini.Open(lf);
    ASSERT_TRUE(ini.ReadLine());
    EXPECT_EQ(ini.Line, ReadAll(lf, kBuildLineEnds).front());
}

TEST(IniReader, MissingFileOrEmptyNameYieldsNoLines) {
    TempFolder folder;
    IniReader ini;
    // Neither a missing file nor an empty name makes Open fail visibly; ReadLine just reports no
    // line.
    ini.Open(folder.Path("missing.ini"));
    EXPECT_FALSE(ini.ReadLine());
    ini.Open("");
    EXPECT_FALSE(ini.ReadLine());
}

TEST(IniReader, OpenStartsWithoutSectionAndSectionsCarryAcrossLines) {
    TempFolder folder;
    // "[two" lacks its bracket, so b stays in section one; the blank line before c changes
    // nothing.
    const std::string path = folder.Write("s.ini", "[one]\r\na=1\r\n[two\r\nb=2\r\n[three]\r\n\r\nc=3\r\n");
    IniReader ini;
    ini.Quoted = true;
    ini.Section = "left over";
    // Open clears the section left from before.
    ini.Open(path);
    EXPECT_EQ(ini.Section, "");
    std::vector<std::string> seen;
    while (ini.ReadLine()) {
        if (ini.ParseLine()) seen.push_back(ini.Section + ":" + ini.Key);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"one:a", "one:b", "three:c"}));
}

}  // namespace
}  // namespace corvane
