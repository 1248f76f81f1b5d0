"""Sales and reports through the binding with the emulator as the driver."""

import datetime
import hashlib
import subprocess
from decimal import Decimal

import pytest
from cryptography import x509
from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.asymmetric.utils import encode_dss_signature

import velmora as vm
from conftest import REPORT_MOMENT, SALE_MOMENT

SALE_TAGS = ["ITL", "C7", "REQ", "RES", "C4", "C5", "CB", "9E", "QR"]


def verify(certificate_der: bytes, message: bytes, signature: bytes) -> None:
    """ECDSA P-256 over SHA-256, the signature as r||s; raises InvalidSignature."""
    key = x509.load_der_x509_certificate(certificate_der).public_key()
    assert isinstance(key.curve, ec.SECP256R1)
    r, s = int.from_bytes(signature[:32], "big"), int.from_bytes(signature[32:], "big")
    key.verify(encode_dss_signature(r, s), message, ec.ECDSA(hashes.SHA256()))


def emulator_signed_message(sale: vm.Sale) -> bytes:
    """The emulator signs the request record followed by the C4, C5 and CB values."""
    c4, c5, cb, _ = sale.answer_fields
    return sale.request + c4 + c5 + cb


def request_fields(sale: vm.Sale) -> dict:
    return {tag: value for tag, value in vm.tlv(sale.request)}


def test_a_sale_is_signed_and_its_signature_verifies_against_the_certificate(velmora):
    velmora.set_rates(20, 10, 13)
    velmora.add_item("Bread", amount1=350)
    velmora.add_item("Milk", quantity=Decimal("1.5"), amount2=129)
    velmora.add_item("Deposit refund", amount1=-50)
    sale = velmora.sign_sale(SALE_MOMENT, "pos1")

    assert [tag for tag, _ in sale.records] == SALE_TAGS
    assert sale.c5 == 1 and velmora.information().c5 == 1
    assert len(sale.signature) == 64
    certificate = velmora.certificate()
    verify(certificate, emulator_signed_message(sale), sale.signature)
    with pytest.raises(InvalidSignature):
        verify(certificate, emulator_signed_message(sale) + b"\x00", sale.signature)

    # What the module signed: the date, the digest of the item list and the totals per rate.
    fields = request_fields(sale)
    assert fields[0xCD] == bytes.fromhex("20240517") and fields[0xCE] == bytes.fromhex("1430")
    assert fields[0xC7] == sale.item_digest == hashlib.sha1(sale.item_list).digest()
    e1 = dict(vm.tlv(fields[0xE1]))
    assert vm.unpack_signed_amount(e1[0xD8]) == 300 and vm.unpack_signed_amount(e1[0xD9]) == 50
    assert e1[0xDB] == bytes.fromhex("2000")
    assert [(item.text, item.quantity, item.amounts) for item in sale.items] == [
        ("bread", "1", {1: 350}), ("milk", "1.5", {2: 129}), ("depositrefund", "1", {1: -50})]

    second = (velmora.add_item("Tea", amount3=250), velmora.sign_sale(SALE_MOMENT, "pos1"))[1]
    assert second.c5 == 2
    verify(certificate, emulator_signed_message(second), second.signature)


def test_the_module_signs_the_filtered_texts_not_the_ones_the_host_sent(velmora):
    velmora.set_rates(20)
    velmora.add_item("Café Crème Brûlée, large 500g", short_text="Bakery Specials", amount1=450)
    sale = velmora.sign_sale(SALE_MOMENT, "Till #1 / Front")
    item = sale.items[0]
    assert item.text == vm.filter_text("Café Crème Brûlée, large 500g") == "caf##cr##mebr##l"
    assert item.short_text == "bakerysp"
    assert request_fields(sale)[0xC6] == b"till#1#front"


@pytest.mark.parametrize("percent, hundredths, packed_rate, report_rate", [
    (20, "2000", "2000", "2000"),
    (7.5, "750", "0750", "0750"),
    (Decimal("0.5"), "50", "50", "0050"),
    (0, "0", "00", "0000"),
])
def test_rates_in_percent_reach_the_module_as_hundredths(velmora, percent, hundredths, packed_rate, report_rate):
    assert vm.percent_to_hundredths(percent) == hundredths
    velmora.set_rates(percent)
    velmora.add_item("x", amount1=1000)
    sale = velmora.sign_sale(SALE_MOMENT, "pos1")
    assert dict(vm.tlv(request_fields(sale)[0xE1]))[0xDB] == bytes.fromhex(packed_rate)
    assert velmora.report(REPORT_MOMENT).group("E1").rate_hundredths == int(report_rate)


def test_the_library_itself_takes_rates_in_hundredths_so_20_is_a_fifth_of_a_percent(velmora):
    # The pitfall the binding hides: QOR_SET_USS("20") is 0.20 %, and nothing warns.
    assert velmora.library.QOR_SET_USS(b"20", b"0", b"0", b"0", b"0", b"0", b"N") == 0
    velmora.add_item("x", amount1=1000)
    sale = velmora.sign_sale(SALE_MOMENT, "pos1")
    e1 = dict(vm.tlv(request_fields(sale)[0xE1]))
    assert e1[0xDB] == bytes.fromhex("20") and vm.unpack_signed_amount(e1[0xDA]) == 2  # 0.20 % of 10.00


def test_every_transaction_consumes_its_items_also_a_failed_one(velmora):
    velmora.set_rates(20)
    velmora.add_item("bread", amount1=250)
    with pytest.raises(vm.BadDate):
        velmora.sign_sale(("24", "5", "17", "14", "30"), "pos1")
    velmora.add_item("milk", amount1=120)
    assert [item.text for item in velmora.sign_sale(SALE_MOMENT, "pos1").items] == ["milk"]
    assert velmora.sign_sale(SALE_MOMENT, "pos1").item_list == b"", "signed sales consume theirs too"

    velmora.add_item("cake", amount1=900)
    velmora.set_rates(19)  # setting the rates empties the list as well
    velmora.add_item("tea", amount1=300)
    assert [item.text for item in velmora.sign_sale(SALE_MOMENT, "pos1").items] == ["tea"]


def test_a_marked_item_and_the_slots_without_vat(velmora):
    velmora.set_rates(20, 10)
    velmora.add_item("voucher", amount1=-500, amount7=0)  # amount7 marks, 0 books nothing
    velmora.add_item("deposit", amount8=25)
    sale = velmora.sign_sale(SALE_MOMENT, "pos1")
    assert [(i.text, i.marked, i.amounts) for i in sale.items] == [("voucher", True, {1: -500}), ("deposit", False, {})]
    fields = request_fields(sale)
    assert 0xD7 in fields, "slot 8 used (second generation)"
    assert vm.unpack_signed_amount(dict(vm.tlv(fields[0xE1]))[0xD6]) == -500
    # A second-generation module learns only that slot 8 was used, not its amount.
    report = velmora.report(REPORT_MOMENT)
    assert {(g.tag, g.total, g.count) for g in report.fixed_groups} == {("E8", 0, 1), ("E9", -500, 1)}


def test_a_sale_larger_than_the_buffer_grows_it_before_signing(library_path, copies, qorsim_home):
    host = vm.Velmora(library_path, output_size=4096)
    host.load_driver(copies("qorsim.so").with_suffix(""))
    host.set_rates(20, 10, 13, 5, 7, 9)
    for n in range(40):
        host.add_item(f"Item number {n:04d} of the sale", quantity=Decimal("1234.5"), short_text="shorttxt",
                      flag_aa=True, flag_ab=True, amount1=-12345678, amount2=123456789, amount3=1, amount4=2,
                      amount5=3, amount6=4)
    sale = host.sign_sale(SALE_MOMENT, "pos1")
    assert len(sale.items) == 40 and host.output_size >= vm.sale_output_size(len(sale.item_list)) > 4096
    assert len(sale.item_list) <= vm.host.ITEM_MAX_BYTES * 40


def test_quantities_and_rates_read_the_same_under_a_decimal_comma_locale(library_path, copies, qorsim_home,
                                                                         monkeypatch):
    installed = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.lower().split()
    if "de_de.utf8" not in installed:
        pytest.skip("the de_DE.UTF-8 locale is not installed (the test matrix makes it)")
    monkeypatch.setenv("LC_ALL", "de_DE.UTF-8")  # read by the library when it is loaded
    host = vm.Velmora(library_path)
    host.load_driver(copies("qorsim.so").with_suffix(""))
    host.set_rates(Decimal("7.7"))
    host.add_item("x", quantity=Decimal("1.5"), amount1=1000)
    # A text with "." is refused there, as the library reads "1,5".
    assert host.library.QOR_ADD_ITEM(b"1.5", b"", b"y", b"", b"", b"100", *[b""] * 7) == vm.ConversionFailed.code
    assert host.library.QOR_ADD_ITEM(b"2,5", b"", b"z", b"", b"", b"100", *[b""] * 7) == 0
    sale = host.sign_sale(SALE_MOMENT, "pos1")
    assert [item.quantity for item in sale.items] == ["1.5", "2.5"], "a refused quantity appends nothing"
    assert dict(vm.tlv(request_fields(sale)[0xE1]))[0xDB] == bytes.fromhex("0770")


def test_reports_span_activation_and_booked_months(velmora):
    velmora.set_rates(19, 7)
    velmora.add_item("bread", amount1=250)
    velmora.add_item("return", amount1=-100, amount2=70)
    velmora.sign_sale(SALE_MOMENT, "pos1")
    assert velmora.booked_months() == vm.BookedMonths((("CD", "05/2024"), ("CF", "5 ")), "05/2024", (5,))

    report = velmora.report(REPORT_MOMENT, copies=True)
    assert (report.c0, report.c5, report.cc) == ("01", 1, 1)
    assert [(g.tag, g.total, g.negative_total, g.rate_percent) for g in report.rate_groups] == [
        ("E1", 150, 100, Decimal("19")), ("E2", 70, None, Decimal("7"))]
    assert report.request == bytes.fromhex("CD0420240531CE020907")
    # The emulator signs everything in its answer before the signature element.
    verify(velmora.certificate(), report.answer[: -(2 + len(report.signature))], report.signature)
    assert velmora.report(REPORT_MOMENT).cc == 2 and velmora.report(REPORT_MOMENT).request is None

    span = velmora.report_span(REPORT_MOMENT, "240501", "240531")
    assert span.c0 == "03" and span.group("E1").total == 150

    activation = velmora.activate(datetime.datetime(2024, 6, 1, 8, 15), "ABC123")
    assert (activation.c0, activation.d2, activation.d3) == ("04", 20240601, 815)
    assert activation.group("E1").total == 150, "the totals of the period it closes"
    information = velmora.information()
    assert (information.c0, information.cd, information.generation) == ("01", "06/2024", 2)
    assert velmora.report(REPORT_MOMENT).rate_groups == ()


def test_driver_values_pass_through(velmora):
    # The emulator's version is the project's: major * 10000 + minor * 100 + patch.
    major, minor, patch = (int(part) for part in vm.__version__.split("."))
    assert velmora.driver_software_version() == major * 10000 + minor * 100 + patch
    assert velmora.hardware_type() == 0
    assert velmora.set_debug_mode(0) == 0 and velmora.set_application_handle(7) == 0


def test_first_generation_module(velmora, monkeypatch):
    monkeypatch.setenv("QORSIM_GENERATION", "1")
    assert velmora.information().generation == 1
    velmora.set_rates(20)
    velmora.add_item("voucher", amount7=40)
    sale = velmora.sign_sale(SALE_MOMENT, "pos1")
    assert 0xE7 in request_fields(sale) and not sale.items[0].marked
