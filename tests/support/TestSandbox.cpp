/*
 * Gives each test a unique temporary folder from mkdtemp and points QUORVEL_SANDBOX at it,
 * restoring the earlier value or unsetting the variable and deleting the tree on destruction.
 * Small helpers read and write whole files as bytes.
 */
#include "TestSandbox.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace quorvel::test {

TestSandbox::TestSandbox() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the created path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed for " + pattern);
    }
    root_ = pattern;
    if (const char* old = std::getenv("QUORVEL_SANDBOX")) {
        previous_ = old;
    }
    setenv("QUORVEL_SANDBOX", root_.c_str(), 1);
}

TestSandbox::~TestSandbox() {
    if (previous_) {
        setenv("QUORVEL_SANDBOX", previous_->c_str(), 1);
    } else {
        unsetenv("QUORVEL_SANDBOX");
    }
    // The error_code overloads keep the destructor from throwing.
    std::error_code ignored;
    // Tests may leave read-only folders behind; make them writable so they can go.
    for (auto it = std::filesystem::recursive_directory_iterator(root_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->is_directory(ignored)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
    }
    // The iterator does not visit the root itself, so it is made writable separately.
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(root_, ignored);
}

std::string ReadFileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A missing file leaves the stream failed, so both iterators compare equal and the result is
    // empty.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::filesystem::path& file, const std::string& bytes) {
    if (file.has_parent_path()) {
        std::filesystem::create_directories(file.parent_path());
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

} // namespace quorvel::test
