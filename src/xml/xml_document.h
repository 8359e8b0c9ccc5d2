// XmlDocument: one XmlTree addressed by element paths. This is how every XML reply
// and the remote configuration are read.
//
// A path is components separated by "/", always starting at the root:
//   name   at the start: the root when its name equals it; later: the first child
//          (document order) of that name. Names compare byte for byte.
//   @n     at the start: the root when n is 1, else nothing; later: the n-th child
//          (1-based), nothing when n < 1 or beyond the last child.
//   @#n    the element with node index n wherever it stands ("@#0" is the root); the
//          element before it only has to exist.
//   @      nothing.
// n is the leading decimal digits after "@" or "@#" (a sign is allowed; no digits
// read as 0). The text between two "/" is a component even when empty; one trailing
// "/" adds none; an empty path, and any path on an empty tree, names nothing.
//
// Queries never change the tree and copy only what they return. Changes find the
// element and write back through XmlTree::setNode, touching no other element. A path
// that names nothing gives an empty text, 0, false or an empty list, and a change
// then changes nothing. One thread at a time; the document is a value.
#pragma once

#include "xml/xml_tree.h"

#include <string>
#include <string_view>
#include <vector>

namespace caixing::xml {

class XmlDocument {
public:
    // Replaces the tree by a single root element named rootName (no text, no
    // attributes). False, nothing changed, when the name is empty or starts with
    // whitespace, "@" or "<".
    bool create(std::string_view rootName);
    // XmlTree::load with the same arguments.
    bool load(std::string_view bytes, bool convert = false, bool quoteAware = false);
    // Writes toBytes() to the file (GBK path), replacing it; false when the write fails.
    bool saveToFile(const std::string& path);
    void clear();
    // The root's name; false (out untouched) for an empty tree.
    bool getRootName(std::string& out) const;
    // Found; count = number of child elements (0 when not found).
    bool getChildCountAt(std::string_view path, int& count) const;
    // Found; out = the names of all children in order (empty when not found).
    bool childNamesAt(std::string_view path, std::vector<std::string>& out) const;
    // The element's own text (descendants' texts excluded); empty when not found.
    std::string textAt(std::string_view path) const;
    // Found; out = the names of all attributes in order (empty when not found).
    bool attributeNamesAt(std::string_view path, std::vector<std::string>& out) const;
    // True when found and it has an attribute `name`: value = the first one's value.
    // value is left untouched otherwise.
    bool attributeAt(std::string_view path, std::string_view name, std::string& value) const;
    // Appends a last child with that name and text.
    bool addChildAt(std::string_view path, std::string_view name, std::string_view text);
    // Appends an attribute, even when the name already exists.
    bool addAttributeAt(std::string_view path, std::string_view name, std::string_view value);
    // Deletes the element and its subtree; true when found (the root is found but
    // never deleted).
    bool deleteAt(std::string_view path);
    // Removes the first attribute `name`; true when one was removed.
    bool deleteAttributeAt(std::string_view path, std::string_view name);
    bool renameAt(std::string_view path, std::string_view newName);
    bool setTextAt(std::string_view path, std::string_view text);
    // Rename / set the value of the first attribute `name`; false when there is none
    // (setAttributeAt never adds one).
    bool renameAttributeAt(std::string_view path, std::string_view name, std::string_view newName);
    bool setAttributeAt(std::string_view path, std::string_view name, std::string_view value);
    // The root's name; empty for an empty tree.
    std::string rootName(bool* found = nullptr) const;
    // Number of children / attributes; 0 when not found.
    int childCountAt(std::string_view path, bool* found = nullptr) const;
    int attributeCountAt(std::string_view path, bool* found = nullptr) const;
    // The node indexes of the children named name (byte for byte) of the element at
    // path, in document order; empty when not found. "@#n" addresses each one, so a
    // reader walks a list without changing the document.
    std::vector<std::int32_t> childrenNamedAt(std::string_view path, std::string_view name) const;
    // The whole document as text with its declaration; empty for an empty tree.
    std::string toBytes() const;
    XmlTree getTree() const;
    // The tree itself, for readers that walk it by node index instead of by paths
    // (a long list read entry by entry); never copied.
    const XmlTree& tree() const { return tree_; }
    void setTree(const XmlTree& tree);

private:
    // The first attribute `name` of the element at `path`: its index and position.
    bool findAttribute(std::string_view path, std::string_view name, std::int32_t& index,
                       std::size_t& position) const;

    XmlTree tree_;
};

}  // namespace caixing::xml
