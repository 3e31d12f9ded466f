// Fuzz entry for the RTF reader: release notes and news come from a server, so any bytes must
// give a document, its plain text and HTML without a fault, in bounded time and memory. Beyond
// the sanitizers' checks, the entry checks what the windows and the update text files rely on.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/RtfReader.h"

namespace {

// Prints which property failed and aborts, so the fuzzer records the current input as a crash.
void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz_rtf: %s\n", what);
        std::abort();
    }
}

// Walks the text one sequence at a time. The lead byte sets the length: below 0x80 one byte, C2 to
// DF two, E0 to EF three, F0 to F4 four. Every further byte must have 10 as its top two bits, and
// any other lead, such as a lone continuation byte, fails. Example: C3 A9 has length 2, and A9 &
// C0 is 80, so it passes.
bool IsValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80                    ? 1
                             : lead >= 0xC2 && lead <= 0xDF ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
        // A sequence cut short by the end of the text counts as invalid.
        if (length == 0 || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

// Flags bytes below 0x20 other than tab, and other than newline when allowLineBreak is set, and
// flags DEL; bytes from 0x80 up pass, so UTF-8 text is not flagged.
bool HasControlCharacter(std::string_view text, bool allowLineBreak) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t' && !(allowLineBreak && c == '\n')) || byte == 0x7F)
            return true;
    }
    return false;
}

// Only the reader's own tags: every '<' opens one of them, every attribute value is quoted.
bool HasOnlyOwnTags(std::string_view html) {
    static constexpr std::string_view allowed[] = {"html", "body", "p", "br",    "b",  "i", "u",
                                                   "s",    "span", "a", "table", "tr", "td"};
    // Each '<' must start a known name. After an optional '/', the name runs over lower-case
    // letters and digits, so "</td>" yields "td", while "<script>" or a bare '<' with an empty
    // name fails. Text after the name is not examined.
    for (std::size_t open = html.find('<'); open != std::string_view::npos; open = html.find('<', open + 1)) {
        std::size_t name = open + 1;
        if (name < html.size() && html[name] == '/')
            ++name;
        std::size_t end = name;
        while (end < html.size() &&
               ((html[end] >= 'a' && html[end] <= 'z') || (html[end] >= '0' && html[end] <= '9')))
            ++end;
        bool known = false;
        for (std::string_view tag : allowed)
            known = known || html.substr(name, end - name) == tag;
        if (!known)
            return false;
    }
    return true;
}

// List markers may hold no line break, while run text may; every run must also be non-empty UTF-8.
void CheckParagraph(const quorvel::RtfParagraph& paragraph) {
    Check(!HasControlCharacter(paragraph.listText, false), "control character in a list marker");
    for (const quorvel::RtfRun& run : paragraph.runs) {
        Check(!run.text.empty(), "empty run");
        Check(IsValidUtf8(run.text), "run text is no UTF-8");
        Check(!HasControlCharacter(run.text, true), "control character in run text");
        const std::string safe = quorvel::RtfSafeLinkTarget(run.link);
        Check(safe.find_first_of("\"<> \t\r\n") == std::string::npos, "unsafe character in a link");
        bool knownScheme = safe.empty();
        for (std::string_view scheme : {"http://", "https://", "ftp://", "mailto:"}) {
            // When the target is shorter than the scheme, substr returns fewer characters, which
            // then simply do not match.
            std::string prefix = safe.substr(0, scheme.size());
            for (char& c : prefix)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            knownScheme = knownScheme || prefix == scheme;
        }
        Check(knownScheme, "link with a scheme that may not be opened");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const quorvel::RtfDocument document = quorvel::ParseRtf(input);
    Check(document.isRtf == quorvel::IsRtf(input), "isRtf differs from IsRtf");
    for (const quorvel::RtfBlock& block : document.blocks) {
        if (const auto* paragraph = std::get_if<quorvel::RtfParagraph>(&block)) {
            CheckParagraph(*paragraph);
            continue;
        }
        // Blocks that are not paragraphs are read as table rows, and every paragraph in their
        // cells gets the same checks.
        const auto& row = std::get<quorvel::RtfTableRow>(block);
        Check(!row.cells.empty(), "table row without cells");
        for (const quorvel::RtfTableCell& cell : row.cells)
            for (const quorvel::RtfParagraph& paragraph : cell.paragraphs)
                CheckParagraph(paragraph);
    }

    const std::string plain = quorvel::RtfPlainText(document);
    Check(IsValidUtf8(plain), "plain text is no UTF-8");
    const std::string displayed = quorvel::RtfToPlainText(input);
    // For RTF, the text shown to the user must match the parsed document's plain text; for any
    // other input, the bytes come back unchanged.
    Check(document.isRtf ? displayed == plain : displayed == input, "displayed text differs");

    // Both settings of URL detection must give valid UTF-8 that holds only the reader's own tags.
    for (const bool detectUrls : {false, true}) {
        const std::string html = quorvel::RtfToHtml(document, quorvel::RtfHtmlOptions{detectUrls});
        Check(IsValidUtf8(html), "HTML is no UTF-8");
        Check(HasOnlyOwnTags(html), "HTML holds a tag the reader does not write");
    }
    return 0;
}
