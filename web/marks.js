// Text of a message as shown: the words a search matched marked, and web
// addresses in plain text as links. Everything stays text nodes and
// elements made here (no markup from the message); only http, https and
// mailto addresses become links, and they open without telling the other
// site where the reader came from.
import {h} from './dom.js';
import {parsePattern} from './query.js';

// The fields whose matches show in each part of the message view.
const WHERE = {
  SUBJECT: ['subject'], FROM: ['from'], NEWSGROUPS: ['newsgroups'], PATH: [],
  HEADER: ['subject', 'from', 'newsgroups', 'headers'], BODY: ['body'],
  WHOLE: ['subject', 'from', 'newsgroups', 'headers', 'body'],
};

// The search's criteria as JavaScript patterns, by the part of the view
// they mark: {subject: [RegExp], body: [...], ...}. Negated criteria mark
// nothing; a regular expression JavaScript reads otherwise than the
// program (or not at all) is passed over.
export function markPatterns(fields) {
  const out = {subject: [], from: [], newsgroups: [], headers: [], body: []};
  for (const [name, parts] of Object.entries(WHERE)) {
    const v = fields[name];
    if (!v) continue;
    const p = parsePattern(v);
    if (p.kind === 'not' || !p.text) continue;
    let re;
    try {
      const source = p.kind === 'regex' ? p.text : p.text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
      re = new RegExp(source, p.anyCase ? 'giu' : 'gu');
    } catch {
      continue;
    }
    if (re.test('')) continue;  // a pattern that matches nothing visible
    for (const part of parts) out[part].push(re);
  }
  return out;
}

// [start, end) ranges of every match of the patterns, merged.
function matchRanges(text, patterns) {
  const ranges = [];
  for (const re of patterns) {
    re.lastIndex = 0;
    let m;
    let guard = 0;
    while ((m = re.exec(text)) !== null && guard++ < 10000) {
      if (m[0].length === 0) {
        re.lastIndex++;
        continue;
      }
      ranges.push([m.index, m.index + m[0].length]);
    }
  }
  ranges.sort((a, b) => a[0] - b[0]);
  const merged = [];
  for (const r of ranges) {
    const last = merged[merged.length - 1];
    if (last && r[0] <= last[1]) last[1] = Math.max(last[1], r[1]);
    else merged.push(r.slice());
  }
  return merged;
}

// Text -> [string | <mark>], the matches marked.
export function marked(text, patterns) {
  if (!patterns || !patterns.length) return [text];
  const out = [];
  let at = 0;
  for (const [s, e] of matchRanges(text, patterns)) {
    if (s > at) out.push(text.slice(at, s));
    out.push(h('mark', {}, text.slice(s, e)));
    at = e;
  }
  if (at < text.length) out.push(text.slice(at));
  return out;
}

// An address runs to the first blank, quote or angle bracket; a full stop,
// comma or closing bracket at its very end is the sentence's.
const URL_RE = /\b(?:https?:\/\/|mailto:)[^\s<>"'`]+/gi;

export function safeHref(url) {
  return /^(https?:\/\/[^\s/]|mailto:[^\s])/i.test(url) ? url : null;
}

// Text -> [string | <a> | <mark>]: addresses as links, matches marked.
export function readable(text, patterns) {
  const out = [];
  let at = 0;
  URL_RE.lastIndex = 0;
  let m;
  while ((m = URL_RE.exec(text)) !== null) {
    let url = m[0].replace(/[.,;:!?)\]}]+$/, '');
    if (url.includes('(') && m[0].slice(url.length).startsWith(')')) url += ')';
    const href = safeHref(url);
    if (!href) continue;
    if (m.index > at) out.push(...marked(text.slice(at, m.index), patterns));
    out.push(h('a', {href, rel: 'noopener noreferrer nofollow', target: '_blank',
                     class: 'ext'}, marked(url, patterns)));
    at = m.index + url.length;
    URL_RE.lastIndex = at;
  }
  if (at < text.length) out.push(...marked(text.slice(at), patterns));
  return out;
}
