// The hands at the bench: switching the simulated device off and on through
// its control socket (tests/simcn: one line in, one line out, "ok ..." or
// "error ...").
//
// One connection per command: the device serves many clients and a
// connection held open across a long run would tie the driver to the
// device's life. A command that gets no answer within two seconds fails, so
// a stuck device cannot hold the run.
#pragma once

#include <string>

namespace testrun
{

// Sends `line` and returns the device's answer line (without its line end);
// empty, with `error` set, when the socket cannot be reached or stays silent.
std::string ControlCommand(const std::string& socketPath, const std::string& line, std::string& error);

} // namespace testrun
