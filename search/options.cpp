// Placeholder until this module is built; replaced by its implementation.
#include "search/options.h"
#include <new>
#include <cstdlib>
void FreeDeleter::operator()(char* p) const { free(p); }
const char* const apszHdr[NUM_HDR] = {"From: ", "Newsgroups: ", "Return-Path: ", "Path: ", "Subject: ", "Date: "};
OptionState gOpt;
const char szUsage[] = "";
void ResetOptions() { gOpt.~OptionState(); new (&gOpt) OptionState(); }
void ReadSwitches(int, char**) {}
void PrintHtmlHead() {}
