// SPDX-License-Identifier: MIT
using System.Runtime.InteropServices;

namespace Vorelin.Tests;

public class ResolverTests
{
    private static readonly string[] NativeDirectories = { "/nuget/vorelin.native/1.0.0/runtimes/linux-x64/native", "" };

    [Fact]
    public void Linux_order_is_the_package_then_the_system()
    {
        var candidates = LibraryResolver.Candidates(null, NativeDirectories, "/app", LibraryResolver.Platform.Linux, "linux-x64");
        Assert.Equal(new[]
        {
            "/nuget/vorelin.native/1.0.0/runtimes/linux-x64/native/libvorelin.so",
            "/app/libvorelin.so",
            "/app/runtimes/linux-x64/native/libvorelin.so",
            "libvorelin.so.1",
            "libvorelin.so",
        }, candidates);
    }

    [Fact]
    public void Windows_order_names_the_dll()
    {
        var candidates = LibraryResolver.Candidates("", Array.Empty<string>(), @"C:\app", LibraryResolver.Platform.Windows, "win-x86");
        Assert.Equal(new[]
        {
            Path.Combine(@"C:\app", "vorelin.dll"),
            Path.Combine(@"C:\app", "runtimes", "win-x86", "native", "vorelin.dll"),
            "vorelin.dll",
        }, candidates);
    }

    // What reaches the loader on Windows: full paths, and the system's bare
    // name only with a search that leaves out the current directory and PATH
    // (the system's default search takes both in).
    [Theory]
    [InlineData(null, new[] { @"C:\nuget\runtimes\win-x64\native", "", "runtimes", @"\nuget", @"C:relative" }, @"C:\app")]
    [InlineData("", new string[0], "app")]
    [InlineData("vorelin.dll", new string[0], @"C:\app")]
    [InlineData(@"..\lib\vorelin.dll", new string[0], @"C:\app")]
    [InlineData(@"\\host\share\vorelin.dll", new string[0], @"C:\app")]
    public void Windows_loads_full_paths_or_searches_safe_directories(string? variable, string[] nativeDirectories,
                                                                      string applicationDirectory)
    {
        var candidates = LibraryResolver.Candidates(variable, nativeDirectories, applicationDirectory,
                                                    LibraryResolver.Platform.Windows, "win-x64",
                                                    path => @"D:\work\" + path);
        var calls = new List<(string Path, DllImportSearchPath? Search)>();
        Assert.Throws<VorelinLoadException>(() => LibraryResolver.Load(candidates, LibraryResolver.Platform.Windows,
            (string path, DllImportSearchPath? search, out string? reason) =>
            {
                calls.Add((path, search));
                reason = null;
                return IntPtr.Zero;
            }, !string.IsNullOrEmpty(variable)));
        Assert.NotEmpty(calls);
        foreach ((string path, DllImportSearchPath? search) in calls)
        {
            bool full = LibraryResolver.IsFullPath(path, LibraryResolver.Platform.Windows);
            Assert.True(full ? search is null : path == "vorelin.dll" && search == DllImportSearchPath.SafeDirectories,
                        $"{path} with {search}");
        }
        if (!string.IsNullOrEmpty(variable))
        {
            Assert.Equal(variable!.StartsWith(@"\\", StringComparison.Ordinal) ? variable : @"D:\work\" + variable,
                         Assert.Single(calls).Path);
        }
    }

    [Theory]
    [InlineData(@"C:\app\vorelin.dll", true)]
    [InlineData("c:/app/vorelin.dll", true)]
    [InlineData(@"\\host\share\vorelin.dll", true)]
    [InlineData("vorelin.dll", false)]
    [InlineData(@"C:vorelin.dll", false)]
    [InlineData(@"\app\vorelin.dll", false)]
    [InlineData(@".\vorelin.dll", false)]
    [InlineData(@"\\\vorelin.dll", false)]
    [InlineData(@"1:\vorelin.dll", false)]
    public void A_windows_full_path_has_a_drive_or_a_share(string path, bool full)
    {
        Assert.Equal(full, LibraryResolver.IsFullPath(path, LibraryResolver.Platform.Windows));
    }

    [Fact]
    public void Elsewhere_a_name_goes_to_the_dynamic_loader()
    {
        Assert.Null(LibraryResolver.SearchPathFor("libvorelin.so.1", LibraryResolver.Platform.Linux));
        Assert.Null(LibraryResolver.SearchPathFor(@"C:\app\vorelin.dll", LibraryResolver.Platform.Windows));
        Assert.Equal(DllImportSearchPath.SafeDirectories, LibraryResolver.SearchPathFor("vorelin.dll", LibraryResolver.Platform.Windows));
    }

    [Fact]
    public void A_set_variable_is_the_only_candidate()
    {
        var candidates = LibraryResolver.Candidates("/opt/x/libvorelin.so.1", NativeDirectories, "/app",
                                                    LibraryResolver.Platform.Linux, "linux-x64");
        Assert.Equal(new[] { "/opt/x/libvorelin.so.1" }, candidates);
    }

    [Fact]
    public void The_first_that_loads_wins_in_order()
    {
        var tried = new List<string>();
        (IntPtr handle, string loaded) = LibraryResolver.Load(new[] { "a", "b", "c" }, LibraryResolver.Platform.Linux,
            (string name, DllImportSearchPath? _, out string? reason) =>
            {
                tried.Add(name);
                reason = "not " + name;
                return name == "b" ? (IntPtr)42 : IntPtr.Zero;
            }, fromVariable: false);
        Assert.Equal((42, "b"), ((int)handle, loaded));
        Assert.Equal(new[] { "a", "b" }, tried);
    }

    [Theory]
    [InlineData(new[] { "a", "b" }, false,
                "cannot load the vorelin library; tried a (no a), b; set VORELIN_LIBRARY to the path of the library file")]
    [InlineData(new[] { "/x/a" }, true, "cannot load the vorelin library from VORELIN_LIBRARY=/x/a: no /x/a")]
    public void A_failure_names_every_candidate_with_its_reason_and_the_variable(string[] candidates, bool fromVariable,
                                                                                 string message)
    {
        var error = Assert.Throws<VorelinLoadException>(() => LibraryResolver.Load(candidates, LibraryResolver.Platform.Linux,
            (string name, DllImportSearchPath? _, out string? reason) =>
            {
                reason = name == "b" ? null : "no " + name;
                return IntPtr.Zero;
            }, fromVariable));
        Assert.Equal(message, error.Message);
    }

    // The runtime's messages (.NET 8 to 10) with the dynamic loader's lines
    // and the system's message on Windows.
    [Theory]
    [InlineData("Unable to load shared library '/x/a.so' or one of its dependencies. In order to help diagnose loading problems, consider using a tool like strace. If you're using glibc, consider setting the LD_DEBUG environment variable: \n/x/a.so: cannot open shared object file: No such file or directory",
                "/x/a.so", "cannot open shared object file: No such file or directory")]
    [InlineData("Unable to load shared library 'libvorelin.so.1' or one of its dependencies. In order to help diagnose loading problems, consider using a tool like strace. If you're using glibc, consider setting the LD_DEBUG environment variable: \nlibvorelin.so.1.so: cannot open shared object file: No such file or directory\nlibvorelin.so.1: cannot open shared object file: No such file or directory\n",
                "libvorelin.so.1", "libvorelin.so.1.so: cannot open shared object file: No such file or directory; cannot open shared object file: No such file or directory")]
    [InlineData("Unable to load DLL 'C:\\x\\vorelin.dll' or one of its dependencies: The specified module could not be found. (0x8007007E)",
                @"C:\x\vorelin.dll", "The specified module could not be found. (0x8007007E)")]
    [InlineData("something else", "a", "something else")]
    public void The_reason_is_the_loaders_own_words(string message, string candidate, string reason)
    {
        Assert.Equal(reason, LibraryResolver.ReasonIn(message, candidate));
    }

    [Fact]
    public void The_loaded_library_is_the_one_the_variable_names()
    {
        string? variable = Environment.GetEnvironmentVariable("VORELIN_LIBRARY");
        Assert.False(string.IsNullOrEmpty(variable), "the tests run with VORELIN_LIBRARY set");
        Assert.Equal(Path.GetFullPath(new FileInfo(variable!).ResolveLinkTarget(true)?.FullName ?? variable!),
                     Path.GetFullPath(DeviceCrypto.LibraryPath));
    }

    // The package's record is read in its folders in the library's order,
    // whichever file the library was loaded from.
    [Fact]
    public void The_package_record_is_the_first_in_the_package_folders()
    {
        var directories = LibraryResolver.PackageDirectories(NativeDirectories, "/app", LibraryResolver.Platform.Linux, "linux-x64");
        Assert.Equal(new[] { NativeDirectories[0], "/app", "/app/runtimes/linux-x64/native" }, directories);
        var files = new Dictionary<string, string>
        {
            ["/app/vorelin.fingerprint"] = "1111111111111111-2222222222222222",
            ["/app/runtimes/linux-x64/native/vorelin.fingerprint"] = "3333333333333333-4444444444444444",
        };
        var read = new List<string>();
        string? Read(string file)
        {
            read.Add(file);
            return files.TryGetValue(file, out string? text) ? text : null;
        }
        Assert.Equal(("1111111111111111-2222222222222222", "/app/vorelin.fingerprint"),
                     LibraryResolver.Recorded(directories, "vorelin.fingerprint", Read));
        Assert.Equal(new[] { NativeDirectories[0] + "/vorelin.fingerprint", "/app/vorelin.fingerprint" }, read);
        files.Clear();
        Assert.Equal((null, null), LibraryResolver.Recorded(directories, "vorelin.fingerprint", Read));
    }
}

public class InteropFormTests
{
    // VORELIN_INTEROP names the form the suite was built for: the
    // LibraryImport declarations keep their attribute (the generator emits
    // the P/Invoke beside it), the DllImport ones have none.
    [Fact]
    public void The_suite_runs_the_interop_form_it_was_built_for()
    {
        string expected = Environment.GetEnvironmentVariable("VORELIN_INTEROP") ?? "LibraryImport";
        var method = typeof(Native).GetMethod("MakeCommKey",
                                              System.Reflection.BindingFlags.NonPublic | System.Reflection.BindingFlags.Static)!;
        bool generated = method.IsDefined(typeof(System.Runtime.InteropServices.LibraryImportAttribute), false);
        Assert.Equal(expected, generated ? "LibraryImport" : "DllImport");
    }

    // VORELIN_ASSET names the package assembly the suite was built against.
    [Fact]
    public void The_suite_runs_the_package_assembly_it_was_built_for()
    {
        string expected = Environment.GetEnvironmentVariable("VORELIN_ASSET") ?? "net8.0";
        string framework = typeof(DeviceCrypto).Assembly
            .GetCustomAttributes(typeof(System.Runtime.Versioning.TargetFrameworkAttribute), false)
            .Cast<System.Runtime.Versioning.TargetFrameworkAttribute>().Single().FrameworkName;
        Assert.Equal(expected == "netstandard2.0" ? ".NETStandard,Version=v2.0" : ".NETCoreApp,Version=v8.0", framework);
    }
}
