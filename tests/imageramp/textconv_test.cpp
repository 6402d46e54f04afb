// The text converters, and the two Windows conversions under them: the
// system's own on Windows, ours elsewhere, and ours held to the system's.
#include "imageramp/textconv.h"
#include "platform/wincodepage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

namespace {

// A function type and not a pointer type, so it is used as Converter *. The arguments are
// destination, source and the destination's size in bytes, terminator included.
typedef char *Converter(char *, const char *, int);

// Not zero, so an untouched byte cannot pass for a terminator.
const char sentinel = '\x5A';

// Runs convert into a buffer of length bytes followed by a guard area, and
// returns what it wrote up to the terminator. Fails when a byte beyond
// length was touched or no terminator lies within length.
std::string converted(Converter *convert, const std::string &source, int length) {
    // The last 16 bytes are the guard area. The converter is told only length, so a write there is
    // an overrun.
    std::vector<char> buffer(size_t(length) + 16, sentinel);
    // Converters return their destination. The checks here are EXPECT because ASSERT needs a
    // function returning void, so a failing conversion still yields a string for the caller to
    // compare.
    EXPECT_EQ(convert(buffer.data(), source.c_str(), length), buffer.data());
    for (size_t i = size_t(length); i < buffer.size(); ++i) {
        EXPECT_EQ(buffer[i], sentinel) << "byte " << i << " beyond the destination";
    }
    // The search stops at length, so without a terminator the whole destination is returned after
    // the failure is recorded, and the guard area is never part of the result.
    auto end = std::find(buffer.begin(), buffer.begin() + length, '\0');
    EXPECT_NE(end, buffer.begin() + length) << "no terminator within the destination";
    return std::string(buffer.begin(), end);
}

// The two conversions give all or nothing: "café" takes 5 bytes in UTF-8 plus the terminator, so 6
// bytes of room hold it and 5 leave an empty string. copyText cuts instead, so "abcdef" in 4 bytes
// becomes "abc".
TEST(TextConverters, Conversions) {
    struct Row {
        const char *name;
        Converter *convert;
        std::string source;
        int length;
        std::string expected;
    };
    // At 1500 characters this would fit the row's 2048-byte destination, so the empty result comes
    // from the middle buffer's limit. Its first 1023 characters still pass.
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
    // C3 starts a two-byte sequence, but the terminator stands where the second byte belongs. It
    // must become one '?' without the terminator being taken as part of the sequence.
    EXPECT_EQ(converted(utf8ToAcp, "cut\xC3", 1024), "cut?");
}

// What a converter gives for source right after it converted filler: a
// result that reads the middle buffer beyond what the first step returned
// shows the filler's leftovers.
std::string convertedAfter(Converter *convert, const std::string &filler,
                           const std::string &source) {
    // The result is dropped, as this call only has to leave the filler behind, though it still
    // goes through the guard checks.
    converted(convert, filler, 1024);
    return converted(convert, source, 1024);
}

// The fillers differ in both content and length, 26 letters against 40 digits, so leftovers that
// reach a result make the two runs differ.
TEST(TextConverters, ResultsDoNotDependOnEarlierConversions) {
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const std::string digits(40, '7');
    // A UTF-8 text that ends in a cut sequence.
    EXPECT_EQ(convertedAfter(utf8ToAcp, letters, "xy\xEA"), "xy?");

    // The seed is fixed and mt19937 is fully specified by the standard, so a failing text comes
    // back on the next run.
    std::mt19937 random(0x74657874);
    // Lead bytes, continuation bytes and bytes never valid in UTF-8 are mixed, so cut and broken
    // sequences are common. Zero is left out because the source is passed as a C string and would
    // end there.
    const char pool[] = {'a',    'Z',    '0',    '\x80', '\x81', '\x9D', '\xC3', '\xA9', '\xE2',
                         '\x82', '\xAC', '\xEA', '\xF0', '\x9F', '\xBF', '\xFF', '\xED', '\xA0'};
    for (int i = 0; i < 4000; ++i) {
        // Between 1 and 12 bytes, shorter than either filler, so filler text remains beyond
        // whatever the source overwrites.
        std::string source(1 + random() % 12, ' ');
        for (char &c : source) {
            c = pool[random() % sizeof pool];
        }
        for (Converter *convert : {utf8ToAcp, acpToUtf8}) {
            SCOPED_TRACE("random bytes " + testing::PrintToString(source) +
                         (convert == utf8ToAcp ? ", UTF-8 to ANSI" : ", ANSI to UTF-8"));
            // ASSERT ends the test at the first text that differs, instead of reporting up to 8000
            // comparisons.
            ASSERT_EQ(convertedAfter(convert, letters, source),
                      convertedAfter(convert, digits, source));
        }
    }
}

TEST(TextConverters, CopyFillsWithZerosAndCutsLongSources) {
    // Starting from sentinels, the zeros found after "abc" must have been written by copyText, all
    // the way to the end of the 1024 bytes.
    std::vector<char> buffer(1024, sentinel);
    copyText(buffer.data(), "abc", 1024);
    EXPECT_EQ(std::string(buffer.data(), 3), "abc");
    for (size_t i = 3; i < buffer.size(); ++i) {
        ASSERT_EQ(buffer[i], '\0') << i;
    }
    std::string source(2000, 'x');
    for (size_t i = 0; i < source.size(); ++i) {
        // Neighbouring characters differ, so a copy that starts at the wrong place or skips a byte
        // does not compare equal, as it would with a single repeated letter.
        source[i] = char('a' + i % 26);
    }
    copyText(buffer.data(), source.c_str(), 1024);
    EXPECT_EQ(std::string(buffer.data(), 1023), source.substr(0, 1023));
    EXPECT_EQ(buffer[1023], '\0');
}

// The Windows conversions' own results, which the converters rely on.
TEST(WindowsConversions, Results) {
    // With a source length of -1 the text runs to its terminator, which is converted and counted
    // too: four characters give 5. With an explicit length only that many bytes are converted, so
    // "ab" with 2 gives 2 and no terminator. A destination that is too small gives 0.
    WCHAR wide[8] = {};
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "caf\xC3\xA9", -1, nullptr, 0), 5)
        << "the size asked for counts the terminator";
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "caf\xC3\xA9", -1, wide, 4), 0) << "too small";
    ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, "caf\xC3\xA9", -1, wide, 8), 5);
    EXPECT_EQ(wide[3], WCHAR(0x00E9));
    EXPECT_EQ(wide[4], WCHAR(0));
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "ab", 2, wide, 8), 2) << "no terminator asked for";

    // Outside the basic plane: a surrogate pair, and back.
    ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xF0\x9F\x98\x80", -1, wide, 8), 3);
    EXPECT_EQ(wide[0], WCHAR(0xD83D));
    EXPECT_EQ(wide[1], WCHAR(0xDE00));
    char narrow[8] = {};
    // The input is the pair and terminator left in wide by the call above. It becomes four bytes
    // and a terminator, 5 in all, so the next call with room for 4 must give 0.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, -1, narrow, 8, nullptr, nullptr), 5);
    EXPECT_STREQ(narrow, "\xF0\x9F\x98\x80");
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, -1, narrow, 4, nullptr, nullptr), 0);

    // An unpaired surrogate becomes U+FFFD in UTF-8.
    const WCHAR lone[] = {WCHAR('a'), WCHAR(0xD800), WCHAR('b'), 0};
    // One byte for a, three for U+FFFD, one for b and the terminator make 6.
    ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, lone, -1, narrow, 8, nullptr, nullptr), 6);
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // escape before it.
    EXPECT_STREQ(narrow, "a\xEF\xBF\xBD"
                         "b");

    // A character ANSI lacks: the default character, and the flag says so.
    const WCHAR han[] = {WCHAR(0x65E5), 0};
    BOOL used = 0;
    // The null argument leaves the default character to the system, which is '?' here. The flag
    // starts at 0, so a nonzero value afterwards comes from this call.
    ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, han, -1, narrow, 8, nullptr, &used), 2);
    EXPECT_STREQ(narrow, "?");
    EXPECT_NE(used, 0);
}

// Each side of both edges of the surrogates, U+D800 to U+DFFF, which UTF-8
// may not encode: a surrogate gives U+FFFD for its lead and first
// continuation byte and one more for the byte left over.
struct Utf8Edge {
    const char *name;
    std::string utf8;
    // Holds no terminator, because the test passes the byte count explicitly.
    std::basic_string<WCHAR> wide;
};
// After the lead byte ED, valid second bytes end at 9F. ED 9F BF is therefore still a character,
// while ED A0 80 is already a surrogate.
const Utf8Edge surrogateEdges[] = {
    {"U+D7FF, the last before the surrogates", "\xED\x9F\xBF", {WCHAR(0xD7FF)}},
    {"U+D800, the first surrogate", "\xED\xA0\x80", {WCHAR(0xFFFD), WCHAR(0xFFFD)}},
    {"U+DFFF, the last surrogate", "\xED\xBF\xBF", {WCHAR(0xFFFD), WCHAR(0xFFFD)}},
    {"U+E000, the first after the surrogates", "\xEE\x80\x80", {WCHAR(0xE000)}},
};

TEST(TextConverters, EveryAnsiByteSurvivesTheRoundTripThroughUtf8) {
    std::string all;
    // Starts at 1 because a zero byte would end the source. The 255 bytes become at most three
    // bytes each in UTF-8, 765 in all, so 1024 leaves enough room.
    for (int b = 1; b < 256; ++b) {
        all += char(b);
    }
    std::string utf8 = converted(acpToUtf8, all, 1024);
    // This also holds for bytes the code page leaves undefined, such as 81: they pass through as
    // the control character of the same value and come back unchanged.
    EXPECT_EQ(converted(utf8ToAcp, utf8, 1024), all);
}

#ifdef _WIN32
// One conversion: to UTF-16 from narrow, or from wide to the code page.
struct Conversion {
    const char *name;
    UINT codePage;
    bool toWide;
    // Only one of the two texts is the source: narrow when toWide is true, otherwise wide.
    std::string narrow;
    std::basic_string<WCHAR> wide;
    // When true, the size of the source string is ignored and the conversion stops at the first
    // zero.
    bool terminated = false; // the source length is -1, else the source's size
    // At most 64, the size of the buffers in run. Zero passes a null destination and asks only for
    // the size needed.
    int room = 64;           // destination length
};

// What a conversion gave: its result, the units or bytes it counts, and
// whether it used the default character.
struct Converted {
    int result;
    std::basic_string<WCHAR> wide;
    std::string narrow;
    // -1 when the flag was not asked for, otherwise what the conversion stored there.
    int used;

    bool operator==(const Converted &o) const {
        // The text is compared as well as the count, since two conversions can agree on the length
        // and still replace different characters.
        return result == o.result && wide == o.wide && narrow == o.narrow && used == o.used;
    }
};

std::string hex(const Converted &c) {
    std::string s = "result " + std::to_string(c.result) + ", used " + std::to_string(c.used) + ":";
    char unit[8];
    for (WCHAR w : c.wide) {
        std::snprintf(unit, sizeof unit, " %04X", unsigned(w));
        s += unit;
    }
    for (char b : c.narrow) {
        // Without the cast to unsigned char a negative char such as E9 would widen to FFFFFFE9 and
        // be cut off by the small buffer.
        std::snprintf(unit, sizeof unit, " %02X", unsigned(static_cast<unsigned char>(b)));
        s += unit;
    }
    return s;
}

// These signatures let run take the system's functions and the module's own interchangeably.
typedef int NarrowToWide(UINT, DWORD, const char *, int, WCHAR *, int);
typedef int WideToNarrow(UINT, DWORD, const WCHAR *, int, char *, int, const char *, BOOL *);

Converted run(const Conversion &c, NarrowToWide *toWide, WideToNarrow *toNarrow) {
    Converted out{0, {}, {}, -1};
    if (c.toWide) {
        // The buffer is filled with a fixed pattern, so units that a conversion counts but does
        // not write show up as 5A5A in the message.
        std::basic_string<WCHAR> buffer(64, WCHAR(0x5A5A));
        out.result =
            toWide(c.codePage, 0, c.narrow.data(), c.terminated ? -1 : int(c.narrow.size()),
                   c.room > 0 ? &buffer[0] : nullptr, c.room);
        // Only the units the result counts are kept. A failed call returns 0 and compares as
        // empty, whatever it may have written before it gave up. With room 0 the result is a
        // needed size and not a written one, so nothing is taken from the buffer.
        out.wide = buffer.substr(0, c.room > 0 ? size_t(out.result) : 0);
    } else {
        std::string buffer(64, '\x5A');
        BOOL used = 0;
        // The flag is requested for the ANSI code page only, because Windows rejects a conversion
        // to UTF-8 when that pointer is not null.
        out.result = toNarrow(c.codePage, 0, c.wide.data(), c.terminated ? -1 : int(c.wide.size()),
                              c.room > 0 ? &buffer[0] : nullptr, c.room, nullptr,
                              c.codePage == CP_ACP ? &used : nullptr);
        out.narrow = buffer.substr(0, c.room > 0 ? size_t(out.result) : 0);
        out.used = c.codePage == CP_ACP ? used : -1;
    }
    return out;
}

// Every conversion through the module's own converters must give what the
// system's gives.
void expectLikeWindows(const Conversion &c) {
    // Both calls take the same case through run, so the function pointers are the only difference
    // between them.
    Converted ours = run(c, wincodepage::multiByteToWideChar, wincodepage::wideCharToMultiByte);
    Converted windows = run(c, MultiByteToWideChar, WideCharToMultiByte);
    // Printed as hex because many of these texts hold unpaired surrogates or control characters
    // that would not be readable.
    EXPECT_TRUE(ours == windows) << "ours " << hex(ours) << "\n  Windows " << hex(windows);
}

std::basic_string<WCHAR> units(std::initializer_list<unsigned> list) {
    std::basic_string<WCHAR> s;
    for (unsigned u : list) {
        // Each value becomes one 16-bit unit, so a character above U+FFFF has to be listed as its
        // two surrogates.
        s += WCHAR(u);
    }
    return s;
}
#endif

// On Windows the system's conversion, and ours held to it.
TEST(WindowsConversions, SurrogateEdges) {
    for (const Utf8Edge &row : surrogateEdges) {
        SCOPED_TRACE(row.name);
        WCHAR wide[8] = {};
        int n = MultiByteToWideChar(CP_UTF8, 0, row.utf8.data(), int(row.utf8.size()), wide, 8);
        // A result of 0 or less becomes an empty string, because a negative number turned into
        // size_t would be a huge length.
        EXPECT_EQ(std::basic_string<WCHAR>(wide, size_t(n > 0 ? n : 0)), row.wide);
#ifdef _WIN32
        expectLikeWindows(Conversion{row.name, CP_UTF8, true, row.utf8, {}});
#endif
    }
}

TEST(WindowsConversions, OursMatchTheSystems) {
#ifndef _WIN32
    // GTEST_SKIP returns from the test, and the comparison below is compiled only where the
    // system's conversions exist to compare with.
    GTEST_SKIP() << "compares with the Windows conversions: runs in the Windows build";
#else
    std::string allBytes;
    for (int b = 0; b < 256; ++b) {
        // Zero can be included because the rows built from this text pass an explicit length,
        // which makes it an ordinary byte.
        allBytes += char(b);
    }
    // Members left out at the end of a row keep their defaults: an explicit source length and room
    // for 64. The short rows sit one below the need: "caf\xE9" with its terminator takes 5 units
    // and gets 4, and the euro sign takes 3 bytes in UTF-8 and gets 2.
    const Conversion rows[] = {
        {"every Windows-1252 byte", CP_ACP, true, allBytes.substr(0, 60), {}},
        {"every Windows-1252 byte, continued", CP_ACP, true, allBytes.substr(60, 60), {}},
        {"every Windows-1252 byte, continued more", CP_ACP, true, allBytes.substr(120, 60), {}},
        {"every Windows-1252 byte, the last ones", CP_ACP, true, allBytes.substr(180), {}},
        {"bytes Windows-1252 leaves undefined", CP_ACP, true, "\x81\x8D\x8F\x90\x9D", {}},
        {"ANSI, terminated", CP_ACP, true, "caf\xE9", {}, true},
        {"ANSI, size asked for", CP_ACP, true, "caf\xE9", {}, true, 0},
        {"ANSI, one unit short", CP_ACP, true, "caf\xE9", {}, true, 4},
        {"UTF-8 accents", CP_UTF8, true, "caf\xC3\xA9 \xE2\x82\xAC", {}},
        {"UTF-8 above U+FFFF", CP_UTF8, true, "\xF0\x9F\x98\x80", {}},
        {"UTF-8 tag character", CP_UTF8, true, "\xF3\xA0\x80\x81", {}},
        {"UTF-8 noncharacter", CP_UTF8, true, "\xEF\xBF\xBF", {}},
        {"lone continuation bytes", CP_UTF8, true, "\x80\xBF", {}},
        {"bytes that start nothing", CP_UTF8, true, "\xC0\xC1\xF5\xF8\xFE\xFF", {}},
        {"cut by a byte that cannot follow", CP_UTF8, true, "\xE2\x82-\xF0\x9F\x98-\xC3-", {}},
        {"overlong forms", CP_UTF8, true, "\xC0\xAF\xE0\x80\xAF\xE0\x9F\xBF\xF0\x80\x80\x80", {}},
        {"surrogates", CP_UTF8, true, "\xED\xA0\x80\xED\xBF\xBF", {}},
        {"above U+10FFFF", CP_UTF8, true, "\xF4\x90\x80\x80", {}},
        {"cut by the end", CP_UTF8, true, "a\xF0\x9F\x98", {}},
        {"UTF-8, terminated", CP_UTF8, true, "caf\xC3\xA9", {}, true},
        {"UTF-8, size asked for", CP_UTF8, true, "\xF0\x9F\x98\x80", {}, false, 0},
        {"to ANSI, undefined bytes back", CP_ACP, false, "", units({0x81, 0x8D, 0x8F, 0x90, 0x9D})},
        {"to ANSI, code page characters", CP_ACP, false, "",
         units({0x20AC, 0x201A, 0x0192, 0x2122, 0x0178, 0x00A0, 0x00E9, 0x00FF})},
        {"to ANSI, C1 controls it lacks", CP_ACP, false, "", units({0x80, 0x9F, 0x8E})},
        {"to ANSI, above U+FFFF: one default per unit", CP_ACP, false, "", units({0xD83D, 0xDE00})},
        {"to ANSI, tag character", CP_ACP, false, "", units({0x61, 0xDB40, 0xDC01, 0x62})},
        {"to ANSI, unpaired surrogates", CP_ACP, false, "", units({0xD800, 0x41, 0xDC00})},
        {"to ANSI, characters it lacks", CP_ACP, false, "", units({0x65E5, 0xFFFD})},
        {"to ANSI, terminated", CP_ACP, false, "", units({0x63, 0xE9, 0}), true},
        {"to ANSI, size asked for", CP_ACP, false, "", units({0x63, 0xE9, 0x65E5}), false, 0},
        {"to ANSI, one byte short", CP_ACP, false, "", units({0x63, 0xE9, 0x65E5}), false, 2},
        {"to UTF-8, pairs", CP_UTF8, false, "", units({0xD83D, 0xDE00, 0xDB40, 0xDC01})},
        {"to UTF-8, unpaired surrogates", CP_UTF8, false, "",
         units({0xD800, 0x41, 0xDC00, 0xDE00, 0xD83D})},
        {"to UTF-8, the basic plane", CP_UTF8, false, "", units({0x41, 0xE9, 0x20AC, 0xFFFF})},
        {"to UTF-8, terminated", CP_UTF8, false, "", units({0xE9, 0}), true},
        {"to UTF-8, one byte short", CP_UTF8, false, "", units({0x20AC}), false, 2},
    };
    for (const Conversion &row : rows) {
        SCOPED_TRACE(row.name);
        expectLikeWindows(row);
    }

    // Random texts. Each UTF-8 one ends in three ASCII letters, so that no
    // sequence runs past its end (where Wine differs).
    std::mt19937 random(0x63706167);
    // Mostly the values at the edges of the UTF-8 byte classes, such as 7F and 80, or BF and C0,
    // where a wrong range test would show.
    const char bytes[] = {'a',    '\x7F', '\x80', '\x81', '\x8F', '\x9F', '\xA0',
                          '\xBF', '\xC0', '\xC2', '\xC3', '\xDF', '\xE0', '\xE2',
                          '\xED', '\xEF', '\xF0', '\xF3', '\xF4', '\xF5', '\xFF'};
    // Holds both ends of the high and low surrogate ranges beside ordinary characters, so pairs,
    // reversed pairs and lone halves all come up.
    const unsigned wideUnits[] = {0x41,   0xE9,   0x81,   0x80,   0x9D,   0x20AC, 0x65E5,
                                  0xFFFD, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xD83D, 0xDE00};
    // expectLikeWindows cannot end the test by itself, so the loop checks for failure. That
    // includes failures from the rows above, after which no random case runs.
    for (int i = 0; i < 20000 && !HasFailure(); ++i) {
        // Four cases take turns by i % 4: 0 is UTF-8 to wide, 1 ANSI to wide, 2 wide to UTF-8 and
        // 3 wide to ANSI, 5000 of each in a full run.
        Conversion c{"random", UINT(i % 2 == 0 ? CP_UTF8 : CP_ACP), i % 4 < 2, "", {}};
        // At most 12 units, with three letters added to the narrow text. That is no more than 15
        // units going to wide or 36 bytes going to UTF-8, so the default room of 64 is never the
        // reason for a result.
        for (int n = 1 + int(random() % 12); n > 0; --n) {
            c.narrow += bytes[random() % sizeof bytes];
            c.wide += WCHAR(wideUnits[random() % (sizeof wideUnits / sizeof wideUnits[0])]);
        }
        c.narrow += "abc";
        SCOPED_TRACE("random case " + std::to_string(i) + ": " + testing::PrintToString(c.narrow));
        expectLikeWindows(c);
    }
#endif
}

} // namespace
