// The stack's services to an application once the stack is created: object
// access (the MN's own OD directly, other nodes by SDO), SDO connection
// control, node commands, the concise configuration, user events, ASnd
// sending and forwarding, PRes forwarding, process images and PDO exchange,
// sync and SoC time.
//
// Every function answers kErrorStackNotInitialized (334) while the stack is
// not created, unless its comment says otherwise; kErrorApiInvalidParam (322)
// for bad arguments. A read or write of another node starts an SDO transfer
// and answers kErrorTaskDeferred (320): its end comes as kPlkApiEventSdo on
// the user event thread (on the caller's thread for plk_abortSdo), carrying
// the handle and the caller's argument. While the configuration manager
// downloads to that node the answer is kErrorSdoChannelInUse (324): try again
// later.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stack/common/errordefs.h"
#include "stack/common/frame.h"
#include "stack/common/nmtdefs.h"
#include "stack/user/obdutypes.h"
#include "stack/user/timesyncu.h"

typedef std::uint32_t tSdoComConHdl;

// One object of plk_readMultipleObjects / plk_writeMultipleObjects; reads
// set dataSize to the bytes that arrived.
struct tPlkApiMultiObject
{
    std::uint32_t index;
    std::uint32_t subIndex;
    void* pData;
    std::uint32_t dataSize;
    std::uint32_t reserved;
};
static_assert(sizeof(tPlkApiMultiObject) == 24, "object list entry is 24 bytes");

// Which received ASnd frames of a service plk_setAsndForward hands over.
enum ePlkApiAsndFilter : std::uint32_t
{
    kPlkApiAsndFilterNone  = 0,
    kPlkApiAsndFilterLocal = 1,   // addressed to the MN or broadcast
    kPlkApiAsndFilterAny   = 2,
};
typedef ePlkApiAsndFilter tPlkApiAsndFilter;

// Not offered by this stack (plk_setupProcessImage).
constexpr tPlkError kErrorApiNotOffered = 0x14F;

extern "C" {

// SDO type 2 is ASnd.
tPlkError plk_readObject(tSdoComConHdl* pSdoComConHdl, unsigned int nodeId, unsigned int index,
                         unsigned int subIndex, void* pDstData, unsigned int* pSize, std::uint32_t sdoType,
                         void* pUserArg);
tPlkError plk_writeObject(tSdoComConHdl* pSdoComConHdl, unsigned int nodeId, unsigned int index,
                          unsigned int subIndex, const void* pSrcData, unsigned int size, std::uint32_t sdoType,
                          void* pUserArg);
// pMultiBuffer: room of at least 256 bytes for the request of a remote transfer.
tPlkError plk_readMultipleObjects(tSdoComConHdl* pSdoComConHdl, unsigned int nodeId,
                                  tPlkApiMultiObject* pObjects, unsigned int count, std::uint32_t sdoType,
                                  void* pMultiBuffer, unsigned int multiBufSize, unsigned int reserved,
                                  void* pUserArg);
tPlkError plk_writeMultipleObjects(tSdoComConHdl* pSdoComConHdl, unsigned int nodeId,
                                   tPlkApiMultiObject* pObjects, unsigned int count, std::uint32_t sdoType,
                                   void* pMultiBuffer, unsigned int multiBufSize, unsigned int reserved,
                                   void* pUserArg);
// The MN's own OD in host byte order.
tPlkError plk_readLocalObject(unsigned int index, unsigned int subIndex, void* pDstData, unsigned int* pSize);
tPlkError plk_writeLocalObject(unsigned int index, unsigned int subIndex, const void* pSrcData, unsigned int size);
// Links a variable (count entries of entrySize bytes, 0: the OD's size) to
// the by-reference sub-indices from firstSubIndex on.
tPlkError plk_linkObject(unsigned int index, void* pVar, unsigned int* pVarEntries, tObdSize* pEntrySize,
                         unsigned int firstSubIndex);
tPlkError plk_enableUserObdAccess(bool fEnable);
// No created check.
tPlkError plk_finishUserObdAccess(tObdAlConHdl* pUserObdConHdl);

tPlkError plk_freeSdoChannel(tSdoComConHdl sdoComConHdl);
tPlkError plk_abortSdo(tSdoComConHdl sdoComConHdl, std::uint32_t abortCode);

tPlkError plk_triggerMnStateChange(unsigned int nodeId, tNmtNodeCommand nodeCommand);
// The buffer is used at every ResetCommunication; keep it alive while the
// stack lives. Set it again after each plk_create.
tPlkError plk_setCdcBuffer(const std::uint8_t* pCdc, std::uint32_t cdcSize);
tPlkError plk_setCdcFilename(const char* pCdcFilename);
// Not offered: 322 while created.
tPlkError plk_setOdArchivePath(const char* pBackupPath);
// Comes back as kPlkApiEventUserDef on the user event thread.
tPlkError plk_postUserEvent(std::uint32_t userArg);

// payload starts with the ASnd service ID.
tPlkError plk_sendAsndFrame(std::uint8_t dstNodeId, const std::uint8_t* pAsndPayload, std::size_t payloadSize);
// Only POWERLINK frames are sent: never succeeds. No created check.
tPlkError plk_sendEthFrame(const tPlkFrame* pFrame, std::uint32_t frameSize);
tPlkError plk_setAsndForward(std::uint8_t serviceId, tPlkApiAsndFilter filterType);
// Not offered: 1.
tPlkError plk_setNonPlkForward(bool fEnable);
// The node's next PRes comes as kPlkApiEventReceivedPres. No created check.
tPlkError plk_triggerPresForward(unsigned int nodeId);

tPlkError plk_allocProcessImage(unsigned int sizeProcessImageIn, unsigned int sizeProcessImageOut);
tPlkError plk_freeProcessImage(void);
tPlkError plk_linkProcessImageObject(unsigned int objIndex, unsigned int firstSubIndex, unsigned int offsetPI,
                                     bool fOutputPI, tObdSize entrySize, unsigned int* pVarEntries);
void* plk_getProcessImageIn(void);
void* plk_getProcessImageOut(void);
tPlkError plk_exchangeProcessImageIn(void);
tPlkError plk_exchangeProcessImageOut(void);
tPlkError plk_exchangeAppPdoIn(void);
tPlkError plk_exchangeAppPdoOut(void);
tPlkError plk_setupProcessImage(void);
tPlkError plk_waitSyncEvent(std::uint32_t timeout);
// No created check.
tPlkError plk_getSocTime(tPlkApiSocTimeInfo* pTimeInfo);

} // extern "C"
