/*
 * Tests the RTF reader through its public calls. ParseRtf builds a model of paragraph and
 * table-row blocks with formatted runs, RtfPlainText and RtfToPlainText flatten it to text,
 * RtfToHtml renders it as HTML, and RtfSafeLinkTarget filters link targets. Sample files are
 * compared with stored text, either exactly or after normalising list markers, indentation and
 * cell layout on both sides. A parameterised table fixes the text each control word gives, and
 * further tests check character formats, field links, HTML escaping and the allowed tag set. The
 * last group feeds deep nesting, huge parameters and oversized output, and checks that the model
 * stays bounded.
 */
#include "platform/RtfReader.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "tests/support/TestSandbox.h"

namespace quorvel {
namespace {

using test::ReadFileBytes;
using test::TestDataDir;

// Uses "\n" as the line separator so the expected strings below can use single newlines, unlike
// RtfToPlainText, which ends lines with CR LF.
std::string Plain(std::string_view rtf) {
    return RtfPlainText(ParseRtf(rtf), "\n");
}

// Splits on LF and drops every CR, so "\r\n" and "\n" endings give the same lines. For example,
// "a\r\n\r\nb\n" gives {"a", "", "b"}: empty lines in the middle are kept.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (c != '\r') {
            line += c;
        }
    }
    // Only a non-empty tail is added, so text ending in a newline gets no extra empty line, and
    // empty text gives no lines at all.
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

// The reference exports differ from a rich-text control only where the README says the word
// processor made its own choice: list markers and their indentation, and table cells (one per
// line there, separated by tabs in ours). Both sides are brought to the words alone.
std::vector<std::string> NormalisedLines(const std::string& text) {
    std::vector<std::string> result;
    for (const std::string& line : SplitLines(text)) {
        std::string_view rest = line;
        // Leading spaces and tabs are indentation, which the existing comment says the two sides
        // may differ in.
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
            rest.remove_prefix(1);
        // marker becomes the byte length of the matched bullet: several bytes for the UTF-8
        // symbols and one for "o".
        std::size_t marker = 0;
        for (std::string_view bullet : {"•", "◦", "▪", "o"})
            if (rest.substr(0, bullet.size()) == bullet)
                marker = bullet.size();
        // With no bullet, a run of digits followed by a dot counts as a numbered marker: "12.\tX"
        // gives marker 3, while "12x" or a bare "3" gives 0.
        if (marker == 0) {
            while (marker < rest.size() && std::isdigit(static_cast<unsigned char>(rest[marker])))
                ++marker;
            marker = (marker > 0 && marker < rest.size() && rest[marker] == '.') ? marker + 1 : 0;
        }
        // The marker is removed only if a space or tab follows it, so a word such as "order" keeps
        // its "o" and "1.1.4" keeps its digits (marker 2 is followed by '1').
        if (marker > 0 && marker < rest.size() && (rest[marker] == ' ' || rest[marker] == '\t')) {
            rest.remove_prefix(marker);
            while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
                rest.remove_prefix(1);
        }
        // Each tab-separated piece becomes its own entry, so a row "Modul\tVersion" compares equal
        // to a reference that puts one cell on each line. A line without tabs gives one entry, and
        // an empty line gives one empty entry.
        std::size_t start = 0;
        for (std::size_t tab = rest.find('\t'); tab != std::string_view::npos; tab = rest.find('\t', start)) {
            result.emplace_back(rest.substr(start, tab - start));
            start = tab + 1;
        }
        result.emplace_back(rest.substr(start));
    }
    return result;
}

// --- real word-processor exports -------------------------------------------------------------

class ReferenceSample : public ::testing::TestWithParam<const char*> {};

// Each parameter names a file pair in samples/rtf: the RTF and the reference text exported from
// it. Both must be non-empty, or the comparison would prove nothing.
TEST_P(ReferenceSample, WordsCharactersAndParagraphsMatchTheWordProcessorsExport) {
    const auto folder = TestDataDir() / "samples" / "rtf";
    const std::string rtf = ReadFileBytes(folder / (std::string(GetParam()) + ".rtf"));
    const std::string reference = ReadFileBytes(folder / (std::string(GetParam()) + ".reference.txt"));
    ASSERT_FALSE(rtf.empty());
    ASSERT_FALSE(reference.empty());

    const RtfDocument document = ParseRtf(rtf);
    EXPECT_TRUE(document.isRtf);
    // truncated must stay false, so the model holds the whole sample and the comparison covers all
    // of it.
    EXPECT_FALSE(document.truncated);
    EXPECT_EQ(NormalisedLines(RtfPlainText(document, "\n")), NormalisedLines(reference));
}

INSTANTIATE_TEST_SUITE_P(Samples, ReferenceSample, ::testing::Values("notes1", "notes2", "notes3"));

// Our choices where a word processor's export differs: a list paragraph shows the marker text
// the document carries followed by a tab, without indentation; a table row shows its cells
// separated by tabs, one row per line; the CR LF of a rich-text control ends each line.
TEST(RtfReader, ListMarkersAndTableCellsAsTheControlShowsThem) {
    const auto folder = TestDataDir() / "samples" / "rtf";
    // RtfToPlainText ends lines with CR LF, so the expected list line starts right after "\r\n",
    // with the marker, a tab and no indentation.
    const std::string notes1 = RtfToPlainText(ReadFileBytes(folder / "notes1.rtf"));
    EXPECT_NE(notes1.find("\r\n•\tSchnellere Übernahme von Buchungssätzen"), std::string::npos) << notes1;

    const std::vector<std::string> notes2 = SplitLines(Plain(ReadFileBytes(folder / "notes2.rtf")));
    // The exact count pins paragraph splitting: the two numbered items sit at indexes 1 and 2, and
    // the two table rows follow, each on one line with its cells separated by tabs.
    ASSERT_EQ(notes2.size(), 7u);
    EXPECT_EQ(notes2[1], "1.\tZertifikatsprüfung beim Datenabgleich verschärft");
    EXPECT_EQ(notes2[2], "2.\tFehler beim Drucken von Serienbriefen behoben");
    EXPECT_EQ(notes2[3], "Modul\tVersion");
    EXPECT_EQ(notes2[4], "Bilanz\t1.1.4");

    // The nested level keeps the marker the document wrote (a bullet), not the export's own.
    const std::vector<std::string> notes3 = SplitLines(Plain(ReadFileBytes(folder / "notes3.rtf")));
    ASSERT_GE(notes3.size(), 5u);
    EXPECT_EQ(notes3[4], "•\tbetrifft nur Storno-Buchungen");
}

// Samples under rtf/ whose .txt file holds the exact expected plain text, with no normalising.
class OwnSample : public ::testing::TestWithParam<const char*> {};

TEST_P(OwnSample, PlainTextIsTheExpectedText) {
    const auto folder = TestDataDir() / "rtf";
    const std::string rtf = ReadFileBytes(folder / (std::string(GetParam()) + ".rtf"));
    const std::string expected = ReadFileBytes(folder / (std::string(GetParam()) + ".txt"));
    ASSERT_FALSE(rtf.empty());
    ASSERT_FALSE(expected.empty());
    // Plain adds no line end after the last paragraph (see last_par_adds_no_line), while the
    // expected files end in a newline, hence the appended "\n".
    EXPECT_EQ(Plain(rtf) + "\n", expected);
}

INSTANTIATE_TEST_SUITE_P(Samples, OwnSample, ::testing::Values("wordpad_de", "word_de"));

// Checks the model itself, not just its text. The block indexes are fixed by the sample: block 0
// is a heading, block 3 a second-level list item, block 5 a paragraph with a link, and block 7 a
// table row.
TEST(RtfReader, WordSampleModelKeepsLinkFormatsListsAndTable) {
    const RtfDocument document = ParseRtf(ReadFileBytes(TestDataDir() / "rtf" / "word_de.rtf"));
    ASSERT_EQ(document.blocks.size(), 9u);

    const auto& heading = std::get<RtfParagraph>(document.blocks[0]);
    ASSERT_EQ(heading.runs.size(), 1u);
    EXPECT_TRUE(heading.runs[0].format.bold);
    // Font sizes are in half-points: 32 means 16 pt, which is the font-size the HTML test below
    // expects for this heading.
    EXPECT_EQ(heading.runs[0].format.fontSizeHalfPoints, 32);
    EXPECT_EQ(heading.runs[0].format.color, (RtfColor{192, 0, 0}));

    const auto& level2 = std::get<RtfParagraph>(document.blocks[3]);
    EXPECT_EQ(level2.listText, "o");
    EXPECT_EQ(level2.listLevel, 1);
    // The indents are in twips. The HTML test expects margin-left:96px and text-indent:-24px for
    // this paragraph, which is 15 twips per pixel: 1440 / 15 = 96 and -360 / 15 = -24.
    EXPECT_EQ(level2.leftIndentTwips, 1440);
    EXPECT_EQ(level2.firstLineIndentTwips, -360);

    const auto& linkParagraph = std::get<RtfParagraph>(document.blocks[5]);
    ASSERT_EQ(linkParagraph.runs.size(), 2u);
    // The text before the field is its own run with an empty link, so the link does not spread to
    // the text around it.
    EXPECT_EQ(linkParagraph.runs[0].link, "");
    EXPECT_EQ(linkParagraph.runs[1].text, "Versionshinweise 5.1");
    EXPECT_EQ(linkParagraph.runs[1].link, "https://www.example.com/versionen/5.1#neu");
    EXPECT_TRUE(linkParagraph.runs[1].format.underline);

    const auto& row = std::get<RtfTableRow>(document.blocks[7]);
    ASSERT_EQ(row.cells.size(), 2u);
    EXPECT_EQ(row.cells[0].paragraphs.at(0).Text(), "Lohn & Gehalt");
    EXPECT_EQ(row.cells[1].paragraphs.at(0).Text(), "verfügbar");
}

// --- control words ---------------------------------------------------------------------------

struct Case {
    // name doubles as the test-name suffix through the generator below, so each name must be
    // unique and contain only letters, digits and underscores.
    const char* name;
    std::string rtf;
    std::string expected;
};

// gtest finds this overload through argument-dependent lookup and prints only the case name in
// failure messages, not the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class ControlWords : public ::testing::TestWithParam<Case> {};

TEST_P(ControlWords, GiveTheDisplayedText) {
    // Each case is parsed and flattened with Plain, so "\n" in expected marks a paragraph, line,
    // section or page break, and "\t" marks a tab or a cell boundary.
    EXPECT_EQ(Plain(GetParam().rtf), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ControlWords,
    ::testing::Values(
        Case{"breaks", R"({\rtf1 a\par b\line c\tab d\sect e\page f})", "a\nb\nc\td\ne\nf"},
        Case{"last_par_adds_no_line", R"({\rtf1 a\par})", "a"},
        Case{"empty_paragraphs_stay", R"({\rtf1 a\par\par b\par})", "a\n\nb"},
        Case{"source_line_ends_are_no_text", "{\\rtf1 a\r\nb\nc}", "abc"},
        Case{"backslash_line_end_is_par", "{\\rtf1 a\\\nb}", "a\nb"},
        Case{"delimiter_space_eaten", R"({\rtf1\b  two\b0 x})", " twox"},
        Case{"escaped_braces_backslash", R"({\rtf1 \{x\} C:\\dir})", "{x} C:\\dir"},
        Case{"special_spaces_hyphens", R"({\rtf1 a\~b\-c\_d})", "a\u00A0bc\u2011d"},
        Case{"typographic", R"({\rtf1 \lquote a\rquote  \ldblquote b\rdblquote  \emdash\endash\bullet})",
             "‘a’ “b” —–•"},
        Case{"hex_cp1252", R"({\rtf1\ansi \'e4\'F6\'fc\'df\'80\'84\'93})", "äöüß€„“"},
        Case{"hex_broken", R"({\rtf1 a\'zzb\'4gc})", "azzbgc"},
        Case{"cp1250", R"({\rtf1\ansi\ansicpg1250 \'9a\'e8\'b3})", "ščł"},
        Case{"cp1251", R"({\rtf1\ansi\ansicpg1251 \'cf\'f0\'e8\'e2\'e5\'f2})", "Привет"},
        Case{"cp1253", R"({\rtf1\ansi\ansicpg1253 \'e1\'e2\'e3})", "αβγ"},
        Case{"cp1254", R"({\rtf1\ansi\ansicpg1254 \'fe\'f0})", "şğ"},
        Case{"cp1257", R"({\rtf1\ansi\ansicpg1257 \'e0\'f8})", "ąų"},
        Case{"pc_437", R"({\rtf1\pc \'81\'94})", "üö"}, Case{"pca_850", R"({\rtf1\pca \'84\'e1})", "äß"},
        Case{"cp932_double_byte", R"({\rtf1\ansi\ansicpg932 \'93\'fa\'96\'7b})", "日本"},
        Case{"unknown_code_page_reads_1252", R"({\rtf1\ansi\ansicpg99999 \'e4})", "ä"},
        Case{"font_charset_wins",
             R"({\rtf1\ansi{\fonttbl{\f0 Arial;}{\f1\fcharset204 Arial Cyr;}}\f1 \'c4\'e0\f0  \'c4})",
             "Да Ä"},
        Case{"symbol_font_bullet", R"({\rtf1{\fonttbl{\f1\fcharset2 Symbol;}}{\f1 \'b7 a}})", "• α"},
        Case{"raw_utf8", "{\\rtf1 Gr\xC3\xBC\xC3\x9F\x65}", "Grüße"},
        Case{"raw_byte_in_code_page", "{\\rtf1\\ansi Gr\xFC\xDF\x65}", "Grüße"},
        Case{"unicode", R"({\rtf1 \u252?ber \u-255?})", "über ！"},
        Case{"unicode_fallback_hex", R"({\rtf1 f\u252\'fcr})", "für"},
        Case{"uc0", R"({\rtf1\uc0 \u252 ber})", "über"},
        Case{"uc2", R"({\rtf1\uc2 \u26085\'93\'fa!})", "日!"},
        Case{"uc_is_group_scoped", R"({\rtf1{\uc2 \u252 ab}\u252 ab})", "üüb"},
        Case{"fallback_skip_ends_at_group", R"({\rtf1{\uc9999 \u252 abc\par x}def})", "üdef"},
        Case{"surrogate_pair", R"({\rtf1 \u-10179?\u-8704?})", "\U0001F600"},
        Case{"lone_high_surrogate", R"({\rtf1 \u-10179?x})", "\uFFFDx"},
        Case{"lone_low_surrogate", R"({\rtf1 \u-8704?x})", "\uFFFDx"},
        Case{"gigantic_unicode", R"({\rtf1 \u99999999999999?x\u-99999999999?y})", "\uFFFDx\uFFFDy"},
        Case{"control_chars_dropped", R"({\rtf1 a\u7?b\u0?c})", "abc"},
        Case{"hidden_text", R"({\rtf1 a{\v hidden}b\v c\v0 d})", "abd"},
        Case{"skipped_destinations",
             R"({\rtf1{\fonttbl{\f0 Arial;}}{\colortbl;\red1\green2\blue3;}{\stylesheet{\s0 Normal;}})"
             R"({\info{\title T}{\author A}}{\*\generator G;}{\header H}{\footer F}{\footnote N})"
             R"({\pict\pngblip 0102}{\object{\objdata 01}{\result R}}{\*\unknown U}{\*\bkmkstart B})"
             R"({\pn{\pntxtb x}}{\*\listtable{\list{\leveltext L;}}}a})",
             "a"},
        Case{"binary_data_with_braces", R"({\rtf1 a{\pict\bin6 }{\}{x}b})", "ab"},
        Case{"binary_beyond_input", R"({\rtf1 a\bin999999 xyz)", "a"},
        Case{"hyperlink_result_shown",
             R"({\rtf1 see {\field{\*\fldinst HYPERLINK "http://x.de/a"}{\fldrslt here}}.})", "see here."},
        Case{"other_field_result_shown", R"({\rtf1 Seite {\field{\*\fldinst PAGE}{\fldrslt 3}})", "Seite 3"},
        Case{"listtext", R"({\rtf1{\listtext\pard\plain  1.\tab}Eins\par{\pntext\'b7\tab}Zwei})",
             "1.\tEins\n·\tZwei"},
        Case{"table", R"({\rtf1\trowd\cellx100\cellx200\pard\intbl a\cell b\cell\row\pard after\par})",
             "a\tb\nafter"},
        Case{"table_without_row_end", R"({\rtf1\pard\intbl a\cell b\cell})", "a\tb"},
        Case{"table_cell_with_two_paragraphs", R"({\rtf1\intbl a\par b\cell c\cell\row})", "a\nb\tc"},
        Case{"soft_hyphen_not_shown", R"({\rtf1 Ab\-rech\u173-nung})", "Abrechnung"},
        Case{"text_after_document_ignored", R"({\rtf1 a}b}c)", "a"},
        Case{"truncated_group", R"({\rtf1 {\b a)", "a"}, Case{"truncated_control_word", R"({\rtf1 a\)", "a"},
        Case{"truncated_hex", R"({\rtf1 a\'e)", "a"}, Case{"truncated_unicode", R"({\rtf1 a\u)", "a"},
        Case{"star_in_document_group_ignored", R"({\rtf1\*\foo a})", "a"},
        Case{"leading_whitespace_and_bom", "\xEF\xBB\xBF \r\n{\\rtf1 a}", "a"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// IsRtf rejects each of these strings: a wrong keyword, a missing opening brace, the uppercase
// keyword and empty text. RtfToPlainText then returns them byte for byte, invalid UTF-8 included.
TEST(RtfReader, TextThatIsNoRtfIsShownUnchanged) {
    for (const std::string text :
         {"Zeile 1\r\nZeile 2 {\\b fett}", "", "{\\rtg1 x}", "\\rtf1 x", "  {\\RTF1 x}", "kaputt \xFF\xFE"}) {
        EXPECT_FALSE(IsRtf(text)) << text;
        EXPECT_EQ(RtfToPlainText(text), text);
    }
    // For non-RTF input, ParseRtf still makes one block per line ("\r\n" or "\n"), keeping empty
    // lines, so "|" joins "erste", "zweite", "" and "dritte" into "erste|zweite||dritte".
    const RtfDocument document = ParseRtf("erste\r\nzweite\n\ndritte");
    EXPECT_FALSE(document.isRtf);
    EXPECT_EQ(RtfPlainText(document, "|"), "erste|zweite||dritte");
}

// A closing brace restores the format that was in effect before its group, and \plain resets the
// format to the default.
TEST(RtfReader, CharacterFormatsFollowGroupsAndPlain) {
    const RtfDocument document =
        ParseRtf(R"({\rtf1{\colortbl;\red255\green0\blue0;})"
                 R"(a{\b\i\ul\strike\fs30\cf1 b}c\b d\plain e\ul f\ulnone g\uldb h\ul0 i})");
    ASSERT_EQ(document.blocks.size(), 1u);
    const auto& runs = std::get<RtfParagraph>(document.blocks[0]).runs;
    // A new run starts at each format change, which gives exactly nine runs for a through i.
    ASSERT_EQ(runs.size(), 9u);
    EXPECT_EQ(runs[0].text, "a");
    EXPECT_EQ(runs[0].format, RtfCharFormat{});
    EXPECT_EQ(runs[1].text, "b");
    // This aggregate sets bold, italic, underline, strike, font size and colour in that order. The
    // colour table's first entry is empty, so \cf1 picks the first listed colour, 255/0/0.
    EXPECT_EQ(runs[1].format, (RtfCharFormat{true, true, true, true, 30, RtfColor{255, 0, 0}}));
    EXPECT_EQ(runs[2].text, "c");
    EXPECT_EQ(runs[2].format, RtfCharFormat{});
    EXPECT_TRUE(runs[3].format.bold);
    EXPECT_EQ(runs[4].text, "e");
    EXPECT_EQ(runs[4].format, RtfCharFormat{});
    EXPECT_TRUE(runs[5].format.underline);
    EXPECT_EQ(runs[6].text, "g");
    EXPECT_FALSE(runs[6].format.underline);
    EXPECT_TRUE(runs[7].format.underline); // \uldb is an underline too; \ul0 ends it
    EXPECT_EQ(runs[7].text, "h");
    EXPECT_EQ(runs[8].text, "i");
    EXPECT_FALSE(runs[8].format.underline);
}

TEST(RtfReader, HyperlinkTargetsFromFieldInstructions) {
    struct LinkCase {
        std::string instruction;
        std::string link;
    };
    // Traces for these cases: an \l switch alone gives no link and after a URL adds "#teil"; the
    // \o argument is dropped; doubled backslashes in the instruction collapse to one; an unclosed
    // quote runs to the end; fields other than HYPERLINK give no link.
    for (const LinkCase& c : std::vector<LinkCase>{
             {R"(HYPERLINK "https://a.de/x y")", "https://a.de/x y"},
             {R"( hyperlink https://a.de/ )", "https://a.de/"},
             {R"(HYPERLINK \\l "anker")", ""}, // a place inside the document
             {R"(HYPERLINK "https://a.de/" \\l "teil" \\o "Tipp")", "https://a.de/#teil"},
             {R"(HYPERLINK \\o "Tipp" "mailto:info@a.de")", "mailto:info@a.de"},
             {R"(HYPERLINK "C:\\\\Programme\\\\x.txt")", "C:\\Programme\\x.txt"},
             {R"(HYPERLINK "unterminated)", "unterminated"},
             {R"(PAGEREF x)", ""},
             {R"(HYPERLINK)", ""},
         }) {
        const RtfDocument document =
            ParseRtf("{\\rtf1{\\field{\\*\\fldinst {" + c.instruction + "}}{\\fldrslt {\\ul Text}}}}");
        ASSERT_EQ(document.blocks.size(), 1u) << c.instruction;
        const auto& runs = std::get<RtfParagraph>(document.blocks[0]).runs;
        ASSERT_EQ(runs.size(), 1u) << c.instruction;
        EXPECT_EQ(runs[0].text, "Text");
        EXPECT_EQ(runs[0].link, c.link) << c.instruction;
    }
}

// A PAGE field inside a link's result keeps the outer link, and the outer link goes on after the
// inner field ends. Adjacent runs with the same format and link merge, so A, 1 and B form one run.
TEST(RtfReader, NestedFieldsKeepTheirOwnLinks) {
    const RtfDocument document = ParseRtf(
        R"({\rtf1{\field{\*\fldinst HYPERLINK "https://a.de/"}{\fldrslt A{\field{\*\fldinst PAGE}{\fldrslt 1}}B}})"
        R"( C{\field{\*\fldinst HYPERLINK "https://b.de/"}{\fldrslt D}}})");
    const auto& runs = std::get<RtfParagraph>(document.blocks.at(0)).runs;
    std::string linked;
    for (const RtfRun& run : runs)
        linked += run.text + "=" + run.link + ";";
    EXPECT_EQ(linked, "A1B=https://a.de/; C=;D=https://b.de/;");
}

// --- HTML ------------------------------------------------------------------------------------

// The tags the HTML may contain; anything else would have come from the RTF's text.
void ExpectOnlyOwnTags(const std::string& html) {
    static const std::set<std::string> allowed = {"html", "body", "p", "br",    "b",  "i", "u",
                                                  "s",    "span", "a", "table", "tr", "td"};
    // Every '<' is treated as the start of a tag, so an unescaped '<' from document text fails the
    // check with whatever letters follow it, even an empty name.
    for (std::size_t open = html.find('<'); open != std::string::npos; open = html.find('<', open + 1)) {
        std::size_t name = open + 1;
        if (name < html.size() && html[name] == '/')
            ++name;
        std::size_t end = name;
        while (end < html.size() && std::isalnum(static_cast<unsigned char>(html[end])))
            ++end;
        // The name is the run of letters and digits after '<' or '</', so "<br />" gives "br" and
        // "<p style=...>" gives "p".
        const std::string tag = html.substr(name, end - name);
        EXPECT_TRUE(allowed.count(tag)) << "tag <" << tag << "> in " << html;
    }
}

// The document text carries markup-like characters, quotes and apostrophes. All of them must come
// out as entities, and links with other schemes must lose their anchor but keep their visible
// text.
TEST(RtfReaderHtml, LinksBecomeAnchorsAndTextIsEscaped) {
    const RtfDocument document = ParseRtf(
        R"rtf({\rtf1 <script>alert("x")</script> & 'q' )rtf"
        R"rtf({\field{\*\fldinst HYPERLINK "https://a.de/?a=1&b=\\"2\\"<x>"}{\fldrslt <b>Hilfe</b>}} )rtf"
        R"rtf({\field{\*\fldinst HYPERLINK "javascript:alert(1)"}{\fldrslt Böse}} )rtf"
        R"rtf({\field{\*\fldinst HYPERLINK "file:///etc/passwd"}{\fldrslt Datei}}})rtf");
    const std::string html = RtfToHtml(document);
    EXPECT_NE(html.find("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; &#39;q&#39; "),
              std::string::npos)
        << html;
    // In the href, '&' becomes &amp;, while the quotes and angle brackets are percent-encoded. The
    // link text "<b>Hilfe</b>" is escaped as text, not turned into bold markup.
    EXPECT_NE(html.find(R"(<a href="https://a.de/?a=1&amp;b=%222%22%3Cx%3E">&lt;b&gt;Hilfe&lt;/b&gt;</a>)"),
              std::string::npos)
        << html;
    // Neither scheme may appear anywhere in the output, not even in plain text; the visible " Böse
    // " is still checked below.
    EXPECT_EQ(html.find("javascript"), std::string::npos) << html;
    EXPECT_EQ(html.find("file:"), std::string::npos) << html;
    EXPECT_NE(html.find(" Böse "), std::string::npos) << html;
    ExpectOnlyOwnTags(html);
}

TEST(RtfReaderHtml, FormatsListsAndTablesUseOwnMarkup) {
    const auto folder = TestDataDir() / "rtf";
    const std::string html = RtfToHtml(ParseRtf(ReadFileBytes(folder / "word_de.rtf")));
    ExpectOnlyOwnTags(html);
    EXPECT_NE(
        html.find(R"(<span style="font-size:16pt;color:#c00000;"><b>Version 5.1 – Neuerungen</b></span>)"),
        std::string::npos)
        << html;
    // The list marker "o" and its tab are kept as text inside a paragraph styled with the pixel
    // indents derived from 1440 and -360 twips.
    EXPECT_NE(html.find("margin-left:96px; text-indent:-24px;\">o\t"), std::string::npos) << html;
    EXPECT_NE(html.find("<tr><td><p"), std::string::npos) << html;
    EXPECT_NE(html.find("Lohn &amp; Gehalt"), std::string::npos) << html;
    // If the first and last "<table" are at the same position, the two consecutive rows were put
    // into one table element.
    EXPECT_EQ(html.find("<table"), html.rfind("<table")) << "the two rows form one table";

    // An empty paragraph keeps its line; a line break inside a paragraph is <br />.
    EXPECT_NE(RtfToHtml(ParseRtf(R"({\rtf1 a\line b\par\par c})")).find("a<br />b</p>\n<p "),
              std::string::npos);
    // An empty paragraph holds a <br /> so that it keeps its line in the rendering.
    EXPECT_NE(RtfToHtml(ParseRtf(R"({\rtf1 a\par\par c})")).find("\"><br /></p>"), std::string::npos);
}

TEST(RtfReaderHtml, WebAddressesInTextAreLinkedOnlyWhenAsked) {
    const RtfDocument document = ParseRtf(
        R"({\rtf1 Siehe www.example.com/a?b=1&c=2. Oder (https://x.de/y), nicht javascript:alert(1) )"
        R"(und nicht mail.www.example.com oder http:// allein.})");
    // Without options no anchors are made, even for addresses written out in the text.
    const std::string plain = RtfToHtml(document);
    EXPECT_EQ(plain.find("<a "), std::string::npos) << plain;

    const std::string linked = RtfToHtml(document, RtfHtmlOptions{true});
    EXPECT_NE(
        linked.find(
            R"(Siehe <a href="http://www.example.com/a?b=1&amp;c=2">www.example.com/a?b=1&amp;c=2</a>.)"),
        std::string::npos)
        << linked;
    EXPECT_NE(linked.find(R"((<a href="https://x.de/y">https://x.de/y</a>),)"), std::string::npos) << linked;
    EXPECT_EQ(std::count(linked.begin(), linked.end(), '<') - std::count(plain.begin(), plain.end(), '<'), 4)
        << "exactly two links: " << linked;
    ExpectOnlyOwnTags(linked);
}

TEST(RtfReaderHtml, SafeLinkTargets) {
    struct LinkCase {
        const char* target;
        const char* safe;
    };
    for (const LinkCase& c : std::vector<LinkCase>{
             {"https://a.de/x", "https://a.de/x"},
             {"  HTTP://A.DE/x y ", "HTTP://A.DE/x%20y"},
             {"ftp://a.de/", "ftp://a.de/"},
             {"mailto:info@a.de", "mailto:info@a.de"},
             {"www.a.de", "http://www.a.de"},
             {"https://", ""},
             {"javascript:alert(1)", ""},
             {"file:///etc/passwd", ""},
             {"C:\\Programme\\x.exe", ""},
             {"#anker", ""},
             {"https://a.de/\x01x", ""},
             {"https://a.de/\"><script>", "https://a.de/%22%3E%3Cscript%3E"},
         }) {
        EXPECT_EQ(RtfSafeLinkTarget(c.target), c.safe) << c.target;
    }
}

// --- hostile input ---------------------------------------------------------------------------

TEST(RtfReaderRobustness, DeepNestingIsSkippedWithoutRecursion) {
    // Groups nested deeper than any real document are skipped whole; reading goes on after them.
    const std::string deep = std::string(5000, '{') + "tief" + std::string(5000, '}');
    // The 5000 nested groups are dropped whole, including their text, and the 'b' after them is
    // still read.
    EXPECT_EQ(Plain("{\\rtf1 a" + deep + "b}"), "ab");
    // Nesting just inside the limit is read.
    const std::string inside = std::string(900, '{') + "x" + std::string(900, '}');
    EXPECT_EQ(Plain("{\\rtf1 a" + inside + "b}"), "axb");
    // A million opening braces and no closing one: nothing to show, no crash.
    EXPECT_EQ(Plain("{\\rtf1 a" + std::string(1000000, '{') + "b"), "a");
}

// The parameters far exceed 32- and 64-bit ranges; the test checks that they end in limits rather
// than wrapped values.
TEST(RtfReaderRobustness, HugeParametersSaturate) {
    const RtfDocument document =
        ParseRtf(R"({\rtf1\fs99999999999999999999\li-99999999999999999999\fi99999999999\cf4294967297 x)"
                 R"(\par\ilvl-5\f-2147483649\uc-7 \u252 y})");
    ASSERT_EQ(document.blocks.size(), 2u);
    const auto& first = std::get<RtfParagraph>(document.blocks[0]);
    EXPECT_EQ(first.Text(), "x");
    EXPECT_GT(first.runs[0].format.fontSizeHalfPoints, 0);
    // The font size is held between 1 and 4000 half-points instead of overflowing to zero or a
    // negative value.
    EXPECT_LE(first.runs[0].format.fontSizeHalfPoints, 4000);
    // The indents saturate: the huge negative \li becomes INT_MIN and the \fi beyond int range
    // becomes INT_MAX.
    EXPECT_EQ(first.leftIndentTwips, INT_MIN);
    EXPECT_EQ(first.firstLineIndentTwips, INT_MAX);
    // No colour table is defined, so \cf with any index leaves the colour unset.
    EXPECT_FALSE(first.runs[0].format.color.has_value());
    EXPECT_EQ(std::get<RtfParagraph>(document.blocks[1]).Text(), "üy"); // \uc below 0 skips nothing
    // The HTML pixel value is clamped to 2000px; INT_MAX twips divided by 15 would be far larger.
    EXPECT_NE(RtfToHtml(document).find("text-indent:2000px;"), std::string::npos)
        << "clamped, not overflowed";
}

TEST(RtfReaderRobustness, OutputIsBoundedForHugeInput) {
    // Ten megabytes of text: the model keeps at most its limit and says it was cut.
    const RtfDocument text = ParseRtf("{\\rtf1 " + std::string(10u << 20, 'x') + "}");
    EXPECT_TRUE(text.truncated);
    // 10u << 20 is 10 MiB in, and the text is cut to exactly 8u << 20 = 8,388,608 'x' bytes.
    EXPECT_EQ(RtfPlainText(text), std::string(8u << 20, 'x'));

    // A paragraph per four bytes would make the model many times the input: it is capped.
    std::string pars = "{\\rtf1 ";
    for (int i = 0; i < 300000; ++i)
        pars += "\\par";
    const RtfDocument paragraphs = ParseRtf(pars + "}");
    EXPECT_TRUE(paragraphs.truncated);
    // 300000 \par would give 300001 paragraphs; the model stops at no more than 200000 and sets
    // truncated.
    EXPECT_LE(paragraphs.blocks.size(), 200000u);

    // Many short runs inside one long link: each run's copy of the link counts against the limit.
    std::string runs =
        "{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"https://a.de/" + std::string(60000, 'a') + "\"}{\\fldrslt ";
    // The runs alternate italic and bold, so they never merge; 100000 runs each holding the
    // 60000-byte link would add up to about 6 GB without the limit.
    for (int i = 0; i < 100000; ++i)
        runs += (i % 2) ? "{\\b x}" : "{\\i x}";
    const RtfDocument linked = ParseRtf(runs + "}}}");
    EXPECT_TRUE(linked.truncated);
    std::size_t linkBytes = 0;
    for (const RtfBlock& block : linked.blocks)
        for (const RtfRun& run : std::get<RtfParagraph>(block).runs)
            linkBytes += run.link.size();
    // The link bytes summed over all runs stay within the same 8 MiB limit as the text.
    EXPECT_LE(linkBytes, 8u << 20);
}

TEST(RtfReaderRobustness, LongMixedTextIsReadInOnePass) {
    // Plain stretches broken by non-ASCII characters, without any control word: each stretch is
    // read once (a reader that looked ahead to the next control word each time would take hours).
    std::string text;
    // A million repetitions of an ASCII letter and a two-byte UTF-8 sequence make about 3 MB, with
    // no control words to split it.
    for (int i = 0; i < 1000000; ++i)
        text += "a\xC3\xA9";
    const RtfDocument document = ParseRtf("{\\rtf1 " + text + "}");
    EXPECT_FALSE(document.truncated);
    // Raw UTF-8 passes through unchanged, and the text stays below the 8 MiB limit, so nothing is
    // cut.
    EXPECT_EQ(RtfPlainText(document), text);
}

TEST(RtfReaderRobustness, ManyFieldsAndFontsAndCodePages) {
    // Alternating fonts of different code pages and unterminated double-byte sequences.
    std::string rtf =
        R"({\rtf1\ansi{\fonttbl{\f1\fcharset128 MS Mincho;}{\f2\fcharset204 Cyr;}{\f3\cpg65001 U;}})";
    for (int i = 0; i < 1000; ++i)
        rtf += R"(\f1\'93\f2\'cf\f3\'e6\'97\f1\'93\'fa{\field{\*\fldinst HYPERLINK "x)";
    const std::string text = Plain(rtf);
    // From the first pass: a lead byte cut off by a font switch gives U+FFFD instead of pairing
    // with the next font's byte, the \fcharset204 byte gives one character, and a complete pair
    // under \f1 gives one character.
    EXPECT_NE(text.find("\uFFFDП\uFFFD日"), std::string::npos);
}

} // namespace
} // namespace quorvel
