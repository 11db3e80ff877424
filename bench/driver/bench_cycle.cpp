// Cycle jitter on the wire: SoC-to-SoC intervals captured on the device's end
// of a veth pair, for several cycle times; plus the CPU time the driver's and
// timers' threads use meanwhile. With DROP=1 a transmit hook suppresses
// every SoA, so each cycle parks a frame for the delay thread to complete.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/cyclestats.h"
#include "stack/os/edrv.h"
#include "stack/os/edrvcyclic.h"
#include "stack/os/edrvraw.h"
#include "stack/os/hrestimer.h"
#include "support/nettest.h"

namespace {

// The transmit list the cyclic driver gets each cycle: SoC, SoA and a null entry that ends it.
// runOne fills it and cbSync resubmits it.
std::vector<tTxFrameBuffer*> g_list;
int g_errors = 0;

// Registered as the sync handler, it hands back the same list at every sync, so each cycle sends
// the same SoC and SoA. The size passed counts the null entry.
tPlkError cbSync(void)
{
    edrvcyclic_setNextTxBufferList(g_list.data(), static_cast<std::uint32_t>(g_list.size()));
    return kErrorOk;
}

// Counts each error the cyclic driver reports. runOne resets the count before starting, and it is
// printed as the errors column.
tPlkError cbError(tPlkError, tTxFrameBuffer*)
{
    ++g_errors;
    return kErrorOk;
}

tPlkError cbTxDone(tTxFrameBuffer*)
{
    return kErrorOk;
}

// Byte 14 is the message type. makeFrame gives the SoA type 5, so this hook drops only SoAs and
// lets every other frame through.
int dropSoa(tPlkFrame* pFrame, void*)
{
    return reinterpret_cast<const std::uint8_t*>(pFrame)[14] == 5 ? kEdrvRawDrop : kEdrvRawSend;
}

// Builds a multicast frame whose destination ends in `lastMacByte` (1 for SoC, 3 for SoA) and
// whose source is the driver's own MAC. It sets EtherType 0x88AB and the message type at byte 14.
// It returns false, leaving no frame, if the driver cannot allocate a buffer.
bool makeFrame(tTxFrameBuffer& buffer, std::uint8_t msgType, std::uint32_t size, std::uint8_t lastMacByte)
{
    buffer = tTxFrameBuffer{};
    buffer.txFrameSize = size;
    buffer.pfnTxHandler = cbTxDone;
    if (edrv_allocTxBuffer(&buffer) != kErrorOk)
        return false;
    const std::uint8_t dst[6] = {0x01, 0x11, 0x1E, 0x00, 0x00, lastMacByte};
    std::memcpy(buffer.pBuffer, dst, 6);
    std::memcpy(buffer.pBuffer + 6, edrv_getMacAddr(), 6);
    buffer.pBuffer[12] = 0x88;
    buffer.pBuffer[13] = 0xAB;
    buffer.pBuffer[14] = msgType;
    buffer.pBuffer[15] = 255;
    buffer.pBuffer[16] = 240;
    return true;
}

// RUSAGE_SELF sums user and system time over all threads of this process, so the driver's and
// timers' threads are included.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

bool runOne(int cycleMs, int cycles)
{
    testsupport::TestNet net("drvb");
    if (!net.ok())
    {
        std::fprintf(stderr, "test network: %s\n", net.error().c_str());
        return false;
    }
    // The capture starts before the driver does, so the first SoCs are on the file.
    testsupport::Capture capture(net.cnIf(), net.dir() + "/cn.pcapng", net.name());
    if (!capture.ok())
    {
        std::fprintf(stderr, "capture: %s\n", capture.error().c_str());
        return false;
    }
    tEdrvStartParam param{};
    std::string ifName = net.mnIf();
    param.pDevName = ifName.c_str();
    // A failed init returns false without a message, and main then exits with 1.
    if (edrv_init(&param) != kErrorOk || hrestimer_init() != kErrorOk || edrvcyclic_init() != kErrorOk)
        return false;

    const char* drop = std::getenv("DROP");
    if (drop != nullptr && std::atoi(drop) != 0)
    {
        edrv_raw_setfilter(kEdrvRawFilterSoa);
        edrv_raw_attach(nullptr, dropSoa, nullptr);
    }

    tTxFrameBuffer soc;
    tTxFrameBuffer soa;
    makeFrame(soc, 1, 36, 1);
    makeFrame(soa, 5, 54, 3);
    // The null entry ends the list; the maximum list size set below is 3 to match.
    g_list = {&soc, &soa, nullptr};
    g_errors = 0;
    edrvcyclic_regSyncHandler(cbSync);
    edrvcyclic_regErrorHandler(cbError);
    edrvcyclic_setMaxTxBufferListSize(3);
    // The cycle time is given in microseconds: 10 ms becomes 10000.
    edrvcyclic_setCycleTime(static_cast<std::uint32_t>(cycleMs) * 1000);

    double cpuBefore = cpuSeconds();
    auto wallBefore = std::chrono::steady_clock::now();
    edrvcyclic_startCycle(true);
    edrvcyclic_setNextTxBufferList(g_list.data(), 3);
    // The sleep covers three cycles more than asked: 2000 cycles at 1 ms sleeps 2003 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(cycleMs) * (cycles + 3)));
    edrvcyclic_stopCycle(false);
    double cpu = cpuSeconds() - cpuBefore;
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();

    hrestimer_exit();
    edrvcyclic_exit();
    edrv_exit();
    edrv_freeTxBuffer(&soc);
    edrv_freeTxBuffer(&soa);
    // This pause lets the last frames reach the capture file before it is stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    capture.stop();

    std::vector<double> times = cyclestats::socTimes(capture.file());
    if (times.size() < 2)
    {
        std::fprintf(stderr, "no cycle captured\n");
        return false;
    }
    // The cycle is given in seconds: 2 ms becomes 0.002.
    const cyclestats::Figures f = cyclestats::judge(times, cycleMs / 1000.0);
    // CPU ms is the process's CPU seconds times 1000. The percentage is CPU over wall time, so
    // 0.05 s over 2.0 s prints 2.50 %.
    std::printf("| %5d ms | %6zu | %10.1f | %10.1f | %10.1f | %6ld | %5ld | %6d | %8.1f | %5.2f %% |\n", cycleMs,
                f.intervals, f.median, f.p99, f.max, f.missed, f.extra, g_errors, cpu * 1000, 100 * cpu / wall);
    std::fflush(stdout);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // Root is needed for network namespaces and raw sockets.
    if (geteuid() != 0)
    {
        std::fprintf(stderr, "driver_cycle_bench needs root (network namespaces, raw sockets)\n");
        return 2;
    }
    std::vector<int> cycleTimes;
    for (int i = 1; i < argc; ++i)
        cycleTimes.push_back(std::atoi(argv[i]));
    if (cycleTimes.empty())
        cycleTimes = {1, 2, 10, 40};
    const char* count = std::getenv("CYCLES");
    // CYCLES sets the number of cycles; 2000 when it is unset.
    int cycles = count != nullptr ? std::atoi(count) : 2000;

    std::printf("| cycle    | cycles | median µs  | p99 µs     | max µs     | missed | extra | errors | CPU ms   | CPU     |\n");
    std::printf("|----------|--------|------------|------------|------------|--------|-------|--------|----------|---------|\n");
    // A non-positive cycle time or a failed run stops everything with 1, keeping the rows already
    // printed.
    for (int cycleMs : cycleTimes)
        if (cycleMs <= 0 || !runOne(cycleMs, cycles))
            return 1;
    return 0;
}
