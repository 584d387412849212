// SPDX-License-Identifier: MIT
using System.Text.Json;
using System.Text.Json.Nodes;

namespace Vorelin.Tests;

// The known answers of the build under test: the vorelin-vectors/1 file that
// the same build's `vorelin vectors` wrote, named by VORELIN_VECTORS.
internal static class Vectors
{
    private static readonly Lazy<string> Text = new(() =>
    {
        string? path = Environment.GetEnvironmentVariable("VORELIN_VECTORS");
        if (string.IsNullOrEmpty(path))
        {
            throw new InvalidOperationException(
                "set VORELIN_VECTORS to a file written by `vorelin vectors` of the library VORELIN_LIBRARY names");
        }
        return File.ReadAllText(path);
    });

    internal static JsonNode Load() => JsonNode.Parse(Text.Value)!;

    internal static JsonElement Element(JsonNode node) => JsonDocument.Parse(node.ToJsonString()).RootElement;
}
