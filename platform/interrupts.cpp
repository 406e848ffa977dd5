#include "platform/interrupts.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace corvane {

namespace {

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handler reads the owner's state");

// The signal handler's only way to the owner.

// The signals a run may end cleanly on: a user's, a shell's or the system's
// request to stop.
constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// Every signal whose default action ends the process.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS,
                                  SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,   SIGALRM, SIGTERM,
                                  SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL, SIGSYS};

// Sent to a thread to end the system call it is blocked in; its handler
// does nothing, and without SA_RESTART the call fails with EINTR.
constexpr int kBreakSignal = SIGURG;
void BreakCall(int) {}

bool IsInterruptSignal(int signal) {
    for (const int s : kInterruptSignals) {
        if (s == signal) return true;
    }
    return false;
}

sigset_t EndingSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kEndingSignals) sigaddset(&set, signal);
    return set;
}

// Async-signal-safe: the default action of `signal`, taken as soon as it is
// no longer blocked (at once outside a handler, when the handler returns
// inside one).
void EndBySignal(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
}

void OnEndingSignal(int signal) {
    const int savedErrno = errno;
    Interrupts* owner = Interrupts::Program();
    if (owner != nullptr && IsInterruptSignal(signal) && owner->Interrupt(signal)) {
        errno = savedErrno;
        return;
    }
    if (owner != nullptr) owner->RemoveHeld();
    EndBySignal(signal);
    errno = savedErrno;
}

// Removes `name` in the folder `parent`, a folder with everything in it.
// Async-signal-safe: system calls and a buffer on the stack, to a depth our
// temporary folders never reach. True when `name` is gone.
bool RemoveTreeAt(int parent, const char* name, int depth) {
    constexpr int kMaxDepth = 16;
    if (unlinkat(parent, name, 0) == 0) return true;
    if ((errno != EISDIR && errno != EPERM) || depth > kMaxDepth) return false;
    const int folder = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return false;
    alignas(dirent64) char buffer[1024];
    // Entries removed during a listing may hide others from it: list again
    // until a listing removes nothing.
    for (bool removed = true; removed;) {
        removed = false;
        lseek(folder, 0, SEEK_SET);
        ssize_t bytes;
        while ((bytes = getdents64(folder, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < bytes;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
                at += entry->d_reclen;
                if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
                removed = RemoveTreeAt(folder, entry->d_name, depth + 1) || removed;
            }
        }
    }
    close(folder);
    return unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

}  // namespace

void Interrupts::InstallHandlers() {
    struct sigaction action {};
    action.sa_handler = &OnEndingSignal;
    action.sa_mask = EndingSignalSet();
    action.sa_flags = 0;  // no SA_RESTART: a blocked read or write ends, so that the run can stop
    for (const int signal : kEndingSignals) {
        // Ignored signals stay ignored; a handler of someone else's (a
        // sanitizer's report on a fault) stays in charge.
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
            current.sa_handler != SIG_DFL) {
            continue;
        }
        sigaction(signal, &action, nullptr);
    }
}

void Interrupts::EndAsSignalled() {
    const int signal = Signal();
    if (signal == 0) return;
    RemoveHeld();
    EndBySignal(signal);
}

int Interrupts::Hold(const std::string& path, Kind kind) {
    if (path.size() >= kPathBytes) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (slots_[i].state.compare_exchange_strong(expected, kFilling)) {
            slots_[i].kind = kind;
            std::memcpy(slots_[i].path, path.c_str(), path.size() + 1);
            slots_[i].state.store(kHeld);
            return i;
        }
    }
    return -1;
}

void Interrupts::Release(int slot) {
    if (slot >= 0 && slot < kSlots) slots_[slot].state.store(kFree);
}

void Interrupts::RemoveHeld() {
    for (Slot& slot : slots_) {
        if (slot.state.load() != kHeld) continue;
        if (slot.kind == Kind::Folder) {
            RemoveTreeAt(AT_FDCWD, slot.path, 0);
        } else {
            unlink(slot.path);
        }
    }
}

Interrupts::SignalsDeferred::SignalsDeferred() {
    static_assert(sizeof(sigset_t) <= sizeof(previous_) && alignof(sigset_t) <= 8);
    const sigset_t held = EndingSignalSet();
    pthread_sigmask(SIG_BLOCK, &held, reinterpret_cast<sigset_t*>(previous_));
}

Interrupts::SignalsDeferred::~SignalsDeferred() {
    pthread_sigmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(previous_), nullptr);
}

void Interrupts::BreakBlockingCall(std::thread& thread) {
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action {};
        action.sa_handler = &BreakCall;
        sigemptyset(&action.sa_mask);
        sigaction(kBreakSignal, &action, nullptr);
    });
    pthread_kill(thread.native_handle(), kBreakSignal);
}

}  // namespace corvane
