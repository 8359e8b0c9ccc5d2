/*
 * Runs the picture steps of one item against the worker's hooks in PictureStep. The description
 * passes find addresses with the IMG pattern and then the background pattern, fetch each picture
 * once for its type (and again for saving when the addresses differ or fetchTwice is set), write
 * it in the item's folder and replace the remote address in the description by its local link. The
 * main picture step walks the reply's imageList nodes, fetches each to the picture folder under a
 * time-stamped MD5 stem and builds the picture column text. plannedPictureFetches repeats the same
 * walks without fetching, to list the downloads in order. The fetch mode is process-wide atomic
 * state read at the start of each pass.
 */
#include "copyrun/pictures.h"

#include <atomic>
#include <utility>

#include "copyrun/picture_names.h"
#include "pattern/pattern_matcher.h"
#include "platform/clock.h"
#include "platform/output_location.h"
#include "text/bytes.h"
#include "text/codepage.h"
#include "xml/xml_document.h"

namespace caixing::copyrun {

using text::dec;
using text::gbk;

namespace {

// The node under which both the main picture step and the plan look up "imageList" children.
constexpr std::string_view kResult = "rsp/Responses/Response/Result/result/toReturn";
constexpr char kSep = platform::kPathSeparator;

std::string withoutAmp(std::string_view u) { return text::replaceAll(u, "amp;", ""); }

// GBK log fragments, converted once: texts() builds them in a function-local static on first use.
struct Texts {
    std::string downloading = gbk("  正在下载第:");
    std::string thread = gbk(" 线程：");
    std::string item = gbk(" 个宝贝 描述图片 ");
    std::string skipped = gbk("  非淘宝空间图片 已跳过\r\n");
    std::string at = gbk("  第:");
    std::string deleted = gbk(" 个宝贝 描述图片 字节集为0 已经删除 ");
    std::string retrying = gbk(" 个宝贝 描述图片 字节集为0 正在重新下载 ");
    std::string retryFailed = gbk(" 个宝贝 描述图片 字节集为0 重新下载失败===已经删除图片 ");
    std::string mainStart = gbk("  开始下载 第：");
    std::string mainItem = gbk("  个宝贝   宝贝主图数据！\r\n");
    std::string mainPicture = gbk("  正在下载 第：");
    std::string mainPictureEnd = gbk("  张 宝贝主图数据... \r\n");
    std::string mainDone = gbk("  下载完毕 第：");
};

const Texts& texts() {
    static const Texts t;
    return t;
}

// False when a hook reported the stop.
bool descriptionPass(int pass, std::string_view pattern, std::string& description,
                     std::string_view title, PictureStep& step, pattern::PatternMatcher& first,
                     pattern::PatternMatcher& second) {
    const Texts& t = texts();
    first.create(pattern);
    // Lets a long search end at a stop, which execute reports through lastEnd.
    first.setStopFlag(step.stop);
    // The matches of the text as it stands now; later replacements do not change them.
    first.execute(description);
    if (first.lastEnd() == pattern::SearchEnd::Stopped) return false;
    const int n = first.matchCount();
    // No match: no folder is created and nothing is logged.
    if (n <= 0) return true;
    const std::string folderName = pictureFolderName(title);
    const std::string itemFolder = step.config->pictureFolder + kSep + folderName;
    step.createFolder(itemFolder);
    const std::string counts = dec(step.row) + "/" + dec(step.total);
    // Read once per pass, so a mode change does not alter a pass already running.
    const bool fetchTwice = pictureFetchMode().fetchTwice;

    for (int m = 1; m <= n; ++m) {
        const std::string u = first.subMatchText(m, 1);
        const std::string mn = dec(m) + "/" + dec(n);
        const std::string prefix = t.thread + dec(step.threadNumber) + t.downloading + counts + t.item + mn;
        // The text as matched (with any "amp;") is what gets replaced, whereas the fetch address
        // drops "amp;".
        const std::string remote = "http://" + u;
        const bool taobaoOnly = step.config->taobaoSpaceOnly;
        // A skipped picture is not fetched and keeps its remote address.
        if (taobaoOnly && !text::contains(u, "taobao")) {
            if (!step.log(prefix + t.skipped)) return false;
            continue;
        }
        if (!step.log(prefix + "\r\n")) return false;
        const std::string stem = shortStem(u);
        const std::string typeAddress = "http://" + withoutAmp(u);
        std::optional<Fetched> typeProbe = step.fetch(typeAddress, PictureUse::Description);
        if (!typeProbe) return false;
        // Unknown types give names such as stem + ".1A2B3C.JPG".
        const std::string fileName = stem + "." + pictureType(typeProbe->head);
        const std::string file = itemFolder + kSep + fileName;
        const std::string link = localLink(step.config->pictureFolder + kSep + folderName + kSep + fileName);
        // Linked only when the file is there; false at a stop.
        auto store = [&](const Fetched& picture) {
            const PictureSaved saved = step.write(file, picture);
            if (saved == PictureSaved::Written) description = replaceWholeAddress(description, remote, link);
            return saved != PictureSaved::Stopped;
        };
        // The bytes for saving: the type's download serves when it came from the
        // same address.
        auto fetchForSaving = [&](const std::string& address) -> std::optional<Fetched> {
            // std::exchange hands the probe over and leaves an empty Fetched behind, so the same
            // download is never written twice.
            if (address == typeAddress && typeProbe && !fetchTwice) return std::exchange(typeProbe, Fetched{});
            return step.fetch(address, PictureUse::Description);
        };
        // In this mode the failure policy is not applied: an empty download is still written and
        // linked.
        if (taobaoOnly) {
            // Written and linked whatever came back, even nothing.
            const std::optional<Fetched> bytes = fetchForSaving(typeAddress);
            if (!bytes || !store(*bytes)) return false;
            continue;
        }
        // May differ from typeAddress (Han characters percent-encoded, "amp;" kept), in which case
        // a second download is made.
        const std::string address = savingAddress(u, second);
        std::optional<Fetched> bytes = fetchForSaving(address);
        // Drops the probe when it was not used for saving.
        typeProbe.reset();
        if (!bytes) return false;
        // A download that arrived but could not be kept (writeError) is not empty and goes to
        // store, where the write hook reports it.
        if (!bytes->empty()) {
            if (!store(*bytes)) return false;
            continue;
        }
        const std::string lead = t.thread + dec(step.threadNumber) + t.at + counts;
        switch (step.config->pictureFailurePolicy) {
            case PictureFailurePolicy::Delete:
                // Delete: the address is taken out of the description but the tag around it stays.
                description = replaceWholeAddress(description, remote, "");
                if (!step.log(lead + t.deleted + mn + "\r\n")) return false;
                break;
            case PictureFailurePolicy::RetryThenDelete:
                if (!step.log(lead + t.retrying + mn + "\r\n")) return false;
                bytes = step.fetch(address, PictureUse::Description);
                if (!bytes) return false;
                if (!bytes->empty()) {
                    if (!store(*bytes)) return false;
                } else {
                    description = replaceWholeAddress(description, remote, "");
                    // A failed retry removes the address in both passes but is logged only in the
                    // background pass.
                    if (pass == 2 && !step.log(lead + t.retryFailed + mn + "\r\n")) return false;
                }
                break;
            default:  // Keep, or no policy set: the remote address stays.
                break;
        }
    }
    return true;
}

}  // namespace

namespace {
// Process-wide; each pass and each plan reads them through pictureFetchMode.
std::atomic<int> modeInFlight{kPicturesInFlightPerWorker};
std::atomic<bool> modeFetchTwice{false};
}  // namespace

PictureFetchMode pictureFetchMode() { return {modeInFlight.load(), modeFetchTwice.load()}; }

void setPictureFetchMode(PictureFetchMode mode) {
    // A mode with inFlight 0 or negative is stored as 1.
    modeInFlight = mode.inFlight < 1 ? 1 : mode.inFlight;
    modeFetchTwice = mode.fetchTwice;
}

std::vector<PlannedFetch> plannedPictureFetches(std::string_view descriptionText, bool withDescription,
                                                const xml::XmlDocument& document, std::string_view title,
                                                const PictureStep& step, pattern::PatternMatcher& first,
                                                pattern::PatternMatcher& second) {
    std::vector<PlannedFetch> plan;
    const bool fetchTwice = pictureFetchMode().fetchTwice;
    // Works on a copy, so the caller's text is left unchanged.
    if (withDescription) {
        // The passes as the steps will run them, each address taken out of the
        // text once fetched, as its local link will replace it.
        std::string text(descriptionText);
        const std::string itemFolder = step.config->pictureFolder + kSep + pictureFolderName(title);
        for (std::string_view pattern : {kTagPicturePattern, kBackgroundPicturePattern}) {
            first.create(pattern);
            first.execute(text);
            const int n = first.matchCount();
            std::vector<std::string> fetched;
            for (int m = 1; m <= n; ++m) {
                const std::string u = first.subMatchText(m, 1);
                const bool taobaoOnly = step.config->taobaoSpaceOnly;
                if (taobaoOnly && !text::contains(u, "taobao")) continue;
                const std::string typeAddress = "http://" + withoutAmp(u);
                const std::string address = taobaoOnly ? typeAddress : savingAddress(u, second);
                // Every kept match costs one type download; a second follows when the saving
                // address differs or fetchTwice is set, as in descriptionPass.
                plan.push_back({typeAddress, PictureUse::Description, itemFolder});
                if (fetchTwice || address != typeAddress) plan.push_back({address, PictureUse::Description, itemFolder});
                fetched.push_back("http://" + u);
            }
            // Removing the matched addresses (case ignored) stands in for their local links, so
            // the background pass sees the text as it would after the IMG pass.
            for (const std::string& remote : fetched) text = text::replaceAllNoCase(text, remote, "");
        }
    }
    for (const std::int32_t list : document.childrenNamedAt(kResult, "imageList")) {
        const std::string listPath = "@#" + dec(list);
        // Same stop rule as downloadMainPictures: the walk ends at the first imageList without
        // children.
        if (document.childCountAt(listPath) == 0) break;
        plan.push_back({document.textAt(listPath + "/originalImageURI"), PictureUse::Main, step.config->pictureFolder});
    }
    return plan;
}

std::string localLink(std::string_view path) {
    std::string link = "file://";
    if (path.empty() || path.front() != '/') link += '/';
    link.append(path);
    return link;
}

std::int64_t nextMainPictureMillis() {
    static std::atomic<std::int64_t> last{0};
    const std::int64_t now = platform::localEpochMilliseconds();
    std::int64_t prev = last.load();
    std::int64_t next;
    // A failed compare_exchange reloads prev, so next is worked out again: with last 1000 and the
    // clock at 1000, this call gets 1001 and another in the same millisecond 1002.
    do {
        next = now > prev ? now : prev + 1;
    } while (!last.compare_exchange_weak(prev, next));
    return next;
}

bool downloadDescriptionPictures(std::string& descriptionText, std::string_view title,
                                 PictureStep& step, pattern::PatternMatcher& first,
                                 pattern::PatternMatcher& second) {
    // Short-circuit: the background pass runs only when the IMG pass returned true and the stop
    // flag is not set.
    return descriptionPass(1, kTagPicturePattern, descriptionText, title, step, first, second) &&
           !(step.stop && step.stop->load()) &&
           descriptionPass(2, kBackgroundPicturePattern, descriptionText, title, step, first, second);
}

std::optional<std::string> downloadMainPictures(const xml::XmlDocument& document, std::string_view title,
                                                std::string_view offerId, PictureStep& step) {
    const Texts& t = texts();
    const std::string counts = dec(step.row) + "/" + dec(step.total);
    if (!step.log(t.mainStart + counts + t.mainItem)) return std::nullopt;
    std::string pictureText;
    // Every "imageList" in document order, up to the first without children.
    int k = 0;
    for (const std::int32_t list : document.childrenNamedAt(kResult, "imageList")) {
        const std::string listPath = "@#" + dec(list);
        if (document.childCountAt(listPath) == 0) break;
        // k counts from 1 in the log; the column entry gets k - 1.
        ++k;
        if (!step.log(t.mainPicture + dec(k) + t.mainPictureEnd)) return std::nullopt;
        const std::string stem = mainStem(nextMainPictureMillis(), title, offerId);
        // The entry is added before the fetch, so a picture whose file is not written still has
        // its entry.
        pictureText += mainPictureEntry(stem, k - 1);
        const std::string extension =
            step.config->kind == OutputKind::BusinessAssistant ? ".ali" : ".tbi";
        const std::optional<Fetched> bytes = step.fetch(document.textAt(listPath + "/originalImageURI"), PictureUse::Main);
        // NotWritten lets the walk go on; only a stop (no fetch result, or Stopped) ends it with
        // nothing returned.
        if (!bytes || step.write(step.config->pictureFolder + kSep + stem + extension, *bytes) == PictureSaved::Stopped)
            return std::nullopt;
    }
    if (!step.log(t.mainDone + counts + t.mainItem)) return std::nullopt;
    return pictureText;
}

}  // namespace caixing::copyrun
