#include "apps/corvane/tool_folder.h"

#include <unistd.h>

namespace corvane::app {

std::string BesideTool(const char* fileName) {
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n <= 0) return std::string("../lib/") + fileName;
    std::string folder(exe, size_t(n));
    folder.erase(folder.find_last_of('/') + 1);
    const std::string installed = folder + "../lib/corvane/" + fileName;
    return access(installed.c_str(), F_OK) == 0 ? installed : folder + "../lib/" + fileName;
}

}  // namespace corvane::app
