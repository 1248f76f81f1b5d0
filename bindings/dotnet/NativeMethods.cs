// The exports of VELMORA as P/Invoke declarations, in the order of their ordinals (a test holds
// them to the project's interface table, interface/velmora_interface.json). Every export is
// stdcall with 32-bit arguments and an int result; texts are 8-bit (CharSet.Ansi: the ANSI code
// page on Windows, UTF-8 under mono on Linux); an output buffer is a byte[] whose size the host
// has told the library once with SET_OUTPUT_SIZE.
//
// "VELMORA" is VELMORA.dll on Windows; under mono on Linux VelmoraSample.exe.config maps it to
// libvelmora.so (see README.md).
using System.Runtime.InteropServices;

namespace Velmora
{
    public static class NativeMethods
    {
        const string Library = "VELMORA";
        const CallingConvention Convention = CallingConvention.StdCall;

        [DllImport(Library, EntryPoint = "QOR_DEACTIVATE", CallingConvention = Convention)]
        public static extern int QOR_DEACTIVATE(int value1, int value2, int value3, int value4, int value5,
                                                [In, Out] byte[] output);

        [DllImport(Library, EntryPoint = "QOR_ACTIVATE", CallingConvention = Convention, CharSet = CharSet.Ansi)]
        public static extern int QOR_ACTIVATE(string year, string month, string day, string hour, string minute,
                                              string code, [In, Out] byte[] output);

        [DllImport(Library, EntryPoint = "QOR_REPORT_SPAN", CallingConvention = Convention, CharSet = CharSet.Ansi)]
        public static extern int QOR_REPORT_SPAN(string year, string month, string day, string hour, string minute,
                                                 string d0, string d1, [In, Out] byte[] output);

        [DllImport(Library, EntryPoint = "QOR_REPORT", CallingConvention = Convention, CharSet = CharSet.Ansi)]
        public static extern int QOR_REPORT(string year, string month, string day, string hour, string minute,
                                            string copyFlag, [In, Out] byte[] output);

        [DllImport(Library, EntryPoint = "QOR_CERTIFICATE", CallingConvention = Convention)]
        public static extern int QOR_CERTIFICATE([In, Out] byte[] output);

        [DllImport(Library, EntryPoint = "QOR_RESET_ITEMS", CallingConvention = Convention)]
        public static extern int QOR_RESET_ITEMS();

        [DllImport(Library, EntryPoint = "QOR_TRANSACTION", CallingConvention = Convention, CharSet = CharSet.Ansi)]
        public static extern int QOR_TRANSACTION(string year, string month, string day, string hour, string minute,
                                                 string text, string flagC9, string flagCA, [In, Out] byte[] output);

        [DllImport(Library, EntryPoint = "QOR_SET_USS", CallingConvention = Convention, CharSet = CharSet.Ansi)]
        public static extern int QOR_SET_USS(string rate1, string rate2, string rate3, string rate4, string rate5,
                                             string rate6, string net);

        [DllImport(Library, EntryPoint = "QOR_ADD_ITEM", CallingConvention = Convention, CharSet = CharSet.Ansi)]
        public static extern int QOR_ADD_ITEM(string quantity, string shortText, string text, string flagAA,
                                              string flagAB, string amount1, string amount2, string amount3,
                                              string amount4, string amount5, string amount6, string amount7,
                                              string amount8);

        [DllImport(Library, EntryPoint = "QOR_BOOKED_MONTHS", CallingConvention = Convention)]
        public static extern int QOR_BOOKED_MONTHS([In, Out] byte[] output);

        [DllImport(Library, EntryPoint = "QOR_INFORMATION", CallingConvention = Convention)]
        public static extern int QOR_INFORMATION([In, Out] byte[] output);

        [DllImport(Library, EntryPoint = "SET_DEBUG_MODE", CallingConvention = Convention)]
        public static extern int SET_DEBUG_MODE(int value);

        [DllImport(Library, EntryPoint = "SET_APPL_HANDLE", CallingConvention = Convention)]
        public static extern int SET_APPL_HANDLE(int value);

        [DllImport(Library, EntryPoint = "HW_TYPE", CallingConvention = Convention)]
        public static extern int HW_TYPE(int value);

        [DllImport(Library, EntryPoint = "HW_SW_VERSION", CallingConvention = Convention)]
        public static extern int HW_SW_VERSION(int value);

        [DllImport(Library, EntryPoint = "LOAD_INTERFACE", CallingConvention = Convention, CharSet = CharSet.Ansi)]
        public static extern int LOAD_INTERFACE(string name);

        [DllImport(Library, EntryPoint = "SET_OUTPUT_SIZE", CallingConvention = Convention)]
        public static extern int SET_OUTPUT_SIZE(uint capacity);
    }
}
