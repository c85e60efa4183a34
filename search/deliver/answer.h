// The answer on standard output: a page (its head, what the run says, its
// trailer), an mbox download, a SOUP run's console lines. What it holds so
// far is process-wide, because the stop routines and the CPU-limit handler
// must close it, and nothing else may write it first:
//   head pending   a web answer before its first byte: the form is not read
//                  yet, or an mbox download has not begun
//   page open      the page head is out; every stop and the normal end
//                  close the page, and whatever is said goes on it
//   JSON listing   its head is out; what the log would say on the page is
//                  kept, and a stop ends the answer with one line
//                  {"error":"<the last thing said>"}
// Invariant: a pending head is written once, by StartPage or StartMboxDownload,
// or by the CPU-limit handler from szPageHead.
#pragma once

#include <cstddef>
#include <cstdio>

constexpr const char JSON_HEADERS[] = "Content-Type: application/x-ndjson; charset=utf-8\n\n";
constexpr const char PAGE_TITLE[] = "Zelk search results";
constexpr const char MBOX_HEADERS[] =
    "Content-Type: application/mbox\n"
    "Content-Disposition: attachment; filename=\"zelk-results.mbox\"\n\n";

struct AnswerState {
  int fHeadPending = 0;      // a web answer whose head is not printed yet
  int fPageOpen = 0;         // the page head is printed
  int fJson = 0;             // a web JSON listing: its head is printed
  FILE* pfSaid = nullptr;    // what the log echoed meanwhile (a memory stream)
  char* pchSaid = nullptr;   // its buffer
  size_t cbSaid = 0;
  char szPageHead[256] = {}; // PAGE_TYPE and the page head, for the CPU stop
  char szHeadLines[256] = {}; // the page head alone
};
extern AnswerState gAnswer;

void ResetAnswer();

// A web answer: its head waits until StartPage or StartMboxDownload (or is
// written by the CPU-limit handler); whatever the log must echo first
// opens the page.
void HoldHead();

// Prints the page head (after the CGI header line when the head was
// pending) unless the page is open. From then on the page is open.
void StartPage();

// A web answer whose head is still pending becomes the page: what the log
// echoes, a stop or "nothing found" must be read on a page.
void StartPendingPage();

// A web download: the download's headers when the head is still pending;
// from then on standard output carries the download (no page line).
void StartMboxDownload();

// A web JSON listing: its headers at once; from then on the log's echoes
// are kept for the error line and no page is opened.
void StartJsonAnswer();

// The page head's lines (from <html> to <pre>) without the CGI header line,
// for an answer written whole elsewhere (the busy page).
const char* PageHeadLines();

// Closes the page when it is open (registered with the stop routines too);
// a web JSON listing that a stop ends gets its error line.
void HtmlTrailer();
