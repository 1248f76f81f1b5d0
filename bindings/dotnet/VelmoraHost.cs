// A small typed wrapper over NativeMethods: rates in percent, amounts in cents, records
// parsed, result codes as VelmoraException. docs/records.md tells every record.
using System;
using System.Collections.Generic;
using System.Globalization;
using System.Text;

namespace Velmora
{
    // A result code by name and meaning, as the project's interface table gives them
    // (interface/velmora_interface.json; a test holds this list to it). 3 and 4 are the reader
    // driver's, the others the library's own.
    public sealed class ResultCode
    {
        public readonly int Code;
        public readonly string Name, Meaning;

        public ResultCode(int code, string name, string meaning)
        {
            Code = code;
            Name = name;
            Meaning = meaning;
        }

        static readonly ResultCode[] All = {
            new ResultCode(3, "CARD_RESET",
                           "the reader driver reports that the card was reset; the next operation starts it again"),
            new ResultCode(4, "CARD_REMOVED",
                           "the reader driver reports that the card was removed, or that the module's answer " +
                           "was lost; the next operation starts the card again"),
            new ResultCode(257, "RC_DRIVER_NOT_LOADED",
                           "no reader driver is loaded; load one with LOAD_INTERFACE first"),
            new ResultCode(258, "RC_DRIVER_LOAD_FAILED",
                           "the reader driver library could not be loaded; check its name (LOAD_INTERFACE " +
                           "adds the suffix) and that its own dependencies are there"),
            new ResultCode(259, "RC_NOT_AVAILABLE",
                           "the reader driver lacks the entry point this call needs"),
            new ResultCode(260, "RC_OUTPUT_BUFFER",
                           "the output buffer is too small (or missing); raise it with SET_OUTPUT_SIZE"),
            new ResultCode(261, "RC_BAD_DATE",
                           "the date does not form eight digits (year with four digits, month, day)"),
            new ResultCode(262, "RC_BAD_CLOCK",
                           "the hour and minute do not form four digits"),
            new ResultCode(263, "RC_MISSING_TEXT",
                           "the transaction text is empty, or empty once the characters the module cannot " +
                           "take are removed"),
            new ResultCode(264, "RC_BAD_QUANTITY",
                           "an item quantity is too long (at most 16 characters) or out of range"),
            new ResultCode(265, "RC_BAD_RESPONSE",
                           "the module's answer could not be decoded; check that the driver talks to a QOR module"),
            new ResultCode(266, "RC_REENTRANT_CALL",
                           "the library was called from inside one of its own calls (a reader driver calling " +
                           "back); nothing was done"),
            new ResultCode(272, "RC_BAD_RATES",
                           "a VAT rate is not a number (hundredths of a percent, in the locale's number " +
                           "format) or out of range"),
            new ResultCode(273, "RC_RATES_NOT_SET",
                           "no VAT rates are set; call QOR_SET_USS successfully first"),
            new ResultCode(274, "RC_CONVERSION_FAILED",
                           "an amount, quantity or request does not convert (amounts are whole numbers within " +
                           "32 bits)"),
            new ResultCode(275, "RC_OUT_OF_MEMORY",
                           "the library ran out of memory; nothing else is wrong: try again later"),
        };

        // The entry of a code, or null for any other driver result.
        public static ResultCode Find(int code)
        {
            foreach (ResultCode entry in All) {
                if (entry.Code == code) return entry;
            }
            return null;
        }
    }

    public class VelmoraException : Exception
    {
        public int Code { get; private set; }
        public string Export { get; private set; }
        // The reader driver loaded when it happened (as given to LoadDriver, "" before).
        public string Driver { get; private set; }
        public string Meaning { get; private set; }
        // From velmora_pcsc, a negative result is a PC/SC code: its name, e.g. SCARD_E_NOT_TRANSACTED.
        public string PcscName { get; private set; }

        // For a failed sale, from the module's counter C5 read before the sale and again after
        // the failure (never from the code): true counted, false not counted, null unknown.
        public bool? SaleCounted { get; internal set; }
        public long? CounterBefore { get; internal set; }
        public long? CounterAfter { get; internal set; }  // null also when reading it again failed

        public VelmoraException(string export, int code, string driver = "")
            : base(export + " returned " + code + Describe(code, driver ?? ""))
        {
            Export = export;
            Code = code;
            Driver = driver ?? "";
            ResultCode entry = ResultCode.Find(code);
            Meaning = entry != null ? entry.Meaning : "a result of the reader driver";
            PcscResult pcsc = code < 0 && IsVelmoraPcsc(Driver) ? PcscResult.Find(code) : null;
            if (pcsc != null) {
                PcscName = pcsc.Name;
                Meaning = pcsc.Meaning;
            }
        }

        // " (RC_OUTPUT_BUFFER): the output buffer is too small ...", or for velmora_pcsc's negative
        // results ": SCARD_E_NOT_TRANSACTED (0x80100016): the command could not be exchanged ...".
        static string Describe(int code, string driver)
        {
            if (code < 0 && IsVelmoraPcsc(driver)) {
                string hex = "0x" + unchecked((uint)code).ToString("X8", CultureInfo.InvariantCulture);
                PcscResult pcsc = PcscResult.Find(code);
                return pcsc != null ? ": " + pcsc.Name + " (" + hex + "): " + pcsc.Meaning
                                    : ": a PC/SC error without a name in velmora's table (" + hex + ")";
            }
            ResultCode entry = ResultCode.Find(code);
            return entry != null ? " (" + entry.Name + "): " + entry.Meaning
                                 : " (DRIVER_RESULT): a result of the reader driver";
        }

        // The driver is velmora_pcsc: its name without the folder, in any letter case.
        public static bool IsVelmoraPcsc(string driverName)
        {
            string name = driverName.Replace('\\', '/');
            name = name.Substring(name.LastIndexOf('/') + 1);
            return string.Equals(name, "velmora_pcsc", StringComparison.OrdinalIgnoreCase);
        }

        public string Name { get { return NameOf(Code); } }

        // For a failed sale: false only when the module is known not to have counted it.
        public bool SaleMayBeCounted { get { return SaleCounted != false; } }

        public static string NameOf(int code)
        {
            ResultCode entry = ResultCode.Find(code);
            return entry != null ? entry.Name : "DRIVER_RESULT";
        }
    }

    // The records "tag;value\n" of one call, in order; a tag may come more than once.
    public class Records
    {
        public readonly List<KeyValuePair<string, string>> All = new List<KeyValuePair<string, string>>();

        public static Records Parse(byte[] buffer)
        {
            int end = Array.IndexOf(buffer, (byte)0);
            // The texts' encoding: the ANSI code page under .NET Framework on Windows, UTF-8
            // under mono on Linux, as CharSet.Ansi marshals the arguments.
            string text = Encoding.Default.GetString(buffer, 0, end < 0 ? buffer.Length : end);
            var records = new Records();
            foreach (string line in text.Split('\n')) {
                int separator = line.IndexOf(';');
                if (separator < 0) continue;
                records.All.Add(new KeyValuePair<string, string>(line.Substring(0, separator), line.Substring(separator + 1)));
            }
            return records;
        }

        public string this[string tag]
        {
            get {
                foreach (var record in All) if (record.Key == tag) return record.Value;
                return null;
            }
        }

        public List<string> Tags()
        {
            var tags = new List<string>();
            foreach (var record in All) tags.Add(record.Key);
            return tags;
        }
    }

    public class VelmoraHost
    {
        // Every output below a sale's and a certificate's fits 2 KiB; 128 KiB hold any
        // certificate and a sale of hundreds of items (docs/records.md, "Buffer sizes").
        public const uint DefaultOutputSize = 128 * 1024;
        // A sale needs 1939 bytes plus its item list in Base64; an item adds at most 100 bytes.
        const uint SaleFixedBytes = 1939, ItemMaxBytes = 100;
        byte[] buffer;
        uint itemsSinceReset;
        string driver = "";

        public VelmoraHost(uint outputSize = DefaultOutputSize)
        {
            SetOutputSize(outputSize);
        }

        public void SetOutputSize(uint size)
        {
            Check("SET_OUTPUT_SIZE", NativeMethods.SET_OUTPUT_SIZE(size));
            buffer = new byte[Math.Max(size, 1)];
        }

        void Check(string export, int code)
        {
            if (code != 0) throw new VelmoraException(export, code, driver);
        }

        Records Output(string export, int code)
        {
            Check(export, code);
            return Records.Parse(buffer);
        }

        // The driver library's path or name without extension (".dll" or ".so" is added).
        public void LoadDriver(string name)
        {
            Check("LOAD_INTERFACE", NativeMethods.LOAD_INTERFACE(name));
            driver = name;
        }

        // A number as the library reads it in every locale: digits, and for a fraction a
        // decimal exponent instead of a separator (7.5 is "75E-1").
        public static string NumberText(decimal value)
        {
            int exponent = 0;
            while (value != decimal.Truncate(value)) { value *= 10; exponent++; }
            string digits = value.ToString("0", CultureInfo.InvariantCulture);
            return exponent == 0 ? digits : digits + "E-" + exponent;
        }

        // Six VAT rates in percent (the library takes hundredths: 20 % is "2000").
        public void SetRates(decimal[] percent, bool net)
        {
            if (percent.Length > 6) throw new ArgumentException("at most six rates");
            var texts = new string[6];
            for (int i = 0; i < 6; i++) texts[i] = i < percent.Length ? NumberText(percent[i] * 100) : "0";
            Check("QOR_SET_USS", NativeMethods.QOR_SET_USS(texts[0], texts[1], texts[2], texts[3], texts[4], texts[5],
                                                           net ? "Y" : "N"));
            itemsSinceReset = 0;  // setting the rates empties the item list
        }

        // One item. amounts: the line's totals in cents per slot 1..8 (index 0 is slot 1), not
        // the unit price: 129 with quantity 2 books 1.29 for the two; null leaves a slot out, and
        // slot 7 marks the item whenever given. flagAA, flagAB add the item fields AA and AB,
        // which the module signs through the item list's digest; what they mean is the module
        // maker's.
        public void AddItem(string text, long?[] amounts, decimal? quantity = null, string shortText = "",
                            bool flagAA = false, bool flagAB = false)
        {
            var a = new string[8];
            for (int slot = 0; slot < 8; slot++) {
                a[slot] = slot < amounts.Length && amounts[slot].HasValue
                              ? amounts[slot].Value.ToString(CultureInfo.InvariantCulture) : "";
            }
            string q = quantity.HasValue ? NumberText(quantity.Value) : "";
            itemsSinceReset++;  // a failed call may still leave part of the item in the list
            Check("QOR_ADD_ITEM", NativeMethods.QOR_ADD_ITEM(q, shortText, text, flagAA ? "Y" : "N", flagAB ? "Y" : "N",
                                                             a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]));
        }

        public void ResetItems()
        {
            NativeMethods.QOR_RESET_ITEMS();
            itemsSinceReset = 0;
        }

        static string[] Moment(DateTime when)
        {
            return new[] { when.ToString("yyyy", CultureInfo.InvariantCulture), when.ToString("MM", CultureInfo.InvariantCulture),
                           when.ToString("dd", CultureInfo.InvariantCulture), when.ToString("HH", CultureInfo.InvariantCulture),
                           when.ToString("mm", CultureInfo.InvariantCulture) };
        }

        // Signs the items added since the last reset; the items are consumed whatever the result.
        // Reads the module's counter C5 before, and after any failure again: the exception's
        // SaleCounted tells what the module did (the result code cannot: a driver's result may
        // equal one of the library's codes after the module signed). When the first read fails,
        // nothing is sent for signing: its exception comes with SaleCounted false. flagC9, flagCA
        // add the empty fields C9 and CA to the signed record; what they mean is the module
        // maker's.
        public Records SignSale(DateTime when, string text, bool flagC9 = false, bool flagCA = false)
        {
            uint needed = SaleFixedBytes + 4 * ((ItemMaxBytes * itemsSinceReset + 2) / 3);
            itemsSinceReset = 0;
            Records before;
            try {
                before = Information();
            } catch (VelmoraException failure) {
                NativeMethods.QOR_RESET_ITEMS();  // as a transaction would: the items are consumed
                failure.SaleCounted = false;
                throw;
            }
            if (buffer.Length < needed) SetOutputSize(needed);
            var m = Moment(when);
            int code = NativeMethods.QOR_TRANSACTION(m[0], m[1], m[2], m[3], m[4], text, flagC9 ? "Y" : "N",
                                                     flagCA ? "Y" : "N", buffer);
            if (code == 0) return Records.Parse(buffer);
            var signingFailure = new VelmoraException("QOR_TRANSACTION", code, driver);
            Records after = null;
            try { after = Information(); } catch (VelmoraException) { }
            signingFailure.CounterBefore = Counter(before);
            signingFailure.CounterAfter = Counter(after);
            signingFailure.SaleCounted = SaleCountedFrom(before, after, SharesTheReader(
                driver, Environment.GetEnvironmentVariable("VELMORA_PCSC_SHARED")));
            throw signingFailure;
        }

        static long? Counter(Records information)
        {
            long value;
            return information != null && long.TryParse(information["C5"], NumberStyles.Integer, CultureInfo.InvariantCulture, out value)
                       ? value : (long?)null;
        }

        // Whether the module counted a failed sale, from QOR_INFORMATION before the sale and after
        // the failure (null: that read failed): unchanged C5 false, one higher true, else null.
        // Only the emulator's C5 (version C2 "QORSIM...") is known to count sales. sharedReader:
        // other programs may sign between the reads, so one higher may be theirs (null).
        public static bool? SaleCountedFrom(Records before, Records after, bool sharedReader)
        {
            long? was = Counter(before), now = Counter(after);
            string version = before != null ? before["C2"] : null;
            if (version == null || !version.StartsWith("QORSIM", StringComparison.Ordinal) || after == null ||
                after["C2"] != version || !was.HasValue || !now.HasValue) {
                return null;
            }
            if (now == was) return false;
            if (now == was + 1 && !sharedReader) return true;
            return null;
        }

        // Other programs may use the module: the driver is velmora_pcsc (a folder may come
        // first) and VELMORA_PCSC_SHARED is "1".
        public static bool SharesTheReader(string driverName, string sharedSetting)
        {
            return sharedSetting == "1" && VelmoraException.IsVelmoraPcsc(driverName);
        }

        public Records Information() { return Output("QOR_INFORMATION", NativeMethods.QOR_INFORMATION(buffer)); }

        public Records BookedMonths() { return Output("QOR_BOOKED_MONTHS", NativeMethods.QOR_BOOKED_MONTHS(buffer)); }

        public byte[] Certificate()
        {
            return Convert.FromBase64String(Output("QOR_CERTIFICATE", NativeMethods.QOR_CERTIFICATE(buffer))["CRT"]);
        }

        public Records Report(DateTime when, bool copies)
        {
            var m = Moment(when);
            return Output("QOR_REPORT", NativeMethods.QOR_REPORT(m[0], m[1], m[2], m[3], m[4], copies ? "Y" : "N", buffer));
        }

        public Records ReportSpan(DateTime when, string d0, string d1)
        {
            var m = Moment(when);
            return Output("QOR_REPORT_SPAN", NativeMethods.QOR_REPORT_SPAN(m[0], m[1], m[2], m[3], m[4], d0, d1, buffer));
        }

        public Records Activate(DateTime when, string code)
        {
            var m = Moment(when);
            return Output("QOR_ACTIVATE", NativeMethods.QOR_ACTIVATE(m[0], m[1], m[2], m[3], m[4], code, buffer));
        }

        // Always RC_NOT_AVAILABLE (259): the export does nothing.
        public int Deactivate() { return NativeMethods.QOR_DEACTIVATE(0, 0, 0, 0, 0, buffer); }

        // The driver's own results, passed through unchanged (259 when it lacks the entry point).
        public int DriverSoftwareVersion() { return NativeMethods.HW_SW_VERSION(0); }
        public int HardwareType() { return NativeMethods.HW_TYPE(0); }
        public int SetDebugMode(int value) { return NativeMethods.SET_DEBUG_MODE(value); }
        public int SetApplicationHandle(int value) { return NativeMethods.SET_APPL_HANDLE(value); }

        // A "C7" or "9E" value: Base32 with "-" after every fifth character.
        public static byte[] GroupedBase32Bytes(string text)
        {
            const string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
            var bytes = new List<byte>();
            int bits = 0, value = 0;
            foreach (char c in text) {
                if (c == '-' || c == '=') continue;
                int index = alphabet.IndexOf(c);
                if (index < 0) throw new FormatException("not Base32: " + c);
                value = (value << 5) | index;
                bits += 5;
                if (bits >= 8) {
                    bits -= 8;
                    bytes.Add((byte)(value >> bits));
                    value &= (1 << bits) - 1;
                }
            }
            return bytes.ToArray();
        }
    }
}
