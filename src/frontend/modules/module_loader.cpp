#include "frontend/modules/module_loader.h"

#include <dlfcn.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

namespace frontend {

namespace {

// Where an installed program finds its modules, relative to its own folder (for example
// ../lib/x86_64-linux-gnu/ntcarn from /usr/bin).
#ifndef NTCARN_MODULES_FROM_PROGRAM
#define NTCARN_MODULES_FROM_PROGRAM "."
#endif

std::vector<std::filesystem::path> moduleFolders() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    const std::filesystem::path programFolder = self.parent_path();
    return {programFolder, (programFolder / NTCARN_MODULES_FROM_PROGRAM).lexically_normal()};
}

// Opens the first copy of the module found; the error is the loader's for the copy that exists
// but does not load, or says where none was found.
void* openModule(const char* fileName, std::string* error) {
    const std::vector<std::filesystem::path> folders = moduleFolders();
    if (folders.empty()) {
        *error = std::string("cannot find ") + fileName + ": the program's own place is unknown";
        return nullptr;
    }
    std::string looked;
    for (const std::filesystem::path& folder : folders) {
        const std::filesystem::path path = folder / fileName;
        std::error_code ignored;
        if (!std::filesystem::exists(path, ignored)) {
            if (looked.find(folder.string()) == std::string::npos)
                looked += (looked.empty() ? "" : " or ") + folder.string();
            continue;
        }
        if (void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
        const char* why = ::dlerror();
        *error = std::string("cannot load ") + path.string() + ": " + (why ? why : "unknown error");
        return nullptr;
    }
    *error = std::string(fileName) + " is missing (looked in " + looked + ")";
    return nullptr;
}

}  // namespace

void* moduleSymbol(const char* fileName, const char* symbol, std::string* error) {
    static std::mutex opening;
    static std::map<std::string, void*> opened;
    const std::lock_guard<std::mutex> lock(opening);
    void*& handle = opened[fileName];
    if (!handle) handle = openModule(fileName, error);
    if (!handle) {
        opened.erase(fileName);
        return nullptr;
    }
    ::dlerror();
    void* address = ::dlsym(handle, symbol);
    if (!address) {
        const char* why = ::dlerror();
        *error = std::string(fileName) + " has no " + symbol + ": " + (why ? why : "unknown error");
    }
    return address;
}

}  // namespace frontend
