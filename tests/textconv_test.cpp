// The text converters, and the two Windows conversions under them: the
// system's own on Windows, our iconv-based ones elsewhere.
#include "imageramp/textconv.h"
#include "platform/wincodepage.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// The signature that acpToUtf8, utf8ToAcp and copyText share: destination, source, destination
// length in bytes, with the destination returned. One type for the three lets a table row or a
// loop name the converter it tests.
typedef char *Converter(char *, const char *, int);

// Fills a buffer before a conversion, so that a byte still holding it counts as not written. It is
// not zero, so an untouched buffer cannot pass for a terminated one.
const char sentinel = '\x5A';

// Runs convert into a buffer of length bytes followed by a guard area, and
// returns what it wrote up to the terminator. Fails when a byte beyond
// length was touched or no terminator lies within length.
std::string converted(Converter *convert, const std::string &source, int length) {
    // The guard area is 16 bytes: for length 4 the buffer has 20, and bytes 4 to 19 must still
    // hold the sentinel afterwards.
    std::vector<char> buffer(size_t(length) + 16, sentinel);
    // The source goes in as a C string, so a zero byte inside it would end it early. Tests that
    // build sources from bytes leave zero out.
    EXPECT_EQ(convert(buffer.data(), source.c_str(), length), buffer.data());
    for (size_t i = size_t(length); i < buffer.size(); ++i) {
        EXPECT_EQ(buffer[i], sentinel) << "byte " << i << " beyond the destination";
    }
    // The search stops at length. Without a terminator there, end is the position at length, the
    // check below fails and the whole destination is returned.
    auto end = std::find(buffer.begin(), buffer.begin() + length, '\0');
    EXPECT_NE(end, buffer.begin() + length) << "no terminator within the destination";
    return std::string(buffer.begin(), end);
}

// Two rules for a result that does not fit: acpToUtf8 and utf8ToAcp give an empty string, never a
// part, while copyText cuts. "caf\xC3\xA9" is five bytes and a terminator, so a length of 6 passes
// and 5 gives "".
TEST(TextConverters, Conversions) {
    struct Row {
        const char *name;
        Converter *convert;
        std::string source;
        // The whole destination, terminator included.
        int length;
        std::string expected;
    };
    // The row that uses all 1500 characters has a destination of 2048, which would hold them, so
    // its empty result comes from the middle step and not from the destination.
    const std::string overlong(1500, 'a');
    const Row rows[] = {
        {"café, ANSI to UTF-8", acpToUtf8, "caf\xE9", 1024, "caf\xC3\xA9"},
        {"café, UTF-8 to ANSI", utf8ToAcp, "caf\xC3\xA9", 1024, "caf\xE9"},
        {"ASCII, ANSI to UTF-8", acpToUtf8, "C:\\Images\\a.png", 1024, "C:\\Images\\a.png"},
        {"euro sign, ANSI to UTF-8", acpToUtf8, "\x80", 1024, "\xE2\x82\xAC"},
        {"euro sign, UTF-8 to ANSI", utf8ToAcp, "\xE2\x82\xAC", 1024, "\x80"},
        {"character ANSI lacks", utf8ToAcp, "\xE6\x97\xA5", 1024, "?"},
        {"empty", acpToUtf8, "", 1024, ""},
        {"just fits", acpToUtf8, "caf\xE9", 6, "caf\xC3\xA9"},
        {"one byte short: empty", acpToUtf8, "caf\xE9", 5, ""},
        {"ANSI one byte short: empty", utf8ToAcp, "caf\xC3\xA9", 4, ""},
        {"room for the terminator only", utf8ToAcp, "abc", 1, ""},
        {"cut sequence at the end, fits", utf8ToAcp, "xy\xEA", 4, "xy?"},
        {"cut sequence at the end, one byte short: empty", utf8ToAcp, "xy\xEA", 3, ""},
        {"longer than the middle buffer: empty", acpToUtf8, overlong, 2048, ""},
        {"1023 characters pass", utf8ToAcp, overlong.substr(0, 1023), 1024,
         overlong.substr(0, 1023)},
        {"copy cuts at length - 1", copyText, "abcdef", 4, "abc"},
        {"copy with room for the terminator only", copyText, "abc", 1, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(converted(row.convert, row.source, row.length), row.expected);
    }
}

TEST(TextConverters, InvalidUtf8IsReplacedAndTerminated) {
    // Windows replaces the byte that is not UTF-8 with U+FFFD, which ANSI
    // shows as '?'.
    EXPECT_EQ(converted(utf8ToAcp,
                        "a\xFF"
                        "b",
                        1024),
              "a?b");
    // C3 calls for one more byte and meets the terminator instead. It must become a single '?'
    // without taking the terminator with it.
    EXPECT_EQ(converted(utf8ToAcp, "cut\xC3", 1024), "cut?");
}

// What a converter gives for source right after it converted filler: a
// result that reads the middle buffer beyond what the first step returned
// shows the filler's leftovers.
std::string convertedAfter(Converter *convert, const std::string &filler,
                           const std::string &source) {
    // The result is dropped: this call is made for what it leaves behind. The checks inside
    // converted still apply to it.
    converted(convert, filler, 1024);
    return converted(convert, source, 1024);
}

// Converts the same source after two different fillers and expects the same result. The fillers
// differ at each position and are longer than the random sources, so leftovers read by mistake
// would be letters once and digits the other time.
TEST(TextConverters, ResultsDoNotDependOnEarlierConversions) {
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const std::string digits(40, '7');
    // A UTF-8 text that ends in a cut sequence.
    EXPECT_EQ(convertedAfter(utf8ToAcp, letters, "xy\xEA"), "xy?");

    // A fixed seed gives the same texts on each run, so a failing round can be repeated.
    std::mt19937 random(0x74657874);
    // Holds complete sequences in pieces, such as C3 A9 and E2 82 AC, beside bytes that cannot
    // stand there, so random picks give valid, cut and broken texts. Zero is left out because it
    // would end the source.
    const char pool[] = {'a',    'Z',    '0',    '\x80', '\x81', '\x9D', '\xC3', '\xA9', '\xE2',
                         '\x82', '\xAC', '\xEA', '\xF0', '\x9F', '\xBF', '\xFF', '\xED', '\xA0'};
    for (int i = 0; i < 4000; ++i) {
        // One to twelve bytes, never empty, and shorter than both fillers.
        std::string source(1 + random() % 12, ' ');
        for (char &c : source) {
            c = pool[random() % sizeof pool];
        }
        for (Converter *convert : {utf8ToAcp, acpToUtf8}) {
            SCOPED_TRACE("random bytes " + testing::PrintToString(source) +
                         (convert == utf8ToAcp ? ", UTF-8 to ANSI" : ", ANSI to UTF-8"));
            // Each call converts its own filler right before its source, so it does not matter
            // which of the two arguments is evaluated first. The assertion ends the test at the
            // first difference.
            ASSERT_EQ(convertedAfter(convert, letters, source),
                      convertedAfter(convert, digits, source));
        }
    }
}

// copyText has to write its whole destination: the text, then zeros up to length. A source that is
// too long loses its end, and the last byte stays a terminator.
TEST(TextConverters, CopyFillsWithZerosAndCutsLongSources) {
    // Sentinels first, so that the zeros found below can only come from copyText.
    std::vector<char> buffer(1024, sentinel);
    copyText(buffer.data(), "abc", 1024);
    EXPECT_EQ(std::string(buffer.data(), 3), "abc");
    // Starts at the terminator, index 3, and covers the 1021 bytes from there to the end.
    for (size_t i = 3; i < buffer.size(); ++i) {
        ASSERT_EQ(buffer[i], '\0') << i;
    }
    std::string source(2000, 'x');
    for (size_t i = 0; i < source.size(); ++i) {
        // Letters that change from byte to byte, so that a shifted copy does not compare equal, as
        // it would with 2000 times the same letter.
        source[i] = char('a' + i % 26);
    }
    copyText(buffer.data(), source.c_str(), 1024);
    EXPECT_EQ(std::string(buffer.data(), 1023), source.substr(0, 1023));
    // Here stands the terminator and not the source's 1024th letter.
    EXPECT_EQ(buffer[1023], '\0');
}

// The Windows conversions' own results, which the converters rely on.
TEST(WindowsConversions, Results) {
    WCHAR wide[8] = {};
    // Six bytes with the terminator become five units: c, a, f, one for C3 A9, and the terminator.
    // With no buffer and a size of 0 the call only counts.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "caf\xC3\xA9", -1, nullptr, 0), 5)
        << "the size asked for counts the terminator";
    // Five units into room for four: the result is 0, not the number of units that would have
    // fitted.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "caf\xC3\xA9", -1, wide, 4), 0) << "too small";
    ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, "caf\xC3\xA9", -1, wide, 8), 5);
    EXPECT_EQ(wide[3], WCHAR(0x00E9));
    EXPECT_EQ(wide[4], WCHAR(0));
    // With a source length given instead of -1, the terminator is neither converted nor counted.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "ab", 2, wide, 8), 2) << "no terminator asked for";

    // Outside the basic plane: a surrogate pair, and back.
    ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xF0\x9F\x98\x80", -1, wide, 8), 3);
    // F0 9F 98 80 is U+1F600. Less 0x10000 that leaves 0xF600: its upper ten bits, 0x3D, give D83D
    // and its lower ten, 0x200, give DE00. The terminator is the third unit.
    EXPECT_EQ(wide[0], WCHAR(0xD83D));
    EXPECT_EQ(wide[1], WCHAR(0xDE00));
    char narrow[8] = {};
    // Converts the pair still in wide from the call above, so the two calls must stay in this
    // order. Five is four bytes and the terminator.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, -1, narrow, 8, nullptr, nullptr), 5);
    EXPECT_STREQ(narrow, "\xF0\x9F\x98\x80");
    // The four bytes of the character would fit, but not the terminator, so the call fails.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, -1, narrow, 4, nullptr, nullptr), 0);

    // An unpaired surrogate becomes U+FFFD in UTF-8.
    const WCHAR lone[] = {WCHAR('a'), WCHAR(0xD800), WCHAR('b'), 0};
    // One byte for a, three for U+FFFD, one for b and the terminator make six.
    ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, lone, -1, narrow, 8, nullptr, nullptr), 6);
    EXPECT_STREQ(narrow, "a\xEF\xBF\xBD"
                         "b");

    // A character ANSI lacks: the default character, and the flag says so.
    const WCHAR han[] = {WCHAR(0x65E5), 0};
    // Starts at 0, so a set flag can only come from the call.
    BOOL used = 0;
    ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, han, -1, narrow, 8, nullptr, &used), 2);
    EXPECT_STREQ(narrow, "?");
    EXPECT_NE(used, 0);
}

} // namespace
