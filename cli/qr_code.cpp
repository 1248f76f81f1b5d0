#include "qr_code.h"

#include <png.h>
#include <qrencode.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace velmora_cli {

QrModules EncodeQr(std::string_view text) {
    // 8-bit mode: the text is Base64 with "-" and "_", which the alphanumeric mode lacks.
    const std::string data(text);
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(data.size()), reinterpret_cast<const unsigned char*>(data.data()), 0,
                          QR_ECLEVEL_L),
        &QRcode_free);
    if (!code) throw std::runtime_error("the QR text (" + std::to_string(data.size()) + " characters) does not fit a QR code");
    QrModules modules;
    modules.size = code->width;
    modules.dark.resize(static_cast<size_t>(code->width) * static_cast<size_t>(code->width));
    for (size_t i = 0; i < modules.dark.size(); ++i) modules.dark[i] = (code->data[i] & 1) != 0;
    return modules;
}

std::string DrawHalfBlocks(const QrModules& modules, int quietZone, bool colour, QrBackground background) {
    static constexpr const char* kBoth = "\u2588";   // full block: both modules drawn
    static constexpr const char* kUpper = "\u2580";  // upper half: the top one drawn
    static constexpr const char* kLower = "\u2584";  // lower half: the bottom one drawn
    // What the blocks draw, in the terminal's text colour: the modules that differ from the background.
    const bool drawDark = background == QrBackground::Light;
    const char* const colours = drawDark ? "\x1b[30;107m" : "\x1b[97;40m";  // black on white, white on black
    const int first = -quietZone;
    const int last = modules.size + quietZone;  // exclusive
    std::string drawing;
    for (int y = first; y < last; y += 2) {
        if (colour) drawing += colours;
        for (int x = first; x < last; ++x) {
            const bool top = modules.Dark(x, y) == drawDark;
            // A last odd row: the half below the code is background.
            const bool bottom = y + 1 < last && modules.Dark(x, y + 1) == drawDark;
            drawing += top ? (bottom ? kBoth : kUpper) : (bottom ? kLower : " ");
        }
        if (colour) drawing += "\x1b[0m";
        drawing += '\n';
    }
    return drawing;
}

void WriteGrayPng(const std::vector<unsigned char>& pixels, int width, int height, const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) throw std::runtime_error("cannot write " + path);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        std::fclose(file);
        throw std::runtime_error("libpng could not start writing " + path);
    }
    // libpng reports failures by longjmp; nothing with a destructor lives in this frame.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        throw std::runtime_error("libpng failed to write " + path);
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        png_write_row(png, pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (std::fclose(file) != 0) throw std::runtime_error("cannot finish writing " + path);
}

void WriteQrPng(const QrModules& modules, const std::string& path, int scale, int quietZone) {
    const int side = (modules.size + 2 * quietZone) * scale;
    std::vector<unsigned char> pixels(static_cast<size_t>(side) * static_cast<size_t>(side), 255);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            if (modules.Dark(x / scale - quietZone, y / scale - quietZone)) {
                pixels[static_cast<size_t>(y) * static_cast<size_t>(side) + static_cast<size_t>(x)] = 0;
            }
        }
    }
    WriteGrayPng(pixels, side, side, path);
}

}  // namespace velmora_cli
