// NMT requests of a CN: the CN asks the MN for an NMT command (ASnd service
// 3, NMTRequest). Used only when the local node is a CN.
#pragma once

#include <cstdint>

#include "stack/common/errordefs.h"
#include "stack/common/nmtdefs.h"

typedef tPlkError (*tNmtCnuCbCheckEvent)(tNmtEvent nmtEvent);

// Data of 1494 bytes or more does not fit an NMTRequest frame.
constexpr std::uint32_t kNmtCnuMaxRequestData = 1493;

tPlkError nmtcnu_init(unsigned int nodeId);
tPlkError nmtcnu_exit(void);
tPlkError nmtcnu_registerCheckEventCb(tNmtCnuCbCheckEvent pfnCbCheckEvent);
tPlkError nmtcnu_sendNmtRequest(unsigned int nodeId, tNmtCommand nmtCommand);
// kErrorNmtInvalidParam for more than kNmtCnuMaxRequestData bytes; else the
// frame (data + 20 bytes) goes to the DLL with NMT priority.
tPlkError nmtcnu_sendNmtRequestEx(unsigned int nodeId, tNmtCommand nmtCommand,
                                  const void* pNmtCommandData, std::uint32_t dataSize);
