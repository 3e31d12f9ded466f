#pragma once
// A small XML document over libxml2: the update description file and the news file are read
// through it. A file is loaded whole in the encoding its declaration names (UTF-8 without a
// declaration; a byte-order mark is honoured; UTF-16, ISO-8859-1 and windows-1252 work), or not
// at all: a file that is not well-formed leaves the document empty and gives an error text.
// Nothing outside the file is ever fetched: no external entities, no DTD loading, no network.
//
// Nodes share ownership of their document, so a node stays valid even after the XmlDocument it
// came from was reloaded or destroyed. All texts are UTF-8.
// Thread safety: one document (and its nodes) per thread; different documents may be used on
// different threads at once.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct _xmlDoc;
struct _xmlNode;

namespace quorvel {

enum class XmlNodeKind { Element, Text, CData, Comment, ProcessingInstruction, EntityReference, Other };

class XmlNode {
public:
    // The null node: every query gives empty results.
    XmlNode() = default;

    bool IsNull() const { return node_ == nullptr; }
    explicit operator bool() const { return node_ != nullptr; }

    XmlNodeKind Kind() const;
    // The element's name as written (with a namespace prefix, if any); empty for a null node.
    std::string Name() const;
    // The attribute's value, or nullopt when the element has no such attribute (name compared
    // with case). A present but empty attribute gives an empty text.
    std::optional<std::string> Attribute(std::string_view name) const;
    // The text of the node and all its descendants, in document order, exactly as written
    // (character references resolved, whitespace kept).
    std::string Text() const;
    // The child elements, in document order.
    std::vector<XmlNode> ChildElements() const;
    // All child nodes in document order (elements, comments, processing instructions, text),
    // leaving out text that consists of whitespace only, which carries no meaning between
    // elements.
    std::vector<XmlNode> ChildNodes() const;
    // The first child element, or the first one of that name (compared with case); null when none.
    XmlNode FirstChildElement(std::string_view name = {}) const;

private:
    friend class XmlDocument;
    XmlNode(std::shared_ptr<_xmlDoc> doc, _xmlNode* node) : doc_(std::move(doc)), node_(node) {}

    std::shared_ptr<_xmlDoc> doc_;
    _xmlNode* node_ = nullptr;
};

class XmlDocument {
public:
    // An empty document (no root element).
    XmlDocument() = default;

    // Replaces the content with the file's. Returns false, leaves the document empty and sets
    // ErrorText() when the file cannot be read or is not well-formed. Blocks while reading.
    bool LoadFromFile(const std::filesystem::path& file);
    // The same for a document held in memory.
    bool LoadFromBytes(std::string_view bytes);

    bool IsLoaded() const { return doc_ != nullptr; }
    void Clear();

    // Why the last load failed (German, with libxml2's own description and the line); empty
    // after a successful load.
    const std::string& ErrorText() const { return error_; }

    // The root element; null when nothing is loaded.
    XmlNode DocumentElement() const;

private:
    bool Parse(std::string_view bytes, const std::string& sourceName);

    std::shared_ptr<_xmlDoc> doc_;
    std::string error_;
};

} // namespace quorvel
