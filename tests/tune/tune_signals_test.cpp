// corvane tune --screenshot shows the dialog on a private copy of the user's
// settings in a temporary folder; a signal that ends the tool must not leave
// that copy behind.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

extern char** environ;

namespace corvane {
namespace {

namespace fs = std::filesystem;

// An X display that takes connections and never answers: a client stays in
// its connection set-up, here the tool inside Qt's start, after it made its
// private folder and before any window.
class SilentDisplay {
public:
    SilentDisplay() {
        for (int display = 20; display < 100 && number_ < 0; ++display) {
            listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(uint16_t(6000 + display));
            const bool bound = bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            if (bound && listen(listener_, 4) == 0) {
                number_ = display;
            } else {
                close(listener_);
            }
        }
    }
    ~SilentDisplay() {
        if (number_ >= 0) close(listener_);
    }
    // "127.0.0.1:N", or empty when no port was free.
    std::string Name() const { return number_ < 0 ? "" : "127.0.0.1:" + std::to_string(number_); }
    // Waits up to `ms` for a client; its connection (to close), or -1.
    int Accept(int ms) const {
        pollfd ready{listener_, POLLIN, 0};
        return poll(&ready, 1, ms) == 1 ? accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    }

private:
    int listener_ = -1;
    int number_ = -1;
};

// Starts the tool with `args` and the variables `settings` in place of this
// process's (and no Wayland display), with the default dispositions of the
// signals that ask a program to stop and no core dump.
pid_t StartTune(const std::vector<std::string>& args, const std::vector<std::string>& settings) {
    std::vector<std::string> environment = settings;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string text = *variable;
        bool replaced = text.rfind("WAYLAND_DISPLAY=", 0) == 0;
        for (const std::string& setting : settings) {
            replaced |= text.rfind(setting.substr(0, setting.find('=') + 1), 0) == 0;
        }
        if (!replaced) environment.push_back(text);
    }
    std::vector<char*> argv = {const_cast<char*>(CORVANE_TOOL)}, envp;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    for (std::string& variable : environment) envp.push_back(variable.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(signal, SIG_DFL);
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        execve(CORVANE_TOOL, argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
}

TEST(TuneSignals, EndingSignalsRemoveThePrivateCopyOfTheSettings) {
    TempFolder folder;
    const std::string temp = folder.Path("temp");
    fs::create_directories(temp);
    const std::string in = folder.Write("in.bgra", std::string(8 * 8 * 4, '\x40'));
    SilentDisplay display;
    if (display.Name().empty()) GTEST_SKIP() << "no free port for a display";
    const std::vector<std::string> settings = {"TMPDIR=" + temp, "APPDATA=" + folder.Root(),
                                               "DISPLAY=" + display.Name(), "QT_QPA_PLATFORM=xcb"};
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal));
        const pid_t pid =
            StartTune({"tune", "--raw", "--size", "8x8", "--screenshot", folder.Path("shot.png"), in}, settings);
        ASSERT_GT(pid, 0);
        const int client = display.Accept(30000);
        EXPECT_GE(client, 0) << "the tool never reached its display";
        const std::vector<std::string> made = Entries(temp);
        EXPECT_TRUE(made.size() == 1 && made[0].rfind("corvane-tune-", 0) == 0) << made.size();
        kill(pid, signal);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (client >= 0) close(client);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_TRUE(Entries(temp).empty()) << "left " << Entries(temp).front();
        fs::remove_all(temp);
        fs::create_directories(temp);
    }
}

}  // namespace
}  // namespace corvane
