// The QR code drawn with Unicode half blocks and written as a PNG.
#include <exception>

#include "qr_code.h"
#include "receipt_qr.h"

namespace velmora_cli {

void CheckQrRequest(const QrRequest&) {}

std::vector<std::string> ShowReceiptQr(const std::string& qrText, const QrRequest& request, std::ostream& out) {
    std::vector<std::string> problems;
    if (qrText.empty() || (!request.onScreen && request.pngPath.empty())) return problems;
    try {
        const QrModules modules = EncodeQr(qrText);
        if (request.onScreen) {
            out << "\nQR code of the receipt (" << qrText.size()
                << (request.light ? " characters, drawn for a light background):\n"
                                  : " characters; on a light background use --qr-light):\n")
                << DrawHalfBlocks(modules, 2, request.colour, request.light ? QrBackground::Light : QrBackground::Dark)
                << std::flush;
        }
        if (!request.pngPath.empty()) {
            WriteQrPng(modules, request.pngPath, 8, 4);
            if (request.sayPng) out << "\nQR code written to " << request.pngPath << "\n";
        }
    } catch (const std::exception& error) {
        problems.push_back(error.what());
    }
    return problems;
}

const char* QrHelpNote() { return ""; }

}  // namespace velmora_cli
