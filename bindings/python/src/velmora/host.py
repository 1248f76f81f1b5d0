"""VELMORA loaded with ctypes, its exports wrapped in typed calls."""

from __future__ import annotations

import base64
import ctypes
import datetime as _dt
import os
import platform
import threading
from decimal import Decimal, InvalidOperation
from typing import Dict, Optional, Sequence, Tuple, Union

from . import errors
from .records import BookedMonths, Information, Record, RecordFormatError, Report, Sale, split_records

# Text arguments: the library takes 8-bit texts in the system's ANSI code page.
DEFAULT_ENCODING = "mbcs" if os.name == "nt" else "utf-8"
LIBRARY_FILE_NAME = "VELMORA.dll" if os.name == "nt" else "libvelmora.so"

# The largest output of every export but a sale and a certificate is below 2 KiB; 128 KiB
# also hold any certificate whose DER header states its length in two bytes (at most 65 539
# bytes, whose record needs 87 394) and a sale of up to 968 items with every field full.
DEFAULT_OUTPUT_SIZE = 128 * 1024
# A sale's records take at most 1939 bytes plus its item list in Base64; one QOR_ADD_ITEM
# appends at most 100 bytes to the item list.
SALE_FIXED_BYTES = 1939
ITEM_MAX_BYTES = 100

Number = Union[int, Decimal, float, str]
Moment = Union[_dt.datetime, Sequence[Union[str, int]]]


def sale_output_size(item_list_bytes: int) -> int:
    """The buffer a sale needs for an item list of that many bytes (terminating zero included)."""
    return SALE_FIXED_BYTES + 4 * ((item_list_bytes + 2) // 3)


def _decimal(value: Number, what: str) -> Decimal:
    if isinstance(value, bool) or not isinstance(value, (int, Decimal, float, str)):
        raise TypeError(f"{what} must be a number, not {type(value).__name__}")
    try:
        number = Decimal(str(value)) if isinstance(value, float) else Decimal(value)
    except InvalidOperation:
        raise ValueError(f"{what} {value!r} is not a number") from None
    if not number.is_finite():
        raise ValueError(f"{what} {value!r} is not a finite number")
    return number


def number_text(value: Decimal) -> str:
    """A number as the library reads it in every locale: digits and, for a fraction, a
    decimal exponent instead of a separator (7.5 is "75E-1"; "7.5" is refused under a
    decimal-comma locale)."""
    if value == value.to_integral_value():
        return str(int(value))
    sign, digits, exponent = value.normalize().as_tuple()
    return ("-" if sign else "") + "".join(map(str, digits)) + f"E{exponent}"


def percent_to_hundredths(percent: Number) -> str:
    """A VAT rate in percent as QOR_SET_USS takes it: 20 -> "2000", 7.7 -> "770"."""
    return number_text(_decimal(percent, "rate") * 100)


def _flag(value: bool) -> bytes:
    return b"Y" if value else b"N"


def sale_counted(before: Information, after: Optional[Information], shared_reader: bool = False) -> Optional[bool]:
    """Whether the module counted a failed sale, from its counter C5 read before the sale and
    again after the failure (after: None when that read failed): unchanged is False, one higher
    is True, anything else None (unknown). Only the emulator's C5 (version "QORSIM...") is
    known to count sales: any other module gives None. shared_reader: other programs may use
    the module between the two reads, so one higher may be theirs (None)."""
    if not before.c2.startswith("QORSIM") or after is None or after.c2 != before.c2:
        return None
    if after.c5 == before.c5:
        return False
    if after.c5 == before.c5 + 1 and not shared_reader:
        return True
    return None


def shares_the_reader(driver: str, shared_setting: Optional[str]) -> bool:
    """Whether other programs may use the module through the reader: the driver is velmora_pcsc
    (its name as given to load_driver, a folder may come first) and VELMORA_PCSC_SHARED is "1"."""
    return shared_setting == "1" and errors.is_velmora_pcsc(driver)


class _Shared:
    """State that goes with one loaded library (every Velmora on the same file shares it)."""

    def __init__(self) -> None:
        self.lock = threading.RLock()
        self.output_size = 0
        self.items_since_reset = 0
        self.driver = ""


_shared_by_handle: Dict[int, _Shared] = {}
_shared_guard = threading.Lock()

_TEXT = ctypes.c_char_p
_OUT = ctypes.c_char_p
_VALUE = ctypes.c_int32
PROTOTYPES = {
    "QOR_DEACTIVATE": [_VALUE] * 5 + [_OUT],
    "QOR_ACTIVATE": [_TEXT] * 6 + [_OUT],
    "QOR_REPORT_SPAN": [_TEXT] * 7 + [_OUT],
    "QOR_REPORT": [_TEXT] * 6 + [_OUT],
    "QOR_CERTIFICATE": [_OUT],
    "QOR_RESET_ITEMS": [],
    "QOR_TRANSACTION": [_TEXT] * 8 + [_OUT],
    "QOR_SET_USS": [_TEXT] * 7,
    "QOR_ADD_ITEM": [_TEXT] * 13,
    "QOR_BOOKED_MONTHS": [_OUT],
    "QOR_INFORMATION": [_OUT],
    "SET_DEBUG_MODE": [_VALUE],
    "SET_APPL_HANDLE": [_VALUE],
    "HW_TYPE": [_VALUE],
    "HW_SW_VERSION": [_VALUE],
    "LOAD_INTERFACE": [_TEXT],
    "SET_OUTPUT_SIZE": [ctypes.c_uint32],
}


def stdcall_unavailable(os_name: str, machine: str, pointer_bytes: int) -> bool:
    """Whether ctypes cannot call the library's exports here: they are stdcall on 32-bit x86,
    and ctypes knows stdcall (WinDLL) only on Windows."""
    x86 = machine.lower() in ("i386", "i486", "i586", "i686", "x86", "x86_64", "amd64")
    return os_name != "nt" and pointer_bytes == 4 and x86


class UnsupportedPlatform(OSError):
    """The binding cannot call the library on this platform."""


def _this_platform() -> Tuple[str, str, int]:
    return os.name, platform.machine(), ctypes.sizeof(ctypes.c_void_p)


def load_library(path: Optional[Union[str, os.PathLike]] = None) -> ctypes.CDLL:
    """Loads VELMORA: the path given, else $VELMORA_LIBRARY, else the system's search for
    VELMORA.dll (libvelmora.so). The exports are stdcall: WinDLL on Windows (the 32-bit DLL
    needs it), CDLL on 64-bit Linux, where stdcall is the platform's one convention. On 32-bit
    x86 Linux the exports are stdcall too, which ctypes cannot call: it refuses there."""
    if stdcall_unavailable(*_this_platform()):
        raise UnsupportedPlatform(
            "velmora: the library's exports are stdcall on 32-bit x86 Linux, and ctypes calls stdcall functions "
            "only on Windows: use a 64-bit Python with the 64-bit library")
    name = os.fspath(path) if path is not None else os.environ.get("VELMORA_LIBRARY") or LIBRARY_FILE_NAME
    loader = ctypes.WinDLL if os.name == "nt" else ctypes.CDLL  # type: ignore[attr-defined]
    library = loader(name)
    for export, argtypes in PROTOTYPES.items():
        function = getattr(library, export)
        function.argtypes = argtypes
        function.restype = ctypes.c_int32
    return library


class Velmora:
    """One host's view of the library. Every call goes through one lock per loaded library,
    which a host also holds while it builds a sale on several threads:

        with velmora.lock:
            velmora.add_item(...)
            sale = velmora.sign_sale(...)
    """

    def __init__(self, path: Optional[Union[str, os.PathLike]] = None, *,
                 output_size: int = DEFAULT_OUTPUT_SIZE, encoding: str = DEFAULT_ENCODING):
        self.library = load_library(path)
        self.encoding = encoding
        with _shared_guard:
            self._shared = _shared_by_handle.setdefault(self.library._handle, _Shared())
        self.lock = self._shared.lock
        self.set_output_size(output_size)

    # --- plumbing ---------------------------------------------------------------------------

    def _text(self, value: Union[str, bytes, None]) -> Optional[bytes]:
        if value is None or isinstance(value, bytes):
            return value
        return str(value).encode(self.encoding)

    def _moment(self, when: Moment) -> Tuple[bytes, ...]:
        if isinstance(when, _dt.datetime):
            parts = (f"{when.year:04d}", f"{when.month:02d}", f"{when.day:02d}", f"{when.hour:02d}",
                     f"{when.minute:02d}")
        else:
            parts = tuple(str(part) for part in when)
            if len(parts) != 5:
                raise ValueError("a moment is a datetime or five texts: year, month, day, hour, minute")
        return tuple(part.encode("ascii") for part in parts)

    def _check(self, export: str, code: int, records: Sequence[Record] = ()) -> None:
        if code != 0:
            raise errors.error_for(code, export, records, self._shared.driver)

    def _card_operation(self, export: str, *arguments, minimum_size: int = 0) -> Tuple[Record, ...]:
        with self.lock:
            if self._shared.output_size < minimum_size:
                self.set_output_size(minimum_size)
            size = self._shared.output_size
            buffer = ctypes.create_string_buffer(max(size, 1))
            code = getattr(self.library, export)(*arguments, buffer)
            records = split_records(buffer.value, self.encoding) if size > 0 else ()
            self._check(export, code, records)
            return records

    # --- buffer -------------------------------------------------------------------------------

    @property
    def output_size(self) -> int:
        return self._shared.output_size

    def set_output_size(self, size: int) -> None:
        """SET_OUTPUT_SIZE: the binding passes buffers of exactly this size from now on. A sale
        grows it when its items need more."""
        if not 0 <= size <= 0xFFFFFFFF:
            raise ValueError("the output size is a 32-bit unsigned number")
        with self.lock:
            self._check("SET_OUTPUT_SIZE", self.library.SET_OUTPUT_SIZE(size))
            self._shared.output_size = size

    # --- driver -------------------------------------------------------------------------------

    def load_driver(self, name: Union[str, os.PathLike]) -> None:
        """LOAD_INTERFACE: loads the reader driver name + ".so" (".dll" on Windows) by the
        system's search; give a path without the extension."""
        with self.lock:
            self._check("LOAD_INTERFACE", self.library.LOAD_INTERFACE(self._text(os.fspath(name))))
            self._shared.driver = os.fspath(name)

    def driver_software_version(self, value: int = 0) -> int:
        """HW_SW_VERSION: the driver's SW_VERSION result, unchanged (259 without one)."""
        with self.lock:
            return self.library.HW_SW_VERSION(value)

    def hardware_type(self, value: int = 0) -> int:
        """HW_TYPE: the driver's HW_VERSION result, unchanged (259 without one)."""
        with self.lock:
            return self.library.HW_TYPE(value)

    def set_debug_mode(self, value: int) -> int:
        with self.lock:
            return self.library.SET_DEBUG_MODE(value)

    def set_application_handle(self, value: int) -> int:
        with self.lock:
            return self.library.SET_APPL_HANDLE(value)

    # --- module information -------------------------------------------------------------------

    def information(self) -> Information:
        return Information.from_records(self._card_operation("QOR_INFORMATION"))

    def booked_months(self) -> BookedMonths:
        return BookedMonths.from_records(self._card_operation("QOR_BOOKED_MONTHS"))

    def certificate(self) -> bytes:
        """The module's certificate, DER bytes."""
        records = self._card_operation("QOR_CERTIFICATE")
        return base64.b64decode(dict(records).get("CRT", ""))

    # --- a sale -------------------------------------------------------------------------------

    def set_rates(self, *percent: Number, net: bool = False) -> None:
        """QOR_SET_USS with up to six VAT rates in percent (missing slots 0); the library takes
        hundredths of a percent, and the binding converts. net: amounts are net, VAT on top.
        Also empties the item list."""
        if len(percent) > 6:
            raise ValueError("at most six rates (slots 1 to 6)")
        texts = [percent_to_hundredths(rate).encode("ascii") for rate in percent]
        texts += [b"0"] * (6 - len(texts))
        with self.lock:
            self._check("QOR_SET_USS", self.library.QOR_SET_USS(*texts, _flag(net)))
            self._shared.items_since_reset = 0

    def reset_items(self) -> None:
        """QOR_RESET_ITEMS: empties the item list and the totals."""
        with self.lock:
            self.library.QOR_RESET_ITEMS()
            self._shared.items_since_reset = 0

    def add_item(self, text: Union[str, bytes] = "", *, quantity: Optional[Number] = None,
                 short_text: Union[str, bytes] = "", flag_aa: bool = False, flag_ab: bool = False,
                 amount1: Optional[int] = None, amount2: Optional[int] = None,
                 amount3: Optional[int] = None, amount4: Optional[int] = None,
                 amount5: Optional[int] = None, amount6: Optional[int] = None,
                 amount7: Optional[int] = None, amount8: Optional[int] = None) -> None:
        """QOR_ADD_ITEM. Amounts are whole cents: amount1..amount6 for the six VAT rates in
        set_rates' order, amount7 for slot 7 (any amount7, 0 included, marks the item),
        amount8 for slot 8; None leaves a slot out. quantity: None for 1."""
        amounts = (amount1, amount2, amount3, amount4, amount5, amount6, amount7, amount8)
        amount_texts = []
        for slot, amount in enumerate(amounts, start=1):
            if amount is not None and (isinstance(amount, bool) or not isinstance(amount, int)):
                raise TypeError(f"amount{slot} is a whole number of cents, not {type(amount).__name__}")
            amount_texts.append(b"" if amount is None else str(amount).encode("ascii"))
        quantity_text = b"" if quantity is None else number_text(_decimal(quantity, "quantity")).encode("ascii")
        arguments = [quantity_text, self._text(short_text), self._text(text), _flag(flag_aa), _flag(flag_ab)]
        with self.lock:
            # A failed call may still leave part of the item in the list: count every call.
            self._shared.items_since_reset += 1
            self._check("QOR_ADD_ITEM", self.library.QOR_ADD_ITEM(*arguments, *amount_texts))

    def sign_sale(self, when: Moment, text: Union[str, bytes], *, flag_c9: bool = False,
                  flag_ca: bool = False) -> Sale:
        """QOR_TRANSACTION: the module signs the items added since the last reset. The items
        are consumed whatever the result.

        Reads the module's counter C5 first (QOR_INFORMATION) and, after any failure of the
        signing, again: the exception's sale_counted then says whether the module counted the
        sale (True: do not sign it again, its signature is lost), did not (False: add the items
        again and sign), or whether that is unknown (None); the result code never decides, as a
        driver's result may equal one of the library's codes after the module signed. When the
        first read fails, nothing is sent for signing and its exception (QOR_INFORMATION) is
        raised with sale_counted False."""
        with self.lock:
            needed = sale_output_size(ITEM_MAX_BYTES * self._shared.items_since_reset)
            self._shared.items_since_reset = 0
            try:
                before = self.information()
            except (errors.VelmoraError, RecordFormatError) as failure:
                self.library.QOR_RESET_ITEMS()  # as a transaction would: the items are consumed
                if isinstance(failure, errors.VelmoraError):
                    failure.sale_counted, failure.sale_may_be_counted = False, False
                raise
            try:
                records = self._card_operation("QOR_TRANSACTION", *self._moment(when), self._text(text),
                                               _flag(flag_c9), _flag(flag_ca), minimum_size=needed)
            except errors.VelmoraError as failure:
                try:
                    after: Optional[Information] = self.information()
                except (errors.VelmoraError, RecordFormatError):
                    after = None
                shared = shares_the_reader(self._shared.driver, os.environ.get("VELMORA_PCSC_SHARED"))
                failure.counter_before = before.c5
                failure.counter_after = after.c5 if after is not None else None
                failure.sale_counted = sale_counted(before, after, shared)
                failure.sale_may_be_counted = failure.sale_counted is not False
                raise
        return Sale.from_records(records)

    # --- reports ------------------------------------------------------------------------------

    def report(self, when: Moment, *, copies: bool = False) -> Report:
        """QOR_REPORT; copies adds the request and the answer (REQ, RES). Each report takes the
        module's next report number: a lost answer cannot be asked for again."""
        return Report.from_records(self._card_operation("QOR_REPORT", *self._moment(when), _flag(copies)))

    def report_span(self, when: Moment, d0: str, d1: str) -> Report:
        """QOR_REPORT_SPAN with two values of six hex digits, sent unchanged."""
        return Report.from_records(
            self._card_operation("QOR_REPORT_SPAN", *self._moment(when), self._text(d0), self._text(d1)))

    def activate(self, when: Moment, code: str) -> Report:
        """QOR_ACTIVATE with a six-character code; the answer carries the totals of the period
        it closes."""
        return Report.from_records(self._card_operation("QOR_ACTIVATE", *self._moment(when), self._text(code)))

    def deactivate(self) -> None:
        """QOR_DEACTIVATE: does nothing; always raises NotAvailable (259)."""
        self._card_operation("QOR_DEACTIVATE", 0, 0, 0, 0, 0)


__all__ = ["Velmora", "load_library", "stdcall_unavailable", "UnsupportedPlatform", "percent_to_hundredths",
           "number_text", "sale_output_size", "sale_counted", "shares_the_reader",
           "DEFAULT_OUTPUT_SIZE", "DEFAULT_ENCODING", "LIBRARY_FILE_NAME"]
