// The head of each message shown: the listing cuts subject, sender and
// newsgroups at fixed widths, so the rows on the page being read get their
// whole values from the message itself, read through its own link (the
// server serves whole messages only) as far as the head goes, and no
// further. Requests run a few at a time (each is a CGI process on the
// server), rows of a page that was left are dropped from the queue, and
// heads already read are kept for the session.
import {parseMessagePage} from './pages.js';
import {field, parseHeader, splitMessage} from './mime.js';

const IN_FLIGHT = 4;
const HEAD_MAX = 65536;    // message bytes read at most, for long mail headers

const cache = new Map();   // href -> {subject, from, groups} or null
let queue = [];
let running = 0;
let generation = 0;

function joined(chunks, length) {
  const all = new Uint8Array(length);
  let at = 0;
  for (const c of chunks) {
    all.set(c, at);
    at += c.length;
  }
  return all;
}

// The page read so far, parsed; the last few bytes may be cut inside an
// entity, which only the head's end could meet.
function headSoFar(chunks, length, size) {
  const page = parseMessagePage(joined(chunks, length), size);
  return page.bytes && page.error !== 'stopped' ? splitMessage(page.bytes) : null;
}

async function readHead(href, size) {
  const resp = await fetch(href);
  if (!resp.ok || !resp.body) return null;
  const reader = resp.body.getReader();
  const chunks = [];
  let length = 0;
  let split = null;
  for (;;) {
    const {done, value} = await reader.read();
    if (!done) {
      chunks.push(value);
      length += value.length;
    }
    split = headSoFar(chunks, length, size);
    // Entities take up to six bytes for one: the page is read no further
    // than HEAD_MAX message bytes could reach.
    if (done || (split && split.complete) || length >= 6 * HEAD_MAX) break;
  }
  if (!split) return null;
  reader.cancel().catch(() => {});
  const fields = parseHeader(split.head);
  return {subject: field(fields, 'Subject'), from: field(fields, 'From'),
          groups: field(fields, 'Newsgroups')};
}

function pump() {
  while (running < IN_FLIGHT && queue.length) {
    const job = queue.shift();
    if (job.generation !== generation) continue;
    if (cache.has(job.row.href)) {
      job.done(cache.get(job.row.href));
      continue;
    }
    running++;
    readHead(job.row.href, job.row.size)
        .catch(() => null)
        .then((head) => {
          cache.set(job.row.href, head);
          running--;
          if (job.generation === generation) job.done(head);
          pump();
        });
  }
}

// Asks for the heads of these rows; done(row, head) is called for each
// (head null when it could not be read). A later call cancels what is
// still waiting from this one.
export function fetchHeads(rows, done) {
  generation++;
  queue = rows.map((row) => ({row, generation, done: (head) => done(row, head)}));
  pump();
}

export function cachedHead(href) {
  return cache.get(href);
}
