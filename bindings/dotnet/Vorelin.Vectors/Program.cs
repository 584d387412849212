// SPDX-License-Identifier: MIT
// Checks a vorelin-vectors/1 file (- for standard input) against this binding
// and the library it loads (VORELIN_LIBRARY, else the package's or the
// system's): one line per mismatch, then "N passed, N failed", as the tool's
// and the Python runner's. The exit status is 0 only when none failed; 1 when
// some did, or the file or the library cannot be read (one line on standard
// error, nothing on standard output); 2 for a bad command line.
using System.Text.Json;
using Vorelin;
using Vorelin.Vectors;

const string Usage = "usage: Vorelin.Vectors FILE  (a vorelin-vectors/1 file, as `vorelin vectors` writes; - for standard input)";
if (args.Length == 1 && args[0] is "-h" or "--help")
{
    Console.WriteLine(Usage);
    return 0;
}
if (args.Length != 1 || (args[0].StartsWith('-') && args[0] != "-"))
{
    Console.Error.WriteLine(Usage);
    return 2;
}
string name = args[0];
JsonDocument document;
try
{
    document = JsonDocument.Parse(name == "-" ? Console.OpenStandardInput() : File.OpenRead(name));
}
catch (Exception error) when (error is IOException or UnauthorizedAccessException or JsonException)
{
    Console.Error.WriteLine($"Vorelin.Vectors: {name}: {error.Message}");
    return 1;
}
using (document)
{
    JsonElement root = document.RootElement;
    if (root.ValueKind != JsonValueKind.Object || !root.TryGetProperty("schema", out JsonElement schema) ||
        schema.ValueKind != JsonValueKind.String || schema.GetString() != "vorelin-vectors/1")
    {
        Console.Error.WriteLine($"Vorelin.Vectors: {name}: not a vorelin-vectors/1 file");
        return 1;
    }
    // The library first: a refusal is an answer only from a library that loaded.
    try
    {
        _ = DeviceCrypto.LibraryPath;
    }
    catch (VorelinLoadException error)
    {
        Console.Error.WriteLine($"Vorelin.Vectors: {name}: {error.Message}");
        return 1;
    }
    (int passed, int failed) = VectorsCheck.Run(root, Console.Out);
    Console.WriteLine($"{passed} passed, {failed} failed");
    return failed == 0 ? 0 : 1;
}
