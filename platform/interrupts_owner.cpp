// The parts of the interrupt owner that are the same on every system: the
// program's owner, the watches and the taking of an interrupt.
#include "platform/interrupts.h"

namespace corvane {

namespace {
std::atomic<Interrupts*> programOwner{nullptr};
}  // namespace

Interrupts& Interrupts::InstallForProgram() {
    static Interrupts owner;
    programOwner.store(&owner);
    InstallHandlers();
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

}  // namespace corvane
