// The stand-in host as a release of the host plays it: the "Product Info"
// word, the release a module file's names fit, the order of activation
// versions, and where a server's tag list ends.
#include "hostsim/drivers/noderun.h"
#include "hostsim/services/release.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(HostRelease, ProductInfoCarriesEachField) {
    struct Row {
        const char *release;
        unsigned build;
        uintptr_t word;
    } rows[] = {
        {"9.6", 1000, 0x00963E81},
        {"2015", 1000, 0x00F03E81},
        {"2015", 3000, 0x00F0BB81},
        {"9.6", 4095, 0x0096FFF1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.release) + " build " + std::to_string(row.build));
        const hostsim::HostRelease *release = hostsim::findRelease(row.release);
        ASSERT_NE(release, nullptr);
        EXPECT_EQ(hostsim::productInfo(*release, row.build), row.word);
        hostsim::Registry registry;
        registry.setRelease(*release);
        registry.setBuild(row.build);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(registry.lookup("Product Info")), row.word);
    }
    EXPECT_EQ(hostsim::findRelease("9.7"), nullptr);
}

std::vector<unsigned char> bytesOf(const std::vector<std::string> &texts) {
    std::vector<unsigned char> bytes = {0x7F, 'E', 'L', 'F'};
    for (const std::string &text : texts) {
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
    }
    return bytes;
}

TEST(HostRelease, TheNewestWhoseNamesTheModuleHolds) {
    struct Row {
        const char *name;
        std::vector<std::string> texts;
        const char *release;
    } rows[] = {
        {"9.6 names", {"NodeFuncs", "NodeInputFuncs 2", "NodeOutputFuncs"}, "9.6"},
        {"2015 names", {"NodeInputFuncs 4", "NodeOutputFuncs 3"}, "2015"},
        {"names of every build",
         {"NodeInputFuncs 2", "NodeOutputFuncs", "NodeInputFuncs 4", "NodeOutputFuncs 3"},
         "2015"},
        {"a name only begun", {"NodeInputFuncs 42", "NodeOutputFuncs 3"}, "2015"},
        {"input name alone", {"NodeInputFuncs 2"}, "2015"},
        {"no names", {}, "2015"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(hostsim::releaseFitting(bytesOf(row.texts)).name, row.release);
    }
}

// A module's activation that records the versions it is asked for and
// answers by a rule of the row.
std::vector<int> asked;
int (*answer)(int version);
int recordingActivate(int version, GlobalFunc *, void *, void *) {
    asked.push_back(version);
    return answer(version);
}

TEST(HostRelease, ActivationVersionsComeInTheHostsOrder) {
    struct Row {
        const char *name;
        bool handler;
        int (*answer)(int);
        std::vector<int> asked;
        int result;
    } rows[] = {
        {"handler taking any", true, [](int) { return AFUNC_OK; }, {3}, AFUNC_OK},
        {"handler taking 2 only",
         true,
         [](int v) { return v == 2 ? AFUNC_OK : AFUNC_BADVERSION; },
         {3, 2},
         AFUNC_OK},
        {"handler taking none",
         true,
         [](int) { return AFUNC_BADVERSION; },
         {3, 2, 1},
         AFUNC_BADVERSION},
        {"handler without a service",
         true,
         [](int) { return AFUNC_BADGLOBAL; },
         {3},
         AFUNC_BADGLOBAL},
        {"interface from 4",
         false,
         [](int v) { return v >= 4 ? AFUNC_OK : AFUNC_BADVERSION; },
         {1, 2, 3, 4},
         AFUNC_OK},
        {"interface of version 1", false, [](int) { return AFUNC_OK; }, {1}, AFUNC_OK},
        {"interface taking none",
         false,
         [](int) { return AFUNC_BADVERSION; },
         {1, 2, 3, 4},
         AFUNC_BADVERSION},
    };
    ServerRecord server{"NodeHandler", "TestNode", recordingActivate, nullptr};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        asked.clear();
        answer = row.answer;
        hostsim::Activation made =
            row.handler
                ? hostsim::activateHandler(server, *hostsim::findRelease("9.6"), nullptr, nullptr)
                : hostsim::activateInterface(server, *hostsim::findRelease("9.6"), nullptr,
                                             nullptr);
        EXPECT_EQ(asked, row.asked);
        EXPECT_EQ(made.result, row.result);
        EXPECT_EQ(made.version, row.asked.back());
    }
}

TEST(ServerTags, TheListEndsAtAZeroCode) {
    // The text of an end that is never read.
    const char *unread = reinterpret_cast<const char *>(uintptr_t(1));
    ServerTagInfo ours[] = {
        {"Morvane", SRVTAG_USERNAME}, {"Group", SRVTAG_NODEGROUP}, {nullptr, 0}};
    ServerTagInfo noUserName[] = {{"Group", SRVTAG_NODEGROUP}, {unread, 0}};
    ServerTagInfo emptyFirst[] = {{"", 0}, {unread, 0}};
    ServerTagInfo nullText[] = {{"Group", SRVTAG_NODEGROUP}, {nullptr, SRVTAG_ALL}};
    ServerTagInfo endless[hostsim::serverListLimit + 1];
    for (ServerTagInfo &tag : endless) {
        tag = {"All", SRVTAG_ALL};
    }
    struct Row {
        const char *name;
        ServerTagInfo *tags;
        size_t count;
        const char *userName;
        const char *group;
    } rows[] = {
        {"user name under code 0 first", ours, 2, "Morvane", "Group"},
        {"no user name, an unread end", noUserName, 1, "", "Group"},
        {"an empty first text ends", emptyFirst, 0, "", ""},
        {"a null text ends", nullText, 1, "", "Group"},
        {"no list", nullptr, 0, "", ""},
        {"a list that runs on", endless, hostsim::serverListLimit, "", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ServerRecord server{"NodeHandler", "TestNode", nullptr, row.tags};
        EXPECT_EQ(hostsim::serverTagCount(server), row.count);
        EXPECT_EQ(hostsim::serverTag(server, SRVTAG_USERNAME), row.userName);
        EXPECT_EQ(hostsim::serverTag(server, SRVTAG_NODEGROUP), row.group);
    }
}

} // namespace
