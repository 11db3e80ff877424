// Object dictionary abstraction layer of the SDO server.
#include "stack/user/obdal.h"

#include <mutex>

#include "stack/user/obdu.h"

namespace
{

struct tObdAlInstance
{
    tObdAlUserObdAccessCb pfnUserObdAccess;
    tSdoObdFinishCb pfnPendingSdoFinish;   // non-null while an access waits for the application
    bool fUserObdAccessEnabled;
    bool fInitialized;
};

tObdAlInstance obdalInstance_l;
std::mutex obdalMutex_l;   // guards the instance; never held across a callback

tPlkError processUserAccess(tSdoObdConHdl* pSdoHdl, tSdoObdFinishCb pfnFinishSdoCb,
                            tObdAlAccessType accessType)
{
    tObdAlUserObdAccessCb pfnUserObdAccess = nullptr;
    {
        std::lock_guard<std::mutex> guard(obdalMutex_l);
        if (obdalInstance_l.pfnPendingSdoFinish != nullptr)
            return kErrorSdoChannelInUse;
        if (obdalInstance_l.pfnUserObdAccess == nullptr || !obdalInstance_l.fUserObdAccessEnabled)
            return kErrorObdIndexNotExist;
        pfnUserObdAccess = obdalInstance_l.pfnUserObdAccess;
    }

    tObdAlConHdl userHdl{};
    userHdl.accessTyp = accessType;
    userHdl.index = pSdoHdl->index;
    userHdl.subIndex = pSdoHdl->subIndex;
    userHdl.pSrcData = pSdoHdl->pSrcData;
    userHdl.pDstData = pSdoHdl->pDstData;
    userHdl.totalPendSize = pSdoHdl->totalPendSize;
    userHdl.accessSize = pSdoHdl->accessSize;
    userHdl.dataOffset = pSdoHdl->dataOffset;
    userHdl.sdoHdl = pSdoHdl->sdoHdl;
    userHdl.plkError = pSdoHdl->plkError;

    // Stored before the call: the application may finish from another thread
    // before the callback returns.
    {
        std::lock_guard<std::mutex> guard(obdalMutex_l);
        obdalInstance_l.pfnPendingSdoFinish = pfnFinishSdoCb;
    }
    const tPlkError ret = pfnUserObdAccess(&userHdl);
    if (accessType == kObdAlAccessTypeRead)
    {
        pSdoHdl->totalPendSize = userHdl.totalPendSize;
        pSdoHdl->accessSize = userHdl.accessSize;
    }
    if (ret != kErrorReject)
    {
        std::lock_guard<std::mutex> guard(obdalMutex_l);
        if (obdalInstance_l.pfnPendingSdoFinish == pfnFinishSdoCb)
            obdalInstance_l.pfnPendingSdoFinish = nullptr;
    }
    return ret;
}

tPlkError processSdo(tSdoObdConHdl* pSdoHdl, tSdoObdFinishCb pfnFinishSdoCb,
                     tObdAlAccessType accessType)
{
    const tPlkError ret = (accessType == kObdAlAccessTypeWrite) ? obdu_processWrite(pSdoHdl)
                                                                : obdu_processRead(pSdoHdl);
    if (ret != kErrorObdIndexNotExist || pfnFinishSdoCb == nullptr)
        return ret;
    return processUserAccess(pSdoHdl, pfnFinishSdoCb, accessType);
}

} // namespace

tPlkError obdal_init(tObdAlUserObdAccessCb pfnUserObdAccess)
{
    if (pfnUserObdAccess == nullptr)
        return kErrorInvalidInstanceParam;
    std::lock_guard<std::mutex> guard(obdalMutex_l);
    obdalInstance_l = tObdAlInstance{};
    obdalInstance_l.pfnUserObdAccess = pfnUserObdAccess;
    obdalInstance_l.fInitialized = true;
    return kErrorOk;
}

tPlkError obdal_exit(void)
{
    std::lock_guard<std::mutex> guard(obdalMutex_l);
    if (obdalInstance_l.fInitialized)
        obdalInstance_l = tObdAlInstance{};
    return kErrorOk;
}

tPlkError obdal_enableUserObdAccess(bool fEnable)
{
    std::lock_guard<std::mutex> guard(obdalMutex_l);
    if (!obdalInstance_l.fInitialized)
        return kErrorNoResource;
    obdalInstance_l.fUserObdAccessEnabled = fEnable;
    return kErrorOk;
}

tPlkError obdal_processSdoWrite(tSdoObdConHdl* pSdoHdl, tSdoObdFinishCb pfnFinishSdoCb)
{
    return processSdo(pSdoHdl, pfnFinishSdoCb, kObdAlAccessTypeWrite);
}

tPlkError obdal_processSdoRead(tSdoObdConHdl* pSdoHdl, tSdoObdFinishCb pfnFinishSdoCb)
{
    return processSdo(pSdoHdl, pfnFinishSdoCb, kObdAlAccessTypeRead);
}

tPlkError obdal_finishUserObdAccess(tObdAlConHdl* pUserObdConHdl)
{
    if (pUserObdConHdl == nullptr)
        return kErrorApiInvalidParam;
    tSdoObdFinishCb pfnFinish = nullptr;
    {
        std::lock_guard<std::mutex> guard(obdalMutex_l);
        if (pUserObdConHdl->fFinished != 0)
            return kErrorInvalidInstanceParam;
        if (obdalInstance_l.pfnPendingSdoFinish == nullptr)
            return kErrorInvalidOperation;
        pfnFinish = obdalInstance_l.pfnPendingSdoFinish;
        obdalInstance_l.pfnPendingSdoFinish = nullptr;
        pUserObdConHdl->fFinished = 1;
    }

    tSdoObdConHdl sdoHdl{};
    sdoHdl.index = pUserObdConHdl->index;
    sdoHdl.subIndex = pUserObdConHdl->subIndex;
    sdoHdl.pSrcData = pUserObdConHdl->pSrcData;
    sdoHdl.pDstData = pUserObdConHdl->pDstData;
    sdoHdl.totalPendSize = pUserObdConHdl->totalPendSize;
    sdoHdl.accessSize = pUserObdConHdl->accessSize;
    sdoHdl.dataOffset = pUserObdConHdl->dataOffset;
    sdoHdl.sdoHdl = pUserObdConHdl->sdoHdl;
    sdoHdl.plkError = pUserObdConHdl->plkError;
    return pfnFinish(&sdoHdl);
}
