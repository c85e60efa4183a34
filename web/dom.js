// Element building for the front end. Every string handed to h() becomes a
// text node and every attribute is set with setAttribute, so text that came
// from a message can never turn into markup: no code here or elsewhere in
// the front end assigns innerHTML.

// h('a', {href: '#x', class: 'link'}, 'text', child, [more]) -> Element.
// Attribute values of null, undefined or false are left out; true sets an
// empty attribute. 'on' takes an object of event handlers.
export function h(tag, attrs, ...children) {
  const el = document.createElement(tag);
  for (const [name, value] of Object.entries(attrs || {})) {
    if (name === 'on') {
      for (const [ev, fn] of Object.entries(value)) el.addEventListener(ev, fn);
    } else if (value === true) {
      el.setAttribute(name, '');
    } else if (value !== null && value !== undefined && value !== false) {
      el.setAttribute(name, String(value));
    }
  }
  append(el, children);
  return el;
}

export function append(el, children) {
  for (const child of children.flat(Infinity)) {
    if (child === null || child === undefined || child === false) continue;
    el.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return el;
}

// Replaces everything inside el with the children given.
export function fill(el, ...children) {
  el.replaceChildren();
  return append(el, children);
}

// Text with places to break a line after each of the characters given
// (e.g. '@' in a long address), for narrow columns; copied text is
// unchanged.
export function breakable(text, after) {
  const out = [];
  let piece = '';
  for (const ch of String(text)) {
    piece += ch;
    if (after.includes(ch)) {
      out.push(piece, document.createElement('wbr'));
      piece = '';
    }
  }
  out.push(piece);
  return out;
}
