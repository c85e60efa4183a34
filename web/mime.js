// A message as stored in a message base: header lines ("Name: value", with
// continuation lines that begin with a blank or a tab; a leading mbox
// "From " line is kept as a nameless line), an empty line, the body. For
// reading, encoded header words (=?charset?Q?...?=) are decoded, and so are
// quoted-printable and base64 text parts of MIME bodies, multipart ones
// included; parts that are not text are named, not shown.
import {byteString, decodeCharset, decodeText} from './bytes.js';

const MAX_DEPTH = 8;  // nesting of multipart bodies followed

// -> {head, body, complete}: the bytes before and after the empty line
// that ends the header; complete is false when no such line was found
// (a header cut short by a partial read).
export function splitMessage(bytes) {
  for (let i = 0; i < bytes.length; i++) {
    if (bytes[i] !== 0x0a) continue;
    if (i === 0) return {head: bytes.subarray(0, 0), body: bytes.subarray(1), complete: true};
    if (bytes[i + 1] === 0x0a) {
      return {head: bytes.subarray(0, i + 1), body: bytes.subarray(i + 2), complete: true};
    }
    if (bytes[i + 1] === 0x0d && bytes[i + 2] === 0x0a) {
      return {head: bytes.subarray(0, i + 1), body: bytes.subarray(i + 3), complete: true};
    }
  }
  if (bytes[0] === 0x0d && bytes[1] === 0x0a) {
    return {head: bytes.subarray(0, 0), body: bytes.subarray(2), complete: true};
  }
  return {head: bytes, body: bytes.subarray(bytes.length), complete: false};
}

// -> [{name, value}] in order; value unfolded, decoded and trimmed. A line
// that is not a header field (an mbox "From " line) gets the name ''.
export function parseHeader(head) {
  const fields = [];
  const lines = byteString(head).split('\n');
  let at = 0;
  const spans = [];
  for (const line of lines) {
    const start = at;
    at += line.length + 1;
    const end = start + line.replace(/\r$/, '').length;
    if (end === start) continue;
    if ((line[0] === ' ' || line[0] === '\t') && spans.length) {
      spans[spans.length - 1].parts.push([start, end]);
    } else {
      spans.push({parts: [[start, end]]});
    }
  }
  for (const span of spans) {
    const text = span.parts.map(([s, e]) => decodeText(head.subarray(s, e))).join('');
    const m = /^([!-9;-~]+):[ \t]*/.exec(text);
    if (m) {
      fields.push({name: m[1], value: decodeWords(text.slice(m[0].length)).trim()});
    } else if (text.trim() !== '') {
      fields.push({name: '', value: text.trim()});
    }
  }
  return fields;
}

// The first field of that name (any case), or ''.
export function field(fields, name) {
  const lower = name.toLowerCase();
  const f = fields.find((x) => x.name.toLowerCase() === lower);
  return f ? f.value : '';
}

const WORD = /=\?([^?\s]+)\?([BbQq])\?([^?\s]*)\?=/;
const WORDS_APART = new RegExp('(' + WORD.source + ')\\s+(?=' + WORD.source + ')', 'g');

// Encoded words of a header value; blanks between two of them go.
export function decodeWords(value) {
  return value.replace(WORDS_APART, '$1').replace(new RegExp(WORD.source, 'g'),
                                                  (word, charset, enc, text) => {
    const bytes = enc.toUpperCase() !== 'B' ? decodeQ(text)
                : /^[A-Za-z0-9+/]*=*$/.test(text) ? decodeBase64(asciiBytes(text)) : null;
    if (bytes === null) return word;
    return decodeCharset(bytes, charset.split('*')[0]);
  });
}

function asciiBytes(s) {
  const out = new Uint8Array(s.length);
  for (let i = 0; i < s.length; i++) out[i] = s.charCodeAt(i) & 0xff;
  return out;
}

function hexValue(c) {
  if (c >= 0x30 && c <= 0x39) return c - 0x30;
  if (c >= 0x41 && c <= 0x46) return c - 0x37;
  if (c >= 0x61 && c <= 0x66) return c - 0x57;
  return -1;
}

function decodeQ(text) {
  return decodeQuotedPrintable(asciiBytes(text.replace(/_/g, ' ')));
}

// Quoted-printable: "=XX" is a byte, "=" at the end of a line joins it to
// the next; anything else stands for itself.
export function decodeQuotedPrintable(bytes) {
  const out = new Uint8Array(bytes.length);
  let n = 0;
  for (let i = 0; i < bytes.length; i++) {
    const b = bytes[i];
    if (b === 0x3d) {
      if (bytes[i + 1] === 0x0a) { i += 1; continue; }
      if (bytes[i + 1] === 0x0d && bytes[i + 2] === 0x0a) { i += 2; continue; }
      const hi = hexValue(bytes[i + 1]), lo = hexValue(bytes[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out[n++] = hi * 16 + lo;
        i += 2;
        continue;
      }
    }
    out[n++] = b;
  }
  return out.subarray(0, n);
}

const B64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
const B64_VALUE = new Int8Array(256).fill(-1);
for (let i = 0; i < B64.length; i++) B64_VALUE[B64.charCodeAt(i)] = i;

// Base64, passing over line ends and anything else outside the alphabet;
// null when what is left cannot be base64 (one stray character).
export function decodeBase64(bytes) {
  const out = new Uint8Array(Math.floor(bytes.length * 3 / 4) + 3);
  let n = 0, acc = 0, bits = 0, count = 0;
  for (const b of bytes) {
    if (b === 0x3d) break;  // padding ends the data
    const v = B64_VALUE[b];
    if (v < 0) continue;
    acc = (acc << 6) | v;
    bits += 6;
    count++;
    if (bits >= 8) {
      bits -= 8;
      out[n++] = (acc >> bits) & 0xff;
    }
  }
  if (count % 4 === 1) return null;
  return out.subarray(0, n);
}

// "text/plain; charset=utf-8; name=\"a;b\"" -> {type, params}
export function contentType(value) {
  const parts = [];
  let cur = '', quoted = false;
  for (let i = 0; i < value.length; i++) {
    const c = value[i];
    if (c === '"') quoted = !quoted;
    else if (c === '\\' && quoted && i + 1 < value.length) cur += value[++i];
    else if (c === ';' && !quoted) { parts.push(cur); cur = ''; }
    else cur += c;
  }
  parts.push(cur);
  const params = {};
  for (const p of parts.slice(1)) {
    const eq = p.indexOf('=');
    if (eq > 0) params[p.slice(0, eq).trim().toLowerCase()] = p.slice(eq + 1).trim();
  }
  return {type: (parts[0].trim() || 'text/plain').toLowerCase(), params};
}

// The parts of a multipart body between its delimiter lines.
// The line without its trailing blanks, TABs and CRs, in one pass from the
// end: a pattern anchored at $ would retry from every blank (quadratic).
function trimLineEnd(line) {
  let end = line.length;
  while (end > 0 && ' \t\r'.includes(line[end - 1])) end--;
  return line.slice(0, end);
}

function splitMultipart(body, boundary) {
  const text = byteString(body);
  const delim = '--' + boundary;
  const parts = [];
  let start = -1, at = 0;
  while (at <= text.length) {
    let nl = text.indexOf('\n', at);
    if (nl < 0) nl = text.length;
    const line = trimLineEnd(text.slice(at, nl));
    if (line === delim || line === delim + '--') {
      if (start >= 0) {
        let end = at;  // the line end before a delimiter belongs to it
        if (end > start && text[end - 1] === '\n') end--;
        if (end > start && text[end - 1] === '\r') end--;
        parts.push(body.subarray(start, end));
      }
      if (line !== delim) return parts;
      start = nl + 1;
    }
    at = nl + 1;
  }
  if (start >= 0 && start < body.length) parts.push(body.subarray(start));
  return parts;
}

function fileName(fields, type) {
  const disp = contentType(field(fields, 'Content-Disposition') || 'x');
  return disp.params.filename || type.params.name || '';
}

function aboutSize(n) {
  return n < 1024 ? n + ' bytes' : Math.round(n / 1024) + ' KB';
}

function bodyParts(fields, body, depth, out) {
  const type = contentType(field(fields, 'Content-Type'));
  const cte = field(fields, 'Content-Transfer-Encoding').trim().toLowerCase();
  if (type.type.startsWith('multipart/') && type.params.boundary && depth < MAX_DEPTH) {
    const parts = splitMultipart(body, type.params.boundary).map((p) => {
      const s = splitMessage(p);
      return s.complete ? {fields: parseHeader(s.head), body: s.body}
                        : {fields: [], body: p};
    });
    if (parts.length) {
      if (type.type === 'multipart/alternative') {
        const plain = parts.find((p) =>
          contentType(field(p.fields, 'Content-Type')).type === 'text/plain');
        const pick = plain || parts[0];
        bodyParts(pick.fields, pick.body, depth + 1, out);
        const others = parts.filter((p) => p !== pick)
                           .map((p) => contentType(field(p.fields, 'Content-Type')).type);
        if (others.length) out.push({kind: 'note', text: 'Also sent as ' + others.join(', ')});
      } else {
        for (const p of parts) bodyParts(p.fields, p.body, depth + 1, out);
      }
      return true;
    }
  }
  const isText = type.type.startsWith('text/') || type.type.startsWith('message/');
  const attached = /^\s*attachment/i.test(field(fields, 'Content-Disposition'));
  if (!isText || (attached && type.type !== 'text/plain')) {
    const data = (cte === 'base64' ? decodeBase64(body) : null) ||
                 (cte === 'quoted-printable' ? decodeQuotedPrintable(body) : body);
    const name = fileName(fields, type);
    out.push({kind: 'attachment', name, type: type.type, data,
              text: 'Attachment: ' + (name ? name + ', ' : '') + type.type + ', about ' +
                    aboutSize(data.length)});
    return true;
  }
  let data = body, decoded = false;
  if (cte === 'quoted-printable') {
    data = decodeQuotedPrintable(body);
    decoded = true;
  } else if (cte === 'base64') {
    const b = decodeBase64(body);
    if (b !== null) {
      data = b;
      decoded = true;
    }
  }
  if (type.type === 'text/html') out.push({kind: 'note', text: 'An HTML part, shown as its source text'});
  out.push({kind: 'text', text: decodeCharset(data, type.params.charset)});
  return decoded;
}

// -> {fields, parts, decoded}: the header fields, and the body as display
// parts ({kind: 'text'|'note', text}, or {kind: 'attachment', text, name,
// type, data} with the part's decoded bytes); decoded is true when the parts
// differ from the stored bytes (a transfer encoding or a multipart body).
export function readMessage(bytes) {
  const {head, body, complete} = splitMessage(bytes);
  const fields = parseHeader(head);
  if (!complete) return {fields, parts: [], decoded: false};
  const mime = field(fields, 'MIME-Version') !== '' || field(fields, 'Content-Type') !== '';
  if (!mime) return {fields, parts: [{kind: 'text', text: decodeText(body)}], decoded: false};
  const parts = [];
  const decoded = bodyParts(fields, body, 0, parts);
  return {fields, parts, decoded};
}
