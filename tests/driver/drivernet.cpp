// Fixture for the driver's end-to-end tests (see drivernet.h).

#include "drivernet.h"

#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>

#include "stack/os/edrvraw.h"

namespace drivertest {

namespace {

// A single record shared by the driver's threads, which write through the callbacks, and the test
// thread, which reads; all access goes through its lock.
FakeDll g_fakeDll;

int fakeRx(tRxFrameBuffer* pRxBuffer)
{
    // While holdRx is set, the receive callback keeps the driver's thread inside it, and rxHeld
    // shows it got there.
    while (g_fakeDll.holdRx)
    {
        g_fakeDll.rxHeld = true;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    std::lock_guard<std::mutex> guard(g_fakeDll.lock);
    // Bytes and wire time are appended together, so received and receivedWireNs stay
    // index-aligned.
    g_fakeDll.received.emplace_back(pRxBuffer->pBuffer, pRxBuffer->pBuffer + pRxBuffer->rxFrameSize);
    g_fakeDll.receivedWireNs.push_back(pRxBuffer->wireTimeNs);
    return 0;
}

Bytes parseMac(const std::string& text)
{
    Bytes mac(6, 0);
    unsigned int b[6] = {};
    // Text that does not parse as six hex fields leaves six zero bytes; "02:00:00:00:00:f0" gives
    // 0x02 through 0xF0.
    if (std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) == 6)
        for (int i = 0; i < 6; ++i)
            mac[i] = static_cast<std::uint8_t>(b[i]);
    return mac;
}

}  // namespace

FakeDll& fakeDll()
{
    return g_fakeDll;
}

tPlkError fakeTxDone(tTxFrameBuffer* pBuffer)
{
    std::lock_guard<std::mutex> guard(g_fakeDll.lock);
    // Keeps every completion time per buffer and only the latest wire time.
    g_fakeDll.completions[pBuffer].push_back(Clock::now());
    g_fakeDll.lastCompletionWireNs[pBuffer] = pBuffer->wireTimeNs;
    return kErrorOk;
}

std::size_t FakeDll::receivedCount()
{
    std::lock_guard<std::mutex> guard(lock);
    return received.size();
}

std::size_t FakeDll::completionCount(tTxFrameBuffer* pBuffer)
{
    std::lock_guard<std::mutex> guard(lock);
    auto it = completions.find(pBuffer);
    return it == completions.end() ? 0 : it->second.size();
}

bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit)
{
    auto end = Clock::now() + limit;
    // Polls every 200 µs; returns false only when the limit has passed and the predicate is still
    // false.
    while (!pred())
    {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

std::vector<WireFrame> wireFrames(const std::string& file)
{
    std::string out;
    // tshark prints six tab-separated fields per frame of that Ethernet type, taking the first
    // occurrence of each field.
    testsupport::runCommand({"tshark", "-r", file, "-Y", "eth.type == 0x88ab", "-T", "fields", "-E", "separator=/t",
                             "-E", "occurrence=f", "-e", "frame.len", "-e", "eth.src", "-e", "eth.dst", "-e",
                             "epl.mtyp", "-e", "epl.dest", "-e", "frame.time_epoch"},
                            &out);
    std::vector<WireFrame> frames;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line))
    {
        std::vector<std::string> cells;
        std::istringstream cellStream(line);
        std::string cell;
        while (std::getline(cellStream, cell, '\t'))
            cells.push_back(cell);
        // tshark's warnings share the pipe; they have no tabs.
        if (cells.size() != 6)
            continue;
        // A time field that is not a number makes std::stod throw.
        frames.push_back({cells[0], cells[1], cells[2], cells[3], cells[4], std::stod(cells[5])});
    }
    return frames;
}

// A packet socket belongs to the namespace of the thread that creates it, so
// a short-lived thread enters the peer's namespace to open it.
PeerLink::PeerLink(const std::string& netns, const std::string& iface)
{
    // The lambda captures by reference, which is valid because the thread is joined before the
    // constructor returns; only this thread switches namespace.
    std::thread opener([&] {
        int nsFd = open(("/var/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
        if (nsFd < 0)
            return;
        bool entered = setns(nsFd, CLONE_NEWNET) == 0;
        close(nsFd);
        unsigned int ifIndex = if_nametoindex(iface.c_str());
        if (!entered || ifIndex == 0)
            return;
        int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
        sockaddr_ll addr{};
        addr.sll_family = AF_PACKET;
        addr.sll_ifindex = static_cast<int>(ifIndex);
        // The socket is bound to the interface index, and closed again if binding fails.
        if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0)
            fd_ = fd;
        else if (fd >= 0)
            close(fd);
    });
    opener.join();
}

PeerLink::~PeerLink()
{
    if (fd_ >= 0)
        close(fd_);
}

bool PeerLink::send(const Bytes& frame)
{
    // True only when the whole frame went out in one send.
    return ::send(fd_, frame.data(), frame.size(), 0) == static_cast<ssize_t>(frame.size());
}

void DriverNet::SetUp()
{
    QUARVEL_REQUIRE_ROOT();
    {
        // Results of earlier tests are cleared under the lock, before any driver thread starts.
        std::lock_guard<std::mutex> guard(g_fakeDll.lock);
        g_fakeDll.received.clear();
        g_fakeDll.receivedWireNs.clear();
        g_fakeDll.completions.clear();
        g_fakeDll.lastCompletionWireNs.clear();
        g_fakeDll.holdRx = false;
        g_fakeDll.rxHeld = false;
    }
    // Order: network, capture on the CN interface, peer socket in the namespace, then the driver
    // on the MN interface.
    net_ = std::make_unique<testsupport::TestNet>("drv");
    ASSERT_TRUE(net_->ok()) << net_->error();
    cnMac_ = parseMac(net_->cnMac());
    capture_ = std::make_unique<testsupport::Capture>(net_->cnIf(), net_->dir() + "/cn.pcapng", net_->name());
    ASSERT_TRUE(capture_->ok()) << capture_->error();
    peer_ = std::make_unique<PeerLink>(net_->name(), net_->cnIf());
    ASSERT_TRUE(peer_->ok());

    reopenDriver();
}

void DriverNet::reopenDriver()
{
    // A running driver is closed before edrv_init starts it again with fakeRx as the receive
    // callback.
    if (driverUp_)
        edrv_exit();
    driverUp_ = false;
    tEdrvStartParam param{};
    param.pfnRxHandler = fakeRx;
    std::string ifName = net_->mnIf();
    param.pDevName = ifName.c_str();
    ASSERT_EQ(edrv_init(&param), kErrorOk);
    driverUp_ = true;
    edrv_raw_reset_dummy_frame();
    edrv_frmcnt_reset();
}

void DriverNet::TearDown()
{
    if (driverUp_)
        edrv_exit();
    for (auto& pBuffer : buffers_)
        edrv_freeTxBuffer(pBuffer.get());
    buffers_.clear();
    if (capture_)
        capture_->stop();
}

tTxFrameBuffer* DriverNet::makeFrame(std::uint8_t msgType, std::uint32_t size, std::uint8_t destNode)
{
    // Indexed by message type; entries 0, 2 and 3 are all zero, type 3 uses the CN's MAC instead,
    // and types of 7 or more fall back to entry 0.
    static const std::uint8_t multicast[7][6] = {
        {}, {0x01, 0x11, 0x1E, 0, 0, 1}, {}, {}, {0x01, 0x11, 0x1E, 0, 0, 2}, {0x01, 0x11, 0x1E, 0, 0, 3},
        {0x01, 0x11, 0x1E, 0, 0, 4},
    };
    buffers_.push_back(std::make_unique<tTxFrameBuffer>());
    tTxFrameBuffer* pBuffer = buffers_.back().get();
    pBuffer->txFrameSize = size;
    pBuffer->pfnTxHandler = fakeTxDone;
    // On allocation failure the buffer comes back without frame data, still owned by buffers_.
    if (edrv_allocTxBuffer(pBuffer) != kErrorOk)
        return pBuffer;
    std::uint8_t* p = pBuffer->pBuffer;
    std::memcpy(p, msgType == 3 ? cnMac_.data() : multicast[msgType < 7 ? msgType : 0], 6);
    std::memcpy(p + 6, edrv_getMacAddr(), 6);
    p[12] = 0x88;
    p[13] = 0xAB;
    p[14] = msgType;
    p[15] = destNode;
    // Source node 240, the MN's node ID.
    p[16] = 240;
    if (msgType == 5)
        p[22] = 0x20;
    return pBuffer;
}

Bytes DriverNet::peerFrame(std::uint16_t etherType, std::uint8_t msgType, std::size_t size)
{
    // Each field is written only if the frame is long enough; e.g. size 10 holds just the
    // destination MAC.
    Bytes frame(size, 0);
    const std::uint8_t* pMn = edrv_getMacAddr();
    std::memcpy(frame.data(), pMn, std::min<std::size_t>(6, size));
    if (size >= 12)
        std::memcpy(frame.data() + 6, cnMac_.data(), 6);
    if (size >= 14)
    {
        frame[12] = static_cast<std::uint8_t>(etherType >> 8);
        frame[13] = static_cast<std::uint8_t>(etherType);
    }
    if (size >= 17)
    {
        frame[14] = msgType;
        frame[15] = 240;
        frame[16] = 1;
    }
    return frame;
}

bool DriverNet::sendAndComplete(tTxFrameBuffer* pBuffer)
{
    // The count is taken before sending, so an earlier completion of the same buffer is not
    // mistaken for this one.
    std::size_t before = fakeDll().completionCount(pBuffer);
    if (edrv_sendTxBuffer(pBuffer) != kErrorOk)
        return false;
    // Waits up to 2 s for this send's completion.
    return waitUntil([&] { return fakeDll().completionCount(pBuffer) > before; }, std::chrono::seconds(2));
}

std::string DriverNet::finishCapture()
{
    // Let the last frames reach the capture before it ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    capture_->stop();
    return capture_->file();
}

}  // namespace drivertest
