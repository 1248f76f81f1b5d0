"""Result codes of VELMORA as exceptions: one class per code of the library, one per card
result the library reacts to (3, 4), and DriverError for any other code a driver returns."""

from __future__ import annotations

from typing import Dict, Optional, Sequence, Tuple, Type

Record = Tuple[str, str]


class VelmoraError(Exception):
    """A nonzero result of an export.

    code: the result code; name: its name (RC_... for the library's own codes);
    export: the export that returned it; records: the records the call left in the
    buffer (the library keeps the records made before a failure, except for a sale).
    """

    code: int = -1
    name: str = "DRIVER_RESULT"
    meaning: str = "a result of the reader driver"

    def __init__(self, code: int, export: str, records: Sequence[Record] = ()):
        self.code = code
        self.export = export
        self.records: Tuple[Record, ...] = tuple(records)
        # Set by Velmora.sign_sale from the module's counter C5, read before the sale and again
        # after the failure (never from the code): True counted, False not counted, None unknown.
        self.sale_counted: Optional[bool] = None
        self.counter_before: Optional[int] = None
        self.counter_after: Optional[int] = None  # None also when reading it again failed
        # Set by Velmora.sign_sale: False only when the module is known not to have counted it.
        self.sale_may_be_counted: Optional[bool] = None
        super().__init__(f"{export} returned {code} ({self.name}): {self.meaning}")


class DriverError(VelmoraError):
    """Any result the library passes through from the reader driver (START_CARD, CARD_APDU)."""

    @property
    def status_word(self) -> Optional[str]:
        """The card's status word when the driver returns one as its result (27264 is 6A80)."""
        if 0x6000 <= self.code <= 0x6FFF or 0x9000 <= self.code <= 0x9FFF:
            return f"{self.code:04X}"
        return None


class CardReset(DriverError):
    code, name, meaning = 3, "CARD_RESET", "the driver reports a reset card; the next operation starts it again"


class CardRemoved(DriverError):
    code, name, meaning = 4, "CARD_REMOVED", "the driver reports a removed card; the next operation starts it again"


class DriverNotLoaded(VelmoraError):
    code, name, meaning = 257, "RC_DRIVER_NOT_LOADED", "no reader driver loaded: call load_driver first"


class DriverLoadFailed(VelmoraError):
    code, name, meaning = 258, "RC_DRIVER_LOAD_FAILED", "the driver library could not be loaded"


class NotAvailable(VelmoraError):
    code, name, meaning = 259, "RC_NOT_AVAILABLE", "the driver lacks the entry point needed"


class OutputBufferTooSmall(VelmoraError):
    code, name, meaning = 260, "RC_OUTPUT_BUFFER", "the records do not fit the output buffer"


class BadDate(VelmoraError):
    code, name, meaning = 261, "RC_BAD_DATE", "the transaction date does not form eight digits"


class BadClock(VelmoraError):
    code, name, meaning = 262, "RC_BAD_CLOCK", "the transaction hour and minute do not form four digits"


class MissingText(VelmoraError):
    code, name, meaning = 263, "RC_MISSING_TEXT", "the transaction text is empty after filtering"


class BadQuantity(VelmoraError):
    code, name, meaning = 264, "RC_BAD_QUANTITY", "the item quantity is too long or out of range"


class BadResponse(VelmoraError):
    code, name, meaning = 265, "RC_BAD_RESPONSE", "the module's answer could not be decoded"


class ReentrantCall(VelmoraError):
    code, name, meaning = 266, "RC_REENTRANT_CALL", "called from inside the library (a driver calling back)"


class BadRates(VelmoraError):
    code, name, meaning = 272, "RC_BAD_RATES", "a VAT rate is not a number or out of range"


class RatesNotSet(VelmoraError):
    code, name, meaning = 273, "RC_RATES_NOT_SET", "sale before a successful set_rates"


class ConversionFailed(VelmoraError):
    code, name, meaning = 274, "RC_CONVERSION_FAILED", "an amount, quantity or request does not convert"


ERROR_CLASSES: Dict[int, Type[VelmoraError]] = {
    cls.code: cls
    for cls in (
        CardReset, CardRemoved, DriverNotLoaded, DriverLoadFailed, NotAvailable, OutputBufferTooSmall,
        BadDate, BadClock, MissingText, BadQuantity, BadResponse, ReentrantCall, BadRates, RatesNotSet,
        ConversionFailed,
    )
}

def error_for(code: int, export: str, records: Sequence[Record] = ()) -> VelmoraError:
    """The exception for a nonzero result of an export."""
    return ERROR_CLASSES.get(code, DriverError)(code, export, records)


def result_name(code: int) -> str:
    """RC_... for a library code, CARD_RESET or CARD_REMOVED, OK for 0, else DRIVER_RESULT."""
    if code == 0:
        return "RC_OK"
    cls = ERROR_CLASSES.get(code)
    return cls.name if cls is not None else DriverError.name
