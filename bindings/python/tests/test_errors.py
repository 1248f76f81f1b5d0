"""Every failure reaches the host as the exception of its result code."""

from decimal import Decimal

import pytest

import velmora as vm
from conftest import REPORT_MOMENT, SALE_MOMENT


def sale_with(moment=SALE_MOMENT, text="pos1"):
    def call(host):
        host.set_rates(20)
        host.add_item("bread", amount1=250)
        return host.sign_sale(moment, text)
    return call


@pytest.mark.parametrize("call, error", [
    pytest.param(lambda v: v.set_rates(100), vm.BadRates, id="rate 100 % (10000 hundredths)"),
    pytest.param(lambda v: v.set_rates(-1), vm.BadRates, id="negative rate"),
    pytest.param(lambda v: v.sign_sale(SALE_MOMENT, "pos1"), vm.RatesNotSet, id="no rates"),
    pytest.param(sale_with(("24", "5", "17", "14", "30")), vm.BadDate, id="two-digit year"),
    pytest.param(sale_with(("2024", "5", "17", "123", "30")), vm.BadClock, id="hour 123"),
    pytest.param(sale_with(text=" \t "), vm.MissingText, id="text of spaces"),
    pytest.param(lambda v: v.add_item("x", quantity=Decimal("-123456789.123456")), vm.BadQuantity,
                 id="quantity of 17 characters"),
    pytest.param(lambda v: v.add_item("x", amount1=2**31), vm.ConversionFailed, id="amount beyond 32 bits"),
    pytest.param(lambda v: v.deactivate(), vm.NotAvailable, id="QOR_DEACTIVATE"),
])
def test_refusals_of_the_library_leave_the_module_untouched(velmora, call, error):
    with pytest.raises(error) as raised:
        call(velmora)
    assert (raised.value.code, raised.value.name) == (error.code, error.name)
    assert isinstance(raised.value, vm.VelmoraError) and not isinstance(raised.value, vm.DriverError)
    if raised.value.export == "QOR_TRANSACTION":
        assert raised.value.sale_may_be_counted is False and raised.value.records == ()
    assert velmora.information().c5 == 0


def test_no_driver_and_a_driver_that_does_not_load(library_path, tmp_path):
    host = vm.Velmora(library_path)
    with pytest.raises(vm.DriverNotLoaded) as raised:
        host.information()
    assert raised.value.code == 257 and raised.value.name == "RC_DRIVER_NOT_LOADED"
    # A report keeps the records made before the failure: its request copy.
    with pytest.raises(vm.DriverNotLoaded) as raised:
        host.report(REPORT_MOMENT, copies=True)
    assert [tag for tag, _ in raised.value.records] == ["REQ"]
    with pytest.raises(vm.DriverNotLoaded) as raised:
        sale_with()(host)
    assert raised.value.sale_may_be_counted is False
    with pytest.raises(vm.DriverLoadFailed) as raised:
        host.load_driver(tmp_path / "no-such-driver")
    assert raised.value.code == 258
    assert host.driver_software_version() == vm.NotAvailable.code, "no driver entry point yet"


def test_a_buffer_too_small_for_the_records(library_path, copies, qorsim_home):
    host = vm.Velmora(library_path, output_size=16)
    host.load_driver(copies("qorsim.so").with_suffix(""))
    with pytest.raises(vm.OutputBufferTooSmall) as raised:
        host.information()
    assert raised.value.code == 260 and raised.value.records == ()
    host.set_output_size(64)
    with pytest.raises(vm.OutputBufferTooSmall):
        host.certificate()
    host.set_output_size(4096)
    assert host.information().c2 == "QORSIM T.2.0" and len(host.certificate()) > 64


# CARD_APDU calls of a first sale: 1 SELECT, 2 GET DATA 01F1 (sign_sale reads the counter C5
# first), 3 the transaction, then after a failure GET DATA 01F1 again (after 3 or 4 with a new
# SELECT first).
@pytest.mark.parametrize("variable, value, error, code, counted", [
    ("QORSIM_REMOVE_AT", "3", vm.CardRemoved, 4, False),
    ("QORSIM_RESET_AT", "3", vm.CardReset, 3, False),
    ("QORSIM_REFUSE_AT", "3:6A80", vm.DriverError, 27264, False),
    ("QORSIM_LOSE_AT", "3", vm.CardRemoved, 4, True),
    ("QORSIM_LOSE_AT", "3,5", vm.CardRemoved, 4, None),  # the second read of C5 fails too
])
def test_a_sale_failing_at_the_card_follows_the_recipe(velmora, monkeypatch, variable, value, error, code, counted):
    monkeypatch.setenv(variable, value)
    with pytest.raises(error) as raised:
        sale_with()(velmora)
    failure = raised.value
    assert type(failure) is error and failure.code == code and failure.records == ()
    assert failure.sale_counted is counted and failure.counter_before == 0
    assert failure.sale_may_be_counted is (counted is not False)
    if code == 27264:
        assert (failure.name, failure.status_word) == ("DRIVER_RESULT", "6A80")
    if counted is None:
        assert failure.counter_after is None
    else:
        assert failure.counter_after == (1 if counted else 0)
    if counted is False:
        velmora.add_item("bread", amount1=250)  # the failed transaction consumed the items
        assert velmora.sign_sale(SALE_MOMENT, "pos1").c5 == 1


# Results a driver may give after the module executed the signing command, among them the
# library's own codes: the counter, not the code, tells that the module counted the sale.
@pytest.mark.parametrize("result", [3, 4, 5, -1, 257, 259, 260, 265, 266, 27264])
def test_whatever_the_result_after_signing_the_counter_says_counted(proxied_velmora, monkeypatch, result):
    monkeypatch.setenv("PROXY_DRIVER_AT", "3")
    monkeypatch.setenv("PROXY_DRIVER_RESULT", str(result))
    with pytest.raises(vm.VelmoraError) as raised:
        sale_with()(proxied_velmora)
    failure = raised.value
    assert type(failure) is type(vm.error_for(result, "QOR_TRANSACTION"))
    assert (failure.code, failure.export) == (result, "QOR_TRANSACTION")
    assert (failure.sale_counted, failure.sale_may_be_counted) == (True, True)
    assert (failure.counter_before, failure.counter_after) == (0, 1)
    monkeypatch.delenv("PROXY_DRIVER_AT")
    assert proxied_velmora.information().c5 == 1


@pytest.mark.parametrize("result", [4, 257, 27264])
def test_a_signing_command_that_never_reached_the_module_is_not_counted(proxied_velmora, monkeypatch, result):
    for name, setting in (("PROXY_DRIVER_AT", "3"), ("PROXY_DRIVER_RESULT", str(result)), ("PROXY_DRIVER_BEFORE", "1")):
        monkeypatch.setenv(name, setting)
    with pytest.raises(vm.VelmoraError) as raised:
        sale_with()(proxied_velmora)
    assert raised.value.code == result
    assert (raised.value.sale_counted, raised.value.sale_may_be_counted) == (False, False)
    assert (raised.value.counter_before, raised.value.counter_after) == (0, 0)


def test_on_a_shared_reader_a_counter_one_higher_is_unknown(library_path, copies, qorsim_home, monkeypatch):
    # The proxy under velmora_pcsc's name, in front of the emulator.
    proxy = copies("proxyreader.so")
    driver = proxy.rename(proxy.with_name("velmora_pcsc.so"))
    monkeypatch.setenv("PROXY_DRIVER_TARGET", str(copies("qorsim.so")))
    host = vm.Velmora(library_path)
    host.load_driver(driver.with_suffix(""))
    monkeypatch.setenv("PROXY_DRIVER_AT", "3")
    monkeypatch.setenv("PROXY_DRIVER_RESULT", "4")
    monkeypatch.setenv("VELMORA_PCSC_SHARED", "1")
    with pytest.raises(vm.CardRemoved) as raised:
        sale_with()(host)
    assert (raised.value.sale_counted, raised.value.sale_may_be_counted) == (None, True)
    assert (raised.value.counter_before, raised.value.counter_after) == (0, 1)


def information(version: str, c5: int) -> vm.Information:
    return vm.Information((), "00", version, "", c5, "01", 978, "00/0000", 0, 0)


@pytest.mark.parametrize("before, after, shared, counted", [
    (information("QORSIM T.2.0", 6), information("QORSIM T.2.0", 7), False, True),
    (information("QORSIM T.2.0", 6), information("QORSIM T.2.0", 6), False, False),
    (information("QORSIM T.2.0", 6), information("QORSIM T.2.0", 8), False, None),
    (information("QORSIM T.2.0", 6), information("QORSIM T.2.0", 5), False, None),
    (information("QORSIM T.2.0", 6), None, False, None),
    (information("QORSIM T.2.0", 6), information("QORSIM T.1.1", 7), False, None),
    (information("QOR R.3.0", 6), information("QOR R.3.0", 7), False, None),
    (information("QOR R.3.0", 6), information("QOR R.3.0", 6), False, None),
    (information("QORSIM T.2.0", 6), information("QORSIM T.2.0", 7), True, None),
    (information("QORSIM T.2.0", 6), information("QORSIM T.2.0", 6), True, False),
])
def test_sale_counted_reads_only_the_counter(before, after, shared, counted):
    assert vm.sale_counted(before, after, shared) is counted


@pytest.mark.parametrize("driver, setting, shared", [
    ("velmora_pcsc", "1", True), ("/opt/pos/velmora_pcsc", "1", True), ("C:\\pos\\Velmora_PCSC", "1", True),
    ("velmora_pcsc", "0", False), ("velmora_pcsc", None, False), ("/opt/pos/qorsim", "1", False),
])
def test_only_velmora_pcsc_with_the_setting_shares_the_reader(driver, setting, shared):
    assert vm.shares_the_reader(driver, setting) is shared


def test_a_driver_without_the_entry_points_needed(library_path, copies):
    host = vm.Velmora(library_path)
    host.load_driver(copies("fakereader_apdu_only.so").with_suffix(""))
    with pytest.raises(vm.NotAvailable):
        host.information()
    assert host.hardware_type() == 259


INFORMATION_ANSWER = ("C0 01 00 C2 0C " + " ".join(f"{b:02X}" for b in b"QORSIM T.2.0")
                      + " C4 00 C5 01 07 C1 02 AB CD C8 02 03 D2 CD 03 20 24 05 CB 01 00 CC 01 07")


def test_an_answer_that_does_not_decode(fake, fake_velmora):
    fake.script("00 CA 01 F1 00", "6A 80")
    with pytest.raises(vm.BadResponse) as raised:
        fake_velmora.information()
    assert raised.value.code == 265
    fake.script("00 CA 01 F1 00", INFORMATION_ANSWER)
    information = fake_velmora.information()
    assert (information.c5, information.c1, information.cd) == (7, "ABCD", "05/2024")


def test_a_driver_calling_back_into_the_library(fake, fake_velmora):
    inner = []

    def call_back():
        try:
            fake_velmora.set_rates(20)
        except vm.VelmoraError as failure:
            inner.append(failure)

    fake.answer_always("00 CA 01 F1 00", INFORMATION_ANSWER)
    fake.set_callback(call_back)
    assert fake_velmora.information().c5 == 7, "the outer call goes on"
    fake.set_callback(None)
    assert inner and all(isinstance(f, vm.ReentrantCall) and f.code == 266 for f in inner)
    with pytest.raises(vm.RatesNotSet):
        fake_velmora.sign_sale(SALE_MOMENT, "pos1")  # the refused call did nothing


def test_error_for_maps_every_code():
    assert type(vm.error_for(257, "X")) is vm.DriverNotLoaded
    assert type(vm.error_for(275, "X")) is vm.OutOfMemory and vm.result_name(275) == "RC_OUT_OF_MEMORY"
    assert type(vm.error_for(5, "X")) is vm.DriverError and vm.error_for(5, "X").status_word is None
    assert vm.result_name(0) == "RC_OK" and vm.result_name(274) == "RC_CONVERSION_FAILED"
    assert vm.result_name(4) == "CARD_REMOVED" and vm.result_name(27264) == "DRIVER_RESULT"


# velmora_pcsc hands a PC/SC failure on as its negative code: the error names it from the
# drivers' table; any other driver's negative result stays a plain driver result.
@pytest.mark.parametrize("driver, code, message, pcsc_name", [
    ("velmora_pcsc", -2146435050, "QOR_INFORMATION returned -2146435050: SCARD_E_NOT_TRANSACTED (0x80100016): "
     "the command could not be exchanged with the card", "SCARD_E_NOT_TRANSACTED"),
    ("/opt/pos/Velmora_PCSC", -2146435043, "QOR_INFORMATION returned -2146435043: SCARD_E_NO_SERVICE (0x8010001D): "
     "the PC/SC service is not running", "SCARD_E_NO_SERVICE"),
    ("C:\\POS\\VELMORA_PCSC", -2146434967, "QOR_INFORMATION returned -2146434967: SCARD_W_REMOVED_CARD (0x80100069): "
     "the card was removed", "SCARD_W_REMOVED_CARD"),
    ("velmora_pcsc", -2146434999, "QOR_INFORMATION returned -2146434999: a PC/SC error without a name in "
     "velmora's table (0x80100049)", None),
    ("qorsim", -2146435050, "QOR_INFORMATION returned -2146435050 (DRIVER_RESULT): a result of the reader driver",
     None),
    ("velmora_pcsc_old", -2146435050, "QOR_INFORMATION returned -2146435050 (DRIVER_RESULT)", None),
    ("velmora_pcsc", 27264, "QOR_INFORMATION returned 27264 (DRIVER_RESULT)", None),
    ("velmora_pcsc", 4, "QOR_INFORMATION returned 4 (CARD_REMOVED)", None),
])
def test_pcsc_results_of_velmora_pcsc_are_named(driver, code, message, pcsc_name):
    failure = vm.error_for(code, "QOR_INFORMATION", (), driver)
    assert isinstance(failure, vm.DriverError)
    assert str(failure).startswith(message), str(failure)
    assert failure.pcsc_name == pcsc_name and failure.driver == driver


def test_a_pcsc_result_through_velmora_pcsc_reaches_the_host_named(library_path, copies, qorsim_home, monkeypatch):
    # The proxy under velmora_pcsc's name, in front of the emulator, fails the GET DATA of the
    # information (the second command, after the SELECT) with SCARD_E_NOT_TRANSACTED.
    proxy = copies("proxyreader.so")
    driver = proxy.rename(proxy.with_name("velmora_pcsc.so"))
    monkeypatch.setenv("PROXY_DRIVER_TARGET", str(copies("qorsim.so")))
    host = vm.Velmora(library_path)
    host.load_driver(driver.with_suffix(""))
    monkeypatch.setenv("PROXY_DRIVER_AT", "2")
    monkeypatch.setenv("PROXY_DRIVER_RESULT", str(-2146435050))
    with pytest.raises(vm.DriverError) as raised:
        host.information()
    assert (raised.value.code, raised.value.pcsc_name) == (-2146435050, "SCARD_E_NOT_TRANSACTED")
    assert "SCARD_E_NOT_TRANSACTED (0x80100016): the command could not be exchanged with the card" in str(raised.value)


@pytest.mark.parametrize("os_name, machine, pointer_bytes, refused", [
    ("posix", "i686", 4, True),
    ("posix", "x86_64", 4, True),   # a 32-bit Python on a 64-bit kernel
    ("posix", "x86_64", 8, False),
    ("posix", "aarch64", 8, False),
    ("posix", "armv7l", 4, False),  # no stdcall outside x86
    ("nt", "x86", 4, False),        # WinDLL calls stdcall
    ("nt", "AMD64", 8, False),
])
def test_stdcall_is_unavailable_only_on_32_bit_x86_outside_windows(os_name, machine, pointer_bytes, refused):
    assert vm.stdcall_unavailable(os_name, machine, pointer_bytes) is refused


def test_on_32_bit_x86_linux_loading_is_refused_with_the_reason(library_path, monkeypatch):
    import velmora.host
    monkeypatch.setattr(velmora.host, "_this_platform", lambda: ("posix", "i686", 4))
    with pytest.raises(vm.UnsupportedPlatform, match="stdcall on 32-bit x86 Linux.*only on Windows"):
        vm.Velmora(library_path)
