// Object dictionary abstraction layer of the SDO server.
#include "stack/user/obdal.h"

#include <mutex>

#include "stack/user/obdu.h"

namespace
{

// One instance per process; every field is read and written only under obdalMutex_l.
struct tObdAlInstance
{
    // Set once by obdal_init; a null value there is refused, so this is non-null after a
    // successful init.
    tObdAlUserObdAccessCb pfnUserObdAccess;
    tSdoObdFinishCb pfnPendingSdoFinish;   // non-null while an access waits for the application
    bool fUserObdAccessEnabled;
    bool fInitialized;
};

tObdAlInstance obdalInstance_l;
std::mutex obdalMutex_l;   // guards the instance; never held across a callback

// The SDO server's record and the application's record share these fields.
template <typename From, typename To>
void copyAccessFields(const From& from, To* pTo)
{
    pTo->index = from.index;
    pTo->subIndex = from.subIndex;
    pTo->pSrcData = from.pSrcData;
    pTo->pDstData = from.pDstData;
    pTo->totalPendSize = from.totalPendSize;
    pTo->accessSize = from.accessSize;
    pTo->dataOffset = from.dataOffset;
    pTo->sdoHdl = from.sdoHdl;
    pTo->plkError = from.plkError;
}

tPlkError processUserAccess(tSdoObdConHdl* pSdoHdl, tSdoObdFinishCb pfnFinishSdoCb,
                            tObdAlAccessType accessType)
{
    tObdAlUserObdAccessCb pfnUserObdAccess = nullptr;
    {
        std::lock_guard<std::mutex> guard(obdalMutex_l);
        // Only one application access may wait at a time; a second one is refused until the first
        // is finished.
        if (obdalInstance_l.pfnPendingSdoFinish != nullptr)
            return kErrorSdoChannelInUse;
        // When forwarding is off the SDO server sees the same result as for a missing object.
        if (obdalInstance_l.pfnUserObdAccess == nullptr || !obdalInstance_l.fUserObdAccessEnabled)
            return kErrorObdIndexNotExist;
        pfnUserObdAccess = obdalInstance_l.pfnUserObdAccess;
    }

    tObdAlConHdl userHdl{};
    userHdl.accessTyp = accessType;
    // The application works on its own copy; the SDO record is updated back only for read sizes
    // below.
    copyAccessFields(*pSdoHdl, &userHdl);

    // Stored before the call: the application may finish from another thread
    // before the callback returns.
    {
        std::lock_guard<std::mutex> guard(obdalMutex_l);
        obdalInstance_l.pfnPendingSdoFinish = pfnFinishSdoCb;
    }
    const tPlkError ret = pfnUserObdAccess(&userHdl);
    if (accessType == kObdAlAccessTypeRead)
    {
        // For reads the application reports how many bytes it supplies, which the SDO server needs
        // to frame the response.
        pSdoHdl->totalPendSize = userHdl.totalPendSize;
        pSdoHdl->accessSize = userHdl.accessSize;
    }
    // kErrorReject means the application will answer later through obdal_finishUserObdAccess, so
    // the pending finish callback is kept. Any other result clears it, but only if it is still
    // this access's callback and a concurrent finish has not already taken it.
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
    // Only an object missing from the OD, with a finish callback given, is forwarded to the
    // application; all other results go back unchanged.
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
    // Before a successful init the instance is already zero, so exit then changes nothing.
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
        // A handle already finished is refused, so the SDO server's finish callback runs at most
        // once per access.
        if (pUserObdConHdl->fFinished != 0)
            return kErrorInvalidInstanceParam;
        if (obdalInstance_l.pfnPendingSdoFinish == nullptr)
            return kErrorInvalidOperation;
        pfnFinish = obdalInstance_l.pfnPendingSdoFinish;
        // The pending callback is taken and cleared under the lock but invoked after it is
        // released, keeping the lock free across callbacks.
        obdalInstance_l.pfnPendingSdoFinish = nullptr;
        pUserObdConHdl->fFinished = 1;
    }

    tSdoObdConHdl sdoHdl{};
    // Rebuilds an SDO record from the application's final values; fields copyAccessFields does not
    // cover stay zero.
    copyAccessFields(*pUserObdConHdl, &sdoHdl);
    return pfnFinish(&sdoHdl);
}
