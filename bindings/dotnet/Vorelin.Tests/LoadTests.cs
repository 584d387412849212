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
}
