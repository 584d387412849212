#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// Checks a vorelin-vectors/1 file (written by `vorelin vectors`) against
// this package and the library it loads (VORELIN_LIBRARY honoured), as
// `vorelin vectors --check` does: one line per entry whose answer differs,
// `KIND[INDEX] "NAME": KEY: expected E, got G` (several keys joined by
// "; "), then "N passed, N failed". Exit status 0 only when none failed; 1
// when some did, or the file cannot be read as such a file or the library
// cannot be loaded (one line on standard error); 2 for a bad command line.
//
// The known answers (commkey ... device_info) go through the library with
// their texts exactly as recorded (the lenient decoding, no line end left
// out). The table of cases (cases) goes through this package's own
// functions, texts as strings, so that its rules are this package's; a row
// whose not_on names node is left out.
'use strict';

const util = require('node:util');
const vorelin = require('../lib/vorelin.cjs');
const internal = require('../lib/internal.cjs');

const SCHEMA = 'vorelin-vectors/1';
const RUNNER = 'node';
const ABSENT = Symbol('absent');

/** An entry that lacks a key or holds a value of the wrong kind. */
class BadEntry extends Error {}

const shown = (value) => (value === ABSENT ? 'absent' : JSON.stringify(value));
const get = (object, key) => (Object.prototype.hasOwnProperty.call(object, key) ? object[key] : ABSENT);
// JSON has one kind of number, so deep equality of parsed values is the tool's.
const same = (expected, got) => expected !== ABSENT && got !== ABSENT ? util.isDeepStrictEqual(expected, got) : expected === got;

function hexBytes(object, key, where = '') {
  const value = get(object, key);
  if (typeof value !== 'string') throw new BadEntry(`${where}${key} is not a text`);
  if (value.length % 2 !== 0 || !/^[0-9A-Fa-f]*$/.test(value)) throw new BadEntry(`${where}${key} is not hex`);
  return Buffer.from(value, 'hex');
}

// ---- The known answers, through the library.

const RECORD_FIELDS = [['payload_hex', 'payload'], ['nonce_hex', 'nonce'], ['MAC_hex', 'mac'], ['IP_hex', 'ip'],
  ['ssh', 'ssh'], ['brd', 'brd'], ['tsw', 'tsw'], ['ccp', 'ccp']];

function recordAnswer(info) {
  const answer = {};
  for (const [key, field] of RECORD_FIELDS) {
    const value = info[field];
    if (value instanceof Uint8Array) answer[key] = Buffer.from(value).toString('hex');
    else if (value !== undefined) answer[key] = value;
  }
  return answer;
}

const kinds = [
  ['commkey', ['key'], (e) => ({ key: vorelin.commKey(hexBytes(e, 'text_hex')) })],
  ['signature', ['signature'], (e) => ({
    signature: vorelin.signature(hexBytes(e, 'part1_hex'), hexBytes(e, 'part2_hex'), hexBytes(e, 'part3_hex')),
  })],
  ['encrypt', ['ciphertext'], (e) => ({ ciphertext: vorelin.encrypt(hexBytes(e, 'password_hex'), hexBytes(e, 'plaintext_hex')) })],
  ['decrypt', ['result', 'plaintext_hex'], (e) => {
    const plain = internal.exact.decrypt(hexBytes(e, 'password_hex'), hexBytes(e, 'input_hex'));
    return plain === null ? { result: -1 } : { result: plain.length, plaintext_hex: plain.toString('hex') };
  }],
  ['device_info', ['result', ...RECORD_FIELDS.map(([key]) => key)], (e) => {
    const info = internal.exact.openDeviceInfo(hexBytes(e, 'record_hex'));
    return info === null ? { result: 0 } : { result: 1, ...recordAnswer(info) };
  }],
];

function entryDifferences(entry, keys, run) {
  let answer;
  try {
    answer = run(entry);
  } catch (error) {
    if (error instanceof BadEntry) return [`not an entry of ${SCHEMA}: ${error.message}`];
    return [`error: ${error.message}`];
  }
  const found = [];
  for (const key of keys) {
    const [expected, got] = [get(entry, key), get(answer, key)];
    if (!same(expected, got)) found.push(`${key}: expected ${shown(expected)}, got ${shown(got)}`);
  }
  return found;
}

// ---- The table of cases, through the package's functions.

const CASE_KEYS = ['result', 'result_hex', 'error', 'parameter', 'message'];
const camel = (name) => name.replace(/_([a-z])/g, (_, c) => c.toUpperCase());

// The row's arguments as the package takes them: texts as strings (from
// their UTF-8, or from UTF-16 code units), encrypt's payload as bytes.
function caseArgs(row) {
  const given = get(row, 'args');
  if (given === null || typeof given !== 'object' || Array.isArray(given)) throw new BadEntry('args is not an object');
  const args = {};
  for (const [key, value] of Object.entries(given)) {
    if (key === 'strict') {
      if (typeof value !== 'boolean') throw new BadEntry('args.strict is not true or false');
      args.strict = value;
    } else if (key.endsWith('_utf16')) {
      if (!Array.isArray(value) || !value.every((unit) => Number.isInteger(unit) && unit >= 0 && unit < 0x10000)) {
        throw new BadEntry(`args.${key} is not a list of UTF-16 code units`);
      }
      args[camel(key.slice(0, -6))] = String.fromCharCode(...value);
    } else if (key.endsWith('_hex')) {
      const name = camel(key.slice(0, -4));
      const data = hexBytes(given, key, 'args.');
      // A payload to encrypt is bytes; a record's payload is a text.
      args[name] = name === 'payload' && row.operation === 'encrypt' ? data : data.toString('utf8');
    } else {
      throw new BadEntry(`args.${key} is not an argument of the table`);
    }
  }
  return args;
}

const operations = {
  comm_key: (a) => ({ result: vorelin.commKey(a('text')) }),
  signature: (a) => ({ result: vorelin.signature(a('part1'), a('part2'), a('part3')) }),
  verify_signature: (a) => ({ result: vorelin.verifySignature(a('part1'), a('part2'), a('part3'), a('signature')) }),
  encrypt: (a) => ({ result: vorelin.encrypt(a('password'), a('payload')) }),
  decrypt: (a, args) => ({
    result_hex: vorelin.decrypt(a('password'), a('hexText'), 'strict' in args ? { strict: args.strict } : undefined).toString('hex'),
  }),
  open_device_info: (a) => ({ result: recordAnswer(vorelin.openDeviceInfo(a('record'))) }),
  seal_record: (a) => ({ result: vorelin.sealRecord(a('nonce'), a('payload')) }),
  development_constants: () => ({ result: vorelin.developmentConstants() }),
};

// An argument error's parameter: the name its message starts with.
const PARAMETERS = ['text', 'part1', 'part2', 'part3', 'signature', 'password', 'payload', 'hexText', 'record', 'nonce']
  .sort((x, y) => y.length - x.length);

function caseAnswer(row) {
  const args = caseArgs(row);
  const operation = get(row, 'operation');
  if (typeof operation !== 'string' || !Object.prototype.hasOwnProperty.call(operations, operation)) {
    throw new BadEntry(`operation ${shown(operation)} is not one of the table's`);
  }
  const arg = (name) => {
    if (!(name in args)) throw new BadEntry(`args has no ${name}`);
    return args[name];
  };
  try {
    return operations[operation](arg, args);
  } catch (error) {
    if (error instanceof BadEntry) throw error;
    const message = String(error.message);
    if (error instanceof vorelin.HexFormatError) return { error: 'hex', message };
    if (error instanceof vorelin.VorelinError) return { error: 'refused', message };
    // The package's argument errors carry node's codes for them.
    if ((error instanceof TypeError || error instanceof RangeError) && /^ERR_(INVALID_ARG_|OUT_OF_RANGE)/.test(error.code)) {
      const parameter = PARAMETERS.find((name) => message.startsWith(name));
      return { error: 'argument', parameter: parameter === undefined ? null : parameter, message };
    }
    return { error: 'other', message: `${error.name}: ${message}` };
  }
}

function caseDifferences(row) {
  const expect = get(row, 'expect');
  if (expect === null || typeof expect !== 'object' || Array.isArray(expect)) {
    return [`not an entry of ${SCHEMA}: expect is not an object`];
  }
  let answer;
  try {
    answer = caseAnswer(row);
  } catch (error) {
    if (error instanceof BadEntry) return [`not an entry of ${SCHEMA}: ${error.message}`];
    throw error;
  }
  const found = [];
  for (const key of CASE_KEYS) {
    const [expected, got] = [get(expect, key), get(answer, key)];
    let ok;
    if (key === 'message' && typeof expected === 'string' && typeof got === 'string') {
      // The message ends with the table's text; the parameter's name comes first.
      ok = got.endsWith(expected);
    } else if (key === 'message' && expected === ABSENT) {
      ok = true; // argument errors have each language's own wording
    } else {
      ok = same(expected, got);
    }
    if (!ok) found.push(`${key}: expected ${shown(expected)}, got ${shown(got)}`);
  }
  return found;
}

const runsHere = (row) => {
  const notOn = get(row, 'not_on');
  return notOn === null || typeof notOn !== 'object' || !Object.prototype.hasOwnProperty.call(notOn, RUNNER);
};

/**
 * Runs every entry of a parsed vectors file; writes a line per mismatch
 * with write and returns [passed, failed]. Throws for a file that is not
 * such a file.
 */
function check(file, write) {
  if (file === null || typeof file !== 'object' || file.schema !== SCHEMA) throw new Error(`not a ${SCHEMA} file`);
  for (const kind of [...kinds.map(([name]) => name), 'cases']) {
    if (kind in file && !Array.isArray(file[kind])) throw new Error(`${kind} is not a list`);
  }
  let passed = 0;
  let failed = 0;
  const tell = (where, entry, differences) => {
    if (differences.length === 0) {
      ++passed;
      return;
    }
    ++failed;
    const name = entry !== null && typeof entry === 'object' && typeof entry.name === 'string' ? ` ${JSON.stringify(entry.name)}` : '';
    write(`${where}${name}: ${differences.join('; ')}\n`);
  };
  const notObject = [`not an entry of ${SCHEMA}: not an object`];
  const isObject = (entry) => entry !== null && typeof entry === 'object' && !Array.isArray(entry);
  for (const [kind, keys, run] of kinds) {
    (file[kind] || []).forEach((entry, index) => {
      tell(`${kind}[${index}]`, entry, isObject(entry) ? entryDifferences(entry, keys, run) : notObject);
    });
  }
  (file.cases || []).forEach((row, index) => {
    if (isObject(row) && !runsHere(row)) return;
    tell(`cases[${index}]`, row, isObject(row) ? caseDifferences(row) : notObject);
  });
  return [passed, failed];
}

function main(argv) {
  if (argv.length !== 1 || (argv[0].startsWith('-') && argv[0] !== '-')) {
    process.stderr.write('usage: vorelin-vectors FILE (a vorelin-vectors/1 file; - for standard input)\n');
    return argv.length === 1 && (argv[0] === '-h' || argv[0] === '--help') ? 0 : 2;
  }
  const fs = require('node:fs');
  let counts;
  try {
    const file = JSON.parse(fs.readFileSync(argv[0] === '-' ? 0 : argv[0], 'utf8'));
    vorelin.libraryPath();
    counts = check(file, (line) => process.stdout.write(line));
  } catch (error) {
    process.stderr.write(`vorelin-vectors: ${argv[0]}: ${error.message}\n`);
    return 1;
  }
  process.stdout.write(`${counts[0]} passed, ${counts[1]} failed\n`);
  return counts[1] === 0 ? 0 : 1;
}

if (require.main === module) process.exitCode = main(process.argv.slice(2));

module.exports = { check };
