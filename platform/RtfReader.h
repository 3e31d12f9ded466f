#pragma once
// Our rich-text control's reader: turns RTF (release notes and news texts from the update
// source) into a small document model, and from it the plain text a rich-text control
// displays (for the update text files) and HTML for a QTextBrowser (for the windows).
//
// The RTF comes from a server, so the reader is built for hostile input: it never throws,
// never recurses, works in time linear in the input, and caps what it keeps (group nesting,
// text and paragraph count). Malformed RTF gives whatever text could be read up to the fault.
// All functions are pure and may be called from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvel {

struct RtfColor {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const RtfColor&) const = default;
};

struct RtfCharFormat {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    int fontSizeHalfPoints = 0;    // 0: the control's default size
    std::optional<RtfColor> color; // none: the control's default text colour
    bool operator==(const RtfCharFormat&) const = default;
};

// A stretch of text with one format. Text is UTF-8; '\t' is a tab, '\n' a line break inside
// the paragraph (\line).
struct RtfRun {
    std::string text;
    RtfCharFormat format;
    std::string link; // target of the HYPERLINK field the text is the result of; empty if none
};

enum class RtfAlignment { Left, Center, Right, Justify };

struct RtfParagraph {
    std::vector<RtfRun> runs;
    std::string listText;         // the list marker the document wrote ("•", "1."), trimmed
    int listLevel = 0;            // 0 for the outermost level
    int leftIndentTwips = 0;      // \li
    int firstLineIndentTwips = 0; // \fi (negative for a hanging indent)
    RtfAlignment alignment = RtfAlignment::Left;

    std::string Text() const; // the runs' text joined, without the list marker
};

struct RtfTableCell {
    std::vector<RtfParagraph> paragraphs;
};

struct RtfTableRow {
    std::vector<RtfTableCell> cells;
};

using RtfBlock = std::variant<RtfParagraph, RtfTableRow>;

struct RtfDocument {
    bool isRtf = false;     // false: the text was no RTF; each of its lines became a paragraph
    bool truncated = false; // the document exceeded the reader's limits; the rest was dropped
    std::vector<RtfBlock> blocks;
};

// True when the text is RTF, i.e. starts with "{\rtf" (after an optional UTF-8 byte-order
// mark and white space, which a description taken from an XML element may carry).
bool IsRtf(std::string_view text);

// Reads RTF into the document model. Text that is no RTF becomes one plain paragraph per line.
// Bytes above 0x7F outside escapes are read as UTF-8 where they form valid UTF-8 (the system
// keeps text in UTF-8), otherwise in the document's code page. Never fails.
RtfDocument ParseRtf(std::string_view text);

// The text a rich-text control displays for the document:
// - paragraphs (\par) and table rows are separated by lineBreak; \line gives lineBreak too;
// - a list paragraph starts with its marker and a tab ("•\tText", "1.\tText"), as the control
//   shows the marker text the document carries; indentation is not shown;
// - a table row is its cells separated by tabs;
// - soft hyphens (\-) are not shown; there is no line break after the last paragraph.
std::string RtfPlainText(const RtfDocument& document, std::string_view lineBreak = "\r\n");

// The displayed text of RTF or of any text: RTF is read and rendered as above, text that is no
// RTF is returned unchanged. Never fails.
std::string RtfToPlainText(std::string_view text, std::string_view lineBreak = "\r\n");

struct RtfHtmlOptions {
    // Also turn web addresses written in the text (http://, https://, www.) into links, as the
    // news window's control does.
    bool detectUrls = false;
};

// An HTML page for QTextBrowser: every text is escaped, only the reader's own markup is
// written (p, br, b, i, u, s, span with size and colour, table, a). Only links with a safe
// target (see RtfSafeLinkTarget) become <a href>; others stay plain text. Never fails.
std::string RtfToHtml(const RtfDocument& document, const RtfHtmlOptions& options = {});

// The link target that may be opened for a document's link: http, https, ftp and mailto
// addresses (a leading "www." gets "http://"), spaces percent-encoded. Empty when the target
// is anything else (file paths, javascript:, anchors inside the document, control characters).
std::string RtfSafeLinkTarget(std::string_view target);

} // namespace quorvel
