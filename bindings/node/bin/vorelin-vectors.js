#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// Checks a vorelin-vectors/1 file (written by `vorelin vectors`) against
// this package and the library it loads (VORELIN_LIBRARY honoured): one line
// per mismatch, then "N passed, N failed"; exit status 0 only when none
// failed, 2 when the file cannot be read.
'use strict';

const fs = require('node:fs');
const vorelin = require('../lib/vorelin.cjs');

const bytes = (hex) => Buffer.from(hex, 'hex');
const shown = (value) => JSON.stringify(value);

// What each entry kind's answer is, as this binding gives it, and what the
// file says it should be. Decrypt entries record the library's own lenient
// decoding, so they are checked through it.
const kinds = {
  commkey: (entry) => [vorelin.commKey(bytes(entry.text_hex)), entry.key],
  signature: (entry) => [
    vorelin.signature(bytes(entry.part1_hex), bytes(entry.part2_hex), bytes(entry.part3_hex)),
    entry.signature,
  ],
  encrypt: (entry) => [vorelin.encrypt(bytes(entry.password_hex), bytes(entry.plaintext_hex)), entry.ciphertext],
  decrypt: (entry) => {
    const expected = entry.result >= 0 ? entry.plaintext_hex : 'refused';
    const input = bytes(entry.input_hex);
    // An empty text is refused by the library; the binding refuses it with
    // the same error.
    try {
      return [vorelin.decrypt(bytes(entry.password_hex), input, { strict: false }).toString('hex'), expected];
    } catch (error) {
      if (error instanceof vorelin.VorelinError) return ['refused', expected];
      throw error;
    }
  },
  device_info: (entry) => {
    const expected = { result: entry.result };
    if (entry.result === 1) {
      for (const [name, key] of [['payload', 'payload_hex'], ['nonce', 'nonce_hex'], ['mac', 'MAC_hex'], ['ip', 'IP_hex']]) {
        if (key in entry) expected[name] = entry[key];
      }
      for (const name of ['ssh', 'brd', 'tsw', 'ccp']) if (name in entry) expected[name] = entry[name];
    }
    let actual;
    try {
      const info = vorelin.openDeviceInfo(bytes(entry.record_hex));
      actual = { result: 1 };
      for (const name of ['payload', 'nonce', 'mac', 'ip']) if (info[name] !== undefined) actual[name] = info[name].toString('hex');
      for (const name of ['ssh', 'brd', 'tsw', 'ccp']) if (info[name] !== undefined) actual[name] = info[name];
    } catch (error) {
      if (!(error instanceof vorelin.VorelinError)) throw error;
      actual = { result: 0 };
    }
    return [actual, expected];
  },
};

function main(argv) {
  if (argv.length !== 1) {
    process.stderr.write('usage: vorelin-vectors FILE\n');
    return 2;
  }
  let file;
  try {
    file = JSON.parse(fs.readFileSync(argv[0], 'utf8'));
  } catch (error) {
    process.stderr.write(`vorelin-vectors: cannot read ${argv[0]}: ${error.message}\n`);
    return 2;
  }
  if (file === null || file.schema !== 'vorelin-vectors/1') {
    process.stderr.write(`vorelin-vectors: ${argv[0]} is not a vorelin-vectors/1 file\n`);
    return 2;
  }
  try {
    vorelin.libraryPath();
  } catch (error) {
    process.stderr.write(`vorelin-vectors: ${error.message}\n`);
    return 2;
  }
  let passed = 0;
  let failed = 0;
  for (const [kind, check] of Object.entries(kinds)) {
    const entries = Array.isArray(file[kind]) ? file[kind] : [];
    entries.forEach((entry, index) => {
      const label = `${kind}[${index}]${entry.name ? ` (${entry.name})` : ''}`;
      let actual;
      let expected;
      try {
        [actual, expected] = check(entry);
      } catch (error) {
        [actual, expected] = [`error: ${error.message}`, 'an answer'];
      }
      if (shown(actual) === shown(expected)) {
        ++passed;
      } else {
        ++failed;
        process.stdout.write(`MISMATCH ${label}: got ${shown(actual)}, expected ${shown(expected)}\n`);
      }
    });
  }
  process.stdout.write(`${passed} passed, ${failed} failed\n`);
  return failed === 0 ? 0 : 1;
}

process.exitCode = main(process.argv.slice(2));
