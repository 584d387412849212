// SPDX-License-Identifier: MIT
using System.Globalization;
using System.Text;
using System.Text.Json;
using System.Text.Json.Nodes;

namespace Vorelin.Vectors;

// The table of cases (`cases`): each row one input to one operation of the
// binding and what it must answer. A row whose not_on names this runner is
// skipped; every other row runs, and one that cannot (an unknown operation or
// argument) fails. The lines read as the tool's and the Python runner's:
//   cases[INDEX] "NAME": KEY: expected E, got G
internal static class Cases
{
    internal const string Runner = "dotnet";
    private const string Schema = "vorelin-vectors/1";

    private static readonly string[] Keys = { "result", "result_hex", "error", "parameter", "message" };

    // The table's argument names and this binding's parameter names.
    private static readonly Dictionary<string, string> Parameters = new()
    {
        ["text"] = "text", ["part1"] = "part1", ["part2"] = "part2", ["part3"] = "part3",
        ["signature"] = "signature", ["password"] = "password", ["payload"] = "payload",
        ["hex_text"] = "hexText", ["record"] = "record", ["nonce"] = "nonce",
    };

    private static readonly UTF8Encoding Utf8 = new(encoderShouldEmitUTF8Identifier: false, throwOnInvalidBytes: true);

    private sealed class BadRow(string message) : Exception(message);

    internal static void Run(JsonElement root, Action<string, string?> record)
    {
        if (!root.TryGetProperty("cases", out JsonElement rows))
        {
            return;
        }
        if (rows.ValueKind != JsonValueKind.Array)
        {
            record("cases", $"not an entry of {Schema}: cases is not a list");
            return;
        }
        int index = -1;
        foreach (JsonElement row in rows.EnumerateArray())
        {
            index++;
            string where = $"cases[{index}]";
            if (row.ValueKind != JsonValueKind.Object)
            {
                record(where, $"not an entry of {Schema}: not an object");
                continue;
            }
            if (row.TryGetProperty("not_on", out JsonElement notOn) && notOn.ValueKind == JsonValueKind.Object &&
                notOn.TryGetProperty(Runner, out _))
            {
                continue;
            }
            if (row.TryGetProperty("name", out JsonElement name) && name.ValueKind == JsonValueKind.String)
            {
                where += " " + Shown(name);
            }
            List<string> differences = Differences(row);
            record(where, differences.Count == 0 ? null : string.Join("; ", differences));
        }
    }

    private static List<string> Differences(JsonElement row)
    {
        if (!row.TryGetProperty("expect", out JsonElement expect) || expect.ValueKind != JsonValueKind.Object)
        {
            return [$"not an entry of {Schema}: expect is not an object"];
        }
        JsonObject answer;
        try
        {
            answer = Answer(row);
        }
        catch (BadRow error)
        {
            return [$"not an entry of {Schema}: {error.Message}"];
        }
        var found = new List<string>();
        foreach (string key in Keys)
        {
            JsonElement? expected = expect.TryGetProperty(key, out JsonElement e) ? e : null;
            JsonElement? got = answer.TryGetPropertyValue(key, out JsonNode? g) ? Element(g) : null;
            bool same;
            if (key == "message" && expected is { ValueKind: JsonValueKind.String } text &&
                got is { ValueKind: JsonValueKind.String } message)
            {
                // The message ends with the table's text; the parameter's name comes first.
                same = message.GetString()!.EndsWith(text.GetString()!, StringComparison.Ordinal);
            }
            else if (key == "message" && expected is null)
            {
                same = true; // argument errors have each language's own wording
            }
            else
            {
                same = Canonical(expected) == Canonical(got);
            }
            if (!same)
            {
                found.Add($"{key}: expected {Shown(expected)}, got {Shown(got)}");
            }
        }
        return found;
    }

    // What the binding answers the row: its result, or the kind of error it raised.
    private static JsonObject Answer(JsonElement row)
    {
        string operation = row.TryGetProperty("operation", out JsonElement o) && o.ValueKind == JsonValueKind.String
            ? o.GetString()! : "";
        Dictionary<string, object> args = Arguments(row, operation);
        string Text(string name) => args.TryGetValue(name, out object? value) && value is string text
            ? text : throw new BadRow($"args has no {name}");
        byte[] Bytes(string name) => args.TryGetValue(name, out object? value) && value is byte[] bytes
            ? bytes : throw new BadRow($"args has no {name}");
        bool strict = !args.TryGetValue("strict", out object? s) || (bool)s;

        static JsonObject Result(JsonNode? value) => new() { ["result"] = value };
        Func<JsonObject> call = operation switch
        {
            "comm_key" => () => Result(DeviceCrypto.CommKey(Text("text"))),
            "signature" => () => Result(DeviceCrypto.Signature(Text("part1"), Text("part2"), Text("part3"))),
            "verify_signature" => () => Result(DeviceCrypto.VerifySignature(Text("part1"), Text("part2"), Text("part3"),
                                                                            Text("signature"))),
            "encrypt" => () => Result(DeviceCrypto.Encrypt(Text("password"), Bytes("payload"))),
            "decrypt" => () => new JsonObject
            {
                ["result_hex"] = Convert.ToHexStringLower(DeviceCrypto.Decrypt(
                    Text("password"), Text("hex_text"), strict ? HexDecoding.Strict : HexDecoding.Lenient)),
            },
            "open_device_info" => () => Result(Record(DeviceCrypto.OpenDeviceInfo(Text("record")))),
            "seal_record" => () => Result(DeviceCrypto.SealRecord(Text("nonce"), Text("payload"))),
            "development_constants" => () => Result(new JsonArray(DeviceCrypto.DevelopmentConstants
                                                                  .Select(name => (JsonNode?)name).ToArray())),
            _ => throw new BadRow($"operation {Shown(o)} is not one of the table's"),
        };
        try
        {
            return call();
        }
        catch (HexFormatException error)
        {
            return new JsonObject { ["error"] = "hex", ["message"] = error.Message };
        }
        catch (VorelinException error)
        {
            return new JsonObject { ["error"] = "refused", ["message"] = error.Message };
        }
        catch (ArgumentException error)
        {
            // Its message without the " (Parameter 'name')" that .NET adds.
            string suffix = $" (Parameter '{error.ParamName}')";
            string message = error.Message.EndsWith(suffix, StringComparison.Ordinal)
                ? error.Message[..^suffix.Length] : error.Message;
            return new JsonObject
            {
                ["error"] = "argument", ["parameter"] = error.ParamName, ["message"] = message,
            };
        }
    }

    // The row's arguments as the binding takes them: texts as strings (from
    // their UTF-8 bytes, or from UTF-16 code units), a payload to encrypt as bytes.
    private static Dictionary<string, object> Arguments(JsonElement row, string operation)
    {
        if (!row.TryGetProperty("args", out JsonElement given) || given.ValueKind != JsonValueKind.Object)
        {
            throw new BadRow("args is not an object");
        }
        var args = new Dictionary<string, object>();
        foreach (JsonProperty argument in given.EnumerateObject())
        {
            string key = argument.Name;
            JsonElement value = argument.Value;
            if (key == "strict")
            {
                args["strict"] = value.ValueKind switch
                {
                    JsonValueKind.True => true,
                    JsonValueKind.False => false,
                    _ => throw new BadRow("args.strict is not true or false"),
                };
            }
            else if (key.EndsWith("_utf16", StringComparison.Ordinal) && Parameters.ContainsKey(key[..^6]))
            {
                if (value.ValueKind != JsonValueKind.Array || value.EnumerateArray().Any(unit =>
                        unit.ValueKind != JsonValueKind.Number || !unit.TryGetInt32(out int u) || u < 0 || u > 0xFFFF))
                {
                    throw new BadRow($"args.{key} is not a list of UTF-16 code units");
                }
                args[key[..^6]] = new string(value.EnumerateArray().Select(unit => (char)unit.GetInt32()).ToArray());
            }
            else if (key.EndsWith("_hex", StringComparison.Ordinal) && Parameters.ContainsKey(key[..^4]))
            {
                string name = key[..^4];
                byte[] bytes = HexOf(value, $"args.{key}");
                // A payload to encrypt is bytes; a record's payload is a text.
                if (name == "payload" && operation == "encrypt")
                {
                    args[name] = bytes;
                }
                else
                {
                    try
                    {
                        args[name] = Utf8.GetString(bytes);
                    }
                    catch (DecoderFallbackException)
                    {
                        throw new BadRow($"args.{key} is not UTF-8");
                    }
                }
            }
            else
            {
                throw new BadRow($"args.{key} is not an argument of the table");
            }
        }
        return args;
    }

    private static byte[] HexOf(JsonElement value, string what)
    {
        if (value.ValueKind != JsonValueKind.String)
        {
            throw new BadRow($"{what} is not a text");
        }
        try
        {
            return Convert.FromHexString(value.GetString()!);
        }
        catch (FormatException)
        {
            throw new BadRow($"{what} is not hex");
        }
    }

    internal static JsonObject Record(DeviceInfo info)
    {
        var record = new JsonObject
        {
            ["payload_hex"] = Convert.ToHexStringLower(info.Payload.Span),
            ["nonce_hex"] = Convert.ToHexStringLower(info.Nonce.Span),
        };
        if (info.Mac is { } mac)
        {
            record["MAC_hex"] = Convert.ToHexStringLower(mac.Span);
        }
        if (info.Ip is { } ip)
        {
            record["IP_hex"] = Convert.ToHexStringLower(ip.Span);
        }
        foreach ((string name, int? value) in new[] { ("ssh", info.Ssh), ("brd", info.Brd), ("tsw", info.Tsw), ("ccp", info.Ccp) })
        {
            if (value is { } number)
            {
                record[name] = number;
            }
        }
        return record;
    }

    internal static JsonElement Element(JsonNode? node) =>
        JsonDocument.Parse(node?.ToJsonString() ?? "null").RootElement.Clone();

    // A value compared as JSON compares: object members in any order, 20 and 20.0 alike.
    internal static string Canonical(JsonElement? value)
    {
        if (value is not { } element)
        {
            return "absent";
        }
        return element.ValueKind switch
        {
            JsonValueKind.Object => "{" + string.Join(",", element.EnumerateObject()
                .OrderBy(p => p.Name, StringComparer.Ordinal)
                .Select(p => Quoted(p.Name) + ":" + Canonical(p.Value))) + "}",
            JsonValueKind.Array => "[" + string.Join(",", element.EnumerateArray().Select(v => Canonical(v))) + "]",
            JsonValueKind.Number => element.GetDouble().ToString("R", CultureInfo.InvariantCulture),
            _ => Shown(element),
        };
    }

    // A value as the Python runner shows it (json.dumps, non-ASCII as it is).
    internal static string Shown(JsonElement? value)
    {
        if (value is not { } element)
        {
            return "absent";
        }
        return element.ValueKind switch
        {
            JsonValueKind.Object => "{" + string.Join(", ", element.EnumerateObject()
                .Select(p => Quoted(p.Name) + ": " + Shown(p.Value))) + "}",
            JsonValueKind.Array => "[" + string.Join(", ", element.EnumerateArray().Select(v => Shown(v))) + "]",
            JsonValueKind.String => Quoted(element.GetString()!),
            _ => element.GetRawText(),
        };
    }

    private static string Quoted(string text)
    {
        var quoted = new StringBuilder(text.Length + 2).Append('"');
        foreach (char c in text)
        {
            quoted.Append(c switch
            {
                '"' => "\\\"",
                '\\' => "\\\\",
                '\n' => "\\n",
                '\r' => "\\r",
                '\t' => "\\t",
                '\b' => "\\b",
                '\f' => "\\f",
                < ' ' => $"\\u{(int)c:x4}",
                _ => c.ToString(),
            });
        }
        return quoted.Append('"').ToString();
    }
}
