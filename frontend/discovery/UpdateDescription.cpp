#include "frontend/discovery/UpdateDescription.h"

#include <fstream>
#include <initializer_list>
#include <iterator>
#include <limits>

#include "platform/Utf16.h"

namespace quorvel {

namespace {

std::string WithSlash(std::string_view folder) {
    std::string result(folder);
    if (result.empty() || result.back() != '/') {
        result += '/';
    }
    return result;
}

std::string Utf16BeBytesToUtf8(std::string_view bytes) {
    std::string swapped(bytes.size() & ~static_cast<size_t>(1), '\0');
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        swapped[i] = bytes[i + 1];
        swapped[i + 1] = bytes[i];
    }
    return Utf16LeBytesToUtf8(swapped);
}

} // namespace

std::string UpdateDescriptionFileName(std::int32_t modulNr, std::int32_t hauptversion) {
    return "update_" + std::to_string(modulNr) + "_" + std::to_string(hauptversion) + ".xml";
}

std::string ServerModuleFolder(std::string_view baseUrl, std::int32_t modulNr) {
    return WithSlash(baseUrl) + "Modul_" + std::to_string(modulNr) + "/";
}

std::string LocalModuleFolder(std::string_view folder, std::int32_t modulNr) {
    return WithSlash(folder) + "Modul_" + std::to_string(modulNr) + "/";
}

std::string UpdateDescriptionUrl(std::string_view baseUrl, std::int32_t modulNr, std::int32_t hauptversion) {
    return ServerModuleFolder(baseUrl, modulNr) + UpdateDescriptionFileName(modulNr, hauptversion);
}

std::string UpdateDescriptionLocalPath(std::string_view folder, std::int32_t modulNr,
                                       std::int32_t hauptversion) {
    return LocalModuleFolder(folder, modulNr) + UpdateDescriptionFileName(modulNr, hauptversion);
}

std::string TextFromFileBytes(std::string_view bytes) {
    auto startsWith = [bytes](std::initializer_list<unsigned char> mark) {
        if (bytes.size() < mark.size()) {
            return false;
        }
        size_t i = 0;
        for (unsigned char m : mark) {
            if (static_cast<unsigned char>(bytes[i++]) != m) {
                return false;
            }
        }
        return true;
    };
    if (startsWith({0xEF, 0xBB, 0xBF})) {
        return std::string(bytes.substr(3));
    }
    if (startsWith({0xFF, 0xFE})) {
        return Utf16LeBytesToUtf8(bytes.substr(2));
    }
    if (startsWith({0xFE, 0xFF})) {
        return Utf16BeBytesToUtf8(bytes.substr(2));
    }
    return std::string(bytes);
}

bool ContainsUnavailabilityMarker(std::string_view text) {
    // The marker holds no line break, so "on any line" is the same as "anywhere in the text";
    // only the encoding has to be taken into account.
    return TextFromFileBytes(text).find(UnavailabilityMarker) != std::string::npos;
}

bool FileHasUnavailabilityMarker(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return false;
    }
    std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return ContainsUnavailabilityMarker(content);
}

bool IsPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 255) {
        return false;
    }
    for (char c : name) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7F) {
            return false;
        }
    }
    return true;
}

std::optional<std::int32_t> ParseDecimal(std::string_view text) {
    bool negative = !text.empty() && text.front() == '-';
    if (negative) {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
        if (value > static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1) {
            return std::nullopt;
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > std::numeric_limits<std::int32_t>::max() ||
        value < std::numeric_limits<std::int32_t>::min()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

std::optional<std::int32_t> ParseVersionNumber(std::string_view text) {
    if (!text.empty() && text.front() == '-') {
        return std::nullopt;
    }
    return ParseDecimal(text);
}

XmlNode FindPatchVersionElement(const XmlNode& root, std::string_view nebenversion,
                                std::string_view unterversion) {
    for (const XmlNode& minor : root.ChildElements()) {
        if (minor.Attribute("nr") == nebenversion) {
            for (const XmlNode& patch : minor.ChildElements()) {
                if (patch.Attribute("nr") == unterversion) {
                    return patch;
                }
            }
            return {};
        }
    }
    return {};
}

} // namespace quorvel
