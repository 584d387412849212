// SPDX-License-Identifier: MIT
// The binding's cost against a C host on the same library, in one run: builds
// the C loop (cc), then alternates rounds of it with rounds through the
// binding, and prints the median time per call of each and their ratio;
// then the bytes each call allocates (GC.GetAllocatedBytesForCurrentThread).
//   dotnet run -c Release --project bindings/dotnet/Vorelin.Cost [-- ROUNDS COUNT]
using System.Diagnostics;
using System.Text;
using Vorelin;

int rounds = args.Length > 0 ? int.Parse(args[0], System.Globalization.CultureInfo.InvariantCulture) : 9;
long count = args.Length > 1 ? long.Parse(args[1], System.Globalization.CultureInfo.InvariantCulture) : 200_000;

string libraryPath = DeviceCrypto.LibraryPath;
string record = "data=" + DeviceCrypto.Encrypt("a1b2c3d4", Encoding.ASCII.GetBytes(
    "MAC=00:11:22:33:44:55,IP=192.0.2.7,ssh=1,brd=2,tsw=3,ccp=-4")) + ",nonce=a1b2c3d4";
byte[] recordBytes = Encoding.ASCII.GetBytes(record);
byte[] payload = Enumerable.Range(0, 64).Select(i => (byte)(i * 7)).ToArray();

string work = Directory.CreateTempSubdirectory("vorelin-cost-").FullName;
try
{
    string source = Path.Combine(work, "cost_loop.c"), binary = Path.Combine(work, "cost_loop");
    using (Stream resource = typeof(Program).Assembly.GetManifestResourceStream("cost_loop.c")!)
    using (FileStream file = File.Create(source))
    {
        resource.CopyTo(file);
    }
    Run("cc", "-O2", "-o", binary, source, "-ldl");

    var c = new List<(double Encrypt, double Record)>();
    var dotnet = new List<(double Encrypt, double EncryptSpan, double Record, double RecordBytes, double RecordTry,
                           double RecordRaw)>();
    byte[] destination = new byte[161];
    byte[] texts = new byte[recordBytes.Length];
    string hex = DeviceCrypto.Encrypt("password", payload);
    byte[] hexBytes = Encoding.ASCII.GetBytes(hex), plain = new byte[payload.Length];
    Measure(count / 4); // warm-up: the JIT's tiers settle
    for (int round = 0; round < rounds; round++)
    {
        string[] lines = Run(binary, libraryPath, record, count.ToString(System.Globalization.CultureInfo.InvariantCulture))
            .Split('\n', StringSplitOptions.RemoveEmptyEntries);
        c.Add((Value(lines, "encrypt"), Value(lines, "record")));
        dotnet.Add(Measure(count));
    }
    double cEncrypt = Median(c.Select(x => x.Encrypt)), cRecord = Median(c.Select(x => x.Record));
    double nEncrypt = Median(dotnet.Select(x => x.Encrypt)), nSpan = Median(dotnet.Select(x => x.EncryptSpan));
    double nRecord = Median(dotnet.Select(x => x.Record)), nRecordBytes = Median(dotnet.Select(x => x.RecordBytes));
    double nRecordRaw = Median(dotnet.Select(x => x.RecordRaw)), nRecordTry = Median(dotnet.Select(x => x.RecordTry));
    Console.WriteLine($"library: {libraryPath}; {rounds} rounds of {count} calls, C and .NET alternating; medians");
    Console.WriteLine("| call | C | .NET | .NET / C |");
    Console.WriteLine("|---|---|---|---|");
    Console.WriteLine($"| 64-byte encryption, Encrypt(string, bytes) -> string | {cEncrypt:F0} ns | {nEncrypt:F0} ns | {nEncrypt / cEncrypt:F2} |");
    Console.WriteLine($"| 64-byte encryption, Encrypt(string, bytes, Span<byte>) | {cEncrypt:F0} ns | {nSpan:F0} ns | {nSpan / cEncrypt:F2} |");
    Console.WriteLine($"| device record (six fields), OpenDeviceInfo(string) | {cRecord:F0} ns | {nRecord:F0} ns | {nRecord / cRecord:F2} |");
    Console.WriteLine($"| device record, OpenDeviceInfo(bytes) | {cRecord:F0} ns | {nRecordBytes:F0} ns | {nRecordBytes / cRecord:F2} |");
    Console.WriteLine($"| device record, TryOpenDeviceInfo(bytes, Span<byte>) | {cRecord:F0} ns | {nRecordTry:F0} ns | {nRecordTry / cRecord:F2} |");
    Console.WriteLine($"| device record, the bare P/Invoke (no binding work) | {cRecord:F0} ns | {nRecordRaw:F0} ns | {nRecordRaw / cRecord:F2} |");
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

static double Value(string[] lines, string name) =>
    double.Parse(lines.Single(l => l.StartsWith(name + " ", StringComparison.Ordinal))[(name.Length + 1)..],
                 System.Globalization.CultureInfo.InvariantCulture);

static double Median(IEnumerable<double> values)
{
    double[] sorted = values.Order().ToArray();
    return sorted[sorted.Length / 2];
}
