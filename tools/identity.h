// SPDX-License-Identifier: MIT
// Which library the tool runs with: its file, its version as the file name
// tells it, and the deployment fingerprint of its constants.
#pragma once

#include <string>

namespace vorelin_cli {

struct BuildIdentity {
  std::string libraryFile;     // the loaded file, links resolved; "unknown" when not found
  std::string libraryVersion;  // from the versioned file name; "unknown" when it has none
  std::string fingerprint;     // SSSSSSSSSSSSSSSS-CCCCCCCCCCCCCCCC
  bool development = false;    // the fingerprint of the development defaults
};

BuildIdentity IdentifyBuild();

// The second line of --version.
std::string VersionLine(const BuildIdentity& identity);
// What `vorelin info` prints: name: value lines.
std::string InfoText(const BuildIdentity& identity);
// The warning every command gives on a development library.
std::string DevelopmentWarning(const BuildIdentity& identity);

}  // namespace vorelin_cli
