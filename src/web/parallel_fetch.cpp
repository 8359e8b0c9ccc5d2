/*
 * Downloads a batch of addresses with libcurl's multi interface, at most limit at a time. Each
 * body goes into a file or, when the file cannot be created, into memory. add only queues a
 * download and returns its index. wait drives the whole batch, starting queued downloads in order
 * as slots free up, until the one asked for has ended. The destructor stops whatever is left.
 * Callbacks reach their Download through a pointer that the deque keeps valid, and each thread
 * keeps one idle multi handle so connections carry over between batches.
 */
#include "web/parallel_fetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <deque>

#include "platform/file_system.h"
#include "web/request_rules.h"
#include "web/transfer.h"
#include "web/transfer_limits.h"
#include "web/web_request.h"

namespace caixing::web {
namespace {

using Clock = std::chrono::steady_clock;

// Counts every start, including ones that fail at once; startedOnThisThread reads it back.
thread_local std::uint64_t startedTransfers = 0;

// The thread's multi handle: it keeps the connections (and the address cache)
// from one batch to the next. A batch takes it and gives it back; a second batch
// on the same thread meanwhile gets one of its own.
struct Multi {
    CURLM* handle = curl_multi_init();
    ~Multi() {
        if (handle) curl_multi_cleanup(handle);
    }
};

thread_local std::unique_ptr<Multi> idleMulti;

std::unique_ptr<Multi> takeMulti() {
    if (idleMulti) return std::move(idleMulti);
    auto m = std::make_unique<Multi>();
    // A failed curl_multi_init yields no handle, and each download of the batch then fails in
    // start.
    return m->handle ? std::move(m) : nullptr;
}

}  // namespace

struct ParallelFetch::Impl {
    struct Download {
        Impl* impl = nullptr;
        std::string address;
        std::string url;
        std::filesystem::path file;
        CURL* easy = nullptr;
        std::unique_ptr<platform::WritableFile> out;
        bool started = false;
        bool ended = false;
        bool tooLarge = false;
        bool writeFailed = false;
        std::error_code writeError;
        bool idleExpired = false;
        Clock::time_point lastActivity;
        curl_off_t lastMoved = 0;
        FetchedBody result;
    };

    int limit;
    PlainFetchLimits limits;
    std::shared_ptr<const std::atomic<bool>> abandon;
    std::unique_ptr<Multi> multi;
    std::deque<Download> downloads;  // stable addresses: the callbacks hold pointers
    std::size_t next = 0;            // the first download not started yet
    // This is the number of easy handles now in the multi handle, which fill compares with limit.
    int running = 0;

    static size_t onBody(char* data, size_t size, size_t count, void* user) {
        auto* d = static_cast<Download*>(user);
        const std::size_t n = size * count;
        const std::size_t maxBytes = d->impl->limits.maxBytes;
        // The limit is checked before the chunk is kept. With maxBytes 1000, 900 bytes held and a
        // 200-byte chunk, the download is marked too large. Returning less than n is how the
        // callback stops libcurl.
        if (maxBytes > 0 && d->result.size + n > maxBytes) {
            d->tooLarge = true;
            return 0;  // libcurl ends the transfer
        }
        // head keeps only the first kHeadBytes of the body, also for downloads written to a file.
        if (d->result.head.size() < kHeadBytes)
            d->result.head.append(data, std::min(n, kHeadBytes - d->result.head.size()));
        if (d->out) {
            if (const std::error_code e = d->out->append(std::string_view(data, n))) {
                d->writeFailed = true;
                d->writeError = e;
                return 0;
            }
        } else {
            d->result.bytes.append(data, n);
        }
        d->result.size += n;
        d->lastActivity = Clock::now();
        return n;
    }

    static int onProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
        auto* d = static_cast<Download*>(user);
        const auto now = Clock::now();
        // Activity means the combined byte counts moved since the last call; being called alone
        // does not reset the idle clock.
        if (dlnow + ulnow != d->lastMoved) {
            d->lastMoved = dlnow + ulnow;
            d->lastActivity = now;
        }
        if (now - d->lastActivity >= std::chrono::milliseconds(d->impl->limits.idleTimeoutMs)) {
            d->idleExpired = true;
            // A non-zero return makes libcurl abort, and idleExpired lets finish tell this apart
            // from the overall time-out.
            return 1;
        }
        return 0;
    }

    void start(Download& d) {
        d.started = true;
        d.lastActivity = Clock::now();
        ++startedTransfers;
        std::error_code error;
        d.out = platform::fileSystem().createFile(d.file, std::nullopt, error);
        d.result.inMemory = !d.out;
        d.easy = curl_easy_init();
        // Such a download ends without changing running, since its handle never joined the multi
        // handle.
        if (!d.easy || !multi) {
            finish(d, false);
            return;
        }
        CURL* h = d.easy;
        curl_easy_setopt(h, CURLOPT_URL, d.url.c_str());
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
        curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
        curl_easy_setopt(h, CURLOPT_PROXY, "");
        curl_easy_setopt(h, CURLOPT_USERAGENT, detail::basicUserAgent().c_str());
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, 20L);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &d);
        // Lets collect map a finished easy handle back to its Download.
        curl_easy_setopt(h, CURLOPT_PRIVATE, &d);
        if (limits.connectTimeoutMs > 0) curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
        if (limits.maxSeconds > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.maxSeconds) * 1000L);
        // With a known length, libcurl can refuse the body early with CURLE_FILESIZE_EXCEEDED,
        // which finish counts as too large. onBody applies the same limit as bytes arrive.
        if (limits.maxBytes > 0)
            curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
        if (limits.idleTimeoutMs > 0) {
            curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
            curl_easy_setopt(h, CURLOPT_XFERINFODATA, &d);
        }
        if (curl_multi_add_handle(multi->handle, h) != CURLM_OK) {
            finish(d, false);
            return;
        }
        ++running;
    }

    // Ends a download: ok when the whole body arrived; otherwise the body is
    // dropped and the file emptied, as a failed plain fetch gives nothing.
    void finish(Download& d, bool ok, CURLcode code = CURLE_OK) {
        if (d.easy) {
            if (multi) curl_multi_remove_handle(multi->handle, d.easy);
            curl_easy_cleanup(d.easy);
            d.easy = nullptr;
        }
        if (d.out) {
            if (const std::error_code e = d.out->close()) {
                // A failed close fails the download even after a complete transfer, and the first
                // write error is the one kept.
                ok = false;
                if (!d.writeError) d.writeError = e;
            }
            d.out.reset();
        }
        d.result.writeError = d.writeError;
        if (code == CURLE_FILESIZE_EXCEEDED) d.tooLarge = true;
        if (d.tooLarge) detail::noticeLimit(d.address, LimitKind::Size, static_cast<long long>(limits.maxBytes));
        else if (code == CURLE_OPERATION_TIMEDOUT && !d.idleExpired && limits.maxSeconds > 0)
            detail::noticeLimit(d.address, LimitKind::Time, limits.maxSeconds);
        if (!ok) {
            d.result.size = 0;
            d.result.head.clear();
            d.result.bytes = std::string();
            if (!d.result.inMemory) {
                std::error_code error;
                // Creating the file again and closing it at once leaves it empty in place of the
                // partial body.
                if (auto empty = platform::fileSystem().createFile(d.file, std::nullopt, error)) empty->close();
            }
        }
        d.ended = true;
    }

    void stopAll() {
        for (std::size_t i = 0; i < downloads.size(); ++i) {
            Download& d = downloads[i];
            if (d.ended) continue;
            // Every unfinished download, started or still queued, ends as stopped with no body and
            // no notice. A partial file is closed but not emptied.
            d.result.stopped = true;
            if (d.easy) {
                curl_multi_remove_handle(multi->handle, d.easy);
                curl_easy_cleanup(d.easy);
                d.easy = nullptr;
            }
            if (d.out) d.out->close();
            d.out.reset();
            d.result.size = 0;
            d.result.head.clear();
            d.result.bytes = std::string();
            d.started = true;
            d.ended = true;
        }
        // Nothing more can start: next points past the end, and no handle is left in the multi
        // handle.
        next = downloads.size();
        running = 0;
    }

    void fill() {
        while (running < limit && next < downloads.size()) start(downloads[next++]);
    }

    void collect() {
        int left = 0;
        while (CURLMsg* m = curl_multi_info_read(multi->handle, &left)) {
            if (m->msg != CURLMSG_DONE) continue;
            Download* d = nullptr;
            curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&d));
            const CURLcode code = m->data.result;
            --running;
            // ok needs both a clean libcurl result and no failed write to the file.
            finish(*d, code == CURLE_OK && !d->writeFailed, code);
        }
    }
};

ParallelFetch::ParallelFetch(int limit, PlainFetchLimits limits, std::shared_ptr<const std::atomic<bool>> abandon)
    : impl_(std::make_unique<Impl>()) {
    initialize();
    // A limit of 0 or less still allows one download at a time.
    impl_->limit = std::max(1, limit);
    impl_->limits = limits;
    impl_->abandon = std::move(abandon);
    impl_->multi = takeMulti();
    if (impl_->multi) {
        curl_multi_setopt(impl_->multi->handle, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
        // Multiplexing lets downloads share an HTTP/2 connection, and the cache holds four
        // connections beyond the limit.
        curl_multi_setopt(impl_->multi->handle, CURLMOPT_MAXCONNECTS, static_cast<long>(impl_->limit + 4));
    }
}

ParallelFetch::~ParallelFetch() {
    impl_->stopAll();
    // stopAll has already removed every easy handle. The multi handle goes back to the thread only
    // when the idle slot is empty; otherwise it is destroyed with impl_.
    if (impl_->multi && !idleMulti) idleMulti = std::move(impl_->multi);
}

int ParallelFetch::add(std::string address, std::filesystem::path file) {
    Impl::Download& d = impl_->downloads.emplace_back();
    d.impl = impl_.get();
    // The escaped form goes to libcurl, while the address as given is kept for limit notices.
    d.url = detail::escapeForCurl(address);
    d.address = std::move(address);
    d.file = std::move(file);
    // The id is the index in downloads, and a download added after earlier waits is queued behind
    // the rest.
    return static_cast<int>(impl_->downloads.size() - 1);
}

FetchedBody ParallelFetch::wait(int id) {
    Impl& m = *impl_;
    // An unknown id returns an empty result without moving the batch.
    if (id < 0 || static_cast<std::size_t>(id) >= m.downloads.size()) return FetchedBody{};
    Impl::Download& d = m.downloads[static_cast<std::size_t>(id)];
    // With an abandon flag, polls last at most 10 ms so the flag is checked often; otherwise they
    // last up to a second.
    const int slice = m.abandon ? 10 : 1000;
    for (;;) {
        if (m.abandon && m.abandon->load()) m.stopAll();
        m.fill();
        // The result is moved out, so a second wait on the same id gets only what the move left.
        if (d.ended) return std::move(d.result);
        if (!m.multi) {  // no multi handle: nothing can move
            m.stopAll();
            continue;
        }
        int active = 0;
        curl_multi_perform(m.multi->handle, &active);
        m.collect();
        if (d.ended) continue;
        // Sleeps until a socket is ready or slice ms pass; all running downloads progress through
        // this loop.
        curl_multi_poll(m.multi->handle, nullptr, 0, slice, nullptr);
    }
}

std::uint64_t ParallelFetch::startedOnThisThread() { return startedTransfers; }

}  // namespace caixing::web
