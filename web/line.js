// The one-line search: what archive searches take, translated to the
// form's fields and back.
//   from:alice subject:"clipper chip" after:1993-04-01 before:1993-04-30
//   -body:spam /^re:/ size:20k
// A term is [-][prefix:]value; the value is a word, a "quoted phrase" or a
// /regular expression/, and a leading \ makes it ignore case. Without a
// prefix a term is looked for in the whole message. '-' means "must not
// contain". Dates are YYYY-MM-DD (or YYYYMMDD) or -N days back. What the
// form cannot hold (two terms for one field, OR, a negated regular
// expression) is explained and nothing is sent.

export const PREFIXES = {
  subject: 'SUBJECT', from: 'FROM', newsgroups: 'NEWSGROUPS', group: 'NEWSGROUPS',
  path: 'PATH', header: 'HEADER', body: 'BODY', message: 'WHOLE', whole: 'WHOLE',
  after: 'STARTDATE', before: 'ENDDATE', size: 'MAXSIZE',
};
// The prefix each field is written back with.
const WRITTEN = {
  SUBJECT: 'subject', FROM: 'from', NEWSGROUPS: 'newsgroups', PATH: 'path', HEADER: 'header',
  BODY: 'body', WHOLE: '', STARTDATE: 'after', ENDDATE: 'before', MAXSIZE: 'size',
};
const TEXT_FIELDS = ['SUBJECT', 'FROM', 'NEWSGROUPS', 'PATH', 'HEADER', 'BODY', 'WHOLE'];
const NAMES = {SUBJECT: 'subject', FROM: 'from', NEWSGROUPS: 'newsgroups', PATH: 'path',
               HEADER: 'header', BODY: 'body', WHOLE: 'the whole message (no prefix)',
               STARTDATE: 'after', ENDDATE: 'before', MAXSIZE: 'size'};

// Splits the line into terms: {neg, prefix, value, kind: 'word'|'phrase'|
// 'regex', anyCase, raw}; null and a problem for an unclosed quote or
// slash.
function terms(line) {
  const out = [];
  let i = 0;
  const n = line.length;
  while (i < n) {
    while (i < n && /\s/.test(line[i])) i++;
    if (i >= n) break;
    const begin = i;
    let neg = false;
    if (line[i] === '-' && i + 1 < n && !/[\s\d]/.test(line[i + 1])) {
      neg = true;
      i++;
    }
    let prefix = null;
    const m = /^([A-Za-z]+):/.exec(line.slice(i));
    if (m && Object.hasOwn(PREFIXES, m[1].toLowerCase())) {
      prefix = m[1].toLowerCase();
      i += m[0].length;
    }
    let anyCase = false;
    if (line[i] === '\\') {
      anyCase = true;
      i++;
    }
    let kind = 'word', value;
    if (line[i] === '"' || line[i] === '/') {
      const close = line[i];
      let j = i + 1;
      while (j < n && line[j] !== close) j += line[j] === '\\' && close === '/' ? 2 : 1;
      if (j >= n) {
        return {problem: 'The ' + (close === '"' ? 'quote' : 'regular expression') +
                         ' that begins at "' + line.slice(begin, begin + 20) + '" is not closed.'};
      }
      kind = close === '"' ? 'phrase' : 'regex';
      value = line.slice(i + 1, j);
      i = j + 1;
    } else {
      let j = i;
      while (j < n && !/\s/.test(line[j])) j++;
      value = line.slice(i, j);
      i = j;
    }
    out.push({neg, prefix, value, kind, anyCase, raw: line.slice(begin, i)});
  }
  return {terms: out};
}

// -> {fields, problems: [text]}: the form's fields for the line, or why
// the form cannot hold it.
export function parseLine(line) {
  const split = terms(line);
  if (split.problem) return {fields: {}, problems: [split.problem]};
  const fields = {}, problems = [], given = {};
  for (const t of split.terms) {
    if (!t.prefix && t.kind === 'word' && /^(OR|\|\|?)$/.test(t.value)) {
      problems.push('"' + t.value + '": a search cannot offer alternatives; a message must ' +
                    'meet every term. Search once for each.');
      continue;
    }
    const name = t.prefix ? PREFIXES[t.prefix] : 'WHOLE';
    if (t.value === '') {
      problems.push('"' + t.raw + '" has nothing to look for.');
      continue;
    }
    let value;
    if (name === 'STARTDATE' || name === 'ENDDATE' || name === 'MAXSIZE') {
      if (t.neg || t.anyCase || t.kind === 'regex') {
        problems.push('"' + t.raw + '": ' + t.prefix + ': takes a plain ' +
                      (name === 'MAXSIZE' ? 'size' : 'date') + '.');
        continue;
      }
      value = t.value;
    } else {
      if (t.neg && t.kind === 'regex') {
        problems.push('"' + t.raw + '": a regular expression cannot be negated here; ' +
                      'write the text it must not contain instead.');
        continue;
      }
      value = (t.anyCase ? '\\' : '') + (t.kind === 'regex' ? ':' : t.neg ? '!' : '') + t.value;
      if (t.kind !== 'regex' && /^[\\:!]/.test(t.value)) {
        problems.push('"' + t.raw + '": text that begins with \\, : or ! must be quoted ' +
                      'after its prefix marks; use the form under More options.');
        continue;
      }
    }
    if (Object.hasOwn(given, name)) {
      problems.push('"' + given[name] + '" and "' + t.raw + '" are two terms for ' + NAMES[name] +
                    '; the form holds one. ' +
                    (t.kind === 'word' && !t.prefix
                        ? 'For a phrase, put the words in quotes: "' + given[name].replace(/"/g, '') +
                          ' ' + t.value + '".'
                        : 'Keep one of them, or search twice.'));
      continue;
    }
    given[name] = t.raw;
    fields[name] = value;
  }
  return {fields, problems};
}

function quoted(text) {
  return /[\s"]/.test(text) || text === '' || text.startsWith('-') ||
         (text.includes(':') && /^[A-Za-z]+:/.test(text)) || /^(OR|\|\|?)$/.test(text)
      ? '"' + text + '"' : text;
}

// The form's fields as one line, the way parseLine reads it back; null
// when a value cannot be written so (a phrase holding a quote).
export function lineFromFields(fields) {
  const out = [];
  for (const name of [...TEXT_FIELDS, 'STARTDATE', 'ENDDATE', 'MAXSIZE']) {
    const v = fields[name];
    if (!v) continue;
    const prefix = WRITTEN[name] ? WRITTEN[name] + ':' : '';
    if (!TEXT_FIELDS.includes(name)) {
      out.push(prefix + v.trim());
      continue;
    }
    let rest = v, anyCase = false, neg = false, regex = false;
    if (rest.startsWith('\\')) {
      anyCase = true;
      rest = rest.slice(1);
    }
    if (rest.startsWith(':')) {
      regex = true;
      rest = rest.slice(1);
    } else if (rest.startsWith('!')) {
      neg = true;
      rest = rest.slice(1);
    }
    if (regex ? rest.includes('/') && /(^|[^\\])\//.test(rest) : rest.includes('"')) return null;
    if (!regex && /^[\\:!]/.test(rest)) return null;
    out.push((neg ? '-' : '') + prefix + (anyCase ? '\\' : '') +
             (regex ? '/' + rest + '/' : quoted(rest)));
  }
  return out.join(' ');
}
