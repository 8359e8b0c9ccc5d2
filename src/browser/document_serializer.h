// Writes a page's document out the way the old IE control wrote it, so the
// listing patterns apply: tag names in capitals, attribute names as parsed,
// an attribute value bare when it holds only letters, digits, "-", "_" and
// ".", otherwise in double quotes; every line break of text and attribute
// values as CR LF; the text of raw-text elements (SCRIPT, STYLE, ...) as the
// page holds it (templates in scripts keep their LF line breaks, which the
// listing patterns of some layouts rely on); the document type left out (the
// root element's outer HTML).
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <QString>
#include <QVariant>

class QWebEnginePage;

namespace caixing::browser {

// The script run in the page (an isolated world, so page scripts cannot
// interfere); it evaluates to the serialized root element, "" when the page
// has none.
const QString& documentSerializerScript();

// Runs script in page in the given world and waits for its value while
// processing events (a local event loop), at most `limit`. Nothing when the
// page went away or the value did not come in time.
std::optional<QVariant> runScriptAndWait(QWebEnginePage& page, const QString& script, quint32 world,
                                         std::chrono::milliseconds limit);

// Runs the serializer in page and waits for its result while processing
// events (a local event loop), at most `limit`. Returns the text as GBK bytes
// (characters GBK lacks become "?"); empty when the page has no document, the
// page went away or the result did not come in time.
std::string serializeDocument(QWebEnginePage& page,
                              std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace caixing::browser
