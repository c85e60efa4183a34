// The head of each message shown: the listing cuts subject, sender and
// newsgroups at fixed widths, so the rows on the page being read get their
// whole values from the message itself, read through its own link with a
// smaller size. Requests run a few at a time (each is a CGI process on
// the server), rows of a page that was left are dropped from the queue,
// and heads already read are kept for the session.
import {withSize, parseMessagePage} from './pages.js';
import {field, parseHeader, splitMessage} from './mime.js';

const IN_FLIGHT = 4;
const FIRST_READ = 8192;   // bytes asked for first; most heads fit
const SECOND_READ = 65536; // then up to this, for long mail headers

const cache = new Map();   // href -> {subject, from, groups} or null
let queue = [];
let running = 0;
let generation = 0;

async function readHead(href, size) {
  let want = Math.min(size, FIRST_READ);
  for (;;) {
    const resp = await fetch(withSize(href, want));
    if (!resp.ok) return null;
    const page = parseMessagePage(new Uint8Array(await resp.arrayBuffer()), want);
    if (!page.bytes) return null;
    const split = splitMessage(page.bytes);
    if (split.complete || want >= Math.min(size, SECOND_READ)) {
      const fields = parseHeader(split.head);
      return {subject: field(fields, 'Subject'), from: field(fields, 'From'),
              groups: field(fields, 'Newsgroups')};
    }
    want = Math.min(size, SECOND_READ);
  }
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
