// A host written in TypeScript as an ES module: what it may write, and (each
// expected-error comment) what the declarations must refuse.
import vorelin, { commKey, decrypt, openDeviceInfo, HexFormatError, VorelinError, VorelinLoadError, constants, sealRecord } from 'vorelin';
import type { DeviceInfo, DevelopmentConstant } from 'vorelin';

const key: string = commKey('abc');
const sig: string = vorelin.signature('GET /v1', Buffer.from('1700000000'), new Uint8Array([0x61]));
const ok: boolean = vorelin.verifySignature('a', 'b', 'c', sig);
const hex: string = vorelin.encrypt('password', Buffer.alloc(64));
const plain: Buffer = decrypt('password', hex, { strict: false });
const info: DeviceInfo = openDeviceInfo(`data=${hex},nonce=password`);
const ssh: number = info.ssh ?? 0;
const mac: string | undefined = info.mac?.toString('latin1');
const length: number = vorelin.aesHexLength(constants.MAX_PAYLOAD_LENGTH);
const where: string = `${vorelin.libraryPath()} ${vorelin.deploymentFingerprint()}`;
vorelin.expectFingerprint('0123456789abcdef-fedcba9876543210');
const expected: string | null = vorelin.expectedFingerprint();
const version: string | null = vorelin.libraryVersion();
const defaults: DevelopmentConstant[] = vorelin.developmentConstants();
const record: string = sealRecord('a1b2c3', 'MAC=00:11:22:33:44:55,ssh=1');
const recordBytes: Buffer = sealRecord(Buffer.from('a1b2c3'), Buffer.from('ssh=1'));
const destination = new Uint8Array(vorelin.aesHexLength(64));
const written: number = vorelin.encryptInto('password', Buffer.alloc(64), destination);
try {
  decrypt('password', 'zz');
} catch (error) {
  if (error instanceof HexFormatError) {
    const at: number | undefined = error.offset;
    const hexCode: 'ERR_VORELIN_HEX' = error.code;
    console.log(at, error.character, error.byte, hexCode);
  } else if (error instanceof VorelinError) {
    console.log(error.message, error.code);
  } else if (error instanceof VorelinLoadError) {
    const loadCode: 'ERR_VORELIN_LOAD_FAILED' = error.code;
    console.log(loadCode);
  }
}
console.log(key, ok, plain, ssh, mac, length, where, expected, version, defaults, record, recordBytes, written);

// @ts-expect-error payloads are bytes or strings
vorelin.encrypt('password', 64);
// @ts-expect-error the record is frozen
info.ssh = 1;
// @ts-expect-error the option is a boolean
decrypt('password', hex, { strict: 'no' });
// @ts-expect-error a signature takes three parts
vorelin.signature('a', 'b');
// @ts-expect-error a record sealed under a string nonce is a string
const sealedBytes: Buffer = sealRecord('n', 'ssh=1');
// @ts-expect-error encryptInto writes into bytes, not an array of numbers
vorelin.encryptInto('password', 'x', [0, 0]);
// @ts-expect-error the version may be unknown
const sureVersion: string = vorelin.libraryVersion();
// @ts-expect-error nothing may state a fingerprint
const sureExpected: string = vorelin.expectedFingerprint();
// @ts-expect-error a fingerprint is its text, as `vorelin info` prints it
vorelin.expectFingerprint(Buffer.from('0123456789abcdef-fedcba9876543210'));
console.log(sealedBytes, sureVersion, sureExpected);
