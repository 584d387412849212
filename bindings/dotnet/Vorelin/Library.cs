// SPDX-License-Identifier: MIT
using System;
using System.IO;
using System.Runtime.InteropServices;
using System.Threading;

namespace Vorelin;

// Loads the native library once, before the first call into it, and keeps
// what it found. A failure is kept too and thrown again at every call.
internal static class Library
{
    private static readonly object Gate = new();
    private static volatile string? loaded;
    private static Exception? failure;

    // The path or name the library was loaded from.
    internal static string Loaded
    {
        get
        {
            EnsureLoaded();
            return loaded!;
        }
    }

    internal static void EnsureLoaded()
    {
        if (loaded is null)
        {
            LoadOnce();
        }
    }

    private static void LoadOnce()
    {
        lock (Gate)
        {
            if (loaded is not null)
            {
                return;
            }
            if (failure is null)
            {
                try
                {
                    loaded = Load();
                    return;
                }
                catch (VorelinException error)
                {
                    failure = error;
                }
            }
            throw new VorelinException(failure.Message, failure);
        }
    }

#if VORELIN_NATIVE_LIBRARY
    private static readonly char[] Space = { ' ' };
    private static IntPtr handle;

    private static string Load()
    {
        string? variable = Environment.GetEnvironmentVariable(LibraryResolver.Variable);
        var candidates = LibraryResolver.Candidates(variable, LibraryResolver.NativeSearchDirectories(),
                                                    AppContext.BaseDirectory,
                                                    LibraryResolver.CurrentPlatform, LibraryResolver.CurrentRid);
        (IntPtr found, string name) = LibraryResolver.Load(
            candidates, candidate => NativeLibrary.TryLoad(candidate, out IntPtr h) ? h : IntPtr.Zero,
            !string.IsNullOrEmpty(variable));
        foreach (string export in Native.ExportNames)
        {
            if (!NativeLibrary.TryGetExport(found, export, out _))
            {
                throw new VorelinException($"the library {name} does not export {export}");
            }
        }
        Interlocked.Exchange(ref handle, found);
        NativeLibrary.SetDllImportResolver(typeof(Library).Assembly,
                                           (library, _, _) => library == Native.LibraryName ? handle : IntPtr.Zero);
        return FileOf(found, name);
    }

    // The file behind the handle: the mapping that holds an export on Linux,
    // the module's file on Windows, else the name it was loaded by.
    private static string FileOf(IntPtr library, string name)
    {
        IntPtr export = NativeLibrary.GetExport(library, "Vorelin_MakeCommKey");
        if (LibraryResolver.CurrentPlatform == LibraryResolver.Platform.Linux)
        {
            try
            {
                ulong address = (ulong)export.ToInt64();
                foreach (string line in File.ReadLines("/proc/self/maps"))
                {
                    // start-end perms offset dev inode path
                    string[] fields = line.Split(Space, 6, StringSplitOptions.RemoveEmptyEntries);
                    string[] range = fields[0].Split('-');
                    if (fields.Length == 6 && address >= Convert.ToUInt64(range[0], 16) &&
                        address < Convert.ToUInt64(range[1], 16))
                    {
                        return fields[5].Trim();
                    }
                }
            }
            catch (IOException)
            {
            }
            catch (UnauthorizedAccessException)
            {
            }
        }
        else if (LibraryResolver.CurrentPlatform == LibraryResolver.Platform.Windows)
        {
            var path = new char[32768];
            int length = GetModuleFileNameW(library, path, path.Length);
            if (length > 0)
            {
                return new string(path, 0, length);
            }
        }
        return name;
    }

    [DllImport("kernel32", CharSet = CharSet.Unicode, ExactSpelling = true)]
    private static extern int GetModuleFileNameW(IntPtr module, [Out] char[] fileName, int size);
#else
    // Without NativeLibrary: on Windows a library named by VORELIN_LIBRARY is
    // loaded first, and the runtime then binds "vorelin" to that loaded
    // module; otherwise the runtime's own probing finds vorelin.dll (the
    // application's folder, then the system's). One call proves it loaded.
    private static unsafe string Load()
    {
        string? variable = Environment.GetEnvironmentVariable(LibraryResolver.Variable);
        string name = LibraryResolver.PackageFileName(LibraryResolver.CurrentPlatform);
        if (!string.IsNullOrEmpty(variable))
        {
            if (LibraryResolver.CurrentPlatform != LibraryResolver.Platform.Windows || LoadLibraryW(variable!) == IntPtr.Zero)
            {
                throw new VorelinException(
                    $"cannot load the vorelin library from {LibraryResolver.Variable}={variable}; unset {LibraryResolver.Variable} to use the application's or the system's library");
            }
            name = variable!;
        }
        byte* key = stackalloc byte[Native.CommKeyLength + 1];
        try
        {
            _ = Native.MakeCommKey(null, key);
        }
        catch (DllNotFoundException error)
        {
            throw new VorelinException(
                $"cannot load the vorelin library; tried {name} in the application's folder and the system's; set {LibraryResolver.Variable} to the path of the library file", error);
        }
        catch (EntryPointNotFoundException error)
        {
            throw new VorelinException($"the library {name} does not export the vorelin functions", error);
        }
        return name;
    }

    [DllImport("kernel32", CharSet = CharSet.Unicode, ExactSpelling = true, SetLastError = true)]
    private static extern IntPtr LoadLibraryW(string fileName);
#endif
}
