/*
 * Compares a shop's listed offers with the copy history and writes the outcome. readOffers()
 * fetches each offer from the gateway on a small thread pool. planSync() sorts the readings into
 * new, changed, gone, unchanged and unreadable. writeSync() copies the new and changed rows into
 * packages through CopyRun, writes a CSV of gone offers and marks them gone in the history.
 * NotedSources and SourceStamp wrap a history target so that copied offers are recorded with their
 * shop's source.
 */
#include "sync/shop_sync.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "copyrun/offer_fields.h"
#include "copyrun/offer_request.h"
#include "copyrun/offer_snapshot.h"
#include "platform/clock.h"
#include "platform/output_location.h"
#include "platform/paths.h"
#include "text/bytes.h"
#include "text/codepage.h"
#include "text/timestamp.h"
#include "web/web_request.h"
#include "xml/xml_document.h"

namespace caixing::sync {
namespace {

using text::gbk;

OfferReading readOne(const std::string& offerId, const copyrun::CredentialPool& keys, const std::string& gatewayHost,
                     const std::shared_ptr<const std::atomic<bool>>& stop, std::size_t firstKey,
                     xml::XmlDocument& doc) {
    OfferReading reading;
    reading.snapshot.offerId = offerId;
    // Each key is tried at most once, starting at firstKey and wrapping: with three keys and
    // firstKey 4, keys 1, 2 and 0 are tried. An error reply moves on to the next key. Any other
    // reply ends the loop, as Offer, as Gone or with the default result. stop is checked before
    // every request.
    for (std::size_t k = 0; k < keys.size(); ++k) {
        if (stop && stop->load()) return reading;
        web::WebRequest request;
        request.url = copyrun::buildOfferAddress(offerId, keys[(firstKey + k) % keys.size()], gatewayHost);
        request.abandon = stop;
        web::WebResponse response = web::request(request, web::Profile::Basic);
        doc.load(response.body, true, true);
        if (!doc.textAt("@1/msg").empty()) continue;  // an error reply: the next key
        if (copyrun::replyHoldsOffer(doc)) {
            reading.result = Reading::Offer;
            reading.snapshot = copyrun::readOfferSnapshot(doc, offerId);
            reading.snapshot.title =
                copyrun::cleanTitle(doc.textAt("rsp/Responses/Response/Result/result/toReturn/subject"));
            reading.reply = std::move(response.body);
        } else if (copyrun::replySaysOfferGone(doc)) {
            reading.result = Reading::Gone;
        }
        return reading;
    }
    return reading;
}

}  // namespace

std::vector<OfferReading> readOffers(const std::vector<std::string>& offerIds, const copyrun::CredentialPool& keys,
                                     const std::string& gatewayHost, std::shared_ptr<const std::atomic<bool>> stop,
                                     int threads) {
    std::vector<OfferReading> out(offerIds.size());
    // Every result carries its offer id, even when keys are missing or a stop leaves it unread.
    for (std::size_t i = 0; i < offerIds.size(); ++i) out[i].snapshot.offerId = offerIds[i];
    if (keys.empty() || offerIds.empty()) return out;
    std::atomic<std::size_t> next{0};
    auto work = [&](std::size_t worker) {
        xml::XmlDocument doc;
        // Each worker claims the next unread index from the shared counter, so each offer is read
        // exactly once whatever the speed of the threads.
        for (std::size_t i = next++; i < offerIds.size(); i = next++)
            out[i] = readOne(offerIds[i], keys, gatewayHost, stop, worker + i, doc);
    };
    // At least one thread and never more than there are offers: threads 0 gives 1, and threads 8
    // with 3 offers gives 3. The calling thread works as worker 0.
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)), offerIds.size());
    std::vector<std::thread> pool;
    for (std::size_t w = 1; w < n; ++w) pool.emplace_back(work, w);
    work(0);
    for (std::thread& t : pool) t.join();
    return out;
}

std::optional<SyncPlan> planSync(history::CopyHistory& history, const std::string& source,
                                 const std::vector<itemlist::ItemRow>& listed, std::vector<OfferReading>& readings) {
    const std::optional<std::vector<history::OfferSnapshot>> ofShop = history.fromSource(source);
    if (!ofShop) {
        // Swapping with an empty string releases each reply's buffer, not just its contents.
        for (OfferReading& r : readings) std::string().swap(r.reply);
        return std::nullopt;
    }
    SyncPlan plan;
    std::unordered_map<std::string, bool> isListed;
    // listed and readings are paired by index; the extra entries of the longer one take no part in
    // the plan.
    for (std::size_t i = 0; i < listed.size() && i < readings.size(); ++i) {
        const itemlist::ItemRow& row = listed[i];
        OfferReading& reading = readings[i];
        std::string reply = std::move(reading.reply);
        reading.reply.clear();
        isListed[row.itemId] = true;
        const std::optional<history::OfferSnapshot> known = history.find(row.itemId);
        switch (reading.result) {
            case Reading::Unreadable:
                ++plan.unreadable;
                break;
            case Reading::Gone:
                // Only offers that the history knows and has not yet marked gone are reported; a
                // gone reply for an unknown offer is dropped.
                if (known && known->goneAt.empty())
                    plan.gone.push_back({row.itemId, known->title, known->copiedAt, gbk("宝贝已下架")});
                break;
            case Reading::Offer:
                if (known && !reading.snapshot.differsFrom(*known)) {
                    ++plan.unchanged;
                    break;
                }
                (known ? plan.changed : plan.added).push_back(row);
                if (!reply.empty()) plan.replies[row.itemId] = std::move(reply);
                break;
        }
    }
    for (std::size_t i = listed.size(); i < readings.size(); ++i) std::string().swap(readings[i].reply);
    // Offers that the history credits to this source but the listing no longer shows are gone too,
    // with a reason of their own.
    for (const history::OfferSnapshot& o : *ofShop)
        if (!isListed.count(o.offerId)) plan.gone.push_back({o.offerId, o.title, o.copiedAt, gbk("店铺已不再展示")});
    return plan;
}

std::string syncStamp() {
    const std::tm t = text::civilTime(platform::currentClock().localMilliseconds());
    char buf[64];
    // tm_year counts from 1900 and tm_mon from zero, so both are shifted; the stamp is digits
    // only, with date and time split by '-'.
    std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                  t.tm_min, t.tm_sec);
    return buf;
}

std::string syncFilePath(const std::string& folder, const char* utf8Prefix, const std::string& stamp) {
    std::string path = folder;
    // A separator is added only when missing; an empty folder yields a bare file name.
    if (!path.empty() && path.back() != platform::kPathSeparator) path += platform::kPathSeparator;
    return path + gbk(utf8Prefix) + "_" + stamp + ".csv";
}

std::string goneListText(const std::vector<GoneOffer>& gone) {
    // A header row, then one row per offer, each field passed through csvField and each line ended
    // by CRLF.
    std::string out = gbk("宝贝ID,宝贝名称,最后复制时间,原因") + "\r\n";
    for (const GoneOffer& g : gone)
        out += text::csvField(g.offerId) + "," + text::csvField(g.title) + "," +
               text::csvField(g.lastCopied) + "," + text::csvField(g.reason) + "\r\n";
    return out;
}

bool writeGoneList(const std::string& gbkPath, const std::vector<GoneOffer>& gone) {
    return platform::writeFileAtomically(gbkPath, goneListText(gone)).ok();
}

bool markGone(history::CopyHistory& history, const std::vector<GoneOffer>& gone, std::string& why) {
    const std::string now = history::historyTimeNow();
    // Stops at the first failure; offers marked before it stay marked.
    for (const GoneOffer& g : gone)
        if (!history.markGone(g.offerId, now, why)) return false;
    return true;
}

namespace {

// Copies rows into a package at path with the options of base, taking an offer's
// reply from replies where it has one. False when the package could not be
// written; one that holds no record is removed.
bool copyInto(const std::string& path, const std::vector<itemlist::ItemRow>& rows,
              const std::unordered_map<std::string, std::string>* replies, SyncRuns& runs, int& copied) {
    copied = 0;
    // No rows means no package is written, and true is returned.
    if (rows.empty()) return true;
    itemlist::ItemList items;
    for (const itemlist::ItemRow& row : rows) items.append(row);
    copyrun::CopySettings settings;
    const copyrun::CopySettings& base = runs.settings;
    settings.setDownloadDescriptionPictures(base.downloadDescriptionPictures());
    settings.setTaobaoSpaceOnly(base.taobaoSpaceOnly());
    settings.setHyperlinkPolicy(base.hyperlinkPolicy());
    settings.setReplacementLink(base.replacementLink());
    settings.setPictureFailurePolicy(base.pictureFailurePolicy());
    settings.setOutputKind(base.outputKind());
    settings.setPriceRule(base.priceRule());
    settings.setSavePathAndDerive(path);
    // Only the options listed above are taken from the base settings; the save path is this
    // package's own.
    copyrun::RunEnvironment env{items, runs.log, settings, runs.keys, runs.view, runs.gatewayHost};
    env.history = &runs.history;
    env.readReplies = replies;
    copyrun::CopyRun run(env);
    if (!run.start()) return false;
    bool stopSent = false;
    // Polls until the run ends, and passes a stop request on to the run only once.
    runs.waitUntil([&] {
        if (!stopSent && runs.stop && runs.stop->load()) {
            run.stop();
            stopSent = true;
        }
        return !run.running();
    });
    copied = run.succeeded();
    if (run.packageWritten() && copied == 0) {
        std::error_code ec;
        std::filesystem::remove(platform::fsPath(path), ec);
    }
    // True whenever the package was written, including when it was removed for holding nothing.
    return run.packageWritten();
}

}  // namespace

SyncWritten writeSync(const SyncPlan& plan, const std::string& folder, const std::string& stamp, SyncRuns& runs,
                      history::CopyHistory& history) {
    SyncWritten w;
    // Latches: once a stop is seen, w.stopped stays true; it is checked before each of the three
    // steps.
    auto stopped = [&] { return w.stopped = w.stopped || (runs.stop && runs.stop->load()); };
    const std::string added = syncFilePath(folder, "新宝贝", stamp);
    const std::string changed = syncFilePath(folder, "更新", stamp);
    if (stopped()) return w;
    // A failed package does not stop the next step; problem keeps only the latest failure.
    if (!copyInto(added, plan.added, &plan.replies, runs, w.copiedNew)) {
        w.ok = false;
        w.problem = added + gbk(" 没有写成");
    } else if (w.copiedNew > 0) {
        w.newPackage = added;
    }
    if (stopped()) return w;
    if (!copyInto(changed, plan.changed, &plan.replies, runs, w.copiedChanged)) {
        w.ok = false;
        w.problem = changed + gbk(" 没有写成");
    } else if (w.copiedChanged > 0) {
        w.changedPackage = changed;
    }
    if (stopped()) return w;
    if (!plan.gone.empty()) {
        const std::string gone = syncFilePath(folder, "下架", stamp);
        if (!writeGoneList(gone, plan.gone)) {
            w.ok = false;
            w.problem = gone + gbk(" 没有写成");
        } else {
            w.goneList = gone;
            std::string why;
            // A history that could not be updated sets problem but leaves ok as it was.
            if (!markGone(history, plan.gone, why)) w.problem = gbk("复制记录没有更新：") + why;
        }
    }
    return w;
}

std::string syncSummary(const SyncPlan& plan) {
    // Unreadable readings are not counted in this line.
    return "sync: " + std::to_string(plan.added.size()) + " new, " + std::to_string(plan.changed.size()) +
           " changed, " + std::to_string(plan.gone.size()) + " gone, " + std::to_string(plan.unchanged) + " unchanged";
}

std::string shopSource(const std::string& url) {
    const std::size_t hostStart = url.find("://") == std::string::npos ? 0 : url.find("://") + 3;
    std::size_t hostEnd = url.find_first_of("/?#", hostStart);
    if (hostEnd == std::string::npos) hostEnd = url.size();
    // The host runs from after "://" (or from the start) to the first '/', '?' or '#'. Spaces
    // around it are trimmed, and the scheme is always replaced by http, with a trailing '/'.
    std::string host = url.substr(hostStart, hostEnd - hostStart);
    while (!host.empty() && host.back() == ' ') host.pop_back();
    while (!host.empty() && host.front() == ' ') host.erase(0, 1);
    return "http://" + host + "/";
}

void NotedSources::note(const std::string& offerId, const std::string& source) {
    platform::MutexLock lock(mutex_);
    sources_[offerId] = source;
}

void NotedSources::complete(history::OfferSnapshot& offer) {
    // The wrapped target fills the offer first; a noted source then overrides its source field.
    target_.complete(offer);
    platform::MutexLock lock(mutex_);
    const auto it = sources_.find(offer.offerId);
    if (it != sources_.end()) offer.source = it->second;
}

bool NotedSources::recordCopied(const history::OfferSnapshot& offer, std::string& why) {
    history::OfferSnapshot sourced = offer;
    complete(sourced);
    return target_.recordCopied(sourced, why);
}

void SourceStamp::complete(history::OfferSnapshot& offer) {
    target_.complete(offer);
    offer.source = source_;
}

bool SourceStamp::recordCopied(const history::OfferSnapshot& offer, std::string& why) {
    history::OfferSnapshot stamped = offer;
    complete(stamped);
    return target_.recordCopied(stamped, why);
}

}  // namespace caixing::sync
