// The result list: the count, the search in words, a table of one page of
// messages (date, subject, sender, newsgroups), sortable by each column,
// and links between pages. Rows of the JSON listing are whole as they
// come (decoded values, date and time); rows of a result page start with
// its excerpts and take the whole values from each message's head as they
// arrive (heads.js), and sort by the excerpts. Subjects sort without
// reply marks and list tags, senders by their display names. A row of a
// body search shows the listing's snippet under its Subject.
import {breakable, h, fill} from './dom.js';
import {cachedHead, fetchHeads} from './heads.js';
import {displayName, localTime, subjectKey} from './listing.js';
import {markPatterns, marked} from './marks.js';
import {describeSearch, hashFromState, postFields, showDate} from './query.js';

export const PAGE_SIZE = 50;

const COLUMNS = [
  ['date', 'Date'],
  ['subject', 'Subject'],
  ['from', 'From'],
  ['groups', 'Newsgroups'],
];
const collator = new Intl.Collator(undefined, {sensitivity: 'base', numeric: true});

function sortKey(row, column) {
  if (column === 'subject') return subjectKey(row.subject.text);
  if (column === 'from') return displayName(row.from.text);
  return row.groups.text;
}

// The rows in the order asked for; ties keep the page's order (newest
// first). Messages without a date, and empty values, go last either way.
export function sortedRows(result, sort, dir) {
  const memo = result.sorted || (result.sorted = new Map());
  const name = sort + ' ' + dir;
  if (memo.has(name)) return memo.get(name);
  const rows = result.rows;
  const sign = dir === 'asc' ? 1 : -1;
  let out;
  if (sort === 'date') {
    const dated = rows.filter((r) => r.date);
    out = (dir === 'asc' ? dated.slice().reverse() : dated).concat(rows.filter((r) => !r.date));
  } else {
    const keyed = rows.map((row, i) => ({row, i, key: sortKey(row, sort)}));
    keyed.sort((a, b) => {
      if (!a.key !== !b.key) return a.key ? -1 : 1;
      return sign * collator.compare(a.key, b.key) || a.i - b.i;
    });
    out = keyed.map((k) => k.row);
  }
  memo.set(name, out);
  return out;
}

export function pageCount(result) {
  return Math.max(1, Math.ceil(result.rows.length / PAGE_SIZE));
}

// The page (from 1) that holds the row with this id in that order.
export function pageOf(result, state, id) {
  const i = sortedRows(result, state.sort, state.dir).findIndex((r) => r.key === id);
  return i < 0 ? 1 : Math.floor(i / PAGE_SIZE) + 1;
}

function count(n) {
  return n.toLocaleString('en') + (n === 1 ? ' message' : ' messages');
}

function excerpt(value) {
  return value.text + (value.cut ? '…' : '');
}

// Text of the three cells: the whole values once the head is known.
function cellTexts(row) {
  if (row.whole) {
    return {subject: row.subject.text, from: row.from.text, groups: row.groups.text, whole: true};
  }
  const head = cachedHead(row.href);
  if (head) {
    return {subject: head.subject || row.subject.text, from: head.from || row.from.text,
            groups: head.groups || row.groups.text, whole: true};
  }
  return {subject: excerpt(row.subject), from: excerpt(row.from), groups: excerpt(row.groups),
          whole: false};
}

function fillRow(tr, row) {
  const t = cellTexts(row);
  fill(tr.querySelector('.c-subject a'), t.subject || '(no subject)');
  fill(tr.querySelector('td.c-from'), breakable(t.from, '@'));
  const groups = tr.querySelector('td.c-groups');
  if (groups) fill(groups, t.groups.replace(/,\s*/g, ', '));
  if (t.whole) tr.dataset.whole = '1';
}

// The date in the reader's own time, with the hour; the listing's day when
// that is all there is.
function dateCell(row) {
  if (row.time !== undefined && row.time !== null) {
    return h('time', {datetime: row.date, title: row.date}, localTime(row.time));
  }
  return row.date ? showDate(row.date) : h('span', {class: 'undated'}, 'no date');
}

function headerCell(state, column, label) {
  const active = state.sort === column;
  const dir = active && state.dir === 'desc' ? 'asc' : active ? 'desc' : column === 'date' ? 'desc' : 'asc';
  const arrow = active ? (state.dir === 'asc' ? '▲' : '▼') : '';
  return h('th', {scope: 'col', class: 'c-' + column,
                  'aria-sort': active ? (state.dir === 'asc' ? 'ascending' : 'descending') : null},
           h('button', {type: 'button', 'data-sort': column, 'data-dir': dir}, label,
             arrow ? h('span', {class: 'arrow', 'aria-hidden': 'true'}, arrow) : null));
}

function pager(state, page, pages, total) {
  const first = (page - 1) * PAGE_SIZE + 1, last = Math.min(page * PAGE_SIZE, total);
  const link = (to, text, rel) => to >= 1 && to <= pages
      ? h('a', {href: hashFromState(state, {page: to}), rel}, text)
      : h('span', {class: 'off', 'aria-disabled': 'true'}, text);
  return h('nav', {class: 'pager', 'aria-label': 'Result pages'},
           pages > 2 ? link(page > 1 ? 1 : 0, '« First', null) : null,
           link(page - 1, '‹ Previous', 'prev'),
           h('span', {class: 'where'}, 'Page ' + page + ' of ' + pages + ' (' +
             first.toLocaleString('en') + '–' + last.toLocaleString('en') + ' of ' +
             total.toLocaleString('en') + ')'),
           link(page + 1, 'Next ›', 'next'),
           pages > 2 ? link(page < pages ? pages : 0, 'Last »', null) : null);
}

// The form keeps the search's fields: "Change search" goes back to it as
// it is, "New search" empties it first (app.js).
function summary(title, state, bases, actions = null) {
  return h('div', {class: 'summary'},
           h('h2', {id: 'results-heading', tabindex: '-1'}, title),
           h('p', {class: 'query'}, describeSearch(state, bases)),
           h('p', {class: 'tools'},
             h('a', {href: '#', class: 'change button'}, 'Change search'),
             h('a', {href: '#', class: 'new'}, 'New search')),
           // Actions on the whole list found (such as a download of the
           // messages) belong in this box; it shows once it has one.
           h('div', {class: 'result-actions'}, actions));
}

// The messages found as one mailbox file: the same search posted again
// with FORMAT=mbox, as a plain form, so the browser saves the answer.
function downloadForm(state, bases, action, total) {
  return h('form', {method: 'post', action, class: 'download'},
           postFields(state, bases).map(([name, value]) => h('input', {type: 'hidden', name, value})),
           h('input', {type: 'hidden', name: 'FORMAT', value: 'mbox'}),
           h('button', {type: 'submit'}, 'Download as mbox'),
           h('span', {class: 'hint'}, 'All ' + count(total) + ' in one file, oldest first, ' +
             'for a mail program'));
}

// Draws the list into view. ctx: {state, result, bases, onSort(column, dir)}.
// Returns the table body's rows by message id.
export function renderResults(view, ctx) {
  const {state, result, bases} = ctx;
  const total = result.rows.length;
  const pages = pageCount(result);
  const page = Math.min(state.page, pages);
  const rows = sortedRows(result, state.sort, state.dir)
                   .slice((page - 1) * PAGE_SIZE, page * PAGE_SIZE);
  const trs = new Map();
  const body = h('tbody', {});
  // Mail has no Newsgroups line: the column shows only when a hit has one.
  const groups = result.rows.some((r) => !r.whole || r.groups.text);
  const columns = COLUMNS.filter(([c]) => c !== 'groups' || groups);
  // The body text around the first hit, under the Subject, hits marked.
  const bodyMarks = markPatterns(state.fields || {}).body;
  for (const row of rows) {
    const tr = h('tr', {'data-id': row.key},
                 h('td', {class: 'c-date'}, dateCell(row)),
                 h('td', {class: 'c-subject'},
                   h('a', {href: hashFromState(state, {page, msg: row.key})}),
                   row.snippet ? h('span', {class: 'snippet'}, marked(row.snippet, bodyMarks))
                               : null),
                 h('td', {class: 'c-from'}),
                 groups ? h('td', {class: 'c-groups'}) : null);
    fillRow(tr, row);
    trs.set(row.key, tr);
    body.append(tr);
  }
  const order = COLUMNS.find((c) => c[0] === state.sort)[1].toLowerCase();
  const table = h('table', {class: 'results' + (groups ? '' : ' no-groups')},
                  h('caption', {class: 'visually-hidden'},
                    'Messages found, by ' + order + ', ' +
                    (state.sort === 'date' ? (state.dir === 'asc' ? 'oldest' : 'newest')
                                           : (state.dir === 'asc' ? 'A to Z' : 'Z to A')) +
                    ' first; page ' + page + ' of ' + pages),
                  h('thead', {}, h('tr', {}, columns.map(([c, l]) => headerCell(state, c, l)))),
                  body);
  table.querySelector('thead').addEventListener('click', (e) => {
    const b = e.target.closest('button[data-sort]');
    if (b) ctx.onSort(b.dataset.sort, b.dataset.dir);
  });
  fill(view,
       summary(count(total) + ' found', state, bases,
               downloadForm(state, bases, ctx.action, total)),
       table,
       pages > 1 ? pager(state, page, pages, total) : null,
       h('p', {class: 'keys'}, 'Keys: ', h('kbd', {}, 'j'), ' ', h('kbd', {}, 'k'), ' or ',
         h('kbd', {}, '↓'), ' ', h('kbd', {}, '↑'), ' move through the list, ', h('kbd', {}, 'Enter'),
         ' opens a message.'));
  view.dataset.state = 'rows';
  fetchHeads(rows.filter((r) => !r.whole), (row, head) => {
    const tr = trs.get(row.key);
    if (head && tr && tr.isConnected) fillRow(tr, row);
  });
  return trs;
}

// Nothing found: what was searched, and what to try. ctx.lead, when
// given, says why in place of the general sentence.
export function renderNone(view, ctx) {
  const {state, bases, tips, lead} = ctx;
  fill(view,
       summary('No messages found', state, bases),
       h('div', {class: 'notice'},
         h('p', {}, lead || 'Nothing in the ' + (state.base === '*' ? 'bases' : 'files') +
           ' searched met every field of the search.'),
         h('p', {}, 'You could try:'),
         h('ul', {}, tips.map((t) => h('li', {}, t)))));
  view.dataset.state = 'none';
}

// A search that stopped: a readable message, the hint, and the program's
// own words.
export function renderError(view, ctx) {
  const {state, bases, error} = ctx;
  fill(view,
       summary(error.title, state, bases),
       h('div', {class: 'notice error', role: 'alert'},
         h('p', {}, error.detail),
         h('p', {}, h('strong', {}, 'What to do: '), error.hint),
         error.line ? h('p', {class: 'said'}, 'The program said: ', h('code', {}, error.line))
                    : null));
  view.dataset.state = 'error';
}

export function renderLoading(view, ctx) {
  fill(view,
       summary('Searching…', ctx.state, ctx.bases),
       h('p', {class: 'loading'}, 'Waiting for the search program. A search through large ' +
         'bases may take a while.'));
  view.dataset.state = 'loading';
}
