// A host written in TypeScript as an ES module: what it may write, and (each
// expected-error comment) what the declarations must refuse.
import vorelin, { commKey, decrypt, openDeviceInfo, HexFormatError, VorelinError, constants } from 'vorelin';
import type { DeviceInfo } from 'vorelin';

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
try {
  decrypt('password', 'zz');
} catch (error) {
  if (error instanceof HexFormatError) {
    const at: number | undefined = error.offset;
    console.log(at, error.character);
  } else if (error instanceof VorelinError) {
    console.log(error.message);
  }
}
console.log(key, ok, plain, ssh, mac, length, where);

// @ts-expect-error payloads are bytes or strings
vorelin.encrypt('password', 64);
// @ts-expect-error the record is frozen
info.ssh = 1;
// @ts-expect-error the option is a boolean
decrypt('password', hex, { strict: 'no' });
// @ts-expect-error a signature takes three parts
vorelin.signature('a', 'b');
