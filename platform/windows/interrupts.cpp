// The Windows build holds only the plug-in modules, whose process and its
// signals are the host's: no handler is installed, and nothing is held.
#include "platform/interrupts.h"

namespace corvane {

namespace {
std::atomic<Interrupts*> programOwner{nullptr};
}  // namespace

Interrupts& Interrupts::InstallForProgram() {
    static Interrupts owner;
    programOwner.store(&owner);
    return owner;
}

Interrupts* Interrupts::Program() { return programOwner.load(); }

Interrupts::Watch::Watch(Interrupts* owner) : owner_(owner) {
    if (owner_ != nullptr) ++owner_->watches_;
}

Interrupts::Watch::~Watch() {
    if (owner_ != nullptr) --owner_->watches_;
}

bool Interrupts::Interrupt(int signal) {
    int none = 0;
    if (watches_.load() == 0 || !signal_.compare_exchange_strong(none, signal)) return false;
    interrupted_.store(true);
    if (const Waker* waker = waker_.load()) waker->wake(waker->context);
    return true;
}

void Interrupts::EndAsSignalled() {}
int Interrupts::Hold(const std::string&, Kind) { return -1; }
void Interrupts::Release(int) {}
void Interrupts::RemoveHeld() {}
Interrupts::SignalsDeferred::SignalsDeferred() : previous_{} {}
Interrupts::SignalsDeferred::~SignalsDeferred() = default;
void Interrupts::BreakBlockingCall(std::thread&) {}

}  // namespace corvane
