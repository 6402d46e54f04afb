// The host service table: names chosen by build, the build number itself,
// and which services each acquisition asks for, in what order. Every test
// fills a local table, so the module's own table is never touched.
#include "hostsim/services/host.h"
#include "module/services/services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;

// Each name is checked at the last build that still selects it and the first that does not, so a
// threshold off by one fails. For the input table 1446 gives "NodeInputFuncs" and 1447 gives
// "NodeInputFuncs 2". Builds 0 and 4095 are the ends of what a twelve-bit build number can hold.
TEST(ServiceNames, EachTableSwitchesAtItsBoundaries) {
    struct Row {
        const char *table;
        // The three name functions share this signature, so a single loop can run rows from all
        // the tables.
        const char *(*nameFor)(unsigned);
        unsigned build;
        const char *name;
    } rows[] = {
        {"input", nodeInputFuncsName, 0, "NodeInputFuncs"},
        {"input", nodeInputFuncsName, 1446, "NodeInputFuncs"},
        {"input", nodeInputFuncsName, 1447, "NodeInputFuncs 2"},
        {"input", nodeInputFuncsName, 2237, "NodeInputFuncs 2"},
        {"input", nodeInputFuncsName, 2238, "NodeInputFuncs 3"},
        {"input", nodeInputFuncsName, 2525, "NodeInputFuncs 3"},
        {"input", nodeInputFuncsName, 2526, "NodeInputFuncs 4"},
        {"input", nodeInputFuncsName, 4095, "NodeInputFuncs 4"},
        {"output", nodeOutputFuncsName, 0, "NodeOutputFuncs"},
        {"output", nodeOutputFuncsName, 2237, "NodeOutputFuncs"},
        {"output", nodeOutputFuncsName, 2238, "NodeOutputFuncs 2"},
        {"output", nodeOutputFuncsName, 2722, "NodeOutputFuncs 2"},
        {"output", nodeOutputFuncsName, 2723, "NodeOutputFuncs 3"},
        {"output", nodeOutputFuncsName, 4095, "NodeOutputFuncs 3"},
        {"image list", imageListName, 0, "LW Image List 3"},
        {"image list", imageListName, 599, "LW Image List 3"},
        {"image list", imageListName, 600, "LW Image List 4"},
        {"image list", imageListName, 1164, "LW Image List 4"},
        {"image list", imageListName, 1165, "LW Image List 5"},
        {"image list", imageListName, 1538, "LW Image List 5"},
        {"image list", imageListName, 1539, "LW Image List 6"},
        {"image list", imageListName, 4095, "LW Image List 6"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.table) + " at build " + std::to_string(row.build));
        // Compares the text. Equal string literals in different translation units need not share
        // an address, so comparing pointers could fail for a right name.
        EXPECT_STREQ(row.nameFor(row.build), row.name);
    }
}

// The expected build is (productInfo >> 4) & 0xFFF. Build 564 is 0x234, so the first three rows
// pass 0x2340, 0x234F and 0xFFFF2340, and each must come back as 564.
TEST(HostBuild, OnlyBitsFourToFifteenOfProductInfoCount) {
    struct Row {
        const char *name;
        uintptr_t productInfo;
        unsigned build;
    } rows[] = {
        {"564 alone", uintptr_t(564) << 4, 564},
        {"564 with low bits", (uintptr_t(564) << 4) | 0xF, 564},
        {"564 with high bits", (uintptr_t(564) << 4) | 0xFFFF0000u, 564},
        {"highest build", 0xFFF0, 4095},
        {"only other bits", 0xFFFF000Fu, 0},
        {"null", 0, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new host for each row starts with no recorded lookups, so the list checked below holds
        // this row's single request.
        hostsim::Host host;
        host.registry().setProductInfo(row.productInfo);
        EXPECT_EQ(hostBuild(host.global()), row.build);
        EXPECT_EQ(host.registry().lookups(), Names{"Product Info"});
    }
}

// A product info that cannot be had reads like a null one: build 0, which selects the oldest
// service names instead of failing.
TEST(HostBuild, MissingProductInfoGivesZero) {
    hostsim::Host host;
    host.registry().withhold("Product Info");
    EXPECT_EQ(hostBuild(host.global()), 0u);
}

// GoogleTest builds a new fixture for each test, so the host, its registry and the table start
// afresh. Tests that loop over rows must reset the table and the lookups themselves.
class AcquireNodeServices : public ::testing::Test {
protected:
    hostsim::Host host;
    // Bound to a part of host, so it must stay declared after it: members are initialised in
    // declaration order.
    hostsim::Registry &registry = host.registry();
    // The empty braces set all entries to null, which acquireNodeServices takes as not yet held.
    HostServices table{};
};

TEST_F(AcquireNodeServices, AsksInOrderAndHoldsTheHostsTables) {
    // Input and output names switch at different builds, so the rows pair them unevenly. Build
    // 2237 asks for "NodeInputFuncs 2" but still the oldest output name; one build later both
    // names move on.
    struct Row {
        const char *name;
        uintptr_t productInfo;
        const char *input;
        const char *output;
    } rows[] = {
        {"null product info asks the oldest names", 0, "NodeInputFuncs", "NodeOutputFuncs"},
        {"build 2237", uintptr_t(2237) << 4, "NodeInputFuncs 2", "NodeOutputFuncs"},
        {"build 2238", uintptr_t(2238) << 4, "NodeInputFuncs 3", "NodeOutputFuncs 2"},
        {"build 2723", uintptr_t(2723) << 4, "NodeInputFuncs 4", "NodeOutputFuncs 3"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Held entries are not asked for again, so without this reset the second row would record
        // only "Product Info".
        table = HostServices{};
        registry.clearLookups();
        registry.setProductInfo(row.productInfo);
        EXPECT_EQ(acquireNodeServices(table, host.global()), 0);
        // The extra parentheses keep the commas inside the braces from being read as separate
        // macro arguments.
        EXPECT_EQ(registry.lookups(),
                  (Names{"Product Info", "NodeFuncs", "NodeUtilityFuncs", row.input, row.output}));
        // The table must hold the very pointers the host handed out, each in its own entry, so two
        // swapped services fail here.
        EXPECT_EQ(table.nodeFuncs, host.nodes().nodeFuncs());
        EXPECT_EQ(table.nodeUtilityFuncs, host.nodes().utilityFuncs());
        EXPECT_EQ(table.nodeInputFuncs, host.nodes().inputFuncs());
        EXPECT_EQ(table.nodeOutputFuncs, host.nodes().outputFuncs());
    }
}

// The second call reads the build again although no name is needed any more. The four held entries
// are skipped.
TEST_F(AcquireNodeServices, WhenAllAreHeldAsksOnlyForProductInfo) {
    ASSERT_EQ(acquireNodeServices(table, host.global()), 0);
    registry.clearLookups();
    EXPECT_EQ(acquireNodeServices(table, host.global()), 0);
    EXPECT_EQ(registry.lookups(), Names{"Product Info"});
}

// Build 3000: "NodeInputFuncs 4" and "NodeOutputFuncs 3".
TEST_F(AcquireNodeServices, AMissingServiceStopsTheCallAndOnlyEmptyEntriesAreAskedAgain) {
    struct Row {
        const char *missing;
        // Everything up to and including the missing service; nothing after it may be asked for.
        Names firstLookups;
        int heldBefore; // entries in asking order that stay held
        // Product Info again, then the missing service and those the first call did not reach.
        Names retryLookups;
        // The lambdas capture nothing, so they convert to this plain function pointer. Returning
        // void * lets one row type cover four different service tables.
        void *(*service)(hostsim::NodeServices &); // offered again for the retry
    } rows[] = {
        {"NodeFuncs",
         {"Product Info", "NodeFuncs"},
         0,
         {"Product Info", "NodeFuncs", "NodeUtilityFuncs", "NodeInputFuncs 4", "NodeOutputFuncs 3"},
         [](hostsim::NodeServices &n) -> void * { return n.nodeFuncs(); }},
        {"NodeUtilityFuncs",
         {"Product Info", "NodeFuncs", "NodeUtilityFuncs"},
         1,
         {"Product Info", "NodeUtilityFuncs", "NodeInputFuncs 4", "NodeOutputFuncs 3"},
         [](hostsim::NodeServices &n) -> void * { return n.utilityFuncs(); }},
        {"NodeInputFuncs 4",
         {"Product Info", "NodeFuncs", "NodeUtilityFuncs", "NodeInputFuncs 4"},
         2,
         {"Product Info", "NodeInputFuncs 4", "NodeOutputFuncs 3"},
         [](hostsim::NodeServices &n) -> void * { return n.inputFuncs(); }},
        {"NodeOutputFuncs 3",
         {"Product Info", "NodeFuncs", "NodeUtilityFuncs", "NodeInputFuncs 4", "NodeOutputFuncs 3"},
         3,
         {"Product Info", "NodeOutputFuncs 3"},
         [](hostsim::NodeServices &n) -> void * { return n.outputFuncs(); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string("missing ") + row.missing);
        // The previous row's retry filled the table, so it is emptied before the next service is
        // withheld.
        table = HostServices{};
        registry.setBuild(3000);
        registry.withhold(row.missing);
        registry.clearLookups();
        EXPECT_EQ(acquireNodeServices(table, host.global()), AFUNC_BADGLOBAL);
        EXPECT_EQ(registry.lookups(), row.firstLookups);
        // Listed in asking order, so an index below heldBefore means the service was obtained
        // before the call stopped. With "NodeInputFuncs 4" missing, entries 0 and 1 are set and
        // entries 2 and 3 are null.
        const void *entries[] = {table.nodeFuncs, table.nodeUtilityFuncs, table.nodeInputFuncs,
                                 table.nodeOutputFuncs};
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE("entry " + std::to_string(i));
            EXPECT_EQ(entries[i] != nullptr, i < row.heldBefore);
        }

        // This also restores the registry for the next row, which must find just its own service
        // missing.
        registry.offer(row.missing, row.service(host.nodes()));
        registry.clearLookups();
        EXPECT_EQ(acquireNodeServices(table, host.global()), 0);
        EXPECT_EQ(registry.lookups(), row.retryLookups);
    }
}

TEST(AcquirePanelServices, AsksForPanelThenInstanceUpdateAndKeepsWhatItGot) {
    hostsim::Host host;
    hostsim::Registry &registry = host.registry();
    int panelFuncs = 0, instUpdate = 0; // stand-ins: only their addresses are compared
    registry.offer("LWXPanel", &panelFuncs);
    registry.withhold("Instance Update");
    HostServices table{};

    // A false result does not undo the first half: the panel functions stay in the table, and the
    // next call asks only for the instance update.
    EXPECT_FALSE(acquirePanelServices(table, host.global()));
    EXPECT_EQ(registry.lookups(), (Names{"LWXPanel", "Instance Update"}));
    EXPECT_EQ(static_cast<void *>(table.xpanelFuncs), &panelFuncs);
    EXPECT_EQ(table.instUpdate, nullptr);

    registry.offer("Instance Update", &instUpdate);
    registry.clearLookups();
    EXPECT_TRUE(acquirePanelServices(table, host.global()));
    EXPECT_EQ(registry.lookups(), Names{"Instance Update"});
    EXPECT_EQ(reinterpret_cast<void *>(table.instUpdate), &instUpdate);

    // With both entries held nothing is looked up, not even Product Info, because these two names
    // do not depend on the build.
    registry.clearLookups();
    EXPECT_TRUE(acquirePanelServices(table, host.global()));
    EXPECT_TRUE(registry.lookups().empty());
}

// Here the first service of the pair is missing, so the second must not be asked for at all.
TEST(AcquirePanelServices, MissingPanelServiceStopsBeforeInstanceUpdate) {
    hostsim::Host host;
    HostServices table{};
    host.registry().withhold("LWXPanel");
    EXPECT_FALSE(acquirePanelServices(table, host.global()));
    EXPECT_EQ(host.registry().lookups(), Names{"LWXPanel"});
    EXPECT_EQ(table.xpanelFuncs, nullptr);
}

// The caller passes the build in, so the only lookup is for the image list itself, with no Product
// Info request before it.
TEST(AcquireImageList, AsksForTheNameItsBuildSelects) {
    struct Row {
        unsigned build;
        const char *name;
    } rows[] = {
        {0, "LW Image List 3"},    {599, "LW Image List 3"},  {600, "LW Image List 4"},
        {1165, "LW Image List 5"}, {1539, "LW Image List 6"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.build);
        // A new host for each row, so a name withheld at the end of one row is on offer again in
        // the next.
        hostsim::Host host;
        int lists[4] = {}; // one stand-in table per name, told apart by address
        const char *names[4] = {"LW Image List 3", "LW Image List 4", "LW Image List 5",
                                "LW Image List 6"};
        void *expected = nullptr;
        for (int i = 0; i < 4; ++i) {
            // All four names are on offer, so asking for the wrong one gives a non-null pointer to
            // another element of lists, not a null that might hide which name was used.
            host.registry().offer(names[i], &lists[i]);
            if (std::string(names[i]) == row.name) {
                expected = &lists[i];
            }
        }
        EXPECT_EQ(static_cast<void *>(acquireImageList(host.global(), row.build)), expected);
        EXPECT_EQ(host.registry().lookups(), Names{row.name});

        // The other three names are still offered, so a null result shows that there is no falling
        // back to another version.
        host.registry().withhold(row.name);
        EXPECT_EQ(acquireImageList(host.global(), row.build), nullptr);
    }
}

} // namespace
