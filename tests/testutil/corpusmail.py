"""The mail corpus as Python's email package reads it, for the optional
corpus tests that compare zelk's decoded text with Python's."""
import re


def messages(path):
    """(offset, stored bytes) of each message of an mbox, after its From line."""
    data = open(path, 'rb').read()
    starts = [m.start() for m in re.finditer(rb'(?m)^From ', data)]
    starts.append(len(data))
    for a, b in zip(starts, starts[1:]):
        o = data.index(b'\n', a) + 1
        yield o, data[o:b]


def text_parts(msg, unknown_charset='latin-1'):
    """The decoded text of each text/plain part of msg. A part in a charset
    Python does not know is read as unknown_charset, or left out when that
    is None."""
    for part in msg.walk():
        if part.is_multipart() or part.get_content_type() != 'text/plain':
            continue
        payload = part.get_payload(decode=True) or b''
        charset = part.get_content_charset() or 'us-ascii'
        try:
            yield payload.decode(charset, errors='replace')
        except LookupError:
            if unknown_charset:
                yield payload.decode(unknown_charset)
