"""The PC/SC results by name and meaning, as the velmora_pcsc reader driver passes them on: a
negative result is the PC/SC code as a signed 32-bit number (SCARD_E_NO_SERVICE, 0x8010001D, is
-2146435043). A copy of the drivers' table in the project (drivers/pcsc_result_names.h); a test
holds the two equal."""

from typing import Optional, Tuple

PCSC_RESULTS: Tuple[Tuple[int, str, str], ...] = (
    (0x00000000, "SCARD_S_SUCCESS", "success"),
    (0x80100001, "SCARD_F_INTERNAL_ERROR", "an internal error of the PC/SC service"),
    (0x80100002, "SCARD_E_CANCELLED", "the operation was cancelled"),
    (0x80100003, "SCARD_E_INVALID_HANDLE", "the connection to the card or the service is no longer valid"),
    (0x80100004, "SCARD_E_INVALID_PARAMETER", "a parameter was refused by the PC/SC service"),
    (0x80100005, "SCARD_E_INVALID_TARGET", "the PC/SC service found an invalid target"),
    (0x80100006, "SCARD_E_NO_MEMORY", "the PC/SC service ran out of memory"),
    (0x80100007, "SCARD_F_WAITED_TOO_LONG", "the PC/SC service waited too long"),
    (0x80100008, "SCARD_E_INSUFFICIENT_BUFFER", "the answer does not fit the buffer given"),
    (0x80100009, "SCARD_E_UNKNOWN_READER", "the reader is not known to the PC/SC service"),
    (0x8010000A, "SCARD_E_TIMEOUT", "the operation timed out"),
    (0x8010000B, "SCARD_E_SHARING_VIOLATION", "another program is using the card"),
    (0x8010000C, "SCARD_E_NO_SMARTCARD", "no card in the reader"),
    (0x8010000D, "SCARD_E_UNKNOWN_CARD", "the card is not known"),
    (0x8010000E, "SCARD_E_CANT_DISPOSE", "the card cannot be disposed of as asked"),
    (0x8010000F, "SCARD_E_PROTO_MISMATCH", "the card speaks none of the protocols asked for"),
    (0x80100010, "SCARD_E_NOT_READY", "the reader or the card is not ready"),
    (0x80100011, "SCARD_E_INVALID_VALUE", "a value was refused by the PC/SC service"),
    (0x80100012, "SCARD_E_SYSTEM_CANCELLED", "the system cancelled the operation"),
    (0x80100013, "SCARD_F_COMM_ERROR", "the PC/SC service could not be reached"),
    (0x80100014, "SCARD_F_UNKNOWN_ERROR", "an unknown error of the PC/SC service"),
    (0x80100015, "SCARD_E_INVALID_ATR", "the card's answer to reset is not valid"),
    (0x80100016, "SCARD_E_NOT_TRANSACTED", "the command could not be exchanged with the card"),
    (0x80100017, "SCARD_E_READER_UNAVAILABLE", "the reader is gone or cannot be used"),
    (0x80100018, "SCARD_P_SHUTDOWN", "the PC/SC service is shutting down"),
    (0x80100019, "SCARD_E_PCI_TOO_SMALL", "the protocol control buffer is too small"),
    (0x8010001A, "SCARD_E_READER_UNSUPPORTED", "the reader is not supported"),
    (0x8010001B, "SCARD_E_DUPLICATE_READER", "a reader of that name is there already"),
    (0x8010001C, "SCARD_E_CARD_UNSUPPORTED", "the card is not supported"),
    (0x8010001D, "SCARD_E_NO_SERVICE", "the PC/SC service is not running"),
    (0x8010001E, "SCARD_E_SERVICE_STOPPED", "the PC/SC service stopped"),
    (0x8010001F, "SCARD_E_UNEXPECTED", "an unexpected PC/SC failure"),
    (0x80100020, "SCARD_E_ICC_INSTALLATION", "no primary provider for the card"),
    (0x80100021, "SCARD_E_ICC_CREATEORDER", "the requested order of creation is not supported"),
    (0x80100023, "SCARD_E_DIR_NOT_FOUND", "the folder is not on the card"),
    (0x80100024, "SCARD_E_FILE_NOT_FOUND", "the file is not on the card"),
    (0x80100025, "SCARD_E_NO_DIR", "not a valid folder of the card"),
    (0x80100026, "SCARD_E_NO_FILE", "not a valid file of the card"),
    (0x80100027, "SCARD_E_NO_ACCESS", "access to the file is denied"),
    (0x80100028, "SCARD_E_WRITE_TOO_MANY", "the card cannot take that much data"),
    (0x80100029, "SCARD_E_BAD_SEEK", "the file position could not be set"),
    (0x8010002A, "SCARD_E_INVALID_CHV", "the PIN is wrong"),
    (0x8010002B, "SCARD_E_UNKNOWN_RES_MNG", "an unknown resource manager error"),
    (0x8010002C, "SCARD_E_NO_SUCH_CERTIFICATE", "the certificate does not exist"),
    (0x8010002D, "SCARD_E_CERTIFICATE_UNAVAILABLE", "the certificate cannot be had"),
    (0x8010002E, "SCARD_E_NO_READERS_AVAILABLE", "no reader is attached"),
    (0x8010002F, "SCARD_E_COMM_DATA_LOST", "data were lost on the way to or from the card"),
    (0x80100030, "SCARD_E_NO_KEY_CONTAINER", "the key container does not exist"),
    (0x80100031, "SCARD_E_SERVER_TOO_BUSY", "the PC/SC service is too busy"),
    (0x80100065, "SCARD_W_UNSUPPORTED_CARD", "the card does not answer as a supported card"),
    (0x80100066, "SCARD_W_UNRESPONSIVE_CARD", "the card does not answer"),
    (0x80100067, "SCARD_W_UNPOWERED_CARD", "the card has no power"),
    (0x80100068, "SCARD_W_RESET_CARD", "the card was reset"),
    (0x80100069, "SCARD_W_REMOVED_CARD", "the card was removed"),
)

_BY_CODE = {code: (name, meaning) for code, name, meaning in PCSC_RESULTS}


def pcsc_result(code: int) -> Optional[Tuple[str, str]]:
    """(name, meaning) of a PC/SC result as the host got it (a signed 32-bit number), or None."""
    return _BY_CODE.get(code & 0xFFFFFFFF)
