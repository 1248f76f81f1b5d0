// The receipt's QR code as this build shows it: drawn on the terminal and written as a PNG
// (receipt_qr_drawn.cpp, with libqrencode and libpng), or printed as its text for another
// program to encode (receipt_qr_text.cpp: the Windows build, which has neither library).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace velmora_cli {

struct QrRequest {
    bool onScreen = false;   // the person view, without --no-qr
    bool light = false;      // --qr-light
    bool colour = false;     // a terminal that takes colours
    std::string pngPath;     // --qr-png, or ""
    bool sayPng = false;     // say where the PNG went
};

// Throws UsageError when this build cannot do what the options ask; names pngPath's option.
void CheckQrRequest(const QrRequest& request);

// Shows the QR code of qrText on out as asked; returns what could not be done, each as a
// phrase ("cannot write FILE: ...").
std::vector<std::string> ShowReceiptQr(const std::string& qrText, const QrRequest& request, std::ostream& out);

// What the help says about the QR code in this build; "" when it draws it.
const char* QrHelpNote();

}  // namespace velmora_cli
