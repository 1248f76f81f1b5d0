"""The largest output of each export, as docs/records.md gives it: the module's largest answer
(256 data bytes for Le 00, and the status word a driver may leave in: 258 bytes), spent
where the records grow most, fills exactly that many bytes, terminating zero included, and
one byte less gives 260."""

import ctypes

import pytest

import velmora as vm

LARGEST_ANSWER_BYTES = 258
LARGEST_INFORMATION = 530
LARGEST_BOOKED_MONTHS = 1020
LARGEST_REPORT = 1130  # also QOR_REPORT_SPAN and QOR_ACTIVATE
LARGEST_REPORT_WITH_COPIES = 1500  # QOR_REPORT with "Y", the request of ten bytes


def spaced(*parts: str) -> str:
    return " ".join(" ".join(part.split()) for part in parts if part)


def byte_count(answer: str) -> int:
    return len(answer.split())


MOST_NEGATIVE = "80 00 00 00"  # -2147483648: the longest number of four bytes

# Every number of the longest text, the rest in C1, whose bytes become two hex digits each.
LARGEST_INFORMATION_ANSWER = spaced(
    "C0 01 00", "C2 00", "C4 00", "C5 04", MOST_NEGATIVE, "C1 DC", "AB " * 220, "C8 04", MOST_NEGATIVE,
    "CD 03 20 24 05", "CB 04", MOST_NEGATIVE, "CC 04", MOST_NEGATIVE)

# "CD;05/2024", then every one of 251 bytes as "255 ".
LARGEST_BOOKED_MONTHS_ANSWER = spaced("CD 03 20 24 05 CF FB", "FF " * 251)

# 24 rate groups of ten bytes, each with the marks DD and DE (14 and 15 characters from two
# bytes each), two of them with an empty D9, and a one-byte signature.
_GROUP = "E1 08 D8 00 DB 00 DD 00 DE 00"
_GROUP_WITH_D9 = "E1 0A D8 00 D9 00 DB 00 DD 00 DE 00"
LARGEST_REPORT_ANSWER = spaced("C0 01 01 C4 00 C5 01 FF CC 01 FF", _GROUP_WITH_D9, _GROUP_WITH_D9,
                               *([_GROUP] * 22), "9E 01 FF")


def largest_decoded_report(answer_bytes: int) -> int:
    """The most characters the report decoder can make of an answer of that many bytes: every
    element the decoder reads, with the bytes it takes and the characters of its record."""
    impossible = float("-inf")

    def combine(best, options):
        result = [impossible] * (answer_bytes + 1)
        for used, chars in enumerate(best):
            if chars == impossible:
                continue
            for more_bytes, more_chars in options:
                if used + more_bytes <= answer_bytes:
                    result[used + more_bytes] = max(result[used + more_bytes], chars + more_chars)
        return result

    def start(used, chars=0):
        best = [impossible] * (answer_bytes + 1)
        best[used] = chars
        return best

    lengths = range(256)
    decimal = {1: 3, 2: 5, 3: 8}  # digits of the largest number of 1, 2, 3 bytes; 11 beyond
    number = [(2 + n, 4 + decimal.get(n, 11)) for n in range(1, 128)]
    amount = [(2 + n, 6 + 2 * n) for n in lengths]  # "E1D8;" and two digits a byte
    group = start(2)  # group tag and length
    group = combine(group, amount)  # D8
    group = combine(group, [(0, 0)] + amount)  # D9
    group = combine(group, [(2 + n, 6 + max(4, 2 * n)) for n in lengths])  # DB, at least four digits
    group = combine(group, [(0, 0), (2, 14)])  # DD overflow
    group = combine(group, [(0, 0), (2, 15)])  # DE vatChange
    fixed = combine(combine(start(2), amount), [(2 + n, 6 + (1 if n == 0 else decimal.get(n, 11))) for n in lengths])
    fixed = combine(fixed, [(0, 0), (2, 14)])
    groups = [(used, chars) for used, chars in enumerate(group) if chars != impossible]
    fixed_groups = [(0, 0)] + [(used, chars) for used, chars in enumerate(fixed) if chars != impossible]

    def grouped_base32(n):
        plain = 8 * ((n + 4) // 5)
        return plain + (plain - 1) // 5

    best = start(3, 6)  # C0
    best = combine(best, [(2 + n, 4 + n) for n in lengths])  # C4, one character a byte
    for _ in ("C5", "CC"):
        best = combine(best, number)
    for _ in ("D2", "D3", "CB"):
        best = combine(best, [(0, 0)] + number)
    for _ in range(answer_bytes // 10):  # rate groups, any number of them
        best = combine(best, [(0, 0)] + groups)
    for _ in ("E7", "E8", "E9"):
        best = combine(best, fixed_groups)
    best = combine(best, [(0, 0)] + [(2 + n, 4 + grouped_base32(n) if n else 0) for n in lengths])  # 9E
    return max(best)


def test_the_largest_report_answer_is_the_worst_case_of_the_decoder():
    assert byte_count(LARGEST_REPORT_ANSWER) == LARGEST_ANSWER_BYTES
    assert largest_decoded_report(LARGEST_ANSWER_BYTES) + 1 == LARGEST_REPORT


def output_length(host, export, *arguments):
    """Calls the export straight (an empty amount in a worst-case answer is no number for the
    typed records) and returns the text's length with its terminating zero."""
    buffer = ctypes.create_string_buffer(host.output_size)
    code = getattr(host.library, export)(*arguments, buffer)
    if code != 0:
        raise vm.error_for(code, export)
    return len(buffer.value) + 1


MOMENT = (b"2024", b"05", b"31", b"09", b"07")


@pytest.mark.parametrize("command, answer, size, export, arguments", [
    ("00 CA 01 F1 00", LARGEST_INFORMATION_ANSWER, LARGEST_INFORMATION, "QOR_INFORMATION", ()),
    ("00 CA 01 F2 00", LARGEST_BOOKED_MONTHS_ANSWER, LARGEST_BOOKED_MONTHS, "QOR_BOOKED_MONTHS", ()),
    ("804202", LARGEST_REPORT_ANSWER, LARGEST_REPORT, "QOR_REPORT", MOMENT + (b"N",)),
    ("804201", LARGEST_REPORT_ANSWER, LARGEST_REPORT_WITH_COPIES, "QOR_REPORT", MOMENT + (b"Y",)),
    ("804203", LARGEST_REPORT_ANSWER, LARGEST_REPORT, "QOR_REPORT_SPAN", MOMENT + (b"240501", b"240531")),
    ("804204", LARGEST_REPORT_ANSWER, LARGEST_REPORT, "QOR_ACTIVATE", MOMENT + (b"ABC123",)),
], ids=["information", "booked months", "report", "report with copies", "span", "activation"])
def test_the_largest_answer_fills_the_documented_size(fake, fake_velmora, command, answer, size, export, arguments):
    assert byte_count(answer) == LARGEST_ANSWER_BYTES
    fake.script(command, answer, flags=fake.PREFIX | fake.ALWAYS)
    fake_velmora.set_output_size(size - 1)
    with pytest.raises(vm.OutputBufferTooSmall):
        output_length(fake_velmora, export, *arguments)
    fake_velmora.set_output_size(size)
    assert output_length(fake_velmora, export, *arguments) == size


@pytest.mark.parametrize("file_bytes", [300, 1000])
def test_a_certificate_needs_four_thirds_of_its_size_and_six_bytes(fake, fake_velmora, file_bytes):
    content = bytes([0x30, 0x82]) + (file_bytes - 4).to_bytes(2, "big") + bytes(range(256)) * 4
    content = content[:file_bytes]
    for offset in range(0, file_bytes, 256):
        block = content[offset : offset + 256]
        fake.script(f"00 b0 {offset:04X} ", " ".join(f"{b:02X}" for b in block), flags=fake.PREFIX | fake.ALWAYS)
    size = 4 * ((file_bytes + 2) // 3) + 6
    fake_velmora.set_output_size(size - 1)
    with pytest.raises(vm.OutputBufferTooSmall):
        fake_velmora.certificate()
    fake_velmora.set_output_size(size)
    assert fake_velmora.certificate() == content
