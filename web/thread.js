// The thread of a message, from the rows of the JSON listing alone: the
// messages that name the thread's first message in References or
// In-Reply-To (or are it) are found with an ordinary header search for
// that Message-ID, and placed under the nearest message they answer that
// is among them. No index is kept anywhere.
import {h} from './dom.js';
import {displayName, localTime} from './listing.js';

// The Message-ID that every message of the thread names: the first
// reference, else the one answered, else the message's own.
export function threadRoot(row) {
  return row.references[0] || row.inReplyTo || row.messageId || null;
}

// The rows of the thread (those of `rows` that belong to it) as a tree:
// [{row, children: [...]}], oldest first at each level. A message whose
// parent is not among them stands at the top.
export function threadTree(rows, root) {
  const mine = rows.filter((r) => r.messageId === root || r.inReplyTo === root ||
                                  r.references.includes(root));
  const byId = new Map();
  for (const r of mine) if (r.messageId && !byId.has(r.messageId)) byId.set(r.messageId, r);
  const nodes = new Map(mine.map((r) => [r, {row: r, children: []}]));
  const top = [];
  for (const r of mine) {
    const answered = [...r.references, r.inReplyTo].filter((id) => id && id !== r.messageId);
    let parent = null;
    for (let i = answered.length - 1; i >= 0 && !parent; i--) {
      const p = byId.get(answered[i]);
      if (p && p !== r) parent = p;
    }
    if (parent && byId.get(r.messageId) === r && isAncestor(r, parent, byId)) parent = null;
    (parent ? nodes.get(parent).children : top).push(nodes.get(r));
  }
  const order = (list) => {
    list.sort((a, b) => (a.row.time ?? Infinity) - (b.row.time ?? Infinity));
    for (const n of list) order(n.children);
    return list;
  };
  return order(top);
}

// A loop of references (a answers b, b answers a) would hide both.
function isAncestor(r, candidate, byId) {
  let at = candidate;
  for (let i = 0; at && i < 1000; i++) {
    if (at === r) return true;
    const ids = [...at.references, at.inReplyTo].filter(Boolean);
    at = ids.length ? byId.get(ids[ids.length - 1]) : null;
  }
  return false;
}

// The tree as nested lists; linkOf(row) -> href; the current row marked.
export function renderTree(tree, current, linkOf) {
  const item = (node) => {
    const r = node.row;
    const label = [r.subject.text || '(no subject)', ' — ', displayName(r.from.text),
                   r.time !== null ? ', ' + localTime(r.time) : ''];
    const here = r === current || (r.messageId && r.messageId === current.messageId);
    return h('li', {},
             here ? h('strong', {'aria-current': 'true', class: 'here'}, label)
                  : h('a', {href: linkOf(r)}, label),
             node.children.length ? h('ul', {}, node.children.map(item)) : null);
  };
  return h('ul', {class: 'thread'}, tree.map(item));
}
