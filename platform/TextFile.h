#pragma once
// Text files as both programs exchange them: read in the encoding they were written in (a
// byte-order mark decides; without one UTF-8, or windows-1252 when the bytes are no UTF-8),
// and replaced whole (a temporary file beside the old one, flushed, then renamed over it), so
// that a crash or a full disk never leaves a half-written file behind.
// All functions are safe from any thread for different files.

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Errors.h"

namespace quorvel {

enum class TextEncoding { Utf8, Utf8Bom, Utf16LeBom, Utf16BeBom, Windows1252 };

struct DecodedText {
    std::string text; // UTF-8
    TextEncoding encoding = TextEncoding::Utf8;
};

bool IsValidUtf8(std::string_view bytes);
std::string Windows1252ToUtf8(std::string_view bytes);
// Characters windows-1252 cannot hold become '?', as a conversion to an ANSI code page does.
std::string Utf8ToWindows1252(std::string_view text);

DecodedText DecodeText(std::string_view bytes);
std::string EncodeText(const std::string& text, TextEncoding encoding);

// Lines end at CR LF, LF or CR; a final line break does not start another line.
std::vector<std::string> SplitLines(std::string_view text);
// Each line followed by CR LF.
std::string JoinLinesCrLf(const std::vector<std::string>& lines);

// An owned file descriptor, closed when it goes out of scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }
    // Closes now and reports whether the close succeeded (a late write error shows here).
    bool Close();

private:
    int fd_;
};

// Writes all bytes; false with errno set on failure.
bool WriteFully(int fd, std::string_view bytes);

// The file's bytes, or nullopt when it does not exist. `noFollow` refuses a symbolic link.
// Throws FileIoError naming the file when it exists but cannot be read.
std::optional<std::string> ReadFileIfExists(const std::string& file, bool noFollow = false);

// Replaces `file` with `bytes` in one step. `model` (the file being replaced) gives
// permissions and owner; without one the file gets mode 0644. Throws FileIoError naming the
// file when it cannot be written; the old file then stays as it was.
void ReplaceFileWhole(const std::string& file, const std::string& bytes, const struct stat* model = nullptr);
// The same with the given permissions (e.g. 0700 for a script only its owner may run).
void ReplaceFileWhole(const std::string& file, const std::string& bytes, mode_t mode);

// "Die Datei "<file>" kann nicht geschrieben werden: <reason>"
FileIoError WriteError(const std::string& file, const std::string& reason);
// The system's text for an errno value.
std::string ErrnoText(int error);

} // namespace quorvel
