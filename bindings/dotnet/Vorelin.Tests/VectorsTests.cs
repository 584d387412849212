// SPDX-License-Identifier: MIT
using System.Text.Json.Nodes;
using Vorelin.Vectors;

namespace Vorelin.Tests;

public class VectorsTests
{
    [Fact]
    public void Every_entry_of_the_builds_vectors_matches()
    {
        var mismatches = new StringWriter();
        (int passed, int failed) = VectorsCheck.Run(Vectors.Element(Vectors.Load()), mismatches);
        Assert.True(failed == 0, mismatches.ToString());
        Assert.True(passed > 70, $"only {passed} entries were checked");
    }

    // One answer changed in each kind of entry is one mismatch, named.
    [Theory]
    [InlineData("fingerprint", -1, null, "fingerprint")]
    [InlineData("commkey", 1, "key", "commkey[1]")]
    [InlineData("signature", 2, "signature", "signature[2]")]
    [InlineData("encrypt", 3, "ciphertext", "encrypt[3]")]
    [InlineData("decrypt", 0, "plaintext_hex", "decrypt[0] 'lowercase'")]
    [InlineData("decrypt", 3, "result", "decrypt[3] 'wrong password'")]
    [InlineData("device_info", 0, "ssh", "device_info[0] 'every field'")]
    [InlineData("device_info", 1, "MAC_hex", "device_info[1] 'some fields'")]
    [InlineData("device_info", 9, "result", "device_info[9] 'no nonce'")]
    public void One_changed_answer_is_one_mismatch(string kind, int index, string? field, string where)
    {
        JsonNode root = Vectors.Load();
        if (index < 0)
        {
            root[kind] = "0000000000000000-0000000000000000";
        }
        else
        {
            JsonNode entry = root[kind]![index]!;
            entry[field!] = field switch
            {
                "result" => entry[field!]!.GetValue<int>() == -1 ? 16 : 1,
                "ssh" => 99,
                "MAC_hex" => "41",
                _ => Changed(entry[field!]!.GetValue<string>()),
            };
        }
        var mismatches = new StringWriter();
        (_, int failed) = VectorsCheck.Run(Vectors.Element(root), mismatches);
        Assert.Equal(1, failed);
        Assert.StartsWith(where + ":", mismatches.ToString(), StringComparison.Ordinal);
    }

    private static string Changed(string text) => (text[0] == 'a' ? "b" : "a") + text[1..];
}
