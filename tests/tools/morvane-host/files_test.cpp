// morvane-host's files, as someone trying to break it would use them: every
// output written whole or not at all, every bad input refused with one line,
// and nothing on disk lost, changed or followed that should not be.
#include "common/filewrite.h"
#include "common/progress.h"
#include "tests/support/runtool.h"
#include "tests/support/stripes.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#endif

namespace {

namespace fs = std::filesystem;

// Rows make their files in files/.
const char *const folder = "files";

using testsupport::ToolRun;

// Names in this file are UTF-8 on every system. On Windows a path made straight from a std::string
// would be read in the system's code page, and the non-ASCII rows would look for a different file.
fs::path at(const std::string &utf8) {
    return fs::u8path(utf8);
}

// Binary mode keeps line ends as they are on disk. A file that does not exist gives an empty
// string and no error, so a test that compares two results should also know that they are not
// empty.
std::string slurp(const std::string &path) {
    std::ifstream in(at(path), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Replaces what the file held, and the stream closes at the end of the statement, so the bytes are
// on disk before the tool starts. Writing through a symbolic link changes its target.
void put(const std::string &path, const std::string &bytes) {
    std::ofstream(at(path), std::ios::binary) << bytes;
}

// Runs the tool (or a copy of it) on the words of a command line;
// stdoutTo sends standard output to that file.
ToolRun runTool(const std::string &args, const char *stdoutTo = nullptr,
                const std::string &tool = MORVANE_TOOL_FROM_TESTS) {
    testsupport::RunOptions options;
    // An empty name leaves standard output captured in ToolRun::out, which most checks read. With
    // a name, the output goes to that file or device.
    options.outputFile = stdoutTo != nullptr ? stdoutTo : "";
    return testsupport::runTool(tool, testsupport::shellWords(args), options);
}

// Accepts the text form only: it must begin with the scene header and hold a node of type
// KvM_MORV. The bytes must start with the header, so a scene with other output printed before it
// does not pass.
bool isScene(const std::string &bytes) {
    return bytes.rfind("MorvaneScene {", 0) == 0 && bytes.find("Type \"KvM_MORV\"") != bytes.npos;
}

// Reads only the image's header and compares its size. Pixels are not decoded, so the check is on
// kind and dimensions, not on content.
bool isPng(const std::string &bytes, int width, int height) {
    int w = 0, h = 0, channels = 0;
    return stbi_info_from_memory(reinterpret_cast<const stbi_uc *>(bytes.data()), int(bytes.size()),
                                 &w, &h, &channels) != 0 &&
           w == width && h == height;
}

// A PNG whose header claims a size its data does not have: enough for the
// size check, which comes before decoding.
void writeClaimedSize(const std::string &path, uint32_t width, uint32_t height) {
    writeStripes(path);
    std::string png = slurp(path);
    // In a PNG the width and height follow the 8-byte signature, the chunk's length and its name,
    // so they start at bytes 16 and 20. They are stored highest byte first: 17000 is 0x4268 and
    // gives 00 00 42 68. The chunk's checksum is left as it was.
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = char(width >> (24 - 8 * i));
        png[20 + i] = char(height >> (24 - 8 * i));
    }
    put(path, png);
}

// A scene of one image-ramp node showing the image, its reference relative
// to the scene's folder.
std::string imageScene(const std::string &image) {
    // The name is pasted into the scene text unchanged, once for the scene's image and once for
    // the node's. Escapes such as \xFF therefore reach the scene's reader as written, and a quote
    // in the name would end the string early.
    return "MorvaneScene {\n  SceneImage {\n    = \"" + image +
           "\"\n  }\n  Node {\n    Type \"KvM_MOR2\"\n    Image {\n      = \"" + image +
           "\"\n    }\n  }\n}\n";
}

#ifndef _WIN32
// A reference of exactly 1023 bytes, the most the host's 1024-byte buffer
// holds, to an image file in the scenes' folder.
std::string longestImageReference() {
    std::string reference;
    // A single file name may be at most 255 bytes on common file systems, so the length is spread
    // over folders. Four times 201 makes 804 bytes, and the last name takes the remaining 219.
    for (int i = 0; i < 4; ++i) {
        reference += std::string(200, 'd') + "/";
    }
    fs::create_directories(std::string(folder) + "/" + reference);
    reference += std::string(1023 - reference.size(), 'p');
    writeStripes(std::string(folder) + "/" + reference);
    // Returned without the leading folder, as scene references are relative to the scene. The row
    // that uses it adds ".png", making 1027 bytes: cut at 1023, that would name this existing
    // file, and the wrong image would load quietly.
    return reference;
}

// The file named after setUp makes a node; tests skip the row where the
// system does not let them.
bool makeNode(const std::string &path, mode_t mode, dev_t device = 0) {
    // An ordinary user may make FIFOs and sockets on Linux but not device nodes, so the device row
    // is usually skipped unless the tests run with more rights. The device number only matters for
    // device nodes.
    return mknod(path.c_str(), mode, device) == 0;
}
#endif

void makeReadOnly(const std::string &path) {
    // Takes away write permission only. Reading stays possible, as the rows still compare the
    // file's bytes afterwards.
    fs::permissions(at(path),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
}

// Removes the folder whatever a row left in it, read-only files included.
void clear(const char *path) {
    std::error_code ignored;
    if (fs::exists(path, ignored)) {
        for (const fs::directory_entry &entry : fs::recursive_directory_iterator(path, ignored)) {
            // Changing permissions follows links. Without this test, a link left by a row, such as
            // the one to /proc/self/fd/1, would have its target's permissions changed.
            if (!entry.is_symlink(ignored)) {
                // Write permission has to come back first: Windows will not delete a read-only
                // file, and elsewhere a folder without it does not let its entries go.
                fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
            }
        }
    }
    fs::remove_all(path, ignored);
}

// Lists whatever a finished or refused write should have cleaned up, in subfolders too. runCases
// expects the list to be empty after each row.
std::vector<std::string> temporariesIn(const char *path) {
    std::vector<std::string> found;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(path)) {
        std::string name = entry.path().filename().u8string();
        // Looks for the prefix the writer gives its temporary files and also for ".part" anywhere
        // in a name. A row that plants such a name itself has to remove it in its own check.
        if (name.rfind(common::temporaryFilePrefix, 0) == 0 || name.find(".part") != name.npos) {
            found.push_back(entry.path().u8string());
        }
    }
    return found;
}

// One row of a table for runCases: files are made, the command is run, then its status, stderr and
// effects are checked. name and err are plain pointers, so they must point at literals or at
// strings that outlive the table, as scene.c_str() does.
struct Case {
    const char *name;
    // Makes the row's files; false skips the row on this system.
    std::function<bool()> setUp;
    std::string args;
    // Every run of the row must end with this status, also when several are started at once.
    int status;
    const char *err; // a fragment of stderr; "" for none
    // Checks what the runs left on disk and printed.
    std::function<void(const ToolRun &)> left;
    // Null captures standard output for the row's check; the rows for a full disk send it to
    // /dev/full instead.
    const char *stdoutTo = nullptr;
    // With more than one, the runs share the path they write, and all of them must succeed. The
    // row's check is then made once for each run.
    int runs = 1; // started at once
};

// For rows that need no files. It returns true because false would skip the row.
bool nothing() {
    return true;
}

// For rows where the status and stderr say all there is to check.
void anything(const ToolRun &) {}

// Neither a scene nor a picture by its content, so under a scene's name it may be replaced without
// --force. Finding exactly these bytes later proves that a refused command left the file alone.
const std::string oldBytes = "the old file\n";

// Progress is shown at once, not after a second: a row need not outlast it
// to show progress on a terminal, or that a pipe gets none.
void showProgressAtOnce() {
#ifdef _WIN32
    _putenv_s("MORVANE_PROGRESS_AFTER", "0");
#else
    // The tools started later inherit this process's environment, which is how the setting reaches
    // them. The last argument makes it replace a value the caller had set.
    setenv("MORVANE_PROGRESS_AFTER", "0", 1);
#endif
}

class ToolFilesTest : public ::testing::Test {
protected:
    // Done once, before any test starts its threads, as changing the environment while other
    // threads read it is undefined.
    static void SetUpTestSuite() { showProgressAtOnce(); }

    // Takes each row through a fresh folder: set up, start the runs, wait for all of them, then
    // check. The folder is emptied before a row and not after it, so nothing one row leaves can
    // decide the result of the next.
    void runCases(const std::vector<Case> &cases) {
        for (const Case &row : cases) {
            SCOPED_TRACE(row.name);
            clear(folder);
            // A tool that took "-" for a file name would leave such a file in the working folder.
            // It is removed here so that a row checking for it sees only its own run.
            clear("-");
            fs::create_directory(folder);
            // Runs after the folder exists, since most rows put their files there.
            if (!row.setUp()) {
                std::printf("(%s: not possible on this system, skipped)\n", row.name);
                continue;
            }
            // Sized before the threads start. Each thread writes its own element and the vector
            // never grows, so no lock is needed.
            std::vector<ToolRun> results(size_t(row.runs));
            std::vector<std::thread> started;
            for (int i = 0; i < row.runs; ++i) {
                // The counter is captured by value because the loop changes it while threads are
                // already running. The other captures are references, which hold because all
                // threads are joined before row and results go away.
                started.emplace_back(
                    [&, i]() { results[size_t(i)] = runTool(row.args, row.stdoutTo); });
            }
            for (std::thread &run : started) {
                run.join();
            }
            for (const ToolRun &result : results) {
                EXPECT_EQ(result.status, row.status) << result.how() << ": " << result.err;
                // An empty fragment asks for an empty stderr, not for any stderr. So every
                // successful row written this way also proves that no warning or progress was
                // printed.
                if (*row.err == '\0') {
                    EXPECT_EQ(result.err, "");
                } else {
                    EXPECT_NE(result.err.find(row.err), std::string::npos) << result.err;
                    // The first line end must be the last character. "bad\n" has it at 3 with size
                    // 4 and passes; "bad\nmore\n" has it at 3 with size 9 and fails, as does text
                    // without a line end.
                    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1)
                        << "one line: " << result.err;
                }
                row.left(result);
            }
            // Checked after every row, whether the command succeeded or was refused.
            EXPECT_EQ(temporariesIn(folder), std::vector<std::string>());
        }
        clear(folder);
    }
};

TEST_F(ToolFilesTest, OutputsAreWrittenWholeOrNotAtAll) {
    const std::string scene = std::string(folder) + "/a.scene";
    const std::string picture = std::string(folder) + "/a.png";
    const std::string victim = std::string(folder) + "/victim";
    // The small functions here hold references to the paths above. That works because runCases
    // finishes inside this test, while the paths still exist.
    auto oldScene = [&]() {
        put(scene, oldBytes);
        return true;
    };
    auto sceneIsNew = [&](const ToolRun &) { EXPECT_TRUE(isScene(slurp(scene))) << slurp(scene); };
    auto sceneIsOld = [&](const ToolRun &) { EXPECT_EQ(slurp(scene), oldBytes); };
    std::vector<Case> cases = {
        {"a new scene", nothing, "save --out " + scene, 0, "", sceneIsNew},
        {"replacing a scene", oldScene, "save --out " + scene, 0, "", sceneIsNew},
        {"replacing a picture",
         [&]() {
             // The old bytes are not a picture, but the name is one a picture may have, so no
             // --force is needed.
             put(picture, oldBytes);
             return true;
         },
         "render --size 4x2 --out " + picture, 0, "",
         [&](const ToolRun &) { EXPECT_TRUE(isPng(slurp(picture), 4, 2)); }},
        {"a scene to standard output", nothing, "save --out -", 0, "",
         [&](const ToolRun &run) {
             EXPECT_TRUE(isScene(run.out)) << run.out;
             EXPECT_FALSE(fs::exists("-"));
         }},
        {"a picture to standard output, in binary", nothing, "render --size 4x2 --out -", 0, "",
         [&](const ToolRun &run) {
             // Line ends must pass unchanged: the PNG signature itself contains them, and output
             // in text mode on Windows would add a \r and spoil it.
             EXPECT_TRUE(isPng(run.out, 4, 2));
             EXPECT_FALSE(fs::exists("-"));
         }},
        {"a folder", [&]() { return fs::create_directory(scene); }, "save --out " + scene, 1,
         scene.c_str(),
         [&](const ToolRun &) {
             EXPECT_TRUE(fs::is_directory(scene));
             // The folder must also be empty, as a temporary file made inside it would show that
             // the path was treated as a place to write into.
             EXPECT_TRUE(fs::is_empty(scene));
         }},
        {"a read-only file",
         [&]() {
             put(scene, oldBytes);
             // Has to follow put, which could not write the file once it is read-only.
             makeReadOnly(scene);
             return true;
         },
         "save --out " + scene, 1, "read-only", sceneIsOld},
        {"a missing folder", nothing, "save --out " + std::string(folder) + "/none/a.scene", 1,
         "files/none/a.scene",
         [&](const ToolRun &) { EXPECT_FALSE(fs::exists(std::string(folder) + "/none")); }},
        {"a name too long", nothing,
         "save --out " + std::string(folder) + "/" + std::string(300, 'n') + ".scene", 1,
         "cannot write files/nnn", anything},
        {"a non-ASCII name", nothing,
         "save --out " + std::string(folder) + "/sc\xC3\xA8ne-\xCF\x89.scene", 0, "",
         [&](const ToolRun &) {
             EXPECT_TRUE(isScene(slurp(std::string(folder) + "/sc\xC3\xA8ne-\xCF\x89.scene")));
         }},
        // Forced: the first save done makes a scene the others may not replace otherwise.
        {"saves at once to one path", oldScene, "save --force --set key0=0.3 --out " + scene, 0, "",
         sceneIsNew, nullptr, 4},
#ifndef _WIN32
        {"the longest name", nothing,
         "save --out " + std::string(folder) + "/" + std::string(255, 'n'), 0, "",
         [&](const ToolRun &) {
             // At 255 bytes the name is as long as common file systems allow. A temporary file
             // named by adding something to it could not be created, so the save would fail.
             EXPECT_TRUE(isScene(slurp(std::string(folder) + "/" + std::string(255, 'n'))));
         }},
        {"a symbolic link stays a link",
         [&]() {
             put(victim, oldBytes);
             // The link's target is relative and is looked up from the link's own folder, so
             // "victim" means files/victim and not a file in the working folder.
             fs::create_symlink("victim", scene);
             return true;
         },
         "save --out " + scene, 0, "",
         [&](const ToolRun &) {
             // Both halves matter: a writer that renamed its new file over the path would replace
             // the link and leave the target with its old bytes.
             EXPECT_TRUE(fs::is_symlink(scene));
             EXPECT_TRUE(isScene(slurp(victim)));
         }},
        {"a link to a file not there yet",
         [&]() {
             // The target does not exist here, so the save has to create it through the link and
             // not put a plain file in the link's place.
             fs::create_symlink("victim", scene);
             return true;
         },
         "save --out " + scene, 0, "",
         [&](const ToolRun &) {
             EXPECT_TRUE(fs::is_symlink(scene));
             EXPECT_TRUE(isScene(slurp(victim)));
         }},
        {"a link planted where a temporary file once went",
         [&]() {
             put(victim, oldBytes);
             // If the writer opened this name for its temporary file, it would follow the link and
             // overwrite victim. The check therefore looks at victim's bytes as well as at the
             // link.
             fs::create_symlink("victim", scene + ".part");
             return true;
         },
         "save --out " + scene, 0, "",
         [&](const ToolRun &) {
             EXPECT_EQ(slurp(victim), oldBytes);
             EXPECT_TRUE(fs::is_symlink(scene + ".part"));
             // The link has done its work; left in place, its name would count as a leftover
             // temporary in runCases.
             fs::remove(scene + ".part");
         }},
        {"a link to a read-only file",
         [&]() {
             put(victim, oldBytes);
             // The read-only file is the target, not the link, so the refusal depends on the tool
             // looking at what the link leads to.
             makeReadOnly(victim);
             fs::create_symlink("victim", scene);
             return true;
         },
         "save --out " + scene, 1, "read-only",
         [&](const ToolRun &) {
             EXPECT_TRUE(fs::is_symlink(scene));
             EXPECT_EQ(slurp(victim), oldBytes);
         }},
        {"a device", [&]() { return makeNode(scene, S_IFCHR | 0666, makedev(1, 3)); },
         "save --out " + scene, 1, "not a regular file",
         [&](const ToolRun &) { EXPECT_TRUE(fs::is_character_file(scene)); }},
        {"a FIFO", [&]() { return makeNode(scene, S_IFIFO | 0666); }, "save --out " + scene, 1,
         "not a regular file", [&](const ToolRun &) { EXPECT_TRUE(fs::is_fifo(scene)); }},
        {"a socket", [&]() { return makeNode(scene, S_IFSOCK | 0666); }, "save --out " + scene, 1,
         "not a regular file", [&](const ToolRun &) { EXPECT_TRUE(fs::is_socket(scene)); }},
        // As /dev/stdout is, made here so that a fault cannot break the system's.
        {"a link to standard output stays a link",
         [&]() {
             // self is resolved by the process that opens the path, so inside the tool this is the
             // tool's own standard output, and the scene must arrive in run.out.
             fs::create_symlink("/proc/self/fd/1", scene);
             return true;
         },
         "save --out " + scene, 0, "",
         [&](const ToolRun &run) {
             EXPECT_TRUE(fs::is_symlink(scene));
             EXPECT_TRUE(isScene(run.out)) << "the file standard output went to";
         }},
        {"a full disk", nothing, "render --size 4x2 --out -", 1, "No space left on device",
         anything, "/dev/full"},
#endif
        {"a scene under a picture's name",
         [&]() {
             put(picture, oldBytes);
             return true;
         },
         "save --out " + picture, 2, "not a scene",
         [&](const ToolRun &) { EXPECT_EQ(slurp(picture), oldBytes); }},
        {"a scene under a module's name", nothing,
         "save --out " + std::string(folder) + "/KV_Morvane_Node.p", 2, "--force",
         [&](const ToolRun &) {
             // No file is there beforehand, so the refusal comes from the name alone and must not
             // leave an empty file behind.
             EXPECT_FALSE(fs::exists(std::string(folder) + "/KV_Morvane_Node.p"));
         }},
        {"a scene under a picture's name, forced",
         [&]() {
             put(picture, oldBytes);
             return true;
         },
         "save --force --out " + picture, 0, "",
         [&](const ToolRun &) { EXPECT_TRUE(isScene(slurp(picture))); }},
        // Warnings and progress: none with -q, and no progress on a pipe.
        {"-q silences warnings", nothing, "eval -q --connect \"Key 1=-1\" 0.5", 0, "", anything},
        {"no progress on a pipe", nothing, "render --threads 1 --size 64x64 --out " + picture, 0,
         "", anything},
        {"a picture under a scene's name", oldScene, "render --size 4x2 --out " + scene, 2,
         "unknown picture type", sceneIsOld},
        {"a picture under a scene's name, forced, as PNG", oldScene,
         "render --force --size 4x2 --out " + scene, 0, "",
         [&](const ToolRun &) { EXPECT_TRUE(isPng(slurp(scene), 4, 2)); }},
    };
    runCases(cases);
}

// One rule for every command that writes a file: nothing goes over a file of
// another kind, under another kind's name, or over a scene --scene does not
// name, unless --force.
TEST_F(ToolFilesTest, EveryOutputKeepsFilesOfAnotherKind) {
    const std::string dir = std::string(folder) + "/";
    const std::string scene = dir + "a.scene", other = dir + "b.scene", picture = dir + "a.png";
    const std::string css = " \"linear-gradient(#0b1d51, #f2a65a)\"";
    // Filled by a row's setUp and read by its check after the run. Rows run one after another, so
    // one pair of strings is enough for the whole table.
    std::string sceneBytes, pictureBytes;
    // Each row's files are made afresh; what was there is kept to compare.
    auto making = [&](std::vector<std::pair<std::string, bool>> files) {
        // The list is captured by value because this function is called much later, when the
        // parameter it came from is gone. The references reach the two strings of the test.
        return [&, files]() {
            for (const auto &[path, isSceneFile] : files) {
                if (isSceneFile) {
                    // --force lets the scene be made under a picture's name too, as s.png needs.
                    EXPECT_EQ(runTool("save --force --out " + path).status, 0);
                } else {
                    writeStripes(path);
                }
            }
            // Only a.scene and a.png are read here. If a row did not make one of them, its string
            // becomes empty; rows with other names read their own file afterwards.
            sceneBytes = slurp(scene);
            pictureBytes = slurp(picture);
            return true;
        };
    };
    auto kept = [&](const std::string &path, const std::string *bytes) {
        // The bytes come through a pointer because the table is built before any setUp has run. A
        // copy made at that time would be empty.
        return [&, path, bytes](const ToolRun &) {
            EXPECT_EQ(slurp(path), *bytes) << path;
            // A missing file also reads as empty, so without this a file that was never made would
            // count as kept.
            EXPECT_FALSE(bytes->empty()) << path;
        };
    };
    auto none = [&](const std::string &path) {
        // The path is captured by value, since several rows pass a temporary string.
        return [path](const ToolRun &) { EXPECT_FALSE(fs::exists(path)) << path; };
    };
    auto becomes = [&](const std::string &path, std::function<bool(const std::string &)> is) {
        return [path, is](const ToolRun &) { EXPECT_TRUE(is(slurp(path))) << path; };
    };
    auto aScene = [](const std::string &bytes) { return isScene(bytes); };
    // Only the signature is compared, as the pictures in this table differ in size; isPng would
    // need the width and height of each.
    auto aPng = [](const std::string &bytes) { return bytes.rfind("\x89PNG", 0) == 0; };
    auto aGgr = [](const std::string &bytes) { return bytes.rfind("GIMP Gradient", 0) == 0; };
    // A scene's bytes under a picture's name, and a picture's under none.
    const std::string scenePng = dir + "s.png", bare = dir + "bare";
    auto sceneAsPicture = [&]() {
        making({{scenePng, true}})();
        // Comes after making, which has just set the string from a.scene, a file this row does not
        // have.
        sceneBytes = slurp(scenePng);
        return true;
    };
    auto pictureBare = [&]() {
        making({{bare, false}})();
        // As for the scene above: the call before it read a.png, which does not exist here, so the
        // bytes must be taken again from the file really made.
        pictureBytes = slurp(bare);
        return true;
    };
    std::vector<Case> cases = {
        // fit --out
        {"fit over a picture's name", making({{picture, false}}), "fit" + css + " --out " + picture,
         2, "the name is for a picture, not a scene", kept(picture, &pictureBytes)},
        {"fit over a picture of no extension", pictureBare, "fit" + css + " --out " + bare, 2,
         "the file there is a picture", kept(bare, &pictureBytes)},
        {"fit over a scene --scene does not name", making({{scene, true}}),
         "fit" + css + " --out " + scene, 2, "give --scene \"files/a.scene\"",
         kept(scene, &sceneBytes)},
        {"fit over another scene than --scene's", making({{scene, true}, {other, true}}),
         "fit" + css + " --scene " + other + " --out " + scene, 2, "--force to replace it",
         kept(scene, &sceneBytes)},
        {"fit into the scene --scene names", making({{scene, true}}),
         "fit" + css + " --scene " + scene + " --out " + scene, 0, "", becomes(scene, aScene)},
        {"fit over a scene, forced", making({{scene, true}}),
         "fit" + css + " --force --out " + scene, 0, "", becomes(scene, aScene)},
        {"fit over a picture's name, forced", making({{picture, false}}),
         "fit" + css + " --force --out " + picture, 0, "", becomes(picture, aScene)},
        // fit --picture
        {"fit's picture over a scene", sceneAsPicture, "fit" + css + " --picture " + scenePng, 2,
         "the file there is a scene, not a PNG picture", kept(scenePng, &sceneBytes)},
        {"fit's picture over a picture", making({{picture, false}}),
         "fit" + css + " --picture " + picture, 0, "", becomes(picture, aPng)},
        // save --out
        {"save over a scene --scene does not name", making({{scene, true}}),
         "save --set key0=0.3 --out " + scene, 2, "--scene does not name it",
         kept(scene, &sceneBytes)},
        {"save over another scene than --scene's", making({{scene, true}, {other, true}}),
         "save --scene " + other + " --out " + scene, 2, "--scene does not name it",
         kept(scene, &sceneBytes)},
        {"save into the scene --scene names", making({{scene, true}}),
         "save --scene " + scene + " --set key0=0.3 --out " + scene, 0, "",
         [&](const ToolRun &) {
             // The bytes must differ, as a command that succeeded without writing would also leave
             // a valid scene.
             EXPECT_NE(slurp(scene), sceneBytes);
             EXPECT_TRUE(isScene(slurp(scene)));
         }},
        {"save over a picture of no extension", pictureBare, "save --out " + bare, 2,
         "the file there is a picture", kept(bare, &pictureBytes)},
        {"save under a gradient's name", nothing, "save --out " + dir + "x.ggr", 2,
         "the name is for a GIMP gradient", none(dir + "x.ggr")},
        // render --out
        {"render over a scene under a picture's name", sceneAsPicture,
         "render --size 4 --out " + scenePng, 2, "the file there is a scene",
         kept(scenePng, &sceneBytes)},
        {"render over a scene under a picture's name, forced", sceneAsPicture,
         "render --force --size 4 --out " + scenePng, 0, "", becomes(scenePng, aPng)},
        // export --out
        {"export over a scene's name", making({{scene, true}}), "export --as ggr --out " + scene, 2,
         "the name is for a scene, not a GIMP gradient", kept(scene, &sceneBytes)},
        {"export a .ggr under a CSS name", nothing, "export --as ggr --out " + dir + "x.css", 2,
         "the name is for a CSS file", none(dir + "x.css")},
        {"export a .ggr under a CSS name, forced", nothing,
         "export --as ggr --force --out " + dir + "x.css", 0, "", becomes(dir + "x.css", aGgr)},
        {"export CSS over a picture of no extension", pictureBare, "export --as css --out " + bare,
         2, "the file there is a picture", kept(bare, &pictureBytes)},
        {"export a PNG over a scene under a picture's name", sceneAsPicture,
         "export --out " + scenePng, 2, "the file there is a scene", kept(scenePng, &sceneBytes)},
        {"export a PNG over a picture", making({{picture, false}}), "export --out " + picture, 0,
         "", becomes(picture, aPng)},
    };
    runCases(cases);
}

#ifndef _WIN32
// Every command's output checked at exit: a full device fails the command.
TEST_F(ToolFilesTest, StandardOutputThatCannotBeWrittenFails) {
    std::vector<Case> cases;
    for (const char *args :
         {"show", "show --json", "eval 0.5", "eval --json 0.5", "info", "info --json", "settings",
          "settings --json", "--version", "--help", "help", "help save", "save --out -"}) {
        // The command line serves as the row's name as well. /dev/full refuses every write with
        // "No space left on device", but short output may sit in a buffer until the end, so even
        // --version has to check its last flush.
        cases.push_back({args, nothing, args, 1,
                         "cannot write to standard output: No space left on device", anything,
                         "/dev/full"});
    }
    runCases(cases);
}

// What a terminal shows, and the exit code, of the tool run on a new
// pseudo-terminal as its standard output and error.
ToolRun runOnTerminal(const std::string &args) {
    int master = -1;
    // The child starts with the new terminal as its input, output and error; the parent gets the
    // other end in master. Both of the tool's streams therefore arrive mixed in run.out.
    pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child == 0) {
        // The shell's own exec puts the tool in the shell's place, so the status and signal seen
        // below are the tool's. The closing null needs its cast because a variadic call must
        // receive a pointer there.
        execl("/bin/sh", "sh", "-c", ("exec \"" MORVANE_TOOL_FROM_TESTS "\" " + args).c_str(),
              static_cast<char *>(nullptr));
        // Reached only if the shell could not be started. _exit skips the exit handlers and
        // buffered output that fork copied from the test process, which would otherwise run or
        // print twice.
        _exit(127);
    }
    ToolRun run;
    if (child < 0) {
        run.started = false;
        return run;
    }
    char buffer[4096];
    ssize_t n;
    // Reads until nothing is left before waiting for the child, which could otherwise block on a
    // full terminal buffer. On Linux, reading after the other side has closed gives an error and
    // not 0, so the loop ends on both.
    while ((n = read(master, buffer, sizeof buffer)) > 0) {
        run.out.append(buffer, size_t(n));
    }
    close(master);
    int status = 0;
    waitpid(child, &status, 0);
    // A run ended by a signal has no exit code: it gets -1 here and the signal's number below, so
    // it cannot match an expected status.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return run;
}

TEST_F(ToolFilesTest, BinaryOutputIsNotWrittenToATerminal) {
    // The fragments hold no line ends, since a terminal turns \n into \r\n. A text scene is
    // allowed on the terminal, while binary output is refused with status 2 unless forced.
    const struct {
        const char *name, *args;
        int status;
        const char *shows;
    } rows[] = {
        {"a picture", "render --size 4x2 --out -", 2, "standard output is a terminal"},
        {"a binary scene", "save --format binary --out -", 2, "standard output is a terminal"},
        {"a text scene", "save --out -", 0, "MorvaneScene {"},
        {"a picture, forced", "render --force --size 4x2 --out -", 0, "PNG"},
        {"the progress of a long render",
         "render --threads 1 --size 64x64 --out terminal-render.png", 0,
         "\rrendering terminal-render.png: "},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ToolRun run = runOnTerminal(row.args);
        EXPECT_EQ(run.status, row.status) << run.how() << ": " << run.out;
        EXPECT_NE(run.out.find(row.shows), std::string::npos) << run.out;
    }
    // This test does not use runCases or its folder, so the picture made in the working folder is
    // removed by hand.
    fs::remove("terminal-render.png");
}
#endif

#ifndef _WIN32
// The progress line both tools use: what it leaves on standard error when
// that is a terminal or a pipe, for work that outlasts the wait
// MORVANE_PROGRESS_AFTER sets and work that ends within it (a day).
TEST(Progress, ShowsOnATerminalOnlyAndOnlyPastItsWait) {
    // Each row changes either the kind of stderr or the wait, so the two conditions for showing
    // progress are tested apart. The 50% comes from the function below, which reports 0.5.
    const struct {
        const char *name;
        bool terminal;
        const char *after; // MORVANE_PROGRESS_AFTER
        const char *shows; // null: nothing at all
    } rows[] = {
        {"work past its wait, on a terminal", true, "0", "\rchecking lifecycle-cycles:  50%"},
        {"work within its wait, on a terminal", true, "86400", nullptr},
        {"work past its wait, on a pipe", false, "0", nullptr},
    };
    const char *before = std::getenv("MORVANE_PROGRESS_AFTER");
    // The value is copied at once, as setenv may make the pointer from getenv invalid. After this,
    // the pointer is only compared with null, to tell an unset variable from an empty one.
    const std::string saved = before != nullptr ? before : "";
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        setenv("MORVANE_PROGRESS_AFTER", row.after, 1);
        int ends[2] = {-1, -1}; // read, write
        if (row.terminal) {
            // The terminal's controlling side goes first and serves as the reading end, and the
            // side a program writes to goes second, so the rest treats terminal and pipe alike.
            ASSERT_EQ(openpty(&ends[0], &ends[1], nullptr, nullptr, nullptr), 0);
        } else {
            ASSERT_EQ(pipe(ends), 0);
        }
        // Keeps the real stderr while descriptor 2 points at the terminal or pipe; without the
        // copy, it could not be put back.
        int savedErr = dup(2);
        dup2(ends[1], 2);
        {
            // The inner block ends the object's life before stderr is restored, so what it writes
            // when it is destroyed is captured too.
            common::Progress progress("checking lifecycle-cycles", []() { return 0.5; });
        }
        if (before != nullptr) {
            setenv("MORVANE_PROGRESS_AFTER", saved.c_str(), 1);
        } else {
            unsetenv("MORVANE_PROGRESS_AFTER");
        }
        // Besides restoring stderr, this closes one of the two remaining writing ends. The other
        // is closed just below; while either stayed open, the reading loop would wait for more and
        // never end.
        dup2(savedErr, 2);
        close(savedErr);
        close(ends[1]);
        std::string shown;
        char buffer[4096];
        ssize_t n;
        while ((n = read(ends[0], buffer, sizeof buffer)) > 0) {
            shown.append(buffer, size_t(n));
        }
        close(ends[0]);
        // Compares with nothing at all, so even a lone \r on a pipe would fail the row.
        if (row.shows == nullptr) {
            EXPECT_EQ(shown, "");
        } else {
            EXPECT_NE(shown.find(row.shows), std::string::npos) << shown;
            EXPECT_EQ(shown.back(), '\r') << "the line is erased at the end";
        }
    }
}
#endif

// A scene whose image file has gone is saved back with every node and image
// reference it holds: only what the command changed differs.
TEST_F(ToolFilesTest, AMissingImageLosesNothingOnSave) {
    for (const char *form : {"text", "binary"}) {
        SCOPED_TRACE(form);
        clear(folder);
        fs::create_directory(folder);
        const std::string in = std::string(folder) + "/both.scene";
        const std::string image = std::string(folder) + "/stripes.png";
        // Both saves use this same edit, so the only difference between them is whether the image
        // file is there.
        const std::string edit = std::string(" --node Morvane --set key0=0.3 --format ") + form;
        writeStripes(image);
        ASSERT_EQ(runTool("save --out " + in).status, 0);
        // The image must still exist here, as this run loads it into the new node. Writing back to
        // the scene named by --scene needs no --force.
        ToolRun made =
            runTool("save --scene " + in + " --add-node Morvane2 --node Morvane2 " +
                    "--set image=" + image + " --set texv=0.3 --out " + in + " --format " + form);
        ASSERT_EQ(made.status, 0) << made.err;
        // The reference copy, saved while the image can be loaded. It has to be made before the
        // image is removed.
        ASSERT_EQ(runTool("save --scene " + in + edit + " --out " + folder + "/with.scene").status,
                  0);
        fs::remove(image);
        ToolRun without =
            runTool("save --scene " + in + edit + " --out " + folder + "/without.scene");
        // A missing image is only a warning: the command succeeds, but stderr names the file it
        // could not load.
        EXPECT_EQ(without.status, 0) << without.err;
        EXPECT_NE(without.err.find("stripes.png\" cannot be loaded"), std::string::npos)
            << without.err;
        // The whole files are compared byte by byte, so a lost node, a dropped reference or a
        // changed setting such as texv would show in both formats.
        EXPECT_EQ(slurp(std::string(folder) + "/without.scene"),
                  slurp(std::string(folder) + "/with.scene"));
    }
    clear(folder);
}

#ifndef _WIN32
// serve loads the workbench from its library beside the tool. A tool
// copied without it still runs the other commands; serve says which file
// it lacks, in one line.
TEST_F(ToolFilesTest, ServeWithoutItsLibrarySaysWhatItLacks) {
    clear(folder);
    // An absolute path, so the library's path looked for in the message below can be compared in
    // full.
    const fs::path alone = fs::absolute(fs::path(folder) / "alone");
    fs::create_directories(alone);
    const fs::path built = fs::path(MORVANE_TOOL_FROM_TESTS).parent_path();
    // Only the tool and its module file are copied. The serve library is left behind on purpose.
    fs::copy_file(MORVANE_TOOL_FROM_TESTS, alone / "morvane-host");
    fs::copy_file(built / "KV_Morvane_Node.p", alone / "KV_Morvane_Node.p");
    const std::string tool = (alone / "morvane-host").string();
    // Shows first that the copy works by itself, so the failure of serve can only come from what
    // serve needs in addition.
    ToolRun info = runTool("info", nullptr, tool);
    EXPECT_EQ(info.status, 0) << info.err;
    ToolRun serve = runTool("serve --port 0", nullptr, tool);
    EXPECT_EQ(serve.status, 1);
    EXPECT_NE(serve.err.find((alone / "morvane-host-serve.so").string()), std::string::npos)
        << serve.err;
    EXPECT_EQ(std::count(serve.err.begin(), serve.err.end(), '\n'), 1) << serve.err;
}
#endif

TEST_F(ToolFilesTest, BadInputsAreRefusedWithOneLine) {
    const std::string stripes = std::string(folder) + "/stripes.png";
    const std::string sceneFile = std::string(folder) + "/in.scene";
    // Opening a FIFO for reading waits until someone opens it for writing, and nobody does here. A
    // tool that opened it like a plain file would hang and never print its line.
    const std::string fifo = std::string(folder) + "/fifo";
    auto stripesImage = [&]() {
        writeStripes(stripes);
        return true;
    };
    auto writeScene = [&](const std::string &text) {
        // The text is captured by value, since the row runs after writeScene has returned.
        return [&, text]() {
            put(sceneFile, text);
            return true;
        };
    };
    // Checks that standard output stayed empty, so a refused input is not partly shown before the
    // error.
    auto unchanged = [&](const ToolRun &run) { EXPECT_EQ(run.out, ""); };
    const std::string nonAscii = std::string(folder) + "/n\xC3\xA4me-\xCF\x89.png";
    const std::string module = std::string(folder) + "/copy.p";
    // The first bytes of the module file beside the tool, or all of them.
    auto moduleCopy = [&](size_t bytes) {
        return [&, bytes]() {
            std::string whole = slurp(
                (fs::path(MORVANE_TOOL_FROM_TESTS).parent_path() / "KV_Morvane_Node.p").string());
            // With npos as the length, substr gives the whole file, so one function makes both the
            // cut and the complete copy.
            put(module, whole.substr(0, bytes));
            // A module of 4096 bytes or fewer would not be shortened by the cut, and the row would
            // prove nothing, so it is skipped.
            return whole.size() > 4096;
        };
    };
    std::vector<Case> cases = {
        {"a module file cut short", moduleCopy(4096), "info --module " + module, 1,
         "not a complete module file", unchanged},
        {"a module file whole", moduleCopy(std::string::npos), "info --module " + module, 0, "",
         [&](const ToolRun &run) { EXPECT_NE(run.out.find("KvM_MORV"), run.out.npos); }},
        {"a folder as the scene", [&]() { return fs::create_directory(sceneFile); },
         "show --scene " + sceneFile, 1, sceneFile.c_str(), unchanged},
        {"a folder as the image", [&]() { return fs::create_directory(stripes); },
         "show --image " + stripes, 1, stripes.c_str(), unchanged},
        {"an image of more pixels than allowed", stripesImage,
         "show --max-pixels 39 --image " + stripes, 1, "10 x 4 pixels", unchanged},
        {"an image of as many pixels as allowed", stripesImage,
         "show --max-pixels 40 --image " + stripes, 0, "", anything},
        {"an image larger than the default limit",
         [&]() {
             // That is 289 million pixels from a file of a few bytes. The two rows before it pin
             // the limit itself: the stripes are 10 x 4, so 39 refuses them and 40 lets them in.
             writeClaimedSize(stripes, 17000, 17000);
             return true;
         },
         "show --image " + stripes, 1, "17000 x 17000 pixels", unchanged},
        {"an image without pixels",
         [&]() {
             // A PPM header of zero by zero under a .png name. The kind is recognised from the
             // bytes, so the file is read as an image and must be refused for having no pixels.
             put(stripes, "P6\n0 0\n255\n");
             return true;
         },
         "show --image " + stripes, 1, "no pixels", unchanged},
        {"a block before the node's Type line",
         writeScene("MorvaneScene {\n  Node {\n    Keys 0.2 0.5 0.9 1\n    Type \"KvM_MORV\"\n"
                    "  }\n}\n"),
         "show --scene " + sceneFile, 1, "line 3", unchanged},
        // Shown without its image, with a warning, as other images the scene
        // cannot load are.
        {"a scene image reference longer than the host's buffer",
         [&]() {
#ifndef _WIN32
             // Cut to the buffer, the reference would name this image.
             put(sceneFile, imageScene(longestImageReference() + ".png"));
#else
             // Here no image is made for a cut reference to hit; 1104 bytes are simply more than
             // the buffer holds.
             put(sceneFile, imageScene(std::string(1100, 'p') + ".png"));
#endif
             return true;
         },
         "eval --scene " + sceneFile + " 0.2", 0, "longer than the host's 1023 bytes",
         [&](const ToolRun &run) { EXPECT_EQ(run.out.substr(0, 5), "0 0 0"); }},
        {"a scene image reference that is no UTF-8", writeScene(imageScene("\\xFF\\xFE.png")),
         "show --scene " + sceneFile, 0, "cannot be loaded",
         [&](const ToolRun &run) { EXPECT_NE(run.out.find("image = 0 (none)"), run.out.npos); }},
        {"a non-ASCII image name",
         [&]() {
             // The same name goes to the tool as UTF-8 on its command line, so the colour checked
             // in this row shows that the file was found and loaded.
             writeStripes(nonAscii);
             return true;
         },
         "eval --node Morvane2 --set image=" + nonAscii + " 0.2", 0, "",
         [&](const ToolRun &run) { EXPECT_EQ(run.out.substr(0, 5), "0 1 0"); }},
#ifndef _WIN32
        {"an unreadable scene", nothing, "show --scene /proc/self/mem", 1, "/proc/self/mem",
         unchanged},
        {"a FIFO as the scene", [&]() { return makeNode(fifo, S_IFIFO | 0666); },
         "show --scene " + fifo, 1, "not a regular file", unchanged},
        {"a FIFO as the image", [&]() { return makeNode(fifo, S_IFIFO | 0666); },
         "show --image " + fifo, 1, "not a regular file", unchanged},
        {"a FIFO as the module", [&]() { return makeNode(fifo, S_IFIFO | 0666); },
         "info --module " + fifo, 1, "not a regular file", unchanged},
        {"the version of a FIFO", [&]() { return makeNode(fifo, S_IFIFO | 0666); },
         "--version --module " + fifo, 1, "",
         [&](const ToolRun &run) { EXPECT_NE(run.out.find("no version found"), run.out.npos); }},
        {"a scene image that is a FIFO",
         [&]() {
             put(sceneFile, imageScene("fifo"));
             // The scene only refers to the FIFO, so the run succeeds with a warning and shows the
             // node without an image, unlike a FIFO given directly as the input.
             return makeNode(fifo, S_IFIFO | 0666);
         },
         "show --scene " + sceneFile, 0, "not a regular file",
         [&](const ToolRun &run) { EXPECT_NE(run.out.find("image = 0 (none)"), run.out.npos); }},
#endif
    };
    runCases(cases);
}

} // namespace
