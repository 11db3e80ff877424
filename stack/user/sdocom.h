// SDO command layer: object reads and writes over sequence-layer connections.
//
// The client turns a read or write of another node's object into command
// frames (expedited up to 252 data bytes, segmented above) and reports the
// end of each transfer with one completion record. The server answers other
// nodes' requests from the local object dictionary. Both share one table of
// connection records and the sequence layer's lock (sdolock.h); completion
// callbacks run inside that lock, so they may start the next transfer.
//
// The layer is reached through a table of eight operations: the standard
// one, or a dummy whose operations do nothing (SDO stack types 16 and 32).
#pragma once

#include <cstddef>
#include <cstdint>

#include "stack/common/errordefs.h"
#include "stack/common/sdodefs.h"
#include "stack/user/obdutypes.h"
#include "stack/user/sdoseq.h"

typedef std::uint32_t tSdoComConHdl;

constexpr unsigned kSdoComMaxConnections = 100;
constexpr std::uint32_t kSdoComMaxSegmentSize = 256;      // payload of one command frame
constexpr std::uint32_t kSdoComMaxExpeditedWrite = 252;   // data bytes of an expedited write
constexpr std::uint32_t kSdoComMaxReadMultiple = 64;
constexpr std::uint32_t kSdoComMinMultiBuffer = 256;

// Command ids.
enum eSdoServiceType : std::uint8_t
{
    kSdoServiceNil                    = 0x00,
    kSdoServiceWriteByIndex           = 0x01,
    kSdoServiceReadByIndex            = 0x02,
    kSdoServiceWriteMultiParamByIndex = 0x31,
    kSdoServiceReadMultiParamByIndex  = 0x32,
};

enum eSdoAccessType : std::uint32_t
{
    kSdoAccessTypeRead          = 0,
    kSdoAccessTypeWrite         = 1,
    kSdoAccessTypeWriteMultiple = 2,
    kSdoAccessTypeReadMultiple  = 3,
};
typedef eSdoAccessType tSdoAccessType;

// Completion of a transfer: ten fields, the user argument pointer-sized.
struct tSdoComFinished
{
    tSdoComConHdl sdoComConHdl;
    std::uint32_t sdoComConState;   // tSdoComConState
    std::uint32_t abortCode;
    std::uint32_t sdoAccessType;    // tSdoAccessType
    std::uint32_t nodeId;
    std::uint32_t targetIndex;
    std::uint32_t targetSubIndex;
    std::uint32_t transferredBytes; // data bytes only
    std::uint32_t objectCount;      // objects of a multiple-object transfer, else 0
    void* pUserArg;
};
static_assert(sizeof(tSdoComFinished) == 48, "completion record is 48 bytes");
static_assert(offsetof(tSdoComFinished, objectCount) == 32, "object count at 32");
static_assert(offsetof(tSdoComFinished, pUserArg) == 40, "user argument at 40");

typedef tPlkError (*tSdoFinishedCb)(const tSdoComFinished* pSdoComFinished);

// One object of a multiple-object transfer. Reads set dataSize to the bytes
// that arrived.
struct tSdoMultiAccEntry
{
    std::uint32_t index;
    std::uint32_t subIndex;
    void* pData;
    std::uint32_t dataSize;
    std::uint32_t reserved;
};
static_assert(sizeof(tSdoMultiAccEntry) == 24, "object list entry is 24 bytes");

// What a transfer is to do.
struct tSdoComTransParamByIndex
{
    tSdoComConHdl sdoComConHdl;
    std::uint16_t index;
    std::uint16_t subindex;                 // low byte used
    void* pData;
    std::uint32_t dataSize;
    std::uint32_t reserved;                 // 0
    std::uint32_t sdoAccessType;            // tSdoAccessType
    tSdoFinishedCb pfnSdoFinishedCb;
    tSdoMultiAccEntry* pMultiObjList;
    std::uint32_t multiObjCount;
    void* pMultiBuffer;                     // request buffer of the multiple forms
    std::uint32_t multiBufSize;             // at least 256
    void* pUserArg;
};
static_assert(sizeof(tSdoComTransParamByIndex) == 80, "transfer parameters are 80 bytes");

// The server's access to the local object dictionary.
typedef tPlkError (*tSdoComObdWriteCb)(tSdoObdConHdl* pSdoHdl, tSdoObdFinishCb pfnFinishSdoCb);
typedef tPlkError (*tSdoComObdReadCb)(tSdoObdConHdl* pSdoHdl, tSdoObdFinishCb pfnFinishSdoCb);

constexpr std::uint8_t kSdoStackTypeDummyA = 16;
constexpr std::uint8_t kSdoStackTypeDummyB = 32;

// Stack types 16 and 32 select the dummy layer, any other the standard one.
tPlkError sdocom_init(std::uint8_t sdoStackType, tSdoComObdWriteCb pfnObdWrite,
                      tSdoComObdReadCb pfnObdRead);
tPlkError sdocom_exit(void);
tPlkError sdocom_defineConnection(tSdoComConHdl* pSdoComConHdl, unsigned int targetNodeId,
                                  tSdoType protType);
tPlkError sdocom_initTransferByIndex(const tSdoComTransParamByIndex* pSdoComTransParam);
tPlkError sdocom_undefineConnection(tSdoComConHdl sdoComConHdl);
tPlkError sdocom_getState(tSdoComConHdl sdoComConHdl, tSdoComFinished* pSdoComFinished);
unsigned int sdocom_getNodeId(tSdoComConHdl sdoComConHdl);
tPlkError sdocom_abortTransfer(tSdoComConHdl sdoComConHdl, std::uint32_t abortCode);

// The operations of one implementation, in this order.
struct tSdoComFunctions
{
    tPlkError (*pfnInit)(tSdoComObdWriteCb pfnObdWrite, tSdoComObdReadCb pfnObdRead);
    tPlkError (*pfnExit)(void);
    tPlkError (*pfnDefineCon)(tSdoComConHdl* pSdoComConHdl, unsigned int targetNodeId,
                              tSdoType protType);
    tPlkError (*pfnTransByIdx)(const tSdoComTransParamByIndex* pSdoComTransParam);
    tPlkError (*pfnUndefineCon)(tSdoComConHdl sdoComConHdl);
    tPlkError (*pfnGetState)(tSdoComConHdl sdoComConHdl, tSdoComFinished* pSdoComFinished);
    unsigned int (*pfnGetNodeId)(tSdoComConHdl sdoComConHdl);
    tPlkError (*pfnSdoAbort)(tSdoComConHdl sdoComConHdl, std::uint32_t abortCode);
};

const tSdoComFunctions* sdocomstandard_getInterface(void);
const tSdoComFunctions* sdocomdummy_getInterface(void);
