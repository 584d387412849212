// SPDX-License-Identifier: MIT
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
        var candidates = LibraryResolver.Candidates("", Array.Empty<string>(), "/app", LibraryResolver.Platform.Windows, "win-x86");
        Assert.Equal(new[]
        {
            Path.Combine("/app", "vorelin.dll"),
            Path.Combine("/app", "runtimes", "win-x86", "native", "vorelin.dll"),
            "vorelin.dll",
        }, candidates);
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
        (IntPtr handle, string loaded) = LibraryResolver.Load(new[] { "a", "b", "c" }, name =>
        {
            tried.Add(name);
            return name == "b" ? (IntPtr)42 : IntPtr.Zero;
        }, fromVariable: false);
        Assert.Equal((42, "b"), ((int)handle, loaded));
        Assert.Equal(new[] { "a", "b" }, tried);
    }

    [Theory]
    [InlineData(false, "cannot load the vorelin library; tried a, b; set VORELIN_LIBRARY to the path of the library file")]
    [InlineData(true, "cannot load the vorelin library from VORELIN_LIBRARY=a, b; unset VORELIN_LIBRARY")]
    public void A_failure_names_every_candidate_and_the_variable(bool fromVariable, string message)
    {
        var error = Assert.Throws<VorelinException>(() =>
            LibraryResolver.Load(new[] { "a", "b" }, _ => IntPtr.Zero, fromVariable));
        Assert.StartsWith(message, error.Message, StringComparison.Ordinal);
    }

    [Fact]
    public void The_loaded_library_is_the_one_the_variable_names()
    {
        string? variable = Environment.GetEnvironmentVariable("VORELIN_LIBRARY");
        Assert.False(string.IsNullOrEmpty(variable), "the tests run with VORELIN_LIBRARY set");
        Assert.Equal(Path.GetFullPath(new FileInfo(variable!).ResolveLinkTarget(true)?.FullName ?? variable!),
                     Path.GetFullPath(DeviceCrypto.LibraryPath));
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
