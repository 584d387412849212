// SPDX-License-Identifier: MIT
/* Planted in a working directory under the names of the libraries the tool
 * loads. If the dynamic loader ever takes it from there, it leaves a marker
 * file and ends the process with status 99 before the tool's main runs. */
#include <fcntl.h>
#include <unistd.h>

__attribute__((constructor)) static void PlantedLibraryLoaded(void) {
  int fd = open("planted-library-was-loaded", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd >= 0) {
    close(fd);
  }
  _exit(99);
}
