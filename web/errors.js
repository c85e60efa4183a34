// The programs stop with a "Terminating: REASON" line (or "Terminating due
// to error code N") in their page. Known reasons become a readable message
// with a hint; any other line is shown as it stands, with a general hint,
// so reasons added to the programs later still reach the reader.
import {CRITERIA, DATES, parsePattern} from './query.js';

const GENERAL_HINT = 'This is the search program\'s own message. Change the search and try ' +
                     'again; if it keeps happening, tell the administrator of this site.';

function list(words) {
  return words.length < 2 ? words.join('')
                          : words.slice(0, -1).join(', ') + ' and ' + words[words.length - 1];
}

const SERVER_FILE = {
  title: 'The server could not keep its working file',
  detail: 'The search needs a temporary file on the server, and writing it failed.',
  hint: 'This is usually a full or read-only temporary folder on the server. Try again ' +
        'later, or tell the administrator of this site.',
};

// Reasons as the programs write them -> what a reader is told. A function
// gets the search (fields) to say which field is at fault.
const REASONS = {
  'Illegal usage': (fields) => {
    const dates = DATES.filter(([n]) => fields[n]).map((d) => d[2]);
    return {
      title: 'The search program could not take this search',
      detail: dates.length
          ? 'The ' + list(dates) + ' date' + (dates.length > 1 ? 's are' : ' is') +
            ' probably outside what the program takes.'
          : 'One of the fields holds a value the program cannot take.',
      hint: 'Dates are written YYYYMMDD (19930401) with a year from 1970 to 2099, or as -N ' +
            'for N days back. A text field may not be a prefix (\\ : !) alone.',
    };
  },
  'no files to search were specified': () => ({
    title: 'No message base was chosen',
    detail: 'The search named no file that the program could use.',
    hint: 'Choose a base from the list, or type the name of a message-base file.',
  }),
  'bad input file': () => ({
    title: 'A message base could not be read',
    detail: 'Reading one of the bases failed part-way, so the search stopped rather than ' +
            'give an incomplete list.',
    hint: 'The file may be damaged or being written to. Try again later, or search the ' +
          'other bases.',
  }),
  'MSGBASE_ROOT environment variable not set': () => ({
    title: 'This server is not set up for searching',
    detail: 'The programs do not know which folder holds the message bases.',
    hint: 'The administrator of this site must set MSGBASE_ROOT in the web server\'s ' +
          'configuration (see the README).',
  }),
  'Could not create index file': () => SERVER_FILE,
  'Could not generate a unique filename for an index file': () => SERVER_FILE,
  'Could not add key to index file': () => SERVER_FILE,
  'Unexpected end of file': () => ({
    title: 'The message is shorter than the list says',
    detail: 'The message base has changed since this search was made.',
    hint: 'Search again to get a list that matches the bases as they are now.',
  }),
  'Back-references are not allowed in web searches': () => ({
    title: 'Back-references cannot be used here',
    detail: 'A regular expression on this site may not refer back to a group (\\1 to \\9): ' +
            'such expressions can take hours to match.',
    hint: 'Write the expression without \\1 ... \\9, or search for the text itself.',
  }),
  'No such message': () => ({
    title: 'This message is not in the base',
    detail: 'The link does not name a whole message of a message base here; the base may ' +
            'have changed since the search, or the message was deleted.',
    hint: 'Search again to get a list that matches the bases as they are now.',
  }),
  'Missing parameter': () => ({
    title: 'The link to this message is incomplete',
    detail: 'It lacks the file, the offset or the size of the message.',
    hint: 'Go back to the results and open the message from there.',
  }),
};

// Reasons that carry a figure (a limit set by the site).
const PATTERNS = [
  [/^Form data too long\b/, () => ({
    title: 'The search is too long',
    detail: 'The form sent more text than the server takes in one search.',
    hint: 'Shorten the search texts, or choose fewer bases.',
  })],
  [/^Too many form fields\b/, () => ({
    title: 'The search has too many fields',
    detail: 'The form sent more fields than the server takes in one search.',
    hint: 'Choose fewer bases (a wildcard such as news/* names many with one field).',
  })],
  [/^CPU time limit of \d+ s reached$/, () => ({
    title: 'The search took too long',
    detail: 'The server stops every search after a set time, and this one reached it.',
    hint: 'Narrow the search: fewer bases, a date range, or a plain text in place of a ' +
          'regular expression.',
  })],
  [/^Wall-clock time limit of \d+ s reached$/, () => ({
    title: 'The search took too long',
    detail: 'The server ends every search after a set time, and this one reached it (the ' +
            'server may also be busy with other work).',
    hint: 'Narrow the search: fewer bases, a date range, or a plain text in place of a ' +
          'regular expression; or try again later.',
  })],
  [/^Memory limit of \d+ MiB reached$/, () => ({
    title: 'The search needed too much memory',
    detail: 'The server gives every search a set amount of memory, and this one needed more.',
    hint: 'Simplify the regular expressions (fewer repetitions such as {1,1000}), or narrow ' +
          'the search.',
  })],
];

function errorCode(code, fields) {
  const regex = CRITERIA.filter(([n]) => fields[n] && parsePattern(fields[n]).kind === 'regex');
  if (regex.length && code === '15') {
    return {
      title: 'A regular expression is too big',
      detail: 'The ' + list(regex.map((c) => c[1])) + ' field' + (regex.length > 1 ? 's' : '') +
              ' would make an expression too costly for the server to build (error 15); ' +
              'all the expressions of one search share one budget.',
      hint: 'Use smaller repetition counts ({1,1000} is costly) and fewer anchors (^ $ \\b) ' +
            'inside repeated groups.',
    };
  }
  if (regex.length) {
    return {
      title: 'A regular expression does not compile',
      detail: 'The ' + list(regex.map((c) => c[1])) + ' field' + (regex.length > 1 ? 's' : '') +
              ' start' + (regex.length > 1 ? '' : 's') + ' with ":", which makes the rest a ' +
              'regular expression (POSIX extended), and the program could not read it ' +
              '(error ' + code + ').',
      hint: 'Check that every ( [ { is closed and that * + ? follow something to repeat. To ' +
            'look for the text exactly as typed, remove the ":".',
    };
  }
  return {
    title: 'The search for the files failed',
    detail: 'Looking for the files to search ended with error ' + code + '.',
    hint: 'Check the file name or pattern, or choose a base from the list.',
  };
}

// The stop line of a page -> {title, detail, hint, line}; fields are the
// search's form fields (an empty object for a message page); title is
// the heading of a reason that is not known here.
export function describeStop(line, fields = {}, title = 'The search stopped') {
  const text = line.trim();
  let m = /^Terminating due to error code (-?\d+)$/.exec(text);
  if (m) return {...errorCode(m[1], fields), line: text};
  m = /^Terminating:\s*(.*)$/.exec(text);
  const reason = m ? m[1].trim() : text;
  if (Object.hasOwn(REASONS, reason)) return {...REASONS[reason](fields), line: text};
  for (const [re, describe] of PATTERNS) {
    if (re.test(reason)) return {...describe(fields), line: text};
  }
  if (/ malloc failure$/.test(reason)) {
    return {
      title: 'The server ran out of memory',
      detail: 'The search program could not get the memory it needed.',
      hint: 'Narrow the search (fewer bases, a date range) or try again later.',
      line: text,
    };
  }
  return {title, detail: text, hint: GENERAL_HINT, line: text};
}
