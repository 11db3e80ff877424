// Frame-level test client: see mn_client.h.
#include "tests/simcn/mn_client.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace simcn::test {

using namespace frame;

namespace {

// Opens a new stream connection to the simulator's control socket for one exchange. Returns -1
// when the socket cannot be made or nothing listens at `path`.
int connectControl(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // snprintf cuts a path longer than sun_path instead of writing past it.
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    // A two-second receive time-out bounds the byte-wise read in control(), so a simulator that
    // never answers cannot hang the test.
    timeval tv{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

}  // namespace

SimProcess::SimProcess(const testsupport::TestNet& net, const std::vector<std::string>& extraArgs)
    : controlPath_(net.dir() + "/ctl") {
    std::vector<std::string> argv = {SIMCN_PROGRAM, "--interface", net.cnIf(), "--xdd", SIMCN_XDD,
                                     "--control", controlPath_, "--store", net.dir() + "/store"};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    proc_ = std::make_unique<testsupport::Process>(argv, net.name(), net.dir() + "/sim.log");
    // Polls up to 500 times at 10 ms, about five seconds, while the process still runs. ok_ stays
    // false if the process exits or never answers a "state" line that begins with "ok".
    for (int i = 0; i < 500 && proc_->running(); ++i) {
        if (control("state").rfind("ok", 0) == 0) {
            ok_ = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string SimProcess::control(const std::string& line) {
    int fd = connectControl(controlPath_);
    if (fd < 0)
        return "no answer";
    std::string out = line + "\n";
    std::string answer;
    // A short write leaves `answer` empty, which is reported as "no answer", the same as a failed
    // connect.
    if (write(fd, out.data(), out.size()) == static_cast<ssize_t>(out.size())) {
        char c;
        while (read(fd, &c, 1) == 1 && c != '\n')
            answer += c;
    }
    close(fd);
    return answer.empty() ? "no answer" : answer;
}

bool isAsnd(const Frame& f, uint8_t service) {
    // The size check comes first so the offsets read after it stay inside the frame. Source node 1
    // limits matches to the simulated node.
    return f.size() > kOffAsndService && f[kOffType] == kAsnd && f[kOffAsndService] == service && f[kOffSrc] == 1;
}

bool isPres(const Frame& f) { return f.size() > kOffPresState && f[kOffType] == kPres && f[kOffSrc] == 1; }

std::optional<Frame> MnClient::await(const std::function<bool(const Frame&)>& match, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() < 0)
            return std::nullopt;
        // The remaining time is recomputed on each pass, so frames that `match` rejects use up the
        // same overall time-out. An empty receive ends the wait.
        auto f = link_.receive(static_cast<int>(left.count()));
        if (!f)
            return std::nullopt;
        if (match(*f))
            return f;
    }
}

std::optional<Frame> MnClient::identRequest() {
    // Draining first keeps a stale answer from an earlier exchange from satisfying the match.
    drain();
    send(soa(kReqIdent, 1));
    auto f = await([](const Frame& f) { return isAsnd(f, kSvcIdentResponse); });
    if (f)
        std::copy_n(f->begin() + kOffSrcMac, 6, nodeMac_.begin());
    return f;
}

std::optional<Frame> MnClient::statusRequest(bool er) {
    drain();
    send(soa(kReqStatus, 1, er));
    return await([](const Frame& f) { return isAsnd(f, kSvcStatusResponse); });
}

std::optional<Frame> MnClient::pollRequest(int timeoutMs) {
    drain();
    send(preq(nodeMac_));
    return await(isPres, timeoutMs);
}

int MnClient::statusState() {
    auto f = statusRequest();
    // Reads the state byte at kOffStatusState of the StatusResponse.
    return f ? (*f)[kOffStatusState] : -1;
}

size_t MnClient::countFor(int ms) {
    size_t n = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        // Each receive waits at least 1 ms, so the loop does not spin when less than a millisecond
        // remains. Every received frame counts, whatever its kind.
        if (link_.receive(static_cast<int>(std::max<int64_t>(1, left.count()))))
            ++n;
    }
    return n;
}

}  // namespace simcn::test
