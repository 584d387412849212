// SPDX-License-Identifier: MIT
using System.Text.Json;

namespace Vorelin.Vectors;

/// <summary>Every entry of a vorelin-vectors/1 document checked through the binding.</summary>
public static class VectorsCheck
{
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

        string schema = root.TryGetProperty("schema", out JsonElement s) ? s.GetString() ?? "" : "";
        if (schema != "vorelin-vectors/1")
        {
            Record("schema", $"'{schema}' is not vorelin-vectors/1");
            return (passed, failed);
        }
        string expectedFingerprint = root.GetProperty("fingerprint").GetString() ?? "";
        Record("fingerprint", Same(expectedFingerprint, Try(() => DeviceCrypto.DeploymentFingerprint)));
        Each(root, "commkey", Record, (entry, where) =>
            Record(where, Same(entry.Str("key"), Try(() => DeviceCrypto.CommKey(entry.Hex("text_hex"))))));
        Each(root, "signature", Record, (entry, where) =>
        {
            byte[] p1 = entry.Hex("part1_hex"), p2 = entry.Hex("part2_hex"), p3 = entry.Hex("part3_hex");
            string want = entry.Str("signature");
            string? problem = Same(want, Try(() => DeviceCrypto.Signature(p1, p2, p3)));
            if (problem is null && !DeviceCrypto.VerifySignature(p1, p2, p3, System.Text.Encoding.ASCII.GetBytes(want)))
            {
                problem = "VerifySignature refuses the recorded signature";
            }
            Record(where, problem);
        });
        Each(root, "encrypt", Record, (entry, where) =>
            Record(where, Same(entry.Str("ciphertext"),
                               Try(() => DeviceCrypto.Encrypt(entry.Hex("password_hex"), entry.Hex("plaintext_hex"))))));
        Each(root, "decrypt", Record, (entry, where) =>
        {
            long result = entry.GetProperty("result").GetInt64();
            string want = result < 0 ? "refused" : "plaintext " + entry.Str("plaintext_hex");
            string got = Try(() => "plaintext " + Convert.ToHexStringLower(
                DeviceCrypto.Decrypt(entry.Hex("password_hex"), entry.Hex("input_hex"), HexDecoding.Lenient)));
            Record(where, Same(want, got));
        });
        Each(root, "device_info", Record, (entry, where) =>
        {
            string want = entry.GetProperty("result").GetInt32() == 1 ? Describe(entry) : "refused";
            Record(where, Same(want, Try(() => Describe(DeviceCrypto.OpenDeviceInfo(entry.Hex("record_hex"))))));
        });
        Cases.Run(root, Record);
        return (passed, failed);
    }

    private static void Each(JsonElement root, string kind, Action<string, string?> record,
                             Action<JsonElement, string> check)
    {
        if (!root.TryGetProperty(kind, out JsonElement list))
        {
            return;
        }
        int index = 0;
        foreach (JsonElement entry in list.EnumerateArray())
        {
            string name = entry.TryGetProperty("name", out JsonElement n) ? $" '{n.GetString()}'" : "";
            string where = $"{kind}[{index++}]{name}";
            try
            {
                check(entry, where);
            }
            catch (Exception error) when (error is KeyNotFoundException or InvalidOperationException or FormatException)
            {
                record(where, "malformed entry: " + error.Message);
            }
        }
    }

    private static string? Same(string want, string got) => want == got ? null : $"expected {want}, got {got}";

    // The value, or what the binding refused with: a library refusal is
    // "refused"; anything else is named, so it shows as a mismatch.
    private static string Try(Func<string> call)
    {
        try
        {
            return call();
        }
        catch (VorelinException error) when (error is not HexFormatException)
        {
            return "refused";
        }
        catch (Exception error) when (error is ArgumentException or HexFormatException)
        {
            return $"{error.GetType().Name}: {error.Message}";
        }
    }

    private static readonly string[] TextFields = { "payload", "nonce", "MAC", "IP" };
    private static readonly string[] NumberFields = { "ssh", "brd", "tsw", "ccp" };

    private static string Describe(JsonElement entry)
    {
        var parts = new List<string>();
        foreach (string field in TextFields)
        {
            if (entry.TryGetProperty(field + "_hex", out JsonElement value))
            {
                parts.Add($"{field}={value.GetString()}");
            }
        }
        foreach (string field in NumberFields)
        {
            if (entry.TryGetProperty(field, out JsonElement value))
            {
                parts.Add($"{field}={value.GetInt32()}");
            }
        }
        return string.Join(" ", parts);
    }

    private static string Describe(DeviceInfo info)
    {
        var parts = new List<string>
        {
            "payload=" + Convert.ToHexStringLower(info.Payload.Span),
            "nonce=" + Convert.ToHexStringLower(info.Nonce.Span),
        };
        if (info.Mac is { } mac)
        {
            parts.Add("MAC=" + Convert.ToHexStringLower(mac.Span));
        }
        if (info.Ip is { } ip)
        {
            parts.Add("IP=" + Convert.ToHexStringLower(ip.Span));
        }
        foreach ((string name, int? value) in new[] { ("ssh", info.Ssh), ("brd", info.Brd), ("tsw", info.Tsw), ("ccp", info.Ccp) })
        {
            if (value is { } number)
            {
                parts.Add($"{name}={number}");
            }
        }
        return string.Join(" ", parts);
    }

    private static string Str(this JsonElement entry, string name) => entry.GetProperty(name).GetString() ?? "";

    private static byte[] Hex(this JsonElement entry, string name) => Convert.FromHexString(entry.Str(name));
}
