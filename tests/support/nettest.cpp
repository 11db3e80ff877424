// Network-test helpers: see nettest.h for the API.
#include "support/nettest.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace testsupport {

namespace {

// The EtherType that the raw socket both filters on and binds to.
constexpr uint16_t kEtherTypeEpl = 0x88AB;

// Builds execvp's argument array: pointers into the given strings, ended by nullptr. The pointers
// are valid only while argv lives.
std::vector<char*> cArgv(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    for (const auto& a : argv)
        out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

// Whole file as one string. A file that cannot be opened gives an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Up to five alphanumeric characters of the prefix, then the pid as five hex digits and a counter
// as two. For example, prefix "my-net", pid 0x12345, first call: "mynet" + "12345" + "00" =
// "mynet1234500".
std::string uniqueName(const std::string& prefix) {
    static std::atomic<unsigned> counter{0};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%05x%02x", static_cast<unsigned>(getpid()) & 0xFFFFF,
                  counter++ & 0xFF);
    std::string clean;
    for (char c : prefix)
        if (std::isalnum(static_cast<unsigned char>(c)) && clean.size() < 5)
            clean += c;
    return clean + buf;
}

// Takes the 17 characters after the 11-character "link/ether " marker in `ip -o link show`, run
// inside netns when one is given. A failed command or a line with no ether address gives "".
std::string macOf(const std::string& iface, const std::string& netns) {
    std::vector<std::string> argv = {"ip"};
    if (!netns.empty())
        argv.insert(argv.end(), {"-n", netns});
    argv.insert(argv.end(), {"-o", "link", "show", "dev", iface});
    std::string out;
    if (runCommand(argv, &out) != 0)
        return "";
    auto pos = out.find("link/ether ");
    return pos == std::string::npos ? "" : out.substr(pos + 11, 17);
}

}  // namespace

bool haveRoot() { return geteuid() == 0; }

// True only when CI is set and not empty.
bool inCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && *ci != '\0';
}

std::string testnetScript() { return QUARVEL_TESTNET_SCRIPT; }

// Runs argv with stdout and stderr sharing one pipe and collects all of it. Returns the exit code,
// 128 plus the signal if the child was killed, -1 if pipe or fork fails, and 127 if exec fails.
int runCommand(const std::vector<std::string>& argv, std::string* output) {
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        dup2(fds[1], STDERR_FILENO);
        close(fds[0]);
        close(fds[1]);
        auto args = cArgv(argv);
        execvp(args[0], args.data());
        // _exit skips the parent's atexit handlers and the stdio buffers the child copied.
        _exit(127);
    }
    // The parent closes its write end so that read sees EOF once the child and its descendants
    // close theirs. Otherwise the loop would never end.
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    // Reads until EOF, retrying any read interrupted by a signal.
    while ((n = read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (output)
        *output = out;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// ---- TestNet --------------------------------------------------------------

TestNet::TestNet(const std::string& prefix) : name_(uniqueName(prefix)) {
    char tmpl[] = "/tmp/quarvel-net-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
        error_ = "cannot create a scratch directory";
        return;
    }
    dir_ = tmpl;
    std::string out;
    // A leftover of a crashed run with the same (pid-based) name may exist.
    runCommand({testnetScript(), "down", name_});
    // ok_ is set only if every step succeeds. Each early return leaves a message in error_ and ok_
    // false.
    if (runCommand({testnetScript(), "up", name_}, &out) != 0) {
        error_ = "testnet.sh up " + name_ + " failed: " + out;
        return;
    }
    // The MN interface is read in the current namespace and the CN interface inside the namespace
    // named name_.
    mnMac_ = macOf(mnIf(), "");
    cnMac_ = macOf(cnIf(), name_);
    if (mnMac_.empty() || cnMac_.empty()) {
        error_ = "cannot read the MAC addresses of " + name_;
        return;
    }
    ok_ = true;
}

TestNet::~TestNet() {
    runCommand({testnetScript(), "down", name_});
    if (!dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

// ---- Process --------------------------------------------------------------

Process::Process(const std::vector<std::string>& argv, const std::string& netns, const std::string& logFile)
    : logFile_(logFile) {
    // With a netns, the command is prefixed by `ip netns exec <netns>`.
    std::vector<std::string> full;
    if (!netns.empty())
        full = {"ip", "netns", "exec", netns};
    full.insert(full.end(), argv.begin(), argv.end());
    pid_ = fork();
    if (pid_ == 0) {
        // The log is truncated at each start and receives both stdout and stderr. stdin comes from
        // /dev/null, so the child never reads the test's input.
        int fd = open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
            close(fd);
        }
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0)
            dup2(devnull, STDIN_FILENO);
        // Own process group, so signals meant for the test stay with it;
        // but the child must not outlive a test that is killed outright.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        auto args = cArgv(full);
        execvp(args[0], args.data());
        _exit(127);
    }
}

Process::~Process() { stop(); }

// A non-blocking waitpid reaps the child. Once it has exited, status_ keeps its status and pid_
// becomes -1, so later calls return false without waiting again. A waitpid error also returns
// false.
bool Process::running() {
    if (pid_ <= 0)
        return false;
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        status_ = status;
        pid_ = -1;
        return false;
    }
    return r == 0;
}

// Polls every 5 ms until the child has exited or the time is up. status is written only when the
// child has exited.
bool Process::wait(int timeoutMs, int* status) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (running()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (status)
        *status = status_;
    return true;
}

// SIGTERM first, up to 2 s, then SIGKILL and up to another 2 s. Returns status_, which stays as it
// was if the child was already reaped.
int Process::stop() {
    if (running()) {
        kill(pid_, SIGTERM);
        if (!wait(2000)) {
            kill(pid_, SIGKILL);
            wait(2000);
        }
    }
    return status_;
}

std::string Process::log() const { return readFile(logFile_); }

// ---- Capture --------------------------------------------------------------

namespace {

// True once the process has a packet socket bound to an interface and
// running: dumpcap says "Capturing on" before that, and frames sent in
// between are lost.
bool hasBoundPacketSocket(pid_t pid) {
    // Collects the socket inodes from the process's fd links of the form "socket:[N]". substr
    // drops the 8-character prefix and the closing bracket.
    std::set<std::string> inodes;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        auto target = std::filesystem::read_symlink(e.path(), ec).string();
        if (target.rfind("socket:[", 0) == 0)
            inodes.insert(target.substr(8, target.size() - 9));
    }
    std::istringstream table(readFile("/proc/" + std::to_string(pid) + "/net/packet"));
    std::string line;
    std::getline(table, line);  // header
    // The table can list packet sockets of other processes. A row counts only if it is bound to an
    // interface (index not 0), is running, and its inode is one of this process's.
    while (std::getline(table, line)) {
        std::istringstream cols(line);
        std::string sk, ref, type, proto, iface, running, rmem, user, inode;
        cols >> sk >> ref >> type >> proto >> iface >> running >> rmem >> user >> inode;
        if (iface != "0" && running == "1" && inodes.count(inode))
            return true;
    }
    return false;
}

}  // namespace

Capture::Capture(const std::string& iface, const std::string& file, const std::string& netns) : file_(file) {
    proc_ = std::make_unique<Process>(std::vector<std::string>{"dumpcap", "-i", iface, "-w", file}, netns,
                                      file + ".log");
    // Up to 1000 polls 5 ms apart, about 5 s plus check time, for both the log line and a bound
    // socket. Stops early if dumpcap exits, and then error_ carries its log.
    for (int i = 0; i < 1000; ++i) {
        if (readFile(file + ".log").find("Capturing on") != std::string::npos && hasBoundPacketSocket(proc_->pid())) {
            // The receive ring is set up right after the bind.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ok_ = true;
            return;
        }
        if (!proc_->running())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    error_ = "dumpcap did not start on " + iface + ": " + readFile(file + ".log");
}

Capture::~Capture() {
    stop();
}

// A null proc_ means stop already ran, so a stop followed by the destructor does nothing the
// second time.
void Capture::stop() {
    if (proc_ == nullptr)
        return;
    if (proc_->running()) {
        // dumpcap reads the kernel ring in blocks with a 250 ms time-out and
        // drops what is still in it on SIGINT: let the last block arrive.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(proc_->pid(), SIGINT);
        // If dumpcap has not exited 3 s after SIGINT, Process::stop escalates to SIGTERM and then
        // SIGKILL.
        if (!proc_->wait(3000))
            proc_->stop();
    }
    proc_.reset();
}

// ---- tshark ---------------------------------------------------------------

namespace {

// tshark's own failure (no such file, a bad filter, not installed) fails the
// test that asked, with tshark's words: an empty answer is not a verdict.
bool tsharkRan(int status, const std::string& output) {
    if (status == 0)
        return true;
    ADD_FAILURE() << "tshark failed with status " << status << ": " << output;
    return false;
}

}  // namespace

std::vector<std::vector<std::string>> tsharkFields(const std::string& file, const std::string& filter,
                                                   const std::vector<std::string>& fields) {
    // The display filter is always limited to epl. For example, "epl.mtyp == 1" becomes "epl &&
    // (epl.mtyp == 1)", and the parentheses keep an || in the filter inside.
    std::vector<std::string> argv = {"tshark", "-r", file, "-Y", filter.empty() ? "epl" : "epl && (" + filter + ")",
                                     "-T", "fields", "-E", "separator=/t", "-E", "occurrence=f"};
    for (const auto& f : fields)
        argv.insert(argv.end(), {"-e", f});
    std::string out;
    std::vector<std::vector<std::string>> rows;
    if (!tsharkRan(runCommand(argv, &out), out))
        return rows;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        // tshark warns as root on stderr, which shares the pipe: keep only
        // lines with the expected number of fields.
        std::vector<std::string> row;
        std::string cell;
        std::istringstream cells(line);
        while (std::getline(cells, cell, '\t'))
            row.push_back(cell);
        // getline yields no cell for a trailing tab, so one is added. For example, "1\t" with two
        // fields becomes {"1", ""}.
        if (!line.empty() && line.back() == '\t')
            row.push_back("");
        if (row.size() == fields.size())
            rows.push_back(row);
    }
    return rows;
}

// Counts lines that start with a digit (frame numbers), skipping warnings in the shared pipe.
// Unlike tsharkFields, the filter is used as given. Returns -1 if tshark failed.
int tsharkCount(const std::string& file, const std::string& filter) {
    std::string out;
    if (!tsharkRan(runCommand({"tshark", "-r", file, "-Y", filter, "-T", "fields", "-e", "frame.number"}, &out), out))
        return -1;
    int n = 0;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])))
            ++n;
    return n;
}

// Returns one line per epl frame that carries expert info or a malformed mark. An empty string
// means none were found.
std::string tsharkExperts(const std::string& file) {
    std::string out;
    const int status =
        runCommand({"tshark", "-r", file, "-Y", "epl && (_ws.expert || _ws.malformed)", "-T", "fields", "-e",
                    "frame.number", "-e", "epl.mtyp", "-e", "_ws.expert.message", "-e", "_ws.malformed"},
                   &out);
    // A tshark that could not judge the file must not read as a clean one.
    if (!tsharkRan(status, out))
        return "tshark failed: " + out;
    std::string kept;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])))
            kept += line + "\n";
    return kept;
}

// ---- RawLink --------------------------------------------------------------

RawLink::RawLink(const std::string& iface) {
    ifindex_ = static_cast<int>(if_nametoindex(iface.c_str()));
    if (ifindex_ == 0) {
        error_ = "no interface " + iface;
        return;
    }
    fd_ = socket(AF_PACKET, SOCK_RAW, htons(kEtherTypeEpl));
    if (fd_ < 0) {
        error_ = std::string("socket: ") + std::strerror(errno);
        return;
    }
    sockaddr_ll sll{};
    sll.sll_family = AF_PACKET;
    sll.sll_protocol = htons(kEtherTypeEpl);
    sll.sll_ifindex = ifindex_;
    ifreq ifr{};
    std::snprintf(ifr.ifr_name, IFNAMSIZ, "%s", iface.c_str());
    // Binds the socket to the interface, then reads that interface's hardware address. Either
    // failure closes the socket and leaves fd_ at -1.
    if (bind(fd_, reinterpret_cast<sockaddr*>(&sll), sizeof sll) != 0 || ioctl(fd_, SIOCGIFHWADDR, &ifr) != 0) {
        error_ = std::string("bind: ") + std::strerror(errno);
        close(fd_);
        fd_ = -1;
        return;
    }
    mac_.assign(ifr.ifr_hwaddr.sa_data, ifr.ifr_hwaddr.sa_data + 6);
}

RawLink::~RawLink() {
    if (fd_ >= 0)
        close(fd_);
}

// Frames under 60 bytes are padded with zeros up to 60. Success means the whole frame was sent in
// one call.
bool RawLink::send(std::vector<uint8_t> frame) {
    if (frame.size() < 60)
        frame.resize(60, 0);
    return ::send(fd_, frame.data(), frame.size(), 0) == static_cast<ssize_t>(frame.size());
}

std::optional<std::vector<uint8_t>> RawLink::receive(int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // The remaining time is recomputed on each pass and clamped at 0, so skipped frames do not
        // stretch the overall timeout.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd p{fd_, POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(std::max<int64_t>(0, left.count())));
        // Timeout and poll error both give nullopt.
        if (r <= 0)
            return std::nullopt;
        std::vector<uint8_t> buf(2048);
        sockaddr_ll from{};
        socklen_t len = sizeof from;
        ssize_t n = recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n <= 0)
            continue;
        // Our own transmissions do not come back on a packet socket, but be
        // sure: they would look like device answers.
        if (from.sll_pkttype == PACKET_OUTGOING)
            continue;
        buf.resize(static_cast<size_t>(n));
        return buf;
    }
}

// receive(0) polls without waiting, so the loop discards only the frames already queued.
void RawLink::drain() {
    while (receive(0)) {
    }
}

}  // namespace testsupport
