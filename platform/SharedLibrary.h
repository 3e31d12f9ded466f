#pragma once
// A dynamic library loaded at run time. The object owns the library's handle and unloads the
// library when it goes, unless KeepLoaded() has handed the library to the process for good.
// Loading never throws; failures are reported by IsLoaded() and ErrorText().
// Any thread may load a library; one object is used by one thread at a time.

#include <filesystem>
#include <string>

namespace quorvel {

class SharedLibrary {
public:
    SharedLibrary() = default;
    // Loads the library file at `path`, resolving all its symbols at once. A path without a
    // '/' is searched for by the system's loader, so callers that mean a file pass a path.
    explicit SharedLibrary(const std::filesystem::path& path);
    ~SharedLibrary();

    SharedLibrary(SharedLibrary&& other) noexcept;
    SharedLibrary& operator=(SharedLibrary&& other) noexcept;
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool IsLoaded() const { return handle_ != nullptr; }
    // The loader's reason when loading or the last lookup failed; empty otherwise.
    const std::string& ErrorText() const { return error_; }

    // The address of an exported symbol; nullptr when the library lacks it or is not loaded.
    void* Symbol(const char* name);

    // The exported function `name` with the type `Signature` (e.g. int(const char16_t*, int)),
    // or nullptr. The caller vouches for the signature; nothing can check it.
    template <class Signature> Signature* Function(const char* name) {
        return reinterpret_cast<Signature*>(Symbol(name));
    }

    // Leaves the library loaded for the rest of the process: this object stays usable, but
    // its end no longer unloads the library, so the library's code and data stay valid.
    void KeepLoaded() { keep_ = true; }

private:
    void Unload() noexcept;

    void* handle_ = nullptr;
    bool keep_ = false;
    std::string error_;
};

} // namespace quorvel
