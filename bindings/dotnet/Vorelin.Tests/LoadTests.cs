// SPDX-License-Identifier: MIT
using System.Reflection;
using System.Runtime.Loader;

namespace Vorelin.Tests;

[CollectionDefinition(nameof(LoadTests), DisableParallelization = true)]
public class LoadTestsRunAlone
{
}

// A library that does not load, seen by a host: the binding is loaded afresh
// in a context of its own, which reads VORELIN_LIBRARY at its first call.
// The variable is the process's, so these run alone.
[Collection(nameof(LoadTests))]
public class LoadTests
{
    private sealed class Isolated(string path) : AssemblyLoadContext(isCollectible: true)
    {
        protected override Assembly? Load(AssemblyName name) => name.Name == "Vorelin" ? LoadFromAssemblyPath(path) : null;
    }

    // The errors of two calls through a fresh binding with VORELIN_LIBRARY=library,
    // and whether a handler of refused inputs (catch VorelinException) took them.
    private static (Exception First, Exception Second, bool TakenForRefused) CallsWith(string library)
    {
        _ = DeviceCrypto.LibraryPath; // this context's library is loaded before the variable changes
        string? saved = Environment.GetEnvironmentVariable("VORELIN_LIBRARY");
        var context = new Isolated(typeof(DeviceCrypto).Assembly.Location);
        try
        {
            Environment.SetEnvironmentVariable("VORELIN_LIBRARY", library);
            Assembly binding = context.LoadFromAssemblyName(new AssemblyName("Vorelin"));
            Assert.NotSame(typeof(DeviceCrypto).Assembly, binding);
            Type refused = binding.GetType("Vorelin.VorelinException", throwOnError: true)!;
            MethodInfo commKey = binding.GetType("Vorelin.DeviceCrypto", throwOnError: true)!
                .GetMethod("CommKey", new[] { typeof(string) })!;
            Exception Call()
            {
                try
                {
                    commKey.Invoke(null, BindingFlags.DoNotWrapExceptions, null, new object[] { "x" }, null);
                }
                catch (Exception error)
                {
                    return error;
                }
                throw new Xunit.Sdk.XunitException($"{library} loaded");
            }
            Exception first = Call(), second = Call();
            return (first, second, refused.IsInstanceOfType(first) || refused.IsInstanceOfType(second));
        }
        finally
        {
            Environment.SetEnvironmentVariable("VORELIN_LIBRARY", saved);
            context.Unload();
        }
    }

    [Fact]
    public void A_library_that_does_not_load_is_no_refused_input_and_says_why()
    {
        string missing = Path.Combine(Path.GetTempPath(), $"vorelin-missing-{Environment.ProcessId}", "libvorelin.so.1");
        string text = Path.Combine(Path.GetTempPath(), $"vorelin-text-{Environment.ProcessId}.so");
        File.WriteAllText(text, string.Concat(Enumerable.Repeat("a text file, not a library\n", 10)));
        try
        {
            var reasons = new List<string>();
            foreach (string library in new[] { missing, text })
            {
                (Exception first, Exception second, bool takenForRefused) = CallsWith(library);
                Assert.False(takenForRefused, first.ToString());
                // The type itself, not a TypeInitializationException around it, at every call.
                Assert.Equal("Vorelin.VorelinLoadException", first.GetType().FullName);
                Assert.IsAssignableFrom<DllNotFoundException>(first);
                Assert.Equal(first.GetType(), second.GetType());
                Assert.Equal(first.Message, second.Message);
                string source = $"cannot load the vorelin library from VORELIN_LIBRARY={library}: ";
                Assert.StartsWith(source, first.Message, StringComparison.Ordinal);
                reasons.Add(first.Message[source.Length..]);
            }
            Assert.NotEqual(reasons[0], reasons[1]);
            if (OperatingSystem.IsLinux())
            {
                Assert.True(reasons[0].Contains("No such file or directory", StringComparison.Ordinal), reasons[0]);
                Assert.True(reasons[1].Contains("invalid ELF header", StringComparison.Ordinal), reasons[1]);
            }
        }
        finally
        {
            File.Delete(text);
        }
    }

    private const string Other = "0123456789abcdef-fedcba9876543210";

    // What a fresh binding does with the library under test when the host
    // states call (ExpectFingerprint, or none) and the variable: the
    // expectation it reports, then two calls with the variable changed in
    // between (the first verdict stands), then, for allow, the same after
    // ExpectFingerprint(allow). Each call gives "key" or the load error's message.
    private static List<string?> Host(string? call, string? variable, string? allow)
    {
        _ = DeviceCrypto.LibraryPath;
        string? saved = Environment.GetEnvironmentVariable("VORELIN_EXPECTED_FINGERPRINT");
        var context = new Isolated(typeof(DeviceCrypto).Assembly.Location);
        try
        {
            Environment.SetEnvironmentVariable("VORELIN_EXPECTED_FINGERPRINT", variable);
            Assembly binding = context.LoadFromAssemblyName(new AssemblyName("Vorelin"));
            Type crypto = binding.GetType("Vorelin.DeviceCrypto", throwOnError: true)!;
            object? Invoke(string name, params object[] arguments) =>
                crypto.GetMethod(name, arguments.Select(a => a.GetType()).ToArray())!
                    .Invoke(null, BindingFlags.DoNotWrapExceptions, null, arguments, null);
            string? Attempt()
            {
                try
                {
                    _ = Invoke("CommKey", "a");
                    return "key";
                }
                catch (Exception error)
                {
                    Assert.Equal("Vorelin.VorelinLoadException", error.GetType().FullName);
                    return error.Message;
                }
            }
            string? Expected() => (string?)crypto.GetProperty("ExpectedFingerprint")!.GetValue(null);
            if (call is not null)
            {
                _ = Invoke("ExpectFingerprint", call);
            }
            var seen = new List<string?> { Expected(), Attempt() };
            Environment.SetEnvironmentVariable("VORELIN_EXPECTED_FINGERPRINT",
                                               variable == Other ? DeviceCrypto.DeploymentFingerprint : Other);
            seen.Add(Attempt());
            if (allow is not null)
            {
                _ = Invoke("ExpectFingerprint", allow);
                seen.AddRange(new[] { Expected(), Attempt(), (string?)crypto.GetProperty("DeploymentFingerprint")!.GetValue(null) });
            }
            return seen;
        }
        finally
        {
            Environment.SetEnvironmentVariable("VORELIN_EXPECTED_FINGERPRINT", saved);
            context.Unload();
        }
    }

    [Fact]
    public void A_library_with_another_fingerprint_fails_every_call_until_the_host_states_its_own()
    {
        string loaded = DeviceCrypto.DeploymentFingerprint, path = DeviceCrypto.LibraryPath;
        var table = new (string? Call, string? Variable, string Source)[]
        {
            (Other, null, "DeviceCrypto.ExpectFingerprint()"),
            (null, Other, "VORELIN_EXPECTED_FINGERPRINT"),
            // The host's call over the variable.
            (Other, loaded, "DeviceCrypto.ExpectFingerprint()"),
        };
        foreach ((string? call, string? variable, string source) in table)
        {
            List<string?> seen = Host(call, variable, allow: loaded);
            Assert.Equal(Other, seen[0]);
            Assert.Equal($"cannot use the vorelin library {path}: its deployment fingerprint is {loaded}, but {source} expects " +
                         $"{Other} (set VORELIN_EXPECTED_FINGERPRINT={loaded}, or call DeviceCrypto.ExpectFingerprint(\"{loaded}\"), " +
                         "to use this library)", seen[1]);
            Assert.Equal(seen[1], seen[2]);
            Assert.Equal(new[] { loaded, "key", loaded }, seen.Skip(3));
        }
    }

    [Fact]
    public void The_loaded_fingerprint_or_none_expected_is_allowed()
    {
        string loaded = DeviceCrypto.DeploymentFingerprint;
        var table = new (string? Call, string? Variable, string? Expected)[]
        {
            (null, null, null),
            (null, "", null), // empty counts as unset
            (null, loaded, loaded),
            (loaded, Other, loaded),
        };
        foreach ((string? call, string? variable, string? expected) in table)
        {
            Assert.Equal(new[] { expected, "key", "key" }, Host(call, variable, allow: null));
        }
    }

    [Theory]
    [InlineData("0123456789ABCDEF-fedcba9876543210")]
    [InlineData("0123456789abcdef fedcba9876543210")]
    [InlineData("0123456789abcdef-fedcba987654321")]
    [InlineData("")]
    public void ExpectFingerprint_takes_only_a_fingerprint(string text)
    {
        Assert.Throws<ArgumentException>("fingerprint", () => DeviceCrypto.ExpectFingerprint(text));
        Assert.Throws<ArgumentNullException>("fingerprint", () => DeviceCrypto.ExpectFingerprint(null!));
    }
}
