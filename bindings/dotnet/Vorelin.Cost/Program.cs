// SPDX-License-Identifier: MIT
// The binding's cost against the one C loop (bench/c_loop.c) on the same
// library, in one run: builds the loop with cc, takes its record
// (`c_loop LIB record-text`), then alternates runs of the loop with runs
// through the binding and prints the median time per call of each and their
// ratio; then strict decryption of STRICT bytes (100 MB) against the
// library's own decryption of them (`c_loop LIB decrypt STRICT`), and the
// bytes each call allocates (GC.GetAllocatedBytesForCurrentThread).
//   dotnet run -c Release --project bindings/dotnet/Vorelin.Cost [-- RUNS COUNT STRICT]
using System.Diagnostics;
using System.Globalization;
using System.Text;
using Vorelin;

int runs = args.Length > 0 ? int.Parse(args[0], CultureInfo.InvariantCulture) : 3;
long count = args.Length > 1 ? long.Parse(args[1], CultureInfo.InvariantCulture) : 200_000;
int strictBytes = args.Length > 2 ? int.Parse(args[2], CultureInfo.InvariantCulture) : 100_000_000;

string libraryPath = DeviceCrypto.LibraryPath;
byte[] payload = new byte[64]; // the loop's: 64 zero bytes under "password"

string work = Directory.CreateTempSubdirectory("vorelin-cost-").FullName;
try
{
    string binary = Path.Combine(work, "c_loop");
    foreach (string name in new[] { "c_loop.c", "c_loop.h" })
    {
        using Stream resource = typeof(Program).Assembly.GetManifestResourceStream(name)!;
        using FileStream file = File.Create(Path.Combine(work, name));
        resource.CopyTo(file);
    }
    Run("cc", "-O2", "-o", binary, Path.Combine(work, "c_loop.c"), "-ldl");
    string record = Run(binary, libraryPath, "record-text").TrimEnd('\n');
    byte[] recordBytes = Encoding.ASCII.GetBytes(record);

    var c = new List<(double Encrypt, double Record)>();
    var dotnet = new List<(double Encrypt, double EncryptSpan, double Record, double RecordBytes, double RecordTry,
                           double RecordRaw)>();
    byte[] destination = new byte[161];
    byte[] texts = new byte[recordBytes.Length];
    string hex = DeviceCrypto.Encrypt("password", payload);
    byte[] hexBytes = Encoding.ASCII.GetBytes(hex), plain = new byte[payload.Length];
    Measure(count / 4); // warm-up: the JIT's tiers settle
    string calls = count.ToString(CultureInfo.InvariantCulture);
    for (int run = 0; run < runs; run++)
    {
        c.Add((double.Parse(Run(binary, libraryPath, "encrypt64", calls), CultureInfo.InvariantCulture),
               double.Parse(Run(binary, libraryPath, "record", calls), CultureInfo.InvariantCulture)));
        dotnet.Add(Measure(count));
    }
    double cEncrypt = Median(c.Select(x => x.Encrypt)), cRecord = Median(c.Select(x => x.Record));
    Console.WriteLine($"library: {libraryPath}; {runs} runs of {count} calls, C and .NET alternating; medians");
    Console.WriteLine($"record: the loop's ({record.Length} bytes)");
    Console.WriteLine("| call | C | .NET | .NET / C |");
    Console.WriteLine("|---|---:|---:|---:|");
    void Row(string call, double cTime, IEnumerable<double> times)
    {
        double time = Median(times);
        Console.WriteLine($"| {call} | {cTime:F0} ns | {time:F0} ns | {time / cTime:F2} |");
    }
    Row("64-byte encryption, `Encrypt(string, bytes)` → `string`", cEncrypt, dotnet.Select(x => x.Encrypt));
    Row("64-byte encryption, `Encrypt(string, bytes, Span<byte>)`", cEncrypt, dotnet.Select(x => x.EncryptSpan));
    Row("typical record, `OpenDeviceInfo(string)`", cRecord, dotnet.Select(x => x.Record));
    Row("typical record, `OpenDeviceInfo(bytes)`", cRecord, dotnet.Select(x => x.RecordBytes));
    Row("typical record, `TryOpenDeviceInfo(bytes, Span<byte>)`", cRecord, dotnet.Select(x => x.RecordTry));
    Row("typical record, the bare P/Invoke (no binding work)", cRecord, dotnet.Select(x => x.RecordRaw));

    // Strict hex: the library's one decryption of the text against the
    // binding's strict one (the check, then the same decryption).
    string strictCount = strictBytes.ToString(CultureInfo.InvariantCulture);
    string bigHex = DeviceCrypto.Encrypt("password", new byte[strictBytes]);
    byte[] bigHexBytes = Encoding.ASCII.GetBytes(bigHex);
    var cDecrypt = new List<double>();
    var strict = new List<(double Text, double Bytes, double Lenient)>();
    for (int run = 0; run < runs; run++)
    {
        cDecrypt.Add(double.Parse(Run(binary, libraryPath, "decrypt", strictCount), CultureInfo.InvariantCulture));
        strict.Add((Seconds(() => DeviceCrypto.Decrypt("password", bigHex)),
                    Seconds(() => DeviceCrypto.Decrypt("password"u8, bigHexBytes)),
                    Seconds(() => DeviceCrypto.Decrypt("password"u8, bigHexBytes, HexDecoding.Lenient))));
    }
    double library = Median(cDecrypt), lenient = Median(strict.Select(x => x.Lenient));
    Console.WriteLine($"strict decryption of {strictBytes / 1e6:F0} MB ({runs} runs, medians): the library's decryption " +
                      $"(`c_loop LIB decrypt {strictBytes}`) {library:F3} s; the check is the strict form's time less the lenient one's");
    Console.WriteLine("| call | .NET | the strict check | check / library's decryption |");
    Console.WriteLine("|---|---:|---:|---:|");
    Console.WriteLine($"| `Decrypt(bytes, bytes, Lenient)` (no check) | {lenient:F3} s | | |");
    void Strict(string call, IEnumerable<double> times)
    {
        double time = Median(times);
        Console.WriteLine($"| {call} | {time:F3} s | {time - lenient:F3} s | {(time - lenient) / library:F2} |");
    }
    Strict("`Decrypt(string, string)`, strict", strict.Select(x => x.Text));
    Strict("`Decrypt(bytes, bytes)`, strict", strict.Select(x => x.Bytes));
    bigHex = null!;
    bigHexBytes = null!;
    GC.Collect();
    Console.WriteLine("bytes allocated per call: " + string.Join(", ", new (string, Action)[]
    {
        ("Encrypt(string, bytes, Span<byte>)", () => DeviceCrypto.Encrypt("password", payload, destination)),
        ("TryDecrypt(string, string, Span<byte>)", () => DeviceCrypto.TryDecrypt("password", hex, plain, out _)),
        ("TryDecrypt(bytes, bytes, Span<byte>)", () => DeviceCrypto.TryDecrypt("password"u8, hexBytes, plain, out _)),
        ("TryOpenDeviceInfo(string, Span<byte>)", () => DeviceCrypto.TryOpenDeviceInfo(record, texts, out _, out _)),
        ("TryOpenDeviceInfo(bytes, Span<byte>)", () => DeviceCrypto.TryOpenDeviceInfo(recordBytes, texts, out _, out _)),
        ("Decrypt(string, string)", () => DeviceCrypto.Decrypt("password", hex)),
        ("OpenDeviceInfo(bytes)", () => DeviceCrypto.OpenDeviceInfo(recordBytes)),
    }.Select(call => $"{call.Item1} {Allocated(call.Item2):F0}")));
    return 0;

    static double Seconds(Func<byte[]> call)
    {
        var watch = Stopwatch.StartNew();
        byte[] result = call();
        double seconds = watch.Elapsed.TotalSeconds;
        GC.KeepAlive(result);
        return seconds;
    }

    static double Allocated(Action call)
    {
        const int Calls = 10_000;
        call();
        long before = GC.GetAllocatedBytesForCurrentThread();
        for (int i = 0; i < Calls; i++)
        {
            call();
        }
        return (GC.GetAllocatedBytesForCurrentThread() - before) / (double)Calls;
    }

    (double, double, double, double, double, double) Measure(long calls)
    {
        var watch = Stopwatch.StartNew();
        for (long i = 0; i < calls; i++)
        {
            _ = DeviceCrypto.Encrypt("password", payload);
        }
        double encrypt = watch.Elapsed.TotalNanoseconds / calls;
        watch.Restart();
        for (long i = 0; i < calls; i++)
        {
            _ = DeviceCrypto.Encrypt("password", payload, destination);
        }
        double span = watch.Elapsed.TotalNanoseconds / calls;
        watch.Restart();
        for (long i = 0; i < calls; i++)
        {
            _ = DeviceCrypto.OpenDeviceInfo(record);
        }
        double opened = watch.Elapsed.TotalNanoseconds / calls;
        watch.Restart();
        for (long i = 0; i < calls; i++)
        {
            _ = DeviceCrypto.OpenDeviceInfo(recordBytes);
        }
        double openedBytes = watch.Elapsed.TotalNanoseconds / calls;
        watch.Restart();
        for (long i = 0; i < calls; i++)
        {
            _ = DeviceCrypto.TryOpenDeviceInfo(recordBytes, texts, out _, out _);
        }
        double openedTry = watch.Elapsed.TotalNanoseconds / calls;
        watch.Restart();
        RawOpen(calls);
        return (encrypt, span, opened, openedBytes, openedTry, watch.Elapsed.TotalNanoseconds / calls);
    }

    unsafe void RawOpen(long calls)
    {
        byte[] zeroTerminated = [.. recordBytes, 0];
        byte* texts = stackalloc byte[4 * zeroTerminated.Length];
        int* numbers = stackalloc int[4];
        int size = zeroTerminated.Length;
        fixed (byte* text = zeroTerminated)
        {
            for (long i = 0; i < calls; i++)
            {
                _ = Native.DecryptDeviceInfo(text, texts, texts + size, texts + 2 * size, numbers, numbers + 1,
                                             numbers + 2, numbers + 3, texts + 3 * size);
            }
        }
    }
}
finally
{
    Directory.Delete(work, recursive: true);
}

static string Run(string program, params string[] arguments)
{
    var start = new ProcessStartInfo(program) { RedirectStandardOutput = true };
    foreach (string argument in arguments)
    {
        start.ArgumentList.Add(argument);
    }
    using Process process = Process.Start(start)!;
    string output = process.StandardOutput.ReadToEnd();
    process.WaitForExit();
    if (process.ExitCode != 0)
    {
        throw new InvalidOperationException($"{program} exited with {process.ExitCode}");
    }
    return output;
}

static double Median(IEnumerable<double> values)
{
    double[] sorted = values.Order().ToArray();
    return sorted[sorted.Length / 2];
}
