/*
 * Turns the PDO communication and mapping objects of the object dictionary into kernel PDO
 * channels, checks later writes of those objects before they are stored, and copies PDO data
 * between the kernel channels and the mapped variables. At ResetConfiguration, configureAllPdos
 * gives every existing communication object a dense channel id (assignChannels), posts the channel
 * counts to the kernel, validates and posts each mapping (configureDirection,
 * checkAndConfigurePdo, setupMappingObjects), then sizes and waits for the kernel's PDO memory.
 * The single instance_l holds both directions, the running and allocated flags shared under the
 * mutex, and one scratch buffer that the copy functions fill or drain per channel.
 */
#include "stack/user/pdou.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "stack/common/nmtdefs.h"
#include "stack/common/sdodefs.h"
#include "stack/kernel/pdokcal.h"
#include "stack/os/target.h"
#include "stack/user/obdu.h"
#include "stack/user/pdoucal.h"

// PDO bytes and OD values are both little-endian here, so a value is copied
// byte for byte whatever its type.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "PDO copies assume a little-endian host");

namespace
{

constexpr std::uint32_t kRxCommBase = 0x1400;
constexpr std::uint32_t kRxMappBase = 0x1600;
constexpr std::uint32_t kTxCommBase = 0x1800;
constexpr std::uint32_t kTxMappBase = 0x1A00;
constexpr unsigned kMaxPdoObjects = 256;        // per direction
constexpr unsigned kMaxMappEntries = 254;       // per mapping object
constexpr std::uint16_t kNoChannel = 0xFFFF;
// Strings and domains have no fixed-size DS301 type, so their mapped length is kept in the type
// itself: a 4-byte octet string becomes 0x1004.
constexpr std::uint16_t kTypeBytesBase = 0x1000;   // strings and domains: 0x1000 + byte length

// One mapped object.
struct tPdoMappObject
{
    void* pVar;
    std::uint16_t bitOffset;
    std::uint16_t type;         // DS301 type, or kTypeBytesBase + byte length
    std::uint32_t byteLen;
};

// Channels of one direction.
struct tPdoDir
{
    // kNoChannel marks a communication object that has no channel; aObjectOfChannel is the
    // inverse, so object n and channel c always point at each other.
    std::uint16_t aChannelMap[kMaxPdoObjects];   // communication object n -> channel
    std::uint16_t aObjectOfChannel[kMaxPdoObjects];
    std::uint32_t channelCount;
    std::vector<tPdoChannel> channels;
    // Flat array holding kMaxMappEntries slots per channel: channel c's entries start at c * 254,
    // and only its first mappObjectCount slots are valid.
    std::vector<tPdoMappObject> mapping;        // kMaxMappEntries per channel
};

struct tPdouInstance
{
    tPdoDir rx;
    tPdoDir tx;
    bool fAllocated;
    bool fRunning;
    bool fInitialised;
    tPdouCbEventPdoChange pfnPdoChangeCb;
    tMutexHdl mutex;
    // Allocated once in pdou_init; kCopyBufSize bytes covers any channel span, because offsets are
    // 16 bits.
    std::vector<std::uint8_t> copyBuf;          // one channel's PDO bytes while copying
};

tPdouInstance instance_l;

constexpr std::uint32_t kCopyBufSize = 0x10000;

bool isTx(std::uint32_t index)
{
    // Comm objects 0x18xx and mapping objects 0x1Axx both lie at or above 0x1800, while 0x14xx and
    // 0x16xx lie below it, so one comparison classifies both kinds.
    return index >= kTxCommBase;
}

tPdoDir& dirOf(bool fTx)
{
    return fTx ? instance_l.tx : instance_l.rx;
}

std::uint32_t commIndexOf(std::uint32_t mappIndex)
{
    // The low byte picks the PDO number: 0x1A05 gives 0x1805 and 0x1605 gives 0x1405.
    return (isTx(mappIndex) ? kTxCommBase : kRxCommBase) + (mappIndex & 0xFF);
}

template <typename T>
tPlkError readValue(std::uint32_t index, std::uint32_t subIndex, T* pValue)
{
    *pValue = 0;
    tObdSize size = sizeof(T);
    return obdu_readEntry(index, subIndex, pValue, &size);
}

void setFlags(bool fAllocated, bool fRunning)
{
    // A failed lock still writes the flags, so shutdown and state changes are never blocked by the
    // mutex.
    bool fLocked = target_lockMutex(instance_l.mutex) == 0;
    instance_l.fAllocated = fAllocated;
    instance_l.fRunning = fRunning;
    if (fLocked)
        target_unlockMutex(instance_l.mutex);
}

// The checks of one mapping entry. 0 for a usable entry; *pAbortCode set
// on a refusal.
tPlkError checkMappEntry(std::uint64_t entry, bool fTx, tPdoMappObject* pObject, std::uint32_t* pEnd,
                         std::uint32_t* pAbortCode)
{
    // Layout of a 64-bit mapping entry: index in bits 0-15, subindex in bits 16-23, bit offset in
    // bits 32-47 and bit length in bits 48-63. For example, 0x0010002000016000 maps 0x6000/1 at
    // bit 32 with length 16, giving end = 4 + 2 = 6.
    std::uint32_t index = entry & 0xFFFF;
    std::uint32_t subIndex = (entry >> 16) & 0xFF;
    std::uint32_t bitOffset = (entry >> 32) & 0xFFFF;
    std::uint32_t bitLen = (entry >> 48) & 0xFFFF;

    // Only byte-aligned offsets are accepted, and only whole bytes or a single-bit BOOL, because
    // copies are done with memcpy on bytes.
    if (bitOffset % 8 != 0)
    {
        *pAbortCode = SDO_AC_GENERAL_ERROR;
        return kErrorPdoGranularityMismatch;
    }
    tObdType type = 0;
    if (obdu_getType(index, subIndex, &type) != kErrorOk)
    {
        *pAbortCode = SDO_AC_OBJECT_NOT_EXIST;
        return kErrorPdoVarNotFound;
    }
    bool fBool = type == kObdTypeBool;
    if (bitLen % 8 != 0 && !(fBool && bitLen == 1))
    {
        *pAbortCode = SDO_AC_GENERAL_ERROR;
        return kErrorPdoGranularityMismatch;
    }
    tObdAccess access = 0;
    obdu_getAccessType(index, subIndex, &access);
    // A transmit PDO reads its variable and a receive PDO writes it, so the access needed depends
    // on the direction.
    if ((access & kObdAccPdo) == 0 || (access & (fTx ? kObdAccRead : kObdAccWrite)) == 0)
    {
        *pAbortCode = SDO_AC_OBJECT_NOT_MAPPABLE;
        return kErrorPdoVarNotMappable;
    }
    std::uint32_t byteLen = fBool ? 1 : bitLen / 8;
    tObdSize objSize = obdu_getDataSize(index, subIndex);
    bool fNumerical = false;
    obdu_isNumerical(index, subIndex, &fNumerical);
    // A string or domain may map a prefix of the object, but a number must be mapped with exactly
    // its own size.
    if (objSize < byteLen || (fNumerical && objSize != byteLen))
    {
        *pAbortCode = SDO_AC_GENERAL_ERROR;
        return kErrorPdoVarNotFound;
    }
    void* pVar = obdu_getObjectDataPtr(index, subIndex);
    if (pVar == nullptr)
    {
        *pAbortCode = SDO_AC_OBJECT_NOT_EXIST;
        return kErrorPdoVarNotFound;
    }
    bool fBytes = type == kObdTypeVString || type == kObdTypeOString || type == kObdTypeDomain;
    *pObject = tPdoMappObject{pVar, static_cast<std::uint16_t>(bitOffset),
                              static_cast<std::uint16_t>(fBytes ? kTypeBytesBase + byteLen : type), byteLen};
    *pEnd = bitOffset / 8 + byteLen;
    return kErrorOk;
}

// Reads and checks every entry of a mapping; fills the channel's mapping
// memory and its offset and size.
tPlkError setupMappingObjects(std::uint32_t mappIndex, unsigned channelId, std::uint32_t count,
                              std::uint32_t payloadLimit, tPdoChannel* pChannel, std::uint32_t* pAbortCode)
{
    bool fTx = isTx(mappIndex);
    // Each channel owns a fixed block of kMaxMappEntries entries, so checked entries are written
    // straight into place.
    tPdoMappObject* pObjects = &dirOf(fTx).mapping[std::size_t{channelId} * kMaxMappEntries];
    // lowest starts above any real offset. When no entry is used, the channel ends up with offset
    // 0xFFFF and nextChannelOffset 0, and copyChannels skips it because its end is not past its
    // start.
    std::uint32_t lowest = 0xFFFF;
    std::uint32_t highest = 0;
    std::uint32_t used = 0;
    // Sub-indices above kMaxMappEntries are ignored even when count is larger.
    for (std::uint32_t subIndex = 1; subIndex <= count && subIndex <= kMaxMappEntries; ++subIndex)
    {
        std::uint64_t entry = 0;
        tPlkError ret = readValue(mappIndex, subIndex, &entry);
        if (ret != kErrorOk)
        {
            *pAbortCode = SDO_AC_GENERAL_ERROR;
            return ret;
        }
        // Zero entries are gaps: they take no slot, so used counts only the real objects, packed
        // from slot 0.
        if (entry == 0)
            continue;
        std::uint32_t end = 0;
        ret = checkMappEntry(entry, fTx, &pObjects[used], &end, pAbortCode);
        if (ret != kErrorOk)
            return ret;
        if (end > payloadLimit)
        {
            *pAbortCode = SDO_AC_PDO_LENGTH_EXCEEDED;
            return kErrorPdoLengthExceeded;
        }
        // Byte span of the channel. Objects at bytes 4-5 and 8-11 give offset 4 and
        // nextChannelOffset 12.
        lowest = std::min<std::uint32_t>(lowest, pObjects[used].bitOffset / 8);
        highest = std::max(highest, end);
        ++used;
    }
    pChannel->offset = static_cast<std::uint16_t>(lowest);
    pChannel->nextChannelOffset = static_cast<std::uint16_t>(highest);
    pChannel->mappObjectCount = used;
    return kErrorOk;
}

tPlkError reportChange(bool fActivated, bool fTx, std::uint32_t nodeId, std::uint32_t mappIndex,
                       std::uint32_t count, std::uint32_t* pAbortCode)
{
    // Without a callback, every change counts as accepted.
    if (instance_l.pfnPdoChangeCb == nullptr)
        return kErrorOk;
    tPlkApiEventPdoChange change{fActivated ? 1u : 0u, fTx ? 1u : 0u, nodeId, mappIndex, count};
    tPlkError ret = instance_l.pfnPdoChangeCb(&change);
    // A refusal by the application turns into an SDO abort, so the write that triggered the change
    // is rejected.
    if (ret != kErrorOk)
        *pAbortCode = SDO_AC_DATA_NOT_TRANSF_DUE_LOCAL_CONTROL;
    return ret;
}

tPlkError postChannel(unsigned channelId, bool fTx, const tPdoChannel& channel, std::uint32_t* pAbortCode)
{
    // The user-side copy is updated before the kernel event, so copyChannels uses the new layout
    // even if posting fails.
    dirOf(fTx).channels[channelId] = channel;
    tPdoChannelConf conf{};
    conf.channelId = static_cast<std::uint8_t>(channelId);
    conf.fTx = fTx ? 1 : 0;
    conf.pdoChannel = channel;
    tPlkError ret = pdoucal_postConfigureChannel(&conf);
    if (ret != kErrorOk)
        *pAbortCode = SDO_AC_GENERAL_ERROR;
    return ret;
}

// Payload limit of the channel's node: 0x1F8D/N (receive) or 0x1F8B/N
// (transmit), for node 0 the MN's own limits 0x1F98/4 and /5.
tPlkError payloadLimit(bool fTx, std::uint32_t nodeId, std::uint32_t* pLimit, std::uint32_t* pAbortCode)
{
    std::uint16_t limit = 0;
    tPlkError ret;
    if (nodeId == 0)
    {
        // Node 0 is this node itself: sub 5 of 0x1F98 holds its transmit limit and sub 4 its
        // receive limit.
        ret = readValue(0x1F98, fTx ? 5 : 4, &limit);
    }
    else
    {
        std::uint32_t listIndex = fTx ? 0x1F8B : 0x1F8D;
        std::uint8_t lastNode = 0;
        // Sub 0 of the list holds its highest entry, so a node beyond it has no limit to check
        // against and is refused.
        ret = readValue(listIndex, 0, &lastNode);
        if (ret == kErrorOk && nodeId > lastNode)
        {
            *pAbortCode = SDO_AC_GEN_PARAM_INCOMPATIBILITY;
            return kErrorPdoLengthExceeded;
        }
        if (ret == kErrorOk)
            ret = readValue(listIndex, nodeId, &limit);
    }
    if (ret != kErrorOk)
        *pAbortCode = SDO_AC_GENERAL_ERROR;
    *pLimit = limit;
    return ret;
}

// Refuses a change of a PDO that runs with mapped objects.
tPlkError checkNotActive(std::uint32_t mappIndex, std::uint32_t* pAbortCode)
{
    // Outside the running state any change is allowed, which lets configureDirection reconfigure
    // during ResetConfiguration.
    if (!instance_l.fRunning)
        return kErrorOk;
    std::uint8_t mapped = 0;
    // In a pre-write callback the dictionary still holds the old count, so a nonzero value here
    // means the PDO is currently mapped. The count must therefore be written to 0 before entries
    // or parameters change.
    if (readValue(mappIndex, 0, &mapped) != kErrorOk)
    {
        *pAbortCode = SDO_AC_GEN_INTERNAL_INCOMPATIBILITY;
        return kErrorPdoConfWhileEnabled;
    }
    if (mapped != 0)
    {
        *pAbortCode = SDO_AC_GEN_PARAM_INCOMPATIBILITY;
        return kErrorPdoConfWhileEnabled;
    }
    return kErrorOk;
}

tPlkError checkAndConfigurePdo(std::uint32_t mappIndex, std::uint32_t count, std::uint32_t* pAbortCode)
{
    bool fTx = isTx(mappIndex);
    std::uint32_t commIndex = commIndexOf(mappIndex);
    // 255 is refused because it exceeds the 254 mapping entries a PDO can hold.
    if (count == 255)
    {
        *pAbortCode = SDO_AC_VALUE_RANGE_EXCEEDED;
        return kErrorObdValueTooHigh;
    }
    std::uint8_t nodeId = 0;
    tPlkError ret = readValue(commIndex, 1, &nodeId);
    if (ret != kErrorOk)
        return ret;

    std::uint16_t channelId = dirOf(fTx).aChannelMap[mappIndex & 0xFF];
    // Before allocation, or for an object without a channel, checks still run but nothing is
    // posted to the kernel.
    bool fChannel = instance_l.fAllocated && channelId != kNoChannel;
    if (count == 0)
    {
        if (!fChannel)
            return kErrorOk;
        tPdoChannel unused{kPdoChannelFree, 0, 0, 0, 0};
        ret = postChannel(channelId, fTx, unused, pAbortCode);
        if (ret != kErrorOk)
            return ret;
        std::uint8_t oldCount = 0;
        // This reads the count still stored in the dictionary; a write of 0 over an existing
        // mapping reports deactivation with the old count.
        readValue(mappIndex, 0, &oldCount);
        if (oldCount == 0)
            return kErrorOk;
        return reportChange(false, fTx, nodeId, mappIndex, oldCount, pAbortCode);
    }

    if (!fChannel)
        return kErrorOk;
    ret = checkNotActive(mappIndex, pAbortCode);
    if (ret != kErrorOk)
        return ret;
    std::uint8_t version = 0;
    // The read result is ignored, so a missing version is sent as 0.
    readValue(commIndex, 2, &version);
    std::uint32_t limit = 0;
    ret = payloadLimit(fTx, nodeId, &limit, pAbortCode);
    if (ret != kErrorOk)
        return ret;
    // Offset, span and object count are filled in by setupMappingObjects; a failed check leaves
    // the kernel channel untouched.
    tPdoChannel channel{nodeId, 0, 0, version, 0};
    ret = setupMappingObjects(mappIndex, channelId, count, limit, &channel, pAbortCode);
    if (ret != kErrorOk)
        return ret;
    ret = postChannel(channelId, fTx, channel, pAbortCode);
    if (ret != kErrorOk)
        return ret;
    return reportChange(true, fTx, nodeId, mappIndex, count, pAbortCode);
}

// Gives every existing communication object of one direction a channel.
tPlkError assignChannels(bool fTx)
{
    tPdoDir& dir = dirOf(fTx);
    std::uint32_t base = fTx ? kTxCommBase : kRxCommBase;
    // Channel ids are dense in object order: when only 0x1400 and 0x1403 exist, they get channels
    // 0 and 1, so aChannelMap[3] = 1 and aObjectOfChannel[1] = 3.
    std::fill(std::begin(dir.aChannelMap), std::end(dir.aChannelMap), kNoChannel);
    std::uint32_t count = 0;
    for (std::uint32_t n = 0; n < kMaxPdoObjects; ++n)
    {
        std::uint8_t nodeId = 0;
        tPlkError ret = readValue(base + n, 1, &nodeId);
        // A missing object is not an error; it simply gets no channel.
        if (ret == kErrorObdIllegalPart || ret == kErrorObdIndexNotExist || ret == kErrorObdSubindexNotExist)
            continue;
        if (ret != kErrorOk)
            return ret;
        if (count >= kMaxPdoObjects)
            return fTx ? kErrorPdoTooManyTxPdos : kErrorPdoTooManyPdos;
        dir.aChannelMap[n] = static_cast<std::uint16_t>(count);
        dir.aObjectOfChannel[count] = static_cast<std::uint16_t>(n);
        ++count;
    }

    // The vectors are reallocated only when the channel count changes. After an allocation failure
    // both directions' storage is empty and channelCount is 0.
    if (count != dir.channelCount || dir.channels.size() != count)
    {
        try
        {
            dir.channels.assign(count, tPdoChannel{});
            dir.mapping.assign(std::size_t{count} * kMaxMappEntries, tPdoMappObject{});
        }
        catch (const std::bad_alloc&)
        {
            dir.channels.clear();
            dir.mapping.clear();
            dir.channelCount = 0;
            return kErrorPdoInitError;
        }
        dir.channelCount = count;
    }
    // Every channel starts free; configureDirection fills in the mapped ones.
    for (tPdoChannel& channel : dir.channels)
        channel = tPdoChannel{kPdoChannelFree, 0, 0, 0, 0};
    return kErrorOk;
}

tPlkError configureDirection(bool fTx, std::uint32_t* pBufSize)
{
    tPdoDir& dir = dirOf(fTx);
    std::uint32_t mappBase = fTx ? kTxMappBase : kRxMappBase;
    for (std::uint32_t channelId = 0; channelId < dir.channelCount; ++channelId)
    {
        std::uint32_t mappIndex = mappBase + dir.aObjectOfChannel[channelId];
        std::uint8_t count = 0;
        tPlkError ret = readValue(mappIndex, 0, &count);
        if (ret != kErrorOk)
            return ret;
        std::uint32_t abortCode = 0;
        // The abort code is dropped here because no SDO transfer is involved; only the error value
        // stops the configuration.
        ret = checkAndConfigurePdo(mappIndex, count, &abortCode);
        if (ret != kErrorOk)
            return ret;
    }
    *pBufSize = 0;
    // The buffer size is the sum of each used channel's end offset, not of its span, so leading
    // unmapped bytes are also reserved.
    for (const tPdoChannel& channel : dir.channels)
        if (channel.nodeId != kPdoChannelFree)
            *pBufSize += channel.nextChannelOffset;
    return kErrorOk;
}

tPlkError configureAllPdos(void)
{
    // Receive channels are assigned before transmit ones; any failure stops before the kernel
    // hears of either.
    tPlkError ret = assignChannels(false);
    if (ret == kErrorOk)
        ret = assignChannels(true);
    if (ret != kErrorOk)
        return ret;
    tPdoAllocationParam alloc{instance_l.rx.channelCount, instance_l.tx.channelCount};
    ret = pdoucal_postPdokChannelAlloc(&alloc);
    if (ret != kErrorOk)
        return ret;
    // The flag is set after the kernel has allocated the channels, so that checkAndConfigurePdo
    // can now post per-channel configuration.
    instance_l.fAllocated = true;

    std::uint32_t rxSize = 0;
    std::uint32_t txSize = 0;
    ret = configureDirection(false, &rxSize);
    if (ret == kErrorOk)
        ret = configureDirection(true, &txSize);
    if (ret != kErrorOk)
        return ret;
    // The kernel builds its buffers from the sizes first; pdoucal_initPdoMem then waits for that
    // memory to appear.
    ret = pdoucal_postSetupPdoBuffers(rxSize, txSize);
    if (ret != kErrorOk)
        return ret;
    return pdoucal_initPdoMem(rxSize, txSize);
}

template <typename Copy>
tPlkError copyChannels(bool fTx, Copy copy)
{
    if (target_lockMutex(instance_l.mutex) != 0)
        return kErrorIllegalInstance;
    tPlkError ret = kErrorOk;
    if (instance_l.fRunning)
    {
        tPdoDir& dir = dirOf(fTx);
        for (std::uint32_t channelId = 0; channelId < dir.channelCount; ++channelId)
        {
            const tPdoChannel& channel = dir.channels[channelId];
            // Free or empty channels are skipped. When several channels are copied, the value
            // returned is the result of the last copy.
            if (channel.nodeId == kPdoChannelFree || channel.nextChannelOffset <= channel.offset)
                continue;
            ret = copy(channelId, channel, &dir.mapping[std::size_t{channelId} * kMaxMappEntries]);
        }
    }
    target_unlockMutex(instance_l.mutex);
    return ret;
}

} // namespace

tPlkError pdou_init(void)
{
    // All state is reset, including the flags, so PDOs do not run until ResetConfiguration
    // succeeds.
    instance_l = tPdouInstance{};
    if (target_createMutex("/pdoMutex", &instance_l.mutex) != kErrorOk)
        return kErrorNoFreeInstance;
    instance_l.copyBuf.assign(kCopyBufSize, 0);
    std::fill(std::begin(instance_l.rx.aChannelMap), std::end(instance_l.rx.aChannelMap), kNoChannel);
    std::fill(std::begin(instance_l.tx.aChannelMap), std::end(instance_l.tx.aChannelMap), kNoChannel);
    tPlkError ret = pdoucal_init();
    // The instance counts as initialised even when pdoucal_init fails, so pdou_exit still releases
    // the mutex and buffer.
    instance_l.fInitialised = true;
    return ret;
}

tPlkError pdou_exit(void)
{
    if (!instance_l.fInitialised)
        return kErrorOk;
    // Running is cleared under the mutex before the mutex is destroyed, so a copy function that
    // holds it finishes first.
    setFlags(instance_l.fAllocated, false);
    target_destroyMutex(instance_l.mutex);
    instance_l.mutex = nullptr;
    instance_l.pfnPdoChangeCb = nullptr;
    instance_l.rx = tPdoDir{};
    instance_l.tx = tPdoDir{};
    instance_l.copyBuf.clear();
    pdoucal_cleanupPdoMem();
    instance_l.fInitialised = false;
    return pdoucal_exit();
}

tPlkError pdou_registerEventPdoChangeCb(tPdouCbEventPdoChange pfnCbEventPdoChange)
{
    instance_l.pfnPdoChangeCb = pfnCbEventPdoChange;
    return kErrorOk;
}

tPlkError pdou_cbNmtStateChange(tEventNmtStateChange nmtStateChange)
{
    switch (nmtStateChange.newNmtState)
    {
        case kNmtGsOff:
        case kNmtGsInitialising:
        case kNmtGsResetApplication:
        case kNmtGsResetCommunication:
            // Stopping clears both allocated and running; channels are reassigned at the next
            // ResetConfiguration.
            if (instance_l.fAllocated)
                setFlags(false, false);
            return kErrorOk;

        case kNmtGsResetConfiguration:
        {
            // PDOs are stopped during reconfiguration and run again only if every step succeeded;
            // a failure leaves them stopped.
            setFlags(false, false);
            tPlkError ret = configureAllPdos();
            if (ret == kErrorOk)
                setFlags(true, true);
            return ret;
        }

        default:
            return kErrorOk;
    }
}

tPlkError pdou_cbObdAccess(tObdCbParam* pParam)
{
    if (pParam == nullptr)
        return kErrorApiInvalidParam;
    pParam->abortCode = 0;
    // Only pre-writes are checked, so a refusal keeps the value out of the dictionary.
    if (pParam->obdEvent != kObdEvPreWrite)
        return kErrorOk;
    std::uint32_t index = pParam->index;
    std::uint32_t group = index & 0xFF00;
    if (group == kRxCommBase || group == kTxCommBase)
        return checkNotActive(index + (kRxMappBase - kRxCommBase), &pParam->abortCode);
    if (group != kRxMappBase && group != kTxMappBase)
        return kErrorOk;
    if (pParam->pArg == nullptr)
        return kErrorApiInvalidParam;

    if (pParam->subIndex == 0)
    {
        std::uint8_t count = *static_cast<const std::uint8_t*>(pParam->pArg);
        // Writing sub 0 applies the new count immediately; the entries already stored are checked
        // and posted.
        return checkAndConfigurePdo(index, count, &pParam->abortCode);
    }
    tPlkError ret = checkNotActive(index, &pParam->abortCode);
    if (ret != kErrorOk)
        return ret;
    std::uint64_t entry = 0;
    // The eight bytes of the pending mapping entry are read from the write argument.
    std::memcpy(&entry, pParam->pArg, sizeof(entry));
    if (entry == 0)
        return kErrorOk;
    tPdoMappObject object{};
    std::uint32_t end = 0;
    // The entry is only validated here; the result object is discarded, because the layout is
    // built when the count is written.
    return checkMappEntry(entry, isTx(index), &object, &end, &pParam->abortCode);
}

tPlkError pdou_copyRxPdoToPi(void)
{
    return copyChannels(false, [](unsigned channelId, const tPdoChannel& channel, const tPdoMappObject* pObjects) -> tPlkError {
        // Span example: offset 4 and nextChannelOffset 12 read 8 bytes, and an object at bit 64 is
        // taken from copyBuf[8 - 4] = copyBuf[4].
        std::uint32_t size = channel.nextChannelOffset - channel.offset;
        tPlkError ret = pdoucal_getRxPdo(channelId, instance_l.copyBuf.data(), size);
        if (ret != kErrorOk)
            return ret;
        for (std::uint32_t i = 0; i < channel.mappObjectCount; ++i)
            std::memcpy(pObjects[i].pVar, &instance_l.copyBuf[pObjects[i].bitOffset / 8 - channel.offset],
                        pObjects[i].byteLen);
        return kErrorOk;
    });
}

tPlkError pdou_copyTxPdoFromPi(void)
{
    return copyChannels(true, [](unsigned channelId, const tPdoChannel& channel, const tPdoMappObject* pObjects) -> tPlkError {
        std::uint32_t size = channel.nextChannelOffset - channel.offset;
        // The buffer is cleared so that unmapped gaps in the transmit span go out as zeros.
        std::memset(instance_l.copyBuf.data(), 0, size);
        for (std::uint32_t i = 0; i < channel.mappObjectCount; ++i)
            std::memcpy(&instance_l.copyBuf[pObjects[i].bitOffset / 8 - channel.offset], pObjects[i].pVar,
                        pObjects[i].byteLen);
        return pdoucal_setTxPdo(channelId, instance_l.copyBuf.data(), size);
    });
}
