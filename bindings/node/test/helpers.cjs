// SPDX-License-Identifier: MIT
// What the tests share: the library and vectors file of the build under
// test, named by the environment.
'use strict';

const fs = require('node:fs');

function required(name, what) {
  const value = process.env[name];
  if (!value) throw new Error(`set ${name} to ${what}`);
  return value;
}

module.exports = {
  library: () => required('VORELIN_LIBRARY', 'the libvorelin.so.1 of the build under test'),
  vectors: () => JSON.parse(fs.readFileSync(required('VORELIN_VECTORS', 'a file written by `vorelin vectors` of that build'), 'utf8')),
};
