// quarvel-simcn: a simulated POWERLINK controlled node on one Ethernet
// interface, for the tester's end-to-end tests.
//
//   quarvel-simcn --interface NAME --xdd FILE [--store FILE] [--control PATH]
//                 [--node N] [--knob NAME=VALUE]... [--verbose]
//
// One thread: the raw socket, the control socket and the timers are served
// from one poll loop, so the core needs no locks. The loop asks for
// SCHED_FIFO so that a PRes leaves well before the next SoC.
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/simcn/control.h"
#include "tests/simcn/core.h"
#include "tests/simcn/device_services.h"
#include "tests/simcn/od.h"
#include "tests/simcn/rawio.h"
#include "tests/simcn/service_hooks.h"

using namespace simcn;

namespace {

constexpr uint64_t kServicePollUs = 10000;  // services' timers run at least this often
constexpr uint64_t kFastSpinUs = 1000;       // status.fast: longest busy wait for the next SoA
constexpr size_t kMaxControlLine = 4096;

struct Options {
    std::string iface, xdd, store, control;
    uint8_t node = 1;
    std::vector<std::pair<std::string, std::string>> knobs;
    bool verbose = false;
};

void usage() {
    std::fprintf(stderr,
                 "usage: quarvel-simcn --interface NAME --xdd FILE [--store FILE] [--control PATH]\n"
                 "                     [--node N] [--knob NAME=VALUE]... [--verbose]\n");
}

bool parseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc)
                return false;
            into = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--interface") {
            if (!value(o.iface))
                return false;
        } else if (a == "--xdd") {
            if (!value(o.xdd))
                return false;
        } else if (a == "--store") {
            if (!value(o.store))
                return false;
        } else if (a == "--control") {
            if (!value(o.control))
                return false;
        } else if (a == "--node") {
            uint64_t n = 0;
            if (!value(v) || !parseKnobNumber(v, n) || n < 1 || n > 239)
                return false;
            o.node = static_cast<uint8_t>(n);
        } else if (a == "--knob") {
            if (!value(v) || v.find('=') == std::string::npos)
                return false;
            o.knobs.emplace_back(v.substr(0, v.find('=')), v.substr(v.find('=') + 1));
        } else if (a == "--verbose") {
            o.verbose = true;
        } else {
            return false;
        }
    }
    return !o.iface.empty() && !o.xdd.empty();
}

uint64_t nowUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000 + static_cast<uint64_t>(ts.tv_nsec) / 1000;
}

// Wall-clock seconds, as a capture of the wire stamps its frames: the
// verbose lines then line up with a pcap of the same run.
double wallSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// A real device has a processor of its own; this one shares the test PC's
// with the tester and, in the suite, with other testers and devices. It runs
// above every thread of the tester (whose highest is 80), so that no tester
// can hold a device's answer back and have it judged late: on two processors
// with eight rows side by side, at 50 it was starved for up to 0.1 s. It
// locks its memory first: faulting every page in at that priority would
// hold the other devices on its processor for tens of milliseconds.
constexpr int kFifoPriority = 90;

void raisePriority() {
    if (mlockall(MCL_CURRENT | MCL_FUTURE) != 0)
        std::fprintf(stderr, "simcn: warning: memory not locked (%s)\n", std::strerror(errno));
    sched_param p{};
    p.sched_priority = kFifoPriority;
    if (sched_setscheduler(0, SCHED_FIFO, &p) != 0)
        std::fprintf(stderr, "simcn: warning: SCHED_FIFO refused (%s), running at normal priority\n",
                     std::strerror(errno));
}

int listenControl(const std::string& path) {
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path) {
        std::fprintf(stderr, "simcn: control path too long: %s\n", path.c_str());
        return -1;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    unlink(path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0) {
        std::fprintf(stderr, "simcn: control socket %s: %s\n", path.c_str(), std::strerror(errno));
        close(fd);
        return -1;
    }
    return fd;
}

const char* resetName(NmtReset k) {
    static const std::map<NmtReset, const char*> names = {
        {NmtReset::PowerOn, "power on"},
        {NmtReset::SwReset, "SwReset"},
        {NmtReset::ResetNode, "ResetNode"},
        {NmtReset::ResetCommunication, "ResetCommunication"},
        {NmtReset::ResetConfiguration, "ResetConfiguration"},
    };
    return names.at(k);
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    if (!parseOptions(argc, argv, opt)) {
        usage();
        return 2;
    }
    ObjectDictionary od;
    std::string error = od.loadFile(opt.xdd);
    if (!error.empty()) {
        std::fprintf(stderr, "simcn: %s: %s\n", opt.xdd.c_str(), error.c_str());
        return 1;
    }
    RawSocket raw;
    error = raw.open(opt.iface);
    if (!error.empty()) {
        std::fprintf(stderr, "simcn: %s\n", error.c_str());
        return 1;
    }

    Core core(od, Core::Config{raw.mac(), opt.node, 3});

    // The services behind the core's hooks: SDO server, store and restore
    // (the --store file; without it the store lives as long as the program
    // and still outlives simulated power cycles), loss counters. They put
    // the values of every reset in place.
    DeviceServices services(od, opt.store);
    if (!services.storeProblem().empty())
        std::fprintf(stderr, "simcn: store: %s\n", services.storeProblem().c_str());
    CoreHooks hooks;
    installServiceHooks(hooks, services, raw.mac());
    hooks.powerOff = [&services] { services.powerOff(); };
    hooks.stateChange = [&services](uint8_t state) {
        if (state == nmt::kPreOp1 || state == nmt::kNotActive)
            services.restartCycle();  // the counters follow the cycle afresh
    };
    if (opt.verbose) {
        hooks.reset = [&services, reset = hooks.reset](NmtReset kind) {
            std::fprintf(stderr, "simcn: %.6f %s\n", wallSeconds(), resetName(kind));
            reset(kind);
        };
    }
    core.setHooks(hooks);

    Control control(core);
    control.setServiceKnobHooks({[&services](const std::string& name, const std::string& value) {
                                     return services.setKnob(name, value);
                                 },
                                 [&services] { services.clearKnobs(); }});
    for (const auto& [name, value] : opt.knobs) {
        bool quitNow = false;
        std::string answer = control.handle("knob " + name + " " + value, nowUs(), quitNow);
        if (answer != "ok") {
            std::fprintf(stderr, "simcn: knob %s: %s\n", name.c_str(), answer.c_str());
            return 2;
        }
    }

    int ctl = -1;
    if (!opt.control.empty() && (ctl = listenControl(opt.control)) < 0)
        return 1;

    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGINT);
    sigprocmask(SIG_BLOCK, &mask, nullptr);
    int sfd = signalfd(-1, &mask, SFD_NONBLOCK | SFD_CLOEXEC);
    signal(SIGPIPE, SIG_IGN);

    raisePriority();
    core.powerOn(nowUs());
    std::fprintf(stderr, "simcn: node %u on %s, %02X:%02X:%02X:%02X:%02X:%02X\n", opt.node, opt.iface.c_str(),
                 raw.mac()[0], raw.mac()[1], raw.mac()[2], raw.mac()[3], raw.mac()[4], raw.mac()[5]);

    std::map<int, std::string> clients;  // fd -> unfinished input
    std::vector<Frame> out;
    std::vector<uint8_t> buf(2048);
    uint8_t lastState = core.state();
    bool quit = false;
    int socketErrors = 0;
    uint64_t nextPoll = 0;
    bool powerOffDue = false;
    uint64_t linkUpAtUs = 0;  // link.restart_after: when the port goes up again (0: not due)
    while (!quit) {
        std::vector<pollfd> fds = {{raw.fd(), POLLIN, 0}, {sfd, POLLIN, 0}};
        if (ctl >= 0)
            fds.push_back({ctl, POLLIN, 0});
        for (const auto& c : clients)
            fds.push_back({c.first, POLLIN, 0});
        uint64_t now = nowUs();
        uint64_t wait = nextPoll > now ? nextPoll - now : 0;
        timespec ts{static_cast<time_t>(wait / 1000000), static_cast<long>((wait % 1000000) * 1000)};
        if (ppoll(fds.data(), fds.size(), &ts, nullptr) < 0 && errno != EINTR)
            break;

        now = nowUs();
        out.clear();
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            // A link that went away: at real-time priority a socket stuck
            // in error must not turn this loop into a spin.
            int soError = 0;
            socklen_t len = sizeof soError;
            getsockopt(raw.fd(), SOL_SOCKET, SO_ERROR, &soError, &len);
            if (++socketErrors > 100) {
                std::fprintf(stderr, "simcn: %s keeps failing (%s), ending\n", opt.iface.c_str(),
                             std::strerror(soError));
                break;
            }
        } else {
            socketErrors = 0;
        }
        // status.fast: after a StatusResponse the next frame is waited for
        // busily, not in ppoll, for at most kFastSpinUs: the quickest
        // answering device the MN can meet.
        uint64_t spinUntil = 0;
        for (;;) {
            size_t n = raw.receive(buf.data(), buf.size());
            if (n == 0) {
                if (spinUntil != 0 && nowUs() < spinUntil)
                    continue;
                break;
            }
            now = nowUs();
            const uint64_t answered = core.stats().statusResponses;
            core.process(buf.data(), n, now, out);
            for (const auto& f : out)
                raw.send(f);
            out.clear();
            // Knob link.restart_after: the port goes down as the reset command
            // is taken, before any frame after it: nothing is answered from
            // the reset on while the port is down.
            if (const std::optional<uint32_t> downMs = core.takeLinkRestart()) {
                const std::string problem = raw.setLinkUp(false);
                if (!problem.empty())
                    std::fprintf(stderr, "simcn: link.restart_after: %s\n", problem.c_str());
                linkUpAtUs = *downMs == kLinkDownForGood ? 0 : now + static_cast<uint64_t>(*downMs) * 1000;
                std::fprintf(stderr, "simcn: %.6f port down (link.restart_after)\n", wallSeconds());
                while (raw.receive(buf.data(), buf.size()) != 0) {
                }
                break;
            }
            if (core.knobs().statusFast && core.stats().statusResponses != answered)
                spinUntil = now + kFastSpinUs;
        }
        if (now >= nextPoll || fds[0].revents == 0) {
            uint64_t next = core.poll(now, out);
            nextPoll = std::min(next, now + kServicePollUs);
            for (const auto& f : out)
                raw.send(f);
        }
        if (linkUpAtUs != 0 && now >= linkUpAtUs) {
            linkUpAtUs = 0;
            const std::string problem = raw.setLinkUp(true);
            if (!problem.empty())
                std::fprintf(stderr, "simcn: link.restart_after: %s\n", problem.c_str());
            std::fprintf(stderr, "simcn: %.6f port up (link.restart_after)\n", wallSeconds());
        }
        if (linkUpAtUs != 0)
            nextPoll = std::min(nextPoll, linkUpAtUs);
        // Knob sdo_power_off_after: off once the answer has gone out.
        powerOffDue = services.takePowerOff() || powerOffDue;
        if (powerOffDue && core.queued() == 0) {
            powerOffDue = false;
            core.powerOff();
            std::fprintf(stderr, "simcn: %.6f power off (sdo_power_off_after)\n", wallSeconds());
        }

        if (fds[1].revents & POLLIN) {
            signalfd_siginfo si{};
            if (read(sfd, &si, sizeof si) > 0)
                quit = true;
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            if (fds[i].revents == 0)
                continue;
            if (fds[i].fd == ctl) {
                int c = accept4(ctl, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (c >= 0)
                    clients[c];
                continue;
            }
            int c = fds[i].fd;
            char chunk[512];
            ssize_t r = read(c, chunk, sizeof chunk);
            if (r <= 0) {
                close(c);
                clients.erase(c);
                continue;
            }
            std::string& pendingInput = clients[c];
            pendingInput.append(chunk, static_cast<size_t>(r));
            size_t eol;
            while ((eol = pendingInput.find('\n')) != std::string::npos) {
                std::string line = pendingInput.substr(0, eol);
                pendingInput.erase(0, eol + 1);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                std::string answer = control.handle(line, nowUs(), quit) + "\n";
                send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
            }
            if (pendingInput.size() > kMaxControlLine) {
                const char* tooLong = "error line too long\n";
                send(c, tooLong, std::strlen(tooLong), MSG_NOSIGNAL);
                close(c);
                clients.erase(c);
            }
            nextPoll = 0;  // a command may have changed what is due
        }
        if (opt.verbose && core.state() != lastState) {
            std::fprintf(stderr, "simcn: %.6f state %02X -> %02X\n", wallSeconds(), lastState, core.state());
            lastState = core.state();
        }
    }
    for (const auto& c : clients)
        close(c.first);
    if (ctl >= 0) {
        close(ctl);
        unlink(opt.control.c_str());
    }
    return 0;
}
