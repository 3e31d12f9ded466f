#pragma once
// A fresh sandbox folder for one test: QUORVEL_SANDBOX points at it while the object lives,
// so stores, working, temporary and installation folders all lie below it. Removed afterwards.

#include <filesystem>
#include <optional>
#include <string>

namespace quorvel::test {

class TestSandbox {
public:
    TestSandbox();
    ~TestSandbox();
    TestSandbox(const TestSandbox&) = delete;
    TestSandbox& operator=(const TestSandbox&) = delete;

    const std::filesystem::path& Root() const { return root_; }

private:
    std::filesystem::path root_;
    std::optional<std::string> previous_;
};

// Reads a whole file as bytes (empty when missing).
std::string ReadFileBytes(const std::filesystem::path& file);
// Writes bytes to a file, creating parent folders.
void WriteFileBytes(const std::filesystem::path& file, const std::string& bytes);

// The folder of the built programs and of the test fixtures.
inline std::filesystem::path BinDir() { return QUORVEL_BIN_DIR; }
inline std::filesystem::path TestDataDir() { return QUORVEL_TEST_DATA_DIR; }

} // namespace quorvel::test
