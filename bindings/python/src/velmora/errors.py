"""Result codes of VELMORA as exceptions: one class per code of the library, one per card
result the library reacts to (3, 4), and DriverError for any other code a driver returns.
Their names and meanings are those of the project's interface table
(interface/velmora_interface.json), which a test holds them to."""

from __future__ import annotations

import ntpath
from typing import Dict, Optional, Sequence, Tuple, Type

from .pcsc_results import pcsc_result

Record = Tuple[str, str]


def is_velmora_pcsc(driver: str) -> bool:
    """Whether the driver loaded is velmora_pcsc: its name without the folder, in any letter case
    (as given to load_driver, e.g. "/opt/pos/velmora_pcsc" or "C:\\POS\\Velmora_PCSC")."""
    return ntpath.basename(driver).lower() == "velmora_pcsc"


class VelmoraError(Exception):
    """A nonzero result of an export.

    code: the result code; name: its name (RC_... for the library's own codes); meaning: what
    it means; export: the export that returned it; records: the records the call left in the
    buffer (the library keeps the records made before a failure, except for a sale); driver:
    the reader driver loaded when it happened (as given to load_driver, "" before).
    """

    code: int = -1
    name: str = "DRIVER_RESULT"
    meaning: str = "a result of the reader driver"

    def __init__(self, code: int, export: str, records: Sequence[Record] = (), driver: str = ""):
        self.code = code
        self.export = export
        self.records: Tuple[Record, ...] = tuple(records)
        self.driver = driver
        # Set by Velmora.sign_sale from the module's counter C5, read before the sale and again
        # after the failure (never from the code): True counted, False not counted, None unknown.
        self.sale_counted: Optional[bool] = None
        self.counter_before: Optional[int] = None
        self.counter_after: Optional[int] = None  # None also when reading it again failed
        # Set by Velmora.sign_sale: False only when the module is known not to have counted it.
        self.sale_may_be_counted: Optional[bool] = None
        super().__init__(f"{export} returned {code}{self._description()}")

    def _description(self) -> str:
        return f" ({self.name}): {self.meaning}"


class DriverError(VelmoraError):
    """Any result the library passes through from the reader driver (START_CARD, CARD_APDU).
    From velmora_pcsc a negative result is a PC/SC code: pcsc_name and meaning name it, e.g.
    SCARD_E_NOT_TRANSACTED, "the command could not be exchanged with the card"."""

    def __init__(self, code: int, export: str, records: Sequence[Record] = (), driver: str = ""):
        self.pcsc_name: Optional[str] = None
        if code < 0 and is_velmora_pcsc(driver):
            named = pcsc_result(code)
            if named is not None:
                self.pcsc_name, self.meaning = named
            else:
                self.meaning = "a PC/SC error without a name in velmora's table"
        super().__init__(code, export, records, driver)

    def _description(self) -> str:
        if self.code < 0 and is_velmora_pcsc(self.driver):
            hex_code = f"0x{self.code & 0xFFFFFFFF:08X}"
            if self.pcsc_name is None:
                return f": {self.meaning} ({hex_code})"
            return f": {self.pcsc_name} ({hex_code}): {self.meaning}"
        return super()._description()

    @property
    def status_word(self) -> Optional[str]:
        """The card's status word when the driver returns one as its result (27264 is 6A80)."""
        if 0x6000 <= self.code <= 0x6FFF or 0x9000 <= self.code <= 0x9FFF:
            return f"{self.code:04X}"
        return None


class CardReset(DriverError):
    code, name = 3, "CARD_RESET"
    meaning = "the reader driver reports that the card was reset; the next operation starts it again"


class CardRemoved(DriverError):
    code, name = 4, "CARD_REMOVED"
    meaning = ("the reader driver reports that the card was removed, or that the module's answer was lost; the "
               "next operation starts the card again")


class DriverNotLoaded(VelmoraError):
    code, name = 257, "RC_DRIVER_NOT_LOADED"
    meaning = "no reader driver is loaded; load one with LOAD_INTERFACE first"


class DriverLoadFailed(VelmoraError):
    code, name = 258, "RC_DRIVER_LOAD_FAILED"
    meaning = ("the reader driver library could not be loaded; check its name (LOAD_INTERFACE adds the suffix) and "
               "that its own dependencies are there")


class NotAvailable(VelmoraError):
    code, name = 259, "RC_NOT_AVAILABLE"
    meaning = "the reader driver lacks the entry point this call needs"


class OutputBufferTooSmall(VelmoraError):
    code, name = 260, "RC_OUTPUT_BUFFER"
    meaning = "the output buffer is too small (or missing); raise it with SET_OUTPUT_SIZE"


class BadDate(VelmoraError):
    code, name = 261, "RC_BAD_DATE"
    meaning = "the date does not form eight digits (year with four digits, month, day)"


class BadClock(VelmoraError):
    code, name = 262, "RC_BAD_CLOCK"
    meaning = "the hour and minute do not form four digits"


class MissingText(VelmoraError):
    code, name = 263, "RC_MISSING_TEXT"
    meaning = "the transaction text is empty, or empty once the characters the module cannot take are removed"


class BadQuantity(VelmoraError):
    code, name = 264, "RC_BAD_QUANTITY"
    meaning = "an item quantity is too long (at most 16 characters) or out of range"


class BadResponse(VelmoraError):
    code, name = 265, "RC_BAD_RESPONSE"
    meaning = "the module's answer could not be decoded; check that the driver talks to a QOR module"


class ReentrantCall(VelmoraError):
    code, name = 266, "RC_REENTRANT_CALL"
    meaning = ("the library was called from inside one of its own calls (a reader driver calling back); nothing "
               "was done")


class BadRates(VelmoraError):
    code, name = 272, "RC_BAD_RATES"
    meaning = "a VAT rate is not a number (hundredths of a percent, in the locale's number format) or out of range"


class RatesNotSet(VelmoraError):
    code, name = 273, "RC_RATES_NOT_SET"
    meaning = "no VAT rates are set; call QOR_SET_USS successfully first"


class ConversionFailed(VelmoraError):
    code, name = 274, "RC_CONVERSION_FAILED"
    meaning = "an amount, quantity or request does not convert (amounts are whole numbers within 32 bits)"


class OutOfMemory(VelmoraError):
    code, name = 275, "RC_OUT_OF_MEMORY"
    meaning = "the library ran out of memory; nothing else is wrong: try again later"


ERROR_CLASSES: Dict[int, Type[VelmoraError]] = {
    cls.code: cls
    for cls in (
        CardReset, CardRemoved, DriverNotLoaded, DriverLoadFailed, NotAvailable, OutputBufferTooSmall,
        BadDate, BadClock, MissingText, BadQuantity, BadResponse, ReentrantCall, BadRates, RatesNotSet,
        ConversionFailed, OutOfMemory,
    )
}


def error_for(code: int, export: str, records: Sequence[Record] = (), driver: str = "") -> VelmoraError:
    """The exception for a nonzero result of an export; driver: the reader driver loaded (its
    name as given to load_driver), which names velmora_pcsc's PC/SC results."""
    return ERROR_CLASSES.get(code, DriverError)(code, export, records, driver)


def result_name(code: int) -> str:
    """RC_... for a library code, CARD_RESET or CARD_REMOVED, OK for 0, else DRIVER_RESULT."""
    if code == 0:
        return "RC_OK"
    cls = ERROR_CLASSES.get(code)
    return cls.name if cls is not None else DriverError.name
