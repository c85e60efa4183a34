// Reads the search program's JSON listing (the form posted with
// FORMAT=json): JSON Lines, one object per message found, newest first by
// the full timestamp, then one last line that ends the listing:
//   {"file":"news/comp.9x","start":1234,"size":567,
//    "date":"1993-04-05T14:03:22-05:00" or null,"from":"...","subject":"...",
//    "newsgroups":"...","message_id":"<a@b>" or null,"in_reply_to":... ,
//    "references":["<r1@b>", ...], "snippet":"..." or null (a body search)}
//   {"count":N,"truncated":false}   or   {"error":"the sentence of a stop"}
// The values are decoded already, so a row is complete as it is read. A
// listing without its last line was cut short (the program died).

// A message's key in the page address: its Message-ID, which outlives any
// change to the base; the file and offset only for a message without one.
export function rowKey(file, start, messageId) {
  return messageId || '@' + file + ':' + start;
}

export function fandrelLink(file, start, size) {
  return '/cgi-bin/fandrel.exe?file=' + encodeURIComponent(file) + '&start=' + start +
         '&size=' + size;
}

function text(v) {
  return typeof v === 'string' ? v : '';
}

function idOrNull(v) {
  return typeof v === 'string' && v ? v : null;
}

// -> {kind: 'rows'|'none'|'stopped'|'cut'|'foreign', rows, stops, truncated}
// rows: {id, key, file, start, size, href, date (ISO or ''), time (ms or
// null), subject, from, groups ({text, cut: false}), messageId, inReplyTo,
// references, snippet ('' when none), whole: true}
export function parseJsonListing(textIn) {
  const lines = textIn.split('\n');
  if (lines.length && lines[lines.length - 1] === '') lines.pop();
  const rows = [], stops = [];
  let end = null;
  const seen = new Set();
  for (const line of lines) {
    let o;
    try {
      o = JSON.parse(line);
    } catch {
      return {kind: 'foreign', rows: [], stops: [], truncated: false};
    }
    if (!o || typeof o !== 'object' || Array.isArray(o)) {
      return {kind: 'foreign', rows: [], stops: [], truncated: false};
    }
    if (end) return {kind: 'foreign', rows: [], stops: [], truncated: false};
    if ('error' in o) {
      stops.push(String(o.error));
      end = 'error';
      continue;
    }
    if ('count' in o && !('file' in o)) {
      end = {count: Number(o.count), truncated: o.truncated === true};
      continue;
    }
    const file = text(o.file);
    const start = Number.isInteger(o.start) ? o.start : -1;
    const size = Number.isInteger(o.size) ? o.size : 0;
    const date = typeof o.date === 'string' ? o.date : '';
    const time = date ? Date.parse(date) : NaN;
    const messageId = idOrNull(o.message_id);
    let key = rowKey(file, start, messageId);
    // The same message in two bases (a crossposted article): the second
    // is told apart by its place.
    if (seen.has(key)) key = rowKey(file, start, null);
    seen.add(key);
    rows.push({
      id: rows.length,
      key,
      file,
      start,
      size,
      href: fandrelLink(file, start, size),
      date: Number.isNaN(time) ? '' : date,
      time: Number.isNaN(time) ? null : time,
      subject: {text: text(o.subject), cut: false},
      from: {text: text(o.from), cut: false},
      groups: {text: text(o.newsgroups), cut: false},
      messageId,
      inReplyTo: idOrNull(o.in_reply_to),
      references: Array.isArray(o.references) ? o.references.filter((r) => typeof r === 'string') : [],
      snippet: typeof o.snippet === 'string' ? o.snippet : '',
      whole: true,
    });
  }
  if (end === 'error') return {kind: 'stopped', rows, stops, truncated: false};
  if (!end) return {kind: rows.length ? 'cut' : 'foreign', rows, stops, truncated: true};
  return {kind: rows.length ? 'rows' : 'none', rows, stops, truncated: end.truncated};
}

// The display name of a From value: "Alice Smith <a@b>" -> Alice Smith,
// "a@b (Alice Smith)" -> Alice Smith, a bare address stays as it is.
export function displayName(from) {
  const v = from.trim();
  let m = /^"?(.*?)"?\s*<[^>]*>$/.exec(v);
  if (m && m[1].trim()) return m[1].trim();
  m = /^\S+@\S+\s*\((.+)\)$/.exec(v);
  if (m) return m[1].trim();
  m = /^<([^>]*)>$/.exec(v);
  return m ? m[1] : v;
}

// A subject as sorted: no leading blanks, reply or forward marks
// (Re:, Fwd:, AW:, Re[2]:) or list tags ([list]).
export function subjectKey(s) {
  return s.replace(/^(\s*((re|fwd?|aw|sv|wg)(\[\d+\])?\s*:|\[[^\]]*\]))+\s*/i, '').trim();
}

// A date and time as the reader's clock shows it: "1993-04-05 21:03".
export function localTime(ms) {
  const d = new Date(ms);
  const two = (n) => String(n).padStart(2, '0');
  return d.getFullYear() + '-' + two(d.getMonth() + 1) + '-' + two(d.getDate()) + ' ' +
         two(d.getHours()) + ':' + two(d.getMinutes());
}
