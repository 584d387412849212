// SPDX-License-Identifier: MIT
using System;
using System.IO;
using System.Reflection;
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
                catch (VorelinLoadException error)
                {
                    failure = error;
                }
            }
            throw new VorelinLoadException(failure.Message, failure);
        }
    }

    private static readonly char[] Space = { ' ' };
    private static IntPtr handle;

    // What the runtime's NativeLibrary offers, called directly (net8.0) or
    // found through reflection: netstandard2.0 code also runs on .NET Core 3
    // and later, which have it.
    private sealed class Loader
    {
        // A path as it is (searchPath null), or a name in the directories
        // searchPath names; on failure the loader's own reason.
        internal LibraryResolver.TryLoad TryLoad = (string _, DllImportSearchPath? _, out string? reason) =>
        {
            reason = null;
            return IntPtr.Zero;
        };
        internal Func<IntPtr, string, IntPtr> TryGetExport = (_, _) => IntPtr.Zero;
        internal Action SetResolver = () => { };
    }

    private static IntPtr Resolve(string libraryName, Assembly assembly, DllImportSearchPath? searchPath) =>
        libraryName == Native.LibraryName ? handle : IntPtr.Zero;

#if VORELIN_NATIVE_LIBRARY
    // Load, not TryLoad: only its exception tells why a file did not load.
    private static Loader RuntimeLoader() => new()
    {
        TryLoad = (string candidate, DllImportSearchPath? searchPath, out string? reason) =>
        {
            reason = null;
            try
            {
                return searchPath is null
                    ? NativeLibrary.Load(candidate)
                    : NativeLibrary.Load(candidate, typeof(Library).Assembly, searchPath);
            }
            catch (Exception error) when (error is DllNotFoundException or BadImageFormatException)
            {
                reason = LibraryResolver.ReasonIn(error.Message, candidate);
                return IntPtr.Zero;
            }
        },
        TryGetExport = (library, name) => NativeLibrary.TryGetExport(library, name, out IntPtr address) ? address : IntPtr.Zero,
        SetResolver = () => NativeLibrary.SetDllImportResolver(typeof(Library).Assembly, Resolve),
    };
#else
    private static Loader? RuntimeLoader()
    {
        Type? nativeLibrary = Type.GetType("System.Runtime.InteropServices.NativeLibrary");
        Type? resolverType = Type.GetType("System.Runtime.InteropServices.DllImportResolver");
        MethodInfo? load = nativeLibrary?.GetMethod("Load", new[] { typeof(string) });
        MethodInfo? loadSearched = nativeLibrary?.GetMethod("Load", new[]
        {
            typeof(string), typeof(Assembly), typeof(DllImportSearchPath?),
        });
        MethodInfo? tryGetExport = nativeLibrary?.GetMethod("TryGetExport", new[] { typeof(IntPtr), typeof(string), typeof(IntPtr).MakeByRefType() });
        MethodInfo? setResolver = resolverType is null ? null
            : nativeLibrary?.GetMethod("SetDllImportResolver", new[] { typeof(Assembly), resolverType });
        if (load is null || loadSearched is null || tryGetExport is null || setResolver is null)
        {
            return null;
        }
        Delegate resolver = Delegate.CreateDelegate(resolverType!, typeof(Library).GetMethod(
            nameof(Resolve), BindingFlags.NonPublic | BindingFlags.Static)!);
        return new Loader
        {
            TryLoad = (string candidate, DllImportSearchPath? searchPath, out string? reason) =>
            {
                reason = null;
                try
                {
                    return searchPath is null
                        ? (IntPtr)load.Invoke(null, new object[] { candidate })!
                        : (IntPtr)loadSearched.Invoke(null, new object?[] { candidate, typeof(Library).Assembly, searchPath })!;
                }
                catch (TargetInvocationException error)
                    when (error.InnerException is DllNotFoundException or BadImageFormatException)
                {
                    reason = LibraryResolver.ReasonIn(error.InnerException.Message, candidate);
                    return IntPtr.Zero;
                }
            },
            TryGetExport = (library, name) =>
            {
                object?[] arguments = { library, name, null };
                return (bool)tryGetExport.Invoke(null, arguments)! ? (IntPtr)arguments[2]! : IntPtr.Zero;
            },
            SetResolver = () => setResolver.Invoke(null, new object[] { typeof(Library).Assembly, resolver }),
        };
    }
#endif

    private static string Load()
    {
#if VORELIN_NATIVE_LIBRARY
        Loader loader = RuntimeLoader();
#else
        Loader? loader = RuntimeLoader();
        if (loader is null)
        {
            return LoadWithoutNativeLibrary();
        }
#endif
        string? variable = Environment.GetEnvironmentVariable(LibraryResolver.Variable);
        var candidates = LibraryResolver.Candidates(variable, LibraryResolver.NativeSearchDirectories(),
                                                    AppContext.BaseDirectory,
                                                    LibraryResolver.CurrentPlatform, LibraryResolver.CurrentRid);
        (IntPtr found, string name) = LibraryResolver.Load(candidates, LibraryResolver.CurrentPlatform, loader.TryLoad,
                                                           !string.IsNullOrEmpty(variable));
        foreach (string export in Native.ExportNames)
        {
            if (loader.TryGetExport(found, export) == IntPtr.Zero)
            {
                throw new VorelinLoadException($"the library {name} does not export {export}");
            }
        }
        Interlocked.Exchange(ref handle, found);
        loader.SetResolver();
        return FileOf(found, loader.TryGetExport(found, "Vorelin_MakeCommKey"), name);
    }

    // The file behind the handle: the mapping that holds an export on Linux,
    // the module's file on Windows, else the name it was loaded by.
    private static string FileOf(IntPtr library, IntPtr export, string name)
    {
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

#if !VORELIN_NATIVE_LIBRARY
    // Without NativeLibrary (.NET Framework, Mono): on Windows a library
    // named by VORELIN_LIBRARY is loaded first, by its full path, and the
    // runtime then binds "vorelin" to that loaded module; otherwise the
    // runtime's own probing finds vorelin.dll, in the assembly's folder and
    // the safe directories (DefaultDllImportSearchPaths, SearchPaths.cs). One
    // call proves it loaded.
    private static unsafe string LoadWithoutNativeLibrary()
    {
        string? variable = Environment.GetEnvironmentVariable(LibraryResolver.Variable);
        string name = LibraryResolver.PackageFileName(LibraryResolver.CurrentPlatform);
        if (!string.IsNullOrEmpty(variable))
        {
            variable = Path.GetFullPath(variable!);
            if (LibraryResolver.CurrentPlatform != LibraryResolver.Platform.Windows)
            {
                throw new VorelinLoadException(
                    $"cannot load the vorelin library from {LibraryResolver.Variable}={variable}: this runtime has no NativeLibrary to load it with");
            }
            if (LoadLibraryW(variable) == IntPtr.Zero)
            {
                string reason = new System.ComponentModel.Win32Exception(Marshal.GetLastWin32Error()).Message;
                throw new VorelinLoadException($"cannot load the vorelin library from {LibraryResolver.Variable}={variable}: {reason}");
            }
            name = variable;
        }
        byte* key = stackalloc byte[Native.CommKeyLength + 1];
        try
        {
            _ = Native.MakeCommKey(null, key);
        }
        catch (DllNotFoundException error)
        {
            throw new VorelinLoadException(
                $"cannot load the vorelin library; tried {name} in the application's folder and the system's ({LibraryResolver.ReasonIn(error.Message, name)}); set {LibraryResolver.Variable} to the path of the library file", error);
        }
        catch (EntryPointNotFoundException error)
        {
            throw new VorelinLoadException($"the library {name} does not export the vorelin functions", error);
        }
        return name;
    }

    [DllImport("kernel32", CharSet = CharSet.Unicode, ExactSpelling = true, SetLastError = true)]
    private static extern IntPtr LoadLibraryW(string fileName);
#endif
}
