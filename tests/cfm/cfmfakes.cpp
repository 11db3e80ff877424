/*
 * Replaces the stack's SDO command layer, error posting and ident lookup with functions that
 * record each call and answer from state the tests control. One connection flag and one pending
 * write are shared: sdocom_initTransferByIndex stores the write and sets fPending, and
 * completePending later fires its stored callback. sdocom_abortTransfer completes a pending write
 * at once as aborted, while sdocom_undefineConnection drops it without a callback. resetSdo clears
 * the SDO state between tests; setIdentStamp sets node 1's ident answer.
 */
#include "cfmfakes.h"

#include <cstdio>
#include <cstring>

#include "stack/user/api.h"
#include "stack/user/sdocom.h"

#include "stack/common/ami.h"
#include "stack/user/eventu.h"
#include "stack/user/identu.h"
#include "stack/user/sdocom.h"

namespace cfmtest
{

namespace
{

struct Pending
{
    // Copy of the last accepted transfer parameters; the data pointer is copied, not the bytes it
    // points to.
    tSdoComTransParamByIndex param;
};

Pending pending_l;
tIdentResponse ident_l;
bool fIdent_l = true;
// A second define while set still writes handle 7 but returns kErrorSdoComHandleExists.
bool fConnection_l = false;

// Two lowercase hex digits per byte, e.g. {0x34, 0x12} gives "3412"; buf holds two digits and the
// terminator.
std::string hex(const void* p, std::uint32_t size)
{
    std::string s;
    char buf[4];
    for (std::uint32_t i = 0; i < size; ++i)
    {
        std::snprintf(buf, sizeof(buf), "%02x", static_cast<const std::uint8_t*>(p)[i]);
        s += buf;
    }
    return s;
}

} // namespace

// Function-local static, so recorded errors persist across tests; resetSdo does not clear them.
std::vector<PostedError>& postedErrors()
{
    static std::vector<PostedError> errors;
    return errors;
}

SdoClient& sdo()
{
    static SdoClient client;
    return client;
}

void resetSdo()
{
    sdo() = SdoClient{};
    fConnection_l = false;
    pending_l = Pending{};
}

tPlkError completePending(std::uint32_t state, std::uint32_t abortCode)
{
    // Nothing pending returns kErrorInvalidOperation; the flag clears before the callback, so the
    // callback may start a new write.
    if (!sdo().fPending)
        return kErrorInvalidOperation;
    sdo().fPending = false;
    const tSdoComTransParamByIndex& p = pending_l.param;
    tSdoComFinished done{};
    done.sdoComConHdl = p.sdoComConHdl;
    done.sdoComConState = state;
    done.abortCode = abortCode;
    done.sdoAccessType = p.sdoAccessType;
    done.nodeId = 1;
    done.targetIndex = p.index;
    done.targetSubIndex = p.subindex;
    // Bytes count only on success, so an aborted four-byte write reports 0.
    done.transferredBytes = state == kSdoComTransferFinished ? p.dataSize : 0;
    done.pUserArg = p.pUserArg;
    return p.pfnSdoFinishedCb(&done);
}

tIdentResponse* identResponse()
{
    return fIdent_l ? &ident_l : nullptr;
}

void setIdentStamp(bool fPresent, std::uint32_t date, std::uint32_t time)
{
    fIdent_l = fPresent;
    ident_l = tIdentResponse{};
    ami_setUint32Le(&ident_l.verifyConfigurationDate, date);
    ami_setUint32Le(&ident_l.verifyConfigurationTime, time);
}

} // namespace cfmtest

using cfmtest::sdo;

tPlkError eventu_postError(tEventSource source, tPlkError error, std::size_t argSize, const void* pArg)
{
    const auto* pBytes = static_cast<const std::uint8_t*>(pArg);
    // Argument bytes beyond kEventErrorMaxArgSize are dropped.
    std::size_t size = argSize > kEventErrorMaxArgSize ? kEventErrorMaxArgSize : argSize;
    cfmtest::postedErrors().push_back({source, error, std::vector<std::uint8_t>(pBytes, pBytes + size)});
    return kErrorOk;
}

tPlkError identu_getIdentResponse(unsigned int nodeId, const tIdentResponse** ppIdentResponse)
{
    *ppIdentResponse = nodeId == 1 ? cfmtest::identResponse() : nullptr;
    return *ppIdentResponse != nullptr ? kErrorOk : kErrorInvalidOperation;
}

tPlkError sdocom_defineConnection(tSdoComConHdl* pSdoComConHdl, unsigned int targetNodeId, tSdoType protType)
{
    sdo().calls.push_back("define " + std::to_string(targetNodeId) + " type " + std::to_string(protType));
    *pSdoComConHdl = 7;
    if (cfmtest::fConnection_l)
        return kErrorSdoComHandleExists;
    cfmtest::fConnection_l = true;
    return kErrorOk;
}

tPlkError sdocom_initTransferByIndex(const tSdoComTransParamByIndex* p)
{
    char head[32];
    std::snprintf(head, sizeof(head), "write %04x/%u ", p->index, p->subindex);
    sdo().calls.push_back(head + cfmtest::hex(p->pData, p->dataSize));
    // Queued answers are consumed one per call; a non-ok one is returned after logging, and
    // nothing becomes pending.
    if (!sdo().initAnswers.empty())
    {
        tPlkError ret = sdo().initAnswers.front();
        sdo().initAnswers.erase(sdo().initAnswers.begin());
        if (ret != kErrorOk)
            return ret;
    }
    // Only writes on handle 7 are accepted.
    if (p->sdoComConHdl != 7 || p->sdoAccessType != kSdoAccessTypeWrite)
        return kErrorSdoComInvalidHandle;
    cfmtest::pending_l.param = *p;
    sdo().fPending = true;
    return kErrorOk;
}

tPlkError sdocom_abortTransfer(tSdoComConHdl, std::uint32_t abortCode)
{
    char line[32];
    std::snprintf(line, sizeof(line), "abort %08x", abortCode);
    sdo().calls.push_back(line);
    // The layer completes the aborted transfer at once.
    if (sdo().fPending)
        return cfmtest::completePending(kSdoComTransferTxAborted, abortCode);
    return kErrorOk;
}

tPlkError sdocom_undefineConnection(tSdoComConHdl)
{
    sdo().calls.push_back("undefine");
    cfmtest::fConnection_l = false;
    sdo().fPending = false;
    return kErrorOk;
}
