/*
 * Checks the discovery helpers that find and read an update description. Names, URLs and local
 * paths are built from a module number and a version number. The unavailability marker is looked
 * for in short texts and in large files in UTF-8 or UTF-16LE. File names and numbers taken from
 * outside are checked before use, and a patch-version element is looked up in a parsed
 * description. Each test runs a table of cases through one function, so a new edge case is one
 * more row.
 */
#include "frontend/discovery/UpdateDescription.h"

#include <gtest/gtest.h>

#include "platform/Utf16.h"
#include "platform/XmlDocument.h"
#include "tests/support/TestSandbox.h"

namespace quorvel {
namespace {

TEST(UpdateDescriptionTest, NamesAndPlacesOnBothKindsOfSource) {
    // Both numbers go into the name as written.
    EXPECT_EQ(UpdateDescriptionFileName(7, 5), "update_7_5.xml");
    // Negative numbers are not refused: -1 and -1 give "update_-1_-1.xml".
    EXPECT_EQ(UpdateDescriptionFileName(-1, -1), "update_-1_-1.xml");

    // A trailing slash is added only when missing.
    EXPECT_EQ(UpdateDescriptionUrl("https://host/Updates", 12, 3),
              "https://host/Updates/Modul_12/update_12_3.xml");
    EXPECT_EQ(UpdateDescriptionUrl("https://host/Updates/", 12, 3),
              "https://host/Updates/Modul_12/update_12_3.xml");
    // Local paths use the same Modul_<n> folder layout as URLs and the same trailing-slash
    // handling, so "/srv/quelle" and "/srv/quelle/" give the same path.
    EXPECT_EQ(UpdateDescriptionLocalPath("/srv/quelle", 4, 2), "/srv/quelle/Modul_4/update_4_2.xml");
    EXPECT_EQ(UpdateDescriptionLocalPath("/srv/quelle/", 4, 2), "/srv/quelle/Modul_4/update_4_2.xml");
    // The module folder on its own ends with a slash, so a file name can be appended to it
    // directly.
    EXPECT_EQ(ServerModuleFolder("https://host", 9), "https://host/Modul_9/");
}

TEST(UpdateDescriptionTest, UnavailabilityMarkerOnAnyLineInAnyEncoding) {
    // The marker is held as a std::string so the cases below can build texts by concatenation.
    const std::string marker(UnavailabilityMarker);
    struct Case {
        std::string text;
        bool unavailable;
    };
    // Positive cases put the marker on its own, inside HTML with CR LF line ends, on the last line
    // after an XML body, after a UTF-8 byte order mark, and in UTF-16LE after its byte order mark.
    const Case cases[] = {
        {marker, true},
        {"<html>\r\n<body>\r\n<p>" + marker + "</p>\r\n</body>", true},
        {"<?xml version=\"1.0\"?>\n<versionen>\n</versionen>\n" + marker, true},
        {"\xEF\xBB\xBF" + marker, true},
        {"\xFF\xFE" + Utf8ToUtf16LeBytes("x\n" + marker), true},
        // Near misses: decoded entity, missing full stop, other case.
        {"Datei steht nicht zur Verfügung.", false},
        {"Datei steht nicht zur Verf&uuml;gung", false},
        {"datei steht nicht zur verf&uuml;gung.", false},
        {"", false},
    };
    for (const Case& c : cases) {
        // A failing case streams its text, so the report shows which input went wrong.
        EXPECT_EQ(ContainsUnavailabilityMarker(c.text), c.unavailable) << c.text;
    }
}

TEST(UpdateDescriptionTest, MarkerInALargeUpdateFileIsFoundWhereverItLies) {
    test::TestSandbox sandbox;
    const std::string marker(UnavailabilityMarker);
    // (1 << 20) - 10 is 1048566 bytes, so in the first case the marker starts at offset 1048566
    // and runs past offset 1048576.
    const std::string filler((1 << 20) - 10, 'x'); // the marker straddles the first piece's end
    struct Case {
        std::string bytes;
        bool unavailable;
    };
    // Three fillers hold about 3 MiB without a marker. A marker cut to its first 20 characters at
    // the end of the file must not count. In the UTF-16LE case the 2-byte mark and 2 bytes per
    // filler character put the marker at offset 2097134.
    const Case cases[] = {
        {filler + marker + "\r\n", true},
        {filler + filler + filler, false},
        {filler + marker.substr(0, 20), false},
        {"\xFF\xFE" + Utf8ToUtf16LeBytes(filler + marker), true},
        {"\xFF\xFE" + Utf8ToUtf16LeBytes(filler), false},
    };
    // One file is reused, and each case overwrites it before it is checked.
    const auto file = sandbox.Root() / "update.bin";
    for (const Case& c : cases) {
        test::WriteFileBytes(file, c.bytes);
        // Only the size is streamed on failure, because the contents run to megabytes.
        EXPECT_EQ(FileHasUnavailabilityMarker(file), c.unavailable) << c.bytes.size();
    }
    // A file that does not exist reports no marker and does not throw.
    EXPECT_FALSE(FileHasUnavailabilityMarker(sandbox.Root() / "missing.bin"));
}

TEST(UpdateDescriptionTest, OnlyPlainFileNamesMayBecomePaths) {
    // Accepted names may hold inner dots, a leading dot, spaces and non-ASCII letters.
    for (const char* good : {"setup.exe", "Update 3.1.2.exe", "a..b", ".hidden", "Ümlaut.msi"}) {
        EXPECT_TRUE(IsPlainFileName(good)) << good;
    }
    // Refused names include empty and dot-only names, either path separator, absolute and
    // drive-qualified paths, control characters, DEL and a 256-character name. The NUL case is
    // built with an explicit length of 5 so the NUL and the "x" after it survive.
    for (const std::string& bad :
         std::vector<std::string>{"", ".", "..", "../evil.exe", "sub/setup.exe", "sub\\setup.exe",
                                  "/etc/passwd", "C:\\Windows\\x.exe", "C:x.exe", "a\nb", "tab\there",
                                  std::string("nul\0x", 5), std::string(256, 'a'), std::string("del\x7F")}) {
        EXPECT_FALSE(IsPlainFileName(bad)) << bad;
    }
    // 255 characters are still accepted, so the length limit lies between 255 and 256.
    EXPECT_TRUE(IsPlainFileName(std::string(255, 'a')));
}

TEST(UpdateDescriptionTest, NumberForms) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> version; // "nr"
        std::optional<std::int32_t> decimal; // numbers in general
    };
    // Version numbers take unsigned digits only, up to INT32_MAX, and leading zeros are allowed
    // ("05" gives 5). General decimals also take one leading minus, down to INT32_MIN. Both refuse
    // '+', spaces, fractions, forms such as 0x1F and $1F, and anything outside 32 bits: 2147483648
    // is one past INT32_MAX.
    const Case cases[] = {
        {"0", 0, 0},
        {"5", 5, 5},
        {"05", 5, 5},
        {"2147483647", 2147483647, 2147483647},
        {"2147483648", std::nullopt, std::nullopt},
        {"-1", std::nullopt, -1},
        {"-2147483648", std::nullopt, INT32_MIN},
        {"-2147483649", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"-", std::nullopt, std::nullopt},
        {"+5", std::nullopt, std::nullopt},
        {" 5", std::nullopt, std::nullopt},
        {"5 ", std::nullopt, std::nullopt},
        {"1.2", std::nullopt, std::nullopt},
        {"0x1F", std::nullopt, std::nullopt},
        {"$1F", std::nullopt, std::nullopt},
        {"99999999999999999999", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // Both parsers see the same text, so each row pins the difference between them.
        EXPECT_EQ(ParseVersionNumber(c.text), c.version) << '"' << c.text << '"';
        EXPECT_EQ(ParseDecimal(c.text), c.decimal) << '"' << c.text << '"';
    }
}

TEST(UpdateDescriptionTest, ExecutorFindsFirstVersionByTextOfNr) {
    XmlDocument doc;
    // Each "neben" element is a minor version holding "unter" patch-version elements. Two patches
    // under minor 2 share nr "3", and minor 2 appears twice.
    ASSERT_TRUE(doc.LoadFromBytes(R"(<?xml version="1.0"?>
<versionen>
  <neben nr="1"><unter nr="0" filename="a"/><unter nr="05" filename="leading-zero"/></neben>
  <neben nr="2"><unter nr="3" filename="first"/><unter nr="3" filename="second"/></neben>
  <neben nr="2"><unter nr="4" filename="in-second-minor"/></neben>
</versionen>)"));
    const XmlNode root = doc.DocumentElement();

    // "nr" values are compared as text, and among duplicates the first in document order wins.
    EXPECT_EQ(FindPatchVersionElement(root, "2", "3").Attribute("filename"), "first");
    // The text "05" matches the attribute "05" exactly.
    EXPECT_EQ(FindPatchVersionElement(root, "1", "05").Attribute("filename"), "leading-zero");
    // Text comparison: the job's 5 does not find "05"; the first patch element stands in.
    EXPECT_EQ(FindPatchVersionElement(root, "1", "5").Attribute("filename"), "a");
    // Only the first minor-version element with the wanted "nr" is searched.
    EXPECT_EQ(FindPatchVersionElement(root, "2", "4").Attribute("filename"), "first");
    // No such minor version: the first minor-version element stands in.
    EXPECT_EQ(FindPatchVersionElement(root, "9", "0").Attribute("filename"), "a");
    // Even when neither number exists, the fallback is the first patch of the first minor element,
    // not a null node.
    EXPECT_EQ(FindPatchVersionElement(root, "9", "9").Attribute("filename"), "a");

    // Nothing to fall back on: no minor-version element, or one without patch-version elements.
    XmlDocument empty;
    ASSERT_TRUE(empty.LoadFromBytes(R"(<versionen><neben nr="1"/></versionen>)"));
    EXPECT_TRUE(FindPatchVersionElement(empty.DocumentElement(), "1", "0").IsNull());
    // The same document object is reloaded, this time with a root that has no children.
    ASSERT_TRUE(empty.LoadFromBytes("<versionen/>"));
    EXPECT_TRUE(FindPatchVersionElement(empty.DocumentElement(), "1", "0").IsNull());
}

} // namespace
} // namespace quorvel
