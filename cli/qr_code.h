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

// Two module rows per text line with the quiet zone around: light modules are drawn (full
// block, upper or lower half block, space for two dark ones), so that the code reads on a
// dark terminal background. colour wraps each line in white on black so that it reads on
// any background.
std::string DrawHalfBlocks(const QrModules& modules, int quietZone, bool colour);

// Grayscale PNG, scale pixels per module, quietZone modules of white around. Throws
// std::runtime_error on a write failure.
void WriteQrPng(const QrModules& modules, const std::string& path, int scale, int quietZone);

// A grayscale image (0 black, 255 white), row by row, as an 8-bit PNG.
void WriteGrayPng(const std::vector<unsigned char>& pixels, int width, int height, const std::string& path);

}  // namespace velmora_cli
