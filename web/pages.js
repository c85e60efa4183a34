// Reads the two CGI programs' pages, which stay exactly as the programs
// write them (other scripts and sites read them too):
//   zelk:    a head ending "<pre>\n", then one line per message found,
//            "%4d. DATE <a href=\"/cgi-bin/fandrel.exe?file=F&start=N&size=M\">LISTING</a>",
//            newest first, or "No messages found ...", and any echoed
//            "Terminating: ..." line; then "</pre>" and the rest of the trailer.
//   fandrel: a head ending "<pre>\n", the message with " & < > as entities,
//            an echoed "Terminating: ..." line after a stop, the trailer.
// LISTING is three excerpts cut at fixed widths (subject 50, sender 15,
// newsgroups 15 positions, blank-padded, one position per byte once
// unescaped), and the whole key is cut at 119 bytes.
import {byteString, decodeExcerpt, endsWithAscii, unescapeBytes} from './bytes.js';

const ZELK_HEAD = '<html>\n<head>\n<title>Zelk search results</title>\n';
const FANDREL_HEAD = '<html>\n<head>\n<title>Fandrel message read</title>\n';
const PRE_OPEN = '<pre>\n';
const TRAILER = '</pre>\n<p>\n<hr>\n</body>\n</html>\n';
export const NONE_FOUND = 'No messages found meeting the specified criteria';
// The listing may hold any byte but LF, a CR too: hence [^] where '.'
// would stop at a CR and lose the row.
const LINE_RE =
    /^ *(-?\d+)\. (\S{8}| ) <a href="(\/cgi-bin\/fandrel\.exe\?[^"]*)">([^]*)<\/a>$/;
const WIDTHS = [50, 15, 15];  // subject, sender, newsgroups

// The body of a page: the bytes between "<pre>\n" and the trailer (or the
// end, when the trailer is missing), or null when the page is not one of
// the expected head.
function preBlock(bytes, head) {
  const text = byteString(bytes);
  if (!text.startsWith(head)) return null;
  const open = text.indexOf(PRE_OPEN);
  if (open < 0) return null;
  let end = bytes.length;
  if (endsWithAscii(bytes, TRAILER)) end -= TRAILER.length;
  return bytes.subarray(open + PRE_OPEN.length, Math.max(end, open + PRE_OPEN.length));
}

function unescapeText(s) {
  return s.replace(/&(quot|amp|lt|gt);/g,
                   (_, e) => ({quot: '"', amp: '&', lt: '<', gt: '>'})[e]);
}

function trimBlanks(bytes) {
  let n = bytes.length;
  while (n > 0 && bytes[n - 1] === 0x20) n--;
  return bytes.subarray(0, n);
}

// Splits a listing text into its three excerpts. An excerpt that fills its
// width to the last position may have been cut; `cut` says so. Listings of
// plain ASCII (most of them) are split as text, the others as bytes that
// are then decoded.
export function splitListing(escapedBytes, escapedText) {
  const ascii = escapedText !== undefined && !/[^\x00-\x7f]/.test(escapedText);
  const raw = ascii ? unescapeText(escapedText) : unescapeBytes(escapedBytes);
  const out = [];
  let at = 0;
  for (const width of WIDTHS) {
    const end = Math.min(at + width, raw.length);
    const full = end - at === width && (ascii ? raw[end - 1] !== ' ' : raw[end - 1] !== 0x20);
    const cut = full || at + width > raw.length;  // or the key was cut inside it
    const text = ascii ? raw.slice(at, end).replace(/ +$/, '')
                       : decodeExcerpt(trimBlanks(raw.subarray(at, end)), cut);
    out.push({text, cut});
    at += width + 1;
  }
  return {subject: out[0], from: out[1], groups: out[2]};
}

// "/cgi-bin/fandrel.exe?file=F&start=N&size=M" -> {start, size}; the path
// stays encoded, since the links are only ever followed as they stand.
function linkNumbers(href) {
  const m = /[?&]start=(-?\d+)&size=(-?\d+)/.exec(href);
  return m ? {start: Number(m[1]), size: Number(m[2])} : {start: -1, size: 0};
}

// -> {kind: 'rows'|'none'|'stopped'|'empty'|'foreign', rows, stops, notes}
//   rows:  one per listed message, in the page's order, id = its number
//   stops: the "Terminating..." lines, as they stand
//   notes: any other line the program printed
export function parseResultPage(bytes) {
  const block = preBlock(bytes, ZELK_HEAD);
  if (block === null) return {kind: 'foreign', rows: [], stops: [], notes: []};
  const text = byteString(block);
  const rows = [], stops = [], notes = [];
  let none = false;
  let at = 0;
  while (at < text.length) {
    let nl = text.indexOf('\n', at);
    if (nl < 0) nl = text.length;
    const line = text.slice(at, nl);
    const m = LINE_RE.exec(line);
    if (m) {
      const listingAt = at + line.length - m[4].length - '</a>'.length;
      const listing = splitListing(block.subarray(listingAt, listingAt + m[4].length), m[4]);
      const href = unescapeText(m[3]);
      rows.push({
        id: Number(m[1]),
        date: m[2] === ' ' ? '' : m[2],
        href,
        ...linkNumbers(href),
        subject: listing.subject,
        from: listing.from,
        groups: listing.groups,
      });
    } else if (line.startsWith('Terminating')) {
      stops.push(decodeExcerpt(block.subarray(at, nl), false).trim());
    } else if (line === NONE_FOUND) {
      none = true;
    } else if (line.trim() !== '') {
      notes.push(decodeExcerpt(block.subarray(at, nl), false).trim());
    }
    at = nl + 1;
  }
  const kind = stops.length ? 'stopped' : rows.length ? 'rows' : none ? 'none' : 'empty';
  return {kind, rows, stops, notes};
}

// -> {bytes} with the message's bytes (at most `size`), or {error, stop}
// where error is 'open' (the program could not open the file: an empty
// page), 'stopped' (a "Terminating: ..." line; stop holds it), 'short'
// (fewer bytes than asked for) or 'foreign' (not a fandrel page).
export function parseMessagePage(bytes, size) {
  const block = preBlock(bytes, FANDREL_HEAD);
  if (block === null) return {error: 'foreign'};
  const raw = unescapeBytes(block);
  if (raw.length >= size) return {bytes: raw.subarray(0, size)};
  if (raw.length === 0) return {error: 'open'};
  const text = byteString(raw);
  // The echoed line follows the bytes sent so far, on the same line when
  // they did not end with one.
  const m = /(Terminating:[^\n]*)\n$/.exec(text);
  if (m) return {error: 'stopped', stop: m[1].trim(), bytes: raw.subarray(0, m.index)};
  return {error: 'short', bytes: raw};
}

