#include "search/options.h"

#include <cstdio>
#include <cstdlib>
#include <new>


OptionState gOpt;

const char* const apszHdr[NUM_HDR] = {
    "From: ", "Newsgroups: ", "Return-Path: ", "Path: ", "Subject: ", "Date: "};

void FreeDeleter::operator()(char* p) const { free(p); }

void ResetOptions() {
  gOpt.~OptionState();
  new (&gOpt) OptionState();
}

const char szHtmlHead[] =
    "<html>\n"
    "<head>\n"
    "<title>Zelk search results</title>\n"
    "</head>\n"
    "<body>\n"
    "<h1>Zelk search results</h1>\n"
    "<hr>\n"
    "<p>\n"
    "<pre>\n";

void PrintHtmlHead() { fputs(szHtmlHead, stdout); }
