// SPDX-License-Identifier: MIT
// How the package is found and run: both entries share one library, the
// lookup order (full paths only on Windows) and its failure message, calls from worker threads, and the
// vectors runner's verdicts.
'use strict';

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { describe, it, before, after } = require('node:test');
const { Worker } = require('node:worker_threads');
const vorelin = require('vorelin');
const { library, vectors } = require('./helpers.cjs');
const internal = require('../lib/internal.cjs');

const packageRoot = path.join(__dirname, '..');
const libraryFile = fs.realpathSync(library());
const platformDir = `${process.platform}-${process.arch}`;

describe('entries', () => {
  it('import and require give the same functions and one loaded library', async () => {
    const esm = await import('vorelin');
    assert.equal(esm.commKey, vorelin.commKey);
    assert.equal(esm.default, vorelin);
    assert.equal(vorelin.libraryPath(), libraryFile);
  });
});

describe('finding the library', () => {
  // A copy of the package with a library in its native/ directory, and a
  // directory that holds the library under its system name.
  let work;
  let copy;
  let system;
  before(() => {
    work = fs.mkdtempSync(path.join(os.tmpdir(), 'vorelin-lookup-'));
    copy = path.join(work, 'package');
    fs.mkdirSync(path.join(copy, 'native', platformDir), { recursive: true });
    fs.cpSync(path.join(packageRoot, 'lib'), path.join(copy, 'lib'), { recursive: true });
    fs.copyFileSync(path.join(packageRoot, 'package.json'), path.join(copy, 'package.json'));
    fs.symlinkSync(path.join(packageRoot, 'node_modules'), path.join(copy, 'node_modules'));
    system = path.join(work, 'system');
    fs.mkdirSync(system);
    fs.copyFileSync(libraryFile, path.join(system, 'libvorelin.so.1'));
  });
  after(() => fs.rmSync(work, { recursive: true, force: true }));

  // Runs a script in a fresh process, with the copy's entry as `v`.
  function run(environment, withNative) {
    const nativeFile = path.join(copy, 'native', platformDir, 'libvorelin.so.1');
    if (withNative) fs.copyFileSync(libraryFile, nativeFile);
    else fs.rmSync(nativeFile, { force: true });
    const env = { ...process.env, LD_LIBRARY_PATH: '', ...environment };
    for (const [name, value] of Object.entries(env)) if (value === undefined) delete env[name];
    const script = `const v = require(${JSON.stringify(path.join(copy, 'lib', 'vorelin.cjs'))});
      try { console.log(v.libraryPath()); } catch (e) { console.log(e.name + ': ' + e.message); }`;
    return spawnSync(process.execPath, ['-e', script], { env, encoding: 'utf8' }).stdout.trim();
  }

  it('takes VORELIN_LIBRARY first, then the package, then the system', () => {
    const native = () => path.join(copy, 'native', platformDir, 'libvorelin.so.1');
    const table = [
      // [VORELIN_LIBRARY, a native library, LD_LIBRARY_PATH, the file loaded]
      [libraryFile, true, system, () => libraryFile],
      [undefined, true, system, native],
      [undefined, false, system, () => path.join(system, 'libvorelin.so.1')],
    ];
    for (const [named, withNative, ldPath, expected] of table) {
      assert.equal(run({ VORELIN_LIBRARY: named, LD_LIBRARY_PATH: ldPath }, withNative), expected());
    }
  });
  it('on Windows hands the loader full paths only', () => {
    // koffi passes the name to LoadLibraryW, which searches the current
    // directory and PATH for a bare or relative one.
    const base = { platform: 'win32', arch: 'x64', packageRoot: 'C:\\srv\\app\\node_modules\\vorelin', execPath: 'C:\\Program Files\\nodejs\\node.exe', cwd: 'D:\\work' };
    const table = [
      // [environment, the files tried]
      [{ SystemRoot: 'C:\\WINDOWS' }, ['C:\\srv\\app\\node_modules\\vorelin\\native\\win32-x64\\vorelin.dll', 'C:\\Program Files\\nodejs\\vorelin.dll', 'C:\\WINDOWS\\System32\\vorelin.dll']],
      [{ SystemRoot: 'Windows' }, [undefined, undefined, 'C:\\Windows\\System32\\vorelin.dll']],
      [{}, [undefined, undefined, 'C:\\Windows\\System32\\vorelin.dll']],
      [{ VORELIN_LIBRARY: 'vorelin.dll' }, ['D:\\work\\vorelin.dll']],
      [{ VORELIN_LIBRARY: '..\\lib\\vorelin.dll' }, ['D:\\lib\\vorelin.dll']],
      [{ VORELIN_LIBRARY: '\\\\host\\share\\vorelin.dll' }, ['\\\\host\\share\\vorelin.dll']],
    ];
    for (const [env, expected] of table) {
      const tried = internal.libraryCandidates({ ...base, env });
      assert.equal(tried.length, expected.length, JSON.stringify(env));
      tried.forEach((file, i) => {
        assert.match(file, /^([A-Za-z]:\\|\\\\[^\\]+\\)/, `${file}: a full path`);
        if (expected[i] !== undefined) assert.equal(file, expected[i]);
      });
    }
    // Elsewhere the system's library is the dynamic loader's to find.
    const linux = internal.libraryCandidates({ ...base, platform: 'linux', packageRoot: '/srv/app/node_modules/vorelin', env: {} });
    assert.deepEqual(linux, ['/srv/app/node_modules/vorelin/native/linux-x64/libvorelin.so.1', 'libvorelin.so.1']);
  });
  it('a failure names every path tried and the variable', () => {
    const missing = path.join(work, 'missing.so');
    const named = run({ VORELIN_LIBRARY: missing, LD_LIBRARY_PATH: system }, true);
    assert.match(named, /^VorelinError: cannot load libvorelin: tried \S+missing\.so \(.+\) \(named by VORELIN_LIBRARY/);
    assert.ok(!named.includes('libvorelin.so.1'), 'a named library is the only one tried');
    const none = run({ VORELIN_LIBRARY: undefined }, false);
    assert.ok(none.startsWith('VorelinError: cannot load libvorelin: tried '), none);
    for (const part of [path.join(copy, 'native', platformDir, 'libvorelin.so.1'), 'libvorelin.so.1 (', 'VORELIN_LIBRARY is not set']) {
      assert.ok(none.includes(part), `${part} in: ${none}`);
    }
  });
});

describe('worker threads', () => {
  it('calls from many threads at once each give the answers of one thread', async () => {
    const jobs = Array.from({ length: 8 }, (_, n) => ({ password: `password ${n}`, payload: `payload ${n} `.repeat(n + 1) }));
    const expected = jobs.map(({ password, payload }) => {
      const hex = vorelin.encrypt(password, payload);
      return [hex, vorelin.signature(password, payload, ''), vorelin.openDeviceInfo(`data=${hex},nonce=${password}`).payload.toString()];
    });
    const source = `
      const { parentPort, workerData } = require('node:worker_threads');
      const v = require(${JSON.stringify(require.resolve('vorelin'))});
      const { password, payload } = workerData;
      let last;
      for (let i = 0; i < 2000; ++i) {
        const hex = v.encrypt(password, payload);
        if (v.decrypt(password, hex).toString() !== payload) throw new Error('round trip');
        last = [hex, v.signature(password, payload, ''), v.openDeviceInfo('data=' + hex + ',nonce=' + password).payload.toString()];
      }
      parentPort.postMessage(last);`;
    const results = await Promise.all(jobs.map((job) => new Promise((resolve, reject) => {
      const worker = new Worker(source, { eval: true, workerData: job });
      worker.once('message', resolve);
      worker.once('error', reject);
    })));
    assert.deepEqual(results, expected);
  });
});

describe('vectors runner', () => {
  const runner = path.join(packageRoot, 'bin', 'vorelin-vectors.js');
  const check = (file) => spawnSync(process.execPath, [runner, file], { encoding: 'utf8' });
  let work;
  before(() => { work = fs.mkdtempSync(path.join(os.tmpdir(), 'vorelin-vectors-')); });
  after(() => fs.rmSync(work, { recursive: true, force: true }));

  it('passes the build\'s own file', () => {
    const result = check(process.env.VORELIN_VECTORS);
    const total = ['commkey', 'signature', 'encrypt', 'decrypt', 'device_info'].reduce((n, kind) => n + vectors()[kind].length, 0);
    assert.equal(result.stdout, `${total} passed, 0 failed\n`);
    assert.equal(result.status, 0);
  });
  it('fails on one changed answer of each kind', () => {
    const flip = (hex) => (hex[0] === '0' ? '1' : '0') + hex.slice(1);
    const changes = {
      commkey: (e) => { e.key = `${e.key[0] === 'A' ? 'B' : 'A'}${e.key.slice(1)}`; },
      signature: (e) => { e.signature = flip(e.signature); },
      encrypt: (e) => { e.ciphertext = flip(e.ciphertext); },
      decrypt: (e) => { e.plaintext_hex = flip(e.plaintext_hex); },
      device_info: (e) => { e.ssh += 1; },
    };
    for (const [kind, change] of Object.entries(changes)) {
      const file = vectors();
      change(file[kind][0]);
      const name = path.join(work, `${kind}.json`);
      fs.writeFileSync(name, JSON.stringify(file));
      const result = check(name);
      const lines = result.stdout.trimEnd().split('\n');
      assert.equal(lines.length, 2, result.stdout);
      assert.match(lines[0], new RegExp(`^MISMATCH ${kind}\\[0\\]`));
      assert.match(lines[1], /^\d+ passed, 1 failed$/);
      assert.equal(result.status, 1);
    }
  });
  it('a file that is not a vectors file is a usage error', () => {
    const name = path.join(work, 'other.json');
    fs.writeFileSync(name, '{"schema": "other"}');
    assert.equal(check(name).status, 2);
    assert.equal(check(path.join(work, 'absent.json')).status, 2);
  });
});
