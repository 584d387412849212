/* SPDX-License-Identifier: MIT */
/* Reads files the three ways libcrypto would read its own directories: a
 * configuration or certificate file opened with fopen, a certificate
 * directory listed with FindFirstFile, an engine or provider module loaded
 * with LoadLibrary. openssl-dirs-test.sh runs it under Wine's file trace to
 * show that the trace sees such reads, before it holds the DLL to a trace
 * without them.
 *
 *     dir_probe.exe path...     (a path ending in / is listed, in .dll loaded, else opened)
 */
#include <windows.h>

#include <stdio.h>
#include <string.h>

int main(int argc, char **argv) {
  for (int i = 1; i < argc; i++) {
    const char *path = argv[i];
    const size_t length = strlen(path);
    if (length > 0 && path[length - 1] == '/') {
      char pattern[MAX_PATH];
      WIN32_FIND_DATAA found;
      snprintf(pattern, sizeof pattern, "%s*", path);
      HANDLE find = FindFirstFileA(pattern, &found);
      if (find != INVALID_HANDLE_VALUE) FindClose(find);
      printf("probe: listed %s\n", path);
    } else if (length > 4 && _stricmp(path + length - 4, ".dll") == 0) {
      HMODULE module = LoadLibraryA(path);
      if (module != NULL) FreeLibrary(module);
      printf("probe: loaded %s\n", path);
    } else {
      FILE *file = fopen(path, "rb");
      if (file != NULL) fclose(file);
      printf("probe: opened %s\n", path);
    }
  }
  return 0;
}
