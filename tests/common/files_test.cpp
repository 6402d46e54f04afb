// The stand-in host's files: replacing a file while others write and read
// it, images kept at the depth they were decoded at, and scene nodes whose
// blocks come before their Type.
#include "common/fileread.h"
#include "common/filewrite.h"
#include "hostsim/scene/scenefile.h"
#include "hostsim/services/host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

// Relative to the working directory, and each test of the fixture deletes and remakes it, so only
// one run at a time may use a given directory.
const char *const folder = "hostsim-files";

class HostsimFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(folder);
        fs::create_directory(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    static std::string file(const std::string &name) { return std::string(folder) + "/" + name; }
};

TEST_F(HostsimFilesTest, ReadersOfAFileBeingReplacedSeeOneWholeVersion) {
    // Each writer's version is its own byte repeated; a reader that ever saw
    // a missing, empty or mixed file would have caught a replace that is not
    // atomic.
    const std::string path = file("shared");
    const size_t size = 64 * 1024;
    // writeWholeFile returns a failure, so false means written. The file must exist before the
    // threads start, or the reader could count its absence as a bad read.
    ASSERT_FALSE(common::writeWholeFile(path, std::vector<unsigned char>(size, 'a')));
    const int writers = 4, writes = 25;
    std::atomic<int> writing{writers};
    std::atomic<int> failedWrites{0}, badReads{0}, reads{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w]() {
            std::vector<unsigned char> version(size, static_cast<unsigned char>('b' + w));
            for (int i = 0; i < writes; ++i) {
                if (common::writeWholeFile(path, version)) {
                    ++failedWrites;
                }
            }
            --writing;
        });
    }
    threads.emplace_back([&]() {
        std::vector<unsigned char> bytes;
        // The second condition forces at least one read even if the writers finish before this
        // thread starts; without it the test could pass having read nothing.
        while (writing > 0 || reads == 0) {
            ++reads;
            // The size is checked before bytes[0] is touched, which an empty file would not have.
            // The file is one whole version when its first byte occurs size times.
            bool whole = !common::readRegularFile(path, bytes) && bytes.size() == size &&
                         std::count(bytes.begin(), bytes.end(), bytes[0]) == ptrdiff_t(size);
            badReads += whole ? 0 : 1;
        }
    });
    for (std::thread &thread : threads) {
        thread.join();
    }
#ifndef _WIN32
    // Windows will not replace a file that a reader holds open; the writer
    // then fails as any failed write does, with the reader's file intact.
    EXPECT_EQ(failedWrites, 0);
#endif
    EXPECT_EQ(badReads, 0) << "of " << reads << " reads";
    std::vector<std::string> left;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder)) {
        left.push_back(entry.path().filename().u8string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"shared"}) << "no temporary file is left";
}

// The CRC that ends a PNG chunk, worked out bit by bit. 0u - (crc & 1u) is all ones when the low
// bit is set and zero otherwise, so the constant is applied without a branch. Bytes are read as
// unsigned char because a negative char would also change the upper bits.
uint32_t crc32(const std::string &bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// Highest byte first, as PNG stores numbers: bigEndian(257, 2) is 01 01. Higher bits are dropped,
// and bytes may be at most 4, the width of v.
std::string bigEndian(uint32_t v, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i) {
        out += char((v >> (8 * i)) & 0xFF);
    }
    return out;
}

// The length counts the data alone, while the CRC covers type and data, so even the empty IEND
// chunk has one.
std::string chunk(const std::string &type, const std::string &data) {
    return bigEndian(uint32_t(data.size()), 4) + type + data + bigEndian(crc32(type + data), 4);
}

// A one-row RGB PNG of the given depth, its pixel data stored uncompressed.
std::string onePngRow(const std::vector<unsigned> &channels, int depth) {
    std::string raw(1, '\0'); // no filter
    for (unsigned v : channels) {
        raw += bigEndian(v, depth / 8);
    }
    // The Adler-32 checksum that ends a zlib stream, taken over the uncompressed bytes, filter
    // byte included. Both sums stay below 65521, so each fits in 16 bits when they are joined.
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    // One stored block holds everything, so raw may have at most 65535 bytes. Its length goes low
    // byte first, then again with the bits inverted: the 8-bit row has 7 bytes, giving 07 00 F8
    // FF. The checksum is high byte first.
    std::string zlib = std::string("\x78\x01\x01", 3) + char(raw.size() & 0xFF) +
                       char(raw.size() >> 8) + char(~raw.size() & 0xFF) +
                       char((~raw.size() >> 8) & 0xFF) + raw + bigEndian(b << 16 | a, 4);
    // Three channels make a pixel, so six values give a width of 2. The explicit length 4 keeps
    // the zero bytes, which would otherwise end the string.
    std::string header = bigEndian(uint32_t(channels.size() / 3), 4) + bigEndian(1, 4) +
                         char(depth) + std::string("\x02\0\0\0", 4);
    return "\x89PNG\r\n\x1a\n" + chunk("IHDR", header) + chunk("IDAT", zlib) + chunk("IEND", "");
}

TEST_F(HostsimFilesTest, ImagesSampleAtTheDepthTheyWereDecodedAt) {
    // Two pixels, at 8 and at 16 bits per channel; the 16-bit values have a
    // low byte that 8 bits would lose.
    struct Row {
        const char *name;
        int depth;
        std::vector<unsigned> channels;
        hostsim::PixelType type;
    } rows[] = {
        {"8 bits", 8, {0, 1, 254, 255, 128, 77}, hostsim::PixelType::Byte},
        {"16 bits", 16, {0, 257, 65024, 65535, 32769, 19713}, hostsim::PixelType::Word},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::string png = onePngRow(row.channels, row.depth);
        std::string path = file("two.png");
        ASSERT_FALSE(common::writeWholeFile(path, {png.begin(), png.end()}));
        hostsim::Host host;
        LWImageID image = host.images().load(path);
        ASSERT_NE(image, nullptr) << host.images().loadFailures().back().reason;
        EXPECT_EQ(hostsim::Image::of(image).type, row.type);
        const double maxValue = double((1u << row.depth) - 1);
        for (int column = 0; column < 2; ++column) {
            double rgb[3];
            // 0.25 and 0.75 are the centres of the two columns. The stored value is divided by the
            // full range of its depth: 32769 gives 32769 / 65535, about 0.50002, where its high
            // byte alone would give 128 / 255, about 0.50196.
            host.images().funcs()->RGBSpot(image, 0.25 + 0.5 * column, 0.5, 0.0, 0, rgb);
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(rgb[c], row.channels[size_t(column * 3 + c)] / maxValue)
                    << "column " << column << " channel " << c;
            }
        }
    }
}

std::string littleEndian(uint32_t value, int bytes) {
    std::string text;
    for (int i = 0; i < bytes; ++i) {
        text += char(value >> (8 * i));
    }
    return text;
}

// Files whose headers claim width x height pixels, followed by pixelBytes
// of pixel data.
std::string bmpFile(uint32_t width, uint32_t height, size_t pixelBytes) {
    // Only width and height can claim too much; the size fields follow pixelBytes, the data really
    // present. 54 is the 14-byte file header plus the 40-byte header after it.
    return "BM" + littleEndian(uint32_t(54 + pixelBytes), 4) + littleEndian(0, 4) +
           littleEndian(54, 4) + littleEndian(40, 4) + littleEndian(width, 4) +
           littleEndian(height, 4) + littleEndian(1, 2) + littleEndian(24, 2) + littleEndian(0, 4) +
           littleEndian(uint32_t(pixelBytes), 4) + std::string(16, '\0') +
           std::string(pixelBytes, '\x40');
}

std::string tgaFile(uint16_t width, uint16_t height, size_t pixelBytes) {
    return std::string("\0\0\x02", 3) + std::string(9, '\0') + littleEndian(width, 2) +
           littleEndian(height, 2) + "\x18" + std::string(1, '\0') +
           std::string(pixelBytes, '\x40');
}

// Radiance rows 8 pixels wide, each run-length coded as one run per channel.
std::string radianceFile(int height, const std::string &rows) {
    return "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(height) + " +X 8\n" + rows;
}
// Four bytes open the row and give its width of 8; each pair after them is a run, a count of 128 +
// 8 and then the value.
const std::string radianceRow =
    std::string("\x02\x02\x00\x08", 4) + "\x88\x40\x88\x40\x88\x40\x88\x81";

// A BMP row of two pixels takes 6 bytes padded to 8, so 2 x 2 needs 16 and one row short is 8. PNM
// and TGA rows are not padded: 12 bytes are whole, and 9 are one pixel short.
TEST_F(HostsimFilesTest, ImagesShorterThanTheirPixelsAreRefused) {
    struct Row {
        const char *name;
        std::string bytes;
        const char *refusal; // a fragment of the reason; null when it loads
    } rows[] = {
        {"a whole BMP", bmpFile(2, 2, 16), nullptr},
        {"a BMP header that claims 16000 x 16000", bmpFile(16000, 16000, 0), "truncated image"},
        {"a BMP a row short", bmpFile(2, 2, 8), "truncated image"},
        {"a whole PNM", "P6\n2 2\n255\n" + std::string(12, '\x40'), nullptr},
        {"a PNM header that claims 16000 x 16000", "P6\n16000 16000\n255\n", "truncated image"},
        {"a PNM a pixel short", "P6\n2 2\n255\n" + std::string(9, '\x40'), "truncated image"},
        {"a whole TGA", tgaFile(2, 2, 12), nullptr},
        {"a TGA a pixel short", tgaFile(2, 2, 9), "truncated image"},
        {"a whole Radiance file", radianceFile(2, radianceRow + radianceRow), nullptr},
        {"a Radiance file a row short", radianceFile(2, radianceRow), "truncated image"},
        {"a Radiance run of length 0",
         radianceFile(1, radianceRow.substr(0, 4) + std::string(1, '\0')), "a run of length 0"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The name has no extension, so it gives the loader no hint of the format.
        std::string path = file("image");
        ASSERT_FALSE(common::writeWholeFile(path, {row.bytes.begin(), row.bytes.end()}));
        hostsim::Host host;
        LWImageID image = host.images().load(path);
        if (row.refusal == nullptr) {
            EXPECT_NE(image, nullptr) << host.images().loadFailures().back().reason;
        } else {
            EXPECT_EQ(image, nullptr);
            ASSERT_EQ(host.images().loadFailures().size(), 1u);
            EXPECT_NE(host.images().loadFailures()[0].reason.find(row.refusal), std::string::npos)
                << host.images().loadFailures()[0].reason;
        }
    }
}

#ifndef _WIN32
// A stop signal while a file is written: the old file stays, the temporary
// file goes, and the process ends by that signal, as it would have.
TEST_F(HostsimFilesTest, AStopSignalDuringAWriteRemovesTheTemporaryFile) {
    // 256 MiB, so that the write lasts long enough to be interrupted. Filled before the fork, so
    // the child goes straight to writing.
    const std::vector<unsigned char> bytes(size_t(256) << 20, 'x');
    const std::string target = file("target");
    auto temporaries = [&]() {
        int found = 0;
        for (const fs::directory_entry &entry : fs::directory_iterator(folder)) {
            found += entry.path().filename().string().rfind(common::temporaryFilePrefix, 0) == 0;
        }
        return found;
    };
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        bool caught = false;
        // The signal must come while the file is written; a write that was
        // quicker is tried again.
        for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
            ASSERT_FALSE(common::writeWholeFile(target, {'o', 'l', 'd'}));
            pid_t child = fork();
            if (child == 0) {
                // _exit ends the child without running the fixture's TearDown, which would delete
                // the folder under the parent, or flushing inherited buffers. The exit code is not
                // looked at.
                _exit(common::writeWholeFile(target, bytes) ? 1 : 0);
            }
            // Must come before kill: a failed fork gives -1, and kill with -1 signals every
            // process the caller may signal.
            ASSERT_GT(child, 0);
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            // Waits until the temporary file appears, 20 seconds pass, or the child has exited, in
            // which case this waitpid reaps it.
            while (temporaries() == 0 && std::chrono::steady_clock::now() < until &&
                   waitpid(child, nullptr, WNOHANG) == 0) {
            }
            kill(child, signal);
            // Stays 0 if the loop above already reaped the child, since the second waitpid then
            // fails. That reads as not ended by a signal, so the attempt is repeated.
            int status = 0;
            waitpid(child, &status, 0);
            caught = WIFSIGNALED(status);
            if (caught) {
                EXPECT_EQ(WTERMSIG(status), signal);
                EXPECT_EQ(temporaries(), 0);
                EXPECT_EQ(fs::file_size(target), 3u) << "the old file stays";
            }
        }
        EXPECT_TRUE(caught) << "no write was slow enough to be stopped";
    }
}
#endif

// One zero dimension is enough for a refusal, even when values are passed along, and a refused
// image must leave no entry in the list.
TEST_F(HostsimFilesTest, ImagesWithoutPixelsAreNotListed) {
    hostsim::Host host;
    EXPECT_EQ(host.images().add("none", 0, 0, {}), nullptr);
    EXPECT_EQ(host.images().add("no rows", 3, 0, {0, 0, 0}), nullptr);
    EXPECT_EQ(host.images().addBytes("no columns", 0, 2, {}), nullptr);
    EXPECT_TRUE(host.images().images().empty());
}

TEST_F(HostsimFilesTest, ABlockBeforeANodesTypeIsAnError) {
    const LWBlockIdent scene = {LWID_('M', 'S', 'C', 'N'), "MorvaneScene"};
    const LWBlockIdent node = {LWID_('N', 'O', 'D', 'E'), "Node"};
    const LWBlockIdent type = {LWID_('T', 'Y', 'P', 'E'), "Type"};
    const LWBlockIdent keys = {LWID_('K', 'E', 'Y', 'S'), "Keys"};
    struct Row {
        const char *name;
        hostsim::SceneForm form;
        const char *error;
    } rows[] = {
        {"text", hostsim::SceneForm::Text, "line 3 comes before the node's Type line"},
        {"binary", hostsim::SceneForm::Binary, "before the node's Type block at byte 16"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        hostsim::SceneWriter writer(row.form);
        const LWSaveState *save = writer.state();
        const uint32_t key = 1;
        // Builds a scene holding a node, which holds Keys and then Type, the wrong order. The last
        // argument is 0 for blocks that hold blocks and 1 for those that hold values. Each endBlk
        // closes the innermost open block, so the final two close the node and then the scene.
        save->beginBlk(save->writeData, &scene, 0);
        save->beginBlk(save->writeData, &node, 0);
        save->beginBlk(save->writeData, &keys, 1);
        save->writeU4(save->writeData, &key, 1);
        save->endBlk(save->writeData);
        save->beginBlk(save->writeData, &type, 1);
        save->writeStr(save->writeData, "KvM_MORV");
        save->endBlk(save->writeData);
        save->endBlk(save->writeData);
        save->endBlk(save->writeData);
        std::vector<unsigned char> bytes = writer.bytes();
        // A loader is registered for this very type, so a count of 0 shows that the misplaced
        // block stopped the load, not that nobody handled the node.
        int loaded = 0;
        hostsim::SceneLoadReport report =
            hostsim::loadScene(bytes.data(), bytes.size(), nullptr,
                               {{"KvM_MORV", [&](const LWLoadState *) { ++loaded; }}});
        EXPECT_NE(report.error.find(row.error), std::string::npos) << report.error;
        EXPECT_EQ(loaded, 0);
    }
}

} // namespace
