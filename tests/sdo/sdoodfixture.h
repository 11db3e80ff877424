// Fixture of the server tests: the MN's object dictionary behind the command
// layer, and a frame-level peer with an open connection to it.
#pragma once

#include <gtest/gtest.h>

#include "sdorawclient.h"
#include "stack/user/obdal.h"
#include "stack/user/obdcreate.h"
#include "stack/user/obdu.h"
#include "stack/user/sdocom.h"

namespace sdotest
{

class SdoOdFixture : public ::testing::Test
{
protected:
    // Storage of 0x1F22/1, sized at each write as the configuration manager does.
    static inline std::uint8_t domain[4096];

    static tPlkError odCallback(tObdCbParam* pParam, std::uint32_t)
    {
        if (pParam->index == 0x1F22 && pParam->obdEvent == kObdEvWrStringDomain)
        {
            auto* pArg = static_cast<tObdVStringDomain*>(pParam->pArg);
            if (pArg->downloadSize > sizeof(domain))
                return kErrorObdOutOfMemory;
            pArg->pData = domain;
            pArg->objSize = pArg->downloadSize;
        }
        return kErrorOk;
    }

    void SetUp() override
    {
        Env::get().reset();
        ASSERT_EQ(obdcreate_initObd(&initParam), kErrorOk);
        ASSERT_EQ(obdu_init(&initParam, odCallback), kErrorOk);
        ASSERT_EQ(obdal_init([](tObdAlConHdl*) -> tPlkError { return kErrorOk; }), kErrorOk);
        ASSERT_EQ(sdocom_init(0, obdal_processSdoWrite, obdal_processSdoRead), kErrorOk);
        client.open();
    }
    void TearDown() override
    {
        sdocom_exit();
        obdal_exit();
        obdu_exit();
    }

    std::uint32_t cycle()
    {
        std::uint32_t value = 0;
        tObdSize size = sizeof(value);
        obdu_readEntry(0x1006, 0, &value, &size);
        return value;
    }

    tObdInitParam initParam{};
    RawClient client;
};

} // namespace sdotest
