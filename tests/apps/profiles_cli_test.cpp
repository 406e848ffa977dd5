// `corvane profiles` run as a user runs it, on profile folders in temporary
// application-data folders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace corvane {
namespace {

// Each test gets its own temporary folder, and every tool run is a child shell process whose
// APPDATA points at a folder the test chooses, so runs given different folders see separate
// profile stores.
class ProfilesCli : public ::testing::Test {
protected:
    // Runs `corvane profiles ARGS` with APPDATA set to `appData`.
    ProcessResult Run(const std::string& appData, const std::vector<std::string>& args,
                      const std::string& input = "") {
        // `input` becomes the child's standard input, which is how tests answer the question asked
        // before a profile is replaced.
        return RunTool(appData, "profiles", args, input);
    }

    ProcessResult RunTool(const std::string& appData, const char* subcommand, const std::vector<std::string>& args,
                          const std::string& input = "") {
        // LC_ALL=C fixes the locale, so messages compared byte for byte do not depend on the
        // machine running the test.
        std::string command = "APPDATA=" + ShellQuote(appData) + " LC_ALL=C " + ShellQuote(CORVANE_TOOL);
        command.append(" ").append(subcommand);
        // Each argument is quoted on its own, so names with spaces, quotes, '$' or a line break
        // reach the tool as single arguments.
        for (const std::string& arg : args) command.append(" ").append(ShellQuote(arg));
        return RunShell(command, input);
    }

    // The store that profile commands use when no --file is given; tests compare its bytes before
    // and after a command to show that a refused command left it untouched.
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
    // The JSON list is captured, not the plain one, so every field of every profile is compared
    // after the round trip, not only the names.
    const ProcessResult before = Run(home, {"--json", "list"});
    ASSERT_EQ(before.exit, 0) << before.err;

    const std::string exported = folder_.Path("exported.ini");
    ASSERT_EQ(Run(home, {"export", exported}).exit, 0);
    ASSERT_EQ(Run(other, {"import", exported}).exit, 0);
    const ProcessResult after = Run(other, {"--json", "list"});
    EXPECT_EQ(after.out, before.out);
    // The imported list was sorted, as the original was on reading.
    EXPECT_EQ(Run(other, {"list"}).out, "Old tapes\nWebcam\n\xC3\x9C" "ber \"q\" $41\n");
    // The imported store must match the exported one byte for byte, so import writes sections in
    // the same order and form as the saves did.
    EXPECT_EQ(ReadBytes(CommonFile(other)), ReadBytes(CommonFile(home)));

    // One profile alone.
    const std::string one = folder_.Path("one.ini");
    // Exporting with a name writes that profile only; --file then points list and show at the
    // exported file instead of the store.
    ASSERT_EQ(Run(home, {"export", one, "Webcam"}).exit, 0);
    EXPECT_EQ(Run(home, {"--file", one, "list"}).out, "Webcam\n");
    // Fields not given to save come from the start values; DynamicDeNoise is 1 because Webcam was
    // saved with --dynamic.
    EXPECT_EQ(Run(home, {"--file", one, "show", "Webcam"}).out,
              "LuminanceLevel=6\nLuminanceSmouth=10\nColorLevel=24\nColorSmouth=10\nSpotSize=6\nSharp=0.75\n"
              "VHSDeNoise=0\nDynamicDeNoise=1\nAdvancedSettings=0\n");
}

// A saved profile starts from a new instance's settings: the default
// settings file. --no-NAME turns off a switch that file turned on.
TEST_F(ProfilesCli, SwitchesTurnOffWhatTheDefaultSettingsTurnedOn) {
    // The stored settings use CRLF line ends, as the file holds them, and turn all three switches
    // on so that each --no- option can be seen turning one off.
    const std::string storedOn =
        "LuminanceLevel=12\r\nLuminanceSmouth=10\r\nColorLevel=30\r\nColorSmouth=10\r\nSpotSize=3\r\n"
        "Sharp=1.5\r\nVHSDeNoise=1\r\nDynamicDeNoise=1\r\nAdvancedSettings=1\r\n";
    // show prints '\n' line ends only, so each '\r' is dropped from the expected text.
    const auto Shown = [](std::string text) {  // as `show` prints it
        for (size_t at; (at = text.find('\r')) != std::string::npos;) text.erase(at, 1);
        return text;
    };

    const std::string home = folder_.Path("home");
    // The default settings file is written into the home folder's profile folder before any save,
    // so saves start from its values.
    folder_.Write("home/Tarnwell/Corvane for Adobe Premiere/Corvane Default Settings.ini",
                  "[common]\r\nFormat=\"CorvaneFilter\"\r\n[Corvane Default Settings]\r\n" + storedOn);
    // Saved with no options, "On" must hold exactly the default file's values.
    ASSERT_EQ(Run(home, {"save", "On"}).exit, 0);
    ASSERT_EQ(Run(home, {"save", "Off", "--no-vhs", "--no-dynamic", "--no-advanced"}).exit, 0);
    // The expected "Off" text replaces the digit after each of the three switch names, e.g.
    // "VHSDeNoise=1" becomes "VHSDeNoise=0"; the six number fields stay as the defaults.
    std::string off = storedOn;
    for (const char* field : {"VHSDeNoise=", "DynamicDeNoise=", "AdvancedSettings="})
        off[off.find(field) + std::strlen(field)] = '0';
    EXPECT_EQ(Run(home, {"show", "On"}).out, Shown(storedOn));
    EXPECT_EQ(Run(home, {"show", "Off"}).out, Shown(off));
    EXPECT_NE(Run(home, {"save", "Bad", "--no-luma"}).exit, 0);  // numbers have no off
}

TEST_F(ProfilesCli, JsonOutputParses) {
    // The output is checked with a real JSON parser, so the test needs python3.
    if (std::system("python3 -c '' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not available";
    const std::string file = folder_.Write("odd names.ini",
                                           "[common]\r\nFormat=CorvaneFilter\r\n"
                                           "[back\\slash \"quote\" tab\there \xE9 latin1]\r\nSharp=\"1,25\"\r\n"
                                           "[Webcam]\r\nLuminanceLevel=6\r\nVHSDeNoise=1\r\n");
    // APPDATA is the temporary root, which holds no store, so only the --file file is read.
    const ProcessResult json = Run(folder_.Root(), {"--file", file, "--json", "list"});
    ASSERT_EQ(json.exit, 0) << json.err;
    // The script checks that names come out sorted, that every profile has the same keys in the
    // same order, and that a field missing from a section reads as 0 (Webcam's SpotSize).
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

    // A folder that does not exist has no profiles and must still give a valid empty JSON array,
    // not empty output.
    const std::string emptyOutput = folder_.Write("empty.json", Run(folder_.Path("none"), {"--json", "list"}).out);
    EXPECT_EQ(RunShell("python3 -c 'import json,sys; assert json.load(open(sys.argv[1])) == []' " +
                      ShellQuote(emptyOutput)).exit, 0);
}

TEST_F(ProfilesCli, AsksBeforeReplacingAndKeepsTheFileOnNo) {
    const std::string home = folder_.Path("home");
    ASSERT_EQ(Run(home, {"save", "Tapes", "--luma", "10"}).exit, 0);
    ASSERT_EQ(Run(home, {"save", "Webcam"}).exit, 0);
    // Every refused attempt below must leave these exact bytes.
    const std::string before = ReadBytes(CommonFile(home));

    struct Refused {
        std::vector<std::string> args;
        std::string input;
    };
    // Each case would overwrite Tapes: --no answers No, "n" is typed, end of input counts as No,
    // rename targets an existing name, and importing the store into itself meets its own names.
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

    // Answering "yes" lets the save replace Tapes; show's first line then holds the new luma.
    EXPECT_EQ(Run(home, {"save", "Tapes", "--luma", "30"}, "yes\n").exit, 0);
    EXPECT_EQ(Run(home, {"show", "Tapes"}).out.rfind("LuminanceLevel=30\n", 0), 0u);
    // Taking another profile's name replaces that one; the list keeps one Tapes.
    EXPECT_EQ(Run(home, {"--yes", "rename", "Webcam", "Tapes"}).exit, 0);
    EXPECT_EQ(Run(home, {"list"}).out, "Tapes\n");
    // Webcam was saved without --luma, so it holds the start value 20; seeing 20 under Tapes
    // proves the renamed profile, not the old Tapes, is the one kept.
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
    // Refused values and missing profiles exit 1; usage errors (unknown action or option, wrong
    // argument count, an option for another action) exit 2, as does --sharp 3; "show tapes" fails
    // although "Tapes" exists, so lookup is case-sensitive.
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
        // ASSERT ends the test at the first message without the prefix, since its first line would
        // not be the error itself.
        ASSERT_EQ(result.err.rfind("corvane profiles: ", 0), 0u) << result.err;
        // Only the first line is searched, so each message must be stated there.
        const std::string firstLine = result.err.substr(0, result.err.find('\n'));
        EXPECT_NE(firstLine.find(c.message), std::string::npos) << result.err;
        // No case, of either exit code, may touch the store.
        EXPECT_EQ(ReadBytes(CommonFile(home)), before);
    }

}

// A file that is no profile file (notes, another program's INI file, a pipe)
// is never replaced; notes list as no profiles with a note, another format or
// a pipe is an error of one line. Nothing waits on the pipe.
TEST_F(ProfilesCli, LeavesWhatIsNoProfileFileAsItIs) {
    const std::string home = folder_.Path("home");
    const std::string profiles = folder_.Path("profiles.ini");
    // profiles.ini holds Tapes and serves as the source for import and the target store for export
    // in the cases below.
    ASSERT_EQ(Run(home, {"--file", profiles, "save", "Tapes"}).exit, 0);
    const std::string fifo = folder_.Path("pipe.ini");
    // Opening a FIFO for reading blocks until a writer appears; the test expects a refusal without
    // any wait.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Foreign {
        std::string path, content, problem;
        int listExit;
    };
    // listExit: notes are listed as empty with exit 0, while another program's format and the pipe
    // exit 1.
    const Foreign files[] = {
        {folder_.Write("notes.txt", "milk, eggs\n"), "milk, eggs\n", "is not a Corvane profile file", 0},
        {folder_.Write("other.ini", "[common]\r\nFormat=Other\r\n"), "[common]\r\nFormat=Other\r\n",
         "is not a Corvane profile file", 1},
        {fifo, "", "is not a regular file", 1},
    };
    for (const Foreign& f : files) {
        SCOPED_TRACE(f.path);
        // Each change uses the foreign file as the store, as an import source or as an export
        // target; args[2] is the action, named in the trace.
        const std::vector<std::vector<std::string>> changes = {
            {"--file", f.path, "save", "X"},   {"--file", f.path, "rename", "Tapes", "Y"},
            {"--file", f.path, "delete", "Tapes"}, {"--file", f.path, "import", profiles},
            {"--file", profiles, "export", f.path}, {"--file", profiles, "import", f.path},
        };
        for (const std::vector<std::string>& args : changes) {
            SCOPED_TRACE(args[2]);
            const ProcessResult result = Run(home, args);
            EXPECT_EQ(result.exit, 1);
            EXPECT_NE(result.err.find(f.problem), std::string::npos) << result.err;
            // Exactly one newline on stderr: the error is one line.
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
            // A FIFO cannot be read back without blocking, so only regular files are compared with
            // their old content.
            if (f.path != fifo) {
                EXPECT_EQ(ReadBytes(f.path), f.content);
            }
        }
        const ProcessResult list = Run(home, {"--file", f.path, "list"});
        EXPECT_EQ(list.exit, f.listExit);
        EXPECT_EQ(list.out, "");
        EXPECT_NE(list.err.find(f.problem), std::string::npos) << list.err;
        EXPECT_EQ(std::count(list.err.begin(), list.err.end(), '\n'), 1) << list.err;
    }
    // An empty file is a new one.
    const std::string empty = folder_.Write("empty.ini", "");
    // A file of zero bytes is taken as a new store, not as a foreign file.
    EXPECT_EQ(Run(home, {"--file", empty, "save", "X"}).exit, 0);
    EXPECT_EQ(Run(home, {"--file", empty, "list"}).out, "X\n");
}

// A file of profile sections without the common section (or with a header
// that a byte-order mark hides) lists its profiles, and a change rewrites it
// with the format tag.
TEST_F(ProfilesCli, ReadsAndRewritesProfilesWithoutTheTag) {
    const std::string home = folder_.Path("home");
    const std::string files[] = {
        folder_.Write("untagged.ini", "[Tapes]\r\nSpotSize=2\r\n"),
        folder_.Write("bom.ini", "\xEF\xBB\xBF[common]\r\nFormat=\"CorvaneFilter\"\r\n[Tapes]\r\nSpotSize=2\r\n"),
    };
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const ProcessResult list = Run(home, {"--file", file, "list"});
        EXPECT_EQ(list.exit, 0) << list.err;
        EXPECT_EQ(list.out, "Tapes\n");
        EXPECT_EQ(list.err, "");
        ASSERT_EQ(Run(home, {"--file", file, "save", "Webcam"}).exit, 0);
        // The rewritten file starts with the tagged common section and a blank line before Tapes;
        // the byte-order mark is gone.
        EXPECT_EQ(ReadBytes(file).rfind("[common]\r\nFormat=\"CorvaneFilter\"\r\n\r\n[Tapes]\r\n", 0), 0u)
            << ReadBytes(file);
        // The old profile is kept beside the new one.
        EXPECT_EQ(Run(home, {"--file", file, "list"}).out, "Tapes\nWebcam\n");
    }
}

// Every file and folder below `root`, for comparing before and after.
std::vector<std::string> Tree(const std::string& root) {
    std::vector<std::string> names;
    // With the error_code overload, a missing root gives an empty list instead of an exception;
    // sorting removes any dependence on directory order.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root, ignored)) {
        names.push_back(entry.path().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A command that is refused, or changes nothing, creates nothing: no lock
// file beside the user's file, no folders of a mistyped path, no profile
// folder on a fresh account.
TEST_F(ProfilesCli, ACommandThatChangesNothingCreatesNothing) {
    const std::string home = folder_.Path("home");
    const std::string saved = folder_.Path("saved");
    // The "saved" store holds Tapes, so replacing and renaming an existing name can be refused
    // there.
    ASSERT_EQ(Run(saved, {"save", "Tapes"}).exit, 0);
    const std::string notes = folder_.Write("notes.txt", "milk, eggs\n");
    // A tagged file with no profiles, so importing it has nothing to take.
    const std::string empty = folder_.Write("empty.ini", "[common]\r\nFormat=CorvaneFilter\r\n");
    struct Case {
        std::string appData;
        std::vector<std::string> args;
        int exit;
    };
    const Case cases[] = {
        {home, {"--file", notes, "save", "X"}, 1},
        {home, {"--file", folder_.Path("typo/a/b/c.ini"), "delete", "X"}, 1},
        {home, {"--file", folder_.Path("typo/a/b/c.ini"), "rename", "X", "Y"}, 1},
        {home, {"rename", "X", "Y"}, 1},
        {home, {"delete", "X"}, 1},
        {home, {"show", "X"}, 1},
        {home, {"list"}, 0},
        {home, {"import", empty}, 0},  // no profiles to take
        {saved, {"--no", "save", "Tapes"}, 1},
        {saved, {"--no", "rename", "Tapes", "Tapes"}, 1},
        {saved, {"save", "a]b"}, 1},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& arg : c.args) shown += arg + " ";
        SCOPED_TRACE(shown);
        // The whole temporary root is compared, so a lock file, a folder or a profile folder
        // created anywhere beneath it is caught.
        const std::vector<std::string> before = Tree(folder_.Root());
        EXPECT_EQ(Run(c.appData, c.args).exit, c.exit);
        EXPECT_EQ(Tree(folder_.Root()), before);
    }
}

// A question waiting for its answer holds no lock: another writer goes ahead
// meanwhile, and the answer then applies to the file as that writer left it.
TEST_F(ProfilesCli, AnUnansweredQuestionLetsOtherWritersThrough) {
    const std::string home = folder_.Path("home");
    ASSERT_EQ(Run(home, {"save", "Tapes", "--luma", "10"}).exit, 0);
    // env carries the variables because the command also runs under timeout, where a plain shell
    // assignment would not apply.
    const std::string tool = "env APPDATA=" + ShellQuote(home) + " LC_ALL=C " + ShellQuote(CORVANE_TOOL) + " profiles ";
    const std::string answers = ShellQuote(folder_.Path("answers")), asked = ShellQuote(folder_.Path("asked.err"));
    // The asker reads its answer from a FIFO; opening fd 3 for writing unblocks its open and keeps
    // the FIFO open, so it does not see end of input (a No). Once the question is on stderr, a
    // second save must finish under timeout 20; then "yes" is sent.
    const std::string script =
        "mkfifo " + answers + "\n" +
        tool + "save Tapes --luma 30 <" + answers + " 2>" + asked + " & asker=$!\n" +
        "exec 3>" + answers + "\n" +
        "while ! grep -q 'Do you wanna replace it' " + asked + "; do sleep 0.05; done\n" +
        "timeout 20 " + tool + "save Webcam; echo \"other: $?\"\n" +
        "echo yes >&3; exec 3>&-\n" +
        "wait $asker; echo \"asker: $?\"\n";
    const ProcessResult run = RunShell(script);
    // Both processes must exit 0, the other writer first, proving it did not wait for the answer.
    EXPECT_EQ(run.out, "other: 0\nasker: 0\n") << run.err << ReadBytes(folder_.Path("asked.err"));
    EXPECT_EQ(Run(home, {"list"}).out, "Tapes\nWebcam\n");
    // The answer applies on top of the other writer's change: both profiles exist and Tapes has
    // the new luma.
    EXPECT_EQ(Run(home, {"show", "Tapes"}).out.rfind("LuminanceLevel=30\n", 0), 0u);
}

// A writer that finds the file locked by another process says once what it
// waits for, then goes on when the lock is free.
TEST_F(ProfilesCli, AWriterThatWaitsForTheLockSaysSo) {
    if (std::system("flock --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "flock(1) is not available";
    // The file holds only the tagged header, so it is a valid store with no profiles.
    const std::string file = folder_.Write("shared.ini", "[common]\r\nFormat=CorvaneFilter\r\n");
    // The other process holds the lock until the writer has said that it waits
    // (or 20 seconds have passed).
    const std::string release = ShellQuote(folder_.Path("release")), held = ShellQuote(folder_.Path("held"));
    const std::string said = ShellQuote(folder_.Path("said"));
    // flock holds the lock file beside the store while its shell touches "held" and blocks reading
    // the release FIFO; the writer starts once "held" exists; the poll waits for "waiting" for at
    // most 400 × 0.05 s = 20 s before releasing the lock.
    const std::string script =
        "mkfifo " + release + "\n" +
        "flock " + ShellQuote(file + ".lock") + " sh -c 'touch " + held + "; read go <" + release + "' &\n" +
        "while [ ! -e " + held + " ]; do sleep 0.05; done\n" +
        "APPDATA=" + ShellQuote(folder_.Root()) + " " + ShellQuote(CORVANE_TOOL) + " profiles --file " +
        ShellQuote(file) + " save Tapes 2>" + said + " & writer=$!\n" +
        "n=0; while ! grep -q waiting " + said + " && [ $n -lt 400 ]; do sleep 0.05; n=$((n+1)); done\n" +
        "echo go >" + release + "\n" +
        "wait $writer; echo \"writer: $?\"; cat " + said + "\n";
    const ProcessResult run = RunShell(script);
    // stderr must hold that one line only, so the wait is reported once, not at each retry.
    EXPECT_EQ(run.out, "writer: 0\ncorvane profiles: waiting for another Corvane process to finish writing '" + file +
                           "'\n")
        << run.err;
    // After the lock was freed the save went through.
    EXPECT_EQ(Run(folder_.Root(), {"--file", file, "list"}).out, "Tapes\n");
}

// Many processes change one file at once: each change holds the file's lock
// across reading, changing and replacing it, so none is lost.
TEST_F(ProfilesCli, ConcurrentChangesAreAllKept) {
    // e.g. name("R", 3) gives "R3".
    const auto name = [](const char* prefix, int i) { return std::string(prefix).append(std::to_string(i)); };
    const std::string home = folder_.Path("home");
    std::string seed = "[common]\r\nFormat=\"CorvaneFilter\"\r\n";
    // The seed holds 25 profiles to rename (R1–R25) and 25 to delete (D1–D25).
    for (int i = 1; i <= 25; ++i) {
        seed.append("[").append(name("R", i)).append("]\r\nSpotSize=2\r\n");
        seed.append("[").append(name("D", i)).append("]\r\nSpotSize=3\r\n");
    }
    // Every change syncs the file to disk; in memory that costs nothing.
    std::optional<TempFolder> memory;
    if (access("/dev/shm", W_OK) == 0) memory.emplace("/dev/shm");
    // Falls back to the test's own folder when /dev/shm cannot be written.
    const std::string file = (memory ? *memory : folder_).Write("shared.ini", seed);
    const std::string tool = "APPDATA=" + ShellQuote(home) + " " + ShellQuote(CORVANE_TOOL) + " profiles --file " +
                             ShellQuote(file);
    // Each process appends its exit code to a log; all start together.
    const std::string log = folder_.Path("exits.log");
    const auto background = [&](const std::string& action) { return "(" + tool + " " + action + "; echo $? >>" + log + ") &\n"; };
    std::string script;
    for (int i = 1; i <= 50; ++i) script += background("save " + name("S", i));
    for (int i = 1; i <= 25; ++i) {
        script += background("rename " + name("R", i) + " " + name("N", i));
        script += background("delete " + name("D", i));
    }
    script += "wait\n";
    // The script starts 100 processes (50 saves, 25 renames, 25 deletes) and waits for all of
    // them.
    ASSERT_EQ(RunShell(script).exit, 0);
    std::string zeros;
    // One "0" line per process; the log's order does not matter because every line is the same.
    for (int i = 0; i < 100; ++i) zeros += "0\n";
    EXPECT_EQ(ReadBytes(log), zeros);

    const ProcessResult list = Run(home, {"--file", file, "list"});
    ASSERT_EQ(list.exit, 0) << list.err;
    std::vector<std::string> names;
    for (size_t at = 0, end; (end = list.out.find('\n', at)) != std::string::npos; at = end + 1) {
        names.push_back(list.out.substr(at, end - at));
    }
    // Only N1–N25 and S1–S50 may remain, with no R or D left; sorted as strings, so "N10" comes
    // before "N2", as list orders them.
    std::vector<std::string> expected;
    for (int i = 1; i <= 25; ++i) expected.push_back(name("N", i));
    for (int i = 1; i <= 50; ++i) expected.push_back(name("S", i));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}

// `corvane denoise --profile NAME` takes its starting settings from the
// common settings file; a name that is not there stops it before any frame.
TEST_F(ProfilesCli, DenoiseRefusesAProfileThatIsNotStored) {
    const std::string home = folder_.Path("home");
    ASSERT_EQ(Run(home, {"save", "Tapes"}).exit, 0);
    // The frames file is empty, so the run must fail on the profile lookup itself; "tapes" differs
    // in case from the stored "Tapes".
    const std::string frames = folder_.Write("frames.bgra", "");
    const ProcessResult result = RunTool(home, "denoise",
                                  {"--raw", "--size", "2x2", "--profile", "tapes", frames, folder_.Path("out.bgra")});
    EXPECT_NE(result.exit, 0);
    EXPECT_NE(result.err.find("no profile named 'tapes'"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace corvane
