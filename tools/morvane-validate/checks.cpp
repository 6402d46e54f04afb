#include "checks.h"

#include "spawn.h"

namespace validate {

const Check checks[] = {
    {"file-exports", "the file exports only the descriptor _mod_descrip", checkFileExports},
    {"file-descriptor", "the descriptor's sync word, version and machine field are valid",
     checkFileDescriptor},
    {"file-servers",
     "the server list ends within 256 entries; class names known, strings terminated and "
     "printable; every handler named for users, every interface with its handler",
     checkFileServers},
    {"activation-offered", "every handler and interface activates with the services offered",
     checkActivationOffered},
    {"activation-withheld",
     "with each service withheld in turn an activation fails with AFUNC_BADGLOBAL and leaves the "
     "host's records untouched",
     checkActivationWithheld},
    {"activation-repeat",
     "a second handler activation, of any version, installs the same functions",
     checkActivationRepeat},
    {"activation-version", "an interface activation refuses versions 3 and below",
     checkActivationVersion},
    {"activation-no-items", "a handler activation accepts a missing LWItemFuncs record",
     checkActivationNoItems},
    {"lifecycle-cycles",
     "create/destroy, create/copy/destroy and destroy with and without a panel, many times",
     checkLifecycleCycles},
    {"lifecycle-leaks", "create, copy and destroy leave the heap in use unchanged",
     checkLifecycleLeaks},
    {"lifecycle-create-result",
     "create returns an instance or a null with an error text, also when allocations fail",
     checkLifecycleCreateResult},
    {"evaluate-valid",
     "random settings and inputs (NaN, infinities, far out of range) give finite outputs in the "
     "output type's range",
     checkEvaluateValid},
    {"evaluate-repeatable", "the same sample evaluated twice gives the same bits",
     checkEvaluateRepeatable},
    {"evaluate-unconnected", "with nothing connected a node outputs black",
     checkEvaluateUnconnected},
    {"evaluate-no-alloc", "evaluate makes no allocation call", checkEvaluateNoAlloc},
    {"evaluate-fp-flags",
     "evaluate raises no divide-by-zero, invalid or overflow flag for finite inputs",
     checkEvaluateFpFlags},
    {"threads-shared", "one instance evaluated from many threads gives the serial results",
     checkThreadsShared},
    {"threads-siblings",
     "evaluating while another instance of the node is created, copied and destroyed gives the "
     "same results",
     checkThreadsSiblings},
    {"threads-panel-edits",
     "panel edits on one thread while others evaluate the same instance keep outputs valid",
     checkThreadsPanelEdits},
    {"state-roundtrip",
     "save, load, save is byte-identical in both framings, for defaults and random settings",
     checkStateRoundTrip},
    {"state-evaluates", "a loaded state evaluates exactly as the state that was saved",
     checkStateEvaluates},
    {"state-invalid", "empty, random, truncated, foreign and rearranged states load without harm",
     checkStateInvalid},
    {"panel-values",
     "every described value has a get; set then get returns it; bad values do not crash",
     checkPanelValues},
    {"panel-change-notify", "an edit tells the host through \"Instance Update\"",
     checkPanelChangeNotify},
    {"panel-connected-input", "a connected input hides the setting it stands in for",
     checkPanelConnectedInput},
    {"panel-hints", "the hint table ends and every tag is known to the panel service",
     checkPanelHints},
    {"panel-once", "two interface activations give one panel", checkPanelOnce},
    {"locale-text-state",
     "text states saved and loaded under a decimal-comma locale match those under C",
     checkLocaleTextState},
    {"host-slots",
     "the nodes call only host members that the host contract lets a node call, each in the "
     "host's own slot",
     checkHostSlots},
    {"host-sample",
     "evaluate reads only the published members of the sample record, and nothing past its end",
     checkHostSample},
};
const size_t checkCount = sizeof checks / sizeof checks[0];

// Run for --host-calls, and never as a check of its own.
const Check hostCallsListing = {"host-calls", "the host members each node calls", listHostCalls};

const Check *findCheck(const std::string &name) {
    for (const Check &check : checks) {
        if (name == check.name) {
            return &check;
        }
    }
    return name == hostCallsListing.name ? &hostCallsListing : nullptr;
}

std::string CheckContext::trial(size_t number) const {
    return " (seed " + std::to_string(options.seed) + ", trial " + std::to_string(number) + ")";
}

Outcome runPart(const CheckContext &context, const std::string &part) {
    return runInChild(context.options, context.check, part, checkTimeLimit(context.options) / 4)
        .outcome;
}

bool prepare(Harness &harness, Outcome &outcome) {
    if (!harness.activateAll()) {
        outcome = skip(harness.why());
        return false;
    }
    for (auto &node : harness.nodes()) {
        if (!node->learn()) {
            outcome = skip(node->why());
            return false;
        }
    }
    return true;
}

} // namespace validate
