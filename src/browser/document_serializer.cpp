/*
 * Serializes a page's DOM to text by running an injected script and waiting on a local event loop
 * for its value. The UTF-8 result is then converted to GBK bytes. runScriptAndWait shares the
 * result with the callback through a shared_ptr and watches both the page and the loop through
 * QPointer. A late callback or a deleted page therefore ends with no value rather than touching
 * freed objects.
 */
#include "browser/document_serializer.h"

#include <memory>

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include "text/codepage.h"

namespace caixing::browser {

const QString& documentSerializerScript() {
    // Built once; the reference stays valid for the program. In the script, void elements get no
    // closing tag or children. Raw-text elements write only their text children, unescaped. Text
    // escapes &, <, > and non-breaking spaces. Comments are kept and other node types are dropped.
    static const QString script = QStringLiteral(R"JS(
(function () {
  var VOID = {AREA:1, BASE:1, BASEFONT:1, BGSOUND:1, BR:1, COL:1, EMBED:1, FRAME:1, HR:1, IMG:1,
              INPUT:1, KEYGEN:1, LINK:1, META:1, PARAM:1, SOURCE:1, TRACK:1, WBR:1};
  var RAW = {SCRIPT:1, STYLE:1, XMP:1, IFRAME:1, NOEMBED:1, NOFRAMES:1, NOSCRIPT:1, PLAINTEXT:1};
  function lines(s) { return s.replace(/\r\n|\r|\n/g, "\r\n"); }
  function text(s) {
    return s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/\u00a0/g, "&nbsp;");
  }
  function attribute(a) {
    var v = a.value;
    if (/^[A-Za-z0-9_.\-]+$/.test(v)) return a.name + "=" + v;
    return a.name + "=\"" + lines(v.replace(/&/g, "&amp;").replace(/"/g, "&quot;")) + "\"";
  }
  function write(n, out) {
    if (n.nodeType === 1) {
      var tag = n.tagName.toUpperCase();
      out.push("<" + tag);
      for (var i = 0; i < n.attributes.length; i++) out.push(" " + attribute(n.attributes[i]));
      out.push(">");
      if (VOID[tag]) return;
      var kids = n.content && n.localName === "template" ? n.content.childNodes : n.childNodes;
      for (var k = 0; k < kids.length; k++) {
        if (RAW[tag]) { if (kids[k].nodeType === 3) out.push(kids[k].data); }
        else write(kids[k], out);
      }
      out.push("</" + tag + ">");
    } else if (n.nodeType === 3) {
      out.push(lines(text(n.data)));
    } else if (n.nodeType === 8) {
      out.push("<!--" + lines(n.data) + "-->");
    }
  }
  var root = document.documentElement;
  if (!root) return "";
  var out = [];
  write(root, out);
  return out.join("");
})()
)JS");
    return script;
}

std::optional<QVariant> runScriptAndWait(QWebEnginePage& page, const QString& script, quint32 world,
                                         std::chrono::milliseconds limit) {
    struct Result {
        bool done = false;
        QVariant value;
    };
    // Shared with the callback, which may arrive after this call gave up.
    auto result = std::make_shared<Result>();
    // guard tells afterwards whether the page still exists. The callback holds only loopGuard, so
    // a call after this function returned does not reach the destroyed loop.
    QPointer<QWebEnginePage> guard(&page);
    QEventLoop loop;
    QPointer<QEventLoop> loopGuard(&loop);
    page.runJavaScript(script, world, [result, loopGuard](const QVariant& value) {
        result->done = true;
        result->value = value;
        if (loopGuard) loopGuard->quit();
    });
    // If the value is already in, no loop runs. Otherwise the timer at limit, the page's
    // destruction, or the callback ends the loop.
    if (!result->done) {
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(&page, &QObject::destroyed, &loop, &QEventLoop::quit);
        timer.start(limit);
        loop.exec();
    }
    // A value that arrives after the limit is dropped; the shared Result keeps the late callback's
    // write valid.
    if (!result->done || !guard) return std::nullopt;
    return std::move(result->value);
}

std::string serializeDocument(QWebEnginePage& page, std::chrono::milliseconds limit) {
    const std::optional<QVariant> value =
        runScriptAndWait(page, documentSerializerScript(), QWebEngineScript::ApplicationWorld, limit);
    // A timeout or a lost page yields an empty string, the same as a page with no root element.
    if (!value) return {};
    const QByteArray utf8 = value->toString().toUtf8();
    return text::utf8ToGbk(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

}  // namespace caixing::browser
