// The search program's name: its module in log records and stop reasons,
// its log file's stem, and its name on standard error.
#pragma once

constexpr const char MODULE[] = "zelk";
