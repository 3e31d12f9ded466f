#pragma once
// Conversion between the UTF-8 text the system keeps in std::string and the UTF-16 code units
// the registry's value kinds and .reg files are defined on. Pure functions, safe from any
// thread; they never throw: malformed input is replaced by U+FFFD.

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel {

// UTF-8 to UTF-16 code units. Malformed sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);

// UTF-16 code units to UTF-8. Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// Appends one code point as UTF-8.
void AppendUtf8(std::string& out, char32_t codePoint);

// UTF-16 little-endian bytes to UTF-8; an odd last byte is dropped.
std::string Utf16LeBytesToUtf8(std::string_view bytes);

// UTF-8 to UTF-16 little-endian bytes (no byte-order mark, no terminator).
std::string Utf8ToUtf16LeBytes(std::string_view text);

} // namespace quorvel
