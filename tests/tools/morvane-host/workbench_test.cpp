// The workbench's state without a socket: the page's requests as calls, and
// what each refuses, with the status the page is answered.
#include "tools/morvane-host/serve/archive.h"
#include "tools/morvane-host/serve/limits.h"
#include "tools/morvane-host/serve/workbench.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The macro has to expand to a string literal, since the file name is joined to it by literal
// concatenation. The import tests rely on this image's size: with 14 pixels allowed it is refused,
// with 1000 it is taken.
const char *const image = MORVANE_TEST_DATA "/columns5x3.png";

// Binary mode keeps the PNG's bytes unchanged, so they can be uploaded and compared with what an
// archive gives back. A file that can't be opened yields an empty string rather than a failure
// here.
std::string fileText(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The files under folder, relative to it.
std::set<std::string> filesIn(const fs::path &folder) {
    // A sorted set makes two listings comparable with ==, whatever order the directory iterator
    // reports the files in.
    std::set<std::string> found;
    for (const auto &entry : fs::recursive_directory_iterator(folder)) {
        // Directories are skipped, so an empty folder left behind makes no difference to the
        // listing.
        if (entry.is_regular_file()) {
            found.insert(fs::relative(entry.path(), folder).string());
        }
    }
    return found;
}

// The fixture gives each test a started workbench on one Morvane node without images, working in
// its own emptied folder. Tests that need another node or an image call begin again, which
// replaces the workbench. The helpers read controls from the state json or turn a refusal into a
// value that can be compared. The folder's name is fixed and relative, so two tests must not run
// at once in one working directory.
class WorkbenchTest : public ::testing::Test {
protected:
    void SetUp() override { begin("Morvane", {}); }
    void begin(const std::string &node, const std::vector<std::string> &images) {
        // The old workbench is stopped by hand because the assignment below constructs its
        // successor before destroying it, and two hosts must not run side by side. Stopping also
        // comes before its folder is removed. On the call from SetUp there is none yet.
        if (bench) {
            bench->stop();
        }
        fs::remove_all(folder);
        fs::create_directories(folder);
        tool::ServeOptions options;
        options.module = fs::absolute(MORVANE_MODULE_FROM_TESTS).string();
        options.request.node = node;
        options.request.images = images;
        bench = std::make_unique<tool::Workbench>(options, fs::absolute(folder));
        // An empty Failure means the start succeeded. The text is dereferenced only when the
        // assertion fails, that is, when there is one. ASSERT leaves begin alone: after a failure
        // in SetUp gtest skips the test body, but a body that called begin itself goes on.
        common::Failure failure = bench->start();
        ASSERT_FALSE(failure) << *failure;
    }

    // The control whose id is hex, from the state the page draws.
    json byId(const json &state, const std::string &hex) {
        for (const json &c : state["controls"]) {
            // The ids are compared as text, so callers must spell them as the state does, with
            // lower-case digits as in 0x800d.
            if (c["hex"] == hex) {
                return c;
            }
        }
        ADD_FAILURE() << "no control " << hex;
        // ADD_FAILURE doesn't end the test, so the caller goes on with a null json. Looking up a
        // key in that returned value gives null again, and the caller's comparison fails without
        // an exception.
        return json();
    }

    // The refusal's status and message, or 0 when the call was taken.
    std::pair<int, std::string> refusalOf(const std::function<void()> &call) {
        try {
            call();
        } catch (const tool::Refusal &refusal) {
            // Just tool::Refusal is turned into a result. Another exception passes through and
            // gtest reports it as a failure of the test.
            return {refusal.status, refusal.message};
        }
        return {0, ""};
    }
    void TearDown() override {
        // Some tests have already stopped the workbench when this runs, so stop has to accept a
        // second call.
        bench->stop();
        fs::remove_all(folder);
    }

    // The first control of that data type, from the state the page draws.
    json control(const std::string &dataType) {
        json state = bench->state();
        for (const json &c : state["controls"]) {
            if (c["dataType"] == dataType) {
                return c;
            }
        }
        ADD_FAILURE() << "no " << dataType << " control";
        return json();
    }

    // A relative path, taken from the directory the tests are started in. The workbench gets the
    // absolute form.
    const fs::path folder = "work-workbench";
    std::unique_ptr<tool::Workbench> bench;
};

TEST_F(WorkbenchTest, AnEditReachesThePanelAndTheState) {
    json key = control("float");
    // The control is addressed by its hex text here, while the refusal rows below use its id
    // field; set takes both. The nested braces become a json object because each inner pair starts
    // with a string.
    json answer = bench->set({{"id", key["hex"]}, {"value", "0.25"}}, std::nullopt);
    EXPECT_EQ(answer["taken"], true);
    for (const json &c : answer["controls"]) {
        if (c["id"] == key["id"]) {
            EXPECT_EQ(c["value"]["text"], "0.25");
        }
    }
    // The request names the node type by its server name, KvM_MOR2, and the state answers with the
    // user name, Morvane2. The added node also becomes the current one.
    json added = bench->useNode({{"server", "KvM_MOR2"}, {"add", true}});
    EXPECT_EQ(added["nodes"].size(), 2u);
    EXPECT_EQ(added["node"]["user"], "Morvane2");
}

TEST_F(WorkbenchTest, RequestsThePageGotWrongAreRefused) {
    struct Row {
        const char *name;
        // The calls are stored and run inside the loop's try block, so building the table sends no
        // request.
        std::function<void()> call;
        int status;
        const char *says;
    };
    // Fetched before the table is built, because the rows capture it by reference and the last row
    // leaves no node to ask.
    json color = control("color");
    // The rows share one workbench and run in order. The row that stops it has to stay last, since
    // state answers 409 from then on and a row placed after it would no longer meet its own
    // refusal.
    const Row rows[] = {
        {"set of an unknown id",
         [&] {
             bench->set({{"id", "0x1"}, {"value", 1}}, std::nullopt);
         },
         400, "no control with a value has the id 0x1"},
        {"colour of two numbers",
         [&] {
             // The inner braces hold numbers, so they make a json array of two elements, one short
             // of the three that a colour needs.
             bench->set({{"id", color["id"]}, {"value", {1, 2}}}, std::nullopt);
         },
         400, "three numbers expected"},
        {"press of no button",
         [&] {
             bench->press({{"id", color["id"]}});
         },
         400, "no button"},
        {"connect of no input",
         [&] {
             bench->connect({{"input", "Nope"}, {"value", 1}});
         },
         400, "has no input \"Nope\""},
        {"disconnect of the main input",
         [&] {
             bench->disconnect({{"input", "Input"}});
         },
         400, "to disconnect"},
        {"unknown node type",
         [&] {
             bench->useNode({{"server", "Nope"}});
         },
         400, "unknown node \"Nope\""},
        {"pick past the nodes",
         [&] {
             bench->pickNode({{"index", 5}});
         },
         400, "no node of the scene has the index 5"},
        {"scene form",
         [&] {
             bench->saveScene({{"form", "xml"}});
         },
         400, "the scene form is text or binary"},
        {"upload that is no scene", [&] { bench->openScene("not a scene"); }, 400,
         "the upload is not a scene file"},
        {"after stop", [&] { bench->stop(), bench->state(); }, 409, "no node is loaded"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        try {
            row.call();
            ADD_FAILURE() << "not refused";
        } catch (const tool::Refusal &refusal) {
            EXPECT_EQ(refusal.status, row.status);
            // The expected text is a fragment found anywhere in the message, so the wording around
            // it may change without breaking the row.
            EXPECT_NE(refusal.message.find(row.says), std::string::npos) << refusal.message;
        }
    }
}

TEST_F(WorkbenchTest, ControlsAndGroupsAreNamedAsThePanelShowsThem) {
    struct Row {
        const char *node, *hex, *name;
    };
    const Row rows[] = {
        {"Morvane", "0x8004", "Virtual Key: Value 0"}, // the table's own label
        {"Morvane", "0x8001", "Key 0"},                // the input of the same setting
        {"Morvane", "0x8005", "Col 0"},
        {"Morvane", "0x8009", "Ext 0"},
        {"Morvane", "0x800d", "Curve 0"}, // no input: the setting's name
        {"Morvane2", "0x8010", "Curve 3"},
        {"Morvane2", "0x8013", "TextureV"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.node) + " " + row.hex);
        // A new workbench for each row, so the name is read from a freshly started node of the
        // row's type.
        begin(row.node, {});
        EXPECT_EQ(byId(bench->state(), row.hex)["name"], row.name);
    }
    begin("Morvane", {});
    EXPECT_EQ(bench->state()["groupNames"], json({"Keys", "Curves"}));
    begin("Morvane2", {});
    // Even a single name in braces makes a json array, which matches the list the state holds.
    EXPECT_EQ(bench->state()["groupNames"], json({"Curves"}));
}

TEST_F(WorkbenchTest, EntriesAreReadAsAPanelReadsThem) {
    struct Row {
        const char *name, *hex;
        // Either one text or, for a colour, an array of three texts, as the fields of the page
        // send them.
        json value;
        int status;       // 0: taken
        const char *says; // the refusal, or the text the value shows
    };
    const Row rows[] = {
        {"a decimal comma", "0x8002", "0,6", 0, "0.6"},
        {"a comma in a colour", "0x8005", {"0,25", "1", "0"}, 0, "0.25"},
        {"malformed, by name", "0x8002", "0.5x", 400, "malformed value for Key 1: \"0.5x\""},
        {"outside the range", "0x8002", "1.5", 400, "Key 1 takes 0 to 1, not 1.5"},
        {"a colour outside 0 to 1",
         "0x8005",
         {"128", "64", "0"},
         400,
         "Col 0 takes r,g,b each from 0 to 1"},
        {"a curve code outside the list", "0x800d", "7", 400, "Curve 0 takes 0 to 4"},
        {"a long echo cut", "0x8002", std::string(5000, '9') + "x", 400, "..."},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Declared outside the lambda because refusalOf passes on the refusal alone, and the
        // answer is needed when the value is taken.
        json answer;
        auto [status, message] = refusalOf([&] {
            answer = bench->set({{"id", row.hex}, {"value", row.value}}, std::nullopt);
        });
        EXPECT_EQ(status, row.status) << message;
        if (status != 0) {
            EXPECT_NE(message.find(row.says), std::string::npos) << message;
            // The row with 5001 characters is what this bound is for: the message may quote the
            // start of an entry but not send the whole of it back.
            EXPECT_LT(message.size(), 200u);
        } else {
            json value = byId(answer, row.hex)["value"];
            // A colour's value is an array with one text per component, other values are a single
            // object. For the colour row the first component is the one entered with a comma, so
            // "0,25" has to show as "0.25".
            EXPECT_EQ((value.is_array() ? value[0] : value)["text"], row.says);
        }
    }
}

TEST_F(WorkbenchTest, OneImageGivenIsChosen) {
    begin("Morvane2", {image});
    // No set call comes before this: giving a single image at the start is enough for the image
    // control to stand at 1.
    EXPECT_EQ(byId(bench->state(), "0x8011")["value"], 1);
}

TEST_F(WorkbenchTest, RefusedUploadsLeaveNothing) {
    // Taken after the start, so files the workbench itself wrote at that point are part of the
    // listing and don't count as leftovers.
    std::set<std::string> before = filesIn(folder);
    std::string png = fileText(image);
    struct Row {
        const char *name;
        std::function<void()> call;
    };
    const Row rows[] = {
        {"an image for a node without an image control",
         [&] {
             // 0x8011 is the image control of Morvane2. The node loaded here is Morvane, so the
             // upload has no control to go to.
             bench->setFile({{"id", "0x8011"}, {"value", "1"}}, "a.png", png);
         }},
        {"a scene that does not load",
         [&] { bench->openScene("MorvaneScene {\n  Node {\n    Keys {{{\n"); }},
        {"an archive naming a path outside",
         [&] {
             // The entry's name climbs out of the folder an archive is unpacked into. The scene
             // text inside is closed properly, so the name is what the row is about.
             bench->openScene(tool::writeZip({{"../a.scene", "MorvaneScene {\n}\n"}}));
         }},
        {"a scene naming an image outside", [&] {
             // The image named is one that exists, so its place outside the upload is tested and
             // not a missing file.
             bench->openScene("MorvaneScene {\n  Node {\n    Type \"KvM_MOR2\"\n    Image {\n"
                              "      = \"" +
                              std::string(image) + "\"\n    }\n  }\n}\n");
         }}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Integer division keeps the class of the status: 400 and 409 both give 4, while a call
        // that was taken reports 0 and fails here.
        EXPECT_EQ(refusalOf(row.call).first / 100, 4);
        EXPECT_EQ(filesIn(folder), before);
    }
    EXPECT_EQ(bench->state()["images"], json::array()) << "nothing of a refused scene stays loaded";
}

TEST_F(WorkbenchTest, SavedArchivesHoldTheImagesBesideTheScene) {
    begin("Morvane2", {image});
    // Moved to a known value so that the saved scene carries something to recognise when it is
    // opened again.
    bench->set({{"id", "0x8013"}, {"value", "0.3"}}, std::nullopt);
    std::string zip = bench->saveScene({{"form", "text"}});
    std::vector<tool::ArchiveEntry> entries;
    // readZip returns a reason when it refuses and nothing when it has read the archive. The limit
    // of 1 << 20 lets the entries unpack to 1,048,576 bytes. The checks stop here on failure
    // because the entries are indexed below.
    ASSERT_FALSE(tool::readZip(zip, 1 << 20, entries));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "morvane-scene/morvane.scene");
    // The scene names the image by its bare file name, without the folder it came from. That lets
    // the archive be opened where the original path doesn't exist.
    EXPECT_NE(entries[0].bytes.find("= \"columns5x3.png\""), std::string::npos) << entries[0].bytes;
    EXPECT_EQ(entries[1].name, "morvane-scene/columns5x3.png");
    EXPECT_EQ(entries[1].bytes, fileText(image));
    // Opened again, by a workbench that was given no image.
    begin("Morvane", {});
    json state = bench->openScene(zip);
    EXPECT_EQ(state["images"], json({"columns5x3.png"}));
    EXPECT_EQ(byId(state, "0x8011")["value"], 1);
    // The scene's float, as its shortest text and the number that reads so.
    EXPECT_EQ(byId(state, "0x8013")["value"]["text"], "0.3");
    // The float nearest to 0.3, widened to a double, would print as 0.30000001192092896. A dump of
    // "0.3" shows that the state holds the double that the short text reads as.
    EXPECT_EQ(byId(state, "0x8013")["value"]["value"].dump(), "0.3");
}

// A value the panel could not give is refused with the same range by the
// command line's --set and by the workbench's field.
TEST_F(WorkbenchTest, OutOfRangeValuesAreRefusedAsTheCommandLineRefusesThem) {
    // The same entry in the two forms its readers take: setting and text for the command line, hex
    // id and json value for the workbench. A colour is "2,0,0" in one and an array of three texts
    // in the other.
    const struct {
        const char *name, *setting, *hex, *text;
        json value;
    } rows[] = {
        {"a key", "key1", "0x8002", "1.5", "1.5"},
        {"a width", "ext1", "0x800a", "-0.2", "-0.2"},
        {"a colour", "col0", "0x8005", "2,0,0", {"2", "0", "0"}},
        {"a curve code", "curve0", "0x800d", "7", "7"},
    };
    // What follows " takes " in the refusal, up to ", not".
    auto range = [](const std::string &message) {
        // For "Key 1 takes 0 to 1, not 1.5" the match is at 5, the range starts 7 characters on at
        // 12, and ", not" is at 18, which leaves 18 - 5 - 7 = 6 characters: "0 to 1". Without ",
        // not" the count becomes huge and substr runs to the end of the message.
        size_t from = message.find(" takes ");
        return from == std::string::npos
                   ? std::string()
                   : message.substr(from + 7, message.find(", not") - from - 7);
    };
    // One stand-in host at a time: the command line's refusals first.
    bench->stop();
    std::vector<std::string> refusals;
    for (const auto &row : rows) {
        // A new session for each row. It is destroyed at the end of the iteration, before the next
        // one opens the module.
        tool::Session session(3000);
        ASSERT_FALSE(session.openModule(fs::absolute(MORVANE_MODULE_FROM_TESTS).string()));
        common::Failure cli = session.setUp({"", "Morvane", {}, {}, {{row.setting, row.text}}, {}});
        // One string is stored for each row, so the index used below stays in step. The word
        // "taken" doesn't contain " takes ", so its range is empty and an accepted value fails the
        // comparison.
        refusals.push_back(cli ? *cli : "taken");
    }
    begin("Morvane", {});
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        auto [status, message] = refusalOf([&] {
            bench->set({{"id", rows[i].hex}, {"value", rows[i].value}}, std::nullopt);
        });
        EXPECT_EQ(status, 400);
        // Without this check two messages that give no range would both come out as an empty
        // string and pass as equal.
        EXPECT_NE(range(message), "") << message;
        EXPECT_EQ(range(message), range(refusals[i])) << message << " / " << refusals[i];
    }
}

TEST(ArchiveTest, BrokenOrHostileArchivesAreRefused) {
    // The two entries hold 5 and 100 bytes. That fits the limit of 1000 that the first row allows
    // and exceeds the 50 of the row past the limit.
    std::string sound =
        tool::writeZip({{"a/b.scene", "scene"}, {"a/c.png", std::string(100, 'x')}});
    std::string encrypted = sound;
    encrypted[6] = 1; // the local header's flags
    std::string centralEncrypted = sound;
    // In a central directory record the flags come after the 4-byte signature and two 2-byte
    // versions, at offset 8. Setting bit 0 marks the entry as encrypted; its bytes stay as they
    // were. The search finds the record of the first entry.
    centralEncrypted[sound.find("PK\x01\x02") + 8] = 1;
    struct Row {
        const char *name;
        std::string bytes;
        size_t limit;
        const char *says; // null: read
    };
    // Every directory record names the one local entry: its bytes read many times.
    std::string overlapping = [] {
        std::string one = tool::writeZip({{"a", std::string(4000, 'x')}});
        // The directory starts at its first record and ends where the end record begins. The
        // entry's content is x throughout, so neither signature can turn up inside it.
        size_t central = one.find("PK\x01\x02"), end = one.find("PK\x05\x06");
        std::string record = one.substr(central, end - central), records;
        for (char name : std::string("abcdefgh")) {
            // The one-letter name is the last byte of the record, so replacing that byte gives
            // eight records with different names that all point to the same local entry.
            record.back() = name;
            records += record;
        }
        std::string tail = one.substr(end);
        tail[8] = tail[10] = 8; // entries on this disk, and in all
        // The end record holds the directory's size at offset 12, in four bytes with the lowest
        // first. A record is 46 fixed bytes and a one-byte name, so eight take 376 bytes, 0x178,
        // written as 78 01 00 00.
        uint32_t size = uint32_t(records.size());
        for (int i = 0; i < 4; ++i) {
            tail[12 + i] = char((size >> (8 * i)) & 0xff);
        }
        // The records begin where the single one did, so the directory offset in the end record
        // still holds. Unpacked, the eight entries would come to 32,000 bytes, under the row's
        // limit of 100,000, so the size check can't be what refuses them.
        return one.substr(0, central) + records + tail;
    }();
    // Cutting the archive in half removes the end record, which is the last thing in a ZIP file
    // and the place a reader starts from; hence "no directory".
    const Row rows[] = {
        {"sound", sound, 1000, nullptr},
        {"entries sharing their bytes", overlapping, 100000, "overlap"},
        {"past the limit", sound, 50, "unpacks to more than 50 bytes"},
        {"a parent path", tool::writeZip({{"../x", "x"}}), 1000, "outside itself"},
        {"an absolute path", tool::writeZip({{"/etc/x", "x"}}), 1000, "outside itself"},
        {"a drive", tool::writeZip({{"C:x", "x"}}), 1000, "outside itself"},
        {"encrypted", centralEncrypted, 1000, "encrypted"},
        {"cut off", sound.substr(0, sound.size() / 2), 1000, "no directory"},
        {"damaged",
         [&] {
             std::string d = sound;
             // The run of x can be found because writeZip stores the bytes uncompressed. With one
             // of them changed, the content no longer matches the checksum kept for the entry.
             d[d.find("xxxx")] = 'y';
             return d;
         }(),
         1000, "damaged"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<tool::ArchiveEntry> entries;
        std::optional<std::string> reason = tool::readZip(row.bytes, row.limit, entries);
        if (row.says == nullptr) {
            EXPECT_FALSE(reason) << *reason;
            EXPECT_EQ(entries.size(), 2u);
        } else {
            // The next line dereferences the reason, so the test must not go on without one.
            ASSERT_TRUE(reason);
            EXPECT_NE(reason->find(row.says), std::string::npos) << *reason;
        }
    }
}

TEST(LimitsTest, HeadsAreJudgedBeforeTheBody) {
    tool::Gate gate;
    // The Host line below has to carry this same port, or the rows meant to pass would be refused
    // with 403.
    gate.port = 8642;
    gate.token = std::string(64, 'a');
    gate.limits.uploadBytes = 1000;
    const std::string host = "Host: localhost:8642\r\n",
                      token = "X-Morvane-Token: " + gate.token + "\r\n";
    // Inside this test the name hides the json type, so the type can't be used here without its
    // namespace.
    const std::string json = "Content-Type: application/json\r\n";
    const std::string octets = "Content-Type: application/octet-stream\r\n";
    std::string lines;
    for (int i = 0; i < 101; ++i) {
        lines += "X: y\r\n";
    }
    struct Row {
        const char *name;
        std::string head;
        // 0 means that the head is accepted and the body may be read.
        int status;
    };
    // The first three rows must keep their places, since rows[2] is judged again after the loop.
    // The lengths sit one past their bounds: 1001 against the gate's 1000, and 65537 against 64 ×
    // 1024 = 65536. A length with too many digits for a 64-bit number counts as too large, 413,
    // while a signed one is malformed, 400.
    const Row rows[] = {
        {"a page", "GET / HTTP/1.1\r\n" + host + "\r\n", 0},
        {"a set", "POST /api/set HTTP/1.1\r\n" + host + token + json + "Content-Length: 9\r\n\r\n",
         0},
        {"a chunked upload",
         "POST /api/scene/open HTTP/1.1\r\n" + host + token + octets +
             "Transfer-Encoding: chunked\r\n\r\n",
         0},
        {"101 header lines", "GET / HTTP/1.1\r\n" + host + lines + "\r\n", 431},
        {"a 17 KB header",
         "GET / HTTP/1.1\r\n" + host + "X: " + std::string(17000, 'x') + "\r\n\r\n", 431},
        {"no end of the head within the limit", "GET / HTTP/1.1\r\n" + std::string(17000, 'x'),
         431},
        {"a foreign Host", "GET / HTTP/1.1\r\nHost: evil.example:8642\r\n\r\n", 403},
        {"two Hosts", "GET / HTTP/1.1\r\n" + host + host + "\r\n", 403},
        {"no token", "POST /api/set HTTP/1.1\r\n" + host + json + "Content-Length: 2\r\n\r\n", 403},
        {"an unknown POST", "POST /api/nope HTTP/1.1\r\n" + host + token + "\r\n", 404},
        {"a PUT", "PUT /api/set HTTP/1.1\r\n" + host + token + "\r\n", 405},
        {"a GET with a body", "GET /api/state HTTP/1.1\r\n" + host + "Content-Length: 5\r\n\r\n",
         413},
        {"a chunked GET", "GET / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n", 413},
        {"an upload past the limit",
         "POST /api/scene/open HTTP/1.1\r\n" + host + token + octets +
             "Content-Length: 1001\r\n\r\n",
         413},
        {"a set past 64 KiB",
         "POST /api/set HTTP/1.1\r\n" + host + token + json + "Content-Length: 65537\r\n\r\n", 413},
        {"a length past any number",
         "POST /api/set HTTP/1.1\r\n" + host + token + json +
             "Content-Length: 99999999999999999999999\r\n\r\n",
         413},
        {"a form to a JSON route",
         "POST /api/set HTTP/1.1\r\n" + host + token +
             "Content-Type: application/x-www-form-urlencoded\r\n"
             "Content-Length: 9000\r\n\r\n",
         415},
        {"JSON to an upload route",
         "POST /api/set-file HTTP/1.1\r\n" + host + token + json + "Content-Length: 9\r\n\r\n",
         415},
        {"two lengths",
         "POST /api/set HTTP/1.1\r\n" + host + token + json +
             "Content-Length: 2\r\nContent-Length: 3\r\n\r\n",
         400},
        {"a signed length",
         "POST /api/set HTTP/1.1\r\n" + host + token + json + "Content-Length: -1\r\n\r\n", 400},
        {"length and chunked",
         "POST /api/set HTTP/1.1\r\n" + host + token + json +
             "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n",
         400},
        {"another coding",
         "POST /api/set HTTP/1.1\r\n" + host + token + json +
             "Transfer-Encoding: gzip, chunked\r\n\r\n",
         400},
        {"a malformed request line", "GARBAGE\r\n" + host + "\r\n", 400},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        tool::Verdict verdict = tool::judgeHead(row.head, gate);
        EXPECT_EQ(verdict.status, row.status) << verdict.message;
    }
    // A chunked upload announces no length, so the head can't be refused for size. The verdict
    // hands on the bound instead, here the gate's uploadBytes, to be kept while the body is read.
    EXPECT_EQ(tool::judgeHead(rows[2].head, gate).bodyLimit, 1000u);
    EXPECT_TRUE(tool::judgeHead(rows[2].head, gate).chunked);
}

TEST(LimitsTest, JsonNestsNoDeeperThanTheLimit) {
    struct Row {
        const char *name;
        std::string body;
        const char *says; // null: parsed
    };
    auto nested = [](int depth) {
        // The object around the brackets is a level of its own: nested(63) is 64 levels deep and
        // just fits, nested(65) is 66.
        return "{\"a\": " + std::string(size_t(depth), '[') + std::string(size_t(depth), ']') + "}";
    };
    // The unclosed row is refused for its depth and not for its missing brackets, so the depth is
    // judged before the text is known to be complete. 100,000 levels would be a heavy load for a
    // parser that recurses.
    const Row rows[] = {
        {"at the limit", nested(63), nullptr},
        {"past the limit", nested(65), "nests deeper than 64 levels"},
        {"100,000 levels", nested(100000), "nests deeper than 64 levels"},
        {"unclosed", std::string(100000, '['), "nests deeper than 64 levels"},
        {"no object", "[1]", "not a JSON object"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        try {
            tool::boundedJson(row.body, 64);
            // Reached when the body was parsed, which is right just for the rows without a
            // message.
            EXPECT_EQ(row.says, nullptr);
        } catch (const tool::Refusal &refusal) {
            // Stops the test when a row that should parse is refused, because searching for a null
            // text below is undefined.
            ASSERT_NE(row.says, nullptr) << refusal.message;
            EXPECT_EQ(refusal.status, 400);
            EXPECT_NE(refusal.message.find(row.says), std::string::npos) << refusal.message;
        }
    }
}

// ---- Import gradient -------------------------------------------------------

const char *const fourStops = "linear-gradient(90deg, #0b1d51 0%, #8c3f8c 35%, #f2a65a 70%, "
                              "#fff3b0 100%)";

TEST_F(WorkbenchTest, AnImportAppliedIsWhatTheNodeShows) {
    // The source is a name, its content and, for images, the row to read. Pasted text has an empty
    // name. The 1000 is the number of pixels an image may have and plays no part for CSS.
    json fit = tool::importGradient({"", fourStops, std::nullopt}, 1000);
    EXPECT_EQ(fit["samples"], tool::importSamples);
    EXPECT_LE(fit["deltaE"]["mean"].get<double>(), 0.1) << "four stops: the node holds them";
    // The fit's settings are a list of name and value pairs, and they are sent back whole and in
    // the same order, as applyGradient requires.
    json state = bench->applyGradient({{"settings", fit["settings"]}});
    // Exported, the node's gradient reads back as the source within the
    // export's bound and the fit's error.
    tool::ExportedGradient css = bench->exportGradient({{"form", "css"}});
    json again = tool::importGradient({"", css.bytes, std::nullopt}, 1000);
    EXPECT_LE(again["deltaE"]["mean"].get<double>(), 0.1);
    for (size_t i = 0; i < fit["settings"].size(); ++i) {
        // Just the names and their order are compared. The values may differ slightly after the
        // trip through CSS, which the colour difference above already bounds.
        EXPECT_EQ(again["settings"][i][0], fit["settings"][i][0]);
    }
    // Every setting went through the panel: its values are the fit's.
    EXPECT_EQ(byId(state, "0x8001")["value"]["text"], fit["settings"][5][1]) << "key0";
    EXPECT_EQ(byId(state, "0x800d")["value"], 1) << "curve0 is linear";
}

TEST_F(WorkbenchTest, RefusedAppliesChangeNothing) {
    json fit = tool::importGradient({"", fourStops, std::nullopt}, 1000);
    json settings = fit["settings"];
    json badLast = settings, shortList = settings, renamed = settings;
    // The pairs before it stay valid. Applying them one by one until the bad one would change the
    // panel, and the comparison with the state before would show it.
    badLast.back()[1] = "wobbly";
    shortList.erase(shortList.size() - 1);
    // The list keeps its length, so this row tests the names and not the count.
    renamed[5][0] = "key9";
    struct Row {
        const char *name;
        json settings;
        int status;
        const char *says;
    } rows[] = {
        {/*name=*/"a bad last value", /*settings=*/badLast, /*status=*/400, /*says=*/"wobbly"},
        {/*name=*/"a pair short", /*settings=*/shortList, /*status=*/400, /*says=*/"pairs"},
        {/*name=*/"a name not the fit's", /*settings=*/renamed, /*status=*/400, /*says=*/"pairs"},
        {/*name=*/"no list", /*settings=*/json("key0=1"), /*status=*/400, /*says=*/"pairs"},
    };
    // The whole list of controls is kept, so a change to a control the import doesn't touch would
    // be seen as well.
    json before = bench->state()["controls"];
    for (const Row &row : rows) {
        auto [status, message] = refusalOf([&] {
            bench->applyGradient({{"settings", row.settings}});
        });
        EXPECT_EQ(status, row.status) << row.name;
        EXPECT_NE(message.find(row.says), std::string::npos) << row.name << ": " << message;
        EXPECT_EQ(bench->state()["controls"], before) << row.name << ": the panel is as it was";
    }
    bench->useNode({{"server", "KvM_MOR2"}});
    // The settings sent are the good ones. They are refused with 409 and not 400 because the
    // request is well formed and it is the node that can't take it.
    EXPECT_EQ(refusalOf([&] {
                  bench->applyGradient({{"settings", settings}});
              }).first,
              409)
        << "an image-ramp node has no colour band";
    EXPECT_EQ(refusalOf([&] { bench->exportGradient({{"form", "css"}}); }).first, 409);
}

TEST(GradientImportTest, SourcesThatAreNoGradientAreRefused) {
    std::string png = fileText(image);
    struct Row {
        const char *name;
        // Name, content and image row. Text of nothing but blanks counts as nothing pasted. A PNG
        // must come with a row: 0.5 is taken by the test after this one, 1.5 is out of range.
        tool::ImportSource source;
        // 1000 in the rows that must fail for another reason. The row with 14 has a valid image
        // and a valid row, so its 413 comes from the size alone.
        uint64_t maxPixels;
        int status;
        const char *says;
    } rows[] = {
        {"nothing pasted", {"", " \n", std::nullopt}, 1000, 400, "paste"},
        {"an unknown colour name",
         {"", "linear-gradient(red, nocolour)", std::nullopt},
         1000,
         400,
         "nocolour"},
        {"a bad .ggr header",
         {"x.ggr", "GIMP Gradiant\nName: x\n1\n", std::nullopt},
         1000,
         400,
         "x.ggr"},
        {"an image without its row", {"c.png", png, std::nullopt}, 1000, 400, "row"},
        {"an image row out of range", {"c.png", png, 1.5}, 1000, 400, "1.5"},
        {"an image larger than the server takes", {"c.png", png, 0.5}, 14, 413, "pixels"},
        {"a colour list nested past the limit",
         {"deep.json", std::string(100000, '[') + std::string(100000, ']'), std::nullopt},
         1000,
         400,
         "nests deeper than 64"},
    };
    for (const Row &row : rows) {
        try {
            tool::importGradient(row.source, row.maxPixels);
            ADD_FAILURE() << row.name << ": taken";
        } catch (const tool::Refusal &refusal) {
            EXPECT_EQ(refusal.status, row.status) << row.name;
            EXPECT_NE(refusal.message.find(row.says), std::string::npos)
                << row.name << ": " << refusal.message;
        }
    }
    try {
        // The settings are left at their defaults, as the unknown form is what must be refused.
        tool::exportGradient(gradient::NodeSettings{}, "svg");
        ADD_FAILURE() << "an unknown export form is taken";
    } catch (const tool::Refusal &refusal) {
        EXPECT_EQ(refusal.status, 400);
    }
}

// Imports at once answer as each does alone.
TEST(GradientImportTest, ImportsAtOnceShareNothing) {
    const tool::ImportSource sources[] = {
        {"", fourStops, std::nullopt},
        {"", "linear-gradient(90deg, red, orange, yellow, green, blue, violet)", std::nullopt},
        {"c.png", fileText(image), 0.5},
    };
    std::vector<json> alone;
    for (const tool::ImportSource &source : sources) {
        // The imports first run one after another. That gives the expected answers, and a refused
        // source throws here, where gtest can report it; leaving a thread's function, the
        // exception would end the program.
        alone.push_back(tool::importGradient(source, 1000));
    }
    // Sized before the threads start, so each one writes to its own element and the vector is not
    // reallocated under them. No lock is needed.
    std::vector<json> together(std::size(sources));
    std::vector<std::thread> threads;
    for (size_t i = 0; i < std::size(sources); ++i) {
        // The index is captured by value because the loop goes on changing it while the thread
        // runs. The rest is captured by reference and outlives the threads, which are joined
        // below.
        threads.emplace_back([&, i] { together[i] = tool::importGradient(sources[i], 1000); });
    }
    for (std::thread &t : threads) {
        t.join();
    }
    for (size_t i = 0; i < std::size(sources); ++i) {
        EXPECT_EQ(together[i], alone[i]) << "source " << i;
    }
    EXPECT_TRUE(alone[2].contains("image")) << "an image answers its size";
}

} // namespace

namespace {

// An environment variable for one test, as it was afterwards.
class EnvironmentVariable {
public:
    EnvironmentVariable(const char *name, const char *value) : name_(name) {
        const char *was = std::getenv(name);
        if (was != nullptr) {
            // The old value is copied before the variable is changed, since the pointer from
            // getenv may not stay valid after that.
            was_ = was;
        }
        // A null value removes the variable, which is not the same as setting it to an empty text.
        value != nullptr ? setenv(name, value, 1) : unsetenv(name);
    }
    // An empty optional means the variable wasn't set before, so it is removed again and not left
    // as an empty text.
    ~EnvironmentVariable() { was_ ? setenv(name_, was_->c_str(), 1) : unsetenv(name_); }

private:
    // The pointer is kept, not the text, so the name must outlive the object. The tests pass
    // literals.
    const char *name_;
    std::optional<std::string> was_;
};

std::string valueOf(const json &state, const std::string &setting) {
    for (const json &c : state["controls"]) {
        // Reading with a default gives an empty text for a control that has no setting, where a
        // plain lookup in a const json needs the key to exist.
        if (c.value("setting", "") == setting) {
            // Meant for settings with a single value. A colour's value is an array of components
            // and has no text of its own.
            return c["value"]["text"];
        }
    }
    ADD_FAILURE() << "no control sets " << setting;
    return "";
}

} // namespace

TEST(KeptSessionTest, IsKeptInTheUsersStateFolder) {
    const struct {
        const char *name;
        const char *state, *home;
        const char *expected; // empty: not kept
    } rows[] = {
        {"the state folder named", "/s", "/h", "/s/morvane-host/workbench-session.zip"},
        {"a relative state folder is ignored", "rel", "/h",
         "/h/.local/state/morvane-host/workbench-session.zip"},
        {"no state folder: under home", nullptr, "/h",
         "/h/.local/state/morvane-host/workbench-session.zip"},
        {"neither: not kept", nullptr, nullptr, ""},
    };
    for (const auto &row : rows) {
        // Both variables are changed inside the loop body, so they are restored at the end of each
        // row and a row with null really runs without them.
        EnvironmentVariable state("XDG_STATE_HOME", row.state);
        EnvironmentVariable home("HOME", row.home);
        EXPECT_EQ(tool::Workbench::keptPath().string(), row.expected) << row.name;
    }
}

TEST_F(WorkbenchTest, UndoAndRedoWalkEveryChangeAndTheSessionIsKept) {
    // Absolute, because a relative state folder is ignored. It lies beside the workbench's folder
    // and not inside it, so emptying that one doesn't remove the kept session.
    const fs::path state = fs::absolute("work-workbench-state");
    // Clears what a run that stopped at an assertion may have left, as the removal at the end is
    // then skipped.
    fs::remove_all(state);
    EnvironmentVariable kept("XDG_STATE_HOME", state.c_str());
    json key = byId(bench->state(), "0x8002");
    EXPECT_EQ(refusalOf([&] { bench->undo(); }).first, 409) << "nothing to undo at the start";
    bench->set({{"id", key["hex"]}, {"value", "0.5"}}, std::nullopt);
    // record closes a change: it makes the set one step for undo and writes the session to the
    // kept path, where the file is looked for below.
    bench->record();
    json answer = bench->applyPreset({{"name", "viridis"}});
    bench->record();
    EXPECT_EQ(answer["opened"], "preset viridis");
    const std::string preset = valueOf(bench->state(), "key1");
    // If the preset gave key1 the value 0.5 too, undoing it would show no difference in the first
    // row.
    EXPECT_NE(preset, "0.5");
    ASSERT_TRUE(fs::is_regular_file(tool::Workbench::keptPath()));

    // The rows run in order along one history. key1 starts at 0.75, goes to 0.5 by the set and
    // then to the preset's value. Two undos lead back to 0.5 and 0.75, one redo to 0.5, and the
    // reset to 0.75 again.
    const struct {
        const char *name;
        std::function<json()> step;
        std::string key1;
    } rows[] = {
        {"undo the preset", [&] { return bench->undo(); }, "0.5"},
        {"undo the set", [&] { return bench->undo(); }, "0.75"},
        {"redo the set", [&] { return bench->redo(); }, "0.5"},
        {"reset", [&] { return bench->reset(); }, "0.75"},
    };
    for (const auto &row : rows) {
        json now = row.step();
        EXPECT_EQ(valueOf(now, "key1"), row.key1) << row.name;
    }
    // The reset is recorded as a change of its own. The preset was still there to be redone until
    // now, and this drops it.
    bench->record();
    EXPECT_EQ(refusalOf([&] { bench->redo(); }).first, 409) << "a new change ends the redo";

    // The next serve restores what was kept last.
    bench->set({{"id", key["hex"]}, {"value", "0.625"}}, std::nullopt);
    bench->record();
    bench->stop();
    tool::ServeOptions options;
    options.module = fs::absolute(MORVANE_MODULE_FROM_TESTS).string();
    options.kept = tool::ServeOptions::Kept::Restore;
    // begin isn't used here because it asks for a named node and doesn't request a restore. The
    // old workbench was stopped above, before this one starts.
    bench = std::make_unique<tool::Workbench>(options, fs::absolute(folder));
    common::Failure failure = bench->start();
    ASSERT_FALSE(failure) << *failure;
    EXPECT_EQ(valueOf(bench->state(), "key1"), "0.625");
    fs::remove_all(state);
}

TEST_F(WorkbenchTest, PresetsAreTheShippedOnesAndNeedColourBands) {
    json names = bench->state()["presets"];
    // The count includes every entry of the presets folder, so a file there that isn't offered as
    // a preset makes this fail.
    EXPECT_EQ(names.size(), size_t(std::distance(fs::directory_iterator(MORVANE_PRESETS),
                                                 fs::directory_iterator())));
    EXPECT_EQ(refusalOf([&] { bench->applyPreset({{"name", "nosuch"}}); }).first, 400);
    begin("Morvane2", {});
    EXPECT_EQ(refusalOf([&] {
                  // A name taken from the list itself, so the 409 is due to the node and not to an
                  // unknown name, which is answered with 400.
                  bench->applyPreset({{"name", names[0]}});
              }).first,
              409)
        << "Morvane2 has no colour bands";
}

// ---- Hostile archives, applies, texts and framing ---------------------------

TEST_F(WorkbenchTest, RefusedAppliesKeepEveryDigit) {
    json fit = tool::importGradient({"", fourStops, std::nullopt}, 1000);
    json precise = fit["settings"];
    // As a float this would come back as 0.12345679, so a refused apply that put the old values
    // back through floats would show in the comparison below.
    precise[5][1] = "0.1234567890123"; // key0, finer than a float
    precise[0][1] = "0.1234567890123,0.2,0.3";
    bench->applyGradient({{"settings", precise}});
    // Read after the precise values were applied, because those are what the refused apply has to
    // leave standing.
    json before = bench->state()["controls"];
    json bad = precise;
    bad.back()[1] = "wobbly";
    EXPECT_EQ(refusalOf([&] { bench->applyGradient({{"settings", bad}}); }).first, 400);
    EXPECT_EQ(bench->state()["controls"], before);
}

TEST_F(WorkbenchTest, ArchivesAreOpenedAsTheyAre) {
    std::string zip = bench->saveScene({{"form", "text"}});
    std::vector<tool::ArchiveEntry> entries;
    ASSERT_FALSE(tool::readZip(zip, 1 << 20, entries));
    ASSERT_EQ(entries.size(), 1u);
    std::string scene = entries[0].bytes;
    // Makes the session differ from the scene saved above. From here on KvM_MOR2 in the list of
    // nodes tells the session from the uploaded scene.
    bench->useNode({{"server", "KvM_MOR2"}});
    ASSERT_NE(bench->state()["nodes"].dump().find("KvM_MOR2"), std::string::npos);
    // Refused, a scene under the backup's name leaves the session as it was.
    const std::string outside = "MorvaneScene {\n  Node {\n    Type \"KvM_MOR2\"\n    Image {\n"
                                "      = \"" +
                                std::string(image) + "\"\n    }\n  }\n}\n";
    // The refused upload has the name the server gives its own backup. If it took the backup's
    // place, the session couldn't be brought back with its two nodes.
    EXPECT_EQ(refusalOf([&] {
                  bench->openScene(tool::writeZip({{"before-open.scene", outside}}));
              }).first,
              400);
    EXPECT_EQ(bench->state()["nodes"].size(), 2u) << bench->state()["nodes"];
    struct Row {
        const char *name;
        std::vector<tool::ArchiveEntry> entries;
        int status;
        const char *says; // in the refusal, or (opened) what the state has not
    };
    // The first row opens and replaces the session, and the refused rows follow it. They pair
    // names that can't exist together on disk, such as a file a and a file a/b.scene, or give one
    // name twice.
    const Row rows[] = {
        {"a scene named as the server's own backup", {{"before-open.scene", scene}}, 0, "KvM_MOR2"},
        {"a file where a folder must be", {{"a", "x"}, {"a/b.scene", scene}}, 400, "a/b.scene"},
        {"a folder where a file must be", {{"a/b.png", "x"}, {"a", scene}}, 400, "entry a "},
        {"a name given twice", {{"b.png", "x"}, {"b.png", "y"}}, 400, "b.png"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        json state;
        auto [status, message] =
            refusalOf([&] { state = bench->openScene(tool::writeZip(row.entries)); });
        EXPECT_EQ(status, row.status) << message;
        if (status == 0) {
            // Opening the server's backup instead of the uploaded entry would bring back the
            // session with KvM_MOR2.
            EXPECT_EQ(state["nodes"].dump().find(row.says), std::string::npos)
                << "the session before: " << state["nodes"];
        } else {
            EXPECT_NE(message.find(row.says), std::string::npos) << message;
        }
    }
}

// A "." or ".." in the temporary folder's path takes nothing from the
// archives that name their own images.
TEST_F(WorkbenchTest, ArchivesWithImagesOpenWhereverTheFolderIs) {
    begin("Morvane2", {image});
    std::string zip = bench->saveScene({{"form", "text"}});
    bench->stop(); // one stand-in host at a time
    for (const char *spelling : {"/./one/", "/sub/../two/"}) {
        SCOPED_TRACE(spelling);
        // The folder sub has to exist for a path through sub/.. to resolve.
        fs::create_directories(folder / "sub");
        tool::ServeOptions options;
        options.module = fs::absolute(MORVANE_MODULE_FROM_TESTS).string();
        options.request.node = "Morvane";
        // Joined as text on purpose: each spelling starts with a slash, and the path operator
        // would treat it as absolute and drop the folder before it.
        fs::path spelled = fs::absolute(folder).string() + spelling + "private";
        fs::create_directories(spelled);
        tool::Workbench other(options, spelled);
        ASSERT_FALSE(other.start());
        json state;
        auto [status, message] = refusalOf([&] { state = other.openScene(zip); });
        EXPECT_EQ(status, 0) << message;
        // Stopped before the next round starts another host.
        other.stop();
    }
}

TEST(LimitsTest, EchoesAreWholeCharacters) {
    const std::string e = "\xc3\xa9"; // é
    std::string many;
    for (int i = 0; i < 30; ++i) {
        many += e;
    }
    struct Row {
        const char *name;
        std::string text;
        std::string echo;
    };
    // An echo is at most 40 bytes. 41 letters become 37 and three dots. The 30 two-byte characters
    // take 60 bytes, and byte 37 would split the nineteenth, so the cut falls back to 36. A byte
    // that isn't part of a valid character is replaced by U+FFFD, so the three bytes of the
    // surrogate give three of them.
    const Row rows[] = {
        {"short", "abc", "abc"},
        {"forty bytes", std::string(40, 'a'), std::string(40, 'a')},
        {"cut", std::string(41, 'a'), std::string(37, 'a') + "..."},
        {"cut before a character", many, many.substr(0, 36) + "..."},
        {"not UTF-8", "a\xff", "a\xef\xbf\xbd"},
        {"a character cut off", "a\xc3", "a\xef\xbf\xbd"},
        {"a surrogate", "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(tool::shortEcho(row.text), row.echo);
        EXPECT_TRUE(tool::validUtf8(tool::shortEcho(row.text)));
    }
    EXPECT_FALSE(tool::validUtf8("\xc0\xaf")) << "an overlong '/'";
    EXPECT_TRUE(tool::validUtf8("\xf0\x9f\x8e\xa8"));
}

TEST(GradientImportTest, TextThatIsNotUtf8IsRefused) {
    auto [status, message] = [] {
        try {
            // The space after \xff ends the escape. Without it the b of blue would be read as
            // another hex digit.
            tool::importGradient({"a.css", "linear-gradient(red, \xff blue)", std::nullopt}, 1000);
        } catch (const tool::Refusal &refusal) {
            return std::make_pair(refusal.status, refusal.message);
        }
        return std::make_pair(0, std::string());
    }();
    EXPECT_EQ(status, 400);
    EXPECT_NE(message.find("UTF-8"), std::string::npos) << message;
}

TEST(LimitsTest, HeadLinesAreBoundedAsTheLibraryReadsThem) {
    tool::Gate gate;
    gate.port = 8642;
    const std::string host = "Host: localhost:8642\r\n";
    // A request line of exactly n bytes, its CRLF counted.
    auto requestLine = [](size_t n) {
        // The fixed parts are "GET /?" with 6 bytes and " HTTP/1.1" with its CRLF, 11 bytes, so n
        // - 17 letters fill the line to n. n must be at least 17, or the unsigned subtraction
        // wraps.
        return "GET /?" + std::string(n - 17, 'a') + " HTTP/1.1\r\n";
    };
    // "X: " and the CRLF take 5 bytes, the rest is filled.
    auto fieldLine = [](size_t n) { return "X: " + std::string(n - 5, 'x') + "\r\n"; };
    struct Row {
        const char *name;
        std::string head;
        int status;
    };
    // Read from the gate's defaults, so the rows stay at the edge if the limit changes. One byte
    // more gives 414 for the request line and 431 for a header line.
    const size_t most = gate.limits.lineBytes;
    const Row rows[] = {
        {"the longest request line", requestLine(most) + host + "\r\n", 0},
        {"a request line a byte longer", requestLine(most + 1) + host + "\r\n", 414},
        {"the longest header line", "GET / HTTP/1.1\r\n" + host + fieldLine(most) + "\r\n", 0},
        {"a header line a byte longer", "GET / HTTP/1.1\r\n" + host + fieldLine(most + 1) + "\r\n",
         431},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        tool::Verdict verdict = tool::judgeHead(row.head, gate);
        EXPECT_EQ(verdict.status, row.status) << verdict.message;
    }
}

TEST(LimitsTest, ChunkedFramingIsReadStrictly) {
    using V = tool::ChunkFraming::Verdict;
    struct Row {
        const char *name;
        std::string body;
        V verdict;
    };
    // Sizes are hexadecimal and the bound is 1000 bytes: 3e9 is 1001, and two chunks of 200 are
    // 512 + 512 = 1024. The row with 17 digits has the value 1 and is still malformed, so the
    // digits are limited in number as well as in value.
    const Row rows[] = {
        {"sound", "4\r\nabcd\r\n0\r\n\r\n", V::Within},
        {"an extension and a trailer", "4;x=y\r\nabcd\r\n0\r\nX: y\r\n\r\n", V::Within},
        {"upper-case digits", "A\r\n0123456789\r\n0\r\n\r\n", V::Within},
        {"a 0x prefix", "0x100000\r\n", V::Malformed},
        {"a leading blank", " 100000\r\n", V::Malformed},
        {"a tab before the line end", "4\t\r\nabcd\r\n", V::Malformed},
        {"no digits", ";x\r\n", V::Malformed},
        {"a bare LF", "4\nabcd\r\n", V::Malformed},
        {"no CRLF after the bytes", "4\r\nabcdX\r\n", V::Malformed},
        {"a chunk past the bound", "3e9\r\n", V::TooLarge},
        {"chunks past the bound together", "200\r\n" + std::string(512, 'x') + "\r\n200\r\n",
         V::TooLarge},
        {"17 digits", "00000000000000001\r\n", V::Malformed},
        {"a size line without end", "4;" + std::string(2000, 'x'), V::Malformed},
        {"an endless trailer", "0\r\n" + std::string(20000, 'x'), V::TooLarge},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A ChunkFraming remembers where it is between calls, so the two ways of feeding the body
        // need a reader each.
        tool::ChunkFraming whole, bytewise;
        EXPECT_EQ(whole.pass(row.body.data(), row.body.size(), 1000), row.verdict);
        // The same, however the reads cut it.
        V seen = V::Within;
        // Stops at the first verdict other than Within, so the one that decided isn't overwritten
        // by a later byte.
        for (size_t i = 0; i < row.body.size() && seen == V::Within; ++i) {
            seen = bytewise.pass(row.body.data() + i, 1, 1000);
        }
        EXPECT_EQ(seen, row.verdict);
    }
}
