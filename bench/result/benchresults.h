// The 500 results both report benchmarks write and read: every result class,
// each result with errors and descriptions, the SDO ones with failed OD
// entries, as a long run of the object-dictionary tests leaves them.
#pragma once

#include "result/protocolresults.h"
#include "result/resultclasses.h"
#include "result/testresultlist.h"

inline constexpr int kBenchResults = 500;

inline void FillBenchResults(Quarvel::TestResultList& list)
{
    using namespace Quarvel;
    for (int i = 0; i < kBenchResults; ++i)
    {
        const std::uint32_t type = static_cast<std::uint32_t>(i % 7);
        auto r = TestResultList::CreateTestResult(type, "Testcase_3_2_9_T1", "Read");
        r->SetState(COMPLETED);
        if (auto* sdo = dynamic_cast<SdoTransferResult*>(r.get()))
        {
            for (int e = 0; e < 4; ++e)
            {
                FailedOdEntry entry;
                entry.index = static_cast<std::uint16_t>(0x1000 + e);
                entry.subIndex = static_cast<std::uint8_t>(i);
                entry.highLimit = 0xFFFFFFFFu;
                entry.valueOnDevice = "0000ffff";
                entry.sdoAbortCode = 0x06090011;
                sdo->GetAddError("E3_2_9_T1_F8")->AddOdEntry(entry, WARN, ERR_TC_3_2_9_T1_F8);
            }
        }
        ErrorDescription* d = r->AddError("E3_2_1_T1_F2")->Add(FATAL, ERR_TC_3_2_1_T1_Fxn);
        d->SetArgument("{0}", "mtu");
        d->SetArgument("{1}", "300");
        d->SetArgument("{3}", "12c");
        r->AddError("E3_2_1_T1_F4")->Add(WARN, "short", "long\ntext");
        r->FinishResult(COMPLETED);
        list.AddResult(std::move(r));
    }
}
