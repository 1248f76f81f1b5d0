// The receipt's QR code: encoded with libqrencode, drawn with Unicode half blocks or written
// as a PNG with libpng.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora_cli {

// Square grid of modules, true for dark.
struct QrModules {
    int size = 0;
    std::vector<bool> dark;  // row by row
    bool Dark(int x, int y) const {
        return x >= 0 && y >= 0 && x < size && y < size && dark[static_cast<size_t>(y * size + x)];
    }
};

// Throws std::runtime_error when the text does not fit a QR code.
QrModules EncodeQr(std::string_view text);

// The terminal's background, which shows wherever nothing is drawn.
enum class QrBackground { Dark, Light };

// Two module rows per text line with the quiet zone around, drawn with full blocks, upper or
// lower half blocks and spaces. On a dark background the light modules are drawn and the
// dark ones left blank; on a light background the other way round, so that the code reads
// dark on light either way. colour also sets the matching foreground and background colours
// on each line, so that the code reads on any background.
std::string DrawHalfBlocks(const QrModules& modules, int quietZone, bool colour,
                           QrBackground background = QrBackground::Dark);

// Grayscale PNG, scale pixels per module, quietZone modules of white around. Throws
// std::runtime_error on a write failure.
void WriteQrPng(const QrModules& modules, const std::string& path, int scale, int quietZone);

// A grayscale image (0 black, 255 white), row by row, as an 8-bit PNG.
void WriteGrayPng(const std::vector<unsigned char>& pixels, int width, int height, const std::string& path);

}  // namespace velmora_cli
