// The workbench's state without a socket: the page's requests as calls, and
// what each refuses, with the status the page is answered.
#include "tools/morvane-host/serve/workbench.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Drives the workbench by direct calls and checks the JSON it answers or the Refusal it throws.
// Each test gets an emptied folder and a started workbench on the Morvane node, and TearDown stops
// the workbench before the folder goes. control finds a setting in the drawn state, and the tests
// send its id back in their requests.
class WorkbenchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears what a run that ended early left behind; a missing folder is no error.
        fs::remove_all(folder);
        fs::create_directories(folder);
        tool::ServeOptions options;
        options.module = fs::absolute(MORVANE_MODULE_FROM_TESTS).string();
        options.request.node = "Morvane";
        bench = std::make_unique<tool::Workbench>(options, fs::absolute(folder));
        hostsim::Failure failure = bench->start();
        // A fatal failure in SetUp makes gtest skip the test body, though TearDown still runs.
        ASSERT_FALSE(failure) << *failure;
    }
    void TearDown() override {
        // The last refusal row has already stopped the workbench, so stop has to bear a second
        // call.
        bench->stop();
        fs::remove_all(folder);
    }

    // The first control of that data type, from the state the page draws.
    json control(const std::string &dataType) {
        json state = bench->state();
        for (const json &c : state["controls"]) {
            // c is const, and nlohmann's operator[] adds no missing key to a const object, so
            // every control must carry a dataType.
            if (c["dataType"] == dataType) {
                return c;
            }
        }
        ADD_FAILURE() << "no " << dataType << " control";
        return json();
    }

    const fs::path folder = "work-workbench";
    std::unique_ptr<tool::Workbench> bench;
};

TEST_F(WorkbenchTest, AnEditReachesThePanelAndTheState) {
    json key = control("float");
    // The id goes in its hex form here and as the id field in the refusals below. 0.25 is exact in
    // binary, so its text comes back unchanged.
    json answer = bench->set({{"id", key["hex"]}, {"value", "0.25"}}, std::nullopt);
    EXPECT_EQ(answer["taken"], true);
    for (const json &c : answer["controls"]) {
        if (c["id"] == key["id"]) {
            EXPECT_EQ(c["value"]["text"], "0.25");
        }
    }
    // The node is asked for by server name, joins the first one and becomes the current node,
    // reported by its user name.
    json added = bench->useNode({{"server", "KvM_MOR2"}, {"add", true}});
    EXPECT_EQ(added["nodes"].size(), 2u);
    EXPECT_EQ(added["node"]["user"], "Morvane2");
}

TEST_F(WorkbenchTest, RequestsThePageGotWrongAreRefused) {
    struct Row {
        const char *name;
        std::function<void()> call;
        int status;
        const char *says;
    };
    json color = control("color");
    // The rows share one workbench and run in order, so the row that stops it must stay last. The
    // colour and button rows send a real id, so they are refused for the value or the kind of
    // control, not for an unknown id.
    const Row rows[] = {
        {"set of an unknown id",
         [&] {
             bench->set({{"id", "0x1"}, {"value", 1}}, std::nullopt);
         },
         400, "no control with a value has the id 0x1"},
        {"colour of two numbers",
         [&] {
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
            // Reached only if the call returned; an exception of another type leaves the test, and
            // gtest reports it as a failure.
            ADD_FAILURE() << "not refused";
        } catch (const tool::Refusal &refusal) {
            EXPECT_EQ(refusal.status, row.status);
            EXPECT_NE(refusal.message.find(row.says), std::string::npos) << refusal.message;
        }
    }
}

} // namespace
