#include "ui/dialogs/profile_messages.h"

#include <cctype>
#include <stdexcept>

#include "profiles/profile_file.h"
#include "profiles/profile_store.h"

namespace corvane::ui {

namespace {

void Warn(MessageBoxes& boxes, WindowHandle owner, const std::string& text) {
    MessageBoxRequest request;
    request.owner = owner;
    request.caption = kMessageCaption;
    request.text = text;
    request.icon = MessageBoxIcon::Warning;
    request.buttons = MessageBoxButtons::Ok;
    boxes.Show(request);
}

// The store's reasons are phrased to follow a colon; a box starts a sentence.
std::string Sentence(std::string text) {
    if (!text.empty()) text.front() = char(std::toupper(static_cast<unsigned char>(text.front())));
    return text + ".";
}

}  // namespace

bool AcceptProfileName(MessageBoxes& boxes, WindowHandle owner, const std::string& name) {
    std::string reason;
    if (IsStorableProfileName(name, &reason)) return true;
    Warn(boxes, owner, Sentence(reason));
    return false;
}

bool SaveProfilesOrTell(MessageBoxes& boxes, WindowHandle owner, const std::string& path, const TProfiles& list,
                        int32_t first, int32_t last) {
    // The common settings file is shared with other processes (the tool, other
    // hosts): their changes wait for this write, and it for theirs.
    FileLock lock;
    std::string problem;
    const bool locked = path != CommonSettingsPath() || LockSettingsFile(lock, path, problem);
    if (locked && !SaveProfiles(path, list, first, last)) return true;
    lock.Unlock(true);  // a refused write leaves no lock file of ours behind
    if (problem.empty()) problem = ProfileFileProblem(path);
    Warn(boxes, owner, "Error: can't save the profiles.\r\nFile: " + path + (problem.empty() ? "" : "\r\n" + Sentence(problem)));
    return false;
}

bool LoadProfilesOrTell(MessageBoxes& boxes, WindowHandle owner, const std::string& path, TProfiles& list,
                        int32_t& count) {
    try {
        if (LoadProfiles(path, list, count)) return true;
        const std::string problem = ProfileFileProblem(path);
        if (!problem.empty()) Warn(boxes, owner, "Error: can't read the profiles.\r\n" + Sentence(problem));
        return false;
    } catch (const std::runtime_error& error) {
        Warn(boxes, owner, "Error: can't read the profiles.\r\n" + Sentence(error.what()));
        return false;
    }
}

}  // namespace corvane::ui
