// One message, read through its link to the retrieval program: the main
// header lines as a block (the rest folded away), the body decoded for
// reading (a "Raw" toggle shows the bytes as stored), previous / next in
// the order of the result list, and the way back to the list. Rows of the
// JSON listing also get "In reply to", the thread as a tree (thread.js)
// and a link that lasts; the search's matches are marked (marks.js).
import {decodeText} from './bytes.js';
import {append, breakable, h, fill} from './dom.js';
import {describeStop} from './errors.js';
import {readable} from './marks.js';
import {field, readMessage, splitMessage} from './mime.js';
import {parseMessagePage} from './pages.js';
import {renderTree, threadRoot, threadTree} from './thread.js';

const SHOWN = ['From', 'Date', 'Newsgroups', 'To', 'Cc'];
const MARKED_LINES = 20000;  // beyond this, quoted lines are not set apart

// Body text as a <pre>; lines quoted with '>' get a class of their own,
// addresses become links and the search's matches are marked.
function textBlock(text, marks) {
  const pre = h('pre', {class: 'text'});
  const lines = text.split('\n');
  if (lines.length > MARKED_LINES) return h('pre', {class: 'text'}, text);
  let plain = [];
  const flush = () => {
    if (plain.length) append(pre, readable(plain.join(''), marks));
    plain = [];
  };
  lines.forEach((line, i) => {
    const piece = line + (i < lines.length - 1 ? '\n' : '');
    if (/^\s*>/.test(line)) {
      flush();
      pre.append(h('span', {class: 'quote'}, readable(piece, marks)));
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

// An attached part as a file to save: the decoded bytes, as a download of
// no type the browser would open, under the part's own name made safe.
function attachmentLink(part) {
  const name = (part.name || 'attachment').replace(/[\x00-\x1f\x7f/\\:*?"<>|]+/g, '_')
                                          .replace(/^\.+/, '_').slice(0, 200) || 'attachment';
  const url = URL.createObjectURL(new Blob([part.data], {type: 'application/octet-stream'}));
  return h('a', {href: url, download: name, class: 'attachment'}, 'Save ' + name);
}

function messageBody(bytes, msg, raw, marks) {
  if (raw) return [textBlock(decodeText(bytes), [])];
  return msg.parts.map((p) => p.kind === 'text' ? textBlock(p.text, marks)
      : p.kind === 'attachment' ? h('p', {class: 'part-note'}, '[' + p.text + '] ', attachmentLink(p))
      : h('p', {class: 'part-note'}, '[' + p.text + ']'));
}

const MARKS_OF = {From: 'from', Newsgroups: 'newsgroups'};

// "In reply to": the Message-ID, made a link once the thread search has
// found that message in the bases.
function replyLine(ctx) {
  const id = ctx.row.inReplyTo;
  if (!id) return null;
  const dd = h('dd', {class: 'reply-to'}, breakable(id, '@.'));
  return [h('dt', {}, 'In reply to'), dd];
}

function threadTools(ctx, box, dl) {
  const row = ctx.row;
  const root = row.whole ? threadRoot(row) : null;
  const tools = [];
  if (root && ctx.findThread) {
    const button = h('button', {type: 'button', class: 'show-thread', 'aria-expanded': 'false',
                                'aria-controls': 'thread-box'}, 'Show the thread');
    const found = ctx.findThread(root);
    found.then((rows) => {
      if (!rows || !ctx.stillWanted()) return;
      const parent = row.inReplyTo && rows.find((r) => r.messageId === row.inReplyTo);
      const dd = dl.querySelector('dd.reply-to');
      if (parent && dd) {
        fill(dd, h('a', {href: ctx.threadLink(parent)},
                   (parent.subject.text || '(no subject)') + ' — ' + parent.from.text));
      }
    });
    button.addEventListener('click', async () => {
      const open = button.getAttribute('aria-expanded') === 'true';
      button.setAttribute('aria-expanded', String(!open));
      if (open) {
        fill(box);
        box.hidden = true;
        return;
      }
      box.hidden = false;
      fill(box, h('p', {class: 'loading'}, 'Looking for the thread…'));
      const rows = await found;
      if (!ctx.stillWanted()) return;
      if (!rows) {
        fill(box, h('p', {}, 'The thread could not be looked up.'));
        box.dataset.state = 'error';
        return;
      }
      const tree = threadTree(rows.some((r) => r.key === row.key) ? rows : rows.concat([row]), root);
      fill(box, h('h3', {}, 'The thread (' + countNodes(tree) + ' messages)'),
           renderTree(tree, row, ctx.threadLink));
      box.dataset.state = 'thread';
    });
    tools.push(button);
  }
  if (ctx.permalink) {
    tools.push(h('a', {class: 'permalink', href: ctx.permalink},
                 'Link to this message'));
  }
  return tools;
}

function countNodes(list) {
  return list.reduce((n, node) => n + 1 + countNodes(node.children), 0);
}

function article(bytes, ctx) {
  const msg = readMessage(bytes);
  const fields = msg.fields;
  const marks = ctx.marks || {subject: [], from: [], newsgroups: [], headers: [], body: []};
  const subject = field(fields, 'Subject') || '(no subject)';
  const shown = SHOWN.map((name) => [name, field(fields, name)]).filter(([, v]) => v);
  const head = splitMessage(bytes).head;
  const body = h('div', {class: 'body'}, messageBody(bytes, msg, false, marks.body));
  const rawButton = h('button', {type: 'button', class: 'raw', 'aria-pressed': 'false'}, 'Raw');
  rawButton.addEventListener('click', () => {
    const raw = rawButton.getAttribute('aria-pressed') !== 'true';
    rawButton.setAttribute('aria-pressed', String(raw));
    fill(body, messageBody(bytes, msg, raw, marks.body));
  });
  const headerMarks = (n) => (marks[MARKS_OF[n]] || []).concat(marks.headers);
  const dl = h('dl', {class: 'headers'},
               shown.map(([n, v]) => [h('dt', {}, n),
                                      h('dd', {}, headerMarks(n).length
                                          ? readable(v, headerMarks(n)) : breakable(v, '@,'))]),
               replyLine(ctx));
  const box = h('section', {class: 'thread-box', id: 'thread-box', hidden: true,
                            'aria-label': 'Thread'});
  return h('article', {class: 'message'},
           h('h2', {id: 'message-heading', tabindex: '-1'},
             marks.subject.concat(marks.headers).length
                 ? readable(subject, marks.subject.concat(marks.headers)) : subject),
           dl,
           h('p', {class: 'thread-tools'}, threadTools(ctx, box, dl)),
           box,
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
// prevId, nextId, hashOf(id), backHash, stillWanted(), marks (markPatterns
// of the search), findThread(rootId) -> Promise of rows or null,
// threadLink(row), permalink}. Resolves once the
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
