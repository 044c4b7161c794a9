/*
 * Works out the host's directories once, on first use, by asking the loader which file this code
 * was loaded from; the module and message directories are derived from that.
 */
#include "host/core/paths.h"

#include <dlfcn.h>

namespace zavh {

const std::string& hostLibDir() {
    static const std::string dir = [] {
        Dl_info info{};
        std::string path;
        if (dladdr(reinterpret_cast<void*>(&hostLibDir), &info) && info.dli_fname) path = info.dli_fname;
        size_t slash = path.rfind('/');
        // Without a slash, or without an answer from dladdr, the current directory is used.
        return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    }();
    return dir;
}

const std::string& moduleDir() {
    static const std::string dir = hostLibDir() + "/zav";
    return dir;
}

const std::string& messageDir() {
    static const std::string dir = hostLibDir() + "/../share/zav/msg";
    return dir;
}

}  // namespace zavh
