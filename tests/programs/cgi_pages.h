// Helpers for the CGI program tests: the fixed parts of the pages, the log
// records without their time stamps, and a posted form run of zelk.
#pragma once

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/testutil/run_program.h"

namespace cgitest {

inline const std::string kType = "Content-type: text/html\n\n";
inline const std::string kZelkHead =
    "<html>\n<head>\n<title>Zelk search results</title>\n</head>\n<body>\n"
    "<h1>Zelk search results</h1>\n<hr>\n<p>\n<pre>\n";
inline const std::string kTrailer = "</pre>\n<p>\n<hr>\n</body>\n</html>\n";
inline const std::string kNone = "No messages found meeting the specified criteria\n";
inline const std::string kLink = "<a href=\"/cgi-bin/fandrel.exe?file=";

inline std::string Echo(const std::string& sReason) { return "Terminating:  " + sReason + "\n"; }

// Log lines without their time stamp and source line: "{LLL} text extra".
// A line of another module than sModule (a regex) counts as unparsed.
inline std::vector<std::string> LogRecords(const std::string& sLog,
                                           const std::string& sModule = "[a-z]+") {
  const std::regex reLine(R"(^\d\d/\d\d/\d{2,3} \d\d:\d\d:\d\d (\{\d{3}\} .*) )" + sModule +
                          R"(\(\d+:1\)$)");
  std::vector<std::string> out;
  std::istringstream in(sLog);
  for (std::string sLine; std::getline(in, sLine);) {
    std::smatch m;
    out.push_back(std::regex_match(sLine, m, reLine) ? m[1].str() : "UNPARSED: " + sLine);
  }
  return out;
}

// The records of one level ("300"), in order.
inline std::vector<std::string> RecordsAt(const std::string& sLog, const std::string& sLevel) {
  std::vector<std::string> out;
  for (const auto& s : LogRecords(sLog)) {
    if (s.rfind("{" + sLevel + "}", 0) == 0) out.push_back(s);
  }
  return out;
}

inline int CountLinks(const std::string& sOut) {
  int c = 0;
  for (size_t i = sOut.find(kLink); i != std::string::npos; i = sOut.find(kLink, i + 1)) ++c;
  return c;
}

// zelk with the form as POST body; env entries override the defaults.
inline testutil::RunResult PostZelk(const std::string& sForm, const std::string& sRoot,
                                    std::vector<std::string> args = {},
                                    const std::map<std::string, std::string>& env = {}) {
  testutil::RunOptions opt;
  opt.env = {{"REQUEST_METHOD", "POST"},
             {"CONTENT_LENGTH", std::to_string(sForm.size())},
             {"MSGBASE_ROOT", sRoot}};
  for (const auto& [k, v] : env) opt.env[k] = v;
  opt.sStdin = sForm;
  opt.args = std::move(args);
  return testutil::Run("zelk", opt);
}

}  // namespace cgitest
