#include "xml/xml_tree.h"

#include "text/bytes.h"
#include "text/codepage.h"
#include "xml/xml_text.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <array>
#include <random>
#include <unordered_set>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace caixing::xml {

using detail::isBlank;
using text::npos;

namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"gb2312\"?>";
constexpr std::string_view kCdataOpen = "<![CDATA[";
constexpr std::string_view kCdataClose = "]]>";

void writeStartTag(const XmlNode& node, std::string& out) {
    out += '<';
    out += node.name;
    for (const XmlAttribute& a : node.attributes) {
        out += ' ';
        out += a.name;
        out += "=\"";
        out += a.value;
        out += '"';
    }
    out += '>';
    if (node.text.find('<') != npos) {
        out += kCdataOpen;
        out += node.text;
        out += kCdataClose;
    } else {
        out += node.text;
    }
}

void writeEndTag(const XmlNode& node, std::string& out) {
    out += "</";
    out += node.name;
    out += '>';
}

// Bytes an end tag's name leaves out.
constexpr std::array<bool, 256> kStrippedFromEndName = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : {' ', '\t', '\r', '\n', '/', '>'}) t[c] = true;
    return t;
}();

bool strippedFromEndName(char c) { return kStrippedFromEndName[static_cast<unsigned char>(c)]; }

// bytes.find("<![CDATA[", from), by way of the "[", which is rare in a reply,
// where "<" starts every tag.
std::size_t findCdataOpen(std::string_view bytes, std::size_t from) {
    for (std::size_t at = bytes.find('[', from + 2); at != npos; at = bytes.find('[', at + 1))
        if (bytes.substr(at - 2, kCdataOpen.size()) == kCdataOpen) return at - 2;
    return npos;
}

// The name of an end tag is the piece without whitespace, "/" and ">"; compares it
// with `name` without building it.
bool closingNameEquals(std::string_view piece, std::string_view name) {
    // The usual piece: "/" + name + ">" followed by whitespace only, for a name
    // that holds none of the removed bytes.
    const std::size_t n = name.size();
    if (piece.size() >= n + 2 && piece[0] == '/' && piece[n + 1] == '>' &&
        piece.compare(1, n, name) == 0 &&
        std::none_of(name.begin(), name.end(), strippedFromEndName) &&
        std::all_of(piece.begin() + static_cast<std::ptrdiff_t>(n) + 2, piece.end(), strippedFromEndName))
        return true;
    std::size_t k = 0;
    for (char c : piece) {
        if (strippedFromEndName(c)) continue;
        if (k == n || name[k] != c) return false;
        ++k;
    }
    return k == n;
}

// Position of the last ">" in the piece, or npos. Jumps from ">" to ">" (usually
// one) instead of stepping back byte by byte over long element texts.
std::size_t lastGreater(std::string_view piece) {
    if (piece.size() <= 64) return piece.rfind('>');
    std::size_t last = piece.find('>');
    if (last == npos) return npos;
    for (std::size_t next = piece.find('>', last + 1); next != npos; next = piece.find('>', next + 1))
        last = next;
    return last;
}

// A piece that is skipped: blank, or a declaration, processing instruction,
// comment or DOCTYPE.
bool skippedPiece(std::string_view piece) {
    return isBlank(piece) || piece[0] == '?' || piece[0] == '!';
}

// A piece that counts as an entry of the tag's piece list: not blank and not "/"
// once its whitespace is removed.
bool countedPiece(std::string_view piece) {
    bool slashOnly = true, any = false;
    for (char c : piece) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        if (any || c != '/') slashOnly = false;
        any = true;
    }
    return any && !slashOnly;
}

// The first "encoding" in the text, ignoring the case of Latin letters. Replies
// without a declaration are scanned in full on every load, so many positions are
// tested at a time: b | 0x20 equals a lower-case letter exactly when b is that letter
// in either case, and a position can only start the word when its byte folds to "e"
// and the byte seven places on folds to "g".
std::size_t findEncodingWord(std::string_view bytes) {
    static constexpr std::string_view word = "encoding";
    constexpr std::size_t m = word.size();
    const std::size_t n = bytes.size();
    auto matchAt = [&](std::size_t i) {
        for (std::size_t k = 0; k < m; ++k)
            if ((bytes[i + k] | 0x20) != word[k]) return false;
        return true;
    };
    std::size_t i = 0;
#if defined(__SSE2__) || defined(_M_X64)
    // Sixteen positions a step.
    const __m128i lower = _mm_set1_epi8(0x20);
    const __m128i e = _mm_set1_epi8('e');
    const __m128i g = _mm_set1_epi8('g');
    for (; i + 16 + m - 1 <= n; i += 16) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
        const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i + m - 1));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(first, lower), e), _mm_cmpeq_epi8(_mm_or_si128(last, lower), g))));
        for (; mask != 0; mask &= mask - 1) {
            const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(mask));
            if (matchAt(at)) return at;
        }
    }
#else
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    constexpr std::uint64_t lower = 0x2020202020202020ULL;
    for (; i + 2 * m - 1 <= n; i += m) {
        std::uint64_t first, last;
        std::memcpy(&first, bytes.data() + i, 8);
        std::memcpy(&last, bytes.data() + i + m - 1, 8);
        const std::uint64_t v = ((first | lower) ^ (ones * 'e')) | ((last | lower) ^ (ones * 'g'));
        if (((v - ones) & ~v & highs) == 0) continue;  // no position with both bytes
        for (std::size_t k = 0; k < m; ++k)
            if (matchAt(i + k)) return i + k;
    }
#endif
    for (; i + m <= n; ++i)
        if (matchAt(i)) return i;
    return npos;
}

}  // namespace

struct XmlTree::TagScratch {
    std::string tag;
    std::vector<std::string_view> pieces;
};

// ---- writing ----

std::string XmlTree::toText() const {
    std::string out;
    writeNode(0, out);
    return out;
}

void XmlTree::writeNode(std::int32_t index, std::string& out) const {
    if (index == 0) {
        const XmlNode* r = findNode(0);
        if (r == nullptr || r->name.empty()) return;
        out.assign(kDeclaration);
        index = root_;
    }
    const XmlNode* start = findNode(index);
    if (start == nullptr) return;
    // Depth first without recursion: documents may nest deeper than the stack allows.
    struct Frame {
        const XmlNode* node;
        std::size_t next;
    };
    std::vector<Frame> stack;
    writeStartTag(*start, out);
    stack.push_back({start, 0});
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next < f.node->children.size()) {
            const std::int32_t child = f.node->children[f.next++];
            const XmlNode* c = child > 0 ? findNode(child) : nullptr;
            // A tree built through this class has no cycles; the depth bound keeps a
            // damaged one from looping forever.
            if (c == nullptr || stack.size() > nodes_.size()) continue;
            writeStartTag(*c, out);
            stack.push_back({c, 0});
        } else {
            writeEndTag(*f.node, out);
            stack.pop_back();
        }
    }
}

// ---- loading ----

bool XmlTree::load(std::string_view bytes, bool convert, bool quoteAware) {
    clear();
    // The reply is read as text: it ends at the first zero byte.
    bytes = bytes.substr(0, bytes.find('\0'));
    std::string converted;
    if (convertEncoding(bytes, convert, converted)) bytes = converted;
    std::string lifted;
    if (extractCdata(bytes, lifted) > 0) bytes = lifted;
    if (!parse(bytes, quoteAware)) {
        clear();
        return false;
    }
    return true;
}

void XmlTree::clear() {
    // The records go to the spare ones, to be overwritten by the next load.
    if (spare_.records.size() < nodes_.size()) spare_.records.swap(nodes_);
    nodes_.clear();
    cdataSections_.clear();
    cdataMarker_.clear();
    root_ = 0;
    freeIndices_.clear();
    released_.clear();
}

bool XmlTree::convertEncoding(std::string_view bytes, bool convert, std::string& converted) {
    std::string declared;
    bool hasDeclared = false;
    const std::size_t word = findEncodingWord(bytes);
    if (word != npos) {
        const std::size_t from = word + 8;
        const std::size_t end = bytes.find("?>", from);
        // Without a "?>" after the word there is no declaration to read.
        if (end != npos) {
            hasDeclared = true;
            for (char c : bytes.substr(from, end - from))
                if (c != '=' && c != '"') declared += c;
            declared = text::toLowerAscii(text::trimSpaces(declared));
        }
    }
    bool doConvert = convert;
    if (hasDeclared && declared == "gb2312") doConvert = false;
    if (hasDeclared && declared == "utf-8") doConvert = true;
    if (!doConvert) return false;
    converted = text::utf8ToGbk(bytes);
    return true;
}

std::string XmlTree::makeMarker(std::string_view bytes) {
    // One generator per thread, reseeded from the clock at every call: the marker
    // only has to be absent from the bytes.
    thread_local std::minstd_rand generator;
    generator.seed(static_cast<std::minstd_rand::result_type>(
        std::chrono::high_resolution_clock::now().time_since_epoch().count()));
    std::uniform_int_distribution<int> letter(0, 25);
    std::string marker(6, '@');
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (std::size_t k = 1; k < 6; ++k) marker[k] = static_cast<char>('A' + letter(generator));
        if (bytes.find(marker) == npos) return marker;
    }
    // The input holds every candidate drawn: take the first marker, in letter
    // order, that does not occur in it.
    std::unordered_set<std::string_view> present;
    for (std::size_t at = bytes.find('@'); at != npos; at = bytes.find('@', at + 1)) {
        std::string_view m = bytes.substr(at, 6);
        if (m.size() == 6 && std::all_of(m.begin() + 1, m.end(),
                                         [](char c) { return c >= 'A' && c <= 'Z'; }))
            present.insert(m);
    }
    for (std::int64_t n = 0;; ++n) {
        std::int64_t v = n;
        for (std::size_t k = 5; k >= 1; --k, v /= 26) marker[k] = static_cast<char>('A' + v % 26);
        if (!present.count(marker)) return marker;
    }
}

int XmlTree::extractCdata(std::string_view bytes, std::string& out) {
    cdataMarker_ = makeMarker(bytes);
    std::size_t a = findCdataOpen(bytes, 0);
    if (a == npos) return 0;
    out.clear();
    out.reserve(bytes.size());
    std::size_t copied = 0;
    while (a != npos) {
        const std::size_t b = bytes.find(kCdataClose, a + 1);
        // An unterminated section: the rest stays as ordinary bytes.
        if (b == npos) break;
        out.append(bytes, copied, a - copied);
        cdataSections_.emplace_back(bytes.substr(a + kCdataOpen.size(), b - a - kCdataOpen.size()));
        out += cdataMarker_;
        out += ',';
        out += text::dec(static_cast<std::int64_t>(cdataSections_.size()));
        out += '.';
        copied = b + kCdataClose.size();
        // The placeholder holds no "<", so the next section starts after this one.
        a = findCdataOpen(bytes, copied);
    }
    out.append(bytes, copied, npos);
    return static_cast<int>(cdataSections_.size());
}

bool XmlTree::parse(std::string_view bytes, bool quoteAware) {
    // nodes_ starts with the spare records: record n of this load overwrites the
    // n-th of them (a swap hands its buffers to the open stack for reuse).
    nodes_.swap(spare_.records);
    std::vector<XmlNode>& open = spare_.open;
    std::size_t depth = 0;
    std::int32_t completed = 0;
    TagScratch scratch;

    auto openRecord = [&]() -> XmlNode& {
        if (depth == open.size()) open.emplace_back();
        XmlNode& r = open[depth++];
        r.name.clear();
        r.text.clear();
        r.attributes.clear();
        r.children.clear();
        r.parent = 0;
        r.index = 0;
        return r;
    };
    // The innermost open element ends: it becomes record `completed`.
    auto complete = [&] {
        XmlNode& t = open[--depth];
        t.index = ++completed;
        const auto slot = static_cast<std::size_t>(completed) - 1;
        if (slot < nodes_.size()) {
            XmlNode& r = nodes_[slot];
            r.name.swap(t.name);
            r.text.swap(t.text);
            r.attributes.swap(t.attributes);
            r.children.swap(t.children);
            r.parent = t.parent;
            r.index = t.index;
        } else {
            nodes_.push_back(std::move(t));
        }
    };

    auto piece = [&](std::string_view p) -> bool {
        if (skippedPiece(p)) return true;
        const std::size_t gt = lastGreater(p);
        if (gt == npos) return false;
        const bool closing = p[0] == '/';
        const bool selfClosing = gt > 0 && p[gt - 1] == '/';
        if (closing && selfClosing) return false;
        if (closing) {
            if (depth == 0 || !closingNameEquals(p, open[depth - 1].name)) return false;
            XmlNode& t = open[depth - 1];
            for (std::int32_t child : t.children) nodes_[static_cast<std::size_t>(child) - 1].parent = completed + 1;
            if (isBlank(t.text)) t.text.clear();
            if (depth > 1) open[depth - 2].children.push_back(completed + 1);
            complete();
            return true;
        }
        XmlNode& record = openRecord();
        if (!parseTag(p, gt, !selfClosing, record, scratch)) return false;
        if (selfClosing) {
            if (depth > 1) open[depth - 2].children.push_back(completed + 1);
            complete();
        }
        return true;
    };

    // Cut at every "<" (outside double quotes when quoteAware); the "<" belongs to
    // no piece, the bytes before the first "<" are the first piece. Both scans jump
    // from one "<" or double quote to the next.
    std::size_t start = 0;
    std::size_t lt = bytes.find('<');
    if (quoteAware) {
        std::size_t quote = bytes.find('"');
        while (lt != npos) {
            if (lt < quote) {  // outside quotes: cut
                if (!piece(bytes.substr(start, lt - start))) return false;
                start = lt + 1;
                lt = bytes.find('<', start);
                continue;
            }
            // A quote opens before the next "<": nothing cuts until it closes.
            const std::size_t close = bytes.find('"', quote + 1);
            if (close == npos) break;
            if (lt < close) lt = bytes.find('<', close + 1);
            quote = bytes.find('"', close + 1);
        }
    } else {
        for (; lt != npos; lt = bytes.find('<', start)) {
            if (!piece(bytes.substr(start, lt - start))) return false;
            start = lt + 1;
        }
    }
    if (!piece(bytes.substr(start))) return false;
    // Spare records this load did not need; elements still open are dropped.
    nodes_.resize(static_cast<std::size_t>(completed));
    root_ = completed;
    released_.assign(nodes_.size(), 0);
    return true;
}

bool XmlTree::parseTag(std::string_view piece, std::size_t gt, bool hasContent, XmlNode& out,
                       TagScratch& scratch) const {
    const std::string_view raw = piece.substr(0, gt);
    if (std::none_of(raw.begin(), raw.end(), [](char c) { return c == ' ' || c == '='; })) {
        // No "=" to squeeze and no space to cut at: the whole tag (without a final
        // "/") is the name and there are no attributes.
        out.name.assign(!raw.empty() && raw.back() == '/' ? raw.substr(0, raw.size() - 1) : raw);
        if (hasContent) restoreCdata(piece.substr(gt + 1), out.text);
        return true;
    }
    detail::squeezeEquals(raw, scratch.tag);
    std::string_view tag = scratch.tag;
    scratch.pieces.clear();
    detail::cutAtSpaces(tag, scratch.pieces);
    if (!tag.empty() && tag.back() == '/') {
        scratch.pieces.back().remove_suffix(1);
        scratch.pieces.push_back("/");
    }
    out.name.assign(scratch.pieces.front());
    bool first = true;
    for (std::string_view p : scratch.pieces) {
        if (!countedPiece(p)) continue;
        if (first) {  // the name's entry (or, after a leading space, the first word)
            first = false;
            continue;
        }
        const std::size_t eq = p.find('=');
        if (eq == npos) return false;
        XmlAttribute& a = out.attributes.emplace_back();
        a.name.assign(p.substr(0, eq));
        for (char c : p.substr(eq + 1))
            if (c != '"') a.value += c;
    }
    if (hasContent) restoreCdata(piece.substr(gt + 1), out.text);
    return true;
}

void XmlTree::restoreCdata(std::string_view bytes, std::string& out) const {
    out.assign(bytes);
    if (cdataSections_.empty()) return;
    const std::size_t m = bytes.find(cdataMarker_);
    if (m == npos) return;
    const std::size_t comma = bytes.find(',', m + cdataMarker_.size());
    if (comma == npos) return;
    const std::size_t dot = bytes.find('.', comma + 1);
    const std::size_t end = dot == npos ? bytes.size() : dot;
    const std::int64_t n = text::readNumber(bytes.substr(comma + 1, end - comma - 1));
    if (n < 1 || n > static_cast<std::int64_t>(cdataSections_.size())) return;
    out = cdataSections_[static_cast<std::size_t>(n) - 1];
}

// ---- records and edits ----

bool XmlTree::isLive(std::int32_t index) const {
    return index >= 1 && static_cast<std::size_t>(index) <= nodes_.size() &&
           !released_[static_cast<std::size_t>(index) - 1];
}

const XmlNode* XmlTree::findNode(std::int32_t index) const {
    if (index == 0) index = root_;
    return isLive(index) ? &nodes_[static_cast<std::size_t>(index) - 1] : nullptr;
}

int XmlTree::nodeState(std::int32_t index) const {
    if (!isLive(index)) return -1;
    return index == root_ ? 0 : 1;
}

bool XmlTree::getNode(std::int32_t index, XmlNode& out) const {
    const XmlNode* n = findNode(index);
    if (n == nullptr) return false;
    out = *n;
    return true;
}

std::string XmlTree::nameOf(std::int32_t index) const {
    const XmlNode* n = findNode(index);
    return n ? n->name : std::string();
}

void XmlTree::release(std::int32_t index) {
    freeIndices_.push_back(index);
    released_[static_cast<std::size_t>(index) - 1] = 1;
}

int XmlTree::deleteNode(std::int32_t index) {
    const int state = nodeState(index);
    if (state < 1) return state;
    const std::int32_t parent = nodes_[static_cast<std::size_t>(index) - 1].parent;
    if (isLive(parent)) {
        auto& siblings = nodes_[static_cast<std::size_t>(parent) - 1].children;
        auto it = std::find(siblings.begin(), siblings.end(), index);
        if (it != siblings.end()) siblings.erase(it);
    }
    return releaseSubtree(index);
}

int XmlTree::releaseSubtree(std::int32_t index) {
    // Only live elements other than the root: releasing an index twice would hand
    // it out twice, and releasing the root would let addNode make it its own child.
    if (nodeState(index) != 1) return -1;
    const int count = static_cast<int>(nodes_[static_cast<std::size_t>(index) - 1].children.size());
    struct Frame {
        std::int32_t node;
        std::size_t next;
    };
    release(index);
    std::vector<Frame> stack{{index, 0}};
    while (!stack.empty()) {
        Frame& f = stack.back();
        const auto& children = nodes_[static_cast<std::size_t>(f.node) - 1].children;
        if (f.next == children.size()) {
            stack.pop_back();
            continue;
        }
        const std::int32_t child = children[f.next++];
        if (child == root_ || !isLive(child)) continue;
        release(child);
        stack.push_back({child, 0});
    }
    return count;
}

bool XmlTree::setNode(std::int32_t index, std::optional<std::string_view> name,
                      std::optional<std::string_view> text,
                      const std::vector<XmlAttribute>* attributes, std::optional<int> move) {
    if (index == 0) index = root_;
    if (!isLive(index)) return false;
    XmlNode& n = nodes_[static_cast<std::size_t>(index) - 1];
    if (name) n.name.assign(*name);
    if (text) n.text.assign(*text);
    if (attributes && attributes != &n.attributes) n.attributes = *attributes;
    if (move && index != root_ && isLive(n.parent)) {
        auto& siblings = nodes_[static_cast<std::size_t>(n.parent) - 1].children;
        auto it = std::find(siblings.begin(), siblings.end(), index);
        if (it != siblings.end()) {
            const std::int64_t p = (it - siblings.begin()) + 1;
            const std::int64_t q = p + *move;
            if (q >= 1 && q <= static_cast<std::int64_t>(siblings.size()))
                std::swap(siblings[static_cast<std::size_t>(p - 1)],
                          siblings[static_cast<std::size_t>(q - 1)]);
        }
    }
    return true;
}

std::int32_t XmlTree::addNode() {
    clear();
    XmlNode& r = nodes_.emplace_back();
    r.index = 1;
    released_.push_back(0);
    root_ = 1;
    return 1;
}

std::int32_t XmlTree::addNode(std::int32_t parent) {
    if (parent == 0) parent = root_;
    if (!isLive(parent)) return -1;
    std::int32_t index;
    if (!freeIndices_.empty()) {
        index = freeIndices_.front();
        freeIndices_.erase(freeIndices_.begin());
        released_[static_cast<std::size_t>(index) - 1] = 0;
        nodes_[static_cast<std::size_t>(index) - 1] = XmlNode{};
    } else {
        nodes_.emplace_back();
        released_.push_back(0);
        index = static_cast<std::int32_t>(nodes_.size());
    }
    XmlNode& n = nodes_[static_cast<std::size_t>(index) - 1];
    n.parent = parent;
    n.index = index;
    nodes_[static_cast<std::size_t>(parent) - 1].children.push_back(index);
    return index;
}

void XmlTree::editAttributeText(std::vector<XmlAttribute>& list, std::string_view op,
                                std::string& text) {
    std::string bytes;
    detail::squeezeEquals(text, bytes);
    text.clear();
    std::vector<std::string_view> pieces;
    detail::cutAtSpaces(bytes, pieces);
    const std::string last = text::removeWhitespace(pieces.back());
    pieces.back() = last;
    std::vector<XmlAttribute> pairs;
    for (std::string_view p : pieces) {
        const std::size_t eq = p.find('=');
        if (eq == npos) continue;
        pairs.push_back({std::string(p.substr(0, eq)), std::string(p.substr(eq + 1))});
    }
    auto named = [&](const XmlAttribute& a) {
        return std::any_of(pairs.begin(), pairs.end(),
                           [&](const XmlAttribute& p) { return p.name == a.name; });
    };
    if (op == "+") {
        list.insert(list.end(), pairs.begin(), pairs.end());
    } else if (op == "-") {
        std::erase_if(list, named);
    } else if (op == "%") {
        for (const XmlAttribute& p : pairs)
            for (XmlAttribute& a : list)
                if (a.name == p.name) a.value = p.value;
    } else if (op == ">") {
        for (const XmlAttribute& a : list) {
            text += ' ';
            text += a.name;
            text += "=\"";
            text += a.value;
            text += '"';
        }
    } else if (op == "<") {
        list = std::move(pairs);
    }
}

// ---- paths ----

std::int32_t XmlTree::resolveStep(std::int32_t current, std::string_view component) const {
    const XmlNode* cur = nullptr;
    if (current != -1) {
        cur = findNode(current);
        if (cur == nullptr) return -1;
    }
    if (component.size() >= 2 && component[0] == '@' && component[1] == '#') {
        const std::int32_t n = detail::leadingNumber(component.substr(2));
        if (n == 0) return component == "@#0" ? 0 : -1;
        return n;
    }
    if (component == "@") return -1;
    if (!component.empty() && component[0] == '@') {
        const std::int32_t n = detail::leadingNumber(component.substr(1));
        if (cur == nullptr) return n == 1 ? 0 : -1;
        if (n < 1 || static_cast<std::size_t>(n) > cur->children.size()) return -1;
        return cur->children[static_cast<std::size_t>(n) - 1];
    }
    if (cur == nullptr) {
        const XmlNode* r = findNode(0);
        return r != nullptr && r->name == component ? 0 : -1;
    }
    for (std::int32_t child : cur->children) {
        const XmlNode* c = findNode(child);
        if (c != nullptr && child != 0 && c->name == component) return c->index;
    }
    return -1;
}

std::int32_t XmlTree::resolve(std::string_view path) const {
    if (path.empty() || root_ == 0) return -1;
    std::int32_t current = -1;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find('/', start);
        const std::string_view component =
            path.substr(start, end == npos ? npos : end - start);
        current = resolveStep(current, component);
        if (current < 0) return -1;
        if (current == 0) current = root_;
        if (end == npos) break;
        start = end + 1;
        if (start == path.size()) break;  // a trailing "/" adds no component
    }
    return findNode(current) != nullptr ? current : -1;
}

std::int32_t XmlTree::indexAt(std::string_view path) const {
    const XmlNode* n = findNodeAt(path);
    return n ? n->index : -1;
}

const XmlNode* XmlTree::findNodeAt(std::string_view path) const {
    const std::int32_t i = resolve(path);
    return i < 0 ? nullptr : findNode(i);
}

bool XmlTree::getNodeAt(std::string_view path, XmlNode& out) const {
    const XmlNode* n = findNodeAt(path);
    if (n == nullptr) return false;
    out = *n;
    return true;
}

std::string XmlTree::pathOf(std::int32_t index) const {
    if (index == 0 || index == root_) return "@1";
    if (findNode(index) == nullptr) return {};
    std::vector<std::size_t> positions;
    std::int32_t current = index;
    while (current != root_) {
        // An element whose parent chain does not reach the root has no path.
        const std::int32_t parent = nodes_[static_cast<std::size_t>(current) - 1].parent;
        if (parent == 0 || !isLive(parent) || positions.size() > nodes_.size()) return {};
        const auto& siblings = nodes_[static_cast<std::size_t>(parent) - 1].children;
        auto it = std::find(siblings.begin(), siblings.end(), current);
        if (it == siblings.end()) return {};
        positions.push_back(static_cast<std::size_t>(it - siblings.begin()) + 1);
        current = parent;
    }
    std::string out = "@1";
    for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
        out += "/@";
        out += text::dec(static_cast<std::int64_t>(*it));
    }
    return out;
}

}  // namespace caixing::xml
