#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// The binding's cost per call against the one C loop of every binding
// (bench/c_loop.c, on the same library), in one run: a 64-byte encryption,
// encryptInto, the typical device record that `c_loop LIBRARY record-text`
// prints, the bare koffi calls for reference, and a strict decryption of
// 100 MB against the library's own time for it. Builds c_loop.c with cc,
// alternates C and Node.js repetitions and prints the medians.
//   VORELIN_LIBRARY=build/release/lib/libvorelin.so.1 node bindings/node/bench/cost.js [REPETITIONS]
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const vorelin = require('../lib/vorelin.cjs');

const repetitions = Number(process.argv[2] || 3);
if (!Number.isInteger(repetitions) || repetitions < 1) {
  console.error('usage: node bindings/node/bench/cost.js [REPETITIONS]');
  process.exit(2);
}
const library = vorelin.libraryPath();
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vorelin-cost-'));
const loop = path.join(work, 'c_loop');
execFileSync('cc', ['-O2', '-o', loop, path.join(__dirname, '..', '..', '..', 'bench', 'c_loop.c'), '-ldl']);
const cLoop = (...args) => execFileSync(loop, [library, ...args], { encoding: 'utf8' }).trim();

// The inputs of the C loop: a 64-byte payload of zeros under "password", and
// its typical record.
const payload = Buffer.alloc(64);
const record = cLoop('record-text');
const destination = Buffer.alloc(vorelin.aesHexLength(payload.length));
// The bare koffi calls, every argument made beforehand (the texts as the
// zero-terminated buffers the binding hands over) and none spread: what the
// FFI itself costs, apart from the binding's own work.
const koffi = require('koffi');
const lib = koffi.load(library);
const rawEncrypt = lib.func('int32_t Vorelin_AESEncrypt(const char *, const uint8_t *, int32_t, uint8_t *, uint32_t)');
const rawRecord = lib.func('int32_t Vorelin_DecryptDeviceInfo(const char *, uint8_t *, uint8_t *, uint8_t *, int32_t *, int32_t *, int32_t *, int32_t *, uint8_t *)');
const password = Buffer.from('password\0', 'latin1');
const recordText = Buffer.from(`${record}\0`, 'latin1');
const hexOut = Buffer.alloc(161);
const [o0, o1, o2, o3] = [0, 1, 2, 3].map(() => Buffer.alloc(recordText.length));
const [i0, i1, i2, i3] = [0, 1, 2, 3].map(() => new Int32Array(1));
// The same with every pointer an address given as a number, as the binding
// passes its own buffers (the payload stays a buffer).
const atEncrypt = lib.func('int32_t Vorelin_AESEncrypt(uintptr_t, const uint8_t *, int32_t, uintptr_t, uint32_t)');
const atRecord = lib.func('int32_t Vorelin_DecryptDeviceInfo(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t)');
const memory = Buffer.alloc(8192);
const at = Number(koffi.address(memory));
memory.write(`${record}\0`, 0, 'latin1');
memory.write('password\0', 7168, 'latin1');
const rows = [
  // [name, C loop mode, iterations, call, goal]
  ['`encrypt`, 64 bytes', 'encrypt64', 400000, () => vorelin.encrypt('password', payload), 1.35],
  ['`encryptInto`, 64 bytes', 'encrypt64', 400000, () => vorelin.encryptInto('password', payload, destination), 1.2],
  ['the koffi call alone', 'encrypt64', 400000, () => rawEncrypt(password, payload, 64, hexOut, 160)],
  ['the koffi call alone, addresses as numbers', 'encrypt64', 400000, () => atEncrypt(at + 7168, payload, 64, at + 6144, 160)],
  ['`openDeviceInfo`, typical record', 'record', 200000, () => vorelin.openDeviceInfo(record), 2.0],
  ['the koffi call alone', 'record', 200000, () => rawRecord(recordText, o0, o1, o2, i0, i1, i2, i3, o3)],
  ['the koffi call alone, addresses as numbers', 'record', 200000,
    () => atRecord(at, at + 1024, at + 2048, at + 3072, at + 5120, at + 5124, at + 5128, at + 5132, at + 4096)],
];

function nodeTime(call, iterations) {
  for (let i = 0; i < iterations / 10; ++i) call();
  const start = process.hrtime.bigint();
  for (let i = 0; i < iterations; ++i) call();
  return Number(process.hrtime.bigint() - start) / iterations;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const verdict = (ratio, goal) => (goal === undefined ? '' : `≤ ${goal.toFixed(2)}: ${ratio <= goal ? 'met' : 'not met'}`);
console.log(`library ${library}, Node.js ${process.version}, ${repetitions} repetitions, medians; load ${fs.readFileSync('/proc/loadavg', 'latin1').trim()}`);
console.log('| Call | C | Node.js | Ratio | Goal |\n|---|---:|---:|---:|---|');
try {
  for (const [name, mode, iterations, call, goal] of rows) {
    const c = [];
    const js = [];
    for (let r = 0; r < repetitions; ++r) {
      c.push(Number(cLoop(mode, String(iterations))));
      js.push(nodeTime(call, iterations));
    }
    const [cm, jm] = [median(c), median(js)];
    console.log(`| ${name} | ${cm.toFixed(0)} ns | ${jm.toFixed(0)} ns | ${(jm / cm).toFixed(2)} | ${verdict(jm / cm, goal)} |`);
  }

  // Strict hex: the binding's check of every character against the
  // library's own decryption of the same text (which the C loop times with
  // the copy a binding makes).
  const size = 100000000;
  const hex = vorelin.encrypt('password', Buffer.alloc(size));
  const c = [];
  const strict = [];
  const lenient = [];
  const seconds = (call) => {
    const start = process.hrtime.bigint();
    call();
    return Number(process.hrtime.bigint() - start) / 1e9;
  };
  for (let r = 0; r < repetitions; ++r) {
    c.push(Number(cLoop('decrypt', String(size))));
    strict.push(seconds(() => vorelin.decrypt('password', hex)));
    lenient.push(seconds(() => vorelin.decrypt('password', hex, { strict: false })));
  }
  const [cm, sm, lm] = [median(c), median(strict), median(lenient)];
  console.log(`\n| Decryption of ${size / 1e6} MB (hex string) | C | Node.js | Ratio | Goal |\n|---|---:|---:|---:|---|`);
  console.log(`| \`decrypt\`, strict | ${cm.toFixed(3)} s | ${sm.toFixed(3)} s | ${(sm / cm).toFixed(2)} | ${verdict(sm / cm, 2)} |`);
  console.log(`| \`decrypt\`, { strict: false } | ${cm.toFixed(3)} s | ${lm.toFixed(3)} s | ${(lm / cm).toFixed(2)} | |`);

  // Throughput of the larger calls, for deciding when to leave the event loop.
  console.log('\n| Size | encrypt | decrypt |\n|---:|---:|---:|');
  for (const bytes of [1024, 65536, 1048576, 16777216]) {
    const data = Buffer.alloc(bytes, 7);
    const text = vorelin.encrypt('password', data);
    const times = (call) => median(Array.from({ length: repetitions }, () => nodeTime(call, Math.max(3, Math.floor(4e7 / bytes)))));
    const e = times(() => vorelin.encrypt('password', data));
    const d = times(() => vorelin.decrypt('password', text));
    const show = (ns) => `${ns >= 1e6 ? `${(ns / 1e6).toFixed(1)} ms` : `${(ns / 1e3).toFixed(1)} µs`} (${(bytes / ns * 1e3).toFixed(0)} MB/s)`;
    console.log(`| ${bytes} | ${show(e)} | ${show(d)} |`);
  }
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
