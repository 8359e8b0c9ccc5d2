#include "web/transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/window_port.h"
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
    long idleTimeoutMs;
    Clock::time_point lastActivity;
    std::size_t maxBytes = 0;
    curl_off_t lastMoved = 0;
    bool idleExpired = false;
};

// Whether n more bytes may join the held ones under the plan's bound; marks the
// result as too large when not (the callback then cuts the transfer off).
bool fits(Context* ctx, const std::string& held, std::size_t n) {
    if (ctx->maxBytes == 0 || n <= ctx->maxBytes - std::min(held.size(), ctx->maxBytes)) return true;
    ctx->result->tooLarge = true;
    return false;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* ctx = static_cast<Context*>(user);
    const std::size_t n = size * count;
    std::string& body = ctx->result->body;
    if (!fits(ctx, body, n)) return 0;  // not all taken: libcurl ends the transfer
    // Grown by doubling, in steps of the bound halved (bound/2^k), so the last
    // step is from half the bound to the bound: a reply cut off at the bound
    // never holds more than one and a half bounds while it grows. (Doubling
    // from wherever the string stands would overshoot the bound and the
    // library would round the last step up to twice the old size.)
    if (ctx->maxBytes > 0 && body.size() + n > body.capacity()) {
        const std::size_t needed = body.size() + n;
        std::size_t step = ctx->maxBytes;
        while (step / 2 >= needed && step / 2 > body.capacity()) step /= 2;
        body.reserve(step);
    }
    body.append(data, n);
    ctx->lastActivity = Clock::now();
    return n;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* ctx = static_cast<Context*>(user);
    std::string_view line(data, size * count);
    ctx->lastActivity = Clock::now();
    if (!fits(ctx, ctx->result->headerBlock, line.size())) return 0;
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
    auto t = Clock::now();
    if (dlnow + ulnow != ctx->lastMoved) {
        ctx->lastMoved = dlnow + ulnow;
        ctx->lastActivity = t;
    }
    if (t - ctx->lastActivity >= std::chrono::milliseconds(ctx->idleTimeoutMs)) {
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

namespace {

// The handles one transfer at a time uses. The multi handle holds the open
// connections (and the address cache) between transfers; of the two easy
// handles, one has the cookie engine on (for the cookie store's transfers) and
// the other never had it, so a transfer that keeps the store out also keeps any
// cookie a server set during an earlier transfer out.
struct Handles {
    CURLM* multi = curl_multi_init();
    CURL* withJar = curl_easy_init();
    CURL* withoutJar = curl_easy_init();
    bool ok() const { return multi && withJar && withoutJar; }
    ~Handles() {
        if (withJar) curl_easy_cleanup(withJar);
        if (withoutJar) curl_easy_cleanup(withoutJar);
        if (multi) curl_multi_cleanup(multi);
    }
};

// The calling thread's handles. A transfer takes a set out and gives it back
// when it ends, so a transfer started from a window message while another one
// waits on the same thread gets a set of its own.
class ThreadHandles {
public:
    std::unique_ptr<Handles> take() {
        if (!idle_.empty()) {
            std::unique_ptr<Handles> h = std::move(idle_.back());
            idle_.pop_back();
            return h;
        }
        auto h = std::make_unique<Handles>();
        if (!h->ok()) return nullptr;
        // Connections to a few hosts at once: the gateway and the picture hosts.
        curl_multi_setopt(h->multi, CURLMOPT_MAXCONNECTS, 8L);
        return h;
    }
    void give(std::unique_ptr<Handles> h) {
        if (idle_.size() < kMaxIdle) idle_.push_back(std::move(h));
    }

private:
    static constexpr std::size_t kMaxIdle = 2;
    std::vector<std::unique_ptr<Handles>> idle_;
};

ThreadHandles& threadHandles() {
    thread_local ThreadHandles handles;
    return handles;
}

std::atomic<std::size_t> runningTransfers{0};

struct Running {
    Running() { runningTransfers.fetch_add(1); }
    ~Running() { runningTransfers.fetch_sub(1); }
};

// Puts the plan's options on a handle fresh from curl_easy_reset.
void configure(CURL* h, const TransferPlan& plan, Context& ctx, const std::string& url, curl_slist* headers) {
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
    // TLS is always verified, against the system's certificates or, as the curl
    // tool reads them, the bundle CURL_CA_BUNDLE names, else the folder and file
    // SSL_CERT_DIR and SSL_CERT_FILE name.
    if (const char* bundle = std::getenv("CURL_CA_BUNDLE"); bundle && *bundle) {
        curl_easy_setopt(h, CURLOPT_CAINFO, bundle);
    } else {
        if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir) curl_easy_setopt(h, CURLOPT_CAPATH, dir);
        if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file) curl_easy_setopt(h, CURLOPT_CAINFO, file);
    }
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &ctx);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &ctx);
    if (plan.idleTimeoutMs > 0) {  // the progress calls watch for a stretch without bytes
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ctx);
    }
    if (plan.totalTimeoutMs > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, plan.totalTimeoutMs);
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
    // A reply that announces a larger size is refused before its body comes.
    if (plan.maxBytes > 0)
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(plan.maxBytes));

    if (plan.post) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(plan.body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, plan.body.data());
        if (plan.verb != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, plan.verb.c_str());
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        if (plan.verb != "GET") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, plan.verb.c_str());
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    if (!plan.cookieHeader.empty()) curl_easy_setopt(h, CURLOPT_COOKIE, plan.cookieHeader.c_str());
}

}  // namespace

Outcome runTransfer(const TransferPlan& plan, const TransferWait& wait, TransferResult& result) {
    result = TransferResult{};
    if (!initialize()) return Outcome::NoHandle;
    std::unique_ptr<Handles> handles = threadHandles().take();
    if (!handles) return Outcome::NoHandle;
    CURL* h = plan.useCookieStore ? handles->withJar : handles->withoutJar;
    Running running;
    result.started = true;

    Context ctx{&result, plan.idleTimeoutMs, Clock::now(), plan.maxBytes};
    const std::string url = escapeForCurl(plan.url);
    curl_slist* headers = nullptr;
    for (const std::string& line : plan.headers) headers = curl_slist_append(headers, line.c_str());
    if (plan.post) headers = curl_slist_append(headers, "Expect:");
    configure(h, plan, ctx, url, headers);
    std::vector<std::string> imported;
    if (plan.useCookieStore) {
        curl_easy_setopt(h, CURLOPT_COOKIELIST, "ALL");  // what the last transfer's server set
        curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
        imported = cookieStore().exportLines();
        for (const std::string& line : imported) curl_easy_setopt(h, CURLOPT_COOKIELIST, line.c_str());
    }

    const bool limited = wait.timeoutSeconds > 0;
    const auto deadline = Clock::now() + std::chrono::seconds(limited ? wait.timeoutSeconds : 0);
    // How long one wait for the sockets may last: short while something besides
    // the transfer has to be watched.
    const int slice = wait.pump || wait.abandon ? 10 : 1000;
    Outcome outcome = Outcome::Finished;
    bool ended = false;
    CURLcode code = CURLE_FAILED_INIT;
    if (curl_multi_add_handle(handles->multi, h) == CURLM_OK) {
        for (;;) {
            int active = 0;
            if (curl_multi_perform(handles->multi, &active) != CURLM_OK) break;
            if (active == 0) {
                int left = 0;
                while (CURLMsg* m = curl_multi_info_read(handles->multi, &left))
                    if (m->msg == CURLMSG_DONE && m->easy_handle == h) code = m->data.result;
                ended = true;
                // A transfer that ends after the deadline is late all the same.
                if (limited && Clock::now() >= deadline) outcome = Outcome::TimedOut;
                break;
            }
            if (wait.abandon && wait.abandon->load()) {
                outcome = Outcome::Abandoned;
                break;
            }
            auto now = Clock::now();
            if (limited && now >= deadline) {
                outcome = Outcome::TimedOut;
                break;
            }
            if (wait.pump) platform::windowPort().processPendingMessages();
            int ms = slice;
            if (limited) {
                auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
                ms = static_cast<int>(std::clamp<long long>(left, 0, slice));
            }
            curl_multi_poll(handles->multi, nullptr, 0, ms, nullptr);
        }
        // Removing a transfer before its end closes its connection; a finished
        // one leaves it open for the next transfer.
        curl_multi_remove_handle(handles->multi, h);
    }
    if (!ended) code = CURLE_ABORTED_BY_CALLBACK;  // stopped by the caller's wait
    result.ok = ended && code == CURLE_OK;
    result.aborted = !ended;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
    if (code == CURLE_FILESIZE_EXCEEDED) result.tooLarge = true;
    result.certificateFailed = code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CACERT_BADFILE;
    if (result.tooLarge) {
        // Nothing of a reply that was cut off is kept.
        result.body = std::string();
        result.headerBlock.clear();
    }
    if (!result.ok)
        result.error = result.tooLarge     ? "the reply is larger than " + std::to_string(plan.maxBytes) + " bytes"
                       : ctx.idleExpired ? std::string("no data arrived in time")
                                         : curl_easy_strerror(code);
    if (ended && plan.useCookieStore) {
        std::vector<std::string> jar = jarLines(h);
        if (!jar.empty() || !imported.empty()) cookieStore().merge(imported, jar);
    }
    // The cookie engine goes off before the reset: libcurl 7.88 loses the list of
    // cookie files in a reset (a leak each transfer). The next transfer with the
    // store turns it on again and fills it from the store, as it does anyway.
    if (plan.useCookieStore) curl_easy_setopt(h, CURLOPT_COOKIEFILE, static_cast<char*>(nullptr));
    curl_easy_reset(h);  // drops the pointers into this call's plan, context and header list
    curl_slist_free_all(headers);
    threadHandles().give(std::move(handles));
    return outcome;
}

TransferResult runTransfer(const TransferPlan& plan, const std::atomic<bool>* abort) {
    TransferWait wait;
    wait.abandon = abort;
    TransferResult result;
    runTransfer(plan, wait, result);
    return result;
}

}  // namespace detail

std::size_t activeTransfers() { return detail::runningTransfers.load(); }

}  // namespace caixing::web
