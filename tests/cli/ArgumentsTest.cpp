#include "cli/Arguments.h"

#include <gtest/gtest.h>

using namespace tidbin;

TEST(Arguments, BytesSurviveTheRoundTrip) {
    const std::string cases[] = {
        "",
        "/plain/ascii",
        "/caf\xc3\xa9/\xe2\x80\xba/\xf0\x9f\x98\x80", // valid UTF-8 of 2, 3 and 4 bytes
        "/caf\xe9",                                   // Latin-1
        "/\xc3",                                      // truncated sequence
        "/\xed\xa0\x80",                              // an encoded surrogate
        "/\xc0\xaf",                                  // overlong
        "/\xff\xfe\x80 end",
    };
    for (const std::string& bytes : cases)
        EXPECT_EQ(cli::toBytes(cli::fromBytes(bytes)), bytes) << bytes;
    EXPECT_EQ(cli::fromBytes("/caf\xc3\xa9"), QStringLiteral("/café"));
    EXPECT_EQ(cli::displayPath("/caf\xe9"), QStringLiteral("/caf\uFFFD"));
}

// Nothing in a name reaches the terminal as a control: a newline cannot split a row, an
// escape sequence cannot recolour or move the cursor, a bidirectional override cannot
// reorder what follows. Printable text, invalid UTF-8 included, shows as it is.
TEST(Arguments, ControlCharactersPrintAsEscapes) {
    const std::pair<const char*, const char16_t*> cases[] = {
        {"api\nweb", u"api\\nweb"},
        {"a\tb\rc", u"a\\tb\\rc"},
        {"\x1b[31mred\x1b[0m", u"\\x1b[31mred\\x1b[0m"},
        {"del\x7f", u"del\\x7f"},
        {"csi\xc2\x9b"
         "2J",
         u"csi\\x9b2J"},
        {"rtl\xe2\x80\xaetxt.exe", u"rtl\\u202etxt.exe"},
        {"caf\xc3\xa9 \xe2\x80\xba \xf0\x9f\x98\x80 back\\slash", u"café › 😀 back\\slash"},
        {"caf\xe9", u"caf\uFFFD"},
    };
    for (const auto& [bytes, shown] : cases)
        EXPECT_EQ(cli::displayPath(bytes), QString::fromUtf16(shown)) << bytes;
}
