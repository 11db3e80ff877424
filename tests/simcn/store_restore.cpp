/*
 * Keeps the node's non-volatile parameter store: a map from index and sub-index to value bytes,
 * loaded from a line-per-entry text file by open and changed by save and restoreDefaults. A
 * background thread writes each new store, and persist waits for it only briefly. applyReset and
 * reload then put the stored value, or the description's default, back into each entry of the
 * range that the reset covers. The fault knobs are read at each call, so they can change between
 * calls.
 */
#include "tests/simcn/store_restore.h"

#include <chrono>
#include <cstdio>
#include <fstream>

namespace simcn {
namespace {

// Maps a range of sub-indices of 0x1010/0x1011 to the range of object indices that the group
// covers, both ends inclusive.
struct Group {
    uint8_t firstSub;
    uint8_t lastSub;
    uint16_t firstIndex;
    uint16_t lastIndex;
};

// Checked in order, but the sub-index ranges do not overlap, so each sub-index matches at most one
// row: 1, 2 and 3 are single groups, and 4 through 0x7F all mean manufacturer.
constexpr Group kGroups[] = {
    {1, 1, 0x1000, 0xFFFF},     // all parameters
    {2, 2, 0x1000, 0x1FFF},     // communication
    {3, 3, 0x6000, 0x9FFF},     // application
    {4, 0x7F, 0x2000, 0x5FFF},  // manufacturer
};

// Returns null for sub-index 0 and for anything above 0x7F; save and restoreDefaults answer that
// with the missing sub-index abort.
const Group* groupOf(uint8_t sub)
{
    for (const Group& g : kGroups) {
        if (sub >= g.firstSub && sub <= g.lastSub) {
            return &g;
        }
    }
    return nullptr;
}

// The history, the store and restore objects, and the error counter objects in the range 0x1C0B
// through 0x1C0D.
constexpr uint16_t kHistory = 0x1003;
constexpr uint16_t kStore = 0x1010;
constexpr uint16_t kRestore = 0x1011;
constexpr uint16_t kFirstCounter = 0x1C0B;
constexpr uint16_t kLastCounter = 0x1C0D;
// Counter sub-indices: 1 is the cumulative count and 2 the threshold count.
constexpr uint8_t kCumulative = 1;
constexpr uint8_t kThresholdCount = 2;

// How long a "save" or "load" waits for its file before it answers: well
// below the MN's time for an answer to a StatusRequest.
constexpr auto kStoreAnswerWait = std::chrono::milliseconds(10);

bool isCounter(uint16_t index) { return index >= kFirstCounter && index <= kLastCounter; }

// Entries whose values the device keeps up by itself: never stored.
bool isDeviceKept(uint16_t index, uint8_t sub)
{
    // The history and both signature objects are excluded whole, but only sub-indices 1 and 2 of
    // the counters, so a counter's other sub-indices can still be saved.
    return index == kHistory || index == kStore || index == kRestore ||
           (isCounter(index) && (sub == kCumulative || sub == kThresholdCount));
}

// "IIII/SS HEX": index and sub-index in hex, then the value's bytes as hex pairs.
bool parseLine(const std::string& line, uint16_t& index, uint8_t& sub, std::vector<uint8_t>& value)
{
    // Parses exactly count hex digits from position from, in either case, into out; the caller
    // must first make sure that text holds them all.
    auto hexDigits = [](const std::string& text, size_t from, size_t count, unsigned& out) {
        out = 0;
        for (size_t i = from; i < from + count; ++i) {
            const char c = text[i];
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10
                            : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (digit < 0) {
                return false;
            }
            out = out * 16 + static_cast<unsigned>(digit);
        }
        return true;
    };
    unsigned number = 0;
    // The size check of 7 covers the four index digits, the slash and the two sub-index digits
    // read below, so no digit read goes past the end.
    if (line.size() < 7 || line[4] != '/' || !hexDigits(line, 0, 4, number)) {
        return false;
    }
    index = static_cast<uint16_t>(number);
    if (!hexDigits(line, 5, 2, number)) {
        return false;
    }
    sub = static_cast<uint8_t>(number);
    value.clear();
    // A bare "IIII/SS" is a stored empty value, which is what writeFile writes for one.
    if (line.size() == 7) {
        return true;
    }
    // After the space the bytes must come in whole pairs: for example "1018/01 2301" gives index
    // 0x1018, sub 1 and the bytes 0x23 0x01, while a trailing odd digit rejects the line.
    if (line[7] != ' ' || (line.size() - 8) % 2 != 0) {
        return false;
    }
    for (size_t i = 8; i < line.size(); i += 2) {
        if (!hexDigits(line, i, 2, number)) {
            return false;
        }
        value.push_back(static_cast<uint8_t>(number));
    }
    return true;
}

}  // namespace

// The writer thread is started only when there is a file; with an empty path, persist reports
// success without touching it.
StoreRestore::StoreRestore(ObjectAccess& objects, std::string path, const ServiceKnobs& knobs)
    : objects_(objects), path_(std::move(path)), knobs_(knobs)
{
    if (!path_.empty()) {
        writer_ = std::thread([this] { writerMain(); });
    }
}

// stopping_ is set under the lock so that the writer cannot miss the wake-up. The writer still
// writes any pending store before it returns, so a store handed over late is not lost.
StoreRestore::~StoreRestore()
{
    {
        std::lock_guard<std::mutex> guard(fileLock_);
        stopping_ = true;
    }
    fileCond_.notify_all();
    if (writer_.joinable()) {
        writer_.join();
    }
}

std::string StoreRestore::lastError() const
{
    std::lock_guard<std::mutex> guard(fileLock_);
    return lastError_;
}

// Returns once nothing is waiting for the writer and no write is in progress.
void StoreRestore::flush()
{
    std::unique_lock<std::mutex> lock(fileLock_);
    fileCond_.wait(lock, [this] { return !pending_ && !writing_; });
}

void StoreRestore::writerMain()
{
    std::unique_lock<std::mutex> lock(fileLock_);
    for (;;) {
        // Wakes for a new store or for shutdown; if both are set, the store is written first and
        // the next round returns.
        fileCond_.wait(lock, [this] { return pending_ || stopping_; });
        if (!pending_) {
            return;  // stopping, nothing left to write
        }
        const Store store = std::move(*pending_);
        // requested_ may already count several persist calls whose stores replaced one another in
        // pending_; this one write answers them all, because written_ jumps to the latest ticket.
        const uint64_t ticket = requested_;
        pending_.reset();
        writing_ = true;
        // The file is written without the lock, so persist can still queue a newer store in the
        // meantime.
        lock.unlock();
        const bool written = writeFile(store);
        lock.lock();
        writing_ = false;
        written_ = ticket;
        writeFailed_ = !written;
        fileCond_.notify_all();
    }
}

std::string StoreRestore::open()
{
    // Any queued write finishes first, so the file that is read is the latest one.
    flush();
    // Cleared even when the file turns out to be missing, which leaves an empty store.
    stored_.clear();
    std::lock_guard<std::mutex> guard(fileLock_);
    lastError_.clear();
    if (path_.empty()) {
        return {};
    }
    std::ifstream in(path_);
    if (!in) {
        return {};  // nothing stored yet
    }
    std::string line;
    int number = 0;
    int bad = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty()) {
            continue;
        }
        uint16_t index = 0;
        uint8_t sub = 0;
        std::vector<uint8_t> value;
        if (!parseLine(line, index, sub, value)) {
            if (bad++ == 0) {
                lastError_ = path_ + ":" + std::to_string(number) + ": unreadable store line skipped";
            }
            continue;
        }
        // A key that appears twice keeps the value of its later line.
        stored_[{index, sub}] = value;
    }
    if (bad > 1) {
        lastError_ += " (" + std::to_string(bad) + " lines in all)";
    }
    return lastError_;
}

bool StoreRestore::persist()
{
    if (path_.empty()) {
        return true;
    }
    std::unique_lock<std::mutex> lock(fileLock_);
    // A slow write that failed after its caller was already answered refuses this call once. This
    // store is not handed to the writer, and the caller then restores the previous map.
    if (writeFailed_) {
        writeFailed_ = false;
        return false;
    }
    pending_ = stored_;
    const uint64_t ticket = ++requested_;
    fileCond_.notify_all();
    // Waits at most kStoreAnswerWait. A timeout counts as success, and any later failure is left
    // in writeFailed_ for the next call.
    if (!fileCond_.wait_for(lock, kStoreAnswerWait, [&] { return written_ >= ticket; })) {
        return true;
    }
    const bool failed = writeFailed_;
    writeFailed_ = false;
    return !failed;
}

bool StoreRestore::writeFile(const Store& store)
{
    // Writing to the side file and renaming it means that the path holds either the old store or
    // the new one whole.
    const std::string temp = path_ + ".tmp";
    {
        std::ofstream out(temp, std::ios::trunc);
        char head[16];
        for (const auto& [key, value] : store) {
            // Uppercase, zero-padded hex in the same layout that parseLine reads back, with no
            // space after an empty value.
            std::snprintf(head, sizeof head, "%04X/%02X", key.first, key.second);
            out << head << (value.empty() ? "" : " ");
            for (uint8_t b : value) {
                std::snprintf(head, sizeof head, "%02X", b);
                out << head;
            }
            out << '\n';
        }
        out.flush();
        if (!out) {
            // Runs on the writer thread without the lock, so lastError_ needs it here.
            std::lock_guard<std::mutex> guard(fileLock_);
            lastError_ = "cannot write " + temp;
            std::remove(temp.c_str());
            return false;
        }
    }
    if (std::rename(temp.c_str(), path_.c_str()) != 0) {
        std::lock_guard<std::mutex> guard(fileLock_);
        lastError_ = "cannot replace " + path_;
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

uint32_t StoreRestore::save(uint8_t group)
{
    const Group* g = groupOf(group);
    if (g == nullptr) {
        return abort_code::kSubIndexMissing;
    }
    if (knobs_.storeNotPersist != 0) {
        return abort_code::kNone;
    }
    // Works on a copy that keeps the stored values of other groups, and of entries left out below.
    // If the file write fails, the swap back leaves stored_ as it was.
    auto next = stored_;
    for (const ObjectKey& key : objects_.entries()) {
        if (!key.writable || key.index < g->firstIndex || key.index > g->lastIndex ||
            isDeviceKept(key.index, key.sub)) {
            continue;
        }
        std::vector<uint8_t> value;
        // An entry whose read is refused is left with whatever was stored for it before.
        if (objects_.get(key.index, key.sub, value) == abort_code::kNone) {
            next[{key.index, key.sub}] = value;
        }
    }
    std::swap(stored_, next);
    if (!persist()) {
        std::swap(stored_, next);
        return abort_code::kCannotStore;
    }
    return abort_code::kNone;
}

uint32_t StoreRestore::restoreDefaults(uint8_t group)
{
    const Group* g = groupOf(group);
    if (g == nullptr) {
        return abort_code::kSubIndexMissing;
    }
    if (knobs_.storeIgnoreLoad != 0) {
        return abort_code::kNone;
    }
    auto next = stored_;
    for (auto it = next.begin(); it != next.end();) {
        // Drops every stored key whose index falls in the group's range. The defaults come back
        // only with a later reload, unless storeLoadAtOnce is set.
        it = it->first.first >= g->firstIndex && it->first.first <= g->lastIndex ? next.erase(it) : std::next(it);
    }
    std::swap(stored_, next);
    if (!persist()) {
        std::swap(stored_, next);
        return abort_code::kCannotStore;
    }
    if (knobs_.storeLoadAtOnce != 0) {
        reload(g->firstIndex, g->lastIndex, true);
    }
    return abort_code::kNone;
}

bool StoreRestore::survivesReset(uint16_t index, uint8_t sub) const
{
    if (index == kHistory) {
        return true;
    }
    // A device that never clears its threshold counter keeps it through resets too.
    return isCounter(index) && ((sub == kCumulative && knobs_.errResetCumulative == 0) ||
                                (sub == kThresholdCount && knobs_.errNoCountReset != 0));
}

void StoreRestore::reload(uint16_t first, uint16_t last, bool keepSurvivors)
{
    for (const ObjectKey& key : objects_.entries()) {
        // With keepSurvivors, the history and counters keep their current values. A power-on
        // passes false, so they too return to their defaults.
        if (key.index < first || key.index > last || (keepSurvivors && survivesReset(key.index, key.sub))) {
            continue;
        }
        auto stored = stored_.find({key.index, key.sub});
        if (stored != stored_.end() &&
            objects_.set(key.index, key.sub, stored->second.data(), stored->second.size()) == abort_code::kNone) {
            continue;
        }
        // Nothing stored, or a stored value the entry no longer takes.
        std::vector<uint8_t> value;
        // If there is no default either, the entry keeps its current value.
        if (objects_.getDefault(key.index, key.sub, value) == abort_code::kNone) {
            objects_.set(key.index, key.sub, value.data(), value.size());
        }
    }
}

void StoreRestore::applyReset(ResetKind kind)
{
    const bool nmtReset = kind != ResetKind::PowerOn;
    // storeResetKeeps affects NMT resets only; a power-on still reloads.
    if (nmtReset && knobs_.storeResetKeeps != 0) {
        return;
    }
    switch (kind) {
    case ResetKind::PowerOn:
        // A power-on reloads every entry, including the ones that survive NMT resets.
        reload(0x0000, 0xFFFF, false);
        break;
    case ResetKind::SwReset:
    case ResetKind::ResetNode:
        reload(0x0000, 0xFFFF, true);
        break;
    case ResetKind::ResetConfiguration:
        // By default ResetConfiguration reloads nothing, which keeps values written since the last
        // reload.
        if (knobs_.storeResetConfReloads == 0) {
            break;
        }
        [[fallthrough]];
    case ResetKind::ResetCommunication:
        reload(0x1000, 0x1FFF, true);
        break;
    }
}

}  // namespace simcn
