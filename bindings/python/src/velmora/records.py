"""The records the exports return, parsed into typed values (docs/records.md tells every tag).

Nothing here talks to the library: these functions work on output texts and bytes, so a host
can also use them on records it stored.
"""

from __future__ import annotations

import base64
from dataclasses import dataclass, field
from decimal import Decimal
from typing import Dict, List, Optional, Sequence, Tuple, Union

Record = Tuple[str, str]


class RecordFormatError(ValueError):
    """A record value that is not in the form its tag has (a module's answer out of shape)."""

    def __init__(self, message: str, records: Sequence[Record] = ()):
        super().__init__(message)
        self.records = tuple(records)


# --- the output text --------------------------------------------------------------------


def split_records(output: bytes, encoding: str = "utf-8") -> Tuple[Record, ...]:
    """"tag;value\\n" records in order; a tag may come more than once. The value is
    everything after the first ";" (the library neither quotes nor escapes)."""
    records = []
    for line in output.split(b"\n")[:-1]:
        tag, _, value = line.partition(b";")
        records.append((tag.decode("ascii", "replace"), value.decode(encoding, "replace")))
    return tuple(records)


def first_value(records: Sequence[Record], tag: str) -> Optional[str]:
    for record_tag, value in records:
        if record_tag == tag:
            return value
    return None


# --- value forms --------------------------------------------------------------------------


def grouped_base32_bytes(text: str) -> bytes:
    """The bytes of a "C7" or "9E" value: Base32 with "-" after every fifth character."""
    return base64.b32decode(text.replace("-", ""))


def unpack_signed_amount(packed: bytes) -> int:
    """A signed packed-decimal amount (12 34 5C is 12345, 01 2D is -12)."""
    if not packed:
        raise ValueError("a packed amount needs at least one byte")
    digits = []
    for byte in packed:
        digits.append(byte >> 4)
        if (byte & 0x0F) not in (0x0C, 0x0D):
            digits.append(byte & 0x0F)
    if any(digit > 9 for digit in digits):
        raise ValueError(f"not a packed amount: {packed.hex()}")
    value = int("".join(map(str, digits)))
    return -value if packed[-1] & 0x0F == 0x0D else value


def tlv(data: bytes) -> List[Tuple[int, bytes]]:
    """Tag, length byte, value elements in order (request records, answers, item lists)."""
    elements = []
    position = 0
    while position < len(data):
        if position + 2 > len(data):
            raise ValueError(f"an element is cut short at byte {position}")
        tag, length = data[position], data[position + 1]
        value = data[position + 2 : position + 2 + length]
        if len(value) != length:
            raise ValueError(f"element {tag:02X} is cut short")
        elements.append((tag, value))
        position += 2 + length
    return elements


def filter_text(text: Union[str, bytes], encoding: str = "utf-8") -> str:
    """The text as the module receives it (item texts A1/A2 and the sale's C6): letters
    lowercased, spaces and control characters removed, cut to 16 characters, and every
    character but a-z, 0-9 and "#" replaced by "#", one per byte in the host's encoding.
    The receipt may show the original; the signature covers this form."""
    data = text.encode(encoding) if isinstance(text, str) else bytes(text)
    kept = [byte for byte in data if byte > 32 and byte != 127][:16]
    result = []
    for byte in kept:
        char = chr(byte).lower() if byte < 128 else "#"
        result.append(char if char == "#" or char.isdigit() or "a" <= char <= "z" else "#")
    return "".join(result)


def _number(records: Sequence[Record], tag: str, value: Optional[str]) -> Optional[int]:
    if value is None:
        return None
    try:
        return int(value)
    except ValueError:
        raise RecordFormatError(f"record {tag} is not a number: {value!r}", records) from None


def _required(records: Sequence[Record], tag: str) -> str:
    value = first_value(records, tag)
    if value is None:
        raise RecordFormatError(f"record {tag} is missing", records)
    return value


def _base64(records: Sequence[Record], tag: str) -> Optional[bytes]:
    value = first_value(records, tag)
    return None if value is None else base64.b64decode(value, validate=True)


# --- QOR_INFORMATION ------------------------------------------------------------------------


@dataclass(frozen=True)
class Information:
    """QOR_INFORMATION's nine records, named by tag. What C0, C4, C5, C1, C8, CB and CC mean is
    the module maker's; with the emulator: C0 00 fresh / 01 activated, C4 its identity,
    C5 the sales signed, C1 the serial number, C8 978, CD the activation month, CB the reports
    signed, CC the signatures made."""

    records: Tuple[Record, ...]
    c0: str  # one byte as two hex digits
    c2: str  # the version text; decides the generation
    c4: str
    c5: int
    c1: str  # hex digits, two per byte
    c8: int
    cd: str  # MM/YYYY
    cb: int
    cc: int

    @property
    def version(self) -> str:
        return self.c2

    @property
    def generation(self) -> int:
        """1 for "T.1.1" in the version text, 2 for "T.2" or "V.2", 0 when unknown."""
        if "T.1.1" in self.c2:
            return 1
        if "T.2" in self.c2 or "V.2" in self.c2:
            return 2
        return 0

    @classmethod
    def from_records(cls, records: Sequence[Record]) -> "Information":
        records = tuple(records)
        text = {tag: _required(records, tag) for tag in ("C0", "C2", "C4", "C5", "C1", "C8", "CD", "CB", "CC")}
        number = {tag: _number(records, tag, text[tag]) for tag in ("C5", "C8", "CB", "CC")}
        return cls(records, text["C0"], text["C2"], text["C4"], number["C5"], text["C1"], number["C8"],
                   text["CD"], number["CB"], number["CC"])


# --- QOR_BOOKED_MONTHS ----------------------------------------------------------------------


@dataclass(frozen=True)
class BookedMonths:
    """CD (MM/YYYY) and the CF list of byte values; with the emulator, the latest month with a
    sale and the months of that year with sales."""

    records: Tuple[Record, ...]
    cd: str
    cf: Tuple[int, ...]

    @classmethod
    def from_records(cls, records: Sequence[Record]) -> "BookedMonths":
        records = tuple(records)
        values = _required(records, "CF").split()
        return cls(records, _required(records, "CD"), tuple(_number(records, "CF", v) for v in values))


# --- QOR_TRANSACTION ------------------------------------------------------------------------


@dataclass(frozen=True)
class SignedItem:
    """One item of the signed item list ("ITL"), as the module received it."""

    quantity: str  # A0, e.g. "1" or "1.5"
    short_text: Optional[str]  # A1, filtered and cut to 8; None when the item had none
    text: str  # A2, filtered
    flag_aa: bool
    flag_ab: bool
    marked: bool  # AC: a marked item on a second-generation module
    amounts: Dict[int, int] = field(default_factory=dict)  # slot 1..6 -> cents (B1..B6)


def parse_item_list(item_list: bytes) -> Tuple[SignedItem, ...]:
    """The items of an "ITL" value (each item starts with its A0 field)."""
    items: List[dict] = []
    for tag, value in tlv(item_list):
        if tag == 0xA0:
            items.append({"quantity": value.decode("ascii"), "short_text": None, "text": "", "flag_aa": False,
                          "flag_ab": False, "marked": False, "amounts": {}})
            continue
        if not items:
            raise ValueError(f"the item list starts with {tag:02X}, not A0")
        item = items[-1]
        if tag == 0xA1:
            item["short_text"] = value.decode("ascii", "replace")
        elif tag == 0xA2:
            item["text"] = value.decode("ascii", "replace")
        elif tag in (0xAA, 0xAB, 0xAC):
            item[{0xAA: "flag_aa", 0xAB: "flag_ab", 0xAC: "marked"}[tag]] = True
        elif 0xB1 <= tag <= 0xB6:
            item["amounts"][tag - 0xB0] = unpack_signed_amount(value)
        else:
            raise ValueError(f"unknown item field {tag:02X}")
    return tuple(SignedItem(**item) for item in items)


@dataclass(frozen=True)
class Sale:
    """A signed sale: QOR_TRANSACTION's records ITL, C7, REQ, RES, C4, C5, CB, 9E and QR."""

    records: Tuple[Record, ...]
    item_list: bytes  # ITL: the item list whose SHA-1 the module signs
    item_digest: bytes  # C7: SHA-1 of the item list (20 bytes)
    request: bytes  # REQ: the transaction record sent for signing
    answer: bytes  # RES: the module's whole answer
    c4: str  # answer field 1 as text (emulator: the module's identity)
    c5: int  # answer field 2 (emulator: the sale counter after this sale)
    cb: int  # answer field 3 (emulator: the signatures made after this sale)
    signature: Optional[bytes]  # 9E: answer field 4; None when the answer held none
    qr: str  # request and answer bytes in URL-safe Base64, for the receipt's QR code

    @property
    def items(self) -> Tuple[SignedItem, ...]:
        return parse_item_list(self.item_list)

    @property
    def answer_fields(self) -> List[bytes]:
        """The values of the answer's first four elements as bytes (C4, C5, CB, signature)."""
        values = []
        position = 0
        for _ in range(4):
            if position + 2 > len(self.answer):
                raise ValueError("the answer holds fewer than four elements")
            length = self.answer[position + 1]
            values.append(self.answer[position + 2 : position + 2 + length])
            position += 2 + length
        return values

    @classmethod
    def from_records(cls, records: Sequence[Record]) -> "Sale":
        records = tuple(records)
        signature = first_value(records, "9E")
        return cls(
            records=records,
            item_list=_base64(records, "ITL") or b"",
            item_digest=grouped_base32_bytes(_required(records, "C7")),
            request=_base64(records, "REQ") or b"",
            answer=_base64(records, "RES") or b"",
            c4=_required(records, "C4"),
            c5=_number(records, "C5", _required(records, "C5")),
            cb=_number(records, "CB", _required(records, "CB")),
            signature=grouped_base32_bytes(signature) if signature is not None else None,
            qr=_required(records, "QR"),
        )


# --- QOR_REPORT, QOR_REPORT_SPAN, QOR_ACTIVATE -----------------------------------------------


@dataclass(frozen=True)
class RateGroup:
    """One rate group E1..E6 of a report: totals of one VAT slot."""

    tag: str  # "E1" .. "E6"
    total: int  # D8, cents
    negative_total: Optional[int]  # D9: sum of the negative amounts, when the module sends it
    rate_hundredths: int  # DB: 1900 is 19.00 %
    overflow: bool  # DD
    vat_change: bool  # DE

    @property
    def slot(self) -> int:
        return int(self.tag[1])

    @property
    def rate_percent(self) -> Decimal:
        return Decimal(self.rate_hundredths) / 100


@dataclass(frozen=True)
class FixedGroup:
    """E7, E8 or E9: an amount and a counter (emulator: slot 7 totals of the first generation,
    slot 8 totals and D7 marks, marked amounts)."""

    tag: str
    total: int  # D8
    count: int  # DC
    overflow: bool  # DD


@dataclass(frozen=True)
class Report:
    """A signed report or activation answer. C0, C4, C5, CC, D2, D3, CB are the module's;
    with the emulator: C0 the kind (01/02 report, 03 span, 04 activation), C4 the identity,
    C5 the sales signed, CC this report's number, D2/D3 the activation date (YYYYMMDD) and time
    (HHMM as a number: 815 is 08:15), CB the signatures made."""

    records: Tuple[Record, ...]
    c0: str
    c4: str
    c5: int
    cc: int
    d2: Optional[int]
    d3: Optional[int]
    cb: Optional[int]
    rate_groups: Tuple[RateGroup, ...]
    fixed_groups: Tuple[FixedGroup, ...]
    signature: Optional[bytes]  # 9E
    request: Optional[bytes]  # REQ, only for report(copies=True)
    answer: Optional[bytes]  # RES, only for report(copies=True)

    def group(self, tag: str) -> Optional[RateGroup]:
        return next((g for g in self.rate_groups if g.tag == tag), None)

    @classmethod
    def from_records(cls, records: Sequence[Record]) -> "Report":
        records = tuple(records)
        rate_groups: List[dict] = []
        fixed_groups: List[dict] = []
        for tag, value in records:
            if len(tag) != 4 or tag[0] != "E":
                continue
            group, element = tag[:2], tag[2:]
            groups = rate_groups if "E1" <= group <= "E6" else fixed_groups
            if element == "D8":  # every group starts with its D8 record
                groups.append({"tag": group, "total": _number(records, tag, value), "overflow": False})
                if groups is rate_groups:
                    groups[-1].update(negative_total=None, rate_hundredths=0, vat_change=False)
                else:
                    groups[-1].update(count=0)
                continue
            if not groups or groups[-1]["tag"] != group:
                raise RecordFormatError(f"record {tag} outside its group", records)
            current = groups[-1]
            if element == "D9":
                current["negative_total"] = _number(records, tag, value)
            elif element == "DB":
                current["rate_hundredths"] = _number(records, tag, value)
            elif element == "DC":
                current["count"] = _number(records, tag, value)
            elif element == "DD":
                current["overflow"] = True
            elif element == "DE":
                current["vat_change"] = True
        signature = first_value(records, "9E")
        return cls(
            records=records,
            c0=_required(records, "C0"),
            c4=_required(records, "C4"),
            c5=_number(records, "C5", _required(records, "C5")),
            cc=_number(records, "CC", _required(records, "CC")),
            d2=_number(records, "D2", first_value(records, "D2")),
            d3=_number(records, "D3", first_value(records, "D3")),
            cb=_number(records, "CB", first_value(records, "CB")),
            rate_groups=tuple(RateGroup(**g) for g in rate_groups),
            fixed_groups=tuple(FixedGroup(**g) for g in fixed_groups),
            signature=grouped_base32_bytes(signature) if signature is not None else None,
            request=_base64(records, "REQ"),
            answer=_base64(records, "RES"),
        )
