// SPDX-License-Identifier: MIT
using System.Runtime.InteropServices;

// Where the runtime's own probing looks for the native library (on .NET
// Framework, which has no NativeLibrary to resolve it with) and for
// kernel32: the assembly's folder and the safe directories, never the
// current directory or PATH, which the system's default DLL search takes in.
[assembly: DefaultDllImportSearchPaths(DllImportSearchPath.AssemblyDirectory | DllImportSearchPath.SafeDirectories)]
