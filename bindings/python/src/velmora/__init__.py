"""VELMORA for Python: sign sales and fetch signed VAT reports with a QOR module.

    from velmora import Velmora
    velmora = Velmora("build/bin/libvelmora.so")
    velmora.load_driver("build/bin/qorsim")
    velmora.set_rates(20, 10, 13)
    velmora.add_item("Bread", amount1=350)          # the line's total in cents
    sale = velmora.sign_sale(datetime.now(), "pos1")

docs/records.md in the project tells every record, unit and result code.
"""

from .errors import (
    BadClock, BadDate, BadQuantity, BadRates, BadResponse, CardRemoved, CardReset, ConversionFailed,
    DriverError, DriverLoadFailed, DriverNotLoaded, MissingText, NotAvailable, OutOfMemory, OutputBufferTooSmall,
    RatesNotSet, ReentrantCall, VelmoraError, error_for, is_velmora_pcsc, result_name,
)
from .host import (
    DEFAULT_ENCODING, DEFAULT_OUTPUT_SIZE, LIBRARY_FILE_NAME, UnsupportedPlatform, Velmora, load_library, number_text,
    percent_to_hundredths, sale_counted, sale_output_size, shares_the_reader, stdcall_unavailable,
)
from .pcsc_results import PCSC_RESULTS, pcsc_result
from .records import (
    BookedMonths, FixedGroup, Information, RateGroup, RecordFormatError, Report, Sale, SignedItem,
    filter_text, grouped_base32_bytes, parse_item_list, split_records, tlv, unpack_signed_amount,
)

__version__ = "1.0.0"

__all__ = [
    "Velmora", "load_library", "number_text", "percent_to_hundredths", "sale_output_size", "sale_counted",
    "shares_the_reader", "stdcall_unavailable", "UnsupportedPlatform", "PCSC_RESULTS", "pcsc_result",
    "DEFAULT_ENCODING", "DEFAULT_OUTPUT_SIZE", "LIBRARY_FILE_NAME",
    "Information", "BookedMonths", "Sale", "SignedItem", "Report", "RateGroup", "FixedGroup",
    "RecordFormatError", "filter_text", "grouped_base32_bytes", "parse_item_list", "split_records", "tlv",
    "unpack_signed_amount",
    "VelmoraError", "DriverError", "CardReset", "CardRemoved", "DriverNotLoaded", "DriverLoadFailed",
    "NotAvailable", "OutputBufferTooSmall", "BadDate", "BadClock", "MissingText", "BadQuantity",
    "BadResponse", "ReentrantCall", "BadRates", "RatesNotSet", "ConversionFailed", "OutOfMemory", "error_for",
    "is_velmora_pcsc", "result_name",
]
