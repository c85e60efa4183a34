// The message-base root of CGI runs: the environment variable MSGBASE_ROOT
// names the directory that holds the message bases; in CGI mode both
// programs serve only files whose real path (symbolic links and '..'
// resolved) lies inside it.
#pragma once

#include <cstddef>

// The value of MSGBASE_ROOT, or null when it is not set (or empty).
const char* MsgBaseRoot();

// 1 when pszPath resolves to a file inside pszRoot's real path, else 0
// (also when either cannot be resolved).
int PathInsideRoot(const char* pszPath, const char* pszRoot);

// As PathInsideRoot, and on success writes the resolved path into pszOut
// (cbOut bytes, at least PATH_MAX), so the caller opens the very file that
// was checked rather than resolving the name a second time.
int ResolveInsideRoot(const char* pszPath, const char* pszRoot, char* pszOut, size_t cbOut);
