// Client side of the simulated device's control socket.
#include "tests/testrun/benchcontrol.h"

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace testrun
{

namespace
{

constexpr int kAnswerTimeoutMs = 2000;

// Closes the descriptor on every way out.
struct Socket
{
    int fd;
    ~Socket()
    {
        if (fd >= 0)
            close(fd);
    }
};

} // namespace

std::string ControlCommand(const std::string& socketPath, const std::string& line, std::string& error)
{
    sockaddr_un addr{};
    // A path as long as sun_path leaves no room for the terminating NUL, so only paths of at most
    // sizeof(sun_path) - 1 bytes are accepted.
    if (socketPath.size() >= sizeof(addr.sun_path))
    {
        error = "control socket path too long: " + socketPath;
        return std::string();
    }
    addr.sun_family = AF_UNIX;
    // Copying size() + 1 bytes takes the NUL along.
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    Socket s{socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (s.fd < 0 || connect(s.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0)
    {
        error = "control socket " + socketPath + ": " + std::strerror(errno);
        return std::string();
    }
    const std::string request = line + "\n";
    // MSG_NOSIGNAL makes a closed peer an EPIPE error rather than a SIGPIPE; a short send is also
    // treated as failure, without retry.
    if (send(s.fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
    {
        error = "control socket " + socketPath + ": " + std::strerror(errno);
        return std::string();
    }
    std::string answer;
    for (;;)
    {
        pollfd p{s.fd, POLLIN, 0};
        const int ready = poll(&p, 1, kAnswerTimeoutMs);
        // An interrupted poll restarts with the full two seconds.
        if (ready < 0 && errno == EINTR)
            continue;
        char chunk[256];
        // A poll timeout or error gives -1, and recv returns 0 when the device closes before a
        // line end; both report "no answer".
        const ssize_t got = ready > 0 ? recv(s.fd, chunk, sizeof(chunk), 0) : -1;
        if (got <= 0)
        {
            error = "control socket " + socketPath + ": no answer to \"" + line + "\"";
            return std::string();
        }
        answer.append(chunk, static_cast<std::size_t>(got));
        // Only the first line is returned, e.g. "ok 01\nx" gives "ok 01"; later bytes are dropped.
        const std::size_t eol = answer.find('\n');
        if (eol != std::string::npos)
            return answer.substr(0, eol);
    }
}

} // namespace testrun
