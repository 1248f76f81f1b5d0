// The velmora program end to end: each command run as a separate process against the module
// emulator (and the fake reader driver), its output, its files and its exit status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <locale.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <map>
#include <set>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base64.h"
#include "program_runner.h"
#include "qr_code.h"
#include "exit_status.h"
#include "records.h"
#include "terminal_text.h"
#include "usage_error.h"
#include "verify.h"
#include "velmora_host.h"

namespace velmora_cli_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;
using Json = nlohmann::json;
using ItemTexts = std::array<std::string, 13>;

// The exit statuses a script acts on.
constexpr int kFailed = 1;
// Bad input of any kind: an unparsable command line, a bad sale file, a refused journal or output
// path, or an unusable certificate. Each case checked here also leaves the module untouched.
constexpr int kBadCommandLine = 2;
// The module signed and counted the sale, but writing the PNG or the journal's outcome line failed
// after the receipt records were produced.
constexpr int kSignedNotRecorded = 3;
// The module's sale counter did not move, or nothing reached the module at all. The program's
// message then tells the person the sale is not counted.
constexpr int kNotCounted = 4;
// The counter read again after the failure is one higher than before, so the module counted the
// sale even though its answer never arrived.
constexpr int kCountedAnswerLost = 5;
// The sale counter could not be read again, or the reader is shared so a counter one higher may
// belong to another program. Counted or not cannot be decided.
constexpr int kOutcomeUnknown = 6;

// Keeps the records' order, so ElementsAre checks the exact tag sequence. at() throws if a record
// has no "tag".
std::vector<std::string> Tags(const Json& records) {
    std::vector<std::string> tags;
    for (const Json& record : records) tags.push_back(record.at("tag").get<std::string>());
    return tags;
}

// Returns the first record with the tag. When none matches it adds a non-fatal failure and returns
// "", so the test goes on and reports the rest.
std::string ValueOf(const Json& records, const std::string& tag) {
    for (const Json& record : records) {
        if (record.at("tag") == tag) return record.at("value").get<std::string>();
    }
    ADD_FAILURE() << "no record " << tag << " in " << records.dump();
    return "";
}

// The value of a tag in a text of records.
std::string FindValue(const std::string& records, const std::string& tag) {
    // ParseRecords splits the tag;value text and FindRecord gives an optional. value_or turns an
    // absent tag into "", so callers cannot tell absent from empty.
    return velmora_cli::FindRecord(velmora_cli::ParseRecords(records), tag).value_or("");
}

// Text that does not decode fails the expectation and yields an empty vector. Byte comparisons
// after it then fail instead of reading an empty optional.
std::vector<unsigned char> Base64Bytes(const std::string& text) {
    const auto bytes = velmora_cli::DecodeBase64(text);
    EXPECT_TRUE(bytes.has_value()) << text;
    return bytes.value_or(std::vector<unsigned char>());
}

// The QR text's alphabet back to standard Base64.
std::vector<unsigned char> QrBytes(std::string text) {
    // The QR text uses '-' and '_' where standard Base64 has '+' and '/'. All other characters,
    // padding included, pass through unchanged.
    for (char& c : text) {
        if (c == '-') c = '+';
        if (c == '_') c = '/';
    }
    return Base64Bytes(text);
}

std::string Decoded(const std::string& pngPath) {
    // --raw prints only the decoded data, without the symbology prefix, and -q silences the
    // statistics. A non-zero status means zbarimg found no symbol in the image.
    const ProgramRun run = RunProgram(ZbarimgProgram(), {"--raw", "-q", pngPath});
    EXPECT_EQ(run.exitStatus, 0) << "zbarimg found no code in " << pngPath << ": " << run.err;
    // zbarimg ends its output with a line break. The loop below strips trailing '\n' and '\r', so
    // the text compares equal to the QR record.
    std::string text = run.out;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// The half-block drawing below the caption back to modules, rendered as a PNG. The blocks draw
// the light modules (for a dark terminal background) or, with blocksAreDark, the dark ones.
void TerminalDrawingToPng(const std::string& screen, const std::string& pngPath, bool blocksAreDark = false) {
    // The drawing is searched from the caption on. If the caption is absent, find gives npos and
    // substr throws std::out_of_range, which fails the test.
    std::istringstream lines(screen.substr(screen.find("QR code of the receipt")));
    std::string line;
    std::getline(lines, line);  // the caption
    std::vector<std::vector<bool>> light;  // per module row, true where a block is drawn
    // The drawing ends at the first line that is not made of the four glyphs.
    const auto isDrawing = [](const std::string& text) {
        // An empty line ends the drawing. A space is one byte and each other glyph three bytes,
        // the UTF-8 length of U+2588, U+2580 and U+2584. Any other sequence ends the drawing too.
        if (text.empty()) return false;
        for (size_t i = 0; i < text.size(); i += text[i] == ' ' ? 1 : 3) {
            const std::string glyph = text.substr(i, text[i] == ' ' ? 1 : 3);
            if (glyph != " " && glyph != "\u2588" && glyph != "\u2580" && glyph != "\u2584") return false;
        }
        return true;
    };
    // Each text line packs two module rows. A full block marks both, an upper half block only the
    // top, a lower half block only the bottom, and a space neither. Two vectors are pushed per
    // line.
    while (std::getline(lines, line) && isDrawing(line)) {
        std::vector<bool> top, bottom;
        for (size_t i = 0; i < line.size();) {
            if (line[i] == ' ') {
                top.push_back(false);
                bottom.push_back(false);
                i += 1;
                continue;
            }
            const std::string glyph = line.substr(i, 3);
            if (glyph == "\u2588") {
                top.push_back(true);
                bottom.push_back(true);
            } else if (glyph == "\u2580") {
                top.push_back(true);
                bottom.push_back(false);
            } else {
                top.push_back(false);
                bottom.push_back(true);
            }
            i += 3;
        }
        light.push_back(top);
        light.push_back(bottom);
    }
    // A QR symbol has at least 21 modules per side. Fewer than 21 rows means the caption's drawing
    // was not found or was cut short.
    ASSERT_GT(light.size(), 20u);
    // Four modules of quiet zone on every side, each module 4 by 4 pixels. For example, a
    // 33-module-wide drawing becomes (33 + 2 * 4) * 4 = 164 pixels wide.
    const int quiet = 4;
    const int scale = 4;
    const int width = static_cast<int>(light[0].size());
    const int height = static_cast<int>(light.size());
    const int pixelWidth = (width + 2 * quiet) * scale;
    const int pixelHeight = (height + 2 * quiet) * scale;
    // One grey byte per pixel, row-major, starting white (255). The quiet zone and the undrawn
    // modules stay light.
    std::vector<unsigned char> pixels(static_cast<size_t>(pixelWidth) * static_cast<size_t>(pixelHeight), 255);
    for (int y = 0; y < height; ++y) {
        // Every row must be as wide as the first. A shorter row would make the pixel index below
        // write into the next row.
        ASSERT_EQ(light[static_cast<size_t>(y)].size(), static_cast<size_t>(width)) << "ragged drawing";
        for (int x = 0; x < width; ++x) {
            // A cell is painted dark when its block state equals blocksAreDark. With the default
            // false, the cells without a block become dark, which inverts a drawing of light
            // modules back into the dark ones zbarimg reads.
            if (light[static_cast<size_t>(y)][static_cast<size_t>(x)] != blocksAreDark) continue;
            for (int dy = 0; dy < scale; ++dy) {
                for (int dx = 0; dx < scale; ++dx) {
                    const size_t px = static_cast<size_t>((x + quiet) * scale + dx);
                    const size_t py = static_cast<size_t>((y + quiet) * scale + dy);
                    // Row-major index: pixel (px, py) sits at py * pixelWidth + px.
                    pixels[py * static_cast<size_t>(pixelWidth) + px] = 0;
                }
            }
        }
    }
    // The image is written so zbarimg can decode it exactly like the PNG the program writes
    // itself.
    velmora_cli::WriteGrayPng(pixels, pixelWidth, pixelHeight, pngPath);
}

// The journal's lines, each a JSON object.
std::vector<Json> JournalLines(const std::string& path) {
    // Reads the whole journal and parses each line on its own; an empty file gives no entries. A
    // line that is not JSON records a failure and is left out, so the line counts the tests assert
    // also catch it.
    std::istringstream lines(ReadFile(path));
    std::vector<Json> entries;
    for (std::string line; std::getline(lines, line);) {
        try {
            entries.push_back(Json::parse(line));
        } catch (const Json::exception&) {
            ADD_FAILURE() << "not a JSON line: " << line;
        }
    }
    return entries;
}

// The proxy driver's path without the .so suffix, as --driver takes it. The shared object on disk
// is this name plus ".so", as the shared-reader test's symlink shows.
std::string ProxyDriver() { return BinaryFolder() + "proxyreader"; }

// Each test gets two fresh folders: one for the emulator's module state and one for the files a
// test writes. Every run of the program gets the same base environment.
class VelmoraProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        // QORSIM_HOME points the emulator at this folder, so each test begins with a module whose
        // sale counter is 0. The tests that assert counters rely on that.
        home_ = FreshFolder("qorsim-home");
        files_ = FreshFolder("files");
    }
    void TearDown() override {
        // Removes whatever folders home_ and files_ name at the end. A test that replaces home_
        // with a new folder removes the old one itself.
        std::filesystem::remove_all(home_);
        std::filesystem::remove_all(files_);
    }

    ProgramRun Velmora(const std::vector<std::string>& arguments, Environment extra = {}) const {
        // QORSIM_HOME and LC_ALL=C come first and the extra entries are appended after them. The
        // decimal-comma test passes its own LC_ALL this way.
        Environment environment{{"QORSIM_HOME", home_}, {"LC_ALL", "C"}};
        environment.insert(environment.end(), extra.begin(), extra.end());
        return RunProgram(VelmoraProgram(), arguments, environment);
    }

    // Runs a command that must succeed with --json and returns its records.
    Json Records(std::vector<std::string> arguments, Environment extra = {}) const {
        // --json goes last, so each command prints its records as a JSON array of tag/value
        // objects. A success must leave standard error empty; unparsable output fails and gives an
        // empty array, so tag checks fail too.
        arguments.push_back("--json");
        const ProgramRun run = Velmora(arguments, extra);
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_THAT(run.err, IsEmpty());
        try {
            return Json::parse(run.out);
        } catch (const Json::exception& error) {
            ADD_FAILURE() << "not JSON: " << error.what() << "\n" << run.out;
            return Json::array();
        }
    }

    // The module's sale counter C5, as `velmora info` shows it.
    long long SaleCounter() const { return std::stoll(ValueOf(Records({"info"}), "C5")); }

    // The same sale through the exports in this process, as a host program makes it; its ITL.
    std::string ItemListThroughExports(const std::array<std::string, 6>& rates, const std::string& net,
                                       const std::vector<ItemTexts>& items) const {
        // setenv changes this test process's own environment, and it stays changed after the call.
        // The emulator loaded below then works on the same module folder as the program runs of
        // this test.
        setenv("QORSIM_HOME", home_.c_str(), 1);
        setenv("LC_ALL", "C", 1);  // as the program runs; the library reads it when loaded
        // Loads the same library file the program uses, from the build folder. The exports are
        // then called directly, as a host program would.
        velmora_host::DynamicLibrary library(BinaryFolder() + velmora_host::VelmoraFileName());
        velmora_host::VelmoraExports api;
        std::string missing;
        // BindExports reports the first export it cannot find through missing. The library's error
        // text is printed with it.
        if (!velmora_host::BindExports(library, api, &missing)) {
            ADD_FAILURE() << "cannot bind " << missing << " " << library.Error();
            return "";
        }
        // A 64 KiB answer buffer. SET_OUTPUT_SIZE tells the library its size, so the two must stay
        // in step if the vector's size changes.
        std::vector<char> buffer(65536);
        api.SET_OUTPUT_SIZE(static_cast<uint32_t>(buffer.size()));
        EXPECT_EQ(api.LOAD_INTERFACE((BinaryFolder() + "qorsim").c_str()), RC_OK);
        // Rates go in as texts in hundredths of a percent. The command line's "--rates
        // 20,10,13,0,0,0" corresponds to "2000", "1000", "1300", and net "N" means gross prices.
        EXPECT_EQ(api.QOR_SET_USS(rates[0].c_str(), rates[1].c_str(), rates[2].c_str(), rates[3].c_str(),
                                  rates[4].c_str(), rates[5].c_str(), net.c_str()),
                  RC_OK);
        // Each item is 13 texts. As the tests fill them, index 0 is the quantity (empty for one),
        // index 2 the text, and the amount sits in its slot's column: slot 1 at index 5, slot 2 at
        // 6, slot 3 at 7.
        for (const ItemTexts& t : items) {
            EXPECT_EQ(api.QOR_ADD_ITEM(t[0].c_str(), t[1].c_str(), t[2].c_str(), t[3].c_str(), t[4].c_str(),
                                       t[5].c_str(), t[6].c_str(), t[7].c_str(), t[8].c_str(), t[9].c_str(),
                                       t[10].c_str(), t[11].c_str(), t[12].c_str()),
                      RC_OK);
        }
        // Date 2024-05-17, time 14:30 and text pos1 are the same as in the command-line sales this
        // ITL is compared with.
        EXPECT_EQ(api.QOR_TRANSACTION("2024", "05", "17", "14", "30", "pos1", "N", "N", buffer.data()), RC_OK);
        const std::string answer(buffer.data());
        EXPECT_THAT(answer, StartsWith("ITL;"));
        // The answer's first record is ITL. Its value starts after the four characters "ITL;" and
        // runs to the first newline, so "ITL;abc\nC7;..." gives "abc". Without a newline, npos - 4
        // is still huge and the rest of the text is taken.
        return answer.substr(4, answer.find('\n') - 4);
    }

    // Some tests replace this with a new folder to get a new module, after removing the old one.
    std::string home_;
    std::string files_;
};

TEST_F(VelmoraProgramTest, InfoShowsTheNineRecordsAndTheGeneration) {
    // The nine tags of the information come in a fixed order, checked exactly.
    const Json records = Records({"info"});
    EXPECT_THAT(Tags(records), ElementsAre("C0", "C2", "C4", "C5", "C1", "C8", "CD", "CB", "CC"));

    const ProgramRun person = Velmora({"info"});
    EXPECT_EQ(person.exitStatus, 0) << person.err;
    EXPECT_THAT(person.out, HasSubstr("Module information (QOR_INFORMATION)"));
    // The person view puts the tag, a padded label and the value in fixed columns. The value shown
    // is the same text the JSON record holds.
    EXPECT_THAT(person.out, HasSubstr("  C2    version                   " + ValueOf(records, "C2") + "\n"));
    EXPECT_THAT(person.out, HasSubstr("second generation"));
    // QORSIM_GENERATION=1 makes the emulator present itself as the first generation, and the
    // wording follows it.
    EXPECT_THAT(Velmora({"info"}, {{"QORSIM_GENERATION", "1"}}).out, HasSubstr("first generation"));

    // --records prints one "tag;value" line per record. The expected text is rebuilt from the JSON
    // records in their order, so order and values must match exactly.
    const ProgramRun raw = Velmora({"info", "--records"});
    EXPECT_EQ(raw.exitStatus, 0);
    std::string expected;
    for (const Json& record : records) {
        expected += record.at("tag").get<std::string>() + ";" + record.at("value").get<std::string>() + "\n";
    }
    EXPECT_EQ(raw.out, expected) << "--records prints the text exactly as the library returned it";
}

TEST_F(VelmoraProgramTest, MonthsShowTheMonthAndTheList) {
    const Json records = Records({"months"});
    EXPECT_THAT(Tags(records), ElementsAre("CD", "CF"));
    // CD is a month and a four-digit year separated by a slash.
    EXPECT_THAT(ValueOf(records, "CD"), MatchesRegex("[0-9][0-9]/[0-9][0-9][0-9][0-9]"));
    const ProgramRun person = Velmora({"months"});
    EXPECT_EQ(person.exitStatus, 0) << person.err;
    EXPECT_THAT(person.out, HasSubstr("  CD    latest booked month       " + ValueOf(records, "CD")));
}

TEST_F(VelmoraProgramTest, CertificateIsWrittenAsDerOrPem) {
    // The CRT record is the certificate's DER in Base64. More than 100 bytes rules out an empty or
    // stub value.
    const Json records = Records({"certificate"});
    ASSERT_THAT(Tags(records), ElementsAre("CRT"));
    const std::vector<unsigned char> der = Base64Bytes(ValueOf(records, "CRT"));
    ASSERT_GT(der.size(), 100u);

    const std::string derPath = files_ + "/module.der";
    // The .der name makes the program write raw DER, and the file's bytes must equal the decoded
    // CRT record.
    const ProgramRun written = Velmora({"certificate", "--out", derPath});
    EXPECT_EQ(written.exitStatus, 0) << written.err;
    EXPECT_THAT(written.out, HasSubstr("written to " + derPath + " as DER"));
    const std::string derFile = ReadFile(derPath);
    EXPECT_EQ(std::vector<unsigned char>(derFile.begin(), derFile.end()), der);
    // d2i_X509 advances the cursor and returns null when the bytes are not a certificate.
    // X509_free accepts null, so the failing case needs no branch.
    const unsigned char* cursor = der.data();
    X509* certificate = d2i_X509(nullptr, &cursor, static_cast<long>(der.size()));
    EXPECT_NE(certificate, nullptr) << "the file is an X.509 certificate";
    X509_free(certificate);

    const std::string pemPath = files_ + "/module.pem";
    // The .pem name makes the program write PEM text instead of DER.
    ASSERT_EQ(Velmora({"certificate", "--out", pemPath}).exitStatus, 0);
    const std::string pem = ReadFile(pemPath);
    EXPECT_THAT(pem, StartsWith("-----BEGIN CERTIFICATE-----\n"));
    std::string body;
    std::istringstream lines(pem);
    // Lines that do not start with "-----" are the Base64 body, each at most 64 characters as PEM
    // lays it out. Joined, they must decode to the same DER.
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("-----", 0) != 0) {
            EXPECT_LE(line.size(), 64u);
            body += line;
        }
    }
    EXPECT_EQ(Base64Bytes(body), der);

    // Without --out the command prints the DER size and the PEM text to the screen.
    const ProgramRun shown = Velmora({"certificate"});
    EXPECT_THAT(shown.out, HasSubstr(std::to_string(der.size()) + " bytes of DER"));
    EXPECT_THAT(shown.out, HasSubstr("-----END CERTIFICATE-----"));
}

TEST_F(VelmoraProgramTest, ASaleFromTheCommandLineSignsTheItemsTheExportsWouldSign) {
    // Bread:250 gives only text and amount. Milk:-120:2:2 is slot 2 with quantity 2, and
    // Tea:99:3:0.5 is slot 3 with quantity 0.5; the order is TEXT:AMOUNT[:SLOT[:QUANTITY]].
    const Json records = Records({"sale", "--rates", "20,10,13,0,0,0", "--item", "Bread:250", "--item", "Milk:-120:2:2",
                                  "--item", "Tea:99:3:0.5", "--date", "2024-05-17", "--time", "14:30", "--text",
                                  "pos1"});
    // A sale's records in the order the program prints them, from the item list through to the QR
    // text.
    EXPECT_THAT(Tags(records), ElementsAre("ITL", "C7", "REQ", "RES", "C4", "C5", "CB", "9E", "QR"));
    const std::vector<unsigned char> request = Base64Bytes(ValueOf(records, "REQ"));
    // Asserted before slicing, so begin() + 10 cannot run past a shorter request.
    ASSERT_GE(request.size(), 10u);
    EXPECT_THAT(std::vector<unsigned char>(request.begin(), request.begin() + 10),
                ElementsAre(0xCD, 0x04, 0x20, 0x24, 0x05, 0x17, 0xCE, 0x02, 0x14, 0x30))
        << "the date and time given";

    // The same three items as the exports take them. Bread sits at index 5 (slot 1), Milk's -120
    // at 6 (slot 2) with quantity "2", and Tea's 99 at 7 (slot 3) with "0.5".
    const ItemTexts bread{"", "", "Bread", "", "", "250", "", "", "", "", "", "", ""};
    const ItemTexts milk{"2", "", "Milk", "", "", "", "-120", "", "", "", "", "", ""};
    const ItemTexts tea{"0.5", "", "Tea", "", "", "", "", "99", "", "", "", "", ""};
    const std::string itemList = ValueOf(records, "ITL");
    // Equal ITLs show the command line produced exactly these texts and rates. That includes the
    // quantity written as "0.5" and 20/10/13 given as 2000/1000/1300.
    EXPECT_EQ(itemList, ItemListThroughExports({"2000", "1000", "1300", "0", "0", "0"}, "N", {bread, milk, tea}));
}

// Under a decimal-comma locale the program writes quantities so that the library reads them
// as under any other. The run with VELMORA_DECIMAL_COMMA_RUN set fails where the locale is
// missing instead of skipping.
TEST_F(VelmoraProgramTest, ASaleUnderADecimalCommaLocaleSignsTheSameItems) {
    // Only probes whether the locale is installed. newlocale returns (locale_t)0 when it is not.
    locale_t german = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
    if (german == static_cast<locale_t>(0)) {
        // With VELMORA_DECIMAL_COMMA_RUN set, a machine without the locale fails the test, so that
        // run cannot pass by skipping.
        if (std::getenv("VELMORA_DECIMAL_COMMA_RUN") != nullptr) {
            FAIL() << "the decimal-comma run found no locale de_DE.UTF-8 (localedef -i de_DE -f UTF-8 de_DE.UTF-8)";
        }
        GTEST_SKIP() << "no locale de_DE.UTF-8 on this machine";
    }
    // The handle was needed only for the check; the program gets the locale through LC_ALL.
    freelocale(german);
    const std::vector<std::string> sale{"sale", "--rates", "20,10,13,0,0,0", "--item", "Bread:250", "--item",
                                        "Milk:-120:2:2", "--item", "Tea:99:3:0.5", "--date", "2024-05-17", "--time",
                                        "14:30", "--text", "pos1"};
    const std::string inC = ValueOf(Records(sale), "ITL");
    // The second entry, LC_ALL=de_DE.UTF-8, is appended after the fixture's LC_ALL=C in the
    // child's environment.
    const Json inGerman = Records(sale, {{"LC_ALL", "de_DE.UTF-8"}});
    EXPECT_EQ(ValueOf(inGerman, "ITL"), inC);
    const ItemTexts bread{"", "", "Bread", "", "", "250", "", "", "", "", "", "", ""};
    const ItemTexts milk{"2", "", "Milk", "", "", "", "-120", "", "", "", "", "", ""};
    const ItemTexts tea{"0.5", "", "Tea", "", "", "", "", "99", "", "", "", "", ""};
    // Compared with the exports run in this process, whose LC_ALL is C, so a quantity written with
    // a decimal comma would not match.
    EXPECT_EQ(ValueOf(inGerman, "ITL"),
              ItemListThroughExports({"2000", "1000", "1300", "0", "0", "0"}, "N", {bread, milk, tea}))
        << "the quantities 1, 2 and 0.5 as a host in the C locale gives them";
}

TEST_F(VelmoraProgramTest, ASaleFromJsonControlsEveryArgument) {
    // Covers the three item forms: an object naming each field, a short object with one amount and
    // a slot, and a raw array of 13 texts. Flags, text and a date in separate fields are included
    // too.
    const std::string salePath = files_ + "/sale.json";
    WriteFile(salePath, R"({
        "rateTexts": ["1900", "700", "0", "0", "0", "0"], "net": true,
        "items": [
            {"quantity": "3", "shortText": "BRD-LONG-NAME", "text": "bread", "flagAA": true, "flagAB": "y",
             "amounts": ["250", "-40", "", "", "", "", "15", "8"]},
            {"text": "tea", "amount": 120, "slot": 2},
            ["", "X", "raw item", "N", "Y", "", "", "", "", "", "77", "", ""]
        ],
        "text": "till4", "flagC9": true, "flagCA": false,
        "year": "2024", "month": "5", "day": "7", "hour": "9", "minute": "5"
    })");
    // The file replaces every command-line option of the sale.
    const Json records = Records({"sale", "--from-json", salePath});
    ASSERT_THAT(Tags(records), ElementsAre("ITL", "C7", "REQ", "RES", "C4", "C5", "CB", "9E", "QR"));
    const std::vector<unsigned char> request = Base64Bytes(ValueOf(records, "REQ"));
    // Asserted before slicing, so begin() + 17 stays within the request.
    ASSERT_GE(request.size(), 17u);
    // Exact first 17 bytes, drawn from the file's year, month, day, hour and minute fields
    // (single-digit in the file) and the text "till4".
    EXPECT_THAT(std::vector<unsigned char>(request.begin(), request.begin() + 17),
                ElementsAre(0xCD, 0x04, 0x20, 0x24, 0x05, 0x07, 0xCE, 0x02, 0x09, 0x05, 0xC6, 0x05, 't', 'i', 'l',
                            'l', '4'));

    // flagAA true becomes "Y" and flagAB "y" is passed as written. The eight "amounts" fill
    // indices 5 to 12, "amount" with slot 2 lands at index 6, and the array item is used as it
    // stands.
    const std::vector<ItemTexts> items{
        ItemTexts{"3", "BRD-LONG-NAME", "bread", "Y", "y", "250", "-40", "", "", "", "", "15", "8"},
        ItemTexts{"", "", "tea", "", "", "", "120", "", "", "", "", "", ""},
        ItemTexts{"", "X", "raw item", "N", "Y", "", "", "", "", "", "77", "", ""}};
    // "net": true reaches QOR_SET_USS as "Y"; the rates come from rateTexts unchanged.
    EXPECT_EQ(ValueOf(records, "ITL"), ItemListThroughExports({"1900", "700", "0", "0", "0", "0"}, "Y", items));
}

TEST_F(VelmoraProgramTest, TheReceiptShowsTheLinesTotalsAndTheModulesValues) {
    // Bread 12.00 in slot 1 at 20 % gross carries 12.00 * 20 / 120 = 2.00 VAT. Soup 5.50 in slot 2
    // at 10 % carries 0.50. So the total line shows 17.50 and 2.50.
    const ProgramRun run = Velmora({"sale", "--rates", "20,10,0,0,0,0", "--item", "Bread:1200", "--item", "Soup:550:2",
                                    "--date", "2024-05-17", "--time", "14:30", "--no-qr"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("2024-05-17 14:30"));
    EXPECT_THAT(run.out, HasSubstr("prices are gross"));
    // MatchesRegex must match the whole output, and '.' does not match a newline, so each pattern
    // is wrapped in (.|\n)*.
    EXPECT_THAT(run.out, MatchesRegex("(.|\n)*  1 +20\\.00 % +12\\.00 +2\\.00\n(.|\n)*"));
    EXPECT_THAT(run.out, MatchesRegex("(.|\n)*  2 +10\\.00 % +5\\.50 +0\\.50\n(.|\n)*"));
    EXPECT_THAT(run.out, MatchesRegex("(.|\n)*  Total +17\\.50 +2\\.50\n(.|\n)*"));
    EXPECT_THAT(run.out, MatchesRegex("(.|\n)*C5 +sale counter +[0-9]+\n(.|\n)*"));
    // The signature is shown in groups of one to five characters from the Base32 alphabet (A-Z,
    // 2-7 and '=').
    EXPECT_THAT(run.out, MatchesRegex("(.|\n)*9E +signature +([A-Z2-7=]{1,5} ?)+\n(.|\n)*"));
    EXPECT_THAT(run.out, Not(HasSubstr("QR code of the receipt")));
}

TEST_F(VelmoraProgramTest, TheReceiptKeepsItsColumnsAndShowsTheTextsAsSigned) {
    // Sixty N's overflow the item column; the UTF-8 name holds two two-byte letters. A quantity of
    // 1234567.654321 is too wide for its column, and an amount of 5 cents shows as 0.05.
    const std::string longName(60, 'N');
    const std::string utf8Name = "Br\xC3\xB6tchen mit K\xC3\xA4se";
    const ProgramRun run = Velmora({"sale", "--rates", "20,10,0,0,0,0", "--item", longName + ":350", "--item",
                                    utf8Name + ":129:2:2", "--item", "Milk:100:1:1234567.654321", "--item",
                                    "bread:5", "--no-qr"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    size_t header = 0;
    while (header < lines.size() && lines[header].rfind("  Qty", 0) != 0) ++header;
    // The heading plus the four item lines that follow it must exist before they are indexed.
    ASSERT_LT(header + 4, lines.size()) << run.out;
    const std::string& heading = lines[header];
    // Column starts are taken from the heading. It is ASCII, so its byte offsets equal columns and
    // can cut the lines' code points.
    const size_t item = heading.find("Item"), signedAs = heading.find("Signed as"), slot = heading.find("Slot");
    ASSERT_NE(signedAs, std::string::npos) << heading;
    // What the library signs: lower case, no spaces, 16 characters, "#" for each other byte.
    struct Expected {
        std::string quantity, name, signedText, amount;
    };
    // Each signed text follows the rule above. Sixty N's become sixteen n's. "Brötchen mit Käse"
    // becomes br##tchenmitk##s, since ö and ä are two UTF-8 bytes each and the spaces go.
    const Expected expected[] = {
        {"1", std::string(28, 'N') + "\u2026", std::string(16, 'n'), "3.50"},
        {"2", utf8Name, "br##tchenmitk##s", "1.29"},
        {"1234567\u2026", "Milk", "milk", "1.00"},
        {"1", "bread", "", "0.05"},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        const std::string& line = lines[header + 1 + i];
        const std::vector<std::string> points = CodePoints(line);
        // A line with as many code points as the heading has bytes keeps every amount
        // right-aligned under "Amount", whatever UTF-8 or truncated text comes before it.
        EXPECT_EQ(points.size(), heading.size()) << "every amount ends below \"Amount\": " << line;
        EXPECT_EQ(Cell(points, 2, item), expected[i].quantity) << line;
        EXPECT_EQ(Cell(points, item, signedAs), expected[i].name) << line;
        EXPECT_EQ(Cell(points, signedAs, slot), expected[i].signedText) << line;
        // The amount cell runs from five past the Slot column to the end and is 12 wide. "3.50" is
        // therefore preceded by 8 spaces.
        EXPECT_EQ(Cell(points, slot + 5, points.size()), std::string(12 - expected[i].amount.size(), ' ') +
                                                             expected[i].amount) << line;
    }
    // No receipt line may be wider than 80 terminal columns.
    for (const std::string& line : lines) EXPECT_LE(Columns(line), 80u) << line;
}

TEST_F(VelmoraProgramTest, TheQrCodeAsPngDecodesToTheQrText) {
    const std::string pngPath = files_ + "/receipt.png";
    // The PNG goes to the file while the JSON records still carry the QR text.
    const Json records = Records({"sale", "--rates", "20,0,0,0,0,0", "--item", "Bread:250", "--qr-png", pngPath});
    const std::string qrText = ValueOf(records, "QR");
    EXPECT_EQ(Decoded(pngPath), qrText);
    // The QR text is the request followed by the answer.
    std::vector<unsigned char> expected = Base64Bytes(ValueOf(records, "REQ"));
    const std::vector<unsigned char> answer = Base64Bytes(ValueOf(records, "RES"));
    expected.insert(expected.end(), answer.begin(), answer.end());
    // The QR text's bytes are the request's bytes followed by the answer's, written in the '-'/'_'
    // alphabet.
    EXPECT_EQ(QrBytes(qrText), expected);
}

TEST_F(VelmoraProgramTest, TheQrCodeDrawnInTheTerminalDecodesLikeThePng) {
    const std::string pngPath = files_ + "/receipt.png";
    // Without --no-qr the receipt ends with the half-block drawing below its caption; --qr-png
    // also writes the PNG.
    const ProgramRun run = Velmora({"sale", "--rates", "20,10,0,0,0,0", "--item", "Bread:250", "--item", "Tea:120:2",
                                    "--date", "2024-05-17", "--time", "14:30", "--qr-png", pngPath});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    ASSERT_THAT(run.out, HasSubstr("QR code of the receipt"));
    // Standard output is a pipe here, so the program must not emit ANSI escape sequences.
    EXPECT_THAT(run.out, Not(HasSubstr("\x1b["))) << "no colours when the output is not a terminal";
    const std::string drawingPath = files_ + "/drawing.png";
    // The drawing is turned back into an image and decoded. It must carry the same text as the
    // program's own PNG.
    TerminalDrawingToPng(run.out, drawingPath);
    const std::string fromDrawing = Decoded(drawingPath);
    EXPECT_EQ(fromDrawing, Decoded(pngPath));
    const std::vector<unsigned char> bytes = QrBytes(fromDrawing);
    ASSERT_GE(bytes.size(), 10u);
    // The same first bytes the command-line sale test checks for this date.
    EXPECT_THAT(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 6),
                ElementsAre(0xCD, 0x04, 0x20, 0x24, 0x05, 0x17));
    EXPECT_THAT(run.out, HasSubstr("on a light background use --qr-light"));
}

// The first line of the drawing below the caption.
std::string FirstDrawingLine(const std::string& screen) {
    // Returns "" without a caption. Otherwise it returns the line after the caption's newline, or
    // the rest of the screen if no newline follows.
    const size_t caption = screen.find("QR code of the receipt");
    if (caption == std::string::npos) return "";
    const size_t start = screen.find('\n', caption) + 1;
    return screen.substr(start, screen.find('\n', start) - start);
}

TEST_F(VelmoraProgramTest, TheQrCodeForALightBackgroundIsInvertedAndDecodes) {
    const std::string pngPath = files_ + "/receipt.png";
    const ProgramRun light = Velmora({"sale", "--rates", "20,10,0,0,0,0", "--item", "Bread:250", "--date",
                                      "2024-05-17", "--time", "14:30", "--qr-png", pngPath, "--qr-light"});
    ASSERT_EQ(light.exitStatus, 0) << light.err;
    EXPECT_THAT(light.out, HasSubstr("drawn for a light background"));
    // The quiet zone is light: blank on a light background, full blocks on a dark one.
    const std::string lightTop = FirstDrawingLine(light.out);
    ASSERT_GT(lightTop.size(), 20u);
    // The first drawn row is quiet zone, so for a light background it holds only spaces.
    EXPECT_EQ(lightTop.find_first_not_of(' '), std::string::npos) << lightTop;
    // Another sale with default rates and date. Its symbol has the same width here, so its top row
    // must be exactly lightTop.size() full blocks; spaces are one byte each, so the size counts
    // modules.
    const std::string darkTop = FirstDrawingLine(Velmora({"sale", "--item", "Bread:250"}).out);
    std::string fullBlocks;
    for (size_t i = 0; i < lightTop.size(); ++i) fullBlocks += "\u2588";
    EXPECT_EQ(darkTop, fullBlocks);

    const std::string drawingPath = files_ + "/drawing.png";
    // blocksAreDark true paints the drawn blocks dark, since in this drawing they are the dark
    // modules.
    TerminalDrawingToPng(light.out, drawingPath, true);
    const std::string fromDrawing = Decoded(drawingPath);
    EXPECT_EQ(fromDrawing, Decoded(pngPath));
    EXPECT_THAT(QrBytes(fromDrawing), Not(IsEmpty()));
}

TEST_F(VelmoraProgramTest, OutputPathsThatCannotBeWrittenAreRefusedBeforeSigning) {
    // One sale first makes the counter 1. An unchanged counter afterwards then shows that none of
    // the refused runs signed.
    ASSERT_EQ(Velmora({"sale", "--item", "Bread:250", "--no-qr"}).exitStatus, 0);
    const long long counter = SaleCounter();
    const std::string plainFile = files_ + "/plain";
    WriteFile(plainFile, "x");
    struct Case {
        const char* option;
        std::string path;
        std::string reason;
    };
    // /proc takes no new files even for root, and its reason text is left open (""). "Not a
    // directory" is the system's message for a path through a regular file.
    const Case cases[] = {
        {"--qr-png", files_ + "/missing/receipt.png", "its folder " + files_ + "/missing does not exist"},
        {"--qr-png", files_, "it is a folder"},
        {"--qr-png", "/proc/velmora-receipt.png", ""},  // a folder that takes no new files, even from root
        {"--journal", plainFile + "/journal", "Not a directory"},
        {"--journal", files_ + "/missing/journal", "its folder "},
        {"--journal", "/proc/velmora-journal", ""},
    };
    // Each refusal exits 2, names the option, the path and the start of the reason, and says
    // nothing was signed. Standard output stays empty.
    for (const Case& c : cases) {
        const ProgramRun run = Velmora({"sale", "--item", "Bread:250", c.option, c.path});
        EXPECT_EQ(run.exitStatus, kBadCommandLine) << c.path;
        EXPECT_THAT(run.err, HasSubstr(std::string(c.option) + " " + c.path + " cannot be written (" + c.reason));
        EXPECT_THAT(run.err, HasSubstr("nothing was signed"));
        EXPECT_THAT(run.out, IsEmpty());
    }
    // files_/../<its own name>/j resolves to files_/j, so both options name the same file through
    // different spellings.
    const ProgramRun same = Velmora({"sale", "--item", "Bread:250", "--journal", files_ + "/j", "--qr-png",
                                     files_ + "/../" + std::filesystem::path(files_).filename().string() + "/j"});
    EXPECT_EQ(same.exitStatus, kBadCommandLine);
    EXPECT_THAT(same.err, HasSubstr("name the same file"));
    EXPECT_EQ(SaleCounter(), counter) << "no sale was signed";
    // The writability check must not create the files it tests.
    EXPECT_FALSE(std::filesystem::exists(files_ + "/j")) << "the check leaves no file behind";
}

TEST_F(VelmoraProgramTest, ASaleWithoutItemsIsSignedOnlyAsAnExplicitZeroReceipt) {
    const std::string salePath = files_ + "/no-items.json";
    // The sale file has rates and a text but no "items".
    WriteFile(salePath, R"({"rates": [20, 0, 0, 0, 0, 0], "text": "pos1"})");
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"sale", "--rates", "20,0,0,0,0,0"}, {"sale", "--from-json", salePath}}) {
        // A library that does not exist: the refusal comes before it is loaded.
        std::vector<std::string> withoutLibrary = arguments;
        // The library path does not exist. A message about items, rather than about loading, shows
        // the check runs before the library is loaded.
        withoutLibrary.insert(withoutLibrary.end(), {"--library", "/nonexistent/libvelmora.so"});
        const ProgramRun run = Velmora(withoutLibrary);
        EXPECT_EQ(run.exitStatus, kBadCommandLine) << arguments.back();
        EXPECT_THAT(run.err, HasSubstr("the sale has no items"));
        EXPECT_THAT(run.err, HasSubstr("--zero-receipt"));
        EXPECT_THAT(run.out, IsEmpty());
    }
    // --zero-receipt together with items is refused as well.
    const ProgramRun both = Velmora({"sale", "--zero-receipt", "--item", "Bread:250"});
    EXPECT_EQ(both.exitStatus, kBadCommandLine);
    EXPECT_THAT(both.err, HasSubstr("--zero-receipt is for a sale without items"));
    // Nothing in this test has been signed yet.
    EXPECT_EQ(SaleCounter(), 0);

    // An explicit zero receipt is signed with an empty ITL. It becomes sale 1, and the same
    // receipt from the sale file becomes sale 2.
    const Json records = Records({"sale", "--zero-receipt", "--rates", "20,0,0,0,0,0"});
    EXPECT_THAT(Tags(records), ElementsAre("ITL", "C7", "REQ", "RES", "C4", "C5", "CB", "9E", "QR"));
    EXPECT_EQ(ValueOf(records, "ITL"), "") << "an empty item list";
    EXPECT_EQ(ValueOf(records, "C5"), "1");
    EXPECT_EQ(Records({"sale", "--zero-receipt", "--from-json", salePath}).size(), 9u);
    EXPECT_EQ(SaleCounter(), 2);
}

TEST_F(VelmoraProgramTest, AFailedSigningSaysWhetherTheModuleCountedTheSale) {
    // Commands from 1: SELECT, GET DATA 01F1 (the sale counter before), the sale (3), then after a
    // lost card SELECT (4) and GET DATA 01F1 (5) read the counter again.
    struct Case {
        // QORSIM_* variables make the emulator fail at the numbered command. They are passed as
        // extra environment for the sale run only; the later SaleCounter run does not get them.
        Environment faults;
        std::vector<std::string> options;
        long long counterAfter;  // from 0
        const char* failure;
        const char* outcome;
        int exitStatus;
        // true, false, or null when the outcome is unknown.
        Json counted;          // in the JSON object
        const char* exitClass;
    };
    // By the outcomes expected: LOSE_AT lets the module execute and drops its answer, so the
    // counter moves. REMOVE_AT fails the command with the counter unchanged, and REFUSE_AT answers
    // the status word given (0x6A80 is 27264). "3,5" also loses the second counter reading,
    // leaving the outcome unknown.
    const Case cases[] = {
        {{{"QORSIM_LOSE_AT", "3"}}, {}, 1, "QOR_TRANSACTION returned 4: ",
         "the module counted this sale (sale counter 0 -> 1) but its answer was lost: do not sign it again",
         kCountedAnswerLost, true, "counted-answer-lost"},
        {{{"QORSIM_REMOVE_AT", "3"}}, {}, 0, "QOR_TRANSACTION returned 4: ",
         "the module did not count this sale (sale counter still 0): it is safe to sign it again", kNotCounted,
         false, "not-counted"},
        {{{"QORSIM_REFUSE_AT", "3:6A80"}}, {}, 0, "QOR_TRANSACTION returned 27264 (status word 6A 80)",
         "the module did not count this sale (sale counter still 0): it is safe to sign it again", kNotCounted,
         false, "not-counted"},
        {{{"QORSIM_LOSE_AT", "3,5"}}, {}, 1, "QOR_TRANSACTION returned 4: ",
         "whether the module counted this sale is unknown (reading the sale counter again failed", kOutcomeUnknown,
         nullptr, "outcome-unknown"},
        // The records might not fit the buffer (the module's information does): refused before
        // signing; the counter, read again as after every failure, shows it.
        {{}, {"--output-size", "200"}, 0, "QOR_TRANSACTION returned 260 (RC_OUTPUT_BUFFER)",
         "the module did not count this sale (sale counter still 0): it is safe to sign it again", kNotCounted,
         false, "not-counted"},
        {{}, {"--text", ""}, 0, "QOR_TRANSACTION returned 263 (RC_MISSING_TEXT)",
         "the module did not count this sale (sale counter still 0): it is safe to sign it again", kNotCounted,
         false, "not-counted"},
        {{{"QORSIM_REMOVE_AT", "2"}}, {}, 0, "QOR_INFORMATION returned 4: ",
         "nothing was sent to the module for signing: the sale is not signed", kNotCounted, false, "not-counted"},
    };
    // Each case runs twice, once for a person and once with --json; the two must agree on status,
    // messages and counter.
    for (const Case& c : cases) {
        for (const bool json : {false, true}) {
            std::filesystem::remove_all(home_);
            // A new module for each run, so the counter before is always 0 and counterAfter can be
            // checked against fixed numbers.
            home_ = FreshFolder("qorsim-home");  // a new module for each case
            std::vector<std::string> arguments{"sale", "--item", "Bread:250", "--no-qr"};
            arguments.insert(arguments.end(), c.options.begin(), c.options.end());
            if (json) arguments.push_back("--json");
            const ProgramRun run = Velmora(arguments, c.faults);
            EXPECT_EQ(run.exitStatus, c.exitStatus) << c.outcome;
            EXPECT_THAT(run.err, HasSubstr(c.failure));
            EXPECT_THAT(run.err, HasSubstr("velmora: " + std::string(c.outcome)));
            // No failure message may tell the person simply to try again.
            EXPECT_THAT(run.err, Not(HasSubstr("try again")));
            EXPECT_EQ(SaleCounter(), c.counterAfter) << c.outcome;
            if (!json) continue;
            // One JSON object: what failed, whether the module counted the sale, the exit status.
            Json object;
            // A failed --json run still prints one JSON object on standard output.
            ASSERT_NO_THROW(object = Json::parse(run.out)) << run.out;
            const std::string failure = c.failure;
            // The failure text is split at " returned ", whose 10 characters are skipped.
            // "QOR_TRANSACTION returned 4: " gives export QOR_TRANSACTION, and stoi("4: ") gives
            // result 4, since stoi stops at the colon.
            const size_t returned = failure.find(" returned ");
            EXPECT_EQ(object.at("export"), failure.substr(0, returned)) << run.out;
            EXPECT_EQ(object.at("result"), std::stoi(failure.substr(returned + 10))) << run.out;
            EXPECT_EQ(object.at("counted"), c.counted) << run.out;
            EXPECT_EQ(object.at("exitStatus"), c.exitStatus) << run.out;
            EXPECT_EQ(object.at("exitClass"), c.exitClass) << run.out;
            EXPECT_THAT(object.at("meaning").get<std::string>(), HasSubstr(failure.substr(returned + 10)));
            // Only the first 40 characters of the JSON "outcome" are required to begin the case's
            // outcome text.
            EXPECT_THAT(std::string(c.outcome), StartsWith(object.at("outcome").get<std::string>().substr(0, 40)));
            // The counter before, unless its reading was what failed; after, unless reading it again failed.
            const bool readBefore = failure.rfind("QOR_INFORMATION", 0) != 0;
            EXPECT_EQ(object.at("counterBefore"), readBefore ? Json("0") : Json(nullptr)) << run.out;
            // The counter after is null when reading it again failed, and also when it was never
            // read before.
            const bool readAfter = readBefore && c.exitStatus != kOutcomeUnknown;
            EXPECT_EQ(object.at("counterAfter"), readAfter ? Json(std::to_string(c.counterAfter)) : Json(nullptr))
                << run.out;
        }
    }
}

TEST_F(VelmoraProgramTest, TheJournalHoldsEverySaleSignedOrFailed) {
    // One journal file takes all six runs, appended in order.
    const std::string journal = files_ + "/sales.jsonl";
    struct Step {
        Environment faults;
        int result;
        int exitStatus;
    };
    const Step steps[] = {
        {{}, 0, 0},
        {{{"QORSIM_REMOVE_AT", "3"}}, 4, kNotCounted},
        {{}, 0, 0},
        {{{"QORSIM_LOSE_AT", "3"}}, 4, kCountedAnswerLost},
        {{{"QORSIM_REFUSE_AT", "3:6A80"}}, 27264, kNotCounted},
        {{}, 0, 0},
    };
    // The same sale every time, with a fixed date and time, so each pending line holds the same
    // sale object.
    for (const Step& step : steps) {
        const ProgramRun run = Velmora({"sale", "--item", "Milk:129:2:2", "--journal", journal, "--no-qr", "--date",
                                        "2024-05-17", "--time", "14:30"},
                                       step.faults);
        EXPECT_EQ(run.exitStatus, step.exitStatus) << run.err;
    }
    const std::vector<Json> lines = JournalLines(journal);
    // Each run writes a pending line before signing and an outcome line after, so six runs give
    // twelve lines.
    ASSERT_EQ(lines.size(), 2 * std::size(steps)) << "a pending line and an outcome per sale";
    std::vector<std::string> signedCounters, countersBefore;
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Json& pending = lines[2 * i];
        const Json& entry = lines[2 * i + 1];
        ASSERT_TRUE(pending.contains("pending")) << pending.dump();
        // The outcome names the pending line it completes through the same id.
        EXPECT_EQ(entry.at("completes"), pending.at("pending")) << i;
        // Milk:129:2:2 is stored as the 13 texts the export takes: quantity "2", text "Milk", 129
        // in slot 2's column.
        EXPECT_EQ(pending.at("sale").at("items"),
                  Json::array({Json::array({"2", "", "Milk", "", "", "", "129", "", "", "", "", "", ""})}));
        countersBefore.push_back(pending.at("counterBefore").get<std::string>());
        EXPECT_EQ(entry.at("result"), steps[i].result) << i;
        EXPECT_THAT(entry.at("driver").get<std::string>(), HasSubstr("qorsim"));
        // The outcome's time is UTC, as the trailing Z shows.
        EXPECT_THAT(entry.at("time").get<std::string>(), MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z"));
        if (steps[i].result == 0) {
            EXPECT_THAT(Tags(entry.at("records")), ElementsAre("ITL", "C7", "REQ", "RES", "C4", "C5", "CB", "9E", "QR"));
            EXPECT_THAT(ValueOf(entry.at("records"), "9E"), Not(IsEmpty()));
            signedCounters.push_back(ValueOf(entry.at("records"), "C5"));
        } else {
            // The outcome alone records the sale: as sent, with the counters read before and after.
            EXPECT_EQ(entry.at("export"), "QOR_TRANSACTION");
            EXPECT_EQ(entry.at("sale"), pending.at("sale")) << i;
            EXPECT_EQ(entry.at("sale").at("year").get<std::string>() + entry.at("sale").at("month").get<std::string>() +
                          entry.at("sale").at("day").get<std::string>() + entry.at("sale").at("hour").get<std::string>() +
                          entry.at("sale").at("minute").get<std::string>(),
                      "202405171430");
            EXPECT_EQ(entry.at("counterBefore"), pending.at("counterBefore")) << i;
            // counterAfter is counterBefore plus one exactly when the module counted the sale. For
            // the lost answer, 2 before gives 3 after.
            EXPECT_EQ(entry.at("counterAfter"), std::to_string(std::stoi(pending.at("counterBefore").get<std::string>()) +
                                                               (entry.at("counted") == true ? 1 : 0)))
                << i;
        }
    }
    EXPECT_EQ(lines[3].at("counted"), false);
    EXPECT_EQ(lines[7].at("counted"), true);
    EXPECT_EQ(lines[9].at("counted"), false);
    // The lost answer's sale took the counter's 3: the journal shows the gap and says why.
    EXPECT_THAT(signedCounters, ElementsAre("1", "2", "4"));
    // The counter before each run. The removed and the refused sales leave it where it was, and
    // the lost answer's sale moves it from 2 to 3.
    EXPECT_THAT(countersBefore, ElementsAre("0", "1", "1", "2", "3", "3"));
    EXPECT_EQ(SaleCounter(), 4);
}

TEST_F(VelmoraProgramTest, AFailureAfterSigningComesAfterTheReceipt) {
    // /dev/full opens for writing, so it passes the check for --qr-png, and every write to it fails.
    ASSERT_TRUE(std::filesystem::exists("/dev/full"));
    const std::string journal = files_ + "/sales.jsonl";
    // The PNG to /dev/full fails after signing, while the journal gets both of its lines.
    const ProgramRun png = Velmora({"sale", "--item", "Bread:250", "--qr-png", "/dev/full", "--journal", journal});
    // Status 3, with the receipt and its drawing printed before the PNG write fails.
    EXPECT_EQ(png.exitStatus, kSignedNotRecorded);
    EXPECT_THAT(png.out, MatchesRegex("(.|\n)*C5 +sale counter +1\n(.|\n)*"));
    EXPECT_THAT(png.out, MatchesRegex("(.|\n)*9E +signature(.|\n)*"));
    EXPECT_THAT(png.out, HasSubstr("QR code of the receipt")) << "the drawing comes before the PNG";
    EXPECT_THAT(png.out, Not(HasSubstr("QR code written to")));
    EXPECT_THAT(png.err, HasSubstr("velmora: the sale is signed, but "));
    EXPECT_THAT(png.err, HasSubstr("/dev/full"));
    // The outcome line with result 0 reached the journal even though the PNG did not.
    EXPECT_THAT(ReadFile(journal), HasSubstr("\"result\":0")) << "the journal has the sale";

    // A file size limit that lets the pending line in and keeps the outcome out: the sizes of
    // both, from the journal just written (the next sale's lines are as long).
    const std::vector<std::string> written = Lines(ReadFile(journal));
    // One sale gives a pending line and an outcome line.
    ASSERT_EQ(written.size(), 2u);
    // Plus one for the newline that ends the line in the file.
    const size_t pendingSize = written[0].size() + 1;
    // The next limits fit the pending line but not the outcome, which needs the outcome to be well
    // over 100 bytes longer.
    ASSERT_GT(written[1].size(), pendingSize + 100) << "the outcome line is the longer one";
    // The output files grow under the same limit: the journal starts big enough for them.
    const std::string full = files_ + "/full.jsonl";
    const std::string filler = "{\"filler\":\"" + std::string(64 * 1024, 'x') + "\"}\n";
    // Pre-filled file, mode 0600, so the journal passes the program's owner and mode checks.
    WriteFile(full, filler);
    std::filesystem::permissions(full, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    RunOptions limited;
    // Not even the pending line fits: the sale is not sent for signing at all.
    limited.fileSizeLimit = static_cast<long long>(filler.size() + pendingSize / 2);
    const ProgramRun refused = RunProgram(VelmoraProgram(), {"sale", "--item", "Bread:250", "--journal", full},
                                          {{"QORSIM_HOME", home_}, {"LC_ALL", "C"}}, limited);
    // The pending line could not be written, so the sale was never sent and the module did not
    // count it.
    EXPECT_EQ(refused.exitStatus, kNotCounted);
    EXPECT_THAT(refused.err, HasSubstr("velmora: cannot append to the journal " + full + ": File too large\n"
                                       "velmora: the sale was not sent for signing"));
    EXPECT_THAT(refused.out, IsEmpty());
    // The partly written pending line was truncated away, leaving the filler byte for byte.
    EXPECT_EQ(ReadFile(full), filler) << "the cut pending line was taken back";
    // Still the single sale from the start of this test.
    EXPECT_EQ(SaleCounter(), 1);

    // Twenty bytes of room past the pending line. The outcome, over 100 bytes longer, cannot fit.
    limited.fileSizeLimit = static_cast<long long>(filler.size() + pendingSize + 20);
    const ProgramRun cut = RunProgram(VelmoraProgram(), {"sale", "--item", "Bread:250", "--journal", full, "--json"},
                                      {{"QORSIM_HOME", home_}, {"LC_ALL", "C"}}, limited);
    // Signed and counted, but the journal's outcome could not be appended.
    EXPECT_EQ(cut.exitStatus, kSignedNotRecorded);
    // One JSON object holds the signed records and what could not be written.
    const Json cutObject = Json::parse(cut.out);
    EXPECT_EQ(ValueOf(cutObject.at("records"), "C5"), "2") << "the records are out";
    EXPECT_EQ(cutObject.at("result"), 0);
    EXPECT_EQ(cutObject.at("counted"), true);
    EXPECT_EQ(cutObject.at("exitClass"), "signed-not-recorded");
    EXPECT_THAT(cutObject.at("problems")[0].get<std::string>(), HasSubstr("cannot append to the journal"));
    EXPECT_THAT(cut.err, HasSubstr("velmora: the sale is signed, but cannot append to the journal " + full +
                                   ": File too large"));
    const std::string kept = ReadFile(full);
    ASSERT_GT(kept.size(), filler.size());
    EXPECT_EQ(kept.substr(0, filler.size()), filler);
    const std::string after = kept.substr(filler.size());
    // Exactly one complete line follows the filler, so the partly written outcome was taken back.
    EXPECT_EQ(after.find('\n'), after.size() - 1) << "one line after the filler, the cut outcome taken back";
    EXPECT_TRUE(Json::parse(after).contains("pending")) << after;
    EXPECT_EQ(SaleCounter(), 2);

    // The pending line without an outcome is what the next run finds.
    const ProgramRun next = Velmora({"sale", "--item", "Bread:250", "--journal", full, "--no-qr"});
    // The run warns about the pending line left without an outcome and names the counter read
    // before it, 1. It still signs its own sale.
    EXPECT_EQ(next.exitStatus, 0) << next.err;
    EXPECT_THAT(next.err, HasSubstr("holds a sale begun at "));
    EXPECT_THAT(next.err, HasSubstr("sale counter C5 before it: 1"));
}

TEST_F(VelmoraProgramTest, AReportCarriesTheTotalsOfTheSalesBeforeIt) {
    // Bread 2.50 in slot 1 and Tea 1.20 in slot 2, then Cake 1.00 in slot 1.
    ASSERT_EQ(Velmora({"sale", "--rates", "20,10,0,0,0,0", "--item", "Bread:250", "--item", "Tea:120:2"}).exitStatus,
              0);
    ASSERT_EQ(Velmora({"sale", "--rates", "20,10,0,0,0,0", "--item", "Cake:100"}).exitStatus, 0);
    const Json records = Records({"report", "--copy", "--date", "2024-05-31", "--time", "09:07"});
    const std::vector<std::string> tags = Tags(records);
    ASSERT_GE(tags.size(), 4u);
    EXPECT_THAT(std::vector<std::string>(tags.begin(), tags.begin() + 4), ElementsAre("REQ", "RES", "C0", "C4"));
    // Slot 1 totals 250 + 100 = 350 cents and slot 2 totals 120. E1DB holds slot 1's rate, 20 %,
    // as 2000.
    EXPECT_EQ(std::stoll(ValueOf(records, "E1D8")), 350);
    EXPECT_EQ(std::stoll(ValueOf(records, "E2D8")), 120);
    EXPECT_EQ(ValueOf(records, "E1DB"), "2000");
    EXPECT_THAT(Base64Bytes(ValueOf(records, "REQ")),
                ElementsAre(0xCD, 0x04, 0x20, 0x24, 0x05, 0x31, 0xCE, 0x02, 0x09, 0x07));
    EXPECT_EQ(tags.back(), "9E");

    const ProgramRun person = Velmora({"report"});
    EXPECT_EQ(person.exitStatus, 0) << person.err;
    // 350 cents shown as 3.50, and the rate 2000 shown as 20.00 %.
    EXPECT_THAT(person.out, HasSubstr("  E1D8  slot 1 total              3.50\n"));
    EXPECT_THAT(person.out, HasSubstr("  E1DB  slot 1 VAT rate           20.00 %\n"));
    EXPECT_THAT(person.out, HasSubstr("  9E    signature                 "));
}

// The label and the value of the person view's line for a tag: "  C5    sale counter   7"
// (tag in columns 2 to 7, label in 8 to 33, value from 34); empty when no line shows it.
std::optional<std::pair<std::string, std::string>> FieldLine(const std::string& screen, const std::string& tag) {
    // Reads the screen line by line for its first line that starts with two spaces, the tag and a
    // space.
    std::istringstream lines(screen);
    for (std::string line; std::getline(lines, line);) {
        // The trailing space in the prefix keeps a tag such as "C5" from matching a line for a
        // longer tag that starts the same way.
        if (line.compare(0, 2 + tag.size() + 1, "  " + tag + " ") != 0) continue;
        std::string label = line.size() > 8 ? line.substr(8, 26) : "";
        // Trims the label's padding. For an all-space label find_last_not_of gives npos, npos + 1
        // wraps to 0, and the label becomes empty.
        label.erase(label.find_last_not_of(' ') + 1);
        return std::pair{label, line.size() > 34 ? line.substr(34) : ""};
    }
    return std::nullopt;
}

TEST_F(VelmoraProgramTest, PersonViewsLabelEveryField) {
    struct Expected {
        const char* tag;
        const char* label;
        // A value of "" requires an empty value; any other text is a prefix the shown value must
        // start with.
        std::optional<std::string> value;  // the value as shown or how it starts; none: any but empty
    };
    struct View {
        std::vector<std::string> arguments;
        std::vector<Expected> fields;
    };
    // One sale, with a refund of -1.20 in slot 2, so the report has a negative amount in slot 2.
    ASSERT_EQ(Velmora({"sale", "--rates", "20,10,0,0,0,0", "--item", "Bread:250", "--item", "Refund:-120:2",
                       "--date", "2024-05-17", "--time", "10:00", "--no-qr"})
                  .exitStatus,
              0);
    // The serial number read from the information; the identity expected below is derived from it.
    const std::string serial = ValueOf(Records({"info"}), "C1");
    // The emulator's identity, in its information and its reports alike (never the activation code).
    const std::string identity = "QORSIM-" + serial.substr(0, 8);
    // In the information CB and CC count reports and signatures; in a report CC is the report's
    // number and CB the signature counter.
    const View views[] = {
        {{"info"},
         {{"C0", "state", "00 (not activated)"}, {"C2", "version", "QORSIM T.2.0"}, {"C4", "identity", identity},
          {"C5", "sale counter", "1"}, {"C1", "serial number", serial}, {"C8", "currency (ISO 4217)", "978 (euro)"},
          {"CD", "activation month/year", "00/0000 (not activated)"}, {"CB", "reports signed", "0"},
          {"CC", "signatures made", "1"}}},
        {{"months"}, {{"CD", "latest booked month", "05/2024"}, {"CF", "booked months of its year", "5"}}},
        {{"report", "--copy", "--date", "2024-05-31", "--time", "09:07"},
         {{"REQ", "request (Base64)", "zQQgJAUxzgIJBw=="}, {"RES", "answer (Base64)", std::nullopt},
          {"C0", "kind", "01 (report with its request)"}, {"C4", "identity", identity}, {"C5", "sale counter", "1"},
          {"CC", "report number", "1"}, {"CB", "signature counter", "2"}, {"E1D8", "slot 1 total", "2.50"},
          {"E1DB", "slot 1 VAT rate", "20.00 %"}, {"E2D8", "slot 2 total", "-1.20"},
          {"E2D9", "slot 2 negative amounts", std::nullopt}, {"E2DB", "slot 2 VAT rate", "10.00 %"},
          {"9E", "signature", std::nullopt}}},
        {{"report-span", "--d0", "000001", "--d1", "000002"},
         {{"C0", "kind", "03 (report for a span)"}, {"CC", "report number", "2"}, {"CB", "signature counter", "3"}}},
        {{"activate", "--code", "ABC123", "--date", "2024-06-01", "--time", "08:05"},
         {{"C0", "kind", "04 (activation)"}, {"C4", "identity", identity}, {"CC", "report number", "3"},
          {"D2", "activation date", "20240601 (2024-06-01)"}, {"D3", "activation time", "805 (08:05)"},
          {"E1D8", "slot 1 total", "2.50"}}},
        {{"info"},
         {{"C0", "state", "01 (activated)"}, {"C4", "identity", identity},
          {"CD", "activation month/year", "06/2024"}, {"CB", "reports signed", "3"}, {"CC", "signatures made", "4"}}},
    };
    // The views run in order against the same module, so the counters follow. The sale is
    // signature 1, the report 2, the span 3 and the activation 4, as the last information shows.
    for (const View& view : views) {
        const std::string command = view.arguments.front();
        const ProgramRun person = Velmora(view.arguments);
        ASSERT_EQ(person.exitStatus, 0) << command << ": " << person.err;
        for (const Expected& field : view.fields) {
            const auto line = FieldLine(person.out, field.tag);
            ASSERT_TRUE(line.has_value()) << command << " shows no " << field.tag << ":\n" << person.out;
            EXPECT_EQ(line->first, field.label) << command << " " << field.tag;
            // Three rules: no value given means any non-empty text, an empty value means exactly
            // empty, anything else is a prefix.
            if (!field.value) {
                EXPECT_THAT(line->second, Not(IsEmpty())) << command << " " << field.tag;
            } else if (field.value->empty()) {
                EXPECT_EQ(line->second, "") << command << " " << field.tag;
            } else {
                EXPECT_THAT(line->second, StartsWith(*field.value)) << command << " " << field.tag;
            }
        }
        // Every person view fits within 80 terminal columns.
        for (const std::string& line : Lines(person.out)) EXPECT_LE(Columns(line), 80u) << command << ": " << line;
    }
}

TEST_F(VelmoraProgramTest, ReportSpanAndActivationAnswerLikeAReport) {
    // A span of two six-digit values, answered with records like a report's and ending with the
    // signature.
    const Json span = Records({"report-span", "--d0", "000001", "--d1", "00FFFF"});
    const std::vector<std::string> spanTags = Tags(span);
    ASSERT_GE(spanTags.size(), 5u);
    EXPECT_THAT(std::vector<std::string>(spanTags.begin(), spanTags.begin() + 4), ElementsAre("C0", "C4", "C5", "CC"));
    EXPECT_EQ(spanTags.back(), "9E");
    EXPECT_EQ(ValueOf(span, "C0"), "03");
    // Activation in June 2024 sets the module's activation month, which the information shows as
    // 06/2024.
    const Json activation = Records({"activate", "--code", "ABC123", "--date", "2024-06-01", "--time", "08:00"});
    EXPECT_EQ(ValueOf(activation, "C0"), "04");
    const Json information = Records({"info"});
    EXPECT_EQ(ValueOf(information, "CD"), "06/2024");

    // A reversed span is pointed out and sent as given: the module decides what it means.
    const ProgramRun reversed = Velmora({"report-span", "--d0", "00FFFF", "--d1", "000001", "--json", "--debug"});
    EXPECT_EQ(reversed.exitStatus, 0) << reversed.err;
    EXPECT_THAT(reversed.err, StartsWith("velmora: warning: the span is reversed (--d0 00FFFF comes after --d1 "
                                         "000001); it is sent as given\n"));
    // --debug has the emulator log its exchanges to standard error. The logged request holds the
    // two values in the order given.
    EXPECT_THAT(reversed.err, HasSubstr("D00300FFFFD103000001")) << "the emulator's log of the request";
    EXPECT_EQ(ValueOf(Json::parse(reversed.out), "C0"), "03");
    // "00abcd" and "00ABCD" are one value, compared without regard to case, so neither warning nor
    // reversal is reported.
    const ProgramRun same = Velmora({"report-span", "--d0", "00abcd", "--d1", "00ABCD"});
    EXPECT_EQ(same.exitStatus, 0) << same.err;
    EXPECT_THAT(same.err, IsEmpty()) << "a span of one value is in order";

    // Refused: a span without --d1, one-digit span values, an activation without a code, and a
    // three-character code.
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"report-span", "--d0", "000001"}, {"report-span", "--d0", "1", "--d1", "2"},
             {"activate"}, {"activate", "--code", "ABC"}}) {
        const ProgramRun run = Velmora(bad);
        EXPECT_EQ(run.exitStatus, kBadCommandLine) << bad.back();
        EXPECT_THAT(run.err, HasSubstr("velmora: ")) << bad.back();
    }
}

TEST_F(VelmoraProgramTest, BadCommandLinesSayWhatIsWrong) {
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    const Case cases[] = {
        {{"info", "--bogus"}, "unknown option --bogus"},
        {{"explode"}, "unknown command \"explode\""},
        {{"info", "--rates", "20"}, "option --rates does not apply to the command info"},
        {{"sale", "--item", "Bread"}, "--item \"Bread\": it has no amount. An item is TEXT:AMOUNT[:SLOT[:QUANTITY]]"},
        {{"sale", "--item", "Tea: green:250"},
         "--item \"Tea: green:250\": the amount \" green\" is not a whole number of cents within 32 bits (the "
         "line's total: 129 for 1.29). An item is TEXT:AMOUNT[:SLOT[:QUANTITY]], its text ending at the first \":\": "
         "write a \":\" in the text as \"\\:\" (--item 'Cable 2\\:1:250'), or give the sale with --from-json"},
        {{"help", "bogus"}, "unknown command \"bogus\""},
        {{"verify", "--driver", "qorsim"}, "option --driver does not apply to the command verify"},
        {{"sale", "--rates", "20,abc,0,0,0,0"}, "rate \"abc\" is not a percentage"},
        {{"sale", "--rates", "20,10,13"}, "--rates \"20,10,13\" lacks the rates of slots 4, 5 and 6: give all six"},
        {{"sale", "--rates", "20,,13,0,0,0"}, "lacks the rate of slot 2: give all six"},
        {{"sale", "--rates", "1,2,3,4,5,6,7"}, "has 7 rates: give six"},
        {{"sale", "--from-json", "/nonexistent/sale.json"}, "cannot read the sale file"},
        {{"sale", "--date", "17.05.2024"}, "is not YYYY-MM-DD"},
        {{"sale", "--item", "Bread:250", "--date", "2024-13-45"},
         "date \"2024-13-45\" does not exist: there is no month 13"},
        {{"report", "--date", "2024-02-30"}, "date \"2024-02-30\" does not exist: February 2024 has 29 days"},
        {{"activate", "--code", "ABC123", "--date", "2023-02-29"}, "February 2023 has 28 days"},
        {{"report-span", "--d0", "000001", "--d1", "000002", "--time", "24:00"}, "time \"24:00\" does not exist"},
        {{"info", "--output-size", "0"}, "--output-size"},
    };
    // Each message goes to standard error with a pointer to velmora --help, the exit status is 2,
    // and standard output stays empty.
    for (const Case& c : cases) {
        const ProgramRun run = Velmora(c.arguments);
        EXPECT_EQ(run.exitStatus, kBadCommandLine) << c.message;
        EXPECT_THAT(run.err, HasSubstr(c.message));
        EXPECT_THAT(run.err, HasSubstr("velmora --help"));
        EXPECT_THAT(run.out, IsEmpty());
    }
    // 29 February 2024 is accepted and goes into the request.
    const Json leapDay = Records({"report", "--copy", "--date", "2024-02-29", "--time", "23:59"});
    EXPECT_THAT(Base64Bytes(ValueOf(leapDay, "REQ")),
                ElementsAre(0xCD, 0x04, 0x20, 0x24, 0x02, 0x29, 0xCE, 0x02, 0x23, 0x59))
        << "a leap day is a real date";
    const ProgramRun help = Velmora({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_THAT(help.out, HasSubstr("Usage: velmora COMMAND"));
    EXPECT_THAT(help.out, HasSubstr("--journal FILE"));
    EXPECT_THAT(help.out, HasSubstr("--zero-receipt"));
}

TEST_F(VelmoraProgramTest, AnItemsTextMayHoldAnEscapedColon) {
    // In the shell text Cable 2\:1:250 the escaped colon belongs to the item's text. Its first
    // unescaped colon ends the text, so the text is "Cable 2:1" and the amount 250.
    const Json records = Records({"sale", "--rates", "20,10,0,0,0,0", "--item", "Cable 2\\:1:250", "--item",
                                  "Milk:129:2:2", "--date", "2024-05-17", "--time", "14:30", "--text", "pos1"});
    // Milk's amount 129 is the line's total for the quantity of two, not a unit price.
    const ItemTexts cable{"", "", "Cable 2:1", "", "", "250", "", "", "", "", "", "", ""};
    const ItemTexts milk{"2", "", "Milk", "", "", "", "129", "", "", "", "", "", ""};
    EXPECT_EQ(ValueOf(records, "ITL"), ItemListThroughExports({"2000", "1000", "0", "0", "0", "0"}, "N", {cable, milk}))
        << "the text \"Cable 2:1\", and Milk's 1.29 as the line's total for two";
}

TEST_F(VelmoraProgramTest, HelpComesForEveryCommandOrForOne) {
    // The full help, which each way of asking for general help must reproduce byte for byte.
    const std::string whole = Velmora({"--help"}).out;
    for (const std::vector<std::string>& asked :
         std::vector<std::vector<std::string>>{{"-h"}, {"help"}, {"help", "help"}}) {
        const ProgramRun run = Velmora(asked);
        EXPECT_EQ(run.exitStatus, 0) << asked.back();
        EXPECT_EQ(run.out, whole) << asked.back();
    }
    // Asked for one command, help starts with that command's usage and is shorter than the whole.
    // It reads the same however it is asked for.
    for (const char* command : {"sale", "info", "verify"}) {
        const ProgramRun byCommand = Velmora({"help", command});
        EXPECT_EQ(byCommand.exitStatus, 0) << command;
        EXPECT_THAT(byCommand.out, StartsWith(std::string("Usage: velmora ") + command)) << command;
        EXPECT_EQ(Velmora({command, "--help"}).out, byCommand.out) << command;
        EXPECT_EQ(Velmora({command, "-h"}).out, byCommand.out) << command;
        EXPECT_LT(byCommand.out.size(), whole.size()) << "that command's part only";
    }
    // The sale's help names its own options only, not the span's or verify's.
    const std::string sale = Velmora({"sale", "--help"}).out;
    EXPECT_THAT(sale, HasSubstr("--item TEXT:AMOUNT"));
    EXPECT_THAT(sale, Not(HasSubstr("--d0")));
    EXPECT_THAT(sale, Not(HasSubstr("--certificate")));
    EXPECT_THAT(Velmora({"info", "--help"}).out, Not(HasSubstr("--item")));
    // The exit statuses the README gives are the program's, with the names of its JSON objects.
    std::map<int, std::string> program;
    // Each exit status must appear in the help as a line starting with two spaces and its number.
    // The map collects status to JSON class name for the README check.
    for (const velmora_cli::ExitStatusEntry& entry : velmora_cli::ExitStatuses()) {
        program[static_cast<int>(entry.status)] = entry.name;
        EXPECT_THAT(whole, HasSubstr("\n  " + std::to_string(static_cast<int>(entry.status)) + "  ")) << entry.name;
    }
    const std::string readme = ReadFile(VELMORA_TEST_SOURCE_FOLDER "/README.md");
    // The README's table of exit statuses, found by its heading row.
    const size_t readmeTable = readme.find("| Exit status | `exitClass` |");
    ASSERT_NE(readmeTable, std::string::npos) << "the README's table of exit statuses";
    std::map<int, std::string> documented;
    std::istringstream table(readme.substr(readmeTable));
    std::string row;
    std::getline(table, row);  // the heading
    std::getline(table, row);  // the rule below it
    while (std::getline(table, row)) {
        // Leading spaces are removed; std::min keeps an all-space line, where find_first_not_of
        // gives npos, from erasing past its end.
        row.erase(0, std::min(row.find_first_not_of(' '), row.size()));
        // The first line that is not a table row ends the table.
        if (row.rfind("| ", 0) != 0) break;
        const size_t nameStart = row.find('`');
        // The number starts right after "| " and stoi stops at its end. The name is the text
        // between the row's first two backticks: "| 3 | `signed-not-recorded` | ..." gives 3
        // mapped to signed-not-recorded.
        documented[std::stoi(row.substr(2))] = row.substr(nameStart + 1, row.find('`', nameStart + 1) - nameStart - 1);
    }
    // The README and the program list the same statuses with the same names, none more and none
    // fewer.
    EXPECT_EQ(documented, program);
}

TEST_F(VelmoraProgramTest, HelpFitsEightyColumnsAndNamesEveryOption) {
    const ProgramRun help = Velmora({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    const std::vector<std::string> lines = Lines(help.out);
    // More than 40 lines, each at most 80 columns.
    ASSERT_GT(lines.size(), 40u);
    for (const std::string& line : lines) EXPECT_LE(Columns(line), 80u) << line;
    for (const char* option : {"--version", "--qr-light", "--qr-png", "--no-qr", "--rates", "--from-json", "--d0",
                               "--code", "--driver", "--library", "--output-size", "--records", "--json", "--debug"}) {
        EXPECT_THAT(help.out, HasSubstr(option));
    }
}

TEST_F(VelmoraProgramTest, VersionNamesTheProjectsVersionAndTheLibrary) {
    // The first line gives the program's version; the next part says whether the library loads and
    // that it exports no version number.
    const ProgramRun version = Velmora({"--version"});
    EXPECT_EQ(version.exitStatus, 0) << version.err;
    EXPECT_THAT(version.out, StartsWith("velmora " VELMORA_TEST_PROJECT_VERSION "\n"));
    EXPECT_THAT(version.out, HasSubstr("library " + BinaryFolder() + velmora_host::VelmoraFileName() + ": loads"));
    EXPECT_THAT(version.out, HasSubstr("it exports no version number"));
    EXPECT_THAT(version.err, IsEmpty());

    // Without a loadable library the program still prints its own version and exits 0.
    const ProgramRun missing = Velmora({"--version", "--library", "/nonexistent/libvelmora.so"});
    EXPECT_EQ(missing.exitStatus, 0) << "the program's version is printed all the same";
    EXPECT_THAT(missing.out, StartsWith("velmora " VELMORA_TEST_PROJECT_VERSION "\n"));
    EXPECT_THAT(missing.out, HasSubstr("cannot load the library /nonexistent/libvelmora.so"));
}

TEST_F(VelmoraProgramTest, ASaleFileThatCannotBeUsedIsBadInputAndNothingIsSigned) {
    struct Case {
        const char* content;
        const char* message;
    };
    // Every way a sale file can be unusable: broken JSON, amounts that are not whole cents, a
    // value beyond 32 bits, absent fields, a bad quantity, a bad slot, too few rates, a date that
    // does not exist.
    const Case cases[] = {
        {R"({"items": [{"text": "bread", "amount": 250})", "the sale file is not valid JSON"},
        {R"({"items": [{"text": "bread", "amount": "2.50"}]})",
         "item 1 amount \"2.50\" is not a whole number of cents within 32 bits"},
        {R"({"items": [{"text": "bread", "amount": 2.5}]})", "item 1 amount \"2.5\" is not a whole number"},
        {R"({"items": [{"text": "bread", "amount": 250}, {"text": "tea", "amounts": ["", "1e3"]}]})",
         "item 2 slot 2 amount \"1e3\" is not a whole number"},
        {R"({"items": [{"text": "bread", "amount": 99999999999}]})", "is not a whole number of cents within 32 bits"},
        {R"({"items": [{"amount": 250}]})", "item 1 has no \"text\""},
        {R"({"items": [{"text": "bread", "amount": 250}, {"text": "tea"}]})", "item 2 has no \"amount\""},
        {R"({"items": [{"text": "bread", "amount": 250, "quantity": "two"}]})", "quantity \"two\" is not a number"},
        {R"({"items": [{"text": "bread", "amount": 250, "slot": 4294967297}]})", "\"slot\" must be 1 to 8"},
        {R"({"rates": [20], "items": [{"text": "bread", "amount": 250}]})",
         "\"rates\" lacks the rates of slots 2, 3, 4, 5 and 6"},
        {R"({"date": "2024-02-30", "items": [{"text": "bread", "amount": 250}]})", "February 2024 has 29 days"},
    };
    const std::string salePath = files_ + "/sale.json";
    // Each file goes to the same path in turn; each must be refused with status 2 and nothing on
    // standard output.
    for (const Case& c : cases) {
        WriteFile(salePath, c.content);
        const ProgramRun run = Velmora({"sale", "--from-json", salePath});
        EXPECT_EQ(run.exitStatus, kBadCommandLine) << c.content << "\n" << run.err;
        EXPECT_THAT(run.err, HasSubstr(c.message)) << c.content;
        EXPECT_THAT(run.out, IsEmpty()) << c.content;
    }
    // None of the files led to a signature.
    EXPECT_EQ(SaleCounter(), 0) << "no sale was signed";
}

TEST_F(VelmoraProgramTest, FailuresNameTheResultAndWhatToDo) {
    struct Case {
        std::vector<std::string> arguments;
        Environment environment;
        const char* message;
        int exitStatus;
        const char* hint;  // the line that follows, or ""
    };
    const std::string salePath = files_ + "/bad-rates.json";
    // "20%" is not a rate the library takes. The program passes it on, and QOR_SET_USS refuses it.
    WriteFile(salePath, R"({"rateTexts": ["20%", "0", "0", "0", "0", "0"], "items": [{"text": "tea", "amount": 1}]})");
    // Each failure is checked for its status, the text naming the export and its result, and the
    // hint line that follows it.
    const Case cases[] = {
        {{"info", "--driver", "/nonexistent/reader"}, {},
         "LOAD_INTERFACE(\"/nonexistent/reader\") returned 258 (RC_DRIVER_LOAD_FAILED)", kFailed,
         "velmora: the system's loader cannot load /nonexistent/reader.so: /nonexistent/reader.so: cannot open "
         "shared object file: No such file or directory\n"},
        {{"info", "--library", "/nonexistent/libvelmora.so"}, {}, "cannot load the library /nonexistent/libvelmora.so",
         kFailed, ""},
        {{"info"}, {{"QORSIM_REFUSE_AT", "2:6A80"}}, "QOR_INFORMATION returned 27264 (status word 6A 80)", kFailed,
         "velmora: --debug asks the reader driver qorsim to log its exchanges (the emulator writes them to standard "
         "error)\n"},
        {{"info", "--driver", ProxyDriver()}, {{"QORSIM_REFUSE_AT", "2:6A80"}}, "QOR_INFORMATION returned 27264", kFailed,
         "velmora: --debug asks the reader driver proxyreader to log its exchanges (what it does with them is the "
         "driver's)\n"},
        {{"sale", "--item", "Bread:250"}, {{"QORSIM_REMOVE_AT", "3"}}, "QOR_TRANSACTION returned 4: ", kNotCounted,
         "velmora: --debug asks the reader driver qorsim"},
        {{"sale", "--item", "Bread:250", "--driver", "/nonexistent/reader"}, {},
         "LOAD_INTERFACE(\"/nonexistent/reader\") returned 258", kNotCounted, "the system's loader cannot load"},
        {{"sale", "--item", "Bread:250", "--library", "/nonexistent/libvelmora.so"}, {},
         "cannot load the library /nonexistent/libvelmora.so", kNotCounted,
         "nothing was sent to the module for signing: the sale is not signed"},
        {{"info", "--driver", "fakereader"}, {}, "QOR_INFORMATION returned 265 (RC_BAD_RESPONSE)", kFailed, ""},
        {{"certificate", "--output-size", "64"}, {},
         "QOR_CERTIFICATE returned 260 (RC_OUTPUT_BUFFER): the output buffer is too small (or missing); raise it "
         "with SET_OUTPUT_SIZE", kFailed, "velmora: --output-size BYTES sets the buffer this program passes\n"},
        {{"sale", "--from-json", salePath}, {}, "QOR_SET_USS returned 272 (RC_BAD_RATES)", kNotCounted,
         "nothing was sent to the module for signing"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = Velmora(c.arguments, c.environment);
        EXPECT_EQ(run.exitStatus, c.exitStatus) << c.message << "\n" << run.out;
        EXPECT_THAT(run.err, HasSubstr(c.message));
        EXPECT_THAT(run.err, HasSubstr(c.hint)) << c.message;
        // The hint for a driver other than qorsim must not mention the emulator.
        if (std::string(c.hint).find("proxyreader") != std::string::npos) {
            EXPECT_THAT(run.err, Not(HasSubstr("emulator"))) << "the emulator is named only when it is the driver";
        }
    }
}

// LOAD_INTERFACE answers 258 without a reason: velmora loads the file itself for the system's.
TEST_F(VelmoraProgramTest, ADriverThatDoesNotLoadIsExplainedByTheSystemsLoader) {
    // A text file under the .so name. --driver names it without the suffix, and the loader's
    // message names it with the suffix.
    WriteFile(files_ + "/broken.so", "not a shared object at all, but long enough to have an ELF header's size");
    const ProgramRun broken = Velmora({"info", "--driver", files_ + "/broken"});
    EXPECT_EQ(broken.exitStatus, kFailed);
    EXPECT_THAT(broken.err, HasSubstr("velmora: the system's loader cannot load " + files_ + "/broken.so: " + files_ +
                                      "/broken.so: invalid ELF header\n"));
    EXPECT_THAT(broken.err, HasSubstr("velmora: --driver NAME chooses the reader driver\n"));

    // The JSON object carries the result, its name and the loader's explanation. It has no
    // "counted", since no sale was involved.
    const Json object = Json::parse(Velmora({"info", "--driver", files_ + "/broken", "--json"}).out);
    EXPECT_EQ(object.at("result"), 258);
    EXPECT_EQ(object.at("name"), "RC_DRIVER_LOAD_FAILED");
    EXPECT_THAT(object.at("details")[0].get<std::string>(), HasSubstr("invalid ELF header"));
    EXPECT_FALSE(object.contains("counted")) << "info is no sale";

    // A bare name in none of the library's folders: the folders are named.
    const ProgramRun bare = Velmora({"info", "--driver", "acme_reader"});
    EXPECT_EQ(bare.exitStatus, kFailed);
    EXPECT_THAT(bare.err, HasSubstr("velmora: no folder the library searches holds acme_reader.so: "));
    EXPECT_THAT(bare.err, Not(HasSubstr("was not built")));

    // A program folder without the PC/SC driver, as a build that made velmora alone leaves it.
    const std::string alone = FreshFolder("program-alone");
    for (const char* file : {"velmora", "libvelmora.so", "qorsim.so"}) {
        std::filesystem::copy_file(BinaryFolder() + file, alone + "/" + file);
    }
    const ProgramRun notBuilt =
        RunProgram(alone + "/velmora", {"info", "--driver", "velmora_pcsc"}, {{"QORSIM_HOME", home_}, {"LC_ALL", "C"}});
    EXPECT_EQ(notBuilt.exitStatus, kFailed);
    EXPECT_THAT(notBuilt.err, HasSubstr("LOAD_INTERFACE(\"velmora_pcsc\") returned 258"));
    EXPECT_THAT(notBuilt.err, HasSubstr("velmora: velmora_pcsc, the PC/SC reader driver, was not built: "
                                        "velmora_pcsc.so is not beside velmora in " + alone + "/; build it with: "
                                        "cmake --build "));
    EXPECT_THAT(notBuilt.err, HasSubstr(" --target velmora_pcsc\n"));
    // Without --driver the emulator beside the program still serves.
    EXPECT_EQ(RunProgram(alone + "/velmora", {"info", "--records"}, {{"QORSIM_HOME", home_}, {"LC_ALL", "C"}}).exitStatus, 0)
        << "the emulator beside it works";
    std::filesystem::remove_all(alone);
}

TEST_F(VelmoraProgramTest, RecordsReturnedBeforeAFailureStillReachTheOutput) {
    // The fake reader driver answers every command with an empty text: no report decodes.
    const ProgramRun json = Velmora({"report", "--copy", "--driver", "fakereader", "--json", "--date", "2024-05-31",
                                     "--time", "09:07"});
    EXPECT_EQ(json.exitStatus, kFailed);
    EXPECT_THAT(json.err, HasSubstr("QOR_REPORT returned 265 (RC_BAD_RESPONSE)"));
    const Json object = Json::parse(json.out);
    EXPECT_EQ(object.at("result"), 265);
    EXPECT_EQ(object.at("name"), "RC_BAD_RESPONSE");
    EXPECT_EQ(object.at("export"), "QOR_REPORT");
    EXPECT_EQ(object.at("exitClass"), "failed");
    const Json& records = object.at("records");
    // The REQ and RES records returned before the failure are still in the JSON object.
    EXPECT_THAT(Tags(records), ElementsAre("REQ", "RES"));
    EXPECT_THAT(Base64Bytes(ValueOf(records, "REQ")),
                ElementsAre(0xCD, 0x04, 0x20, 0x24, 0x05, 0x31, 0xCE, 0x02, 0x09, 0x07));

    const ProgramRun person = Velmora({"report", "--copy", "--driver", "fakereader"});
    EXPECT_EQ(person.exitStatus, kFailed);
    EXPECT_THAT(person.out, StartsWith("Returned before the failure:\n  REQ"));
    const ProgramRun raw = Velmora({"report", "--copy", "--driver", "fakereader", "--records", "--date", "2024-05-31",
                                    "--time", "09:07"});
    // RES has an empty value, printed as the library gave it.
    EXPECT_EQ(raw.out, "REQ;zQQgJAUxzgIJBw==\nRES;\n") << "exactly as the library returned them";
}

TEST_F(VelmoraProgramTest, ABadCommandLineWithJsonGivesItsObjectToo) {
    // A bad command line with --json also prints one JSON object, with a null result and counted
    // false.
    const ProgramRun run = Velmora({"sale", "--item", "Bread", "--json"});
    EXPECT_EQ(run.exitStatus, kBadCommandLine);
    const Json object = Json::parse(run.out);
    EXPECT_TRUE(object.at("result").is_null());
    EXPECT_THAT(object.at("meaning").get<std::string>(), HasSubstr("--item \"Bread\": it has no amount"));
    EXPECT_EQ(object.at("exitStatus"), kBadCommandLine);
    EXPECT_EQ(object.at("exitClass"), "bad-input");
    EXPECT_EQ(object.at("counted"), false) << "nothing was sent";
    // With no command understood there is no sale, so the object has no "counted".
    const ProgramRun unparsed = Velmora({"bogus", "--json"});
    EXPECT_EQ(unparsed.exitStatus, kBadCommandLine);
    EXPECT_FALSE(Json::parse(unparsed.out).contains("counted")) << "no command, no sale";
}

// The proxy reader driver in front of the emulator: commands from 1 are SELECT, GET DATA 01F1
// (the sale counter before), then the sale (3).
Environment FailTheSale(int32_t result, bool beforeExecution) {
    // The proxy acts at the third command, the sale. It returns the given result in place of the
    // module's; with PROXY_DRIVER_BEFORE it does so before the module sees the command.
    Environment environment{{"PROXY_DRIVER_AT", "3"}, {"PROXY_DRIVER_RESULT", std::to_string(result)}};
    if (beforeExecution) environment.push_back({"PROXY_DRIVER_BEFORE", "1"});
    return environment;
}

TEST_F(VelmoraProgramTest, TheSaleCounterDecidesWhateverResultTheSigningGives) {
    struct Case {
        int32_t result;
        bool beforeExecution;
    };
    // Results a driver may give once the module has signed, among them the library's own codes,
    // and failures before the module saw the command.
    const Case cases[] = {{3, false},   {4, false},   {5, false},     {-1, false},   {257, false},
                          {259, false}, {260, false}, {265, false},   {266, false},  {27264, false},
                          {4, true},    {257, true},  {27264, true}};
    // A new module and its own journal per case, so every counter starts at 0.
    for (const Case& c : cases) {
        const std::string label = std::to_string(c.result) + (c.beforeExecution ? " before" : " after");
        std::filesystem::remove_all(home_);
        home_ = FreshFolder("qorsim-home");
        const std::string journal = files_ + "/sales-" + std::to_string(c.result) + (c.beforeExecution ? "b" : "a");
        const ProgramRun run = Velmora({"sale", "--item", "Bread:250", "--no-qr", "--driver", ProxyDriver(),
                                        "--journal", journal},
                                       FailTheSale(c.result, c.beforeExecution));
        // The exit status follows the counter alone, whatever result code the driver reports.
        EXPECT_EQ(run.exitStatus, c.beforeExecution ? kNotCounted : kCountedAnswerLost) << label;
        EXPECT_THAT(run.err, HasSubstr("QOR_TRANSACTION returned " + std::to_string(c.result))) << label;
        const std::vector<Json> lines = JournalLines(journal);
        ASSERT_EQ(lines.size(), 2u) << label;
        EXPECT_EQ(lines[1].at("completes"), lines[0].at("pending")) << label;
        // The outcome line keeps the driver's result as given, even when the counter shows the
        // sale counted.
        EXPECT_EQ(lines[1].at("result"), c.result) << label;
        if (c.beforeExecution) {
            EXPECT_THAT(run.err, HasSubstr("velmora: the module did not count this sale (sale counter still 0)"))
                << label;
            EXPECT_EQ(lines[1].at("counted"), false) << label;
            EXPECT_EQ(SaleCounter(), 0) << label;
        } else {
            EXPECT_THAT(run.err, HasSubstr("velmora: the module counted this sale (sale counter 0 -> 1) but its "
                                           "answer was lost: do not sign it again"))
                << label;
            EXPECT_EQ(lines[1].at("counted"), true) << label;
            EXPECT_EQ(SaleCounter(), 1) << label;
        }
    }
}

TEST_F(VelmoraProgramTest, OnASharedReaderACounterOneHigherLeavesTheOutcomeUnknown) {
    // The proxy under velmora_pcsc's name, in front of the emulator.
    const std::string driver = files_ + "/velmora_pcsc";
    // A symlink gives the proxy the PC/SC driver's name. The program then applies its
    // shared-reader rule, which follows that name.
    std::filesystem::create_symlink(ProxyDriver() + ".so", driver + ".so");
    struct Case {
        const char* shared;  // VELMORA_PCSC_SHARED, or none
        bool beforeExecution;
        const char* outcome;
        Json counted;
        long long counterAfter;
        int exitStatus;
    };
    const Case cases[] = {
        {"1", false,
         "whether the module counted this sale is unknown (sale counter 0 -> 1, but the reader is shared with other "
         "programs (VELMORA_PCSC_SHARED=1) and the sale may be theirs): do not sign it again",
         nullptr, 1, kOutcomeUnknown},
        {"1", true, "the module did not count this sale (sale counter still 0)", false, 0, kNotCounted},
        {"0", false, "the module counted this sale (sale counter 0 -> 1)", true, 1, kCountedAnswerLost},
        {nullptr, false, "the module counted this sale (sale counter 0 -> 1)", true, 1, kCountedAnswerLost},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(home_);
        home_ = FreshFolder("qorsim-home");
        Environment environment = FailTheSale(4, c.beforeExecution);
        // The proxy passes commands to the emulator's shared object.
        environment.push_back({"PROXY_DRIVER_TARGET", BinaryFolder() + "qorsim.so"});
        if (c.shared != nullptr) environment.push_back({"VELMORA_PCSC_SHARED", c.shared});
        // The case's index in the array, so each case writes its own journal.
        const std::string journal = files_ + "/sales-" + std::to_string(&c - cases);
        const ProgramRun run =
            Velmora({"sale", "--item", "Bread:250", "--no-qr", "--driver", driver, "--journal", journal}, environment);
        EXPECT_EQ(run.exitStatus, c.exitStatus) << c.outcome;
        EXPECT_THAT(run.err, HasSubstr("velmora: " + std::string(c.outcome)));
        const std::vector<Json> lines = JournalLines(journal);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1].at("counted"), c.counted) << c.outcome;
        EXPECT_EQ(SaleCounter(), c.counterAfter) << c.outcome;
    }
}

// A sale through the proxy that stops once the module has executed the signing command
// (result: the one it then returns, or none for the module's own), with a handshake.
class SaleInFlight {
public:
    // Starts the program in the background and returns once it is started. The proxy holds it
    // after the module has executed the sale command, until Finish.
    SaleInFlight(const VelmoraProgramTest& test, const std::string& home, const std::string& journal,
                 std::optional<int32_t> result = std::nullopt) {
        // The proxy acts at the third command, the sale. With no PROXY_DRIVER_RESULT it returns
        // the module's own answer.
        Environment environment{{"QORSIM_HOME", home}, {"LC_ALL", "C"}, {"PROXY_DRIVER_AT", "3"}};
        if (result) environment.push_back({"PROXY_DRIVER_RESULT", std::to_string(*result)});
        RunOptions options;
        // The handshake's ends go into the child's options and environment. The ends meant for the
        // child are closed here once it has started.
        handshake_.PassTo(options, environment);
        (void)test;
        started_ = StartProgram(VelmoraProgram(),
                                {"sale", "--item", "Bread:250", "--no-qr", "--driver", ProxyDriver(), "--journal",
                                 journal},
                                environment, options);
        handshake_.CloseTheirEnds();
    }
    // Reports whether the proxy signalled that the module executed the sale command, with the
    // program held there.
    bool Executed() { return handshake_.Reached(); }
    // Sends the signal to the started process while it is held inside the signing call.
    void Signal(int number) const { kill(started_.pid, number); }
    // Releases the proxy, then waits for the program to end and returns its output and status.
    ProgramRun Finish() {
        handshake_.Continue();
        return WaitForProgram(started_);
    }

private:
    Handshake handshake_;
    StartedProgram started_;
};

TEST_F(VelmoraProgramTest, ASignalDuringSigningWaitsUntilTheSaleIsJournaledAndItsReceiptOut) {
    struct Case {
        int signal;
        const char* name;
        std::optional<int32_t> result;  // what the driver returns once the module has signed
    };
    const Case cases[] = {{SIGINT, "SIGINT", std::nullopt}, {SIGTERM, "SIGTERM", std::nullopt},
                          {SIGHUP, "SIGHUP", std::nullopt}, {SIGTERM, "SIGTERM", 4}};
    // All cases share one module, so the counter rises by one per case.
    long long counter = 0;
    for (const Case& c : cases) {
        // One journal per case, named by its index in the array.
        const std::string journal = files_ + "/sales-" + std::to_string(&c - cases);
        SaleInFlight sale(*this, home_, journal, c.result);
        ASSERT_TRUE(sale.Executed()) << c.name;
        sale.Signal(c.signal);
        const ProgramRun run = sale.Finish();
        ++counter;
        // The signal's effect is deferred, then the program ends with 128 plus its number: SIGTERM
        // (15) gives 143.
        EXPECT_EQ(run.exitStatus, 128 + c.signal) << c.name << " ends the program, once the sale is recorded";
        EXPECT_THAT(run.err, HasSubstr("velmora: " + std::string(c.name) +
                                       " came while the sale was being signed; it takes effect now"));
        const std::vector<Json> lines = JournalLines(journal);
        ASSERT_EQ(lines.size(), 2u) << c.name;
        EXPECT_EQ(lines[1].at("completes"), lines[0].at("pending"));
        // With a driver result of 4 the answer is lost. The counter, read again, shows the sale
        // counted.
        if (c.result) {
            EXPECT_EQ(lines[1].at("counted"), true);
            EXPECT_THAT(run.err, HasSubstr("the module counted this sale (sale counter " + std::to_string(counter - 1) +
                                           " -> " + std::to_string(counter) + ")"));
        } else {
            // With the module's own answer, the sale completes: result 0 in the journal, and the
            // receipt printed before the program ends.
            EXPECT_EQ(lines[1].at("result"), 0);
            EXPECT_EQ(ValueOf(lines[1].at("records"), "C5"), std::to_string(counter));
            EXPECT_THAT(run.out, MatchesRegex("(.|\n)*C5 +sale counter +" + std::to_string(counter) + "\n(.|\n)*"))
                << "the receipt is out";
            EXPECT_THAT(run.out, HasSubstr("9E    signature"));
        }
    }
    // Four cases, four sales counted.
    EXPECT_EQ(SaleCounter(), counter);
}

TEST_F(VelmoraProgramTest, AKilledSigningLeavesAPendingLineThatTheNextRunReportsOnce) {
    const std::string journal = files_ + "/sales.jsonl";
    SaleInFlight killed(*this, home_, journal);
    ASSERT_TRUE(killed.Executed());
    // SIGKILL cannot be caught, so the program dies before writing an outcome line.
    killed.Signal(SIGKILL);
    const ProgramRun run = killed.Finish();
    // 128 + 9 = 137.
    EXPECT_EQ(run.exitStatus, 128 + SIGKILL);
    EXPECT_THAT(run.out, IsEmpty()) << "no receipt";
    std::vector<Json> lines = JournalLines(journal);
    ASSERT_EQ(lines.size(), 1u);
    const std::string id = lines[0].at("pending").get<std::string>();
    // The pending line was written before signing, with the counter read then.
    EXPECT_EQ(lines[0].at("counterBefore"), "0");
    EXPECT_EQ(SaleCounter(), 1) << "the module counted it";

    const ProgramRun next = Velmora({"sale", "--item", "Tea:120", "--no-qr", "--journal", journal});
    EXPECT_EQ(next.exitStatus, 0) << next.err;
    // The next run reports the pending line that has no outcome and names its id. It then signs
    // its own sale.
    EXPECT_THAT(next.err, MatchesRegex("velmora: the journal " + journal +
                                       " holds a sale begun at [0-9T:-]+Z that has no outcome: velmora ended while "
                                       "the module was signing it \\(sale counter C5 before it: 0\\)\\. Whether the "
                                       "module counted it is unknown: check C5 \\(velmora info\\) and the module's "
                                       "totals before signing it again; its items are in the journal's line "
                                       "\"pending\":\"" + id + "\"\n"));
    lines = JournalLines(journal);
    // The old pending line, a line marking it as reported, then the new sale's pending and outcome
    // lines.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1].at("reported"), id);

    const ProgramRun later = Velmora({"sale", "--item", "Tea:120", "--no-qr", "--journal", journal});
    EXPECT_EQ(later.exitStatus, 0) << later.err;
    // The marker line keeps the same pending line from being reported again.
    EXPECT_THAT(later.err, IsEmpty()) << "reported once";
}

TEST_F(VelmoraProgramTest, ASaleInFlightInAnotherRunIsNotReportedAsUnfinished) {
    const std::string journal = files_ + "/sales.jsonl";
    SaleInFlight other(*this, home_, journal);
    ASSERT_TRUE(other.Executed());
    // Another module (the emulator's folder is held by the first run), the same journal.
    const std::string secondHome = FreshFolder("qorsim-home-2");
    // Another module, but the same journal, while the first sale is held mid-signing.
    const ProgramRun meanwhile = RunProgram(VelmoraProgram(),
                                            {"sale", "--item", "Tea:120", "--no-qr", "--journal", journal},
                                            {{"QORSIM_HOME", secondHome}, {"LC_ALL", "C"}});
    EXPECT_EQ(meanwhile.exitStatus, 0) << meanwhile.err;
    // The other run's sale is still in progress, so its pending line is not called unfinished.
    EXPECT_THAT(meanwhile.err, Not(HasSubstr("has no outcome")));
    const ProgramRun first = other.Finish();
    EXPECT_EQ(first.exitStatus, 0) << first.err;
    const std::vector<Json> lines = JournalLines(journal);
    ASSERT_EQ(lines.size(), 4u);
    // The first sale's pending line comes first and its outcome last, after the second run's two
    // lines.
    EXPECT_EQ(lines[3].at("completes"), lines[0].at("pending")) << "the first sale's outcome comes last";
    for (const Json& line : lines) EXPECT_FALSE(line.contains("reported")) << line.dump();
    std::filesystem::remove_all(secondHome);
}

TEST_F(VelmoraProgramTest, AJournalMustBeARegularFileOfOurOwnThatNoOneElseCanWrite) {
    const std::string target = files_ + "/target";
    WriteFile(target, "kept\n");
    std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Two symlinks, one to a real file and one to a path that does not exist.
    std::filesystem::create_symlink(target, files_ + "/link");
    std::filesystem::create_symlink(files_ + "/nowhere", files_ + "/dangling");
    ASSERT_EQ(mkfifo((files_ + "/fifo").c_str(), 0600), 0);
    WriteFile(files_ + "/shared", "");
    // Mode 0620 lets the group write; 0606 lets others write.
    chmod((files_ + "/shared").c_str(), 0620);
    WriteFile(files_ + "/everyone", "");
    chmod((files_ + "/everyone").c_str(), 0606);
    struct Case {
        std::string path;
        std::string reason;
    };
    std::vector<Case> cases = {
        {files_ + "/link", "it is a symbolic link"},
        {files_ + "/dangling", "it is a symbolic link"},
        {files_ + "/fifo", "it is a named pipe, not a regular file"},
        {"/dev/full", "it is a character device, not a regular file"},
        {files_ + "/shared", "its group or other users can write it (mode 0620)"},
        {files_ + "/everyone", "its group or other users can write it (mode 0606)"},
    };
    // Only root can give a file to another user; uid 65534 is used as that other owner.
    if (geteuid() == 0) {
        WriteFile(files_ + "/theirs", "");
        chmod((files_ + "/theirs").c_str(), 0600);
        ASSERT_EQ(chown((files_ + "/theirs").c_str(), 65534, 65534), 0);
        cases.push_back({files_ + "/theirs", "it belongs to another user (uid 65534)"});
    }
    // Each path is refused with status 2 and its reason before anything is signed.
    for (const Case& c : cases) {
        const ProgramRun run = Velmora({"sale", "--item", "Bread:250", "--journal", c.path});
        EXPECT_EQ(run.exitStatus, kBadCommandLine) << c.path;
        EXPECT_THAT(run.err, HasSubstr("velmora: --journal " + c.path + " is refused: " + c.reason +
                                       "; a journal must be a regular file of your own that no one else can write; "
                                       "nothing was signed"));
        EXPECT_THAT(run.out, IsEmpty()) << c.path;
    }
    EXPECT_EQ(ReadFile(target), "kept\n") << "the link's target is untouched";
    // The dangling link's target was not created.
    EXPECT_FALSE(std::filesystem::exists(files_ + "/nowhere")) << "no file is made through a dangling link";
    EXPECT_EQ(SaleCounter(), 0) << "nothing was signed";

    // A new journal is its owner's alone, whatever the umask.
    const mode_t umaskBefore = umask(0);
    const ProgramRun fresh = Velmora({"sale", "--item", "Bread:250", "--no-qr", "--journal", files_ + "/new"});
    umask(umaskBefore);
    EXPECT_EQ(fresh.exitStatus, 0) << fresh.err;
    struct stat info {};
    ASSERT_EQ(stat((files_ + "/new").c_str(), &info), 0);
    // Owner read and write only.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// A certificate that is not the emulator's: another maker's subject, an ECDSA P-256 key.
std::vector<unsigned char> StrangersCertificate() {
    // A fresh P-256 key for a self-signed certificate. Version value 2 means X.509 v3.
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
    // Valid from now for one hour.
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Acme"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("ACME-0001"), -1, -1, 0);
    // Self-signed: the issuer is the subject.
    X509_set_issuer_name(certificate, name);
    X509_set_pubkey(certificate, key);
    X509_sign(certificate, key, EVP_sha256());
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate, &der);
    // A negative length from i2d_X509 gives an empty vector instead of a negative count.
    std::vector<unsigned char> bytes(der, der + std::max(length, 0));
    OPENSSL_free(der);
    X509_free(certificate);
    EVP_PKEY_free(key);
    return bytes;
}

class VerifyTest : public VelmoraProgramTest {
protected:
    // Every verify test starts from one signed sale saved as records text, and the module's
    // certificate as PEM and as bytes.
    void SetUp() override {
        VelmoraProgramTest::SetUp();
        salePath_ = files_ + "/sale.txt";
        const ProgramRun sale = Velmora({"sale", "--rates", "20,10,0,0,0,0", "--item", "Bread:250", "--item",
                                         "Milk:129:2:2", "--records"});
        ASSERT_EQ(sale.exitStatus, 0) << sale.err;
        WriteFile(salePath_, sale.out);
        certificatePath_ = files_ + "/module.pem";
        ASSERT_EQ(Velmora({"certificate", "--out", certificatePath_}).exitStatus, 0);
        const std::string der = ReadFile(certificatePath_);
        // Decodes the PEM file's CERTIFICATE block into DER bytes, which are passed to VerifySale
        // directly.
        certificate_ = *velmora_cli::PemBytes(der, "CERTIFICATE");
    }

    // The sale's file comes first, then any further options.
    ProgramRun Verify(const std::string& file, std::vector<std::string> more = {}) const {
        std::vector<std::string> arguments{"verify", file};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return Velmora(arguments);
    }

    std::string salePath_;
    std::string certificatePath_;
    std::vector<unsigned char> certificate_;
};

TEST_F(VerifyTest, AGoodSaleVerifiesInEveryFormItComesIn) {
    const std::string identity = ValueOf(Records({"info"}), "C4");
    const ProgramRun records = Verify(salePath_, {"--certificate", certificatePath_});
    EXPECT_EQ(records.exitStatus, 0) << records.err;
    // The exact line for a good sale. It names the identity and counter 1, the sale made in SetUp.
    EXPECT_EQ(records.out, "the sale verifies: the module " + identity +
                               " signed it (sale counter C5 1), and its records are what the module signed\n");
    EXPECT_THAT(records.err, IsEmpty());

    const std::string derPath = files_ + "/module.der";
    ASSERT_EQ(Velmora({"certificate", "--out", derPath}).exitStatus, 0);
    EXPECT_EQ(Verify(salePath_, {"--certificate", derPath}).exitStatus, 0) << "a DER certificate";

    // The CRT record in the same file, as a host's records and the certificate's are printed.
    const std::string withCertificate = files_ + "/sale-and-certificate.txt";
    // The certificate's CRT record is appended to the sale's records. verify then takes the
    // certificate from the file and needs no --certificate.
    WriteFile(withCertificate, ReadFile(salePath_) + Velmora({"certificate", "--records"}).out);
    EXPECT_EQ(Verify(withCertificate).exitStatus, 0);

    const std::string jsonPath = files_ + "/sale.json";
    // The JSON output of a second sale, so its counter is 2.
    WriteFile(jsonPath, Velmora({"sale", "--item", "Tea:120", "--json"}).out);
    const ProgramRun json = Verify(jsonPath, {"--certificate", certificatePath_, "--json"});
    EXPECT_EQ(json.exitStatus, 0) << json.err;
    const Json verdict = Json::parse(json.out);
    EXPECT_EQ(verdict.at("verified"), true);
    EXPECT_EQ(verdict.at("sales")[0].at("saleCounter"), "2");
    EXPECT_EQ(verdict.at("sales")[0].at("identity"), identity);

    // The QR text alone: the request and the answer.
    const std::string qrPath = files_ + "/qr.txt";
    // A file holding the QR text alone, which carries the request and the answer.
    WriteFile(qrPath, FindValue(ReadFile(salePath_), "QR") + "\n");
    EXPECT_EQ(Verify(qrPath, {"--certificate", certificatePath_}).exitStatus, 0);

    // A journal: every signed sale in it, by its line.
    const std::string journal = files_ + "/sales.jsonl";
    // Three sales into one journal: the failed middle one is not counted, so the signed ones are
    // counters 3 and 4.
    ASSERT_EQ(Velmora({"sale", "--item", "Tea:120", "--journal", journal, "--no-qr"}).exitStatus, 0);
    ASSERT_EQ(Velmora({"sale", "--item", "Tea:120", "--journal", journal, "--no-qr"}, {{"QORSIM_REMOVE_AT", "3"}})
                  .exitStatus,
              kNotCounted);
    ASSERT_EQ(Velmora({"sale", "--item", "Cake:300", "--journal", journal, "--no-qr"}).exitStatus, 0);
    const ProgramRun fromJournal = Verify(journal, {"--certificate", certificatePath_});
    EXPECT_EQ(fromJournal.exitStatus, 0) << fromJournal.err;
    EXPECT_THAT(fromJournal.out, HasSubstr("the sale (line 2) verifies: the module " + identity +
                                           " signed it (sale counter C5 3)"));
    EXPECT_THAT(fromJournal.out, HasSubstr("the sale (line 6) verifies"));
    EXPECT_EQ(Lines(fromJournal.out).size(), 2u) << "the failed sale has no signature to check";
}

TEST_F(VerifyTest, EveryChangedByteOfTheRequestTheAnswerOrTheSignatureFails) {
    // The records of the sale made in SetUp; they verify before any change.
    const std::vector<velmora_cli::Record> records = velmora_cli::ParseRecords(ReadFile(salePath_));
    ASSERT_TRUE(velmora_cli::VerifySale(records, certificate_).verified);
    // Each bit of each byte of what the module signed, and of every other record.
    size_t checked = 0;
    // For each record holding bytes, flip the lowest and the highest bit of each byte in turn and
    // re-encode. QR uses the URL-safe alphabet.
    for (const char* tag : {"REQ", "RES", "ITL", "QR"}) {
        const std::string value = *velmora_cli::FindRecord(records, tag);
        const bool url = std::string(tag) == "QR";
        const auto bytes = url ? velmora_cli::DecodeBase64Url(value) : velmora_cli::DecodeBase64(value);
        ASSERT_TRUE(bytes.has_value()) << tag;
        for (size_t i = 0; i < bytes->size(); ++i) {
            for (const int bit : {0x01, 0x80}) {
                std::vector<unsigned char> changed = *bytes;
                changed[i] = static_cast<unsigned char>(changed[i] ^ bit);
                std::vector<velmora_cli::Record> altered = records;
                for (velmora_cli::Record& record : altered) {
                    if (record.tag == tag) {
                        record.value = url ? velmora_cli::EncodeBase64Url(changed) : velmora_cli::EncodeBase64(changed);
                    }
                }
                bool verified = false;
                // A changed record may be refused as input with UsageError. That counts as not
                // verified, same as a false verdict.
                try {
                    verified = velmora_cli::VerifySale(altered, certificate_).verified;
                } catch (const velmora_cli::UsageError&) {
                }
                EXPECT_FALSE(verified) << tag << " byte " << i << " bit " << bit;
                ++checked;
            }
        }
    }
    // Each character of these text records is changed: a '1' becomes '2' and any other character
    // '1'.
    for (const char* tag : {"C7", "C4", "C5", "CB", "9E"}) {
        const std::string value = *velmora_cli::FindRecord(records, tag);
        for (size_t i = 0; i < value.size(); ++i) {
            std::vector<velmora_cli::Record> altered = records;
            for (velmora_cli::Record& record : altered) {
                if (record.tag == tag) record.value[i] = record.value[i] == '1' ? '2' : '1';
            }
            EXPECT_FALSE(velmora_cli::VerifySale(altered, certificate_).verified) << tag << " character " << i;
            ++checked;
        }
    }
    // What the module signed alone, as the request and the answer or as the QR text: no other
    // record to disagree, so the signature, the answer's unsigned tags and the identity decide.
    const std::vector<unsigned char> request = Base64Bytes(*velmora_cli::FindRecord(records, "REQ"));
    const std::vector<unsigned char> answer = Base64Bytes(*velmora_cli::FindRecord(records, "RES"));
    std::vector<unsigned char> both = request;
    both.insert(both.end(), answer.begin(), answer.end());
    const std::vector<velmora_cli::Record> signedAlone{{"REQ", velmora_cli::EncodeBase64(request)},
                                                       {"RES", velmora_cli::EncodeBase64(answer)}};
    const std::vector<velmora_cli::Record> qrAlone{{"QR", velmora_cli::EncodeBase64Url(both)}};
    ASSERT_TRUE(velmora_cli::VerifySale(signedAlone, certificate_).verified);
    ASSERT_TRUE(velmora_cli::VerifySale(qrAlone, certificate_).verified);
    for (size_t i = 0; i < both.size(); ++i) {
        for (const int bit : {0x01, 0x80}) {
            std::vector<unsigned char> changed = both;
            changed[i] = static_cast<unsigned char>(changed[i] ^ bit);
            // The request's length splits the changed bytes back into REQ and RES.
            const auto split = changed.begin() + static_cast<std::ptrdiff_t>(request.size());
            const std::vector<velmora_cli::Record> pair{
                {"REQ", velmora_cli::EncodeBase64(std::vector<unsigned char>(changed.begin(), split))},
                {"RES", velmora_cli::EncodeBase64(std::vector<unsigned char>(split, changed.end()))}};
            const std::vector<velmora_cli::Record> qr{{"QR", velmora_cli::EncodeBase64Url(changed)}};
            for (const auto* altered : {&pair, &qr}) {
                bool verified = false;
                try {
                    verified = velmora_cli::VerifySale(*altered, certificate_).verified;
                } catch (const velmora_cli::UsageError&) {
                }
                EXPECT_FALSE(verified) << (altered == &qr ? "QR" : "REQ and RES") << " byte " << i << " bit " << bit;
                ++checked;
            }
        }
    }
    // More than 1000 altered variants were checked.
    EXPECT_GT(checked, 1000u);

    // The program says so: the request's date changed by one digit.
    std::vector<unsigned char> changedRequest = request;
    // Byte 3 of the request, one of the date's bytes.
    changedRequest[3] = static_cast<unsigned char>(changedRequest[3] ^ 0x01);
    std::string changed = ReadFile(salePath_);
    const std::string original = *velmora_cli::FindRecord(records, "REQ");
    // The first occurrence of the REQ value in the file is replaced, while the QR record still
    // holds the old bytes.
    changed.replace(changed.find(original), original.size(), velmora_cli::EncodeBase64(changedRequest));
    WriteFile(files_ + "/changed.txt", changed);
    const ProgramRun run = Verify(files_ + "/changed.txt", {"--certificate", certificatePath_});
    EXPECT_EQ(run.exitStatus, kFailed);
    EXPECT_THAT(run.out, IsEmpty());
    // With both records present, the QR text no longer matching REQ followed by RES is the reason
    // given.
    EXPECT_THAT(run.err, HasSubstr("velmora: the sale does not verify: the QR text is not the request REQ followed "
                                   "by the answer RES"));
    const Json verdict = Json::parse(Verify(files_ + "/changed.txt", {"--certificate", certificatePath_, "--json"}).out);
    EXPECT_EQ(verdict.at("verified"), false);
    // The changed request with the answer alone: with no QR to compare, the signature check fails.
    WriteFile(files_ + "/changed-pair.txt", "REQ;" + velmora_cli::EncodeBase64(changedRequest) + "\nRES;" +
                                                *velmora_cli::FindRecord(records, "RES") + "\n");
    const ProgramRun pair = Verify(files_ + "/changed-pair.txt", {"--certificate", certificatePath_});
    EXPECT_EQ(pair.exitStatus, kFailed);
    EXPECT_THAT(pair.err, HasSubstr("velmora: the sale does not verify: the signature 9E does not verify against the "
                                    "certificate's key"));
}

TEST_F(VerifyTest, AnotherModulesCertificateFailsAndAnotherMakersIsRefused) {
    // Another emulated module's certificate: not the key that signed.
    const std::string otherHome = FreshFolder("qorsim-other");
    const std::string otherCertificate = files_ + "/other.pem";
    ASSERT_EQ(RunProgram(VelmoraProgram(), {"certificate", "--out", otherCertificate},
                         {{"QORSIM_HOME", otherHome}, {"LC_ALL", "C"}})
                  .exitStatus,
              0);
    const ProgramRun other = Verify(salePath_, {"--certificate", otherCertificate});
    EXPECT_EQ(other.exitStatus, kFailed);
    // The identities of the signer and the certificate differ; they are named in the message.
    EXPECT_THAT(other.err, MatchesRegex("velmora: the sale does not verify: the sale was signed by the module "
                                        "QORSIM-[0-9A-F]{8}, the certificate is QORSIM-[0-9A-F]{8}'s\n"));
    std::filesystem::remove_all(otherHome);

    // A valid certificate from another maker, written as DER.
    const std::vector<unsigned char> stranger = StrangersCertificate();
    WriteFile(files_ + "/acme.der", std::string(stranger.begin(), stranger.end()));
    const struct {
        std::vector<std::string> arguments;
        const char* refusal;
    } refused[] = {
        {{"verify", salePath_, "--certificate", files_ + "/acme.der"},
         "the certificate (O=Acme, CN=ACME-0001) is not the emulator's (O=Velmora qorsim, CN=QORSIM-...): velmora "
         "verify knows only the emulator's signatures"},
        {{"verify", salePath_, "--certificate", salePath_}, "the certificate cannot be used: it is not an X.509"},
        {{"verify", salePath_}, "verify needs the module's certificate: --certificate FILE"},
        {{"verify", files_ + "/missing.txt", "--certificate", certificatePath_}, "cannot read the sale's file"},
        {{"verify", certificatePath_, "--certificate", certificatePath_}, "neither a sale's records"},
    };
    // Each refusal exits 2 with its reason and prints nothing on standard output.
    for (const auto& r : refused) {
        const ProgramRun run = Velmora(r.arguments);
        EXPECT_EQ(run.exitStatus, kBadCommandLine) << r.refusal;
        EXPECT_THAT(run.err, HasSubstr(r.refusal));
        EXPECT_THAT(run.out, IsEmpty()) << r.refusal;
    }
    // A version C2 among the records that is not the emulator's.
    const std::string fromAnotherModule = files_ + "/other-module.txt";
    // A C2 record from another maker placed before the sale's own records.
    WriteFile(fromAnotherModule, "C2;ACME R.3.0\n" + ReadFile(salePath_));
    const ProgramRun version = Verify(fromAnotherModule, {"--certificate", certificatePath_});
    EXPECT_EQ(version.exitStatus, kBadCommandLine);
    EXPECT_THAT(version.err, HasSubstr("the module's version C2 \"ACME R.3.0\" is not the emulator's"));
}

}  // namespace
}  // namespace velmora_cli_test
