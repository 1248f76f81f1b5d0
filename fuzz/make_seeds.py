#!/usr/bin/env python3
"""The seeds that are made rather than written by hand, into fuzz/corpus:

- fuzz_exports/sale_report_certificate: a fresh card, the module's information and booked
  months, a sale of two items, a report, the certificate, every exchange answered well;
- fuzz_exports/information_at_the_fit: the information twice, the second time into a buffer
  that its records and zero fill exactly;
- <decoder target>/<seed>_at_the_fit: the decoder's plain seed, then the export once more into
  a buffer that the first call's records and zero fill exactly.

    python3 fuzz/make_seeds.py fuzz/corpus

The targets read their input with FuzzedDataProvider: texts (each ended by a backslash and one
other character) from the front, numbers (the export to call, a capacity, each driver result)
from the end, in the order they are consumed.
"""
import pathlib
import sys


class Seed:
    def __init__(self):
        self.texts = bytearray()
        self.numbers = []  # in the order consumed

    def text(self, value: bytes) -> None:
        self.texts.extend(value.replace(b"\\", b"\\\\") + b"\\;")

    def call(self, export: int, *arguments: bytes) -> None:
        self.numbers.append(export)
        for argument in arguments:
            self.text(argument)

    def exchange(self, result: int = 0, answer: bytes = b"") -> None:
        self.numbers.append(result)  # below 0xC0: success; 0xC1: the card was removed
        self.text(answer)

    def fresh_card(self) -> None:
        # Whatever the session did before, this first exchange reports a removed card.
        self.call(QOR_BOOKED_MONTHS)
        self.exchange(0xC1)

    def bytes(self) -> bytes:
        return bytes(self.texts) + bytes(reversed(self.numbers))


INFORMATION = (b"C0 01 01 C2 07 51 4F 52 20 54 2E 32 C4 03 41 42 43 C5 02 01 00 C1 02 AB CD C8 01 05 "
               b"CD 03 20 24 05 CB 01 07 CC 01 09")
BOOKED_MONTHS = b"CD 03 20 24 05 CF 03 01 02 0C"
SIGNATURE = (b"C4 04 51 4F 52 31 C5 04 00 00 01 00 CB 02 01 02 9E 40 "
             + b" ".join(b"%02X" % byte for byte in range(64)))
REPORT = (b"C0 01 02 C4 03 41 42 43 C5 02 01 00 CC 01 05 CB 01 07 E1 0A D8 02 01 2D DB 02 19 00 DD 00 "
          b"E7 08 D8 01 5C DC 02 00 0A 9E 04 01 02 03 04")
CERTIFICATE_BLOCK = b"30 82 00 0C 01 02 03 04 05 06 07 08 09 0A 0B 0C"

# The exports' numbers in fuzz_exports.cpp's switch; 13 declares a capacity near the last text.
QOR_REPORT, QOR_CERTIFICATE, QOR_TRANSACTION, QOR_SET_USS, QOR_ADD_ITEM, QOR_BOOKED_MONTHS, QOR_INFORMATION = (
    2, 3, 5, 6, 7, 8, 9)
CAPACITY_NEAR_LAST_TEXT = 13
AT_THE_FIT = 2  # drawn in -2 ... 2 as 2 % 5 - 2: the text and its zero exactly

day = Seed()
day.fresh_card()
day.call(QOR_INFORMATION)
day.exchange()  # START_CARD
day.exchange()  # SELECT
day.exchange(0, INFORMATION)
day.call(QOR_BOOKED_MONTHS)
day.exchange(0, BOOKED_MONTHS)
day.call(QOR_SET_USS, b"2000", b"1000", b"0", b"0", b"0", b"0", b"N")
day.call(QOR_ADD_ITEM, b"2", b"", b"bread", b"", b"", b"250", b"-100", b"", b"", b"", b"", b"5", b"7")
day.call(QOR_ADD_ITEM, b"1.5", b"milk", b"whole milk", b"Y", b"", b"", b"120", b"", b"", b"", b"", b"", b"")
day.call(QOR_TRANSACTION, b"2024", b"5", b"17", b"14", b"30", b"pos1", b"Y", b"N")
day.exchange(0, SIGNATURE)
day.call(QOR_REPORT, b"2024", b"5", b"31", b"9", b"7", b"Y")
day.exchange(0, REPORT)
day.call(QOR_CERTIFICATE)
day.exchange()  # the certificate file's selection
day.exchange(0, CERTIFICATE_BLOCK)

fit = Seed()
fit.fresh_card()
fit.call(QOR_INFORMATION)
fit.exchange()  # START_CARD
fit.exchange()  # SELECT
fit.exchange(0, INFORMATION)
fit.call(CAPACITY_NEAR_LAST_TEXT)
fit.numbers.append(AT_THE_FIT)
fit.call(QOR_INFORMATION)
fit.exchange(0, INFORMATION)

corpus = pathlib.Path(sys.argv[1])
(corpus / "fuzz_exports" / "sale_report_certificate").write_bytes(day.bytes())
(corpus / "fuzz_exports" / "information_at_the_fit").write_bytes(fit.bytes())

# A decoder target's answer ends at "\\;"; from the end: a capacity of 0 (the roomy one), then
# for each exchange a success (2), and what is left asks for the second call, whose capacity
# is the first text's length, plus its zero, plus 2 % 5 - 2.
AFTER_THE_ANSWER = b"\\;" + bytes([AT_THE_FIT] * 8) + bytes([0, 0])
PLAIN_SEEDS = {
    "fuzz_module_information": "second_generation",
    "fuzz_booked_months": "three_months",
    "fuzz_certificate": "three_blocks",
    "fuzz_report_answer": "many_groups",
}  # a sale needs room for the largest answer besides its records: it never fills a buffer
for target, plain in PLAIN_SEEDS.items():
    answer = (corpus / target / plain).read_bytes()
    (corpus / target / (plain + "_at_the_fit")).write_bytes(answer + AFTER_THE_ANSWER)
