"""The binding's conversions on their own, against the library's documented examples."""

from decimal import Decimal

import pytest

import velmora as vm


def test_split_records_keeps_order_repeats_and_semicolons_in_values():
    assert vm.split_records(b"C0;01\nC2;\nE1D8;5\nE1D8;7\nX;a;b\n") == (
        ("C0", "01"), ("C2", ""), ("E1D8", "5"), ("E1D8", "7"), ("X", "a;b"))
    assert vm.split_records(b"") == ()


def test_the_item_list_and_digest_of_the_bread_example():
    item_list = bytes.fromhex("A0 01 31 A2 05 62 72 65 61 64 B1 02 25 0C")
    assert vm.parse_item_list(item_list) == (vm.SignedItem("1", None, "bread", False, False, False, {1: 250}),)
    assert vm.grouped_base32_bytes("2EBJ5-LEODL-I2TQ6-HTMBZ-5PRES-IIOX5-AD") == bytes.fromhex(
        "D1029EAC8E1AD1A9C3C79B039EBE249210EBF403")
    two_items = item_list + bytes.fromhex("A0 03 31 2E 35 A1 02 61 62 A2 00 AA 00 AC 00 B2 02 01 2D")
    second = vm.parse_item_list(two_items)[1]
    assert (second.quantity, second.short_text, second.text, second.flag_aa, second.marked, second.amounts) == (
        "1.5", "ab", "", True, True, {2: -12})


@pytest.mark.parametrize("text, encoding, filtered", [
    ("Coffee 2x", "utf-8", "coffee2x"),
    ("Item-Nr.12345678901234", "utf-8", "item#nr#12345678"),
    ("ABC", "utf-8", "abc"),
    ("   \t", "utf-8", ""),
    ("#1", "utf-8", "#1"),
    ("Crème", "cp1252", "cr#me"),  # one byte in the ANSI code page
    ("Crème", "utf-8", "cr##me"),  # two bytes in UTF-8
])
def test_filter_text(text, encoding, filtered):
    assert vm.filter_text(text, encoding) == filtered


@pytest.mark.parametrize("packed, value", [("0C", 0), ("5C", 5), ("012D", -12), ("100C", 100), ("12345C", 12345)])
def test_unpack_signed_amount(packed, value):
    assert vm.unpack_signed_amount(bytes.fromhex(packed)) == value


@pytest.mark.parametrize("percent, text", [
    (20, "2000"), (7.7, "770"), (Decimal("7.75"), "775"), ("19", "1900"), (0, "0"), (Decimal("7.755"), "7755E-1"),
    (-1, "-100"),
])
def test_percent_to_hundredths_needs_no_decimal_separator(percent, text):
    assert vm.percent_to_hundredths(percent) == text


@pytest.mark.parametrize("value, error", [(True, TypeError), (None, TypeError), ("abc", ValueError),
                                          (float("nan"), ValueError), (Decimal("Infinity"), ValueError)])
def test_percent_to_hundredths_refuses_what_is_no_number(value, error):
    with pytest.raises(error):
        vm.percent_to_hundredths(value)


def test_a_report_parses_groups_in_order_repeats_included():
    records = (("C0", "02"), ("C4", "ABC"), ("C5", "256"), ("CC", "5"), ("CB", "7"), ("E1D8", "-012"),
               ("E1DB", "1900"), ("E1DD", "overflow"), ("E2D8", "10"), ("E2D9", "-010"), ("E2DB", "0050"),
               ("E2DE", "vatChange"), ("E1D8", "3"), ("E1DB", "1900"), ("E7D8", "5"), ("E7DC", "10"),
               ("9E", "AEBAG-BA="))
    report = vm.Report.from_records(records)
    assert (report.c0, report.c4, report.c5, report.cc, report.cb, report.d2) == ("02", "ABC", 256, 5, 7, None)
    assert report.rate_groups == (vm.RateGroup("E1", -12, None, 1900, True, False),
                                  vm.RateGroup("E2", 10, -10, 50, False, True),
                                  vm.RateGroup("E1", 3, None, 1900, False, False))
    assert report.rate_groups[1].rate_percent == Decimal("0.5") and report.rate_groups[1].slot == 2
    assert report.fixed_groups == (vm.FixedGroup("E7", 5, 10, False),)
    assert report.signature == bytes.fromhex("01020304")
    with pytest.raises(vm.RecordFormatError):
        vm.Report.from_records(records[:5] + (("E1DB", "1900"),))
