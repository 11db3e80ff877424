// Where the program looks for the data files it ships (reference dictionary,
// OD test lists).
//
// The working folder comes first and the folder "../../../../_run/" second, so
// that a data set placed there still takes precedence; last comes the folder
// of the executable, where the build and the installation put the files, so
// that the program finds them from whatever folder it is started.
#pragma once

#include <string>
#include <vector>

namespace Quarvel {

// The places to try for a data file, in order. The executable's folder is
// left out when it is the working folder.
std::vector<std::string> DataFileCandidates(const std::string& fileName);

// Folder of the running executable with a trailing '/', or "" when unknown.
std::string ExecutableFolder();

} // namespace Quarvel
