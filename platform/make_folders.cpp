// The same on every system: the steps are FolderExists and CreateFolder.
#include <cstddef>

#include "platform/user_folders.h"

namespace corvane {

bool MakeFolders(const std::string& path) {
    std::string full = path;
    if (full.empty() || full.back() != kPathSeparator) full += kPathSeparator;
    for (std::size_t at = full.find(kPathSeparator); at != std::string::npos;
         at = full.find(kPathSeparator, at + 1)) {
        const std::string folder = full.substr(0, at);
        if (folder.empty() || FolderExists(folder)) continue;  // the root, or already there
        if (!CreateFolder(folder)) return false;
    }
    return true;
}

}  // namespace corvane
