#!/usr/bin/env node
// SPDX-License-Identifier: MIT
// The binding's cost per call against a C loop on the same library, in one
// run: a 64-byte encryption and a typical device record (every field
// present, so one native call). Builds c_loop.c with cc, then alternates
// C and Node.js repetitions and prints the medians.
//   VORELIN_LIBRARY=build/release/lib/libvorelin.so.1 node bindings/node/bench/cost.js [REPETITIONS]
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const vorelin = require('../lib/vorelin.cjs');

const repetitions = Number(process.argv[2] || 7);
const library = vorelin.libraryPath();
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vorelin-cost-'));
const loop = path.join(work, 'c_loop');
execFileSync('cc', ['-O2', '-o', loop, path.join(__dirname, 'c_loop.c'), '-ldl']);

const payload = Buffer.alloc(64);
const record = `data=${vorelin.encrypt('a1b2c3d4', 'MAC=00:11:22:33:44:55,IP=192.0.2.7,ssh=1,brd=2,tsw=3,ccp=-4')},nonce=a1b2c3d4`;
// The bare koffi call with its arguments made beforehand: what the FFI
// itself costs, apart from the binding's own work.
const lib = require('koffi').load(library);
const rawEncrypt = lib.func('int32_t Vorelin_AESEncrypt(const char *, const uint8_t *, int32_t, uint8_t *, uint32_t)');
const rawRecord = lib.func('int32_t Vorelin_DecryptDeviceInfo(const char *, uint8_t *, uint8_t *, uint8_t *, int32_t *, int32_t *, int32_t *, int32_t *, uint8_t *)');
const hexOut = Buffer.alloc(161);
const outs = [0, 1, 2, 3].map(() => Buffer.alloc(record.length + 1));
const ints = [0, 1, 2, 3].map(() => new Int32Array(1));
const rows = [
  ['encrypt, 64 bytes', 'encrypt64', 400000, () => vorelin.encrypt('password', payload)],
  ['  the koffi call alone', 'encrypt64', 400000, () => rawEncrypt('password', payload, 64, hexOut, 160)],
  ['openDeviceInfo, typical record', 'record', 200000, () => vorelin.openDeviceInfo(record)],
  ['  the koffi call alone', 'record', 200000, () => rawRecord(record, outs[0], outs[1], outs[2], ...ints, outs[3])],
];

function nodeTime(call, iterations) {
  for (let i = 0; i < iterations / 10; ++i) call();
  const start = process.hrtime.bigint();
  for (let i = 0; i < iterations; ++i) call();
  return Number(process.hrtime.bigint() - start) / iterations;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
console.log(`library ${library}, Node.js ${process.version}, ${repetitions} repetitions, medians (ns per call)`);
console.log('| Call | C | Node.js | Ratio |\n|---|---:|---:|---:|');
try {
  for (const [name, op, iterations, call] of rows) {
    const c = [];
    const js = [];
    for (let r = 0; r < repetitions; ++r) {
      c.push(Number(execFileSync(loop, [library, op, String(iterations)], { encoding: 'utf8' })));
      js.push(nodeTime(call, iterations));
    }
    const [cm, jm] = [median(c), median(js)];
    console.log(`| ${name} | ${cm.toFixed(0)} | ${jm.toFixed(0)} | ${(jm / cm).toFixed(2)} |`);
  }
  // Throughput of the larger calls, for deciding when to leave the event loop.
  console.log('\n| Size | encrypt | decrypt |\n|---:|---:|---:|');
  for (const size of [1024, 65536, 1048576, 16777216]) {
    const data = Buffer.alloc(size, 7);
    const hex = vorelin.encrypt('password', data);
    const times = (call) => median(Array.from({ length: 5 }, () => nodeTime(call, Math.max(3, Math.floor(4e7 / size)))));
    const e = times(() => vorelin.encrypt('password', data));
    const d = times(() => vorelin.decrypt('password', hex));
    const show = (ns) => `${ns >= 1e6 ? `${(ns / 1e6).toFixed(1)} ms` : `${(ns / 1e3).toFixed(1)} µs`} (${(size / ns * 1e3).toFixed(0)} MB/s)`;
    console.log(`| ${size} | ${show(e)} | ${show(d)} |`);
  }
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
