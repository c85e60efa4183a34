// One message, read through its link to the retrieval program: the main
// header lines as a block (the rest folded away), the body decoded for
// reading (a "Raw" toggle shows the bytes as stored), previous / next in
// the order of the result list, and the way back to the list.
import {decodeText} from './bytes.js';
import {breakable, h, fill} from './dom.js';
import {describeStop} from './errors.js';
import {field, readMessage, splitMessage} from './mime.js';
import {parseMessagePage} from './pages.js';

const SHOWN = ['From', 'Date', 'Newsgroups', 'To', 'Cc'];
const MARKED_LINES = 20000;  // beyond this, quoted lines are not set apart

// Body text as a <pre>; lines quoted with '>' get a class of their own.
function textBlock(text) {
  const pre = h('pre', {class: 'text'});
  const lines = text.split('\n');
  if (lines.length > MARKED_LINES) return h('pre', {class: 'text'}, text);
  let plain = [];
  const flush = () => {
    if (plain.length) pre.append(document.createTextNode(plain.join('')));
    plain = [];
  };
  lines.forEach((line, i) => {
    const piece = line + (i < lines.length - 1 ? '\n' : '');
    if (/^\s*>/.test(line)) {
      flush();
      pre.append(h('span', {class: 'quote'}, piece));
    } else {
      plain.push(piece);
    }
  });
  flush();
  return pre;
}

function navigation(ctx) {
  const link = (id, text, rel, key) => id !== null
      ? h('a', {href: ctx.hashOf(id), rel, 'aria-keyshortcuts': key}, text)
      : h('span', {class: 'off', 'aria-disabled': 'true'}, text);
  return h('nav', {class: 'msgnav', 'aria-label': 'Messages'},
           h('a', {href: ctx.backHash, class: 'back', 'aria-keyshortcuts': 'Escape'},
             '← Back to the results'),
           h('span', {class: 'steps'},
             link(ctx.prevId, '‹ Previous', 'prev', 'k'),
             h('span', {class: 'where'}, ctx.position + ' of ' + ctx.total.toLocaleString('en')),
             link(ctx.nextId, 'Next ›', 'next', 'j')));
}

function messageBody(bytes, msg, raw) {
  if (raw) return [textBlock(decodeText(bytes))];
  return msg.parts.map((p) => p.kind === 'text' ? textBlock(p.text)
                                                 : h('p', {class: 'part-note'}, '[' + p.text + ']'));
}

function article(bytes, ctx) {
  const msg = readMessage(bytes);
  const fields = msg.fields;
  const subject = field(fields, 'Subject') || '(no subject)';
  const shown = SHOWN.map((name) => [name, field(fields, name)]).filter(([, v]) => v);
  const head = splitMessage(bytes).head;
  const body = h('div', {class: 'body'}, messageBody(bytes, msg, false));
  const rawButton = h('button', {type: 'button', class: 'raw', 'aria-pressed': 'false'}, 'Raw');
  rawButton.addEventListener('click', () => {
    const raw = rawButton.getAttribute('aria-pressed') !== 'true';
    rawButton.setAttribute('aria-pressed', String(raw));
    fill(body, messageBody(bytes, msg, raw));
  });
  return h('article', {class: 'message'},
           h('h2', {id: 'message-heading', tabindex: '-1'}, subject),
           h('dl', {class: 'headers'},
             shown.map(([n, v]) => [h('dt', {}, n),
                                    h('dd', {}, breakable(v, '@,'))])),
           h('details', {class: 'allheaders'},
             h('summary', {}, 'All header lines (' + fields.length + ')'),
             h('pre', {class: 'text'}, decodeText(head))),
           h('p', {class: 'view-tools'},
             rawButton,
             h('span', {class: 'hint'}, msg.decoded ? 'Raw shows the message as stored, ' +
               'before decoding.' : 'Raw shows the message exactly as stored.'),
             h('a', {class: 'plain', href: ctx.row.href}, 'Plain page')),
           body);
}

function problem(error) {
  return h('div', {class: 'notice error', role: 'alert'},
           h('h3', {}, error.title),
           h('p', {}, error.detail),
           h('p', {}, h('strong', {}, 'What to do: '), error.hint),
           error.line ? h('p', {class: 'said'}, 'The program said: ', h('code', {}, error.line))
                      : null);
}

// Fetches and shows the message of ctx.row. ctx: {row, position, total,
// prevId, nextId, hashOf(id), backHash, stillWanted()}. Resolves once the
// view is drawn.
export async function renderMessage(view, ctx) {
  fill(view, navigation(ctx), h('p', {class: 'loading'}, 'Reading the message…'));
  view.dataset.state = 'loading';
  view.dataset.msg = ctx.row.key;
  let page;
  try {
    const resp = await fetch(ctx.row.href);
    page = resp.ok ? parseMessagePage(new Uint8Array(await resp.arrayBuffer()), ctx.row.size)
                   : {error: 'http', status: resp.status};
  } catch {
    page = {error: 'http', status: 0};
  }
  if (!ctx.stillWanted()) return;
  let content;
  if (page.bytes && !page.error) {
    content = article(page.bytes, ctx);
  } else if (page.error === 'stopped') {
    content = problem(describeStop(page.stop, {}, 'The message could not be read'));
  } else if (page.error === 'open') {
    content = problem({title: 'The message could not be read',
                       detail: 'The retrieval program could not open the file that holds it.',
                       hint: 'The base may have been moved or removed since the search, or it ' +
                             'lies outside the folder this server may read. Search again.'});
  } else {
    content = problem({title: 'The message could not be read',
                       detail: page.error === 'http'
                           ? 'The server did not answer as expected' +
                             (page.status ? ' (HTTP ' + page.status + ').' : '.')
                           : 'The retrieval program sent less than the whole message.',
                       hint: 'Try again; if it keeps happening, search again.'});
  }
  fill(view, navigation(ctx), content,
       h('p', {class: 'keys'}, 'Keys: ', h('kbd', {}, 'j'), ' next, ', h('kbd', {}, 'k'),
         ' previous, ', h('kbd', {}, 'Esc'), ' back to the results.'));
  view.dataset.state = page.bytes && !page.error ? 'message' : 'error';
}
