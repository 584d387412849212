// SPDX-License-Identifier: MIT
// Calls each of the five exports through the Vorelin package and prints what
// it got, one name=value a line, for the caller to compare with the tool's.
// Arguments: a ciphertext of "consumer payload" under "pw" and a device
// record; with none it prints only the fingerprint expected, the library and
// its fingerprint, or why the library was refused (exit 3).
using System.Text;
using Vorelin;

if (args.Length == 0)
{
    Console.WriteLine($"expected={DeviceCrypto.ExpectedFingerprint ?? "none"}");
    try
    {
        Console.WriteLine($"library={DeviceCrypto.LibraryPath}");
        Console.WriteLine($"fingerprint={DeviceCrypto.DeploymentFingerprint}");
    }
    catch (VorelinLoadException error)
    {
        Console.WriteLine($"refused={error.Message}");
        return 3;
    }
    return 0;
}
if (args.Length != 2)
{
    Console.Error.WriteLine("usage: Consumer [HEX RECORD]");
    return 2;
}
byte[] payload = Encoding.ASCII.GetBytes("consumer payload");
Console.WriteLine($"commkey={DeviceCrypto.CommKey("consumer")}");
Console.WriteLine($"signature={DeviceCrypto.Signature("a", "b", "c")}");
string hex = DeviceCrypto.Encrypt("pw", payload);
Console.WriteLine($"encrypt={hex}");
Console.WriteLine($"decrypt={Encoding.ASCII.GetString(DeviceCrypto.Decrypt("pw", args[0]))}");
DeviceInfo info = DeviceCrypto.OpenDeviceInfo(args[1]);
Console.WriteLine($"record=MAC {Encoding.ASCII.GetString(info.Mac!.Value.Span)} ssh {info.Ssh} brd {info.Brd?.ToString() ?? "absent"}");
Console.WriteLine($"library={DeviceCrypto.LibraryPath}");
Console.WriteLine($"fingerprint={DeviceCrypto.DeploymentFingerprint}");
return 0;
