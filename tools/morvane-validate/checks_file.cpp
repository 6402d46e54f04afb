// The module file and its descriptor, read before anything runs.
#include "tools/morvane-validate/checks.h"
#include "tools/morvane-validate/exports.h"

#include <cstring>
#include <iterator>

namespace validate {

namespace {

// A server's texts are read no further than this.
const size_t textLimit = 256;

// A text of fewer than textLimit printable characters, ended.
bool soundText(const char *text, std::string &shown) {
    // Each way out sets shown, on success to the text in quotes, so a caller can use it in a
    // message even when it rejects a sound text for another reason.
    if (text == nullptr) {
        shown = "null";
        return false;
    }
    // Bytes 0 to 255 are read at most, so the longest accepted text has 255 characters and its
    // ending zero at 255.
    for (size_t i = 0; i < textLimit; ++i) {
        // Plain char may be signed. Without the cast byte 0xE9 could be negative and be reported
        // as -23 instead of 233.
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 0) {
            shown = "\"" + std::string(text, i) + "\"";
            return true;
        }
        if (c < 0x20 || c > 0x7E) {
            shown = "a text with byte " + std::to_string(c) + " at " + std::to_string(i);
            return false;
        }
    }
    shown = "a text not ended within " + std::to_string(textLimit) + " bytes";
    return false;
}

// Compares whole names, with case. The name has to be ended, so call this only after soundText has
// accepted it.
bool knownClass(const char *name) {
    return std::strcmp(name, "NodeHandler") == 0 || std::strcmp(name, "NodeInterface") == 0;
}

// Reads the symbols from the file at the module's path. All unexpected names are gathered before
// the verdict, so one failure lists them all, and they are reported ahead of a missing descriptor.
Outcome checkExports(CheckContext &context) {
    std::vector<std::string> names;
    if (common::Failure why = exportedSymbols(context.options.modulePath, names)) {
        return fail(*why);
    }
    std::string others;
    bool descriptor = false;
    for (const std::string &name : names) {
        // Searching backwards from position 0 can only match at the start, so this tests for the
        // prefix and not for the text anywhere in the name.
        if (name.rfind("__odr_asan", 0) == 0) {
            continue; // AddressSanitizer's mark beside each exported global
        }
        if (name == "_mod_descrip") {
            descriptor = true;
        } else {
            others += (others.empty() ? "" : ", ") + name;
        }
    }
    if (!others.empty()) {
        return fail("the file exports more than the descriptor: " + others);
    }
    if (!descriptor) {
        return fail("the file does not export _mod_descrip");
    }
    return pass();
}

// Failing to open is the finding here, while the activation checks treat the same failure as a
// skip.
Outcome checkDescriptor(CheckContext &context) {
    Harness harness(context.options);
    if (common::Failure why = harness.open()) {
        return fail(*why);
    }
    return pass();
}

// Loads the module file and walks the raw server records in order. Nothing of an entry is used as
// text before soundText has bounded it, so keep the order of these tests.
Outcome checkServers(CheckContext &context) {
    Harness harness(context.options);
    hostsim::ModuleFile &module = harness.module();
    if (common::Failure why = module.load(context.options.modulePath)) {
        return skip("the host refuses the module file: " + *why);
    }
    const ServerRecord *list = module.descriptor()->serverDefs;
    if (list == nullptr) {
        return fail("the descriptor has no server list");
    }
    size_t count = 0;
    // The limit is tested first, so no entry past it is read. With three servers count becomes 3
    // and list[3] is the ending entry; a count equal to the limit means that no end was found.
    while (count < serverListLimit && list[count].className != nullptr) {
        ++count;
    }
    if (count == serverListLimit) {
        return fail("the server list does not end within " + std::to_string(serverListLimit) +
                    " entries");
    }
    // A null class name alone ended the count, so the remaining members of that entry still have
    // to be looked at.
    const ServerRecord &end = list[count];
    if (end.name != nullptr || end.activate != nullptr || end.tagInfo != nullptr) {
        return fail("the server list's last entry is not all null");
    }
    for (size_t i = 0; i < count; ++i) {
        const ServerRecord &rec = list[i];
        // The label grows as members prove readable, from "server 1" through "server 1
        // (NodeHandler" to the full pair with the name. That is why the message about a bad name
        // closes the bracket itself.
        std::string entry = "server " + std::to_string(i + 1), shown;
        if (!soundText(rec.className, shown)) {
            return fail(entry + ": its class name is " + shown);
        }
        if (!knownClass(rec.className)) {
            return fail(entry + ": unknown class " + shown);
        }
        entry += " (" + std::string(rec.className);
        if (!soundText(rec.name, shown)) {
            return fail(entry + "): its name is " + shown);
        }
        entry += " " + std::string(rec.name) + ")";
        if (rec.activate == nullptr) {
            return fail(entry + " has no activation function");
        }
        // The host reads a tag list to its zero tag code, and no further.
        size_t tags = hostsim::serverTagCount(rec);
        // The second bound keeps the loop within the limit whatever the count is. A count equal to
        // the limit is reported after the loop as a list without an end.
        for (size_t t = 0; t < tags && t < serverListLimit; ++t) {
            const ServerTagInfo &tag = rec.tagInfo[t];
            if (!soundText(tag.string, shown)) {
                return fail(entry + ": tag " + std::to_string(t + 1) + " is " + shown);
            }
            // A code of 0x10000 passes and 0x10001 does not, since the mask covers the low 16
            // bits.
            if ((tag.tag & 0xFFFFu) != 0) {
                return fail(entry + ": tag " + std::to_string(t + 1) +
                            " has a code with low bits set");
            }
        }
        if (tags == serverListLimit) {
            return fail(entry + ": its tag list does not end within " +
                        std::to_string(serverListLimit) + " entries");
        }
        if (std::strcmp(rec.className, "NodeHandler") != 0) {
            bool found = false;
            // Searches the whole list, because an interface may stand before its handler. Later
            // entries have not been through the tests above yet, so their names can still be null
            // and must be tested before strcmp.
            for (size_t j = 0; j < count && !found; ++j) {
                found = list[j].className != nullptr && list[j].name != nullptr &&
                        std::strcmp(list[j].className, "NodeHandler") == 0 &&
                        std::strcmp(list[j].name, rec.name) == 0;
            }
            if (!found) {
                return fail(entry + " has no NodeHandler of the same name");
            }
        }
    }
    return pass();
}

const Check rows[] = {
    {.name = "convention-exports",
     .group = conventionGroup,
     .minStrictness = 1,
     .passes = "our own convention: the file exports `_mod_descrip` and nothing else (read "
               "from the ELF or PE file itself)",
     .run = checkExports},
    {.name = "file-descriptor",
     .group = "file",
     .minStrictness = 1,
     .passes = "the host's loader accepts the sync word, version and machine field",
     .run = checkDescriptor},
    {.name = "file-servers",
     .group = "file",
     .minStrictness = 1,
     .passes = "the server list ends within 256 entries with an all-null entry; class names "
               "are `NodeHandler` or `NodeInterface`; names are ended, printable texts; each tag "
               "list ends within 256 entries at a zero tag code, its tags ended, printable texts "
               "whose codes have the low 16 bits clear (a user-name tag is optional); every "
               "interface has a handler of the same name",
     .run = checkServers},
};

} // namespace

const CheckTable fileChecks = {rows, std::size(rows)};

} // namespace validate
