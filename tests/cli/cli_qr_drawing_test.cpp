// The receipt's QR code drawn on the terminal (the builds with libqrencode).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "command_line.h"
#include "qr_code.h"
#include "receipt_qr.h"

namespace velmora_cli {
namespace {

using ::testing::HasSubstr;

TEST(QrDrawing, TwoModuleRowsPerLineWithTheQuietZone) {
    // A seven-character text is expected to encode at the smallest QR size, so the module grid is
    // 21 by 21.
    const QrModules modules = EncodeQr("velmora");
    ASSERT_EQ(modules.size, 21) << "a short text fits version 1";
    // With a quiet zone of 2 on each side, the drawing covers 21 + 2 * 2 = 25 module columns and
    // 25 module rows.
    const std::string drawing = DrawHalfBlocks(modules, 2, false);
    std::vector<std::string> lines;
    // Splits the drawing at each '\n' and drops the newline itself, so each entry in lines is one
    // terminal line.
    for (size_t start = 0; start < drawing.size();) {
        const size_t end = drawing.find('\n', start);
        lines.push_back(drawing.substr(start, end - start));
        start = end + 1;
    }
    // Each terminal line packs two module rows into half blocks, so 25 rows need (25 + 1) / 2 = 13
    // lines, and the last line's lower half lies past the code.
    ASSERT_EQ(lines.size(), 13u) << "25 module rows, two per line";
    // Module rows 0 and 1 both fall in the quiet zone, so the first line should be 25 full blocks,
    // one per column.
    EXPECT_EQ(lines.front(), [] {
        std::string full;
        for (int i = 0; i < 25; ++i) full += "\u2588";
        return full;
    }()) << "the quiet zone is light";
    // Line 1 holds module rows 0 and 1: the finder's dark edge, then its light ring inside.
    EXPECT_EQ(lines[1].substr(0, 2 * 3 + 1 + 3), "\u2588\u2588 \u2584")
        << "two quiet-zone columns, the finder's dark left edge, then dark over light";
    // Passing true as the third argument adds an ANSI colour sequence, here bright white text on a
    // black background.
    EXPECT_THAT(DrawHalfBlocks(modules, 2, true), HasSubstr("\x1b[97;40m"));
}

// Per module row of a drawing, true where a block is drawn.
std::vector<std::vector<bool>> DrawnModules(const std::string& drawing) {
    std::vector<std::vector<bool>> rows;
    std::istringstream lines(drawing);
    for (std::string line; std::getline(lines, line);) {
        std::vector<bool> top, bottom;
        // A space takes one byte, while each block glyph used here takes three bytes in UTF-8, so
        // the step size depends on the current byte.
        for (size_t i = 0; i < line.size(); i += line[i] == ' ' ? 1 : 3) {
            const std::string glyph = line.substr(i, line[i] == ' ' ? 1 : 3);
            // A full block marks both halves, an upper half block marks only the top, a lower half
            // block marks only the bottom, and a space marks neither.
            top.push_back(glyph == "\u2588" || glyph == "\u2580");
            bottom.push_back(glyph == "\u2588" || glyph == "\u2584");
        }
        // The top and bottom halves become two module rows, so the rows come out in the same order
        // as in the drawing.
        rows.push_back(top);
        rows.push_back(bottom);
    }
    return rows;
}

TEST(QrDrawing, ALightBackgroundGetsTheDarkModulesDrawn) {
    const QrModules modules = EncodeQr("velmora light");
    const int quiet = 2;
    const std::string dark = DrawHalfBlocks(modules, quiet, false, QrBackground::Dark);
    const std::string light = DrawHalfBlocks(modules, quiet, false, QrBackground::Light);
    EXPECT_NE(light, dark);
    const std::vector<std::vector<bool>> lightRows = DrawnModules(light);
    const std::vector<std::vector<bool>> darkRows = DrawnModules(dark);
    // For a 21-module code with a quiet zone of 2, side is 25.
    const int side = modules.size + 2 * quiet;
    ASSERT_GE(lightRows.size(), static_cast<size_t>(side));
    for (int y = 0; y < side; ++y) {
        ASSERT_EQ(lightRows[static_cast<size_t>(y)].size(), static_cast<size_t>(side)) << "row " << y;
        for (int x = 0; x < side; ++x) {
            // Drawing coordinates are shifted by quiet into module coordinates, so x = 0 asks for
            // module -2, which is in the quiet zone.
            const bool isDark = modules.Dark(x - quiet, y - quiet);  // the quiet zone is light
            // On a light background only the dark modules are drawn; on a dark background only the
            // light ones are, so the two grids must be exact complements.
            EXPECT_EQ(lightRows[static_cast<size_t>(y)][static_cast<size_t>(x)], isDark) << x << "," << y;
            EXPECT_EQ(darkRows[static_cast<size_t>(y)][static_cast<size_t>(x)], !isDark) << x << "," << y;
        }
    }
    // The half below the last module row of an odd count is background in both.
    if (lightRows.size() > static_cast<size_t>(side)) {
        // When side is odd, the final line adds one extra module row beyond side, and that row
        // must stay empty.
        for (bool drawn : lightRows.back()) EXPECT_FALSE(drawn);
        for (bool drawn : darkRows.back()) EXPECT_FALSE(drawn);
    }
    EXPECT_THAT(DrawHalfBlocks(modules, quiet, true, QrBackground::Light), HasSubstr("\x1b[30;107m"))
        << "black on white";
}
TEST(ReceiptQr, ThisBuildDrawsTheCodeAndWritesItsPng) {
    EXPECT_STREQ(QrHelpNote(), "");
    EXPECT_THAT(UsageText(), ::testing::Not(HasSubstr("draws no QR code")));
    EXPECT_NO_THROW(CheckQrRequest({true, false, false, "receipt.png", true}));
    std::ostringstream screen;
    // An empty list of problems means the code was shown without any error.
    EXPECT_TRUE(ShowReceiptQr("velmora", {true, true, false, "", true}, screen).empty());
    EXPECT_THAT(screen.str(), HasSubstr("QR code of the receipt (7 characters, drawn for a light background):\n"));
    std::ostringstream nothing;
    EXPECT_TRUE(ShowReceiptQr("velmora", {false, false, false, "", false}, nothing).empty());
    EXPECT_EQ(nothing.str(), "") << "neither drawn nor written";
    // A path inside a directory that does not exist makes the PNG write fail, and the failure
    // comes back as one problem naming that path rather than as an exception.
    const std::vector<std::string> problems = ShowReceiptQr("velmora", {false, false, false, "/nonexistent/q.png", false}, nothing);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_THAT(problems[0], HasSubstr("/nonexistent/q.png"));
}

}  // namespace
}  // namespace velmora_cli
