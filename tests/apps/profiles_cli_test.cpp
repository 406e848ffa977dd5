// `corvane profiles` run as a user runs it, on profile folders in temporary
// application-data folders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace corvane {
namespace {

class ProfilesCli : public ::testing::Test {
protected:
    // Runs `corvane profiles ARGS` with APPDATA set to `appData`.
    ProcessResult Run(const std::string& appData, const std::vector<std::string>& args,
                      const std::string& input = "") {
        return RunTool(appData, "profiles", args, input);
    }

    ProcessResult RunTool(const std::string& appData, const char* subcommand, const std::vector<std::string>& args,
                          const std::string& input = "") {
        std::string command = "APPDATA=" + ShellQuote(appData) + " LC_ALL=C " + ShellQuote(CORVANE_TOOL);
        command.append(" ").append(subcommand);
        for (const std::string& arg : args) command.append(" ").append(ShellQuote(arg));
        return RunShell(command, input);
    }

    std::string CommonFile(const std::string& appData) const {
        return appData + "/Tarnwell/Corvane for Adobe Premiere/Corvane Common Settings.ini";
    }

    TempFolder folder_;
};

TEST_F(ProfilesCli, ExportAndImportRoundTripAList) {
    const std::string home = folder_.Path("home");
    const std::string other = folder_.Path("other");
    ASSERT_EQ(Run(home, {"save", "Webcam", "--luma", "6", "--color", "24", "--spot", "6", "--sharp", "0.75",
                         "--dynamic"}).exit, 0);
    ASSERT_EQ(Run(home, {"save", "Old tapes", "--luma", "18", "--color", "30", "--spot", "4", "--sharp", "1.5",
                         "--vhs", "--advanced"}).exit, 0);
    ASSERT_EQ(Run(home, {"save", "Über \"q\" $41"}).exit, 0);
    const ProcessResult before = Run(home, {"--json", "list"});
    ASSERT_EQ(before.exit, 0) << before.err;

    const std::string exported = folder_.Path("exported.ini");
    ASSERT_EQ(Run(home, {"export", exported}).exit, 0);
    ASSERT_EQ(Run(other, {"import", exported}).exit, 0);
    const ProcessResult after = Run(other, {"--json", "list"});
    EXPECT_EQ(after.out, before.out);
    // The imported list was sorted, as the original was on reading.
    EXPECT_EQ(Run(other, {"list"}).out, "Old tapes\nWebcam\n\xC3\x9C" "ber \"q\" $41\n");
    EXPECT_EQ(ReadBytes(CommonFile(other)), ReadBytes(CommonFile(home)));

    // One profile alone.
    const std::string one = folder_.Path("one.ini");
    ASSERT_EQ(Run(home, {"export", one, "Webcam"}).exit, 0);
    EXPECT_EQ(Run(home, {"--file", one, "list"}).out, "Webcam\n");
    EXPECT_EQ(Run(home, {"--file", one, "show", "Webcam"}).out,
              "LuminanceLevel=6\nLuminanceSmouth=10\nColorLevel=24\nColorSmouth=10\nSpotSize=6\nSharp=0.75\n"
              "VHSDeNoise=0\nDynamicDeNoise=1\nAdvancedSettings=0\n");
}

// A saved profile starts from a new instance's settings: the default
// settings file. --no-NAME turns off a switch that file turned on.
TEST_F(ProfilesCli, SwitchesTurnOffWhatTheDefaultSettingsTurnedOn) {
    const std::string storedOn =
        "LuminanceLevel=12\r\nLuminanceSmouth=10\r\nColorLevel=30\r\nColorSmouth=10\r\nSpotSize=3\r\n"
        "Sharp=1.5\r\nVHSDeNoise=1\r\nDynamicDeNoise=1\r\nAdvancedSettings=1\r\n";
    const auto Shown = [](std::string text) {  // as `show` prints it
        for (size_t at; (at = text.find('\r')) != std::string::npos;) text.erase(at, 1);
        return text;
    };

    const std::string home = folder_.Path("home");
    folder_.Write("home/Tarnwell/Corvane for Adobe Premiere/Corvane Default Settings.ini",
                  "[common]\r\nFormat=\"CorvaneFilter\"\r\n[Corvane Default Settings]\r\n" + storedOn);
    ASSERT_EQ(Run(home, {"save", "On"}).exit, 0);
    ASSERT_EQ(Run(home, {"save", "Off", "--no-vhs", "--no-dynamic", "--no-advanced"}).exit, 0);
    std::string off = storedOn;
    for (const char* field : {"VHSDeNoise=", "DynamicDeNoise=", "AdvancedSettings="})
        off[off.find(field) + std::strlen(field)] = '0';
    EXPECT_EQ(Run(home, {"show", "On"}).out, Shown(storedOn));
    EXPECT_EQ(Run(home, {"show", "Off"}).out, Shown(off));
    EXPECT_NE(Run(home, {"save", "Bad", "--no-luma"}).exit, 0);  // numbers have no off
}

TEST_F(ProfilesCli, JsonOutputParses) {
    if (std::system("python3 -c '' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not available";
    const std::string file = folder_.Write("odd names.ini",
                                           "[common]\r\nFormat=CorvaneFilter\r\n"
                                           "[back\\slash \"quote\" tab\there \xE9 latin1]\r\nSharp=\"1,25\"\r\n"
                                           "[Webcam]\r\nLuminanceLevel=6\r\nVHSDeNoise=1\r\n");
    const ProcessResult json = Run(folder_.Root(), {"--file", file, "--json", "list"});
    ASSERT_EQ(json.exit, 0) << json.err;
    const std::string check =
        "import json, sys\n"
        "d = json.load(open(sys.argv[1]))\n"
        "assert [p['name'] for p in d] == ['Webcam', 'back\\\\slash \"quote\" tab\\there \\u00e9 latin1'], d\n"
        "keys = ['name', 'LuminanceLevel', 'LuminanceSmouth', 'ColorLevel', 'ColorSmouth', 'SpotSize', 'Sharp',\n"
        "        'VHSDeNoise', 'DynamicDeNoise', 'AdvancedSettings']\n"
        "assert all(list(p) == keys for p in d), d\n"
        "assert d[0]['LuminanceLevel'] == 6 and d[0]['VHSDeNoise'] == 1 and d[0]['SpotSize'] == 0, d\n"
        "assert d[1]['Sharp'] == 1.25 and d[1]['AdvancedSettings'] == 1, d\n";
    const std::string script = folder_.Write("check.py", check);
    const std::string output = folder_.Write("out.json", json.out);
    const ProcessResult parsed = RunShell("python3 " + ShellQuote(script) + " " + ShellQuote(output));
    EXPECT_EQ(parsed.exit, 0) << parsed.err << json.out;

    const std::string emptyOutput = folder_.Write("empty.json", Run(folder_.Path("none"), {"--json", "list"}).out);
    EXPECT_EQ(RunShell("python3 -c 'import json,sys; assert json.load(open(sys.argv[1])) == []' " +
                      ShellQuote(emptyOutput)).exit, 0);
}

TEST_F(ProfilesCli, AsksBeforeReplacingAndKeepsTheFileOnNo) {
    const std::string home = folder_.Path("home");
    ASSERT_EQ(Run(home, {"save", "Tapes", "--luma", "10"}).exit, 0);
    ASSERT_EQ(Run(home, {"save", "Webcam"}).exit, 0);
    const std::string before = ReadBytes(CommonFile(home));

    struct Refused {
        std::vector<std::string> args;
        std::string input;
    };
    const Refused refused[] = {
        {{"--no", "save", "Tapes", "--luma", "30"}, ""},
        {{"save", "Tapes", "--luma", "30"}, "n\n"},
        {{"save", "Tapes", "--luma", "30"}, ""},  // no answer at all is No
        {{"--no", "rename", "Webcam", "Tapes"}, ""},
        {{"--no", "import", CommonFile(home)}, ""},  // kept entries are no failure
    };
    for (const Refused& r : refused) {
        const ProcessResult result = Run(home, r.args, r.input);
        EXPECT_NE(result.err.find("Profile Name: \"Tapes\". Such profile already exist."), std::string::npos)
            << result.err;
        EXPECT_EQ(ReadBytes(CommonFile(home)), before);
    }

    EXPECT_EQ(Run(home, {"save", "Tapes", "--luma", "30"}, "yes\n").exit, 0);
    EXPECT_EQ(Run(home, {"show", "Tapes"}).out.rfind("LuminanceLevel=30\n", 0), 0u);
    // Taking another profile's name replaces that one; the list keeps one Tapes.
    EXPECT_EQ(Run(home, {"--yes", "rename", "Webcam", "Tapes"}).exit, 0);
    EXPECT_EQ(Run(home, {"list"}).out, "Tapes\n");
    EXPECT_EQ(Run(home, {"show", "Tapes"}).out.rfind("LuminanceLevel=20\n", 0), 0u);
}

TEST_F(ProfilesCli, RefusesWithOneLineErrorsAndExitCodes) {
    const std::string home = folder_.Path("home");
    ASSERT_EQ(Run(home, {"save", "Tapes"}).exit, 0);
    const std::string before = ReadBytes(CommonFile(home));
    struct ErrorCase {
        std::vector<std::string> args;
        int exit;
        std::string message;
    };
    const ErrorCase cases[] = {
        {{"save", "a]b"}, 1, "cannot hold \"]\""},
        {{"save", "a;b"}, 1, "cannot hold \";\""},
        {{"save", "common"}, 1, "reserved"},
        {{"save", ""}, 1, "cannot be empty"},
        {{"save", "two\nlines"}, 1, "line break"},
        {{"save", std::string("x\x1A")}, 1, "code 26"},
        {{"rename", "Tapes", "a]b"}, 1, "cannot hold \"]\""},
        {{"save", "x", "--luma", "12.5"}, 1, "whole"},
        {{"save", "x", "--spot", "0"}, 1, "spot size"},
        {{"save", "x", "--sharp", "3"}, 2, "--sharp"},
        {{"show", "tapes"}, 1, "no profile named 'tapes'"},
        {{"delete", "nope"}, 1, "no profile named 'nope'"},
        {{"rename", "nope", "x"}, 1, "no profile named 'nope'"},
        {{"export", "/nonexistent-folder/x.ini", "nope"}, 1, "no profile named 'nope'"},
        {{"import", "/nonexistent-folder/x.ini"}, 1, "does not exist"},
        {{"frobnicate"}, 2, "unknown action"},
        {{}, 2, "missing action"},
        {{"show"}, 2, "wrong number of arguments"},
        {{"list", "--luma", "3"}, 2, "apply to 'save' only"},
        {{"list", "--bogus"}, 2, "unknown option '--bogus'"},
    };
    for (const ErrorCase& c : cases) {
        std::string shown;
        for (const std::string& arg : c.args) shown += arg + " ";
        SCOPED_TRACE(shown);
        const ProcessResult result = Run(home, c.args);
        EXPECT_EQ(result.exit, c.exit);
        ASSERT_EQ(result.err.rfind("corvane profiles: ", 0), 0u) << result.err;
        const std::string firstLine = result.err.substr(0, result.err.find('\n'));
        EXPECT_NE(firstLine.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(ReadBytes(CommonFile(home)), before);
    }

    // A file of another format is neither changed nor taken for an empty list.
    const std::string foreign = folder_.Write("foreign.ini", "[common]\r\nFormat=Other\r\n");
    const ProcessResult result = Run(home, {"--file", foreign, "save", "x"});
    EXPECT_EQ(result.exit, 1);
    EXPECT_NE(result.err.find("not a Corvane profile file"), std::string::npos);
    EXPECT_EQ(ReadBytes(foreign), "[common]\r\nFormat=Other\r\n");
}

// `corvane denoise --profile NAME` takes its starting settings from the
// common settings file; a name that is not there stops it before any frame.
TEST_F(ProfilesCli, DenoiseRefusesAProfileThatIsNotStored) {
    const std::string home = folder_.Path("home");
    ASSERT_EQ(Run(home, {"save", "Tapes"}).exit, 0);
    const std::string frames = folder_.Write("frames.bgra", "");
    const ProcessResult result = RunTool(home, "denoise",
                                  {"--raw", "--size", "2x2", "--profile", "tapes", frames, folder_.Path("out.bgra")});
    EXPECT_NE(result.exit, 0);
    EXPECT_NE(result.err.find("no profile named 'tapes'"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace corvane
