#include "platform/SharedLibrary.h"

#include <dlfcn.h>

#include <utility>

namespace quorvel {

namespace {
std::string TakeLoaderError() {
    const char* text = dlerror();
    return text != nullptr ? std::string(text) : std::string();
}
} // namespace

SharedLibrary::SharedLibrary(const std::filesystem::path& path) {
    // RTLD_LOCAL keeps the library's symbols from resolving anybody else's; RTLD_NOW makes a
    // library with unresolvable references fail here rather than at the first call.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        error_ = TakeLoaderError();
    }
}

SharedLibrary::~SharedLibrary() {
    Unload();
}

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), keep_(other.keep_), error_(std::move(other.error_)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
    if (this != &other) {
        Unload();
        handle_ = std::exchange(other.handle_, nullptr);
        keep_ = other.keep_;
        error_ = std::move(other.error_);
    }
    return *this;
}

void* SharedLibrary::Symbol(const char* name) {
    if (handle_ == nullptr) {
        return nullptr;
    }
    dlerror(); // a symbol may legitimately be null; only a fresh error tells a miss apart
    void* address = dlsym(handle_, name);
    std::string error = TakeLoaderError();
    if (!error.empty()) {
        error_ = std::move(error);
        return nullptr;
    }
    return address;
}

void SharedLibrary::Unload() noexcept {
    if (handle_ != nullptr && !keep_) {
        dlclose(handle_);
    }
    handle_ = nullptr;
}

} // namespace quorvel
