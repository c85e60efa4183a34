// The search page with JavaScript: the form is posted with fetch to the
// same program, and its result page is shown as a table (results.js) and
// one message at a time (message.js). Everything a view needs is in the
// page address after '#' (query.js), so the back button and shared links
// work; the hashchange event drives every view. Without JavaScript none of
// this runs and the form posts as it always has.
import {h, fill} from './dom.js';
import {describeStop} from './errors.js';
import {lineFromFields, parseLine} from './line.js';
import {markPatterns} from './marks.js';
import {renderMessage} from './message.js';
import {parseJsonListing} from './listing.js';
import {parseResultPage} from './pages.js';
import {ALL_BASES, CRITERIA, DATES, SIZE, emptyState, hashFromState, matchesNoBase, parsePattern,
        postFields, searchKey, stateFromHash, validate} from './query.js';
import {threadRoot} from './thread.js';
import {pageOf, renderError, renderLoading, renderNone, renderResults, sortedRows} from './results.js';

const form = document.querySelector('#search-view form');
const searchView = document.getElementById('search-view');
const resultsView = document.getElementById('results-view');
const messageView = document.getElementById('message-view');
const status = document.getElementById('status');
const fileInput = document.getElementById('file');
const FIELD_IDS = {SUBJECT: 'subject', FROM: 'from', NEWSGROUPS: 'newsgroups', PATH: 'path',
                   HEADER: 'header', BODY: 'body', WHOLE: 'whole', STARTDATE: 'startdate',
                   ENDDATE: 'enddate', MAXSIZE: 'maxsize', FILE: 'file', LINE: 'q'};
const TITLE = document.title;

let bases = null;          // {bases: [names under the root]} from bases.json, or null
let baseSelect = null;
const searches = new Map(); // searchKey -> Promise of {result} or {error}
let shown = {view: 'search', msg: null};
let routeCount = 0;

// --- The list of bases ------------------------------------------------------

async function loadBases() {
  try {
    const resp = await fetch('bases.json', {cache: 'no-cache'});
    if (!resp.ok) return null;
    const data = await resp.json();
    if (!Array.isArray(data.bases) ||
        !data.bases.every((b) => typeof b === 'string')) {
      return null;
    }
    return data;
  } catch {
    return null;
  }
}

function addBaseChoice() {
  baseSelect = h('select', {id: 'base', 'aria-describedby': 'base-hint'},
                 h('option', {value: ALL_BASES}, 'All bases (' + bases.bases.length + ')'),
                 bases.bases.map((name) => h('option', {value: name}, name)),
                 h('option', {value: ''}, 'The files named below'));
  fill(document.getElementById('base-choice'),
       h('div', {class: 'row'}, h('label', {for: 'base'}, 'Message base'), baseSelect),
       h('p', {class: 'hint', id: 'base-hint'},
         'The bases this server offers. To name files yourself (wildcards allowed), choose ' +
         '"The files named below" or just type in the next field.'));
  // The file the page came with is for browsers without scripts; here
  // "All bases" is the default and the field is for names of one's own.
  fileInput.required = false;
  fileInput.defaultValue = '';
  fileInput.value = '';
  fileInput.addEventListener('input', () => { baseSelect.value = ''; });
}

// --- Form <-> state ---------------------------------------------------------

function readForm() {
  const s = emptyState();
  for (const [name] of [...CRITERIA, ...DATES, ...SIZE]) {
    const v = document.getElementById(FIELD_IDS[name]).value;
    if (v.trim() !== '') s.fields[name] = v;
  }
  s.base = baseSelect ? baseSelect.value : '';
  s.file = fileInput.value;
  return s;
}

function writeForm(s) {
  for (const [name] of [...CRITERIA, ...DATES, ...SIZE]) {
    document.getElementById(FIELD_IDS[name]).value = s.fields[name] || '';
  }
  showLine();
  if (baseSelect) baseSelect.value = s.base;
  if (!s.base) fileInput.value = s.file;
}

function showProblems(problems) {
  const box = document.getElementById('form-problems');
  for (const id of Object.values(FIELD_IDS)) {
    const el = document.getElementById(id);
    el.removeAttribute('aria-invalid');
    if (el.getAttribute('aria-describedby') === 'form-problems') el.removeAttribute('aria-describedby');
  }
  if (!problems.length) {
    fill(box);
    return;
  }
  for (const p of problems) {
    const el = document.getElementById(FIELD_IDS[p.name]);
    const fold = el.closest('details');
    if (fold) fold.open = true;
    el.setAttribute('aria-invalid', 'true');
    if (!el.hasAttribute('aria-describedby')) el.setAttribute('aria-describedby', 'form-problems');
  }
  fill(box, h('div', {class: 'problems'},
              h('strong', {}, 'Please correct the search:'),
              h('ul', {}, problems.map((p) => h('li', {}, p.message)))));
  document.getElementById(FIELD_IDS[problems[0].name]).focus();
}

function onSubmit(event) {
  event.preventDefault();
  const line = parseLine(document.getElementById('q').value);
  if (line.problems.length) {
    showProblems(line.problems.map((message) => ({name: 'LINE', message})));
    return;
  }
  const s = readForm();
  const problems = validate(s, !!bases);
  showProblems(problems);
  if (problems.length) return;
  const hash = hashFromState(s);
  searches.delete(searchKey(s));  // pressing Search again searches again
  if (location.hash === hash) route();
  else location.hash = hash;
}

// --- The one-line search ---------------------------------------------------

const LINE_FIELDS = [...CRITERIA, ...DATES, ...SIZE].map((f) => f[0]);

// The line as the form's fields show them (after a search, or when a field
// of "More options" was changed).
function showLine() {
  const fields = {};
  for (const name of LINE_FIELDS) {
    const v = document.getElementById(FIELD_IDS[name]).value;
    if (v.trim() !== '') fields[name] = v;
  }
  const line = lineFromFields(fields);
  const q = document.getElementById('q');
  if (q && line !== null) q.value = line;
}

// The line typed -> the form's fields, at once, so "More options" shows
// what will be searched; what the form cannot hold is said before any
// search is sent.
function onLineInput() {
  const q = document.getElementById('q');
  const line = parseLine(q.value);
  const box = document.getElementById('q-problems');
  if (line.problems.length) {
    q.setAttribute('aria-invalid', 'true');
    fill(box, h('ul', {}, line.problems.map((p) => h('li', {}, p))));
    return;
  }
  q.removeAttribute('aria-invalid');
  fill(box);
  for (const name of LINE_FIELDS) {
    document.getElementById(FIELD_IDS[name]).value = line.fields[name] || '';
  }
}

const HELP = [
  ['from:alice', 'From line contains alice'],
  ['subject:"clipper chip"', 'a phrase in the Subject line'],
  ['newsgroups: path: header: body:', 'the other fields of the form'],
  ['escrow', 'without a prefix: anywhere in the message'],
  ['-body:spam', 'the body must not contain spam'],
  ['/^re:/  subject:/^re:/', 'a regular expression (POSIX extended)'],
  ['\\linux  from:\\alice', 'ignore upper and lower case'],
  ['after:1993-04-01 before:1993-04-30', 'sent on or after, on or before a day'],
  ['after:-7', 'in the last 7 days'],
  ['size:20k', 'messages of at most 20 KB'],
];

function addLineBox() {
  const intro = searchView.querySelector('.intro');
  if (intro) {
    intro.textContent = 'Type what you look for: words, "phrases" and prefixes such as from:, ' +
                        'subject: or after:. A message is listed when it meets every term, ' +
                        'newest first; follow a link to read it. More options holds the full form.';
  }
  const q = h('input', {type: 'search', id: 'q', autocomplete: 'off', spellcheck: 'false',
                        'aria-describedby': 'q-problems q-hint',
                        placeholder: 'from:alice subject:"clipper chip" after:1993-04-01'});
  q.addEventListener('input', onLineInput);
  fill(document.getElementById('query-box'),
       h('div', {class: 'row line'}, h('label', {for: 'q'}, 'Search'), q,
         h('button', {type: 'submit', class: 'go primary'}, 'Search')),
       h('div', {id: 'q-problems', class: 'problems-inline', 'aria-live': 'polite'}),
       h('p', {class: 'hint', id: 'q-hint'},
         'Words, "phrases" and prefixes; every term must match. ',
         h('details', {class: 'line-help'}, h('summary', {}, 'How to write a search'),
           h('dl', {}, HELP.map(([ex, what]) => [h('dt', {}, h('code', {}, ex)), h('dd', {}, what)])),
           h('p', {}, 'One term per field; no OR. Searches match the text as the reader sees it ' +
             '(decoded) and the bytes as stored.'))));
  // The full form stays, folded, as "More options"; its changes show in
  // the line.
  const more = h('details', {id: 'more', class: 'more'}, h('summary', {}, 'More options'));
  const sets = [...form.querySelectorAll(':scope > fieldset')];
  const baseSet = sets.find((f) => f.querySelector('#file'));
  for (const f of sets) if (f !== baseSet) more.append(f);
  document.getElementById('query-box').after(more);
  for (const name of LINE_FIELDS) {
    document.getElementById(FIELD_IDS[name]).addEventListener('input', showLine);
  }
  if (baseSet) {
    const fold = h('details', {id: 'base-fold', class: 'more'},
                   h('summary', {}, 'Which message bases'));
    baseSet.before(fold);
    fold.append(baseSet);
  }
}

// --- Searching --------------------------------------------------------------

async function search(s) {
  let resp;
  try {
    resp = await fetch(form.getAttribute('action'), {
      method: 'POST',
      body: new URLSearchParams([...postFields(s, bases), ['FORMAT', 'json']]),
    });
  } catch {
    return {error: {title: 'The server could not be reached',
                    detail: 'The search was not sent, or no answer came back.',
                    hint: 'Check the connection and press Search again.'}};
  }
  if (resp.status === 503) {
    // The search program's busy answer is one JSON line naming the wait.
    let said = null;
    try {
      said = String(JSON.parse((await resp.text()).split('\n')[0]).error);
    } catch {
      said = null;
    }
    const after = Number(resp.headers.get('Retry-After'));
    return {error: {title: 'The server is busy',
                    detail: 'Other searches are running, and the server runs only so many at ' +
                            'once.',
                    hint: 'Press Search again in ' +
                          (after > 0 ? 'about ' + after + ' seconds.' : 'a few seconds.'),
                    line: said}};
  }
  if (!resp.ok) {
    return {error: {title: 'The server did not run the search',
                    detail: 'It answered with HTTP status ' + resp.status + '.',
                    hint: 'Try again later; if it keeps happening, tell the administrator of ' +
                          'this site.'}};
  }
  const bytes = new Uint8Array(await resp.arrayBuffer());
  const type = resp.headers.get('Content-Type') || '';
  let result;
  if (/json/i.test(type)) {
    result = parseJsonListing(new TextDecoder().decode(bytes));
  } else {
    // A search program without the JSON listing answers with its page:
    // rows of excerpts, completed from each message's head as they show.
    result = parseResultPage(bytes);
    for (const r of result.rows) r.key = String(r.id);
  }
  if (result.kind === 'stopped') return {error: describeStop(result.stops[0], s.fields)};
  if (result.kind === 'cut') {
    return {error: {title: 'The answer was cut short',
                    detail: 'The list of messages found ended before its last line.',
                    hint: 'Press Search again; if it keeps happening, tell the administrator ' +
                          'of this site.'}};
  }
  if (result.kind === 'foreign' || result.kind === 'empty') {
    return {error: {title: 'The answer was not a result page',
                    detail: 'The server sent something other than the search program\'s list.',
                    hint: 'The site may be set up wrongly; tell its administrator.'}};
  }
  return {result};
}

function searchFor(s) {
  const key = searchKey(s);
  if (!searches.has(key)) searches.set(key, search(s));
  return searches.get(key);
}

// Suggestions for a search that found nothing.
function tips(s) {
  const out = [];
  if (!s.base && matchesNoBase(s, bases)) {
    return ['Check the name, or choose a base from the list of bases.'];
  }
  const exact = CRITERIA.filter(([n]) => s.fields[n] &&
                                          !parsePattern(s.fields[n]).anyCase &&
                                          parsePattern(s.fields[n]).kind !== 'not');
  if (exact.length) {
    out.push('Text is matched exactly as typed, upper and lower case included: start it with ' +
             '\\ to ignore case (\\' + s.fields[exact[0][0]] + ').');
  }
  if (s.fields.STARTDATE || s.fields.ENDDATE) out.push('Widen the date range, or leave it out.');
  if (s.base && s.base !== ALL_BASES && bases && bases.bases.length > 1) out.push('Search all bases.');
  if (Object.keys(s.fields).length > 1) out.push('Fill in fewer fields: a message must meet every one.');
  if (!out.length) out.push('Look for a shorter or different word.');
  out.push('Only messages with a Date line are found.');
  return out;
}

// --- Views ------------------------------------------------------------------

function showView(name) {
  searchView.hidden = name !== 'search';
  resultsView.hidden = name !== 'results';
  messageView.hidden = name !== 'message';
}

function announce(text) {
  status.textContent = text;
}

function resultsCtx(s, extra) {
  return {state: s, bases, action: form.getAttribute('action'), ...extra};
}

async function route() {
  const mine = ++routeCount;
  const s = stateFromHash(location.hash);
  if (!s) {
    showProblems([]);
    showView('search');
    document.title = TITLE;
    if (shown.view !== 'search') document.getElementById('q').focus();
    shown = {view: 'search', msg: null};
    return;
  }
  writeForm(s);
  if (s.base && (!bases || (s.base !== ALL_BASES && !bases.bases.includes(s.base)))) {
    showView('results');
    renderError(resultsView, resultsCtx(s, {error: bases ? {
      title: 'This base is not on the list',
      detail: "The link names the base '" + s.base + "', which this server does not offer.",
      hint: 'Change the search and choose a base from the list.'} : {
      title: 'This server lists no message bases',
      detail: 'The link names a base from the list of bases, and this server has no such list.',
      hint: 'Change the search and type the file name in the file field.'}}));
    shown = {view: 'results', key: null, msg: null};
    return;
  }
  const pending = searchFor(s);
  if (shown.view === 'search' || shown.key !== searchKey(s)) {
    showView('results');
    renderLoading(resultsView, resultsCtx(s));
    announce('Searching…');
  }
  const outcome = await pending;
  if (mine !== routeCount) return;
  const key = searchKey(s);
  const fresh = shown.key !== key;
  if (outcome.error) {
    showView('results');
    renderError(resultsView, resultsCtx(s, {error: outcome.error}));
    document.title = outcome.error.title + ' — Zelk';
    announce(outcome.error.title);
    focusHeading('results-heading');
    shown = {view: 'results', key, msg: null};
    return;
  }
  const result = outcome.result;
  if (!result.rows.length) {
    showView('results');
    const lead = !s.base && matchesNoBase(s, bases)
        ? "No base on this server is named '" + s.file.trim() + "', so nothing was searched."
        : null;
    renderNone(resultsView, resultsCtx(s, {tips: tips(s), lead}));
    document.title = 'No messages found — Zelk';
    announce('No messages found');
    focusHeading('results-heading');
    shown = {view: 'results', key, msg: null};
    return;
  }
  if (s.msg !== null && result.rows.some((r) => r.key === s.msg)) {
    await openMessage(s, result, mine);
    shown = {view: 'message', key, msg: s.msg};
    return;
  }
  const cameFrom = shown.view === 'message' ? shown.msg : null;
  const before = shown;
  showView('results');
  const trs = renderResults(resultsView, resultsCtx(s, {
    result,
    onSort: (sort, dir) => { location.hash = hashFromState(s, {sort, dir, page: 1, msg: null}); },
  }));
  document.title = result.rows.length.toLocaleString('en') + ' found — Zelk';
  shown = {view: 'results', key, msg: null, page: s.page, sort: s.sort, dir: s.dir};
  const back = cameFrom !== null && trs.get(cameFrom);
  if (back) {
    back.classList.add('current');
    back.querySelector('a').focus();
    back.scrollIntoView({block: 'center'});
  } else if (fresh || before.page !== s.page || before.sort !== s.sort || before.dir !== s.dir) {
    if (fresh) announce(result.rows.length.toLocaleString('en') + ' messages found');
    focusHeading('results-heading');
  }
}

function focusHeading(id) {
  const el = document.getElementById(id);
  if (el) {
    el.focus({preventScroll: true});
    window.scrollTo(0, 0);
  }
}

// The thread of a message: a header search for its first message's
// Message-ID, in every listed base (or the files searched).
function threadState(s, root) {
  const t = emptyState();
  t.fields = {HEADER: root};
  t.base = bases ? ALL_BASES : '';
  t.file = bases ? '' : s.file;
  return t;
}

// A link that finds the message again after its base has grown or been
// rewritten: the base by its name and the message by its Message-ID (a
// header search for it); by its place in the base only when it has none.
function permalink(s, row) {
  if (!row.whole || !bases || !bases.bases.includes(row.file)) return null;
  const t = emptyState();
  t.base = row.file;
  if (row.messageId) t.fields = {HEADER: row.messageId};
  return hashFromState(t, {msg: row.key});
}

async function openMessage(s, result, mine) {
  const order = sortedRows(result, s.sort, s.dir);
  const i = order.findIndex((r) => r.key === s.msg);
  const row = order[i];
  showView('message');
  const idAt = (j) => (j >= 0 && j < order.length ? order[j].key : null);
  await renderMessage(messageView, {
    row,
    position: i + 1,
    total: order.length,
    prevId: idAt(i - 1),
    nextId: idAt(i + 1),
    hashOf: (id) => hashFromState(s, {msg: id}),
    backHash: hashFromState(s, {msg: null, page: pageOf(result, s, s.msg)}),
    stillWanted: () => mine === routeCount,
    marks: markPatterns(s.fields),
    findThread: (root) => searchFor(threadState(s, root)).then((o) => (o.error ? null : o.result.rows)),
    threadLink: (r) => hashFromState(threadState(s, threadRoot(r) || r.messageId), {msg: r.key}),
    permalink: permalink(s, row),
  });
  if (mine !== routeCount) return;
  const heading = document.getElementById('message-heading');
  document.title = (heading ? heading.textContent : 'Message') + ' — Zelk';
  focusHeading(heading ? 'message-heading' : 'results-heading');
}

// --- Keys -------------------------------------------------------------------

function moveInList(step) {
  const links = [...resultsView.querySelectorAll('td.c-subject a')];
  if (!links.length) return;
  const at = links.indexOf(document.activeElement);
  const next = at < 0 ? (step > 0 ? 0 : links.length - 1)
                      : Math.min(links.length - 1, Math.max(0, at + step));
  links[next].focus();
  for (const tr of resultsView.querySelectorAll('tr.current')) tr.classList.remove('current');
  links[next].closest('tr').classList.add('current');
}

function follow(view, selector) {
  const a = view.querySelector(selector);
  if (a) location.hash = a.getAttribute('href');
}

function onKey(e) {
  if (e.ctrlKey || e.altKey || e.metaKey) return;
  if (e.target.closest('input, select, textarea')) return;
  if (!resultsView.hidden) {
    const inTable = !!e.target.closest('table.results');
    if (e.key === 'j' || (e.key === 'ArrowDown' && inTable)) moveInList(1);
    else if (e.key === 'k' || (e.key === 'ArrowUp' && inTable)) moveInList(-1);
    else return;
    e.preventDefault();
  } else if (!messageView.hidden) {
    if (e.key === 'j' || e.key === 'n') follow(messageView, 'a[rel=next]');
    else if (e.key === 'k' || e.key === 'p') follow(messageView, 'a[rel=prev]');
    else if (e.key === 'Escape' || e.key === 'u') follow(messageView, 'a.back');
    else return;
    e.preventDefault();
  }
}

// --- Start ------------------------------------------------------------------

async function start() {
  document.documentElement.classList.add('js');
  bases = await loadBases();
  if (bases) addBaseChoice();
  addLineBox();
  // The result list offers the download; the form's own button is for
  // browsers without scripts, which post the form as it stands.
  const plainDownload = form.querySelector('button[name=FORMAT]');
  if (plainDownload) plainDownload.hidden = true;
  form.addEventListener('submit', onSubmit);
  window.addEventListener('hashchange', route);
  document.addEventListener('keydown', onKey);
  document.addEventListener('click', (e) => {
    if (e.target.closest('a.new')) {  // "New search": an empty form
      form.reset();
      showProblems([]);
      onLineInput();
    }
  });
  await route();
  document.documentElement.dataset.ready = 'true';
}

start();
