// The Windows build holds only the plug-in modules, whose process and its
// signals are the host's: no handler is installed, and nothing is held.
#include "platform/interrupts.h"

namespace corvane {

void Interrupts::InstallHandlers() {}
void Interrupts::EndAsSignalled() {}
int Interrupts::Hold(const std::string&, Kind) { return -1; }
void Interrupts::Release(int) {}
void Interrupts::RemoveHeld() {}
Interrupts::SignalsDeferred::SignalsDeferred() : previous_{} {}
Interrupts::SignalsDeferred::~SignalsDeferred() = default;
void Interrupts::BreakBlockingCall(std::thread&) {}

}  // namespace corvane
