/*
 * Tests XmlDocument and XmlNode: loading from bytes or a file, walking elements, attributes, text
 * and child nodes, and the error text. A failed load leaves no document, and nodes taken from a
 * document still work after it is reloaded or destroyed. The encoding tests write the same content
 * as windows-1252, ISO-8859-1, UTF-8 and UTF-16 files and expect the same UTF-8 text back. The DTD
 * tests check that external entities and DTDs stay unresolved, that internal entities expand, and
 * that an exponentially growing entity chain makes the load fail.
 */
#include "platform/XmlDocument.h"

#include <gtest/gtest.h>

#include "tests/support/TestSandbox.h"

namespace quorvel {
namespace {

using test::TestSandbox;
using test::WriteFileBytes;

// Encodes UTF-8 text (BMP only) as UTF-16 LE with a byte-order mark.
std::string Utf16LeWithBom(const std::string& utf8) {
    // FF FE is the byte-order mark for UTF-16 little-endian.
    std::string out = "\xFF\xFE";
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        unsigned code = 0;
        if (c < 0x80) {
            code = c;
            i += 1;
        } else if ((c & 0xE0) == 0xC0) {
            // A two-byte sequence combines 5 and 6 payload bits: C3 BC gives (0x03 << 6) | 0x3C =
            // 0xFC.
            code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
            i += 2;
        } else {
            code = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 6) |
                   (static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu);
            i += 3;
        }
        // The low byte is written before the high byte, as little-endian order requires.
        out += static_cast<char>(code & 0xFF);
        out += static_cast<char>(code >> 8);
    }
    return out;
}

TEST(XmlDocumentTest, WalksElementsAttributesAndTextInDocumentOrder) {
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadFromBytes(R"(<?xml version="1.0"?>
<versionen verzeichnis_reg_rootkey="{HKLM}" leer="">
  <!-- a comment between elements -->
  <version nr="2"><patch nr="1" filename="a.run"><beschreibung>Erste &amp; <![CDATA[<beste>]]> Zeile
zweite</beschreibung></patch></version>
  <version nr="1"/>
</versionen>)"))
        << doc.ErrorText();
    EXPECT_TRUE(doc.ErrorText().empty());
    XmlNode root = doc.DocumentElement();
    ASSERT_FALSE(root.IsNull());
    EXPECT_EQ(root.Name(), "versionen");
    // Attribute values come back verbatim; braces have no special meaning in XML.
    EXPECT_EQ(root.Attribute("verzeichnis_reg_rootkey"), std::optional<std::string>("{HKLM}"));
    // An empty attribute is present with "", which differs from a missing one (std::nullopt).
    EXPECT_EQ(root.Attribute("leer"), std::optional<std::string>(""));
    EXPECT_EQ(root.Attribute("fehlt"), std::nullopt);
    // Attribute lookup is case-sensitive.
    EXPECT_EQ(root.Attribute("VERZEICHNIS_REG_ROOTKEY"), std::nullopt);

    auto versions = root.ChildElements();
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(versions[0].Attribute("nr"), std::optional<std::string>("2"));
    EXPECT_EQ(versions[1].Attribute("nr"), std::optional<std::string>("1"));
    EXPECT_TRUE(versions[1].ChildElements().empty());

    // Child nodes keep the comment but drop whitespace between elements.
    auto nodes = root.ChildNodes();
    // The comment and the two version elements make three nodes; the whitespace-only text between
    // them is not a node.
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0].Kind(), XmlNodeKind::Comment);
    EXPECT_EQ(nodes[1].Kind(), XmlNodeKind::Element);

    // FirstChildElement() without a name returns the first element child; with a name it returns
    // the first match, or a null node as checked below.
    XmlNode text = versions[0].FirstChildElement().FirstChildElement("beschreibung");
    // Text joins the decoded "&amp;", the CDATA content taken literally, and the newline inside
    // the element.
    EXPECT_EQ(text.Text(), "Erste & <beste> Zeile\nzweite");
    EXPECT_TRUE(versions[0].FirstChildElement("nichtda").IsNull());
}

TEST(XmlDocumentTest, NodesStayValidAfterTheirDocumentIsGone) {
    XmlNode kept;
    {
        XmlDocument doc;
        ASSERT_TRUE(doc.LoadFromBytes("<a><b x='1'>t</b></a>"));
        kept = doc.DocumentElement().FirstChildElement();
        // Reloading replaces the document's tree, yet kept still reads the old one, both now and
        // after doc is destroyed.
        ASSERT_TRUE(doc.LoadFromBytes("<other/>"));
    }
    EXPECT_EQ(kept.Name(), "b");
    EXPECT_EQ(kept.Attribute("x"), std::optional<std::string>("1"));
    EXPECT_EQ(kept.Text(), "t");
}

TEST(XmlDocumentTest, NotWellFormedInputIsRejectedWhole) {
    const char* cases[] = {
        "",
        "   ",
        "<a><b></a>",
        "<a>",
        "<a x='1' x='2'/>",
        "<a/><b/>",
        "<a>&undefined;</a>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xC3</a>",
        "<a>text</a>trailing",
    };
    for (const char* input : cases) {
        XmlDocument doc;
        // Loading a valid document first shows that a failed load clears it rather than keeping
        // the previous tree.
        ASSERT_TRUE(doc.LoadFromBytes("<previous/>"));
        // The cases are empty or blank input, mismatched or unclosed tags, a duplicate attribute,
        // two root elements, an undefined entity, a truncated UTF-8 sequence, and text after the
        // root.
        EXPECT_FALSE(doc.LoadFromBytes(input)) << input;
        EXPECT_FALSE(doc.IsLoaded()) << input;
        EXPECT_TRUE(doc.DocumentElement().IsNull()) << input;
        // Every rejected case must report the same fixed phrase in its error text.
        EXPECT_NE(doc.ErrorText().find("nicht wohlgeformt"), std::string::npos) << doc.ErrorText();
    }
}

TEST(XmlDocumentTest, MissingFileIsReportedNotThrown) {
    TestSandbox sandbox;
    XmlDocument doc;
    // A missing file makes LoadFromFile return false, not throw, and the error text names the
    // file.
    EXPECT_FALSE(doc.LoadFromFile(sandbox.Root() / "fehlt.xml"));
    EXPECT_FALSE(doc.IsLoaded());
    EXPECT_NE(doc.ErrorText().find("fehlt.xml"), std::string::npos);
}

TEST(XmlDocumentTest, HonoursTheDeclaredEncodingAndByteOrderMark) {
    TestSandbox sandbox;
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The windows-1252 case uses single raw bytes. The iso-8859-1 case holds UTF-8 bytes for the
    // euro sign and quotes, which Latin-1 decoding must read as separate characters.
    const Case cases[] = {
        {"windows-1252", "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n"
                         "<a titel=\"Gr\xFC\xDF\x65\"><b>\xC4nderung \x80 \x84z\x93</b></a>"},
        {"iso-8859-1",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
         "<a titel=\"Gr\xFC\xDF\x65\"><b>\xC4nderung \xE2\x82\xAC \xE2\x80\x9Ez\xE2\x80\x9C</b></a>"},
        {"utf-8 with bom", "\xEF\xBB\xBF<a titel=\"Grüße\"><b>Änderung € „z“</b></a>"},
        {"utf-16 with bom",
         Utf16LeWithBom(
             "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a titel=\"Grüße\"><b>Änderung € „z“</b></a>")},
    };
    for (const Case& c : cases) {
        auto file = sandbox.Root() / "enc.xml";
        WriteFileBytes(file, c.bytes);
        XmlDocument doc;
        ASSERT_TRUE(doc.LoadFromFile(file)) << c.name << ": " << doc.ErrorText();
        EXPECT_EQ(doc.DocumentElement().Attribute("titel"), std::optional<std::string>("Grüße")) << c.name;
        if (std::string(c.name) == "iso-8859-1") {
            // Latin-1 bytes 0xE2 0x82 0xAC are three characters, not the euro sign.
            EXPECT_EQ(doc.DocumentElement().FirstChildElement().Text(),
                      "Änderung \xC3\xA2\xC2\x82\xC2\xAC \xC3\xA2\xC2\x80\xC2\x9Ez\xC3\xA2\xC2\x80\xC2\x9C");
        } else {
            EXPECT_EQ(doc.DocumentElement().FirstChildElement().Text(), "Änderung € „z“") << c.name;
        }
    }
}

TEST(XmlDocumentTest, ExternalEntitiesAndDtdsAreNeverLoaded) {
    TestSandbox sandbox;
    auto secret = sandbox.Root() / "secret.txt";
    WriteFileBytes(secret, "GEHEIM");
    auto dtd = sandbox.Root() / "defaults.dtd";
    WriteFileBytes(dtd, "<!ATTLIST a injected CDATA \"GEHEIM\">");
    // The file URI, the plain path and the external DTD all point at sandbox files holding a
    // marker string, so any resolution would show in the text or as an attribute.
    const std::string uri = "file://" + secret.string();
    const std::string cases[] = {
        "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><a>[&x;]</a>",
        "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x SYSTEM \"" + uri + "\">]><a>[&x;]</a>",
        "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x SYSTEM \"" + secret.string() + "\">]><a>[&x;]</a>",
        "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY % p SYSTEM \"" + uri + "\"> %p;]><a>[]</a>",
        "<?xml version=\"1.0\"?><!DOCTYPE a SYSTEM \"" + dtd.string() + "\"><a>[]</a>",
        "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x SYSTEM \"http://127.0.0.1:9/x\">]><a>[&x;]</a>",
    };
    for (const std::string& input : cases) {
        auto file = sandbox.Root() / "xxe.xml";
        WriteFileBytes(file, input);
        XmlDocument doc;
        // The documents are well-formed; the references simply stay unresolved.
        ASSERT_TRUE(doc.LoadFromFile(file)) << input << ": " << doc.ErrorText();
        XmlNode root = doc.DocumentElement();
        // "[]" shows that each external reference expanded to nothing instead of to file or
        // network content.
        EXPECT_EQ(root.Text(), "[]") << input;
        // The ATTLIST default from the external DTD file is not applied.
        EXPECT_EQ(root.Attribute("injected"), std::nullopt) << input;
    }
}

TEST(XmlDocumentTest, InternalEntitiesAreResolvedInTextAndAttributes) {
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadFromBytes(
        "<!DOCTYPE a [<!ENTITY firma \"Tarnwick\">]><a n=\"&firma; GmbH\">&firma;&#x20AC;</a>"))
        << doc.ErrorText();
    EXPECT_EQ(doc.DocumentElement().Attribute("n"), std::optional<std::string>("Tarnwick GmbH"));
    // The internal entity expands in both the attribute and the text, and the character reference
    // &#x20AC; gives €.
    EXPECT_EQ(doc.DocumentElement().Text(), "Tarnwick€");
}

TEST(XmlDocumentTest, EntityExpansionBombIsRefused) {
    std::string bomb =
        "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e0 \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\">";
    // Each of the twelve levels refers to the one before it ten times, so &e12; would expand to
    // the base string repeated 10^12 times.
    for (int i = 1; i <= 12; ++i) {
        bomb += "<!ENTITY e" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) {
            bomb += "&e" + std::to_string(i - 1) + ";";
        }
        bomb += "\">";
    }
    bomb += "]><a>&e12;</a>";
    XmlDocument doc;
    // The load fails with a non-empty error text instead of expanding the chain.
    EXPECT_FALSE(doc.LoadFromBytes(bomb));
    EXPECT_FALSE(doc.ErrorText().empty());
}

} // namespace
} // namespace quorvel
