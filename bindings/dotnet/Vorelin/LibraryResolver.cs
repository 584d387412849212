// SPDX-License-Identifier: MIT
using System;
using System.Collections.Generic;
using System.IO;
using System.Runtime.InteropServices;

namespace Vorelin;

// Where the native library is looked for, in order, and the failure that
// names every place tried.
internal static class LibraryResolver
{
    internal const string Variable = "VORELIN_LIBRARY";

    internal enum Platform
    {
        Linux,
        Windows,
        MacOS,
    }

    internal static Platform CurrentPlatform =>
        RuntimeInformation.IsOSPlatform(OSPlatform.Windows) ? Platform.Windows
        : RuntimeInformation.IsOSPlatform(OSPlatform.OSX) ? Platform.MacOS
        : Platform.Linux;

    // The runtime identifier of NuGet's runtimes/<rid>/native/ folders.
    internal static string CurrentRid
    {
        get
        {
            string os = CurrentPlatform switch
            {
                Platform.Windows => "win",
                Platform.MacOS => "osx",
                _ => "linux",
            };
            string arch = RuntimeInformation.ProcessArchitecture switch
            {
                Architecture.X86 => "x86",
                Architecture.Arm => "arm",
                Architecture.Arm64 => "arm64",
#if VORELIN_NATIVE_LIBRARY
                Architecture.S390x => "s390x",
#endif
                _ => "x64",
            };
            return os + "-" + arch;
        }
    }

    // The file name in a package's native folder: the one the runtime's own
    // probing of "vorelin" finds.
    internal static string PackageFileName(Platform platform) => platform switch
    {
        Platform.Windows => "vorelin.dll",
        Platform.MacOS => "libvorelin.dylib",
        _ => "libvorelin.so",
    };

    internal static IEnumerable<string> SystemNames(Platform platform) => platform switch
    {
        Platform.Windows => new[] { "vorelin.dll" },
        Platform.MacOS => new[] { "libvorelin.1.dylib", "libvorelin.dylib" },
        _ => new[] { "libvorelin.so.1", "libvorelin.so" },
    };

    // Every candidate in order. A set VORELIN_LIBRARY is the only one: a
    // library with another deployment's constants must not stand in for the
    // one asked for. The package's folders: the runtime's native search
    // directories (from the application's deps.json, where a restored
    // package's runtimes/<rid>/native/ is listed), the application's directory
    // (a published application) and its runtimes/<rid>/native/.
    //
    // On Windows a name or relative path would go through the system's DLL
    // search, which can take in the current directory: a relative variable is
    // made a full path (fullPath, Path.GetFullPath by default), a folder that
    // is not one is left out, and only the system's bare name remains, which
    // SearchPathFor keeps to the safe directories.
    internal static IReadOnlyList<string> Candidates(string? variable, IEnumerable<string> nativeDirectories,
                                                     string? applicationDirectory, Platform platform, string rid,
                                                     Func<string, string>? fullPath = null)
    {
        bool windows = platform == Platform.Windows;
        if (!string.IsNullOrEmpty(variable))
        {
            return new[] { windows && !IsFullPath(variable!, platform) ? (fullPath ?? Path.GetFullPath)(variable!) : variable! };
        }
        var list = new List<string>();
        void Add(string candidate)
        {
            if (!list.Contains(candidate))
            {
                list.Add(candidate);
            }
        }
        string file = PackageFileName(platform);
        foreach (string directory in PackageDirectories(nativeDirectories, applicationDirectory, platform, rid))
        {
            Add(Path.Combine(directory, file));
        }
        foreach (string name in SystemNames(platform))
        {
            Add(name);
        }
        return list;
    }

    // The folders a package's native files may be in, in the order they are
    // tried (on Windows full paths only).
    internal static IReadOnlyList<string> PackageDirectories(IEnumerable<string> nativeDirectories,
                                                             string? applicationDirectory, Platform platform, string rid)
    {
        bool windows = platform == Platform.Windows;
        var list = new List<string>();
        foreach (string directory in nativeDirectories)
        {
            if (directory.Length > 0 && (!windows || IsFullPath(directory, platform)))
            {
                list.Add(directory);
            }
        }
        if (!string.IsNullOrEmpty(applicationDirectory) && (!windows || IsFullPath(applicationDirectory!, platform)))
        {
            list.Add(applicationDirectory!);
            list.Add(Path.Combine(applicationDirectory!, "runtimes", rid, "native"));
        }
        return list;
    }

    // The fingerprint a Vorelin.Native package records for the library it
    // carries (the file name in its native folder, read by read: null when
    // absent) in the first of the package's folders that has it, and that
    // file; (null, null) without one.
    internal static (string? Fingerprint, string? File) Recorded(IEnumerable<string> directories, string name,
                                                                 Func<string, string?> read)
    {
        foreach (string directory in directories)
        {
            string file = Path.Combine(directory, name);
            string? text = read(file);
            if (text is not null)
            {
                return (text, file);
            }
        }
        return (null, null);
    }

    // Whether path names one file wherever the process runs: on Windows a
    // drive and a separator (C:\x) or a UNC share (\\host\share); not C:x,
    // which is relative to that drive's current directory, nor \x, relative
    // to the current drive.
    internal static bool IsFullPath(string path, Platform platform)
    {
        if (platform != Platform.Windows)
        {
            return path.Length > 0 && path[0] == '/';
        }
        static bool Separator(char c) => c == '\\' || c == '/';
        if (path.Length >= 3 && path[1] == ':' && Separator(path[2]))
        {
            char drive = (char)(path[0] | 0x20);
            return drive >= 'a' && drive <= 'z';
        }
        return path.Length >= 3 && Separator(path[0]) && Separator(path[1]) && !Separator(path[2]);
    }

    // How a candidate is loaded: null for a path, loaded as it is (a full path
    // on Windows; on other systems the dynamic loader's own search for a
    // name); on Windows a name is looked for in the safe directories only
    // (the application's, System32 and those added with AddDllDirectory),
    // never the current directory or PATH.
    internal static DllImportSearchPath? SearchPathFor(string candidate, Platform platform) =>
        platform == Platform.Windows && !IsFullPath(candidate, platform) ? DllImportSearchPath.SafeDirectories : null;

    // Loads candidate (searched as searchPath says, null: as it is); on
    // failure IntPtr.Zero and the loader's reason, where it gives one.
    internal delegate IntPtr TryLoad(string candidate, DllImportSearchPath? searchPath, out string? reason);

    // The first candidate that loads, or a VorelinLoadException naming each
    // with the loader's reason.
    internal static (IntPtr Handle, string Loaded) Load(IReadOnlyList<string> candidates, Platform platform,
                                                         TryLoad tryLoad, bool fromVariable)
    {
        var failures = new List<string>();
        string? last = null;
        foreach (string candidate in candidates)
        {
            IntPtr handle = tryLoad(candidate, SearchPathFor(candidate, platform), out string? reason);
            if (handle != IntPtr.Zero)
            {
                return (handle, candidate);
            }
            failures.Add(string.IsNullOrEmpty(reason) ? candidate : $"{candidate} ({reason})");
            last = string.IsNullOrEmpty(reason) ? candidate : $"{candidate}: {reason}";
        }
        string message = fromVariable && failures.Count == 1
            ? $"cannot load the vorelin library from {Variable}={last}"
            : $"cannot load the vorelin library; tried {string.Join(", ", failures)}; set {Variable} to the path of the library file";
        throw new VorelinLoadException(message);
    }

    // The loader's own words in the runtime's message: after its advice on
    // diagnosing (Linux, macOS: the dynamic loader's lines) or after the
    // library's name (Windows: the system's message), each line without the
    // file's name, which the caller shows already.
    private static readonly string[] ReasonMarkers = { "environment variable:", "or one of its dependencies:" };
    private static readonly char[] LineEnds = { '\r', '\n' };

    internal static string ReasonIn(string message, string candidate)
    {
        string reason = message;
        foreach (string marker in ReasonMarkers)
        {
            int at = message.LastIndexOf(marker, StringComparison.Ordinal);
            if (at >= 0)
            {
                reason = message.Substring(at + marker.Length);
                break;
            }
        }
        var lines = new List<string>();
        foreach (string line in reason.Split(LineEnds, StringSplitOptions.RemoveEmptyEntries))
        {
            string text = line.Trim();
            if (text.StartsWith(candidate + ": ", StringComparison.Ordinal))
            {
                text = text.Substring(candidate.Length + 2);
            }
            if (text.Length > 0 && !lines.Contains(text))
            {
                lines.Add(text);
            }
        }
        return lines.Count == 0 ? message.Trim() : string.Join("; ", lines);
    }

    internal static IEnumerable<string> NativeSearchDirectories()
    {
        string? directories = AppContext.GetData("NATIVE_DLL_SEARCH_DIRECTORIES") as string;
        return directories is null
            ? Array.Empty<string>()
            : directories.Split(new[] { Path.PathSeparator }, StringSplitOptions.RemoveEmptyEntries);
    }
}
