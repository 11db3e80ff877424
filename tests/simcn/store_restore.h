// Store and restore of parameters (objects 0x1010 and 0x1011) for the
// simulated node, and the values every reset puts in place.
//
// "save" written to 0x1010/s copies the current values of the writable
// entries of group s into the non-volatile file. "load" written to 0x1011/s
// only forgets the stored values of group s; the defaults then come back with
// the next reset that reloads the group, not before, which is why
// ResetConfiguration keeps what was written. Groups: 1 all parameters,
// 2 communication (0x1000-0x1FFF), 3 application (0x6000-0x9FFF), 4 and up
// manufacturer (0x2000-0x5FFF). The history 0x1003 and the cumulative error
// counters survive NMT resets and are never stored.
//
// The file holds one line per stored entry, "IIII/SS HEX": index and
// sub-index in hex, then the value's bytes as hex pairs. It is rewritten
// whole through a temporary file, so a crash never leaves half a store; an
// unreadable line is reported and skipped, the others still count.
//
// The file is written by a thread of its own: a device keeps answering its
// MN while it stores, so the frame loop waits for the disk a few
// milliseconds at most. A write done by then gives its answer at once (a
// file that cannot be written refuses the "save"); a slower one is taken as
// done, and if it fails the next "save" or "load" is refused. Writes keep
// their order (the latest store wins); the destructor writes what is left.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/simcn/object_access.h"
#include "tests/simcn/service_knobs.h"

namespace simcn {

enum class ResetKind { PowerOn, SwReset, ResetNode, ResetCommunication, ResetConfiguration };

constexpr uint32_t kSaveSignature = 0x65766173;  // "save"
constexpr uint32_t kLoadSignature = 0x64616F6C;  // "load"

class StoreRestore {
public:
    // An empty path keeps the store in memory only.
    StoreRestore(ObjectAccess& objects, std::string path, const ServiceKnobs& knobs);
    ~StoreRestore();
    StoreRestore(const StoreRestore&) = delete;
    StoreRestore& operator=(const StoreRestore&) = delete;

    // Reads the file. A missing file is an empty store; a damaged one is
    // reported and its readable lines kept. Returns the problem, empty if none.
    std::string open();

    // Writes of the signatures; answer 0 or an abort code.
    uint32_t save(uint8_t group);
    uint32_t restoreDefaults(uint8_t group);

    // Puts in place the values a reset of this kind starts with.
    void applyReset(ResetKind kind);

    // True for the entries NMT resets leave alone (history, cumulative counters).
    bool survivesReset(uint16_t index, uint8_t sub) const;

    std::string lastError() const;
    // Waits until every store written so far is in the file (tests).
    void flush();
    size_t storedCount() const { return stored_.size(); }

private:
    using Key = std::pair<uint16_t, uint8_t>;

    using Store = std::map<Key, std::vector<uint8_t>>;

    bool persist();
    bool writeFile(const Store& store);
    void writerMain();
    void reload(uint16_t first, uint16_t last, bool keepSurvivors);

    ObjectAccess& objects_;
    std::string path_;
    const ServiceKnobs& knobs_;
    Store stored_;

    mutable std::mutex fileLock_;  // guards what follows
    std::condition_variable fileCond_;
    std::optional<Store> pending_;
    bool writing_ = false;
    uint64_t requested_ = 0;    // stores handed to the writer
    uint64_t written_ = 0;      // the last of them it finished
    bool writeFailed_ = false;  // that write failed and nobody was told yet
    bool stopping_ = false;
    std::string lastError_;
    std::thread writer_;
};

}  // namespace simcn
