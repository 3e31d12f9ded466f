/*
 * Wraps libxml2 parsing and tree access. XmlDocument::Parse reads a byte buffer into an xmlDoc
 * held by a shared_ptr with an xmlFreeDoc deleter, and keeps it only when parsing succeeds. Every
 * XmlNode handed out copies that shared_ptr next to a raw node pointer, so the tree lives as long
 * as any node does. Node queries read libxml2's tree fields directly and return std::string
 * copies, freeing libxml2-allocated text through TakeText. Failures leave doc_ empty and describe
 * themselves in error_.
 */
#include "platform/XmlDocument.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <fstream>
#include <iterator>
#include <mutex>

namespace quorvel {

namespace {

// libxml2 must be initialised once before parsers are used on several threads; call_once makes the
// first Parse on any thread do it.
void EnsureParserInitialised() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

struct ParserContextDeleter {
    void operator()(xmlParserCtxt* ctxt) const { xmlFreeParserCtxt(ctxt); }
};

struct XmlCharDeleter {
    void operator()(xmlChar* text) const { xmlFree(text); }
};
using XmlText = std::unique_ptr<xmlChar, XmlCharDeleter>;

// Takes ownership of text that libxml2 allocated and frees it after copying; null gives an empty
// string.
std::string TakeText(xmlChar* raw) {
    XmlText owned(raw);
    return owned ? std::string(reinterpret_cast<const char*>(owned.get())) : std::string();
}

// Null counts as whitespace, and only space, tab, CR and LF are recognised as whitespace.
bool IsWhitespaceOnly(const xmlChar* text) {
    if (text == nullptr) {
        return true;
    }
    for (const xmlChar* p = text; *p != 0; ++p) {
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') {
            return false;
        }
    }
    return true;
}

// Compares only the local name, without any namespace prefix, unlike Name().
bool NameEquals(const xmlNode* node, std::string_view name) {
    const char* own = reinterpret_cast<const char*>(node->name);
    return own != nullptr && std::string_view(own) == name;
}

// Strips the trailing line break and spaces from libxml2's message so that it fits inside the
// parentheses of the error text.
std::string TrimLineEnd(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

} // namespace

XmlNodeKind XmlNode::Kind() const {
    if (node_ == nullptr) {
        return XmlNodeKind::Other;
    }
    switch (node_->type) {
    case XML_ELEMENT_NODE:
        return XmlNodeKind::Element;
    case XML_TEXT_NODE:
        return XmlNodeKind::Text;
    case XML_CDATA_SECTION_NODE:
        return XmlNodeKind::CData;
    case XML_COMMENT_NODE:
        return XmlNodeKind::Comment;
    case XML_PI_NODE:
        return XmlNodeKind::ProcessingInstruction;
    case XML_ENTITY_REF_NODE:
        return XmlNodeKind::EntityReference;
    default:
        return XmlNodeKind::Other;
    }
}

// The prefix is added only for elements, so an element written as ns:item gives ns:item.
std::string XmlNode::Name() const {
    if (node_ == nullptr || node_->name == nullptr) {
        return {};
    }
    std::string name(reinterpret_cast<const char*>(node_->name));
    if (node_->type == XML_ELEMENT_NODE && node_->ns != nullptr && node_->ns->prefix != nullptr) {
        name = std::string(reinterpret_cast<const char*>(node_->ns->prefix)) + ":" + name;
    }
    return name;
}

// The attribute's value is held as child nodes of the attribute and is joined here; attributes are
// matched by local name.
std::optional<std::string> XmlNode::Attribute(std::string_view name) const {
    if (node_ == nullptr || node_->type != XML_ELEMENT_NODE) {
        return std::nullopt;
    }
    for (xmlAttr* attr = node_->properties; attr != nullptr; attr = attr->next) {
        if (attr->name != nullptr && std::string_view(reinterpret_cast<const char*>(attr->name)) == name) {
            // inLine=1: entity references inside the value contribute their (already parsed)
            // text; an external entity is never loaded, so it contributes nothing.
            return TakeText(xmlNodeListGetString(node_->doc, attr->children, 1));
        }
    }
    return std::nullopt;
}

std::string XmlNode::Text() const {
    if (node_ == nullptr) {
        return {};
    }
    // Walks text, CDATA and the parsed content of internal entities; external entities are
    // never loaded, so their references contribute nothing.
    return TakeText(xmlNodeGetContent(node_));
}

std::vector<XmlNode> XmlNode::ChildElements() const {
    std::vector<XmlNode> result;
    if (node_ == nullptr) {
        return result;
    }
    for (xmlNode* child = node_->children; child != nullptr; child = child->next) {
        if (child->type == XML_ELEMENT_NODE) {
            result.push_back(XmlNode(doc_, child));
        }
    }
    return result;
}

std::vector<XmlNode> XmlNode::ChildNodes() const {
    std::vector<XmlNode> result;
    // An entity reference yields no children, so a walk over ChildNodes stops there.
    if (node_ == nullptr || node_->type == XML_ENTITY_REF_NODE) {
        return result;
    }
    for (xmlNode* child = node_->children; child != nullptr; child = child->next) {
        if (child->type == XML_TEXT_NODE && IsWhitespaceOnly(child->content)) {
            continue;
        }
        result.push_back(XmlNode(doc_, child));
    }
    return result;
}

XmlNode XmlNode::FirstChildElement(std::string_view name) const {
    if (node_ == nullptr) {
        return {};
    }
    for (xmlNode* child = node_->children; child != nullptr; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && (name.empty() || NameEquals(child, name))) {
            return XmlNode(doc_, child);
        }
    }
    return {};
}

void XmlDocument::Clear() {
    doc_.reset();
    error_.clear();
}

// Clear comes first so that every failure path leaves the document empty.
bool XmlDocument::LoadFromFile(const std::filesystem::path& file) {
    Clear();
    // Read the bytes ourselves: libxml2's own file loader would also accept URLs and
    // compressed files, which a description file never is.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error_ = "Datei kann nicht gelesen werden: " + file.string();
        return false;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error_ = "Datei kann nicht gelesen werden: " + file.string();
        return false;
    }
    return Parse(bytes, file.string());
}

bool XmlDocument::LoadFromBytes(std::string_view bytes) {
    Clear();
    return Parse(bytes, "memory.xml");
}

bool XmlDocument::Parse(std::string_view bytes, const std::string& sourceName) {
    EnsureParserInitialised();
    // xmlCtxtReadMemory takes the size as an int, so larger buffers are refused rather than
    // truncated.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        error_ = "XML-Datei ist zu groß: " + sourceName;
        return false;
    }
    std::unique_ptr<xmlParserCtxt, ParserContextDeleter> ctxt(xmlNewParserCtxt());
    if (!ctxt) {
        error_ = "XML-Parser konnte nicht angelegt werden.";
        return false;
    }
    // No XML_PARSE_NOENT (entities are not substituted, external ones never loaded), no
    // XML_PARSE_DTDLOAD/DTDATTR/DTDVALID, no network, no XML_PARSE_HUGE (keep the default limits),
    // no XML_PARSE_RECOVER (a broken file is rejected, never half-read). Errors are collected,
    // not printed.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
    // XML_PARSE_NOCDATA makes CDATA sections arrive as text nodes.
    xmlDoc* raw = xmlCtxtReadMemory(ctxt.get(), bytes.data(), static_cast<int>(bytes.size()),
                                    sourceName.c_str(), nullptr, options);
    // The deleter is attached before any check, so a document returned for malformed input is
    // freed on the failure path too.
    std::shared_ptr<_xmlDoc> doc(raw, [](xmlDoc* d) {
        if (d != nullptr) {
            xmlFreeDoc(d);
        }
    });
    // A null result, a document marked as not well-formed, or one without a root element are all
    // rejected; the context's last error supplies the line and the message.
    if (raw == nullptr || ctxt->wellFormed == 0 || xmlDocGetRootElement(raw) == nullptr) {
        const xmlError* err = xmlCtxtGetLastError(ctxt.get());
        error_ = "XML-Datei ist nicht wohlgeformt: " + sourceName;
        if (err != nullptr && err->message != nullptr) {
            error_ += " (Zeile " + std::to_string(err->line) + ": " + TrimLineEnd(err->message) + ")";
        }
        return false;
    }
    // doc_ is set only here, after every check has passed.
    doc_ = std::move(doc);
    return true;
}

// The node copies doc_, which keeps the tree alive beyond a later Clear or reload.
XmlNode XmlDocument::DocumentElement() const {
    if (!doc_) {
        return {};
    }
    return XmlNode(doc_, xmlDocGetRootElement(doc_.get()));
}

} // namespace quorvel
