// SPDX-License-Identifier: MIT
using System.Text.Json;
using System.Text.Json.Nodes;

namespace Vorelin.Vectors;

/// <summary>Every entry of a vorelin-vectors/1 document checked through the binding.</summary>
/// <remarks>
/// One line per entry whose answer differs, as the tool and the Python runner write it:
/// <c>KIND[INDEX] "NAME": KEY: expected E, got G</c>, JSON values, <c>absent</c> for a
/// missing key, several keys joined by <c>; </c>. The fingerprint is compared first: a
/// line and one failure more when it differs (a file of other constants).
/// </remarks>
public static class VectorsCheck
{
    private const string Schema = "vorelin-vectors/1";

    // The fields of an opened record, in the order the tool writes them.
    private static readonly string[] RecordFields = { "payload_hex", "nonce_hex", "MAC_hex", "IP_hex", "ssh", "brd", "tsw", "ccp" };

    /// <summary>Checks <paramref name="root"/>, writing one line per mismatch; returns the counts.</summary>
    public static (int Passed, int Failed) Run(JsonElement root, TextWriter mismatches)
    {
        int passed = 0, failed = 0;
        void Record(string where, string? problem)
        {
            if (problem is null)
            {
                passed++;
            }
            else
            {
                failed++;
                mismatches.WriteLine($"{where}: {problem}");
            }
        }

        string schema = root.ValueKind == JsonValueKind.Object && root.TryGetProperty("schema", out JsonElement s) &&
                        s.ValueKind == JsonValueKind.String ? s.GetString()! : "";
        if (schema != Schema)
        {
            Record("schema", $"'{schema}' is not {Schema}");
            return (passed, failed);
        }
        JsonElement? fingerprint = root.TryGetProperty("fingerprint", out JsonElement f) ? f : null;
        JsonElement got = Cases.Element(DeviceCrypto.DeploymentFingerprint);
        if (Cases.Canonical(fingerprint) != Cases.Canonical(got))
        {
            Record("fingerprint", $"expected {Cases.Shown(fingerprint)}, got {Cases.Shown(got)}");
        }
        Each(root, "commkey", Record, entry => new() { ["key"] = DeviceCrypto.CommKey(Bytes(entry, "text_hex")) }, "key");
        Each(root, "signature", Record, entry =>
        {
            byte[] p1 = Bytes(entry, "part1_hex"), p2 = Bytes(entry, "part2_hex"), p3 = Bytes(entry, "part3_hex");
            string signature = DeviceCrypto.Signature(p1, p2, p3);
            // The check too: the signature it made, as ASCII, matches.
            bool verified = DeviceCrypto.VerifySignature(p1, p2, p3, System.Text.Encoding.ASCII.GetBytes(signature));
            return new() { ["signature"] = verified ? signature : "(VerifySignature refuses its own signature)" };
        }, "signature");
        Each(root, "encrypt", Record, entry => new()
        {
            ["ciphertext"] = DeviceCrypto.Encrypt(Bytes(entry, "password_hex"), Bytes(entry, "plaintext_hex")),
        }, "ciphertext");
        Each(root, "decrypt", Record, entry =>
        {
            byte[] password = Bytes(entry, "password_hex"), input = Bytes(entry, "input_hex");
            try
            {
                byte[] plain = DeviceCrypto.Decrypt(password, input, HexDecoding.Lenient);
                return new() { ["result"] = plain.Length, ["plaintext_hex"] = Convert.ToHexStringLower(plain) };
            }
            catch (VorelinException)
            {
                return new() { ["result"] = -1 };
            }
        }, "result", "plaintext_hex");
        Each(root, "device_info", Record, entry =>
        {
            byte[] record = Bytes(entry, "record_hex");
            try
            {
                JsonObject answer = Cases.Record(DeviceCrypto.OpenDeviceInfo(record));
                answer["result"] = 1;
                return answer;
            }
            catch (VorelinException)
            {
                return new() { ["result"] = 0 };
            }
        }, ["result", .. RecordFields]);
        Cases.Run(root, Record);
        return (passed, failed);
    }

    // Runs each entry of one kind; its answer's keys are compared with the entry's.
    private static void Each(JsonElement root, string kind, Action<string, string?> record,
                             Func<JsonElement, JsonObject> answer, params string[] keys)
    {
        if (!root.TryGetProperty(kind, out JsonElement list))
        {
            return;
        }
        if (list.ValueKind != JsonValueKind.Array)
        {
            record(kind, $"not an entry of {Schema}: {kind} is not a list");
            return;
        }
        int index = 0;
        foreach (JsonElement entry in list.EnumerateArray())
        {
            string where = $"{kind}[{index++}]";
            if (entry.ValueKind != JsonValueKind.Object)
            {
                record(where, $"not an entry of {Schema}: not an object");
                continue;
            }
            if (entry.TryGetProperty("name", out JsonElement name) && name.ValueKind == JsonValueKind.String)
            {
                where += " " + Cases.Shown(name);
            }
            record(where, Differences(entry, answer, keys));
        }
    }

    private static string? Differences(JsonElement entry, Func<JsonElement, JsonObject> run, string[] keys)
    {
        JsonObject answer;
        try
        {
            answer = run(entry);
        }
        catch (BadEntry error)
        {
            return $"not an entry of {Schema}: {error.Message}";
        }
        catch (Exception error) when (error is ArgumentException or VorelinException)
        {
            return $"error: {error.Message}";
        }
        var found = new List<string>();
        foreach (string key in keys)
        {
            JsonElement? expected = entry.TryGetProperty(key, out JsonElement e) ? e : null;
            JsonElement? got = answer.TryGetPropertyValue(key, out JsonNode? g) ? Cases.Element(g) : null;
            if (Cases.Canonical(expected) != Cases.Canonical(got))
            {
                found.Add($"{key}: expected {Cases.Shown(expected)}, got {Cases.Shown(got)}");
            }
        }
        return found.Count == 0 ? null : string.Join("; ", found);
    }

    private sealed class BadEntry(string message) : Exception(message);

    private static byte[] Bytes(JsonElement entry, string key)
    {
        if (!entry.TryGetProperty(key, out JsonElement value) || value.ValueKind != JsonValueKind.String)
        {
            throw new BadEntry($"{key} is not a text");
        }
        try
        {
            return Convert.FromHexString(value.GetString()!);
        }
        catch (FormatException)
        {
            throw new BadEntry($"{key} is not hex");
        }
    }
}
