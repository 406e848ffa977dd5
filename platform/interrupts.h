// Interrupts: a program's one owner of the signals that end it.
//
// It installs the handlers (InstallForProgram, once, from main), keeps the
// "interrupted" flag, wakes what waits for it, and removes the program's
// temporary files and folders when a signal ends the process. Everything
// else asks it:
// - a run that ends cleanly (corvane denoise) watches it: while a Watch
//   lives, SIGINT, SIGTERM, SIGHUP and SIGQUIT do not end the process; the
//   first one is recorded and wakes the run's waker, the run stops, says so
//   and removes its output, and the program then ends as that signal says
//   (EndAsSignalled), so that a shell sees 128 + its number and a script
//   that was interrupted stops too. A second one ends the process at once;
// - otherwise each of them, and every other signal whose default action ends
//   the process (SIGPIPE, SIGXFSZ, SIGUSR1, SIGABRT, ...), removes what is
//   held (Hold) and ends the process as the signal would have;
// - a thread blocked in a system call is freed with BreakBlockingCall.
//
// Signals the program was started ignoring stay ignored, and those that
// already have a handler (a sanitizer's) keep it. The owner is the process's
// one piece of signal state, the only place a handler can reach: modules
// the program loads are handed it (they have their own copy of this code),
// and modules loaded into another program (a plug-in) have none, since
// their signals are the host's.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace corvane {

class Interrupts {
public:
    // Something a signal handler may wake: wake(context) must be
    // async-signal-safe (a semaphore post).
    struct Waker {
        void (*wake)(void* context) = nullptr;
        void* context = nullptr;
    };

    enum class Kind { File, Folder };

    Interrupts() = default;
    Interrupts(const Interrupts&) = delete;
    Interrupts& operator=(const Interrupts&) = delete;

    // For a program's main, once: installs the handlers and answers the
    // program's owner.
    static Interrupts& InstallForProgram();
    // The program's owner; null before InstallForProgram, in modules, and in
    // tests that make owners of their own.
    static Interrupts* Program();

    // While one lives, the interrupting signals are recorded instead of
    // ending the process (see above). A null owner watches nothing.
    class Watch {
    public:
        explicit Watch(Interrupts* owner);
        ~Watch();
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

    private:
        Interrupts* owner_;
    };

    // What the handler does with an interrupting signal: records it and
    // wakes the waker. False when no run watches or a signal was recorded
    // before (the process then ends). Async-signal-safe.
    bool Interrupt(int signal);
    bool Interrupted() const { return interrupted_.load(); }
    const std::atomic<bool>& InterruptedFlag() const { return interrupted_; }
    // The recorded signal; 0 for none.
    int Signal() const { return signal_.load(); }
    // What a shell shows for the recorded signal: 128 + its number.
    int ExitStatus() const { return 128 + Signal(); }
    // Removes what is held and ends the process as the recorded signal
    // would have; returns only when none was recorded.
    void EndAsSignalled();

    // The one thing an interrupt wakes (null: nothing).
    void SetWaker(const Waker* waker) { waker_.store(waker); }

    // Records a temporary file, or a folder with all it holds, to be removed
    // when a signal ends the process. Answers the slot for Release, or -1
    // when every slot is taken or the path is too long.
    int Hold(const std::string& path, Kind kind);
    void Release(int slot);
    // Removes everything held; async-signal-safe.
    void RemoveHeld();

    // Holds the ending signals back on this thread while alive, so that none
    // arrives between creating a temporary file and holding it.
    class SignalsDeferred {
    public:
        SignalsDeferred();
        ~SignalsDeferred();
        SignalsDeferred(const SignalsDeferred&) = delete;
        SignalsDeferred& operator=(const SignalsDeferred&) = delete;

    private:
        alignas(8) unsigned char previous_[128];  // the thread's signal mask before
    };

    // Makes a system call that `thread` is blocked in (a write into a pipe
    // nobody reads) fail with EINTR; the thread must not have ended.
    static void BreakBlockingCall(std::thread& thread);

private:
    // The system's part of InstallForProgram: the handlers of the ending
    // signals, where the system has them.
    static void InstallHandlers();

    static constexpr int kSlots = 4;
    static constexpr size_t kPathBytes = 4096;
    enum SlotState : int { kFree, kFilling, kHeld };
    struct Slot {
        std::atomic<int> state{kFree};
        Kind kind = Kind::File;
        char path[kPathBytes];
    };

    std::atomic<int> watches_{0};
    std::atomic<int> signal_{0};
    std::atomic<bool> interrupted_{false};
    std::atomic<const Waker*> waker_{nullptr};
    Slot slots_[kSlots];
};

}  // namespace corvane
