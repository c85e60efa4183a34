// A search as the front end keeps it: the form's fields, which bases, and
// where the reader is (page, sort, open message). The whole of it lives in
// the page address after '#', so the back button and a shared link bring
// back the same view:
//   #SUBJECT=clipper&STARTDATE=19930401&base=*&page=2&sort=from&dir=asc&msg=17
// base is '*' (all listed bases) or a base's name under the root; FILE is
// a typed file name or pattern (used when base is absent; a relative name
// is taken under the server's root).
//   &MAXSIZE=20000  the size limit in bytes

// The criteria fields in the form's order, with what they search.
export const CRITERIA = [
  ['SUBJECT', 'Subject'],
  ['FROM', 'From'],
  ['NEWSGROUPS', 'Newsgroups'],
  ['PATH', 'Path or Return-Path'],
  ['HEADER', 'Header'],
  ['BODY', 'Body'],
  ['WHOLE', 'Message'],
];
export const DATES = [['STARTDATE', 'Sent on or after', 'start'],
                      ['ENDDATE', 'Sent on or before', 'end']];
// The size limit: messages larger than this many bytes are passed over.
export const SIZE = [['MAXSIZE', 'Size at most']];
export const SORTS = ['date', 'subject', 'from', 'groups'];
export const ALL_BASES = '*';

const FIELDS = [...CRITERIA, ...DATES, ...SIZE];
const SEARCH_KEYS = [...FIELDS.map((c) => c[0]), 'base', 'FILE'];

export function emptyState() {
  return {fields: {}, base: ALL_BASES, file: '', page: 1, sort: 'date', dir: 'desc', msg: null};
}

// The address part -> state, or null when it names no search.
export function stateFromHash(hash) {
  const p = new URLSearchParams(hash.replace(/^#/, ''));
  if (!SEARCH_KEYS.some((k) => p.has(k))) return null;
  const s = emptyState();
  for (const [name] of FIELDS) {
    const v = p.get(name);
    if (v) s.fields[name] = v;
  }
  s.base = p.has('base') ? p.get('base') : '';
  s.file = p.get('FILE') || '';
  s.page = Math.max(1, parseInt(p.get('page'), 10) || 1);
  s.sort = SORTS.includes(p.get('sort')) ? p.get('sort') : 'date';
  s.dir = p.get('dir') === 'asc' ? 'asc' : 'desc';
  // A message: its Message-ID, or '@file:offset', or a row number of an
  // older link; matched against the rows' keys.
  s.msg = p.get('msg') || null;
  return s;
}

export function hashFromState(s, changes = {}) {
  const t = {...s, ...changes};
  const p = new URLSearchParams();
  for (const [name] of FIELDS) {
    if (t.fields[name]) p.set(name, t.fields[name]);
  }
  if (t.base) p.set('base', t.base);
  else p.set('FILE', t.file);
  if (t.page > 1) p.set('page', String(t.page));
  if (t.sort !== 'date' || t.dir !== 'desc') {
    p.set('sort', t.sort);
    p.set('dir', t.dir);
  }
  if (t.msg !== null && t.msg !== undefined) p.set('msg', String(t.msg));
  return '#' + p.toString();
}

// What identifies the search itself (not the view of its result).
export function searchKey(s) {
  return hashFromState(s, {page: 1, sort: 'date', dir: 'desc', msg: null});
}

// The prefixes a criterion may start with: '\' (any case), then ':' (a
// regular expression) or '!' (must not contain).
export function parsePattern(value) {
  let rest = value;
  const anyCase = rest.startsWith('\\');
  if (anyCase) rest = rest.slice(1);
  let kind = 'contains';
  if (rest.startsWith(':')) kind = 'regex';
  else if (rest.startsWith('!')) kind = 'not';
  if (kind !== 'contains') rest = rest.slice(1);
  return {anyCase, kind, text: rest};
}

// A date as typed -> the program's form: YYYYMMDD or -N; null if neither.
// YYYY-MM-DD is taken too, and the days of -N are read as decimal.
// A day that does not exist (20021340) is none either.
export function normalDate(value) {
  const v = value.trim();
  let m = /^(\d{4})-?(\d{2})-?(\d{2})$/.exec(v);
  if (m) {
    const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
    const days = new Date(Date.UTC(y, mo, 0)).getUTCDate();
    if (y < 1970 || y > 2099 || mo < 1 || mo > 12 || d < 1 || d > days) return null;
    return m[1] + m[2] + m[3];
  }
  m = /^-(\d{1,6})$/.exec(v);
  if (m) return '-' + parseInt(m[1], 10);
  return null;
}

// A size as typed -> bytes as digits: 20000, 20k (KB) or 2M (MB); null
// for anything else.
export function normalSize(value) {
  const m = /^\s*(\d{1,9})\s*([kKmM]?)[bB]?\s*$/.exec(value);
  if (!m) return null;
  const n = Number(m[1]) * ({'': 1, k: 1024, m: 1048576})[m[2].toLowerCase()];
  return n >= 1 && n <= 2147483647 ? String(n) : null;
}

// -> [{name, message}] for the fields that cannot be sent as they are.
export function validate(s, haveBases) {
  const problems = [];
  for (const [name, label] of CRITERIA) {
    const v = s.fields[name];
    if (v && parsePattern(v).text === '') {
      problems.push({name, message: label + ': "' + v + '" is only a prefix; add the text to look for.'});
    }
  }
  const dates = {};
  for (const [name, label] of DATES) {
    const v = s.fields[name];
    if (!v) continue;
    dates[name] = normalDate(v);
    if (dates[name] === null) {
      problems.push({name, message: label + ': "' + v + '" is no date; write a day from ' +
                                    '1970 to 2099 as YYYYMMDD (19930401) or YYYY-MM-DD, or -N ' +
                                    'for N days back.'});
    }
  }
  if (/^\d{8}$/.test(dates.STARTDATE) && /^\d{8}$/.test(dates.ENDDATE) &&
      dates.STARTDATE > dates.ENDDATE) {
    problems.push({name: 'ENDDATE', message: 'The last date is before the first: nothing could match.'});
  }
  if (s.fields.MAXSIZE && normalSize(s.fields.MAXSIZE) === null) {
    problems.push({name: 'MAXSIZE', message: 'Size at most: write a number of bytes, such as ' +
                                             '20000, 20k or 2M.'});
  }
  if (!s.base) {
    if (!s.file.trim()) {
      problems.push({name: 'FILE', message: haveBases
          ? 'Choose a message base, or type a file name.' : 'Type the message-base file to search.'});
    } else if (s.file.trim().startsWith('-')) {
      problems.push({name: 'FILE', message: 'A file name may not begin with "-".'});
    }
  }
  return problems;
}

// A listed base as a file argument: its name under the server's root (the
// programs take it so). The program expands * ? [ in the last part of a
// name, so there they are escaped to stand for themselves.
export function baseArgument(name) {
  const slash = name.lastIndexOf('/');
  const last = name.slice(slash + 1);
  if (!/[*?[]/.test(last)) return name;
  return name.slice(0, slash + 1) + last.replace(/[\\*?[\]]/g, '\\$&');
}

// The form fields to post, in the form's order: the files first.
export function postFields(s, bases) {
  const out = [];
  if (s.base === ALL_BASES) {
    for (const name of bases.bases) out.push(['FILE', baseArgument(name)]);
  } else if (s.base) {
    out.push(['FILE', baseArgument(s.base)]);
  } else {
    out.push(['FILE', s.file.trim()]);
  }
  for (const [name] of CRITERIA) if (s.fields[name]) out.push([name, s.fields[name]]);
  for (const [name] of DATES) {
    if (s.fields[name]) out.push([name, normalDate(s.fields[name]) ?? s.fields[name]]);
  }
  if (s.fields.MAXSIZE) out.push(['MAXSIZE', normalSize(s.fields.MAXSIZE) ?? s.fields.MAXSIZE]);
  return out;
}

export function showDate(d) {
  return /^\d{8}$/.test(d) ? d.slice(0, 4) + '-' + d.slice(4, 6) + '-' + d.slice(6) : d;
}

function dateWords(v) {
  const d = normalDate(v) ?? v;
  const m = /^-(\d+)$/.exec(d);
  if (!m) return showDate(d);
  const n = Number(m[1]);
  return n === 0 ? 'today' : n === 1 ? '1 day ago' : n + ' days ago';
}

// "Subject contains 'clipper', from 1993-04-01, in all bases"
export function describeSearch(s, bases) {
  const words = [];
  for (const [name, label] of CRITERIA) {
    const v = s.fields[name];
    if (!v) continue;
    const p = parsePattern(v);
    const verb = p.kind === 'regex' ? 'matches the regular expression'
               : p.kind === 'not' ? 'does not contain' : 'contains';
    words.push(label + ' ' + verb + " '" + p.text + "'" + (p.anyCase ? ' (any case)' : ''));
  }
  const from = s.fields.STARTDATE, to = s.fields.ENDDATE;
  if (from && to) words.push('from ' + dateWords(from) + ' to ' + dateWords(to));
  else if (from) words.push('from ' + dateWords(from));
  else if (to) words.push('until ' + dateWords(to));
  if (s.fields.MAXSIZE) {
    const n = Number(normalSize(s.fields.MAXSIZE));
    words.push('at most ' + (n ? n.toLocaleString('en') : s.fields.MAXSIZE) + ' bytes');
  }
  if (!words.length) words.push('all messages');
  if (s.base === ALL_BASES) {
    const n = bases ? bases.bases.length : 0;
    words.push(n === 1 ? 'in the one base' : n === 2 ? 'in both bases'
             : n ? 'in all ' + n + ' bases' : 'in all bases');
  } else if (s.base) {
    words.push('in ' + s.base);
  } else {
    words.push("in '" + s.file.trim() + "'");
  }
  const text = words.join(', ');
  return text[0].toUpperCase() + text.slice(1);
}

// A typed file name or pattern that matches none of the listed bases, with
// the listed bases known: the program would pass over it without a word.
export function matchesNoBase(s, bases) {
  if (s.base || !bases || !bases.bases.length) return false;
  const typed = s.file.trim();
  const slash = typed.lastIndexOf('/');
  const dir = typed.slice(0, slash + 1), last = typed.slice(slash + 1);
  let pattern;
  try {
    pattern = new RegExp('^' + last.replace(/[.+^${}()|\\]/g, '\\$&').replace(/\[!/g, '[^')
                                   .replace(/\*/g, '[^/]*').replace(/\?/g, '[^/]') + '$');
  } catch {
    return false;  // not a pattern this check can read
  }
  return !bases.bases.some((name) => {
    const path = name;
    const i = path.lastIndexOf('/');
    return path.slice(0, i + 1) === dir && pattern.test(path.slice(i + 1));
  });
}
