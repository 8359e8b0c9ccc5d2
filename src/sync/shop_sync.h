// The shop sync: a shop's listed offers, each read through "offer.get", compared
// with the copy history of that shop. What it finds:
//   new        offers the history has never seen: copied into "新宝贝_<stamp>.csv";
//   changed    known offers whose title, prices, stock, SKUs or main pictures
//              differ: copied into "更新_<stamp>.csv";
//   gone       offers of this shop in the history that the shop no longer lists
//              ("店铺已不再展示") or whose reply holds no offer ("宝贝已下架"):
//              listed in "下架_<stamp>.csv";
//   unchanged  known offers as the history has them: nothing is fetched or written.
// The walk and the two copy runs belong to the caller (the window or caixing-cli),
// which goes through the steps here in order: readOffers, planSync, the runs
// (recording through SourceStamp), writeGoneList and markGone.
//
// Texts are GBK; folder and file paths are GBK as the package paths are.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "copyrun/copy_run.h"
#include "copyrun/copy_settings.h"
#include "copyrun/credentials.h"
#include "history/copy_history.h"
#include "itemlist/item_list.h"
#include "platform/mutex.h"
#include "platform/run_log.h"

namespace caixing::sync {

enum class Reading {
    Offer,       // the reply holds the offer: snapshot is filled
    Gone,        // the gateway accepted the call but the reply holds no offer
    Unreadable,  // no reply, not XML, or an error reply with every key
};

struct OfferReading {
    Reading result = Reading::Unreadable;
    history::OfferSnapshot snapshot;  // offerId always; the rest with Offer
    std::string reply;                // with Offer: the reply body as it was received
};

// Reads the offers (signed "offer.get" calls to gatewayHost, `threads` at a
// time, each rotating through the keys while the reply is an error reply).
// Results stand in the order of offerIds. A stop that turns true abandons what
// is left (those read as Unreadable).
std::vector<OfferReading> readOffers(const std::vector<std::string>& offerIds, const copyrun::CredentialPool& keys,
                                     const std::string& gatewayHost,
                                     std::shared_ptr<const std::atomic<bool>> stop = {}, int threads = 5);

struct GoneOffer {
    std::string offerId, title, lastCopied;
    std::string reason;  // "店铺已不再展示" or "宝贝已下架" (GBK)
};

struct SyncPlan {
    std::vector<itemlist::ItemRow> added;    // list rows of new offers, in listing order
    std::vector<itemlist::ItemRow> changed;  // list rows of changed offers
    std::vector<GoneOffer> gone;
    int unchanged = 0;
    int unreadable = 0;  // listed offers that could not be read: left as they are
    // The replies of the added and changed offers (offer ID -> reply body), so
    // that their copy runs do not ask the gateway for them again.
    std::unordered_map<std::string, std::string> replies;
};

// Compares the listed rows (with their readings, in the same order) with the
// history. source is the shop's address as the history keeps it. The replies of
// the readings move into the plan for the offers it copies; every other reply is
// dropped (readings keep none afterwards). Nothing when the history cannot be
// read.
std::optional<SyncPlan> planSync(history::CopyHistory& history, const std::string& source,
                                 const std::vector<itemlist::ItemRow>& listed, std::vector<OfferReading>& readings);

// The address of a shop as a walk reads it and the history keeps it: "http://" +
// the host of url (an address with its scheme) + "/".
std::string shopSource(const std::string& url);

// A sink that records each copied offer with the listing address it was added
// from, when one was noted (the window's list: rows added from a shop or a
// category). Thread-safe.
class NotedSources : public history::HistorySink {
public:
    explicit NotedSources(history::HistorySink& target) : target_(target) {}
    void note(const std::string& offerId, const std::string& source);
    bool recordCopied(const history::OfferSnapshot& offer, std::string& why) override;
    bool flush(std::string& why) override { return target_.flush(why); }
    bool holds(const history::OfferSnapshot& offer) override { return target_.holds(offer); }
    void complete(history::OfferSnapshot& offer) override;

private:
    history::HistorySink& target_;
    platform::Mutex mutex_;
    std::unordered_map<std::string, std::string> sources_ GUARDED_BY(mutex_);
};

// The "<YYYYMMDD-HHMMSS>" of the platform clock now.
std::string syncStamp();
// folder + separator + prefix + "_" + stamp + ".csv", e.g. "新宝贝_20131214-090507.csv".
std::string syncFilePath(const std::string& folder, const char* utf8Prefix, const std::string& stamp);

// The gone list: GBK, comma-separated, CR LF lines, the header line
// "宝贝ID,宝贝名称,最后复制时间,原因", a field with a comma or a quote in quotes
// (quotes doubled). Written whole (a temporary file renamed). False when it
// could not be written.
bool writeGoneList(const std::string& gbkPath, const std::vector<GoneOffer>& gone);
std::string goneListText(const std::vector<GoneOffer>& gone);

// Marks the gone offers in the history (a later sync no longer reports them).
bool markGone(history::CopyHistory& history, const std::vector<GoneOffer>& gone, std::string& why);

// What the copy runs of a sync need. The runs take their options from settings
// (each run its own copy, so the caller's save path stays as it is) and record
// into history; waitUntil serves the window thread until its condition holds.
struct SyncRuns {
    const copyrun::CopySettings& settings;
    const copyrun::CredentialPool& keys;
    std::string gatewayHost;
    platform::RunLog& log;
    copyrun::CopyRunView& view;
    history::HistorySink& history;
    std::function<void(const std::function<bool()>& done)> waitUntil;
    // Turns true when the seller stops the sync: the run going on stops (its
    // package keeps what it copied) and nothing after it is written.
    std::shared_ptr<const std::atomic<bool>> stop = {};
};

struct SyncWritten {
    bool ok = true;              // every file that was due was written
    int copiedNew = 0, copiedChanged = 0;
    std::string newPackage, changedPackage, goneList;  // GBK paths of the files written
    std::string problem;         // GBK: what went wrong, when not ok
    bool stopped = false;        // SyncRuns::stop cut it short: the gone list and what followed were not written
};

// Writes what plan found into folder (GBK), each file named with stamp: the
// package of the new offers, that of the changed ones (copy runs, one after the
// other, each taking an offer's reply from plan.replies where it has one rather
// than asking the gateway again) and the gone list; a package whose run copied
// nothing is removed. Then marks the gone offers in history. Runs on the window
// thread.
SyncWritten writeSync(const SyncPlan& plan, const std::string& folder, const std::string& stamp, SyncRuns& runs,
                      history::CopyHistory& history);

// The summary line: "sync: N new, C changed, G gone, U unchanged".
std::string syncSummary(const SyncPlan& plan);

// A history sink that records every copied offer with the shop as its source.
class SourceStamp : public history::HistorySink {
public:
    SourceStamp(history::HistorySink& target, std::string source) : target_(target), source_(std::move(source)) {}
    bool recordCopied(const history::OfferSnapshot& offer, std::string& why) override;
    bool flush(std::string& why) override { return target_.flush(why); }
    bool holds(const history::OfferSnapshot& offer) override { return target_.holds(offer); }
    void complete(history::OfferSnapshot& offer) override;

private:
    history::HistorySink& target_;
    const std::string source_;
};

}  // namespace caixing::sync
