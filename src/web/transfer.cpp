#include "web/transfer.h"

#include <curl/curl.h>

#include <chrono>
#include <mutex>

#include "web/cookie_store.h"
#include "web/web_request.h"

namespace caixing::web {

bool initialize() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ok;
}

namespace detail {
namespace {

using Clock = std::chrono::steady_clock;

struct Context {
    TransferResult* result;
    const std::atomic<bool>* abort;
    long idleTimeoutMs;
    Clock::time_point lastActivity;
    curl_off_t lastMoved = 0;
    bool idleExpired = false;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* ctx = static_cast<Context*>(user);
    ctx->result->body.append(data, size * count);
    ctx->lastActivity = Clock::now();
    return size * count;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* ctx = static_cast<Context*>(user);
    std::string_view line(data, size * count);
    ctx->lastActivity = Clock::now();
    // Each response (redirects, interim replies) starts with its status line; only
    // the last one's block is kept.
    if (line.substr(0, 5) == "HTTP/") ctx->result->headerBlock.clear();
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    ctx->result->headerBlock.append(line);
    ctx->result->headerBlock.append("\r\n");
    return size * count;
}

int onProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* ctx = static_cast<Context*>(user);
    if (ctx->abort && ctx->abort->load(std::memory_order_relaxed)) return 1;
    auto t = Clock::now();
    if (dlnow + ulnow != ctx->lastMoved) {
        ctx->lastMoved = dlnow + ulnow;
        ctx->lastActivity = t;
    }
    if (ctx->idleTimeoutMs > 0 && t - ctx->lastActivity >= std::chrono::milliseconds(ctx->idleTimeoutMs)) {
        ctx->idleExpired = true;
        return 1;
    }
    return 0;
}

std::vector<std::string> jarLines(CURL* h) {
    std::vector<std::string> lines;
    curl_slist* list = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_COOKIELIST, &list) == CURLE_OK) {
        for (curl_slist* p = list; p; p = p->next) lines.emplace_back(p->data);
        curl_slist_free_all(list);
    }
    return lines;
}

}  // namespace

std::vector<std::string> headerLines(std::string_view block) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < block.size()) {
        std::size_t end = block.find('\n', start);
        std::string_view line = block.substr(start, end == std::string_view::npos ? end : end - start);
        start = end == std::string_view::npos ? block.size() : end + 1;
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        std::string l(line);
        std::size_t colon = l.find(':');
        if (colon != std::string::npos && l.find_first_not_of(" \t", colon + 1) == std::string::npos) {
            // libcurl reads "Name:" as "drop this header" and "Name;" as "send it empty".
            l.resize(colon);
            l += ';';
        }
        out.push_back(std::move(l));
    }
    return out;
}

std::string escapeForCurl(std::string_view address) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(address.size());
    for (unsigned char c : address) {
        if (c <= 0x20 || c == 0x7F) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

TransferResult runTransfer(const TransferPlan& plan, const std::atomic<bool>* abort) {
    TransferResult result;
    if (!initialize()) return result;
    CURL* h = curl_easy_init();
    if (!h) return result;
    result.started = true;

    Context ctx{&result, abort, plan.idleTimeoutMs, Clock::now()};
    std::string url = escapeForCurl(plan.url);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &ctx);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &ctx);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ctx);
    // An empty proxy also keeps libcurl from taking one from the environment.
    curl_easy_setopt(h, CURLOPT_PROXY, plan.proxy.c_str());
    if (!plan.proxy.empty() && !plan.proxyUser.empty()) {
        curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, plan.proxyUser.c_str());
        curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, plan.proxyPassword.c_str());
    }
    if (!plan.serverUser.empty()) {
        curl_easy_setopt(h, CURLOPT_USERNAME, plan.serverUser.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, plan.serverPassword.c_str());
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    }
    if (!plan.userAgent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, plan.userAgent.c_str());
    if (plan.followRedirects) {
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, 20L);
    }
    if (plan.connectTimeoutMs > 0) curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, plan.connectTimeoutMs);

    if (plan.post) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(plan.body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, plan.body.data());
        if (plan.verb != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, plan.verb.c_str());
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        if (plan.verb != "GET") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, plan.verb.c_str());
    }

    curl_slist* headers = nullptr;
    for (const std::string& line : plan.headers) headers = curl_slist_append(headers, line.c_str());
    if (plan.post) headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);

    if (!plan.cookieHeader.empty()) curl_easy_setopt(h, CURLOPT_COOKIE, plan.cookieHeader.c_str());
    std::vector<std::string> imported;
    if (plan.useCookieStore) {
        curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
        imported = cookieStore().exportLines();
        for (const std::string& line : imported) curl_easy_setopt(h, CURLOPT_COOKIELIST, line.c_str());
    }

    CURLcode code = curl_easy_perform(h);
    result.ok = code == CURLE_OK;
    result.aborted = abort && abort->load();
    if (code == CURLE_ABORTED_BY_CALLBACK && !ctx.idleExpired) result.aborted = true;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
    if (!result.ok)
        result.error = ctx.idleExpired ? std::string("no data arrived in time") : curl_easy_strerror(code);
    if (plan.useCookieStore && !result.aborted) {
        std::vector<std::string> jar = jarLines(h);
        if (!jar.empty() || !imported.empty()) cookieStore().merge(imported, jar);
    }
    curl_easy_cleanup(h);
    curl_slist_free_all(headers);
    return result;
}

}  // namespace detail
}  // namespace caixing::web
