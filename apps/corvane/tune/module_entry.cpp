// The one export of the tune module, corvane-tune.so, which the tool loads
// to run `corvane tune` (RunTune). A failure is answered as a reason: no
// exception leaves the module through its entry.
#include <exception>
#include <string>
#include <type_traits>

#include "apps/corvane/tune_module.h"

extern "C" __attribute__((visibility("default"))) corvane::app::TuneCommandFn* CorvaneTuneModule(
    int interfaceVersion, std::string* reason) noexcept {
    using namespace corvane::app;
    static_assert(std::is_same_v<decltype(CorvaneTuneModule), TuneModuleEntryFn>);
    try {
        if (interfaceVersion == kTuneModuleInterface) return &TuneCommand;
        *reason = std::string(kTuneModuleFile) + " belongs to another build of corvane (interface " +
                  std::to_string(kTuneModuleInterface) + ", the tool's is " + std::to_string(interfaceVersion) + ")";
    } catch (const std::exception& e) {
        *reason = e.what();
    }
    return nullptr;
}
