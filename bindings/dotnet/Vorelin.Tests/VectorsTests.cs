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
    [InlineData("fingerprint", -1, null, "fingerprint: expected \"0000000000000000-0000000000000000\", got")]
    [InlineData("commkey", 1, "key", "commkey[1]: key: expected \"")]
    [InlineData("signature", 2, "signature", "signature[2]: signature: expected \"")]
    [InlineData("encrypt", 3, "ciphertext", "encrypt[3]: ciphertext: expected \"")]
    [InlineData("decrypt", 0, "plaintext_hex", "decrypt[0] \"lowercase\": plaintext_hex: expected")]
    [InlineData("decrypt", 3, "result", "decrypt[3] \"wrong password\": result: expected 16, got -1")]
    [InlineData("device_info", 0, "ssh", "device_info[0] \"every field\": ssh: expected 99, got")]
    [InlineData("device_info", 1, "MAC_hex", "device_info[1] \"some fields\": MAC_hex: expected \"41\", got absent")]
    [InlineData("device_info", 9, "result", "device_info[9] \"no nonce\": result: expected 1, got 0")]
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
        Assert.StartsWith(where, mismatches.ToString(), StringComparison.Ordinal);
    }

    private static (int Passed, int Failed, string Lines) Run(JsonNode root)
    {
        var mismatches = new StringWriter();
        (int passed, int failed) = VectorsCheck.Run(Vectors.Element(root), mismatches);
        return (passed, failed, mismatches.ToString().TrimEnd());
    }

    private static int FirstRow(JsonNode root, string operation) =>
        root["cases"]!.AsArray().Select((row, i) => (row, i))
            .First(r => r.row!["operation"]!.GetValue<string>() == operation && r.row["not_on"]?["dotnet"] is null).i;

    // The tool's and the Python runner's words: cases[INDEX] "NAME": KEY: expected E, got G.
    [Fact]
    public void A_changed_case_is_one_mismatch_in_the_tools_words()
    {
        JsonNode root = Vectors.Load();
        int index = FirstRow(root, "seal_record");
        JsonNode row = root["cases"]![index]!;
        string actual = row["expect"]!["result"]!.GetValue<string>();
        row["expect"]!["result"] = "data=00\u00e9";
        (_, int failed, string lines) = Run(root);
        Assert.Equal(1, failed);
        Assert.Equal($"cases[{index}] \"{row["name"]}\": result: expected \"data=00\u00e9\", got \"{actual}\"", lines);
        row["expect"] = JsonNode.Parse("""{"error": "argument", "parameter": "payload"}""");
        Assert.Equal($"cases[{index}] \"{row["name"]}\": result: expected absent, got \"{actual}\"; error: expected \"argument\", got absent; parameter: expected \"payload\", got absent",
                     Run(root).Lines);
    }

    [Theory]
    [InlineData("operation", "\"comm_keys\"", "operation \"comm_keys\" is not one of the table's")]
    [InlineData("args", """{"txt_hex": "61"}""", "args.txt_hex is not an argument of the table")]
    [InlineData("args", """{"text_hex": "6"}""", "args.text_hex is not hex")]
    [InlineData("args", """{"text_hex": "ff"}""", "args.text_hex is not UTF-8")]
    [InlineData("args", """{"text_utf16": [65536]}""", "args.text_utf16 is not a list of UTF-16 code units")]
    [InlineData("args", "{}", "args has no text")]
    [InlineData("expect", "[]", "expect is not an object")]
    public void A_row_that_cannot_run_fails(string key, string json, string problem)
    {
        JsonNode root = Vectors.Load();
        int index = FirstRow(root, "comm_key");
        root["cases"]![index]![key] = JsonNode.Parse(json);
        (_, int failed, string lines) = Run(root);
        Assert.Equal(1, failed);
        Assert.EndsWith($": not an entry of vorelin-vectors/1: {problem}", lines, StringComparison.Ordinal);
    }

    [Fact]
    public void Rows_not_on_this_runner_are_skipped_and_others_run()
    {
        JsonNode root = Vectors.Load();
        int all = Run(root).Passed;
        JsonNode row = root["cases"]![FirstRow(root, "comm_key")]!;
        row["expect"]!["result"] = "changed";
        row["not_on"] = JsonNode.Parse("""{"dotnet": "why not"}""");
        Assert.Equal((all - 1, 0), (Run(root).Passed, Run(root).Failed));
        row["not_on"] = JsonNode.Parse("""{"python": "why not"}""");
        Assert.Equal((all - 1, 1), (Run(root).Passed, Run(root).Failed));
    }

    private static string Changed(string text) => (text[0] == 'a' ? "b" : "a") + text[1..];
}
