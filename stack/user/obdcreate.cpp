// Hands the MN's static object dictionary tables to the stack.
#include "stack/user/obdcreate.h"

#include "stack/user/objdict.h"

tPlkError obdcreate_initObd(tObdInitParam* pInitParam)
{
    if (pInitParam == nullptr)
        return kErrorOk;
    objdict_buildTables();
    *pInitParam = tObdInitParam{};
    pInitParam->pGenericPart = aObdTabGeneric_g;
    pInitParam->pManufacturerPart = aObdTabManufacturer_g;
    pInitParam->pDevicePart = aObdTabDevice_g;
    return kErrorOk;
}
