// The message-base root of CGI runs: the environment variable MSGBASE_ROOT
// names the directory that holds the message bases; in CGI mode both
// programs read only regular files whose real path (symbolic links and '..'
// resolved) lies inside it, and list only folders that are the root or lie
// inside it. The check is made on what was opened, by the path the kernel
// gives the open descriptor, so a link swapped in between a check by name
// and the open cannot lead outside.
#pragma once

#include <string>

// The value of MSGBASE_ROOT, or null when it is not set (or empty).
const char* MsgBaseRoot();

// A base named by the web: a relative name ("news/a.9x", as the page and
// the JSON listing give it) lies under the root, so no page needs to know
// the server's paths; an absolute path stays as it is. Checked like any
// other path when it is opened.
std::string NameUnderRoot(const char* pszName, const char* pszRoot);

// Opens the file read-only and non-blocking (a FIFO cannot hold the run),
// then checks the descriptor: a regular file inside pszRoot's real path.
// Returns the descriptor, blocking again, or -1 with errno: EACCES outside
// the root (or when either cannot be resolved), EISDIR or EINVAL for what is
// no regular file, or the open's own error. A name that resolves outside the
// root is refused before it is opened.
int OpenInsideRoot(const char* pszPath, const char* pszRoot);

// The path of the open file below the root's real path ("news/a.9x"), as
// the kernel holds it for the descriptor; "" when it cannot be told or the
// file does not lie inside the root.
std::string PathBelowRoot(int fd, const char* pszRoot);

// The same for a folder to list, which may be the root itself; -1 with
// errno ENOENT when it lies outside the root, as if it did not exist.
int OpenDirInsideRoot(const char* pszDir, const char* pszRoot);
