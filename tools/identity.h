// SPDX-License-Identifier: MIT
// Which library the tool runs with: its file, its version as the file name
// tells it, the deployment fingerprint of its constants, the fingerprint the
// tool expects, and which of those constants are still the development
// defaults.
#pragma once

#include <string>
#include <vector>

namespace vorelin_cli {

struct BuildIdentity {
  std::string libraryFile;     // the loaded file, links resolved; "unknown" when not found
  std::string libraryVersion;  // from the versioned file name; "unknown" when it has none
  std::string fingerprint;     // SSSSSSSSSSSSSSSS-CCCCCCCCCCCCCCCC
  // VORELIN_EXPECTED_FINGERPRINT when set and not empty, else the one the
  // tool's own build recorded (vorelin_fingerprint.h): the tool is built
  // with the library of the same build.
  std::string expectedFingerprint;
  bool expectedFromEnvironment = false;
  // The build settings whose development default the library carries, of
  // VORELIN_KEY_SALT, VORELIN_IV_SALT and VORELIN_SIGNING_KEY, in that order.
  std::vector<std::string> developmentDefaults;

  bool Development() const { return !developmentDefaults.empty(); }
  // The loaded library is not of the expected deployment: every operation
  // fails with MismatchMessage.
  bool Mismatch() const { return fingerprint != expectedFingerprint; }
};

BuildIdentity IdentifyBuild();

// The second line of --version.
std::string VersionLine(const BuildIdentity& identity);
// What `vorelin info` prints: name: value lines.
std::string InfoText(const BuildIdentity& identity);
// The warning every operation gives on a library with a development default:
// under 100 characters with "vorelin: " before it.
std::string DevelopmentWarning(const BuildIdentity& identity);
// Why an operation fails on a library of another deployment, and how to allow it.
std::string MismatchMessage(const BuildIdentity& identity);

}  // namespace vorelin_cli
