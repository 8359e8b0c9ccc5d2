// XmlTree: the program's own XML store. A document is a flat table of element
// records addressed by 1-based node indices, filled from the raw bytes of an API
// reply by a small, tolerant parser and written back out as text.
//
// Texts are GBK bytes. Names compare byte for byte. "Whitespace" is exactly space,
// tab, CR and LF. Entity and character references are never decoded: "&amp;" stays
// "&amp;". The declaration, processing instructions, comments and DOCTYPE are skipped.
//
// A node index i is live when 1 <= i <= nodeSlotCount() and i has not been released.
// Index 0 given to getNode, nameOf, setNode, writeNode or as the parent of addNode
// stands for the root. In a parsed tree indices follow the order in which elements
// end, so the root (which ends last) has the largest index.
//
// The tree is a value: copies are deep and independent. One thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace caixing::xml {

struct XmlAttribute {
    std::string name;
    std::string value;  // double quotes removed
    bool operator==(const XmlAttribute&) const = default;
};

struct XmlNode {
    std::string name;
    std::string text;                      // the element's own character content
    std::vector<XmlAttribute> attributes;  // document order; names may repeat
    std::vector<std::int32_t> children;    // child indices in document order
    std::int32_t parent = 0;               // 0 for the root and for parentless elements
    std::int32_t index = 0;                // the element's own index
};

class XmlTree {
public:
    // The whole document with its declaration; an empty text for an empty tree or a
    // root without a name.
    std::string toText() const;
    // Writes element `index` and its subtree onto `out`. With index 0 and a named
    // root, `out` is replaced by the declaration followed by the root; with index 0
    // and no named root `out` is left alone; an index that is not live writes nothing.
    void writeNode(std::int32_t index, std::string& out) const;
    // Clears the tree and parses `bytes` (up to the first zero byte). `convert` takes
    // a reply that does not declare gb2312 as UTF-8 and converts it to GBK;
    // `quoteAware` keeps a "<" inside double quotes from cutting. True when parsed;
    // after false the tree is empty.
    bool load(std::string_view bytes, bool convert = false, bool quoteAware = false);
    void clear();
    // -1 when not live (0, negative, beyond the table, released); 0 for the root;
    // 1 for another live element.
    int nodeState(std::int32_t index) const;
    // A copy of the record of the root (index 0 or the root's index) or a live index.
    bool getNode(std::int32_t index, XmlNode& out) const;
    // Removes a live, non-root element and its subtree from the tree; returns the
    // number of direct children it had, or nodeState(index) (-1 or 0) when it is not
    // a live non-root element.
    int deleteNode(std::int32_t index);
    // Marks a live, non-root element and, depth first, its descendants as released
    // (records stay until addNode reuses them). Returns the number of direct
    // children, or -1 (nothing released) for the root or an index that is not live.
    int releaseSubtree(std::int32_t index);
    // Replaces each given part of element `index` (0 = root); `move` by k swaps the
    // element with its sibling k places away when that place exists. False when the
    // index is neither the root nor live.
    bool setNode(std::int32_t index, std::optional<std::string_view> name = {},
                 std::optional<std::string_view> text = {},
                 const std::vector<XmlAttribute>* attributes = nullptr,
                 std::optional<int> move = {});
    // Without a parent: clears the tree and creates an unnamed root as node 1.
    std::int32_t addNode();
    // A new last child of `parent` (0 = root), reusing the oldest released index
    // first; -1 when the parent is neither the root nor live.
    std::int32_t addNode(std::int32_t parent);

    // Path operations (see xml_document.h for the path syntax).
    // The index of the element that `path` names, or -1.
    std::int32_t indexAt(std::string_view path) const;
    // "@1/@p/..." for a reachable element ("@1" for 0 and the root); an empty text
    // for an index that is not live or an element not reachable from the root.
    std::string pathOf(std::int32_t index) const;
    // A copy of the record that `path` names.
    bool getNodeAt(std::string_view path, XmlNode& out) const;

    // Edits an attribute list from a text of name=value pairs. `op`: "+" appends the
    // pairs, "-" removes entries named by a pair, "%" sets the values of entries named
    // by a pair, "<" replaces the list by the pairs, ">" writes the list into `text`.
    // `text` is always emptied first. Pair values keep their double quotes.
    static void editAttributeText(std::vector<XmlAttribute>& list, std::string_view op,
                                  std::string& text);
    // One path step from `current` (-1 = start of the path): the next element's
    // index, 0 for the root, or -1 for nothing.
    std::int32_t resolveStep(std::int32_t current, std::string_view component) const;
    // The element's name; empty when the tree is empty or the index is not live.
    std::string nameOf(std::int32_t index) const;
    // Size of the node table, released entries included.
    int nodeSlotCount() const { return static_cast<int>(nodes_.size()); }

    // Read-only access without copying. 0 = root; nullptr when not the root or live.
    const XmlNode* findNode(std::int32_t index) const;
    // The element that `path` names, or nullptr. Copies nothing.
    const XmlNode* findNodeAt(std::string_view path) const;

    std::int32_t root() const { return root_; }
    const std::vector<std::int32_t>& freeIndices() const { return freeIndices_; }
    const std::vector<std::string>& cdataSections() const { return cdataSections_; }
    const std::string& cdataMarker() const { return cdataMarker_; }

private:
    bool isLive(std::int32_t index) const;
    void release(std::int32_t index);
    std::int32_t resolve(std::string_view path) const;

    // Load pipeline steps, in the order load runs them.
    static bool convertEncoding(std::string_view bytes, bool convert, std::string& converted);
    static std::string makeMarker(std::string_view bytes);
    int extractCdata(std::string_view bytes, std::string& out);
    bool parse(std::string_view bytes, bool quoteAware);
    struct TagScratch;
    bool parseTag(std::string_view piece, std::size_t gt, bool hasContent, XmlNode& out,
                  TagScratch& scratch) const;
    void restoreCdata(std::string_view bytes, std::string& out) const;

    // What a load leaves for the next one: the records of the cleared tree and the
    // parser's stack of open elements, with their buffers, so that loading reply
    // after reply overwrites records instead of allocating them. Not part of the
    // tree's value: a copy starts without any.
    struct Spare {
        std::vector<XmlNode> records;
        std::vector<XmlNode> open;
        Spare() = default;
        Spare(const Spare&) {}
        Spare& operator=(const Spare&) { return *this; }
        Spare(Spare&&) noexcept = default;
        Spare& operator=(Spare&&) noexcept = default;
    };

    std::vector<XmlNode> nodes_;              // entry n-1 holds node index n
    std::vector<std::string> cdataSections_;  // sections lifted out by the last load
    std::string cdataMarker_;                 // marker chosen by the last load
    std::int32_t root_ = 0;                   // 0: the tree is empty
    std::vector<std::int32_t> freeIndices_;   // released indices, oldest first
    std::vector<char> released_;              // released_[n-1]: n is in freeIndices_
    Spare spare_;
};

}  // namespace caixing::xml
