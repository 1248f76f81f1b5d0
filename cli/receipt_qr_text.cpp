// A build without a QR encoder: the QR text goes out for another program to encode.
#include "receipt_qr.h"
#include "usage_error.h"

namespace velmora_cli {

void CheckQrRequest(const QrRequest& request) {
    if (!request.pngPath.empty()) {
        throw UsageError("--qr-png: this build writes no pictures (it has no QR encoder, see velmora --help); "
                         "nothing was signed");
    }
}

std::vector<std::string> ShowReceiptQr(const std::string& qrText, const QrRequest& request, std::ostream& out) {
    if (!qrText.empty() && request.onScreen) {
        out << "\nQR text of the receipt (" << qrText.size() << " characters; this build draws no QR code):\n"
            << qrText << "\n"
            << std::flush;
    }
    return {};
}

const char* QrHelpNote() {
    return "This build draws no QR code and writes no PNG (--qr-png is refused): it was\n"
           "built without libqrencode and libpng, which the build machine lacks for\n"
           "Windows. sale prints the receipt's QR text instead; any QR encoder (8-bit\n"
           "mode, level L) turns it into the receipt's code.\n";
}

}  // namespace velmora_cli
