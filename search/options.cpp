#include "search/options.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "common/cgipage.h"

OptionState gOpt;

const char* const apszHdr[NUM_HDR] = {
    "From: ", "Newsgroups: ", "Return-Path: ", "Path: ", "Subject: ", "Date: "};

void FreeDeleter::operator()(char* p) const { free(p); }

void ResetOptions() {
  gOpt.~OptionState();
  new (&gOpt) OptionState();
}

void PrintHtmlHead() { PrintPageHead("Zelk search results"); }
