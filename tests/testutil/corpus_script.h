// Optional corpus tests that compare with Python's email package: the mail
// corpus's mbox beside the project, and a test's Python script run on it
// with tests/testutil/corpusmail.py importable (its path is argv[2]).
#pragma once

#include <string>

#include "tests/testutil/run_program.h"

namespace testutil {

// The mail corpus's mbox; "" (with the reason in *psWhyNot) when it or
// python3 is missing, so that the test can skip.
std::string CorpusMbox(std::string* psWhyNot);

// Writes the script as pszName into dir and runs it on sMbox.
RunResult RunCorpusScript(const ScratchDir& dir, const char* pszName, const char* pszScript,
                          const std::string& sMbox);

}  // namespace testutil
