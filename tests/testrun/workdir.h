// The working folder of one quarvel-testrun: where the run reads the MN's
// description and the data files and writes "mnodb.txt", the test log and
// the debug log.
//
// The engine reads these files relative to the working directory, so the
// program changes into this folder before the engine exists. The files come
// from beside the program, where the build and the installation put them; a
// file already in the folder stays (a data set of the user's own takes
// precedence, as it does in the program's own look-up). The folder is never
// inside the source tree: a run must not leave files among the sources.
#pragma once

#include <string>
#include <vector>

namespace testrun
{

// The folder as an absolute path, created with its parents; an empty
// `requested` gives a fresh folder under $TMPDIR (default /tmp). Empty, with
// `error` set, when it cannot be made or lies inside `forbidden`.
std::string MakeWorkdir(const std::string& requested, const std::string& forbidden, std::string& error);

// Copies each of `names` (paths relative to `from`) into `workdir` unless a
// file of that name is there already. Returns the names not found in
// `from`; false, `error` set, when a copy fails.
bool CopyDataFiles(const std::string& from, const std::string& workdir, const std::vector<std::string>& names,
                   std::vector<std::string>& notFound, std::string& error);

// Whether `path` is `folder` or lies below it (both made absolute, links
// resolved as far as they exist).
bool IsInside(const std::string& path, const std::string& folder);

} // namespace testrun
