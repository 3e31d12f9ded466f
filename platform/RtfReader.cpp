/*
 * Turns RTF text, or plain text that is not RTF, into an RtfDocument: a list of paragraphs and
 * table rows, each paragraph made of formatted runs. That document can then be written out as
 * plain text or as HTML. ParseRtf picks ReadPlainText or a Reader. The Reader reads the bytes in
 * one pass, lexes control words with LexControl and keeps character, paragraph and destination
 * state on a stack of GroupState entries, pushed at each brace and popped at its closing brace.
 * Characters flow through AddByte and the per-code-page ByteDecoder to AddChar, which joins
 * surrogate pairs. Emit then sends each character to the destination of the current group, and
 * AppendText builds runs within the size limits. Both renderers pass link targets through
 * RtfSafeLinkTarget before writing them into HTML.
 */
#include "platform/RtfReader.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>

#include "platform/Utf16.h"

namespace quorvel {
namespace {

// Limits that keep hostile RTF from a server harmless. Real release notes stay far below them.
constexpr std::size_t kMaxGroupDepth = 1000;            // deeper groups are skipped whole
// Counts the UTF-8 bytes of all run text plus one copy of the link for each linked run. Once the
// limit is reached, AppendText cuts the text and sets truncated, and the Read loop stops.
constexpr std::size_t kMaxTextBytes = 8u * 1024 * 1024; // text kept in the model
// EndParagraph and Cell each count one element, and the call that goes past this limit sets
// truncated instead of adding. ReadPlainText sets truncated as soon as its count reaches the
// limit.
constexpr std::size_t kMaxElements = 200000;            // paragraphs and table cells kept
// Emit stops appending once the instruction reaches this size. The check comes before a code point
// of up to four bytes is added, so the stored text can exceed the limit by at most three bytes.
constexpr std::size_t kMaxFieldInstruction = 64 * 1024;
constexpr std::size_t kMaxListText = 256;
constexpr std::size_t kMaxFontName = 256;
// Bounds the \fs value stored in the model. AppendRun clamps it further to 288 half points when it
// writes HTML.
constexpr int kMaxFontSizeHalfPoints = 4000;
// Caps how far UrlLengthAt scans for the end of an address written in plain text.
constexpr std::size_t kMaxDetectedUrl = 4096;
// Used when there is no \ansicpg or when \ansicpg names a code page without an iconv name. Bytes
// in this code page skip iconv and go straight through Cp1252ToUnicode.
constexpr int kDefaultCodePage = 1252;
constexpr char32_t kReplacement = 0xFFFD;

// ---------------------------------------------------------------------------------------------
// UTF-8

// The length of the valid UTF-8 sequence at text[pos] (setting cp), or 0 when the bytes there
// are no valid UTF-8 (overlong forms, surrogates and values above U+10FFFF are invalid).
std::size_t DecodeUtf8(std::string_view text, std::size_t pos, char32_t& cp) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    // The caller must pass pos below text.size(), so this subtraction cannot underflow. A sequence
    // cut off by the end of the text is reported as invalid.
    if (text.size() - pos < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(pos + i);
        if ((next & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (next & 0x3F);
    }
    // For example, E0 80 80 builds the value 0, which is below the minimum 0x800 and so is
    // rejected as overlong. ED A0 80 builds 0xD800, a surrogate, and is rejected as well.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    cp = value;
    return length;
}

// ---------------------------------------------------------------------------------------------
// Code pages

// Windows-1252 at 0x80..0x9F; 0 marks the five bytes the code page leaves undefined.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Bytes below 0x80 and from 0xA0 up map to the same code point. Only 0x80..0x9F go through the
// table, and its zero slots become U+FFFD.
char32_t Cp1252ToUnicode(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F) {
        const char16_t mapped = kCp1252High[byte - 0x80];
        return mapped != 0 ? mapped : kReplacement;
    }
    return byte;
}

// Pairs a Windows code page number with the name passed to iconv_open.
struct CodePageName {
    int codePage;
    const char* iconvName;
};

// The code pages we decode besides 1252, with their iconv names; others are read as 1252.
// clang-format off
constexpr CodePageName kCodePages[] = {
    {437, "CP437"},   {850, "CP850"},   {852, "CP852"},   {866, "CP866"},   {874, "CP874"},
    {932, "CP932"},   {936, "CP936"},   {949, "CP949"},   {950, "CP950"},   {1250, "CP1250"},
    {1251, "CP1251"}, {1253, "CP1253"}, {1254, "CP1254"}, {1255, "CP1255"}, {1256, "CP1256"},
    {1257, "CP1257"}, {1258, "CP1258"}, {10000, "MACINTOSH"}, {65001, "UTF-8"},
};

// The code page of each \fcharset that has one of its own.
constexpr std::pair<int, int> kCharsetCodePages[] = {
    {77, 10000}, {128, 932},  {129, 949},  {134, 936},  {136, 950},  {161, 1253}, {162, 1254},
    {163, 1258}, {177, 1255}, {178, 1256}, {186, 1257}, {204, 1251}, {222, 874},  {238, 1250},
    {254, 437},  {255, 850},
};
// clang-format on

const char* IconvName(int codePage) {
    // Linear search. A null result makes ByteDecoder fall back to 1252 and makes \ansicpg use
    // kDefaultCodePage. 1252 itself has no entry here.
    for (const CodePageName& entry : kCodePages)
        if (entry.codePage == codePage)
            return entry.iconvName;
    return nullptr;
}

// The code page of a font's \fcharset; 0 when the font uses the document's code page.
int CharsetToCodePage(int charset) {
    // A charset missing from the table, such as 0, yields 0, and the font then follows the
    // document's code page. ResolveFont handles charset 2 before it ever calls this.
    for (const auto& [set, codePage] : kCharsetCodePages)
        if (set == charset)
            return codePage;
    return 0;
}

// Turns the bytes of one code page into code points. Multi-byte code pages (932, 936, 949,
// 950, UTF-8) keep an incomplete sequence until its next byte arrives.
class ByteDecoder {
public:
    // cd_ stays invalid when the code page has no iconv name or when iconv_open fails, and Feed
    // then reads bytes as 1252. The output is UTF-32LE, so Convert can build each code point from
    // four little-endian bytes.
    explicit ByteDecoder(int codePage) {
        if (const char* name = IconvName(codePage))
            cd_ = iconv_open("UTF-32LE", name);
    }
    ~ByteDecoder() {
        if (cd_ != invalid())
            iconv_close(cd_);
    }
    // The decoder owns an iconv handle that the destructor closes, so a copy would close the same
    // handle twice.
    ByteDecoder(const ByteDecoder&) = delete;
    ByteDecoder& operator=(const ByteDecoder&) = delete;

    // True while the bytes of an unfinished multi-byte sequence wait here. The Reader uses it to
    // keep pendingDecoder_ and to treat the next ASCII byte as a trail byte.
    bool HasPending() const { return pendingLength_ > 0; }

    // Appends the byte to the pending buffer and converts whatever is complete. emit may be called
    // zero, one or several times for each byte.
    template <typename Emit> void Feed(unsigned char byte, Emit&& emit) {
        if (cd_ == invalid()) {
            emit(Cp1252ToUnicode(byte));
            return;
        }
        // The buffer holds four bytes, so this only discards held bytes as one replacement if a
        // sequence ever grew longer than that.
        if (pendingLength_ == pending_.size()) { // cannot happen with the code pages above
            emit(kReplacement);
            pendingLength_ = 0;
        }
        pending_[pendingLength_++] = static_cast<char>(byte);
        Convert(emit, false);
    }

    // An incomplete sequence left at the end of a stretch of bytes becomes U+FFFD.
    template <typename Emit> void Flush(Emit&& emit) {
        if (pendingLength_ > 0)
            Convert(emit, true);
    }

private:
    static iconv_t invalid() { return reinterpret_cast<iconv_t>(-1); }

    // Retries the whole pending buffer from the start until nothing is left, until a sequence is
    // known to be incomplete, or until no progress is made.
    template <typename Emit> void Convert(Emit& emit, bool final) {
        while (pendingLength_ > 0) {
            // Calling iconv with null input resets its shift state, so each retry of the buffer
            // starts from the initial state and not from where the last attempt stopped.
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            char* in = pending_.data();
            std::size_t inLeft = pendingLength_;
            std::array<char, 64> outBuffer{};
            char* out = outBuffer.data();
            std::size_t outLeft = outBuffer.size();
            const std::size_t result = iconv(cd_, &in, &inLeft, &out, &outLeft);
            const int error = result == static_cast<std::size_t>(-1) ? errno : 0;
            const std::size_t produced = outBuffer.size() - outLeft;
            // Every four output bytes form one code point. For example, the bytes 41 00 00 00
            // become U+0041. The 64-byte buffer holds 16 code points, more than four input bytes
            // can yield.
            for (std::size_t i = 0; i + 4 <= produced; i += 4) {
                const auto b = [&](std::size_t k) { return static_cast<unsigned char>(outBuffer[i + k]); };
                emit(static_cast<char32_t>(b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24)));
            }
            // The converted bytes are dropped from the front and the rest moved down, so pending_
            // always starts with the first unconverted byte.
            const std::size_t consumed = pendingLength_ - inLeft;
            std::memmove(pending_.data(), pending_.data() + consumed, inLeft);
            pendingLength_ = inLeft;
            // EINVAL means the buffer ends inside a multi-byte sequence, for example a lone lead
            // byte of a double-byte code page. The bytes are kept until the next Feed supplies the
            // trail byte.
            if (error == EINVAL && !final)
                return; // wait for the rest of the sequence
            // On Flush, an incomplete sequence becomes a single U+FFFD, however many of its bytes
            // were held.
            if (error == EINVAL) {
                emit(kReplacement); // a sequence cut short shows as one replacement
                pendingLength_ = 0;
            } else if (error != 0 && pendingLength_ > 0) {
                // An invalid byte: show the replacement and go on with the bytes after it.
                emit(kReplacement);
                std::memmove(pending_.data(), pending_.data() + 1, pendingLength_ - 1);
                --pendingLength_;
            } else if (consumed == 0) {
                pendingLength_ = 0; // no progress is possible; never loop
            }
        }
    }

    // Decoder handle; equals invalid() when 1252 is used directly.
    iconv_t cd_ = invalid();
    // Bytes of a sequence not yet converted. pendingLength_ counts the used ones.
    std::array<char, 4> pending_{};
    std::size_t pendingLength_ = 0;
};

// Fonts with a symbol character set draw bullets at byte values of their own. We show the
// Unicode character that looks like the glyph, so that list markers read well as text.
enum class FontKind : std::uint8_t { Plain, Symbol, Wingdings };

// clang-format off
// The Greek letters of the Symbol font, in the order of the Latin letters they replace.
constexpr char16_t kSymbolUpper[26] = {
    0x391, 0x392, 0x3A7, 0x394, 0x395, 0x3A6, 0x393, 0x397, 0x399, 0x3D1, 0x39A, 0x39B, 0x39C,
    0x39D, 0x39F, 0x3A0, 0x398, 0x3A1, 0x3A3, 0x3A4, 0x3A5, 0x3C2, 0x3A9, 0x39E, 0x3A8, 0x396};
// Same order for the lower-case letters, indexed by the letter's offset from 'a'.
constexpr char16_t kSymbolLower[26] = {
    0x3B1, 0x3B2, 0x3C7, 0x3B4, 0x3B5, 0x3C6, 0x3B3, 0x3B7, 0x3B9, 0x3D5, 0x3BA, 0x3BB, 0x3BC,
    0x3BD, 0x3BF, 0x3C0, 0x3B8, 0x3C1, 0x3C3, 0x3C4, 0x3C5, 0x3D6, 0x3C9, 0x3BE, 0x3C8, 0x3B6};
// Bullets, arrows and signs of the Symbol font above 0x7F.
constexpr std::pair<unsigned char, char16_t> kSymbolSigns[] = {
    {0xA3, 0x2264}, {0xA5, 0x221E}, {0xA7, 0x2663}, {0xA8, 0x2666}, {0xA9, 0x2665}, {0xAA, 0x2660},
    {0xAC, 0x2190}, {0xAE, 0x2192}, {0xB0, 0x00B0}, {0xB1, 0x00B1}, {0xB3, 0x2265}, {0xB4, 0x00D7},
    {0xB7, 0x2022}, {0xB8, 0x00F7}, {0xB9, 0x2260}, {0xBB, 0x2248}, {0xE0, 0x25CA}};
// The Wingdings glyphs word processors use as list bullets.
constexpr std::pair<unsigned char, char16_t> kWingdings[] = {
    {0x6C, 0x25CF}, {0x6E, 0x25A0}, {0x71, 0x2751}, {0x75, 0x25C6}, {0x76, 0x2756}, {0xA7, 0x25AA},
    {0xA8, 0x25FB}, {0xD8, 0x27A2}, {0xE8, 0x2794}, {0xFB, 0x2717}, {0xFC, 0x2713}};
// clang-format on

char32_t SymbolFontChar(FontKind kind, unsigned char byte) {
    // Letters index the Greek tables by their offset from 'A' or 'a', so 'C' reads
    // kSymbolUpper[2]. Other bytes are searched in the small sign tables. Anything unmatched falls
    // back to 1252, so digits and punctuation show as themselves.
    if (kind == FontKind::Symbol) {
        if (byte >= 'A' && byte <= 'Z')
            return kSymbolUpper[byte - 'A'];
        if (byte >= 'a' && byte <= 'z')
            return kSymbolLower[byte - 'a'];
        for (const auto& [from, to] : kSymbolSigns)
            if (from == byte)
                return to;
    } else if (kind == FontKind::Wingdings) {
        for (const auto& [from, to] : kWingdings)
            if (from == byte)
                return to;
    }
    return Cp1252ToUnicode(byte);
}

// ---------------------------------------------------------------------------------------------
// Control words

// clang-format off
enum class Kw {
    // destinations we read
    FontTbl, ColorTbl, Field, FldInst, FldRslt, ListText,
    // destinations we skip
    SkipDest,
    // text and breaks
    Par, Line, Tab, Cell, Row, NestCell, NestRow, U, Uc, Bin, Char,
    // character formatting
    Plain, B, I, Ul, UlNone, Strike, Fs, Cf, F, V,
    // paragraph formatting
    Pard, Li, Fi, Ql, Qc, Qr, Qj, Intbl, Itap, Ilvl,
    // document and tables of fonts and colours
    Ansi, Mac, Pc, Pca, AnsiCpg, Deff, FCharset, Cpg, Red, Green, Blue,
};
// clang-format on

struct KeywordInfo {
    // Which handling HandleWord chooses for a control word. Several names may share one kind, such
    // as par, sect, page and column.
    Kw kw;
    // The code point that a Kw::Char word stands for. It stays 0 for all other kinds.
    char32_t ch = 0; // for Kw::Char
};

// clang-format off
const std::unordered_map<std::string_view, KeywordInfo>& Keywords() {
    // Built once on the first call; C++ guarantees that a function-local static is initialized
    // only once. The string_view keys point to string literals, so they stay valid for the life of
    // the program.
    static const std::unordered_map<std::string_view, KeywordInfo> table = [] {
        std::unordered_map<std::string_view, KeywordInfo> t = {
            {"fonttbl", {Kw::FontTbl}}, {"colortbl", {Kw::ColorTbl}}, {"field", {Kw::Field}},
            {"fldinst", {Kw::FldInst}}, {"fldrslt", {Kw::FldRslt}}, {"listtext", {Kw::ListText}},
            {"pntext", {Kw::ListText}},

            {"par", {Kw::Par}}, {"sect", {Kw::Par}}, {"page", {Kw::Par}}, {"column", {Kw::Par}},
            {"line", {Kw::Line}}, {"tab", {Kw::Tab}}, {"cell", {Kw::Cell}}, {"row", {Kw::Row}},
            {"nestcell", {Kw::NestCell}}, {"nestrow", {Kw::NestRow}}, {"u", {Kw::U}},
            {"uc", {Kw::Uc}}, {"bin", {Kw::Bin}},
            {"emdash", {Kw::Char, 0x2014}}, {"endash", {Kw::Char, 0x2013}},
            {"emspace", {Kw::Char, 0x2003}}, {"enspace", {Kw::Char, 0x2002}},
            {"qmspace", {Kw::Char, 0x2005}}, {"bullet", {Kw::Char, 0x2022}},
            {"lquote", {Kw::Char, 0x2018}}, {"rquote", {Kw::Char, 0x2019}},
            {"ldblquote", {Kw::Char, 0x201C}}, {"rdblquote", {Kw::Char, 0x201D}},
            {"zwj", {Kw::Char, 0x200D}}, {"zwnj", {Kw::Char, 0x200C}},
            {"ltrmark", {Kw::Char, 0x200E}}, {"rtlmark", {Kw::Char, 0x200F}},

            {"plain", {Kw::Plain}}, {"b", {Kw::B}}, {"i", {Kw::I}}, {"strike", {Kw::Strike}},
            {"striked", {Kw::Strike}}, {"fs", {Kw::Fs}}, {"cf", {Kw::Cf}}, {"f", {Kw::F}},
            {"v", {Kw::V}}, {"webhidden", {Kw::V}}, {"ulnone", {Kw::UlNone}},

            {"pard", {Kw::Pard}}, {"li", {Kw::Li}}, {"lin", {Kw::Li}}, {"fi", {Kw::Fi}},
            {"ql", {Kw::Ql}}, {"qc", {Kw::Qc}}, {"qr", {Kw::Qr}}, {"qj", {Kw::Qj}},
            {"qd", {Kw::Qj}}, {"intbl", {Kw::Intbl}}, {"itap", {Kw::Itap}}, {"ilvl", {Kw::Ilvl}},

            {"ansi", {Kw::Ansi}}, {"mac", {Kw::Mac}}, {"pc", {Kw::Pc}}, {"pca", {Kw::Pca}},
            {"ansicpg", {Kw::AnsiCpg}}, {"deff", {Kw::Deff}}, {"fcharset", {Kw::FCharset}},
            {"cpg", {Kw::Cpg}}, {"red", {Kw::Red}}, {"green", {Kw::Green}}, {"blue", {Kw::Blue}},
        };
        // Every kind of underline is shown as one underline; \ulc is its colour, not one.
        for (std::string_view ul : {"ul", "uld", "uldash", "uldashd", "uldashdd", "uldb", "ulhwave",
                                    "ulldash", "ulth", "ulthd", "ulthdash", "ulthdashd", "ulthdashdd",
                                    "ulthldash", "ululdbwave", "ulw", "ulwave"})
            t.emplace(ul, KeywordInfo{Kw::Ul});
        // Destinations whose content a rich-text control does not show as text. Destinations
        // marked with \* that we do not know are skipped as well.
        for (std::string_view dest : {
                 "stylesheet", "info", "pict", "object", "header", "headerl", "headerr", "headerf",
                 "footer", "footerl", "footerr", "footerf", "footnote", "annotation", "atnid",
                 "atnauthor", "atntime", "atndate", "atnref", "atnicn", "atnparent", "listtable",
                 "listoverridetable", "revtbl", "rsidtbl", "filetbl", "xe", "tc", "txe", "bkmkstart",
                 "bkmkend", "pn", "pntxta", "pntxtb", "nonshppict", "shp", "shpinst", "shprslt",
                 "shptxt", "sp", "sn", "sv", "do", "template", "author", "title", "subject",
                 "keywords", "comment", "doccomm", "operator", "company", "manager", "category",
                 "hlinkbase", "buptim", "creatim", "revtim", "printim", "private", "userprops",
                 "docvar", "ftnsep", "ftnsepc", "ftncn", "aftnsep", "aftnsepc", "aftncn", "objdata",
                 "objclass", "objname", "result", "themedata", "colorschememapping", "datastore",
                 "latentstyles", "xmlnstbl", "generator", "pgdsctbl", "fchars", "lchars",
                 "background", "nonesttables", "listpicture", "protusertbl", "pnseclvl", "mmathPr",
                 "panose", "falt", "fname", "bkmkcolf", "bkmkcoll", "gridtbl", "pgptbl"})
            t.emplace(dest, KeywordInfo{Kw::SkipDest});
        return t;
    }();
    return table;
}
// clang-format on

struct Token {
    // End: nothing follows the backslash. Word: a letter name with an optional number. Symbol: one
    // non-letter character, with symbol 0 for a broken \' escape. Hex: the byte of a \'hh escape.
    enum Kind { End, Word, Symbol, Hex } kind = End;
    // Points into the source text, so it is only valid while that text lives.
    std::string_view name; // Word
    // Tells "\b" apart from "\b0". HandleWord treats a word without a parameter as switched on,
    // and param is 0 in that case.
    bool hasParam = false;
    int param = 0;
    char symbol = 0;        // Symbol
    unsigned char byte = 0; // Hex
};

// Returns -1 for any character that is not a hex digit, which LexControl treats as a broken
// escape.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads the control word or symbol after the backslash at text[pos]. Names and parameters of
// any length are read whole (keeping the pass linear); parameters saturate at the int range.
Token LexControl(std::string_view text, std::size_t& pos) {
    Token token;
    ++pos; // the backslash
    // A backslash at the very end of the text yields an End token, which HandleControl ignores.
    if (pos >= text.size())
        return token;
    const char c = text[pos];
    if (IsAsciiLetter(c)) {
        const std::size_t start = pos;
        while (pos < text.size() && IsAsciiLetter(text[pos]))
            ++pos;
        token.kind = Token::Word;
        token.name = text.substr(start, pos - start);
        bool negative = false;
        // A minus counts as a sign only when a digit follows it. In "\li-x" the word has no
        // parameter, and '-' is read next as text.
        if (pos + 1 < text.size() && text[pos] == '-' && IsAsciiDigit(text[pos + 1])) {
            negative = true;
            ++pos;
        }
        if (pos < text.size() && IsAsciiDigit(text[pos])) {
            long long value = 0;
            while (pos < text.size() && IsAsciiDigit(text[pos])) {
                value = std::min<long long>(value * 10 + (text[pos] - '0'), 1LL << 32);
                ++pos;
            }
            value = negative ? -value : value;
            token.hasParam = true;
            token.param = static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
        }
        // Only one space is the delimiter. A second space after a control word is text.
        if (pos < text.size() && text[pos] == ' ')
            ++pos; // the delimiter belongs to the control word
        return token;
    }
    // Control symbols are always one character long, so exactly that character is consumed here.
    ++pos;
    if (c == '\'') {
        const int high = pos < text.size() ? HexValue(text[pos]) : -1;
        const int low = pos + 1 < text.size() ? HexValue(text[pos + 1]) : -1;
        // In a broken escape such as \'4z, only the valid '4' is consumed and 'z' is read next as
        // text. Symbol 0 reaches HandleSymbol's default branch and adds nothing.
        if (high < 0 || low < 0) {
            pos += high >= 0 ? 1 : 0; // a broken escape shows nothing
            token.kind = Token::Symbol;
            token.symbol = 0;
            return token;
        }
        pos += 2;
        token.kind = Token::Hex;
        token.byte = static_cast<unsigned char>(high * 16 + low);
        return token;
    }
    token.kind = Token::Symbol;
    token.symbol = c;
    return token;
}

// ---------------------------------------------------------------------------------------------
// Field instructions

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    // Compares byte by byte with std::tolower, so only letters that are single bytes match
    // regardless of case.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool IsFieldSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// One argument of a field instruction: a quoted text (a backslash takes the next character
// literally) or a word up to the next space.
std::string ReadFieldArgument(std::string_view text, std::size_t& pos) {
    // Inside quotes, a backslash takes the next character literally, so "a\"b" yields a"b. An
    // unclosed quote runs to the end of the instruction, and an unquoted word ends at the first
    // field space.
    std::string argument;
    if (pos < text.size() && text[pos] == '"') {
        ++pos;
        while (pos < text.size() && text[pos] != '"') {
            if (text[pos] == '\\' && pos + 1 < text.size())
                ++pos;
            argument += text[pos++];
        }
        if (pos < text.size())
            ++pos; // closing quote
    } else {
        while (pos < text.size() && !IsFieldSpace(text[pos]))
            argument += text[pos++];
    }
    return argument;
}

// The target of a HYPERLINK field instruction (HYPERLINK "url" \l "anchor" \o "tip"...);
// empty for other fields and for links that only lead to a place inside the document.
std::string HyperlinkTarget(std::string_view instruction) {
    std::size_t pos = 0;
    while (pos < instruction.size() && IsFieldSpace(instruction[pos]))
        ++pos;
    std::size_t start = pos;
    while (pos < instruction.size() && !IsFieldSpace(instruction[pos]))
        ++pos;
    if (!EqualsIgnoreCase(instruction.substr(start, pos - start), "HYPERLINK"))
        return {};
    std::string target;
    std::string anchor;
    while (true) {
        while (pos < instruction.size() && IsFieldSpace(instruction[pos]))
            ++pos;
        if (pos >= instruction.size())
            break;
        // The switches \l, \o, \t and \s consume a following argument, and only the one after \l
        // is kept. Any other switch consumes just its two characters.
        if (instruction[pos] == '\\' && pos + 1 < instruction.size()) {
            const char option =
                static_cast<char>(std::tolower(static_cast<unsigned char>(instruction[pos + 1])));
            pos += 2;
            if (option == 'l' || option == 'o' || option == 't' || option == 's') {
                while (pos < instruction.size() && IsFieldSpace(instruction[pos]))
                    ++pos;
                std::string argument = ReadFieldArgument(instruction, pos);
                if (option == 'l')
                    anchor = std::move(argument);
            }
            continue;
        }
        std::string argument = ReadFieldArgument(instruction, pos);
        // Only the first argument that is not a switch becomes the target. Later arguments are
        // read and dropped.
        if (target.empty())
            target = std::move(argument);
    }
    if (target.empty())
        return {};
    return anchor.empty() ? target : target + "#" + anchor;
}

// ---------------------------------------------------------------------------------------------
// The reader

enum class Dest : std::uint8_t { Text, FontTable, ColorTable, FieldInstruction, ListMarker };

// Paragraph properties of a group. The indents are twips taken as written from \li and \fi.
// TakeParagraph copies them when a paragraph ends, and \pard resets them all.
struct ParagraphFormat {
    int leftIndent = 0;
    int firstLineIndent = 0;
    int listLevel = 0;
    RtfAlignment alignment = RtfAlignment::Left;
    // Set by \intbl or by a positive \itap. EndParagraph uses it to send a paragraph into the
    // current cell instead of the document.
    bool inTable = false;
};

// What RTF keeps per group: a closing brace restores it.
struct GroupState {
    // The whole GroupState is copied on '{' and dropped on '}', so a change made inside braces
    // never outlives them.
    RtfCharFormat format;
    ParagraphFormat paragraph;
    // -1 until \f or \deff chooses a font. \deff only fills it while it is still -1.
    int font = -1;
    int fontCodePage = 0; // 0: the document's code page
    FontKind fontKind = FontKind::Plain;
    int unicodeSkip = 1; // \uc
    // Index into links_, or -1. Set by \fldrslt, so every run inside the field result carries that
    // link.
    int linkId = -1;
    // Decides where Emit sends characters: run text, the list marker, the field instruction, a
    // font name, or nowhere for the colour table.
    Dest dest = Dest::Text;
    // Set by \v or \webhidden. Hidden text is decoded but not added to runs.
    bool hidden = false;
};

// One \fonttbl entry. Its name is gathered until ';', and ResolveFont uses it only for fonts with
// charset 2.
struct FontInfo {
    int charset = 0;
    int codePage = 0;
    std::string name;
};

struct FieldFrame {
    // Stack size at the moment \field was seen. PopState drops the frame when that group closes.
    std::size_t depth = 0; // size of the group stack of the \field group
    std::string instruction;
    int linkId = -1;
    // The instruction becomes a link once, at the first \fldrslt of the field.
    bool parsed = false;
};

// A paragraph with only a list marker still counts as content.
bool IsEmpty(const RtfParagraph& p) {
    return p.runs.empty() && p.listText.empty();
}

// Trims only spaces and tabs, the characters list markers are padded with.
std::string Trimmed(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

// Used once: a single Read call consumes the text, which must outlive the Reader because tokens
// and text_ point into it. Each piece of state below is shared between the lexing, character and
// paragraph methods.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    RtfDocument Read() {
        document_.isRtf = true;
        stack_.reserve(64);
        // A base state that is never popped. Stack size 1 means outside any group, and the opening
        // brace of {\rtf makes it 2.
        stack_.emplace_back(); // outside the document's group
        // Reading stops at the end of the input, after the document's closing brace, or as soon as
        // a limit sets truncated.
        while (pos_ < text_.size() && !done_ && !document_.truncated) {
            // While a skipped destination is open, its content is passed over in bulk and not
            // tokenized for output.
            if (skipDepth_ > 0) {
                SkipGroupContent();
                continue;
            }
            const char c = text_[pos_];
            if (c == '{') {
                ++pos_;
                OpenGroup();
            } else if (c == '}') {
                ++pos_;
                CloseGroup();
            } else if (c == '\\') {
                Token token = LexControl(text_, pos_);
                HandleControl(token);
            } else if (c == '\r' || c == '\n') {
                // Line ends in the source separate nothing. Only \par or a backslash before a line
                // end starts a new paragraph.
                ++pos_; // line ends in RTF source are not text
            } else {
                HandleTextByte();
            }
        }
        // Bytes still held or a lone high surrogate become U+FFFD before the last paragraph
        // closes. EndRow then closes a table that was never ended with \row.
        FlushAll();
        if (!IsEmpty(paragraph_))
            EndParagraph();
        EndRow();
        return std::move(document_);
    }

private:
    GroupState& State() { return stack_.back(); }

    // --- groups -------------------------------------------------------------------------------

    void OpenGroup() {
        FlushAll();
        unicodeSkipLeft_ = 0;
        afterStar_ = false;
        // The '{' has already been consumed, so skipping starts at depth 1 and swallows its
        // matching '}'. Nothing is pushed, so that brace never reaches CloseGroup.
        if (stack_.size() > kMaxGroupDepth) {
            skipDepth_ = 1; // nested deeper than any real document: skipped whole
            return;
        }
        stack_.push_back(stack_.back());
    }

    void CloseGroup() {
        FlushAll();
        unicodeSkipLeft_ = 0;
        afterStar_ = false;
        // A stray '}' outside any group ends reading, as the end of the document's group does.
        if (stack_.size() <= 1) {
            done_ = true;
            return;
        }
        PopState();
        if (stack_.size() <= 1)
            done_ = true; // the document's group has ended; what follows is not read
    }

    // Must run before the pop. A field whose \field word was read in the closing group has a depth
    // equal to the current stack size. For example, \field read at size 3 is dropped when its '}'
    // pops at size 3.
    void PopState() {
        const Dest dest = State().dest;
        while (!fields_.empty() && fields_.back().depth >= stack_.size())
            fields_.pop_back();
        stack_.pop_back();
        // \deff usually comes before the font table, so its font cannot be resolved until the
        // table's group closes. The check on the outer destination skips this when a group nested
        // inside the table ends.
        if (dest == Dest::FontTable && !stack_.empty() && State().dest != Dest::FontTable)
            ResolveFont(State()); // the default font may be known only now
    }

    // Skips the rest of the current group: a destination that shows no text.
    void SkipCurrentGroup() {
        // Size 2 means the current group is the document itself. Skipping it would end reading, so
        // the starred or skipped word is ignored instead.
        if (stack_.size() <= 2)
            return; // never skip the document itself; the word is ignored instead
        FlushAll();
        // The group's state is popped now, and skipDepth_ 1 counts its already open brace, so the
        // '}' that ends it returns reading to the outer group.
        PopState();
        skipDepth_ = 1;
    }

    // find_first_of jumps over plain text. Escaped braces are lexed as control symbols, so they
    // are not counted as depth changes.
    void SkipGroupContent() {
        while (pos_ < text_.size() && skipDepth_ > 0) {
            const std::size_t next = text_.find_first_of("{}\\", pos_);
            if (next == std::string_view::npos) {
                pos_ = text_.size();
                return;
            }
            pos_ = next;
            const char c = text_[pos_];
            if (c == '{') {
                ++pos_;
                ++skipDepth_;
            } else if (c == '}') {
                ++pos_;
                --skipDepth_;
            } else {
                Token token = LexControl(text_, pos_);
                // The data of \bin is jumped over, so binary bytes that happen to be braces or
                // backslashes do not change the depth.
                if (token.kind == Token::Word && token.name == "bin")
                    SkipBinary(token);
            }
        }
    }

    // The length is clamped to what remains of the text. A missing, zero or negative parameter
    // skips nothing.
    void SkipBinary(const Token& token) {
        if (token.hasParam && token.param > 0)
            pos_ += std::min<std::size_t>(static_cast<std::size_t>(token.param), text_.size() - pos_);
    }

    // --- tokens -------------------------------------------------------------------------------

    void HandleTextByte() {
        const auto c = static_cast<unsigned char>(text_[pos_]);
        afterStar_ = false;
        const GroupState& state = State();
        // The fast path needs nothing pending, no fallback to skip, visible text as the
        // destination and a plain font. Otherwise each byte must go through the slow path one at a
        // time.
        if (c >= 0x20 && c < 0x7F && unicodeSkipLeft_ == 0 && pendingHighSurrogate_ == 0 &&
            pendingDecoder_ == nullptr && state.dest == Dest::Text && !state.hidden &&
            state.fontKind == FontKind::Plain) {
            // Plain ASCII text is taken a stretch at a time.
            std::size_t stop = pos_;
            // The stretch ends at control characters, non-ASCII bytes and the three RTF special
            // characters, so they are handled by the main loop.
            while (stop < text_.size() && text_[stop] >= 0x20 && text_[stop] < 0x7F && text_[stop] != '\\' &&
                   text_[stop] != '{' && text_[stop] != '}')
                ++stop;
            AppendText(text_.substr(pos_, stop - pos_));
            pos_ = stop;
            return;
        }
        if (c < 0x80) {
            ++pos_;
            if (unicodeSkipLeft_ > 0) {
                --unicodeSkipLeft_;
                return;
            }
            HandleAscii(static_cast<char>(c));
            return;
        }
        // A valid UTF-8 sequence is taken as one code point and counts as one fallback character.
        // Only bytes that are not valid UTF-8 go through the document's code page.
        char32_t cp = 0;
        const std::size_t length = DecodeUtf8(text_, pos_, cp);
        if (length > 0) {
            pos_ += length;
            if (unicodeSkipLeft_ > 0) {
                --unicodeSkipLeft_;
                return;
            }
            // Ends any held multi-byte sequence, as a replacement, before the decoded character is
            // added, so the output keeps its order.
            FlushBytes();
            AddChar(cp);
            return;
        }
        ++pos_; // not UTF-8: a byte of the document's code page
        if (unicodeSkipLeft_ > 0) {
            --unicodeSkipLeft_;
            return;
        }
        AddByte(c);
    }

    void HandleAscii(char c) {
        GroupState& state = State();
        if (c == ';' && state.dest == Dest::ColorTable) {
            // Each ';' closes one entry. An entry without \red, \green or \blue is stored as
            // nullopt so that \cf indices stay aligned. For example,
            // {\colortbl;\red255\green0\blue0;} gives {nullopt, {255,0,0}}, and \cf1 picks the
            // second.
            colors_.push_back(colorHasValue_ ? std::optional<RtfColor>(color_) : std::nullopt);
            color_ = {};
            colorHasValue_ = false;
            return;
        }
        if (c == ';' && state.dest == Dest::FontTable) {
            currentFont_ = nullptr; // the font's name ends here
            return;
        }
        // Double-byte code pages may use ASCII values as trail bytes, so a byte arriving while a
        // lead byte waits joins that sequence.
        if (pendingDecoder_ != nullptr && pendingDecoder_->HasPending()) {
            AddByte(static_cast<unsigned char>(c)); // the second byte of a double-byte character
            return;
        }
        if (state.fontKind != FontKind::Plain) {
            AddChar(SymbolFontChar(state.fontKind, static_cast<unsigned char>(c)));
            return;
        }
        AddChar(static_cast<unsigned char>(c));
    }

    void HandleControl(const Token& token) {
        switch (token.kind) {
        case Token::End:
            return;
        // A \'hh escape counts as one fallback character and otherwise adds one byte in the
        // current code page.
        case Token::Hex:
            afterStar_ = false;
            if (unicodeSkipLeft_ > 0) {
                --unicodeSkipLeft_;
                return;
            }
            AddByte(token.byte);
            return;
        case Token::Symbol:
            // \* only marks the next control word as an optional destination. HandleWord consumes
            // the mark.
            if (token.symbol == '*') {
                afterStar_ = true;
                return;
            }
            afterStar_ = false;
            if (unicodeSkipLeft_ > 0) {
                --unicodeSkipLeft_;
                return;
            }
            FlushAll();
            HandleSymbol(token.symbol);
            return;
        case Token::Word:
            // A control word inside the fallback text counts as one character. The data of \bin is
            // skipped as well, so its bytes are not counted as further characters.
            if (unicodeSkipLeft_ > 0) {
                afterStar_ = false;
                --unicodeSkipLeft_;
                if (token.name == "bin")
                    SkipBinary(token);
                return;
            }
            HandleWord(token);
            return;
        }
    }

    // Escaped braces and backslashes are text. \~, \- and \_ become the non-breaking space, the
    // soft hyphen and the non-breaking hyphen.
    void HandleSymbol(char symbol) {
        switch (symbol) {
        case '\\':
        case '{':
        case '}':
            AddChar(static_cast<unsigned char>(symbol));
            break;
        case '~':
            AddChar(0x00A0);
            break;
        case '-':
            AddChar(0x00AD);
            break;
        case '_':
            AddChar(0x2011);
            break;
        case '\t':
            AddChar('\t');
            break;
        // A backslash followed by a line end in the source acts like \par.
        case '\r':
        case '\n':
            Paragraph();
            break;
        default:
            break; // \: \| and unknown symbols show nothing
        }
    }

    void HandleWord(const Token& token) {
        const bool starred = std::exchange(afterStar_, false);
        const auto& keywords = Keywords();
        const auto found = keywords.find(token.name);
        // An unknown word is ignored unless \* preceded it, in which case its whole group is
        // skipped.
        if (found == keywords.end()) {
            FlushAll();
            if (starred)
                SkipCurrentGroup(); // an optional destination we do not know
            return;
        }
        const KeywordInfo info = found->second;
        if (info.kw == Kw::U) {
            FlushBytes(); // a pending high surrogate waits for its low half
            AddUnicode(token);
            return;
        }
        FlushAll();
        // A starred word is read only if it is one of these five destinations. Any other starred
        // known word, such as \*\b, skips its group.
        if (starred && info.kw != Kw::FldInst && info.kw != Kw::ListText && info.kw != Kw::FontTbl &&
            info.kw != Kw::ColorTbl && info.kw != Kw::FldRslt) {
            SkipCurrentGroup();
            return;
        }
        GroupState& state = State();
        const int param = token.param;
        // For example, \b and \b1 switch bold on, and \b0 switches it off.
        const bool on = !token.hasParam || param != 0;
        switch (info.kw) {
        case Kw::FontTbl:
            state.dest = Dest::FontTable;
            break;
        case Kw::ColorTbl:
            state.dest = Dest::ColorTable;
            color_ = {};
            colorHasValue_ = false;
            break;
        case Kw::Field:
            // One frame for each \field group. A second \field word in the same group does not
            // push another frame.
            if (fields_.empty() || fields_.back().depth != stack_.size())
                fields_.push_back(FieldFrame{stack_.size(), {}, -1, false});
            break;
        case Kw::FldInst:
            state.dest = Dest::FieldInstruction;
            break;
        // The instruction has been gathered by now. The link id goes on the group state, so every
        // run in the result, including those in nested groups, carries the link.
        case Kw::FldRslt:
            state.dest = Dest::Text;
            if (!fields_.empty()) {
                FieldFrame& field = fields_.back();
                if (!field.parsed) {
                    field.parsed = true;
                    std::string target = HyperlinkTarget(field.instruction);
                    if (!target.empty()) {
                        links_.push_back(std::move(target));
                        field.linkId = static_cast<int>(links_.size()) - 1;
                    }
                }
                if (field.linkId >= 0)
                    state.linkId = field.linkId;
            }
            break;
        case Kw::ListText:
            state.dest = Dest::ListMarker;
            break;
        case Kw::SkipDest:
            SkipCurrentGroup();
            break;
        case Kw::Par:
            Paragraph();
            break;
        case Kw::Line:
            // The "\n" stays inside the run. RtfPlainText writes it as the line break, and HTML
            // writes <br />.
            if (state.dest == Dest::Text && !state.hidden)
                AppendText("\n");
            break;
        case Kw::Tab:
            AddChar('\t');
            break;
        case Kw::Cell:
            if (state.dest == Dest::Text)
                Cell();
            break;
        case Kw::Row:
            if (state.dest == Dest::Text)
                EndRow();
            break;
        // Nested tables are flattened: their cells are separated by tabs and their rows by line
        // breaks inside the outer cell.
        case Kw::NestCell:
            AddChar('\t');
            break;
        case Kw::NestRow:
            if (state.dest == Dest::Text && !state.hidden)
                AppendText("\n");
            break;
        case Kw::Uc:
            state.unicodeSkip = std::max(0, param);
            break;
        case Kw::Bin:
            SkipBinary(token);
            break;
        case Kw::Char:
            AddChar(info.ch);
            break;
        case Kw::Plain:
            // Resets character formatting, hidden text and the font to the \deff font. Paragraph
            // properties and the destination stay as they are.
            state.format = {};
            state.hidden = false;
            state.font = defaultFont_;
            ResolveFont(state);
            break;
        case Kw::B:
            state.format.bold = on;
            break;
        case Kw::I:
            state.format.italic = on;
            break;
        case Kw::Ul:
            state.format.underline = on;
            break;
        case Kw::UlNone:
            state.format.underline = false;
            break;
        case Kw::Strike:
            state.format.strike = on;
            break;
        case Kw::Fs:
            // Without a parameter the size is 24 half points.
            state.format.fontSizeHalfPoints =
                std::clamp(token.hasParam ? param : 24, 0, kMaxFontSizeHalfPoints);
            break;
        case Kw::Cf:
            // Out-of-range indices, as well as entries without a colour, give nullopt, the
            // renderer's default colour.
            state.format.color = param >= 0 && static_cast<std::size_t>(param) < colors_.size()
                                     ? colors_[param]
                                     : std::nullopt;
            break;
        case Kw::F:
            if (state.dest == Dest::FontTable) {
                // Creates the entry or resets one that already exists. The pointer stays valid
                // when later fonts are inserted, because std::map never moves its nodes. The name
                // is gathered until ';'.
                FontInfo& font = fonts_[param];
                font = {};
                currentFont_ = &font;
            } else {
                state.font = param;
                ResolveFont(state);
            }
            break;
        case Kw::V:
            state.hidden = on;
            break;
        case Kw::Pard:
            // Resets every paragraph property, including inTable, so \pard on its own leaves a
            // table.
            state.paragraph = {};
            break;
        case Kw::Li:
            state.paragraph.leftIndent = param;
            break;
        case Kw::Fi:
            state.paragraph.firstLineIndent = param;
            break;
        case Kw::Ql:
            state.paragraph.alignment = RtfAlignment::Left;
            break;
        case Kw::Qc:
            state.paragraph.alignment = RtfAlignment::Center;
            break;
        case Kw::Qr:
            state.paragraph.alignment = RtfAlignment::Right;
            break;
        case Kw::Qj:
            state.paragraph.alignment = RtfAlignment::Justify;
            break;
        case Kw::Intbl:
            state.paragraph.inTable = on;
            break;
        case Kw::Itap:
            // \itap0 leaves the table, and any positive nesting level counts as in it.
            state.paragraph.inTable = param > 0;
            break;
        case Kw::Ilvl:
            // List levels are kept within 0..8.
            state.paragraph.listLevel = std::clamp(param, 0, 8);
            break;
        case Kw::Ansi:
            documentCodePage_ = kDefaultCodePage;
            break;
        case Kw::Mac:
            documentCodePage_ = 10000;
            break;
        case Kw::Pc:
            documentCodePage_ = 437;
            break;
        case Kw::Pca:
            documentCodePage_ = 850;
            break;
        case Kw::AnsiCpg:
            // Only code pages with an iconv name are kept. Any other value, 1252 included, becomes
            // kDefaultCodePage.
            documentCodePage_ = IconvName(param) != nullptr ? param : kDefaultCodePage;
            break;
        case Kw::Deff:
            // The default font is applied only where no \f has chosen a font yet.
            defaultFont_ = param;
            if (state.font < 0) {
                state.font = param;
                ResolveFont(state);
            }
            break;
        case Kw::FCharset:
            if (state.dest == Dest::FontTable && currentFont_ != nullptr)
                currentFont_->charset = param;
            break;
        case Kw::Cpg:
            if (state.dest == Dest::FontTable && currentFont_ != nullptr)
                currentFont_->codePage = param;
            break;
        case Kw::Red:
        case Kw::Green:
        case Kw::Blue:
            if (state.dest == Dest::ColorTable) {
                // Colour components are clamped to 0..255 before they are stored.
                const auto value = static_cast<std::uint8_t>(std::clamp(param, 0, 255));
                (info.kw == Kw::Red ? color_.red : info.kw == Kw::Green ? color_.green : color_.blue) = value;
                colorHasValue_ = true;
            }
            break;
        case Kw::U:
            break; // handled above
        }
    }

    // Derives fontKind and fontCodePage from the chosen font. A font missing from the table leaves
    // a plain font in the document's code page.
    void ResolveFont(GroupState& state) {
        state.fontKind = FontKind::Plain;
        state.fontCodePage = 0;
        const auto found = fonts_.find(state.font);
        if (found == fonts_.end())
            return;
        const FontInfo& font = found->second;
        // For charset 2, only names starting with Symbol or Wingdings, after leading blanks, get a
        // glyph mapping. Other fonts with this charset stay plain and use the document's code
        // page.
        if (font.charset == 2) {
            std::string_view name = font.name;
            name.remove_prefix(std::min(name.find_first_not_of(" \t"), name.size()));
            if (name.substr(0, 6) == "Symbol")
                state.fontKind = FontKind::Symbol;
            else if (name.substr(0, 9) == "Wingdings")
                state.fontKind = FontKind::Wingdings;
            return;
        }
        // An explicit \cpg wins when iconv knows it. Otherwise the charset chooses, and
        // \fcharset204, for example, gives 1251.
        if (font.codePage != 0 && IconvName(font.codePage) != nullptr)
            state.fontCodePage = font.codePage;
        else
            state.fontCodePage = CharsetToCodePage(font.charset);
    }

    // --- characters ---------------------------------------------------------------------------

    void AddUnicode(const Token& token) {
        long long value = token.param;
        if (value < 0 && value >= -32768)
            value += 65536; // RTF writes code units above 32767 as negative numbers
        // The skip count is set before the range check, so the fallback characters are skipped
        // even when the value itself is replaced.
        unicodeSkipLeft_ = State().unicodeSkip;
        if (value < 0 || value > 0x10FFFF) {
            AddChar(kReplacement);
            return;
        }
        auto cp = static_cast<char32_t>(value);
        if (State().fontKind != FontKind::Plain && cp >= 0xF020 && cp <= 0xF0FF)
            cp = SymbolFontChar(State().fontKind, static_cast<unsigned char>(cp & 0xFF));
        AddChar(cp);
    }

    // One decoder per code page, created on first use and kept for the whole document, so a
    // sequence held in one decoder survives while other code pages are used.
    ByteDecoder& Decoder(int codePage) {
        auto& decoder = decoders_[codePage];
        if (!decoder)
            decoder = std::make_unique<ByteDecoder>(codePage);
        return *decoder;
    }

    void AddByte(unsigned char byte) {
        const GroupState& state = State();
        if (state.fontKind != FontKind::Plain) {
            FlushBytes();
            AddChar(SymbolFontChar(state.fontKind, byte));
            return;
        }
        const int codePage = state.fontCodePage != 0 ? state.fontCodePage : documentCodePage_;
        // 1252 needs no iconv. A held sequence of another code page is ended first, so the order
        // of characters is kept.
        if (codePage == kDefaultCodePage) {
            FlushBytes();
            AddChar(Cp1252ToUnicode(byte));
            return;
        }
        ByteDecoder& decoder = Decoder(codePage);
        // A byte in a different code page ends the other decoder's unfinished sequence as a
        // replacement before this byte is decoded.
        if (pendingDecoder_ != nullptr && pendingDecoder_ != &decoder)
            FlushBytes();
        decoder.Feed(byte, [this](char32_t cp) { AddChar(cp); });
        // Remembers the decoder only while it holds bytes, so FlushBytes knows which one to end.
        pendingDecoder_ = decoder.HasPending() ? &decoder : nullptr;
    }

    void FlushBytes() {
        if (pendingDecoder_ == nullptr)
            return;
        // Cleared before Flush, so that flushing leaves no stale pointer even if it is called
        // again on the same path.
        ByteDecoder* decoder = std::exchange(pendingDecoder_, nullptr);
        decoder->Flush([this](char32_t cp) { AddChar(cp); });
    }

    void FlushAll() {
        FlushBytes();
        if (pendingHighSurrogate_ != 0) {
            pendingHighSurrogate_ = 0;
            Emit(kReplacement);
        }
    }

    // One decoded character: surrogate halves from \u pairs are joined here.
    void AddChar(char32_t cp) {
        if (pendingHighSurrogate_ != 0) {
            const char32_t high = std::exchange(pendingHighSurrogate_, 0);
            if (cp >= 0xDC00 && cp <= 0xDFFF) {
                Emit(0x10000 + ((high - 0xD800) << 10) + (cp - 0xDC00));
                return;
            }
            // A high surrogate not followed by a low one becomes U+FFFD, and the current character
            // is still processed.
            Emit(kReplacement);
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            pendingHighSurrogate_ = cp;
            return;
        }
        // A low surrogate without a preceding high one becomes U+FFFD.
        if (cp >= 0xDC00 && cp <= 0xDFFF)
            cp = kReplacement;
        Emit(cp);
    }

    // C0 and C1 control characters and the two noncharacters FFFE and FFFF are dropped here for
    // every destination. Line breaks reach runs only as the "\n" that AppendText adds directly.
    void Emit(char32_t cp) {
        // Control characters show nothing; the tab is text.
        if ((cp < 0x20 && cp != '\t') || (cp >= 0x7F && cp <= 0x9F) || cp == 0xFFFE || cp == 0xFFFF)
            return;
        GroupState& state = State();
        switch (state.dest) {
        case Dest::Text: {
            if (state.hidden)
                return;
            std::string encoded; // at most four bytes: no allocation
            AppendUtf8(encoded, cp);
            AppendText(encoded);
            return;
        }
        case Dest::ListMarker:
            // The list marker is capped, and the check before each append lets it exceed the cap
            // by at most three bytes.
            if (paragraph_.listText.size() < kMaxListText)
                AppendUtf8(paragraph_.listText, cp);
            return;
        case Dest::FieldInstruction:
            if (!fields_.empty() && fields_.back().instruction.size() < kMaxFieldInstruction)
                AppendUtf8(fields_.back().instruction, cp);
            return;
        case Dest::FontTable:
            if (currentFont_ != nullptr && currentFont_->name.size() < kMaxFontName)
                AppendUtf8(currentFont_->name, cp);
            return;
        case Dest::ColorTable:
            return;
        }
    }

    // Adds text to the paragraph in the current format. What exceeds the text limit is cut
    // (at a character boundary) and the document marked as truncated.
    void AppendText(std::string_view text) {
        if (text.empty() || document_.truncated)
            return;
        const GroupState& state = State();
        // A new run starts when the format or the link differs from the paragraph's last run.
        // Otherwise the text extends that run.
        const bool newRun = paragraph_.runs.empty() || paragraph_.runs.back().format != state.format ||
                            runLinkId_ != state.linkId;
        // Every run keeps its own copy of its link: count it against the limit, so that many
        // short runs inside one long link cannot multiply memory.
        const std::size_t linkBytes = newRun && state.linkId >= 0 ? links_[state.linkId].size() : 0;
        // When even the link copy does not fit, nothing more is added and the document is marked
        // truncated.
        if (linkBytes > kMaxTextBytes - textBytes_) {
            document_.truncated = true;
            return;
        }
        const std::size_t room = kMaxTextBytes - textBytes_ - linkBytes;
        if (text.size() > room) {
            std::size_t cut = room;
            // The cut moves back over UTF-8 continuation bytes. For example, with room 5 and the
            // text "abcdé" (bytes a b c d C3 A9), text[5] is A9, so the cut falls at 4 and "abcd"
            // is kept.
            while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
                --cut;
            text = text.substr(0, cut);
            document_.truncated = true;
            if (text.empty())
                return;
        }
        if (newRun) {
            RtfRun run;
            run.format = state.format;
            if (state.linkId >= 0)
                run.link = links_[state.linkId];
            paragraph_.runs.push_back(std::move(run));
            runLinkId_ = state.linkId;
            textBytes_ += linkBytes;
        }
        textBytes_ += text.size();
        paragraph_.runs.back().text += text;
    }

    // --- paragraphs and tables ----------------------------------------------------------------

    bool CountElement() {
        // The element count is raised before the check, so once the limit is passed every later
        // paragraph or cell is refused.
        if (++elements_ > kMaxElements) {
            document_.truncated = true;
            return false;
        }
        return true;
    }

    // The paragraph properties come from the state that is current when the paragraph ends. For
    // example, in \pard\qc Hello\par the centring applies to "Hello". runLinkId_ is reset so the
    // next paragraph starts a new run.
    RtfParagraph TakeParagraph() {
        const ParagraphFormat& format = State().paragraph;
        RtfParagraph paragraph = std::move(paragraph_);
        paragraph_ = {};
        runLinkId_ = -1;
        paragraph.listText = Trimmed(paragraph.listText);
        paragraph.listLevel = format.listLevel;
        paragraph.leftIndentTwips = format.leftIndent;
        paragraph.firstLineIndentTwips = format.firstLineIndent;
        paragraph.alignment = format.alignment;
        return paragraph;
    }

    // \par: the paragraph ends; inside a table it stays in the current cell.
    void Paragraph() {
        // \par inside a font table, colour table, list marker or field instruction ends no
        // paragraph.
        if (State().dest != Dest::Text)
            return;
        EndParagraph();
    }

    void EndParagraph() {
        if (!CountElement())
            return;
        const bool inTable = State().paragraph.inTable;
        RtfParagraph paragraph = TakeParagraph();
        // A paragraph inside a table stays in the current cell until \cell or \row.
        if (inTable) {
            cell_.paragraphs.push_back(std::move(paragraph));
            rowOpen_ = true;
            return;
        }
        // A paragraph outside a table first closes any row still open, so text after a table with
        // no final \row does not end up in it.
        EndRow();
        document_.blocks.emplace_back(std::move(paragraph));
    }

    // \cell ends the current paragraph as the cell's last paragraph, even an empty one, and adds
    // the cell to the row.
    void Cell() {
        if (!CountElement())
            return;
        cell_.paragraphs.push_back(TakeParagraph());
        row_.cells.push_back(std::move(cell_));
        cell_ = {};
        rowOpen_ = true;
    }

    // \row, or the end of a table that a writer did not close.
    void EndRow() {
        // Text left after the last \cell still belongs to the table and becomes a final cell. This
        // is called after every paragraph outside a table, so it must do nothing when no row is
        // open.
        if (!IsEmpty(paragraph_) && State().paragraph.inTable)
            cell_.paragraphs.push_back(TakeParagraph());
        if (!cell_.paragraphs.empty())
            row_.cells.push_back(std::move(cell_));
        cell_ = {};
        if (!row_.cells.empty())
            document_.blocks.emplace_back(std::move(row_));
        row_ = {};
        rowOpen_ = false;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    RtfDocument document_;

    std::vector<GroupState> stack_;
    // The depth of braces still to close in a group being skipped; 0 when not skipping.
    std::size_t skipDepth_ = 0;
    bool done_ = false;
    // Set by \* and consumed by the next control word. Text, braces and other tokens clear it.
    bool afterStar_ = false;
    int unicodeSkipLeft_ = 0;
    char32_t pendingHighSurrogate_ = 0;

    int documentCodePage_ = kDefaultCodePage;
    int defaultFont_ = -1;
    // Fonts by their \f number. Ordered map nodes keep currentFont_ valid as fonts are added.
    std::map<int, FontInfo> fonts_;
    // The font-table entry whose name is being gathered. It is set to null at ';', so text between
    // entries is not added to a name.
    FontInfo* currentFont_ = nullptr;
    // Colour-table entries in order. \cf uses their indices, and entries without a colour are
    // nullopt.
    std::vector<std::optional<RtfColor>> colors_;
    RtfColor color_;
    bool colorHasValue_ = false;
    // Decoders for each code page other than 1252.
    std::map<int, std::unique_ptr<ByteDecoder>> decoders_;
    // The decoder that holds an unfinished sequence, if any.
    ByteDecoder* pendingDecoder_ = nullptr;

    std::vector<FieldFrame> fields_;
    // Link targets from HYPERLINK fields. GroupState::linkId and runLinkId_ index into it.
    std::vector<std::string> links_;

    RtfParagraph paragraph_;
    // The link id of the paragraph's last run, used to decide when a new run must start.
    int runLinkId_ = -1;
    RtfTableCell cell_;
    RtfTableRow row_;
    bool rowOpen_ = false;
    // Bytes counted against kMaxTextBytes: run text plus one link copy for each linked run.
    std::size_t textBytes_ = 0;
    std::size_t elements_ = 0;
};

// Text that is no RTF: one paragraph per line; bytes that are no UTF-8 are read as 1252.
RtfDocument ReadPlainText(std::string_view text) {
    RtfDocument document;
    std::string line;
    std::size_t elements = 0;
    const auto endLine = [&] {
        RtfParagraph p;
        if (!line.empty())
            p.runs.push_back(RtfRun{std::move(line), {}, {}});
        line.clear();
        document.blocks.emplace_back(std::move(p));
        // The count is checked after the paragraph is added, so the paragraph that reaches the
        // limit is kept.
        if (++elements >= kMaxElements)
            document.truncated = true;
    };
    std::size_t pos = 0;
    while (pos < text.size() && !document.truncated) {
        const auto c = static_cast<unsigned char>(text[pos]);
        if (c == '\r' || c == '\n') {
            // CRLF counts as one break. For example, "a\r\n\r\nb" gives "a", an empty paragraph
            // and "b".
            pos += (c == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ? 2 : 1;
            endLine();
            continue;
        }
        char32_t cp = 0;
        std::size_t length = DecodeUtf8(text, pos, cp);
        if (length == 0) {
            cp = Cp1252ToUnicode(c);
            length = 1;
        }
        pos += length;
        // Control characters other than the tab are dropped from the line.
        if ((cp < 0x20 && cp != '\t') || (cp >= 0x7F && cp <= 0x9F))
            continue;
        AppendUtf8(line, cp);
    }
    // A last line without a line end is still kept, and a text ending in a line end adds no extra
    // empty paragraph.
    if (!line.empty())
        endLine();
    return document;
}

// Skips a UTF-8 byte order mark and leading whitespace before the opening {\rtf.
std::size_t SkipRtfPrefix(std::string_view text) {
    std::size_t pos = 0;
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        pos = 3;
    while (pos < text.size() &&
           (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r' || text[pos] == '\n'))
        ++pos;
    return pos;
}

// ---------------------------------------------------------------------------------------------
// Plain text

void AppendParagraphText(std::string& out, const RtfParagraph& paragraph, std::string_view lineBreak) {
    // The list marker is followed by a tab, as in the HTML output.
    if (!paragraph.listText.empty()) {
        out += paragraph.listText;
        out += '\t';
    }
    for (const RtfRun& run : paragraph.runs) {
        const std::string& text = run.text;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n') {
                out += lineBreak;
            } else if (text[i] == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xAD') {
                ++i; // a soft hyphen is only drawn where the control breaks the line
            } else {
                out += text[i];
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// HTML

void AppendEscaped(std::string& out, std::string_view text) {
    // Quotes are escaped too, so the same function serves attribute values such as href. A stored
    // "\n" becomes <br />.
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        case '\n':
            out += "<br />";
            break;
        default:
            out += c;
            break;
        }
    }
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

// Where a web address written in the text starts at text[pos], its length; else 0.
std::size_t UrlLengthAt(std::string_view text, std::size_t pos) {
    // An address counts only where a word starts, so a scheme inside a longer word or after a dot,
    // slash, @ or hyphen is not detected.
    if (pos > 0) {
        const auto before = static_cast<unsigned char>(text[pos - 1]);
        if (std::isalnum(before) || before == '/' || before == '.' || before == '@' || before == '-')
            return 0; // inside a word or another address
    }
    const std::string_view rest = text.substr(pos);
    std::size_t prefix = 0;
    for (std::string_view scheme : {"https://", "http://", "www."}) {
        if (StartsWithIgnoreCase(rest, scheme)) {
            prefix = scheme.size();
            break;
        }
    }
    if (prefix == 0)
        return 0;
    std::size_t end = 0;
    while (end < rest.size() && end < kMaxDetectedUrl) {
        const auto c = static_cast<unsigned char>(rest[end]);
        if (c <= ' ' || c == '<' || c == '>' || c == '"' || c == '\'')
            break;
        ++end;
    }
    while (end > prefix && std::strchr(".,;:!?)]}", rest[end - 1]) != nullptr)
        --end;
    return end > prefix ? end : 0;
}

void AppendLinkedText(std::string& out, std::string_view text, bool detectUrls) {
    if (!detectUrls) {
        AppendEscaped(out, text);
        return;
    }
    std::size_t plainStart = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = UrlLengthAt(text, pos);
        // A candidate becomes a link only if RtfSafeLinkTarget accepts it. Otherwise scanning
        // moves on by one byte and the text stays plain.
        const std::string target = length > 0 ? RtfSafeLinkTarget(text.substr(pos, length)) : std::string();
        if (target.empty()) {
            ++pos;
            continue;
        }
        AppendEscaped(out, text.substr(plainStart, pos - plainStart));
        out += "<a href=\"";
        AppendEscaped(out, target);
        out += "\">";
        AppendEscaped(out, text.substr(pos, length));
        out += "</a>";
        pos += length;
        plainStart = pos;
    }
    AppendEscaped(out, text.substr(plainStart));
}

void AppendRun(std::string& out, const RtfRun& run, bool detectUrls) {
    const RtfCharFormat& f = run.format;
    std::string style;
    if (f.fontSizeHalfPoints > 0) {
        // The size is clamped to 2..288 half points. For example, 21 becomes "10.5pt".
        const int halfPoints = std::clamp(f.fontSizeHalfPoints, 2, 288);
        style += "font-size:" + std::to_string(halfPoints / 2) + (halfPoints % 2 ? ".5" : "") + "pt;";
    }
    if (f.color) {
        char color[8];
        // The colour is written as #rrggbb. For example, {255,0,0} gives #ff0000.
        std::snprintf(color, sizeof color, "#%02x%02x%02x", f.color->red, f.color->green, f.color->blue);
        style += std::string("color:") + color + ";";
    }
    // The tags close in the reverse of their opening order, so they nest properly.
    if (!style.empty())
        out += "<span style=\"" + style + "\">";
    if (f.bold)
        out += "<b>";
    if (f.italic)
        out += "<i>";
    if (f.underline)
        out += "<u>";
    if (f.strike)
        out += "<s>";
    AppendLinkedText(out, run.text, detectUrls);
    if (f.strike)
        out += "</s>";
    if (f.underline)
        out += "</u>";
    if (f.italic)
        out += "</i>";
    if (f.bold)
        out += "</b>";
    if (!style.empty())
        out += "</span>";
}

// Each paragraph becomes one <p> with zero margins. Runs with the same link share one <a> element.
void AppendParagraphHtml(std::string& out, const RtfParagraph& paragraph, const RtfHtmlOptions& options) {
    // 15 twips are one pixel at 96 dots per inch.
    const int left = std::clamp(paragraph.leftIndentTwips / 15, 0, 2000);
    // A negative first-line indent is allowed only as far as the left margin, so the first line
    // cannot start before the paragraph's edge.
    const int first = std::clamp(paragraph.firstLineIndentTwips / 15, -left, 2000);
    out += "<p style=\"margin-top:0px; margin-bottom:0px; white-space:pre-wrap;";
    if (left != 0)
        out += " margin-left:" + std::to_string(left) + "px;";
    if (first != 0)
        out += " text-indent:" + std::to_string(first) + "px;";
    switch (paragraph.alignment) {
    case RtfAlignment::Left:
        break;
    case RtfAlignment::Center:
        out += " text-align:center;";
        break;
    case RtfAlignment::Right:
        out += " text-align:right;";
        break;
    case RtfAlignment::Justify:
        out += " text-align:justify;";
        break;
    }
    out += "\">";
    // An empty paragraph gets a <br /> so that it keeps the height of one line.
    if (IsEmpty(paragraph)) {
        out += "<br /></p>\n";
        return;
    }
    if (!paragraph.listText.empty()) {
        AppendEscaped(out, paragraph.listText);
        out += '\t';
    }
    std::string openLink;
    const std::string* lastRawLink = nullptr;
    std::string link;
    for (const RtfRun& run : paragraph.runs) {
        // The link is passed through RtfSafeLinkTarget again only when the raw link changes, so a
        // long link split over many runs is checked once. A rejected link gives an empty string
        // and no <a>.
        if (lastRawLink == nullptr || run.link != *lastRawLink)
            link = run.link.empty() ? std::string() : RtfSafeLinkTarget(run.link);
        lastRawLink = &run.link;
        if (link != openLink) {
            if (!openLink.empty())
                out += "</a>";
            if (!link.empty()) {
                out += "<a href=\"";
                AppendEscaped(out, link);
                out += "\">";
            }
            openLink = link;
        }
        // Addresses in the text are detected only outside an explicit link, so <a> elements are
        // never nested.
        AppendRun(out, run, options.detectUrls && link.empty());
    }
    if (!openLink.empty())
        out += "</a>";
    out += "</p>\n";
}

} // namespace

// ---------------------------------------------------------------------------------------------

std::string RtfParagraph::Text() const {
    // Joins the text of the runs and leaves out the list marker.
    std::string text;
    for (const RtfRun& run : runs)
        text += run.text;
    return text;
}

// Only the opening {\rtf is checked, after an optional byte order mark and leading whitespace.
bool IsRtf(std::string_view text) {
    return text.substr(SkipRtfPrefix(text)).substr(0, 5) == "{\\rtf";
}

RtfDocument ParseRtf(std::string_view text) {
    if (!IsRtf(text))
        return ReadPlainText(text);
    // The Reader gets the text without its prefix, so its first byte is the opening brace.
    return Reader(text.substr(SkipRtfPrefix(text))).Read();
}

// Blocks are separated by lineBreak, table cells by tabs, and paragraphs within a cell by
// lineBreak.
std::string RtfPlainText(const RtfDocument& document, std::string_view lineBreak) {
    std::string out;
    bool first = true;
    for (const RtfBlock& block : document.blocks) {
        if (!first)
            out += lineBreak;
        first = false;
        if (const auto* paragraph = std::get_if<RtfParagraph>(&block)) {
            AppendParagraphText(out, *paragraph, lineBreak);
            continue;
        }
        const auto& row = std::get<RtfTableRow>(block);
        for (std::size_t c = 0; c < row.cells.size(); ++c) {
            if (c > 0)
                out += '\t';
            const auto& paragraphs = row.cells[c].paragraphs;
            for (std::size_t p = 0; p < paragraphs.size(); ++p) {
                if (p > 0)
                    out += lineBreak;
                AppendParagraphText(out, paragraphs[p], lineBreak);
            }
        }
    }
    return out;
}

// Text that is not RTF is returned unchanged, without the control-character filtering that
// ParseRtf applies through ReadPlainText.
std::string RtfToPlainText(std::string_view text, std::string_view lineBreak) {
    if (!IsRtf(text))
        return std::string(text);
    return RtfPlainText(ParseRtf(text), lineBreak);
}

// Consecutive table rows share one <table>, which is closed before the next paragraph or at the
// end of the document.
std::string RtfToHtml(const RtfDocument& document, const RtfHtmlOptions& options) {
    std::string out = "<html><body>\n";
    bool inTable = false;
    for (const RtfBlock& block : document.blocks) {
        const auto* row = std::get_if<RtfTableRow>(&block);
        if (row == nullptr) {
            if (inTable)
                out += "</table>\n";
            inTable = false;
            AppendParagraphHtml(out, std::get<RtfParagraph>(block), options);
            continue;
        }
        if (!inTable)
            out += "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\">\n";
        inTable = true;
        out += "<tr>";
        for (const RtfTableCell& cell : row->cells) {
            out += "<td>";
            for (const RtfParagraph& paragraph : cell.paragraphs)
                AppendParagraphHtml(out, paragraph, options);
            out += "</td>";
        }
        out += "</tr>\n";
    }
    if (inTable)
        out += "</table>\n";
    out += "</body></html>\n";
    return out;
}

std::string RtfSafeLinkTarget(std::string_view target) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!target.empty() && isSpace(target.front()))
        target.remove_prefix(1);
    while (!target.empty() && isSpace(target.back()))
        target.remove_suffix(1);
    std::string prefix;
    bool allowed = false;
    for (std::string_view scheme : {"http://", "https://", "ftp://", "mailto:"}) {
        if (StartsWithIgnoreCase(target, scheme) && target.size() > scheme.size())
            allowed = true;
    }
    if (!allowed && StartsWithIgnoreCase(target, "www.") && target.size() > 4) {
        allowed = true;
        prefix = "http://";
    }
    if (!allowed)
        return {};
    std::string safe = prefix;
    for (const char c : target) {
        const auto byte = static_cast<unsigned char>(c);
        // A control byte anywhere rejects the whole target instead of being encoded.
        if (byte < 0x20 || byte == 0x7F)
            return {};
        switch (c) {
        case ' ':
            safe += "%20";
            break;
        case '"':
            safe += "%22";
            break;
        case '<':
            safe += "%3C";
            break;
        case '>':
            safe += "%3E";
            break;
        case '\\':
            safe += "%5C";
            break;
        default:
            safe += c;
            break;
        }
    }
    return safe;
}

} // namespace quorvel
