/*
 * Reads text files in whichever encoding they use and writes them back the same way. DecodeText
 * picks the encoding from a byte-order mark or from the bytes themselves and returns UTF-8
 * together with that TextEncoding. EncodeText takes the same TextEncoding back to bytes, so a file
 * that is read and rewritten keeps its encoding. ReadFileIfExists reads through an owned
 * FileDescriptor. ReplaceFileWhole writes a flushed temporary file beside the target and renames
 * it over the target.
 */
#include "platform/TextFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "platform/Utf16.h"

namespace quorvel {

namespace {

// windows-1252 0x80..0x9F; the five unassigned bytes map to the C1 control of the same number.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Drops an odd last byte, then swaps each pair of bytes: the bytes 00 41 42 become 41 00.
std::string SwapUtf16ByteOrder(std::string_view bytes) {
    std::string swapped(bytes.substr(0, bytes.size() & ~static_cast<std::size_t>(1)));
    for (std::size_t i = 0; i + 1 < swapped.size(); i += 2) {
        std::swap(swapped[i], swapped[i + 1]);
    }
    return swapped;
}

FileIoError ReadError(const std::string& file, int error) {
    return FileIoError("Die Datei \"" + file + "\" kann nicht gelesen werden: " + ErrnoText(error));
}

// Reads until read returns 0, which means end of file; an interrupted read is retried and any
// other failure throws.
std::string ReadAll(int fd, const std::string& file) {
    std::string bytes;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw ReadError(file, errno);
        }
        if (n == 0) {
            return bytes;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

} // namespace

// Lead bytes C0, C1 and anything above F4 are refused at once. Overlong three- and four-byte
// forms, values above 0x10FFFF and surrogates are refused after decoding: E0 80 80 decodes to 0,
// which is below 0x800, so it is overlong. A cut-off sequence is invalid, and empty input is
// valid.
bool IsValidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 0;
        char32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            code = c & 0x1Fu;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            code = c & 0x0Fu;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            code = c & 0x07u;
        } else {
            return false;
        }
        if (i + length > bytes.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (next & 0x3Fu);
        }
        const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
        if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

// Bytes 0x80..0x9F are looked up in kCp1252High, and every other byte keeps its value as the code
// unit, so any byte string decodes.
std::string Windows1252ToUtf8(std::string_view bytes) {
    std::u16string units;
    units.reserve(bytes.size());
    for (char b : bytes) {
        const auto c = static_cast<unsigned char>(b);
        units += (c >= 0x80 && c <= 0x9F) ? kCp1252High[c - 0x80] : static_cast<char16_t>(c);
    }
    return Utf16ToUtf8(units);
}

// Units below 0x80 and from 0xA0 to 0xFF are the same byte in windows-1252. Any other unit is
// searched in kCp1252High and becomes 0x80 plus its index when found.
std::string Utf8ToWindows1252(std::string_view text) {
    std::string out;
    const std::u16string units = Utf8ToUtf16(text);
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out += static_cast<char>(u);
            continue;
        }
        char mapped = '?';
        for (int k = 0; k < 32; ++k) {
            if (kCp1252High[k] == u) {
                mapped = static_cast<char>(0x80 + k);
                break;
            }
        }
        // Utf8ToUtf16 emits a high surrogate only together with its low half, so this step skips
        // exactly that half.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size()) {
            ++i; // one '?' for a whole surrogate pair
        }
        out += mapped;
    }
    return out;
}

// The marks are tested first and stripped from the text. Without a mark, UTF-8 validity decides,
// and the windows-1252 fallback accepts any bytes, so decoding never fails. Big-endian UTF-16 is
// swapped and then decoded as little-endian.
DecodedText DecodeText(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        return {std::string(bytes.substr(3)), TextEncoding::Utf8Bom};
    }
    if (bytes.starts_with("\xFF\xFE")) {
        return {Utf16LeBytesToUtf8(bytes.substr(2)), TextEncoding::Utf16LeBom};
    }
    if (bytes.starts_with("\xFE\xFF")) {
        return {Utf16LeBytesToUtf8(SwapUtf16ByteOrder(bytes.substr(2))), TextEncoding::Utf16BeBom};
    }
    if (IsValidUtf8(bytes)) {
        return {std::string(bytes), TextEncoding::Utf8};
    }
    return {Windows1252ToUtf8(bytes), TextEncoding::Windows1252};
}

std::string EncodeText(const std::string& text, TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::Utf8Bom:
        return "\xEF\xBB\xBF" + text;
    case TextEncoding::Utf16LeBom:
        return "\xFF\xFE" + Utf8ToUtf16LeBytes(text);
    case TextEncoding::Utf16BeBom:
        return "\xFE\xFF" + SwapUtf16ByteOrder(Utf8ToUtf16LeBytes(text));
    case TextEncoding::Windows1252:
        return Utf8ToWindows1252(text);
    case TextEncoding::Utf8:
        break;
    }
    return text;
}

// A CR LF counts as one break because its LF is skipped. Text after the last break forms a final
// line, so "a CR LF b LF" gives the lines a and b, and empty text gives no lines.
std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.emplace_back(text.substr(start, i - start));
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    if (start < text.size()) {
        lines.emplace_back(text.substr(start));
    }
    return lines;
}

std::string ErrnoText(int error) {
    return std::system_category().message(error);
}

FileIoError WriteError(const std::string& file, const std::string& reason) {
    return FileIoError("Die Datei \"" + file + "\" kann nicht geschrieben werden: " + reason);
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// fd_ is cleared first, so the destructor never closes the number again even if close fails. A
// descriptor that was never opened reports success.
bool FileDescriptor::Close() {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
}

std::optional<std::string> ReadFileIfExists(const std::string& file, bool noFollow) {
    // The constructor only stores the value, so errno from open is still intact for the checks
    // below; only a missing file yields nullopt.
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0)));
    if (fd.Get() < 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        throw ReadError(file, errno);
    }
    return ReadAll(fd.Get(), file);
}

// A partial write advances the view and the loop continues; an interrupted write is retried.
bool WriteFully(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

namespace {

// Writes a fresh temporary file beside `file` with `mode` (and the owner of `owner`, where
// allowed), flushes it and renames it over `file`.
void ReplaceWhole(const std::string& file, const std::string& bytes, mode_t mode, const struct stat* owner) {
    // mkostemp rewrites the X characters in temp, which then names the real temporary file for
    // rename and unlink. Because the file sits beside the target, it is on the same file system,
    // so rename replaces the target in one step.
    std::string temp = file + ".XXXXXX";
    FileDescriptor fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.Get() < 0) {
        throw WriteError(file, ErrnoText(errno));
    }
    bool ok = true;
    int error = 0;
    // Keeping the owner only works for root; a failure there is no reason to give up.
    if (owner != nullptr && ::fchown(fd.Get(), owner->st_uid, owner->st_gid) != 0) {
        // errno is cleared so that this failure is never reported as the cause of a later one.
        errno = 0;
    }
    ok = ::fchmod(fd.Get(), mode) == 0;
    // fsync runs before the rename so the contents are on disk before the name points at them.
    ok = ok && WriteFully(fd.Get(), bytes) && ::fsync(fd.Get()) == 0;
    if (!ok) {
        error = errno;
    }
    // The descriptor is closed in every case. A close error counts only when nothing failed
    // earlier, so the first error is the one reported.
    if (!fd.Close() && ok) {
        ok = false;
        error = errno;
    }
    if (ok && std::rename(temp.c_str(), file.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    // The temporary file is removed; the rename either never ran or failed, so the target is
    // untouched.
    if (!ok) {
        ::unlink(temp.c_str());
        throw WriteError(file, ErrnoText(error));
    }
}

} // namespace

void ReplaceFileWhole(const std::string& file, const std::string& bytes, const struct stat* model) {
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits.
    ReplaceWhole(file, bytes, model != nullptr ? (model->st_mode & 07777) : 0644, model);
}

void ReplaceFileWhole(const std::string& file, const std::string& bytes, mode_t mode) {
    ReplaceWhole(file, bytes, mode, nullptr);
}

std::string JoinLinesCrLf(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

} // namespace quorvel
