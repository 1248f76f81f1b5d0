// A .NET host signing a sale with VELMORA:
//   mono VelmoraSample.exe DRIVER [--all-exports | --failed-sale counted|not-counted | --pcsc-failure]
// DRIVER is the reader driver's path without extension, e.g. build/bin/qorsim. With
// --all-exports the sample also calls every other export and checks what it gets back, which
// proves the declarations (names, arguments, marshalling); VELMORA_PROJECT_VERSION, when set,
// is the version the emulator's SW_VERSION must give. With --failed-sale the driver is to fail
// the sale's signing (the tests' proxy driver does), and the sample checks that the failure
// says what the module's counter shows. With --pcsc-failure the driver, named velmora_pcsc,
// is to fail the module information with SCARD_E_NOT_TRANSACTED, and the sample checks that
// the failure names it. Exit status 0 only if every check passed.
using System;
using System.Collections.Generic;
using System.Linq;

namespace Velmora
{
    static class Sample
    {
        static int failures;

        static void Expect(bool condition, string what)
        {
            Console.WriteLine((condition ? "ok      " : "FAILED  ") + what);
            if (!condition) failures++;
        }

        static void Print(string title, Records records)
        {
            Console.WriteLine(title);
            foreach (var record in records.All) Console.WriteLine("  " + record.Key + ";" + record.Value);
        }

        static int Main(string[] args)
        {
            if (args.Length < 1) {
                Console.Error.WriteLine("usage: VelmoraSample.exe DRIVER [--all-exports]");
                return 2;
            }
            try {
                var host = new VelmoraHost();
                host.LoadDriver(args[0]);
                int failedSale = Array.IndexOf(args, "--failed-sale");
                if (failedSale >= 0) {
                    SignAFailingSale(host, failedSale + 1 < args.Length && args[failedSale + 1] == "counted");
                } else if (args.Contains("--pcsc-failure")) {
                    ReadThroughAFailingReader(host);
                } else {
                    SignASale(host);
                    if (args.Contains("--all-exports")) CallEveryExport(host);
                }
            } catch (VelmoraException failure) {
                Console.WriteLine("FAILED  " + failure.Message);
                return 1;
            }
            Console.WriteLine(failures == 0 ? "all checks passed" : failures + " checks failed");
            return failures == 0 ? 0 : 1;
        }

        static readonly DateTime SaleMoment = new DateTime(2024, 5, 17, 14, 30, 0);

        static void SignASale(VelmoraHost host)
        {
            // The module's counter before the sale, for the recipe after a failed signing.
            int before = int.Parse(host.Information()["C5"]);

            host.SetRates(new[] { 20m, 10m, 13m }, false);
            host.AddItem("Bread", new long?[] { 350 });
            host.AddItem("Milk", new long?[] { null, 129 }, quantity: 1.5m);
            host.AddItem("Deposit refund", new long?[] { -50 });
            Records sale = host.SignSale(SaleMoment, "pos1");
            Print("Signed sale:", sale);

            Expect(string.Join(",", sale.Tags()) == "ITL,C7,REQ,RES,C4,C5,CB,9E,QR",
                   "the records ITL, C7, REQ, RES, C4, C5, CB, 9E and QR, in this order");
            byte[] request = Convert.FromBase64String(sale["REQ"]);
            Expect(request.Length > 6 && request[0] == 0xCD && request[1] == 4 && request[2] == 0x20 && request[3] == 0x24 &&
                   request[4] == 0x05 && request[5] == 0x17, "the request starts with the date CD 04 20 24 05 17");
            Expect(VelmoraHost.GroupedBase32Bytes(sale["C7"]).Length == 20, "C7 is a 20-byte digest");
            Expect(VelmoraHost.GroupedBase32Bytes(sale["9E"]).Length == 64, "9E is a 64-byte signature (r||s)");
            Expect(int.Parse(sale["C5"]) == before + 1, "C5 counts the sale");
            Expect(sale["QR"].IndexOfAny(new[] { '+', '/' }) < 0, "the QR text is URL-safe Base64");
            // A0 quantity, A2 the text as the module takes it (lower case, no spaces), B1/B2 packed amounts.
            Expect(BitConverter.ToString(Convert.FromBase64String(sale["ITL"])).Replace("-", "") ==
                       "A00131" + "A2056272656164" + "B102350C" +
                       "A003312E35" + "A2046D696C6B" + "B202129C" +
                       "A00131" + "A20D6465706F736974726566756E64" + "B102050D",
                   "ITL: 1 bread 3.50, 1.5 milk 1.29, 1 depositrefund -0.50");
        }

        // The driver fails the signing; whatever its result, the counter tells what happened.
        static void SignAFailingSale(VelmoraHost host, bool counted)
        {
            host.SetRates(new[] { 20m }, false);
            host.AddItem("Bread", new long?[] { 350 });
            try {
                host.SignSale(SaleMoment, "pos1");
                Expect(false, "the driver fails the sale's signing");
            } catch (VelmoraException failure) {
                Console.WriteLine("QOR_TRANSACTION failed: " + failure.Message);
                Expect(failure.Export == "QOR_TRANSACTION" && failure.CounterBefore == 0, "the sale fails at its signing");
                Expect(failure.SaleCounted == counted && failure.SaleMayBeCounted == counted &&
                           failure.CounterAfter == (counted ? 1 : 0),
                       counted ? "counted, as C5 one higher shows, whatever the code" : "not counted: C5 unchanged");
            }
            Expect(int.Parse(host.Information()["C5"]) == (counted ? 1 : 0), "the module's counter agrees");
        }

        // velmora_pcsc fails the information with SCARD_E_NOT_TRANSACTED: the error names it.
        static void ReadThroughAFailingReader(VelmoraHost host)
        {
            try {
                host.Information();
                Expect(false, "the driver fails the module information");
            } catch (VelmoraException failure) {
                Console.WriteLine("QOR_INFORMATION failed: " + failure.Message);
                Expect(failure.Code == -2146435050 && failure.PcscName == "SCARD_E_NOT_TRANSACTED" &&
                           failure.Message.EndsWith("SCARD_E_NOT_TRANSACTED (0x80100016): the command could not be " +
                                                    "exchanged with the card"),
                       "a PC/SC result of velmora_pcsc comes with its name and meaning");
            }
        }

        // What each kind of result says: the library's codes, the driver's 3 and 4, velmora_pcsc's
        // PC/SC results by name, any other driver's results unnamed.
        static void NameResults()
        {
            var outOfMemory = new VelmoraException("QOR_INFORMATION", 275);
            Expect(outOfMemory.Name == "RC_OUT_OF_MEMORY" &&
                       outOfMemory.Message == "QOR_INFORMATION returned 275 (RC_OUT_OF_MEMORY): the library ran out " +
                                              "of memory; nothing else is wrong: try again later",
                   "275: RC_OUT_OF_MEMORY with its meaning");
            Expect(new VelmoraException("QOR_INFORMATION", 4, "velmora_pcsc").Name == "CARD_REMOVED",
                   "4: CARD_REMOVED, whatever the driver");
            var pcsc = new VelmoraException("QOR_INFORMATION", -2146435043, "C:\\POS\\Velmora_PCSC");
            Expect(pcsc.PcscName == "SCARD_E_NO_SERVICE" && pcsc.Meaning == "the PC/SC service is not running" &&
                       pcsc.Message == "QOR_INFORMATION returned -2146435043: SCARD_E_NO_SERVICE (0x8010001D): " +
                                       "the PC/SC service is not running",
                   "velmora_pcsc's -2146435043 (any folder, any case): SCARD_E_NO_SERVICE (0x8010001D)");
            Expect(new VelmoraException("X", -2146434999, "velmora_pcsc").Message ==
                       "X returned -2146434999: a PC/SC error without a name in velmora's table (0x80100049)",
                   "a PC/SC result without a name: its hex value");
            var other = new VelmoraException("X", -2146435043, "/opt/pos/qorsim");
            Expect(other.PcscName == null && other.Name == "DRIVER_RESULT" &&
                       other.Message == "X returned -2146435043 (DRIVER_RESULT): a result of the reader driver",
                   "another driver's negative result is not taken for a PC/SC one");
        }

        static Records InformationOf(string version, string counter)
        {
            return Records.Parse(System.Text.Encoding.ASCII.GetBytes("C2;" + version + "\nC5;" + counter + "\n\0"));
        }

        // The rule on its own: only the counter decides, and only the emulator's is known to count.
        static void JudgeFailedSales()
        {
            var before = InformationOf("QORSIM T.2.0", "6");
            Expect(VelmoraHost.SaleCountedFrom(before, InformationOf("QORSIM T.2.0", "7"), false) == true &&
                       VelmoraHost.SaleCountedFrom(before, InformationOf("QORSIM T.2.0", "6"), false) == false &&
                       VelmoraHost.SaleCountedFrom(before, InformationOf("QORSIM T.2.0", "8"), false) == null &&
                       VelmoraHost.SaleCountedFrom(before, null, false) == null &&
                       VelmoraHost.SaleCountedFrom(before, InformationOf("QORSIM T.2.0", "7"), true) == null &&
                       VelmoraHost.SaleCountedFrom(InformationOf("QOR R.3.0", "6"), InformationOf("QOR R.3.0", "7"),
                                                   false) == null,
                   "C5 unchanged: not counted; one higher: counted, unless the reader is shared; else unknown");
            Expect(VelmoraHost.SharesTheReader("/opt/pos/velmora_pcsc", "1") &&
                       VelmoraHost.SharesTheReader("C:\\POS\\VELMORA_PCSC", "1") &&
                       !VelmoraHost.SharesTheReader("velmora_pcsc", null) &&
                       !VelmoraHost.SharesTheReader("velmora_pcsc", "0") &&
                       !VelmoraHost.SharesTheReader("/opt/pos/qorsim", "1"),
                   "only velmora_pcsc with VELMORA_PCSC_SHARED=1 shares the reader");
        }

        static void CallEveryExport(VelmoraHost host)
        {
            JudgeFailedSales();
            NameResults();
            // The emulator's SW_VERSION is the project's version, major * 10000 + minor * 100 + patch.
            string version = Environment.GetEnvironmentVariable("VELMORA_PROJECT_VERSION");
            if (version != null) {
                int[] parts = version.Split('.').Select(int.Parse).ToArray();
                int number = parts[0] * 10000 + parts[1] * 100 + parts[2];
                Expect(host.DriverSoftwareVersion() == number,
                       "HW_SW_VERSION passes the emulator's SW_VERSION (" + number + ", version " + version + ")");
            } else {
                Expect(host.DriverSoftwareVersion() > 0, "HW_SW_VERSION passes the emulator's SW_VERSION " +
                                                         "(VELMORA_PROJECT_VERSION unset: its value unchecked)");
            }
            Expect(host.HardwareType() == 0, "HW_TYPE passes HW_VERSION (0)");
            Expect(host.SetDebugMode(0) == 0 && host.SetApplicationHandle(42) == 0, "SET_DEBUG_MODE and SET_APPL_HANDLE");

            Records information = host.Information();
            Expect(string.Join(",", information.Tags()) == "C0,C2,C4,C5,C1,C8,CD,CB,CC", "QOR_INFORMATION's nine records");
            Expect(information["C2"].StartsWith("QORSIM T."), "C2 is the emulator's version text");

            Records months = host.BookedMonths();
            Expect(months["CD"] == "05/2024" && months["CF"] == "5 ", "QOR_BOOKED_MONTHS: May 2024 booked");

            byte[] certificate = host.Certificate();
            Expect(certificate.Length > 100 && certificate[0] == 0x30 && certificate[1] == 0x82,
                   "QOR_CERTIFICATE gives a DER certificate");

            Records report = host.Report(new DateTime(2024, 5, 31, 9, 7, 0), true);
            Expect(report["REQ"] == Convert.ToBase64String(new byte[] { 0xCD, 4, 0x20, 0x24, 5, 0x31, 0xCE, 2, 9, 7 }),
                   "QOR_REPORT with copies: REQ is the request");
            // Amounts come as the module packs them, leading zeros included ("050").
            Expect(report["C0"] == "01" && int.Parse(report["E1D8"]) == 300 && int.Parse(report["E1D9"]) == 50 &&
                       report["E1DB"] == "2000",
                   "QOR_REPORT: slot 1 totals 3.00 with 0.50 negative at 20.00 %");
            Expect(report["RES"] != null && report["9E"] != null, "QOR_REPORT: answer and signature");

            Records span = host.ReportSpan(new DateTime(2024, 5, 31, 9, 8, 0), "240501", "240531");
            Expect(span["C0"] == "03" && span["E2D8"] == "129", "QOR_REPORT_SPAN: slot 2 totals 1.29");

            host.AddItem("Forgotten", new long?[] { 100 });
            host.ResetItems();
            Records empty = host.SignSale(SaleMoment, "pos1");
            Expect(empty["ITL"] == "", "QOR_RESET_ITEMS empties the item list");

            Expect(host.Deactivate() == 259, "QOR_DEACTIVATE answers RC_NOT_AVAILABLE");

            try {
                host.AddItem("Bread", new long?[] { 350 });
                host.SignSale(SaleMoment, " ");
                Expect(false, "a sale without text is refused");
            } catch (VelmoraException failure) {
                Expect(failure.Code == 263 && failure.Name == "RC_MISSING_TEXT" && failure.SaleCounted == false,
                       "a sale without text: 263, and C5 shows it was not counted");
            }

            Records activation = host.Activate(new DateTime(2024, 6, 1, 8, 15, 0), "ABC123");
            Expect(activation["C0"] == "04" && activation["D2"] == "20240601" && activation["D3"] == "815",
                   "QOR_ACTIVATE: date and time of the activation");
            Expect(host.Information()["CD"] == "06/2024", "the module keeps the month of its activation");

            try {
                host.LoadDriver("/nonexistent/driver");
                Expect(false, "a missing driver is refused");
            } catch (VelmoraException failure) {
                Expect(failure.Code == 258 && failure.Name == "RC_DRIVER_LOAD_FAILED", "LOAD_INTERFACE of a missing driver: 258");
            }
            Expect(host.Information()["C0"] == "01", "the earlier driver stays in use");

            host.SetOutputSize(16);
            try {
                host.Information();
                Expect(false, "a 16-byte buffer is too small");
            } catch (VelmoraException failure) {
                Expect(failure.Code == 260, "SET_OUTPUT_SIZE(16): QOR_INFORMATION answers 260");
            }
            host.SetOutputSize(VelmoraHost.DefaultOutputSize);
        }
    }
}
