// The settings operations on top of the store: each call opens the store of its root, does its
// work and lets go again, so a value written by one program is seen by the next read in the
// other. Reads turn every failure into the caller's default; writes raise the store's error.

#include "common/Settings.h"

#include <charconv>
#include <cstdio>

#include "platform/Errors.h"
#include "platform/Utf16.h"

namespace quorvel {

namespace {

std::optional<RegValue> Lookup(RegRoot root, std::string_view key, std::string_view name) {
    try {
        return RegistryStore::ForRoot(root).GetValue(key, name);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return std::nullopt; // e.g. the store's place cannot be determined
    }
}

[[noreturn]] void ThrowKeyError(RegRoot root, std::string_view key, std::string_view purpose) {
    throw RegistryError("Der Registry-Schl\xC3\xBC"
                        "ssel " +
                        KeyDisplayName(root, key) + " konnte nicht zum " + std::string(purpose) +
                        " ge\xC3\xB6"
                        "ffnet werden.");
}

// A decimal integer of up to 64 bits, the whole text; nullopt otherwise.
std::optional<std::int64_t> ParseDecimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::int32_t Low32(std::uint64_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

void Write(RegRoot root, std::string_view key, std::string_view name, const RegValue& value) {
    try {
        RegistryStore::ForRoot(root).SetValue(key, name, value);
    } catch (const RegistryError&) {
        ThrowKeyError(root, key, "Schreiben");
    }
}

} // namespace

std::string ReadText(RegRoot root, std::string_view key, std::string_view name,
                     std::string_view defaultText) {
    const auto value = Lookup(root, key, name);
    if (!value) {
        return std::string(defaultText);
    }
    switch (value->kind) {
    case RegKind::String:
    case RegKind::ExpandString:
        return value->text; // an expandable string is given back unexpanded
    case RegKind::Binary: {
        // The bytes are UTF-16 text; a terminating zero, if stored, ends it.
        std::string text = Utf16LeBytesToUtf8(
            std::string_view(reinterpret_cast<const char*>(value->bytes.data()), value->bytes.size()));
        if (const auto zero = text.find('\0'); zero != std::string::npos) {
            text.resize(zero);
        }
        return text;
    }
    default:
        return std::string(defaultText);
    }
}

std::int32_t ReadInteger(RegRoot root, std::string_view key, std::string_view name,
                         std::int32_t defaultValue) {
    const auto value = Lookup(root, key, name);
    if (!value) {
        return defaultValue;
    }
    switch (value->kind) {
    case RegKind::String:
    case RegKind::ExpandString: {
        const auto number = ParseDecimal(value->text);
        return number ? Low32(static_cast<std::uint64_t>(*number)) : defaultValue;
    }
    case RegKind::DWord:
    case RegKind::QWord:
        return Low32(value->number);
    case RegKind::Binary: {
        if (value->bytes.size() > 8) {
            return defaultValue;
        }
        std::uint64_t number = 0;
        for (std::size_t i = 0; i < value->bytes.size(); ++i) {
            number |= static_cast<std::uint64_t>(value->bytes[i]) << (8 * i);
        }
        return Low32(number);
    }
    }
    return defaultValue;
}

bool ReadFlag(RegRoot root, std::string_view key, std::string_view name, bool defaultValue) {
    return ReadInteger(root, key, name, defaultValue ? 1 : 0) != 0;
}

bool ValueExists(RegRoot root, std::string_view key, std::string_view name) {
    return Lookup(root, key, name).has_value();
}

void WriteText(RegRoot root, std::string_view key, std::string_view name, std::string_view text) {
    Write(root, key, name, RegValue::String(std::string(text)));
}

void WriteInteger(RegRoot root, std::string_view key, std::string_view name, std::int32_t value) {
    Write(root, key, name, RegValue::DWord(static_cast<std::uint32_t>(value)));
}

void WriteFlag(RegRoot root, std::string_view key, std::string_view name, bool value) {
    Write(root, key, name, RegValue::DWord(value ? 1u : 0u));
}

void DeleteValue(RegRoot root, std::string_view key, std::string_view name) {
    bool removed = false;
    try {
        removed = RegistryStore::ForRoot(root).DeleteValue(key, name);
    } catch (const RegistryError&) {
        ThrowKeyError(root, key, "Schreiben");
    }
    if (!removed) {
        // As with the registry: removing a value that is not there is a failure too.
        ThrowKeyError(root, key, "Schreiben");
    }
}

bool ListSubkeys(RegRoot root, std::string_view key, std::vector<std::string>& list) {
    list.clear();
    std::optional<std::vector<std::string>> names;
    try {
        names = RegistryStore::ForRoot(root).ListSubkeys(key);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        names.reset();
    }
    if (!names) {
        ThrowKeyError(root, key, "Lesen");
    }
    list = std::move(*names);
    return true;
}

std::string ScrambleText(std::string_view text, int key) {
    // Only keys 0..31 keep every changed code unit above 31, which makes the call its own inverse.
    if (key < 0 || key > 31) {
        char message[96];
        std::snprintf(message, sizeof message, "Key muss ein Integer zwischen 0 und 31 sein, ist aber %d",
                      key);
        throw ArgumentError(message);
    }
    std::u16string units = Utf8ToUtf16(text);
    for (char16_t& unit : units) {
        if (unit > 31) {
            unit = static_cast<char16_t>(unit ^ static_cast<char16_t>(key));
        }
    }
    return Utf16ToUtf8(units);
}

} // namespace quorvel
