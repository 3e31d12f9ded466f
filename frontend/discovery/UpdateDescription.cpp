#include "frontend/discovery/UpdateDescription.h"

#include <fstream>
#include <limits>
#include <vector>

#include "platform/TextFile.h"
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

bool ContainsUnavailabilityMarker(std::string_view text) {
    // The marker holds no line break, so "on any line" is the same as "anywhere in the text";
    // only the encoding has to be taken into account.
    return DecodeText(text).text.find(UnavailabilityMarker) != std::string::npos;
}

bool FileHasUnavailabilityMarker(const std::filesystem::path& file) {
    // Update files may be large installers: the file is searched piece by piece, for the
    // marker's bytes in the encoding its byte-order mark names (ASCII reads the same in UTF-8
    // and windows-1252).
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return false;
    }
    char head[2] = {0, 0};
    in.read(head, 2);
    const std::string start(head, static_cast<size_t>(in.gcount()));
    in.clear();
    in.seekg(0);
    std::string needle(UnavailabilityMarker);
    if (start == "\xFF\xFE" || start == "\xFE\xFF") {
        std::string wide = Utf8ToUtf16LeBytes(needle);
        if (start == "\xFE\xFF") {
            for (size_t i = 0; i + 1 < wide.size(); i += 2) {
                std::swap(wide[i], wide[i + 1]);
            }
        }
        needle = wide;
    }
    constexpr size_t kPiece = 1 << 20;
    std::string window;
    std::string piece(kPiece, '\0');
    while (in.read(piece.data(), static_cast<std::streamsize>(kPiece)) || in.gcount() > 0) {
        window.append(piece, 0, static_cast<size_t>(in.gcount()));
        if (window.find(needle) != std::string::npos) {
            return true;
        }
        // Keep enough of the end for a marker that straddles two pieces.
        window.erase(0, window.size() > needle.size() ? window.size() - needle.size() : 0);
    }
    return false;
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

namespace {

// The child element of `parent` whose "nr" is exactly `nr`, else its first child element; null
// when it has none.
XmlNode SelectByNr(const XmlNode& parent, std::string_view nr) {
    const std::vector<XmlNode> children = parent.ChildElements();
    for (const XmlNode& child : children) {
        if (child.Attribute("nr") == nr) {
            return child;
        }
    }
    return children.empty() ? XmlNode() : children.front();
}

} // namespace

XmlNode FindPatchVersionElement(const XmlNode& root, std::string_view nebenversion,
                                std::string_view unterversion) {
    const XmlNode minor = SelectByNr(root, nebenversion);
    return minor ? SelectByNr(minor, unterversion) : XmlNode();
}

} // namespace quorvel
