// SPDX-License-Identifier: MIT
// Checks a vorelin-vectors/1 file against this binding and the library it
// loads (VORELIN_LIBRARY, else the package's or the system's): one line per
// mismatch, then "N passed, N failed"; exit status 0 only when none failed,
// 2 when the file or the library cannot be read.
using System.Text.Json;
using Vorelin;
using Vorelin.Vectors;

if (args.Length != 1 || args[0].StartsWith('-'))
{
    Console.Error.WriteLine("usage: Vorelin.Vectors FILE  (a vorelin-vectors/1 file, as `vorelin vectors` writes)");
    return 2;
}
// The library first: a refusal is an answer only from a library that loaded.
try
{
    _ = DeviceCrypto.LibraryPath;
}
catch (VorelinLoadException error)
{
    Console.Error.WriteLine($"Vorelin.Vectors: {error.Message}");
    return 2;
}
JsonDocument document;
try
{
    document = JsonDocument.Parse(File.ReadAllBytes(args[0]));
}
catch (Exception error) when (error is IOException or UnauthorizedAccessException or JsonException)
{
    Console.Error.WriteLine($"Vorelin.Vectors: cannot read {args[0]}: {error.Message}");
    return 2;
}
using (document)
{
    (int passed, int failed) = VectorsCheck.Run(document.RootElement, Console.Out);
    Console.WriteLine($"{passed} passed, {failed} failed");
    return failed == 0 ? 0 : 1;
}
