// The PC/SC results by name and meaning, as the velmora_pcsc reader driver passes them on: a
// negative result is the PC/SC code as a signed 32-bit number (SCARD_E_NO_SERVICE, 0x8010001D,
// is -2146435043). A copy of the drivers' table in the project (drivers/pcsc_result_names.h);
// a test holds the two equal.
namespace Velmora
{
    public sealed class PcscResult
    {
        public readonly uint Code;
        public readonly string Name, Meaning;

        public PcscResult(uint code, string name, string meaning)
        {
            Code = code;
            Name = name;
            Meaning = meaning;
        }

        static readonly PcscResult[] All = {
            new PcscResult(0x00000000u, "SCARD_S_SUCCESS", "success"),
            new PcscResult(0x80100001u, "SCARD_F_INTERNAL_ERROR", "an internal error of the PC/SC service"),
            new PcscResult(0x80100002u, "SCARD_E_CANCELLED", "the operation was cancelled"),
            new PcscResult(0x80100003u, "SCARD_E_INVALID_HANDLE",
                           "the connection to the card or the service is no longer valid"),
            new PcscResult(0x80100004u, "SCARD_E_INVALID_PARAMETER", "a parameter was refused by the PC/SC service"),
            new PcscResult(0x80100005u, "SCARD_E_INVALID_TARGET", "the PC/SC service found an invalid target"),
            new PcscResult(0x80100006u, "SCARD_E_NO_MEMORY", "the PC/SC service ran out of memory"),
            new PcscResult(0x80100007u, "SCARD_F_WAITED_TOO_LONG", "the PC/SC service waited too long"),
            new PcscResult(0x80100008u, "SCARD_E_INSUFFICIENT_BUFFER", "the answer does not fit the buffer given"),
            new PcscResult(0x80100009u, "SCARD_E_UNKNOWN_READER", "the reader is not known to the PC/SC service"),
            new PcscResult(0x8010000Au, "SCARD_E_TIMEOUT", "the operation timed out"),
            new PcscResult(0x8010000Bu, "SCARD_E_SHARING_VIOLATION", "another program is using the card"),
            new PcscResult(0x8010000Cu, "SCARD_E_NO_SMARTCARD", "no card in the reader"),
            new PcscResult(0x8010000Du, "SCARD_E_UNKNOWN_CARD", "the card is not known"),
            new PcscResult(0x8010000Eu, "SCARD_E_CANT_DISPOSE", "the card cannot be disposed of as asked"),
            new PcscResult(0x8010000Fu, "SCARD_E_PROTO_MISMATCH", "the card speaks none of the protocols asked for"),
            new PcscResult(0x80100010u, "SCARD_E_NOT_READY", "the reader or the card is not ready"),
            new PcscResult(0x80100011u, "SCARD_E_INVALID_VALUE", "a value was refused by the PC/SC service"),
            new PcscResult(0x80100012u, "SCARD_E_SYSTEM_CANCELLED", "the system cancelled the operation"),
            new PcscResult(0x80100013u, "SCARD_F_COMM_ERROR", "the PC/SC service could not be reached"),
            new PcscResult(0x80100014u, "SCARD_F_UNKNOWN_ERROR", "an unknown error of the PC/SC service"),
            new PcscResult(0x80100015u, "SCARD_E_INVALID_ATR", "the card's answer to reset is not valid"),
            new PcscResult(0x80100016u, "SCARD_E_NOT_TRANSACTED", "the command could not be exchanged with the card"),
            new PcscResult(0x80100017u, "SCARD_E_READER_UNAVAILABLE", "the reader is gone or cannot be used"),
            new PcscResult(0x80100018u, "SCARD_P_SHUTDOWN", "the PC/SC service is shutting down"),
            new PcscResult(0x80100019u, "SCARD_E_PCI_TOO_SMALL", "the protocol control buffer is too small"),
            new PcscResult(0x8010001Au, "SCARD_E_READER_UNSUPPORTED", "the reader is not supported"),
            new PcscResult(0x8010001Bu, "SCARD_E_DUPLICATE_READER", "a reader of that name is there already"),
            new PcscResult(0x8010001Cu, "SCARD_E_CARD_UNSUPPORTED", "the card is not supported"),
            new PcscResult(0x8010001Du, "SCARD_E_NO_SERVICE", "the PC/SC service is not running"),
            new PcscResult(0x8010001Eu, "SCARD_E_SERVICE_STOPPED", "the PC/SC service stopped"),
            new PcscResult(0x8010001Fu, "SCARD_E_UNEXPECTED", "an unexpected PC/SC failure"),
            new PcscResult(0x80100020u, "SCARD_E_ICC_INSTALLATION", "no primary provider for the card"),
            new PcscResult(0x80100021u, "SCARD_E_ICC_CREATEORDER", "the requested order of creation is not supported"),
            new PcscResult(0x80100023u, "SCARD_E_DIR_NOT_FOUND", "the folder is not on the card"),
            new PcscResult(0x80100024u, "SCARD_E_FILE_NOT_FOUND", "the file is not on the card"),
            new PcscResult(0x80100025u, "SCARD_E_NO_DIR", "not a valid folder of the card"),
            new PcscResult(0x80100026u, "SCARD_E_NO_FILE", "not a valid file of the card"),
            new PcscResult(0x80100027u, "SCARD_E_NO_ACCESS", "access to the file is denied"),
            new PcscResult(0x80100028u, "SCARD_E_WRITE_TOO_MANY", "the card cannot take that much data"),
            new PcscResult(0x80100029u, "SCARD_E_BAD_SEEK", "the file position could not be set"),
            new PcscResult(0x8010002Au, "SCARD_E_INVALID_CHV", "the PIN is wrong"),
            new PcscResult(0x8010002Bu, "SCARD_E_UNKNOWN_RES_MNG", "an unknown resource manager error"),
            new PcscResult(0x8010002Cu, "SCARD_E_NO_SUCH_CERTIFICATE", "the certificate does not exist"),
            new PcscResult(0x8010002Du, "SCARD_E_CERTIFICATE_UNAVAILABLE", "the certificate cannot be had"),
            new PcscResult(0x8010002Eu, "SCARD_E_NO_READERS_AVAILABLE", "no reader is attached"),
            new PcscResult(0x8010002Fu, "SCARD_E_COMM_DATA_LOST", "data were lost on the way to or from the card"),
            new PcscResult(0x80100030u, "SCARD_E_NO_KEY_CONTAINER", "the key container does not exist"),
            new PcscResult(0x80100031u, "SCARD_E_SERVER_TOO_BUSY", "the PC/SC service is too busy"),
            new PcscResult(0x80100065u, "SCARD_W_UNSUPPORTED_CARD", "the card does not answer as a supported card"),
            new PcscResult(0x80100066u, "SCARD_W_UNRESPONSIVE_CARD", "the card does not answer"),
            new PcscResult(0x80100067u, "SCARD_W_UNPOWERED_CARD", "the card has no power"),
            new PcscResult(0x80100068u, "SCARD_W_RESET_CARD", "the card was reset"),
            new PcscResult(0x80100069u, "SCARD_W_REMOVED_CARD", "the card was removed"),
        };

        // The entry of a result as the host got it, or null when the table names none.
        public static PcscResult Find(int result)
        {
            foreach (PcscResult entry in All) {
                if (entry.Code == unchecked((uint)result)) return entry;
            }
            return null;
        }
    }
}
