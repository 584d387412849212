// SPDX-License-Identifier: MIT
// The ES module entry: the same functions as the CommonJS one, one loaded
// library for both.
import vorelin from './vorelin.cjs';

export const {
  constants,
  VorelinError,
  HexFormatError,
  VorelinLoadError,
  commKey,
  signature,
  verifySignature,
  encrypt,
  encryptInto,
  decrypt,
  openDeviceInfo,
  sealRecord,
  aesHexLength,
  libraryPath,
  libraryVersion,
  deploymentFingerprint,
  expectFingerprint,
  expectedFingerprint,
  developmentConstants,
} = vorelin;
export default vorelin;
