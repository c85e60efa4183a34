// Bytes as the programs send them. Neither CGI page names a character set,
// and a message base holds whatever its authors wrote, so text is decoded
// here: as UTF-8 when the bytes are valid UTF-8, else as Windows-1252 (which
// also covers ISO-8859-1 and plain ASCII).

const utf8 = new TextDecoder('utf-8', {fatal: true, ignoreBOM: true});
const cp1252 = new TextDecoder('windows-1252');

// One character per byte (Windows-1252), so an index into the string is an
// index into the bytes: used to find structure before decoding the parts.
export function byteString(bytes) {
  return cp1252.decode(bytes);
}

export function isUtf8(bytes) {
  try {
    utf8.decode(bytes);
    return true;
  } catch {
    return false;
  }
}

export function decodeText(bytes) {
  try {
    return utf8.decode(bytes);
  } catch {
    return cp1252.decode(bytes);
  }
}

// Length of an incomplete UTF-8 sequence at the very end of bytes (0-3):
// an excerpt cut at a fixed width may split a character in two.
function cutTail(bytes) {
  const n = bytes.length;
  for (let back = 1; back <= 3 && back <= n; back++) {
    const b = bytes[n - back];
    if ((b & 0xc0) === 0x80) continue;  // a continuation byte: look further back
    if (b < 0xc2 || b > 0xf4) return 0;  // not the first byte of a sequence
    const need = b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : 2;
    return need > back ? back : 0;
  }
  return 0;
}

// As decodeText for a value that may have been cut at a fixed width
// (cut true): a character split by the cut does not make the whole value
// Windows-1252; the split character is left out.
export function decodeExcerpt(bytes, cut) {
  if (isUtf8(bytes)) return utf8.decode(bytes);
  const tail = cut ? cutTail(bytes) : 0;
  if (tail > 0 && isUtf8(bytes.subarray(0, bytes.length - tail))) {
    return utf8.decode(bytes.subarray(0, bytes.length - tail));
  }
  return cp1252.decode(bytes);
}

// Decodes text of a declared character set: valid UTF-8 is UTF-8 whatever
// the label says; otherwise a label the browser knows (koi8-r, iso-8859-2,
// ...) is used; else Windows-1252.
export function decodeCharset(bytes, label) {
  if (isUtf8(bytes)) return utf8.decode(bytes);
  const name = (label || '').trim().toLowerCase();
  if (name && name !== 'utf-8' && name !== 'utf8' && name !== 'us-ascii') {
    try {
      return new TextDecoder(name).decode(bytes);
    } catch {
      // an unknown label: fall through
    }
  }
  return cp1252.decode(bytes);
}

const ENTITIES = [
  ['&quot;', 0x22],
  ['&amp;', 0x26],
  ['&lt;', 0x3c],
  ['&gt;', 0x3e],
];

// Undoes the programs' escaping, which writes exactly these four bytes as
// entities; any other '&' stays as it is.
export function unescapeBytes(bytes) {
  const out = new Uint8Array(bytes.length);
  let n = 0;
  for (let i = 0; i < bytes.length; i++) {
    const b = bytes[i];
    if (b === 0x26) {
      const hit = ENTITIES.find(([text]) => startsWithAscii(bytes, i, text));
      if (hit) {
        out[n++] = hit[1];
        i += hit[0].length - 1;
        continue;
      }
    }
    out[n++] = b;
  }
  return out.subarray(0, n);
}

export function startsWithAscii(bytes, at, text) {
  if (at + text.length > bytes.length) return false;
  for (let i = 0; i < text.length; i++) {
    if (bytes[at + i] !== text.charCodeAt(i)) return false;
  }
  return true;
}

export function endsWithAscii(bytes, text) {
  return startsWithAscii(bytes, bytes.length - text.length, text);
}
