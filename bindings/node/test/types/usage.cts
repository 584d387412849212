// The same package required from CommonJS.
import vorelin = require('vorelin');

const key: string = vorelin.commKey('abc');
const info: vorelin.DeviceInfo = vorelin.openDeviceInfo('data=00,nonce=n');
const payload: Buffer = info.payload;
console.log(key, payload, vorelin.constants.SIGNATURE_LENGTH === 64, vorelin.constants.MAX_ENCRYPT_INTO_LENGTH);
const failure: vorelin.VorelinLoadError | vorelin.VorelinError = new vorelin.VorelinLoadError('x');
const defaults: vorelin.DevelopmentConstant[] = vorelin.developmentConstants();
const expected: string | null = vorelin.expectedFingerprint();
if (expected === null) vorelin.expectFingerprint(vorelin.deploymentFingerprint());
console.log(failure.code, defaults, vorelin.sealRecord('n', 'ssh=1').length, expected);
// @ts-expect-error the decrypted payload is bytes, not a string
const text: string = vorelin.decrypt('p', '00');
console.log(text);
