/*
 * Wraps one XmlTree and gives it a path-addressed interface, where each call turns its path into a
 * node through the tree's findNodeAt or indexAt and then reads that record or writes it back.
 * Queries copy fields out of the found record. Attribute edits copy the node's attribute list,
 * change the copy and hand it to setNode. The private findAttribute locates the first attribute of
 * a given name and is shared by every attribute reader and editor. create or load must fill the
 * tree before paths can name anything.
 */
#include "xml/xml_document.h"

#include "text/bytes.h"
#include "text/codepage.h"

#include <filesystem>
#include <fstream>

namespace caixing::xml {

bool XmlDocument::create(std::string_view rootName) {
    // The root name is checked because writeNode writes nothing for a root with an empty name, and
    // a leading "@" would make the name unreachable as a path component.
    if (rootName.empty() || text::isWhitespace(rootName[0]) || rootName[0] == '@' ||
        rootName[0] == '<')
        return false;
    // addNode() without a parent clears the tree first and makes index 1 the root, so the earlier
    // document is discarded.
    const std::int32_t root = tree_.addNode();
    tree_.setNode(root, rootName);
    return true;
}

bool XmlDocument::load(std::string_view bytes, bool convert, bool quoteAware) {
    // XmlTree::load clears first and clears again when parsing fails, so a failed load leaves an
    // empty tree rather than a partial one.
    return tree_.load(bytes, convert, quoteAware);
}

bool XmlDocument::saveToFile(const std::string& path) {
    // The path arrives as GBK. It is turned into UTF-8 and passed as a u8string, so
    // std::filesystem reads it as UTF-8 rather than in the narrow locale.
    const std::string utf8 = text::gbkToUtf8(path);
    const std::filesystem::path file(std::u8string(utf8.begin(), utf8.end()));
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    const std::string bytes = toBytes();
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing before the state check makes a failure in the final flush show in the returned
    // value.
    out.close();
    return static_cast<bool>(out);
}

void XmlDocument::clear() { tree_.clear(); }

bool XmlDocument::getRootName(std::string& out) const {
    // findNode maps index 0 to the current root index.
    const XmlNode* r = tree_.findNode(0);
    if (r == nullptr) return false;
    out = r->name;
    return true;
}

bool XmlDocument::getChildCountAt(std::string_view path, int& count) const {
    const XmlNode* n = tree_.findNodeAt(path);
    // count is written even when the path names nothing.
    count = n ? static_cast<int>(n->children.size()) : 0;
    return n != nullptr;
}

bool XmlDocument::childNamesAt(std::string_view path, std::vector<std::string>& out) const {
    out.clear();
    const XmlNode* n = tree_.findNodeAt(path);
    if (n == nullptr) return false;
    out.reserve(n->children.size());
    for (std::int32_t child : n->children) {
        const XmlNode* c = tree_.findNode(child);
        // A child index without a live record still yields an entry (an empty name), so out stays
        // parallel to children.
        out.push_back(c ? c->name : std::string());
    }
    return true;
}

std::string XmlDocument::textAt(std::string_view path) const {
    const XmlNode* n = tree_.findNodeAt(path);
    return n ? n->text : std::string();
}

bool XmlDocument::attributeNamesAt(std::string_view path, std::vector<std::string>& out) const {
    out.clear();
    const XmlNode* n = tree_.findNodeAt(path);
    if (n == nullptr) return false;
    out.reserve(n->attributes.size());
    for (const XmlAttribute& a : n->attributes) out.push_back(a.name);
    return true;
}

bool XmlDocument::findAttribute(std::string_view path, std::string_view name, std::int32_t& index,
                                std::size_t& position) const {
    const XmlNode* n = tree_.findNodeAt(path);
    if (n == nullptr) return false;
    // Only the first match is reported, so later duplicates made by addAttributeAt are not
    // reachable by name.
    for (std::size_t k = 0; k < n->attributes.size(); ++k) {
        if (n->attributes[k].name == name) {
            // The node's own record index is returned so that callers can fetch the record again
            // through findNode.
            index = n->index;
            position = k;
            return true;
        }
    }
    return false;
}

bool XmlDocument::attributeAt(std::string_view path, std::string_view name,
                              std::string& value) const {
    std::int32_t index = 0;
    std::size_t position = 0;
    if (!findAttribute(path, name, index, position)) return false;
    // findAttribute has just found a live node at this index, so findNode returns that same record
    // here.
    value = tree_.findNode(index)->attributes[position].value;
    return true;
}

bool XmlDocument::addChildAt(std::string_view path, std::string_view name, std::string_view text) {
    const std::int32_t parent = tree_.indexAt(path);
    if (parent < 0) return false;
    // addNode(parent) reuses a released index first, otherwise appends a record, and adds the
    // index at the end of the parent's children; it gives -1 only for a parent that is not live.
    const std::int32_t child = tree_.addNode(parent);
    return child > 0 && tree_.setNode(child, name, text);
}

bool XmlDocument::addAttributeAt(std::string_view path, std::string_view name,
                                 std::string_view value) {
    const XmlNode* n = tree_.findNodeAt(path);
    if (n == nullptr) return false;
    // The node is reached only through a const pointer, and setNode replaces the whole list, so a
    // copy is edited.
    std::vector<XmlAttribute> attributes = n->attributes;
    attributes.push_back({std::string(name), std::string(value)});
    // The empty optionals leave the name and text unchanged.
    return tree_.setNode(n->index, {}, {}, &attributes);
}

bool XmlDocument::deleteAt(std::string_view path) {
    const std::int32_t index = tree_.indexAt(path);
    if (index < 0) return false;
    // For the root, deleteNode returns 0 and changes nothing, yet this still reports true.
    // Otherwise it unlinks the node from its parent and releases the whole subtree for reuse.
    tree_.deleteNode(index);
    return true;
}

bool XmlDocument::deleteAttributeAt(std::string_view path, std::string_view name) {
    std::int32_t index = 0;
    std::size_t position = 0;
    if (!findAttribute(path, name, index, position)) return false;
    std::vector<XmlAttribute> attributes = tree_.findNode(index)->attributes;
    attributes.erase(attributes.begin() + static_cast<std::ptrdiff_t>(position));
    return tree_.setNode(index, {}, {}, &attributes);
}

bool XmlDocument::renameAt(std::string_view path, std::string_view newName) {
    const std::int32_t index = tree_.indexAt(path);
    return index >= 0 && tree_.setNode(index, newName);
}

bool XmlDocument::setTextAt(std::string_view path, std::string_view text) {
    const std::int32_t index = tree_.indexAt(path);
    // The text is stored as given; when written out, text containing "<" is wrapped in a CDATA
    // section.
    return index >= 0 && tree_.setNode(index, {}, text);
}

bool XmlDocument::renameAttributeAt(std::string_view path, std::string_view name,
                                    std::string_view newName) {
    std::int32_t index = 0;
    std::size_t position = 0;
    if (!findAttribute(path, name, index, position)) return false;
    std::vector<XmlAttribute> attributes = tree_.findNode(index)->attributes;
    attributes[position].name.assign(newName);
    return tree_.setNode(index, {}, {}, &attributes);
}

bool XmlDocument::setAttributeAt(std::string_view path, std::string_view name,
                                 std::string_view value) {
    std::int32_t index = 0;
    std::size_t position = 0;
    if (!findAttribute(path, name, index, position)) return false;
    std::vector<XmlAttribute> attributes = tree_.findNode(index)->attributes;
    attributes[position].value.assign(value);
    return tree_.setNode(index, {}, {}, &attributes);
}

std::string XmlDocument::rootName(bool* found) const {
    const XmlNode* r = tree_.findNode(0);
    if (found) *found = r != nullptr;
    return r ? r->name : std::string();
}

int XmlDocument::childCountAt(std::string_view path, bool* found) const {
    const XmlNode* n = tree_.findNodeAt(path);
    if (found) *found = n != nullptr;
    return n ? static_cast<int>(n->children.size()) : 0;
}

int XmlDocument::attributeCountAt(std::string_view path, bool* found) const {
    const XmlNode* n = tree_.findNodeAt(path);
    if (found) *found = n != nullptr;
    return n ? static_cast<int>(n->attributes.size()) : 0;
}

// The returned indexes can be used as "@#n" components.
std::vector<std::int32_t> XmlDocument::childrenNamedAt(std::string_view path, std::string_view name) const {
    std::vector<std::int32_t> out;
    const XmlNode* n = tree_.findNodeAt(path);
    if (!n) return out;
    for (const std::int32_t child : n->children) {
        const XmlNode* c = tree_.findNode(child);
        // Children without a live record are skipped.
        if (c && c->name == name) out.push_back(child);
    }
    return out;
}

// The output starts with the gb2312 declaration; it is empty when the root is missing or has an
// empty name.
std::string XmlDocument::toBytes() const { return tree_.toText(); }

XmlTree XmlDocument::getTree() const { return tree_; }

void XmlDocument::setTree(const XmlTree& tree) { tree_ = tree; }

}  // namespace caixing::xml
