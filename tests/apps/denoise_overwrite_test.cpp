// What corvane denoise does before any work with IN and OUT: it never writes
// over IN, replaces an existing OUT only when told to (-y, -n, or the answer
// on a terminal), never writes frames to a terminal, and takes "--" as the
// end of its options.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/random_bytes.h"
#include "tests/support/temp_folder.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Fixture whose SetUp writes one random 17 x 9 frame as in.bgra; APPDATA points at the temporary
// folder, so no default settings file of the user is read, and original_ keeps the input bytes to
// show that IN was never written over.
class DenoiseOverwrite : public ::testing::Test {
protected:
    void SetUp() override {
        in_ = folder_.Path("in.bgra");
        WriteFile(in_, RandomBytes(17 * 9 * 4, 7));
        original_ = ReadBytes(in_);
    }

    // Runs from inside the folder, so relative names such as "in.bgra" and "./in.bgra" resolve
    // there; input goes to a standard input that is not a terminal, so the tool never asks a
    // question.
    ProcessResult Denoise(const std::string& args, const std::string& input = "") const {
        return RunShell("cd " + ShellQuote(folder_.Root()) + " && " + ShellQuote(CORVANE_TOOL) +
                            " denoise --raw --size 17x9 " + args,
                        input);
    }

    // Runs the tool with a terminal as its standard input and output, types
    // `answer` and returns everything the terminal showed, with the exit code.
    ProcessResult OnTerminal(const std::vector<std::string>& args, const std::string& answer) const {
        std::vector<std::string> words = {CORVANE_TOOL, "denoise", "--raw", "--size", "17x9"};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        int terminal = -1;
        // forkpty gives the child a pseudo-terminal as its standard streams, which makes the tool
        // take its terminal path: it asks before replacing OUT and refuses to write frames.
        const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
        if (pid == 0) {
            // _exit(127) ends a child that could not change folder or exec without running the
            // parent's exit handlers.
            if (chdir(folder_.Root().c_str()) != 0) _exit(127);
            execv(argv[0], argv.data());
            _exit(127);
        }
        ProcessResult result;
        if (pid < 0) return result;
        // The answer is typed before the question appears; the terminal holds it until the tool
        // reads.
        if (!answer.empty() && write(terminal, answer.data(), answer.size()) < 0) result.err = "cannot type";
        if (answer.empty()) {
            // An empty answer sends end of input instead, which must count as no.
            const char endOfInput = 4;  // Ctrl-D
            if (write(terminal, &endOfInput, 1) < 0) result.err = "cannot type";
        }
        char buffer[512];
        // Collects everything the terminal showed, the question included, until read stops
        // returning data once the child has closed its side.
        for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;) result.out.append(buffer, size_t(n));
        close(terminal);
        int status = 0;
        waitpid(pid, &status, 0);
        // -1 for a child ended by a signal, which no case expects.
        result.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }

    TempFolder folder_;
    ScopedEnv appData_{"APPDATA", folder_.Root()};
    std::string in_, original_;
};

TEST_F(DenoiseOverwrite, OutputThatIsTheInputIsRefused) {
    fs::create_symlink("in.bgra", folder_.Path("link.bgra"));
    fs::create_hard_link(in_, folder_.Path("hard.bgra"));
    // The same file is named by relative name, "./" prefix, symbolic link, hard link and absolute
    // path, so the tool must compare files, not names.
    for (const std::string& out : {std::string("in.bgra"), std::string("./in.bgra"), std::string("link.bgra"),
                                   std::string("hard.bgra"), in_}) {
        // -y does not lift the refusal: each case exits 1.
        for (const char* overwrite : {"", "-y "}) {
            SCOPED_TRACE(overwrite + out);
            const ProcessResult r = Denoise(overwrite + std::string("in.bgra ") + out);
            EXPECT_EQ(r.exit, 1);
            EXPECT_EQ(r.err, "corvane denoise: IN and OUT are the same file ('" + out +
                                 "'); the output would destroy the input\n");
            EXPECT_EQ(ReadBytes(in_), original_);
        }
    }
    // Standard input redirected from OUT.
    const ProcessResult r = Denoise("-y - in.bgra < in.bgra");
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.err.find("same file"), std::string::npos) << r.err;
    EXPECT_EQ(ReadBytes(in_), original_);
}

TEST_F(DenoiseOverwrite, ExistingOutputIsReplacedOnlyWhenTold) {
    ASSERT_EQ(Denoise("in.bgra reference.bgra").exit, 0);
    const std::string reference = ReadBytes(folder_.Path("reference.bgra"));
    ASSERT_EQ(reference.size(), original_.size());
    struct Case {
        std::string options;
        int exit;
        std::string message;  // of the refusal
    };
    // Without a terminal an existing OUT is refused with exit 1 unless -y is given; -y together
    // with -n is an option error, exit 2, in either order.
    const Case cases[] = {
        {"", 1, "corvane denoise: File 'out.bgra' already exists; give -y to overwrite it\n"},
        {"-n", 1, "corvane denoise: File 'out.bgra' already exists; not overwritten (-n)\n"},
        {"-y -n", 2, "corvane denoise: -y (replace OUT) and -n (never replace it) cannot be given together\n"},
        {"-y", 0, ""},
        {"-n -y", 2, "corvane denoise: -y (replace OUT) and -n (never replace it) cannot be given together\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        folder_.Write("out.bgra", "keep me");
        // "y\n" on a standard input that is not a terminal must not count as an answer: the
        // refusing cases keep "keep me".
        const ProcessResult r = Denoise(c.options + " in.bgra out.bgra", "y\n");  // no terminal: no question
        EXPECT_EQ(r.exit, c.exit);
        if (c.exit != 0) {
            EXPECT_EQ(r.err, c.message);
        }
        EXPECT_EQ(ReadBytes(folder_.Path("out.bgra")), c.exit == 0 ? reference : "keep me");
    }
    // -n writes a new file.
    EXPECT_EQ(Denoise("-n in.bgra new.bgra").exit, 0);
    EXPECT_EQ(ReadBytes(folder_.Path("new.bgra")), reference);
}

TEST_F(DenoiseOverwrite, TerminalAsksBeforeReplacing) {
    ASSERT_EQ(Denoise("in.bgra reference.bgra").exit, 0);
    const std::string reference = ReadBytes(folder_.Path("reference.bgra"));
    const struct {
        const char* answer;
        bool replaced;
    } cases[] = {{"y\n", true}, {"Y\n", true}, {"n\n", false}, {"\n", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        folder_.Write("out.bgra", "keep me");
        const ProcessResult r = OnTerminal({"in.bgra", "out.bgra"}, c.answer);
        EXPECT_NE(r.out.find("File 'out.bgra' already exists. Overwrite? [y/N] "), std::string::npos) << r.out;
        EXPECT_EQ(r.exit, c.replaced ? 0 : 1) << r.out;
        EXPECT_EQ(ReadBytes(folder_.Path("out.bgra")), c.replaced ? reference : "keep me");
    }
    // Frames are never written to a terminal.
    const ProcessResult r = OnTerminal({"in.bgra", "-"}, "y\n");
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.out.find("standard output is a terminal"), std::string::npos) << r.out;
}

TEST_F(DenoiseOverwrite, NamesAreCheckedBeforeAnyWork) {
    // A copy of the input whose name begins with "-".
    fs::copy_file(in_, folder_.Path("-in.bgra"));
    // "--" ends the options: names that begin with "-" are files.
    ProcessResult r = Denoise("-- -in.bgra -out.bgra");
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(ReadBytes(folder_.Path("-out.bgra")).size(), original_.size());
    // After "--", a third name is an error, not another file.
    r = Denoise("-- in.bgra out.bgra extra");
    EXPECT_EQ(r.exit, 2);
    EXPECT_NE(r.err.find("expected IN and OUT"), std::string::npos) << r.err;
    // '' passes an empty argument through the shell, for OUT and then for IN.
    for (const std::string& args : {std::string("in.bgra ''"), std::string("'' out.bgra")}) {
        SCOPED_TRACE(args);
        r = Denoise(args);
        EXPECT_EQ(r.exit, 2);
        EXPECT_EQ(r.err, "corvane denoise: IN and OUT cannot be empty names\n");
    }
    // Options for video files name themselves when given with raw frames.
    for (const std::string option : {"--frames 2", "--crf 20", "--start 1"}) {
        SCOPED_TRACE(option);
        r = Denoise(option + " in.bgra out.bgra");
        EXPECT_EQ(r.exit, 2);
        EXPECT_EQ(r.err, "corvane denoise: " + option.substr(0, option.find(' ')) +
                             " applies to video files, not to --raw frames (a raw run filters all of IN)\n");
        EXPECT_FALSE(fs::exists(folder_.Path("out.bgra")));
    }
}

}  // namespace
}  // namespace corvane
