// SPDX-License-Identifier: MIT
// How the package is found and run: both entries share one library, the
// lookup order (full paths only on Windows), a library that does not load,
// the fingerprint expected of it, calls from worker threads, and the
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
      try { console.log(v.libraryPath()); } catch (e) { console.log(e.name + ' ' + e.code + ': ' + e.message); }`;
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
    assert.match(named, /^VorelinLoadError ERR_VORELIN_LOAD_FAILED: cannot load libvorelin: tried \S+missing\.so \(.+\) \(named by VORELIN_LIBRARY/);
    assert.ok(!named.includes('libvorelin.so.1'), 'a named library is the only one tried');
    const none = run({ VORELIN_LIBRARY: undefined }, false);
    assert.ok(none.startsWith('VorelinLoadError ERR_VORELIN_LOAD_FAILED: cannot load libvorelin: tried '), none);
    for (const part of [path.join(copy, 'native', platformDir, 'libvorelin.so.1'), 'libvorelin.so.1 (', 'VORELIN_LIBRARY is not set']) {
      assert.ok(none.includes(part), `${part} in: ${none}`);
    }
  });
});

describe('a library that does not load', () => {
  // In a fresh process: the package, a call caught as a host catches a
  // refused input, and what reaches the host instead.
  function failure(file) {
    const script = `const v = require(${JSON.stringify(require.resolve('vorelin'))});
      try {
        try { v.openDeviceInfo('data=00,nonce=n'); } catch (e) { if (e instanceof v.VorelinError) { console.log('caught as refused'); process.exit(0); } throw e; }
      } catch (e) {
        console.log(JSON.stringify([e instanceof v.VorelinLoadError, e instanceof v.VorelinError, e.code, e.message]));
      }`;
    const result = spawnSync(process.execPath, ['-e', script], { env: { ...process.env, VORELIN_LIBRARY: file }, encoding: 'utf8' });
    return JSON.parse(result.stdout);
  }
  let work;
  before(() => { work = fs.mkdtempSync(path.join(os.tmpdir(), 'vorelin-load-')); });
  after(() => fs.rmSync(work, { recursive: true, force: true }));
  it('is not a refused input, and carries the loader\'s own reason', () => {
    const text = path.join(work, 'text.so');
    fs.writeFileSync(text, 'not a library, only a text file long enough to be read as one\n'.repeat(40));
    const reasons = [];
    for (const file of [path.join(work, 'missing.so'), text]) {
      const [isLoadError, isVorelinError, code, message] = failure(file);
      assert.deepEqual([isLoadError, isVorelinError, code], [true, false, 'ERR_VORELIN_LOAD_FAILED'], message);
      assert.ok(message.includes(file) && message.includes('named by VORELIN_LIBRARY'), message);
      reasons.push(/\((.+?)\) \(named by/.exec(message)[1]);
    }
    assert.match(reasons[0], /No such file or directory/);
    assert.notEqual(reasons[1], reasons[0]);
    // A shared library without the exports (OpenSSL's, which libvorelin needs) is no libvorelin either.
    const [isLoadError, isVorelinError, code, message] = failure('libcrypto.so.3');
    assert.deepEqual([isLoadError, isVorelinError, code], [true, false, 'ERR_VORELIN_LOAD_FAILED'], message);
    assert.match(message, /is not libvorelin: .*Vorelin_/);
  });
});

describe('the expected fingerprint', () => {
  // A copy of the package, with or without the fingerprint a tarball
  // records, run in fresh processes on the library under test.
  const OTHER = '0123456789abcdef-fedcba9876543210';
  const loaded = vorelin.deploymentFingerprint();
  let work;
  let copy;
  let recordedFile;
  before(() => {
    work = fs.mkdtempSync(path.join(os.tmpdir(), 'vorelin-expected-'));
    copy = path.join(work, 'package');
    fs.mkdirSync(path.join(copy, 'native'), { recursive: true });
    fs.cpSync(path.join(packageRoot, 'lib'), path.join(copy, 'lib'), { recursive: true });
    fs.symlinkSync(path.join(packageRoot, 'node_modules'), path.join(copy, 'node_modules'));
    recordedFile = path.join(copy, 'native', 'fingerprint');
  });
  after(() => fs.rmSync(work, { recursive: true, force: true }));

  // What the host sees: the expectation, two calls, then (for allow) the
  // same after expectFingerprint(allow). Between the two calls the
  // variable changes: the first load's verdict stands.
  function host({ call, variable, recorded, allow }) {
    if (recorded === undefined) fs.rmSync(recordedFile, { force: true });
    else fs.writeFileSync(recordedFile, `${recorded}\n`);
    const env = { ...process.env, VORELIN_LIBRARY: libraryFile, VORELIN_EXPECTED_FINGERPRINT: variable };
    if (variable === undefined) delete env.VORELIN_EXPECTED_FINGERPRINT;
    const script = `const v = require(${JSON.stringify(path.join(copy, 'lib', 'vorelin.cjs'))});
      const attempt = () => { try { return ['key', v.commKey('a')]; } catch (e) { return [e.name, e.code, e instanceof v.VorelinError, e.message]; } };
      const call = ${JSON.stringify(call ?? null)}, allow = ${JSON.stringify(allow ?? null)};
      if (call !== null) v.expectFingerprint(call);
      const seen = [v.expectedFingerprint(), attempt()];
      process.env.VORELIN_EXPECTED_FINGERPRINT = ${JSON.stringify(variable === OTHER ? loaded : OTHER)};
      seen.push(attempt());
      if (allow !== null) { v.expectFingerprint(allow); seen.push(v.expectedFingerprint(), attempt(), v.deploymentFingerprint()); }
      console.log(JSON.stringify(seen));`;
    const result = spawnSync(process.execPath, ['-e', script], { env, encoding: 'utf8' });
    assert.equal(result.status, 0, result.stderr);
    return JSON.parse(result.stdout);
  }

  it('a library with another fingerprint fails every call, named by each source, until the host states its own', () => {
    const key = ['key', vorelin.commKey('a')];
    const table = [
      // [the host's situation, who is named as expecting it]
      [{ call: OTHER, allow: loaded }, 'but expectFingerprint() expects'],
      [{ variable: OTHER, allow: loaded }, 'but VORELIN_EXPECTED_FINGERPRINT expects'],
      [{ recorded: OTHER, allow: loaded }, `but this package, for the libraries it carries (${fs.realpathSync(work)}/package/native/fingerprint), expects`],
      // Stated by the host, over the variable and the record too.
      [{ call: OTHER, variable: OTHER, recorded: OTHER, allow: loaded }, 'but expectFingerprint() expects'],
    ];
    for (const [situation, source] of table) {
      const [expected, first, second, ...allowed] = host(situation);
      assert.equal(expected, OTHER);
      const [name, code, isVorelinError, message] = first;
      assert.deepEqual([name, code, isVorelinError], ['VorelinLoadError', 'ERR_VORELIN_LOAD_FAILED', false], message);
      for (const part of [
        `cannot use libvorelin ${libraryFile}: its deployment fingerprint is ${loaded}, `,
        `${source} ${OTHER} (set VORELIN_EXPECTED_FINGERPRINT=${loaded}, or call expectFingerprint('${loaded}'), to use this library)`,
      ]) {
        assert.ok(message.includes(part), `${part}\nin: ${message}`);
      }
      assert.deepEqual(second, first);
      assert.deepEqual(allowed, [loaded, key, loaded]);
    }
  });
  it('the variable over the record; nothing stated, any library loads; a verdict stands', () => {
    const key = ['key', vorelin.commKey('a')];
    const table = [
      // [the host's situation, the expectation, the first call]
      [{ variable: loaded, recorded: OTHER }, loaded, key],
      [{ recorded: loaded }, loaded, key],
      [{}, null, key],
    ];
    for (const [situation, expected, first] of table) {
      // The second call comes after the variable names another fingerprint.
      assert.deepEqual(host(situation), [expected, first, first], JSON.stringify(situation));
    }
  });
  it('expectFingerprint takes a fingerprint as `vorelin info` prints it, nothing else', () => {
    const table = [
      // [the argument, the error's code]
      ['', 'ERR_INVALID_ARG_VALUE'],
      ['0123456789abcdef', 'ERR_INVALID_ARG_VALUE'],
      ['0123456789ABCDEF-FEDCBA9876543210', 'ERR_INVALID_ARG_VALUE'],
      [`${OTHER}\n`, 'ERR_INVALID_ARG_VALUE'],
      ['0123456789abcdef_fedcba9876543210', 'ERR_INVALID_ARG_VALUE'],
      [Buffer.from(OTHER), 'ERR_INVALID_ARG_TYPE'],
      [null, 'ERR_INVALID_ARG_TYPE'],
    ];
    for (const [argument, code] of table) {
      assert.throws(() => vorelin.expectFingerprint(argument), (error) => error instanceof TypeError && error.code === code, String(argument));
    }
    assert.equal(vorelin.expectedFingerprint(), process.env.VORELIN_EXPECTED_FINGERPRINT || null);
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
  const write = (name, content) => {
    const file = path.join(work, name);
    fs.writeFileSync(file, typeof content === 'string' ? content : JSON.stringify(content));
    return file;
  };

  it('passes the build\'s own file, every row of its table of cases that does not name node', () => {
    const file = vectors();
    const result = check(process.env.VORELIN_VECTORS);
    const runs = file.cases.filter((row) => !(row.not_on && 'node' in row.not_on)).length;
    assert.ok(runs > 0 && file.cases.some((row) => row.operation === 'seal_record'));
    const total = ['commkey', 'signature', 'encrypt', 'decrypt', 'device_info'].reduce((n, kind) => n + file[kind].length, runs);
    assert.equal(result.stdout, `${total} passed, 0 failed\n`);
    assert.equal(result.status, 0);
  });
  it('fails on one changed answer of each kind, as the tool words it', () => {
    const flip = (hex) => (hex[0] === '0' ? '1' : '0') + hex.slice(1);
    const changes = {
      commkey: [(e) => { e.key = `${e.key[0] === 'A' ? 'B' : 'A'}${e.key.slice(1)}`; }, /^key: expected "[^"]+", got "[^"]+"$/],
      signature: [(e) => { e.signature = flip(e.signature); }, /^signature: expected/],
      encrypt: [(e) => { e.ciphertext = flip(e.ciphertext); }, /^ciphertext: expected/],
      decrypt: [(e) => { e.plaintext_hex = flip(e.plaintext_hex); }, /^plaintext_hex: expected/],
      device_info: [(e) => { e.ssh += 1; }, /^ssh: expected \d+, got \d+$/],
      cases: [(e) => { e.expect = { result: !e.expect.result }; }, /^result: expected (true|false), got (true|false)$/],
    };
    for (const [kind, [change, detail]] of Object.entries(changes)) {
      const file = vectors();
      change(file[kind][0]);
      const result = check(write(`${kind}.json`, file));
      const lines = result.stdout.trimEnd().split('\n');
      assert.equal(lines.length, 2, result.stdout);
      const prefix = `${kind}[0]${file[kind][0].name ? ` ${JSON.stringify(file[kind][0].name)}` : ''}: `;
      assert.ok(lines[0].startsWith(prefix), lines[0]);
      assert.match(lines[0].slice(prefix.length), detail);
      assert.match(lines[1], /^\d+ passed, 1 failed$/);
      assert.equal(result.status, 1);
    }
  });
  it('a row it cannot run fails; a row not on node is left out', () => {
    const base = { name: 'n', operation: 'comm_key', args: { text_hex: '61' }, expect: { result: vorelin.commKey('a') } };
    const table = [
      // [row, the line it gives ('' for none), counted]
      [base, '', true],
      [{ ...base, operation: 'commKey' }, 'not an entry of vorelin-vectors/1: operation "commKey" is not one of the table\'s', true],
      [{ ...base, args: { txt_hex: '61' } }, 'not an entry of vorelin-vectors/1: args has no text', true],
      [{ ...base, args: { text_hex: '6' } }, 'not an entry of vorelin-vectors/1: args.text_hex is not hex', true],
      [{ ...base, args: { text_base64: 'YQ==' } }, 'not an entry of vorelin-vectors/1: args.text_base64 is not an argument of the table', true],
      [{ ...base, expect: { error: 'argument', parameter: 'text' } }, `result: expected absent, got "${vorelin.commKey('a')}"; error: expected "argument", got absent; parameter: expected "text", got absent`, true],
      [{ ...base, args: { text_hex: '6100' }, expect: { error: 'argument', parameter: 'password' } }, 'parameter: expected "password", got "text"', true],
      [{ ...base, operation: 'unknown', not_on: { node: 'why' } }, '', false],
    ];
    for (const [row, line, counted] of table) {
      const result = check(write('row.json', { schema: 'vorelin-vectors/1', cases: [row] }));
      const expected = `${line ? `cases[0] "n": ${line}\n` : ''}${counted && !line ? 1 : 0} passed, ${line ? 1 : 0} failed\n`;
      assert.equal(result.stdout, expected, JSON.stringify(row));
      assert.equal(result.status, line ? 1 : 0);
    }
  });
  it('a file that is not a vectors file is one line on standard error and status 1; a bad command line 2', () => {
    for (const file of [write('other.json', '{"schema": "other"}'), write('bad.json', '{'), path.join(work, 'absent.json')]) {
      const result = check(file);
      assert.deepEqual([result.status, result.stdout, result.stderr.split('\n').length], [1, '', 2], result.stderr);
      assert.ok(result.stderr.startsWith(`vorelin-vectors: ${file}: `), result.stderr);
    }
    assert.equal(spawnSync(process.execPath, [runner], { encoding: 'utf8' }).status, 2);
  });
});
