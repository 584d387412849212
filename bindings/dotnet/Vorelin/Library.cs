// SPDX-License-Identifier: MIT
using System;
using System.IO;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Threading;

namespace Vorelin;

// Loads the native library once, before the first call into it, and keeps
// what it found. A failure is kept too and thrown again at every call. A
// library whose deployment fingerprint is not the one expected (Expectation)
// is refused: the verdict is kept until the host states another expectation.
internal static class Library
{
    private static readonly object Gate = new();
    // The library's path once it loaded and passed the check.
    private static volatile string? loaded;
    // The library's path once it loaded, and its fingerprint once computed.
    private static string? opened;
    private static string? openedFingerprint;
    private static Exception? failure;
    private static Exception? refusal;
    private static string? expectedByHost;

    internal const string ExpectedVariable = "VORELIN_EXPECTED_FINGERPRINT";
    internal const string RecordName = "vorelin.fingerprint";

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

    // The loaded library's fingerprint, computed once.
    internal static string Fingerprint
    {
        get
        {
            EnsureLoaded();
            lock (Gate)
            {
                return openedFingerprint ??= FingerprintOfLoaded();
            }
        }
    }

    internal static void Expect(string fingerprint)
    {
        lock (Gate)
        {
            expectedByHost = fingerprint;
            // Checked again, against this one, at the next call.
            loaded = null;
            refusal = null;
        }
    }

    // The fingerprint expected and who expects it: the host's call, else
    // VORELIN_EXPECTED_FINGERPRINT (empty counts as unset), else the record
    // of the Vorelin.Native package beside its library.
    internal static (string? Fingerprint, string Source) Expectation()
    {
        lock (Gate)
        {
            if (expectedByHost is not null)
            {
                return (expectedByHost, "DeviceCrypto.ExpectFingerprint()");
            }
        }
        string? stated = Environment.GetEnvironmentVariable(ExpectedVariable);
        if (!string.IsNullOrEmpty(stated))
        {
            return (stated, ExpectedVariable);
        }
        (string? recorded, string? file) = LibraryResolver.Recorded(
            LibraryResolver.PackageDirectories(LibraryResolver.NativeSearchDirectories(), AppContext.BaseDirectory,
                                               LibraryResolver.CurrentPlatform, LibraryResolver.CurrentRid),
            RecordName, ReadRecord);
        return (recorded, $"the Vorelin.Native package, for the library it carries ({file}),");
    }

    private static string? ReadRecord(string file)
    {
        try
        {
            return File.Exists(file) ? File.ReadAllText(file).Trim() : null;
        }
        catch (IOException)
        {
            return null;
        }
        catch (UnauthorizedAccessException)
        {
            return null;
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
            if (failure is null && opened is null)
            {
                try
                {
                    opened = Load();
                }
                catch (VorelinLoadException error)
                {
                    failure = error;
                }
            }
            if (failure is null && refusal is null)
            {
                (string? expected, string source) = Expectation();
                if (expected is null)
                {
                    loaded = opened;
                    return;
                }
                string mine = openedFingerprint ??= FingerprintOfLoaded();
                if (mine == expected)
                {
                    loaded = opened;
                    return;
                }
                refusal = new VorelinLoadException(
                    $"cannot use the vorelin library {opened}: its deployment fingerprint is {mine}, but {source} expects " +
                    $"{expected} (set {ExpectedVariable}={mine}, or call DeviceCrypto.ExpectFingerprint(\"{mine}\"), " +
                    "to use this library)");
            }
            Exception kept = failure ?? refusal!;
            throw new VorelinLoadException(kept.Message, kept);
        }
    }

    // The deployment fingerprint through the exports (DeviceCrypto.DeploymentFingerprint
    // says how), called before the library is checked.
    private static unsafe string FingerprintOfLoaded()
    {
        const string Label = "vorelin deployment fingerprint";
        const int HexLength = 64; // the hex of a 30-byte text: two blocks
        byte* label = stackalloc byte[Label.Length + 1];
        for (int i = 0; i < Label.Length; i++)
        {
            label[i] = (byte)Label[i];
        }
        label[Label.Length] = 0;
        byte empty = 0;
        byte* signature = stackalloc byte[Native.SignatureLength + 1];
        byte* hex = stackalloc byte[HexLength + 1];
        if (Native.MakeSignature(label, &empty, &empty, signature) != Native.SignatureLength ||
            Native.AesEncrypt(label, label, Label.Length, hex, HexLength) != HexLength)
        {
            throw new VorelinLoadException($"cannot use the vorelin library {opened}: it did not compute its deployment fingerprint");
        }
        var text = new char[33];
        for (int i = 0; i < 16; i++)
        {
            text[i] = (char)signature[i];
            text[17 + i] = (char)hex[i];
        }
        text[16] = '-';
        return new string(text);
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
