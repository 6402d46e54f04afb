// morvane-host save: a scene file of the nodes and images.
#include "tools/morvane-host/commands/command.h"

#include "common/filewrite.h"
#include "tools/morvane-host/values.h"

namespace tool::cli {

namespace {

// --format: a form's name, taken as the form itself.
CLI::Validator sceneForm() {
    // As a transform it may rewrite the text: the name is replaced by the form's number, which
    // CLI11 then converts to the enum. An empty return means accepted, any other text is the
    // error.
    return CLI::Validator(
        [](std::string &text) -> std::string {
            static const struct {
                const char *name;
                hostsim::SceneForm form;
            } forms[] = {{"text", hostsim::SceneForm::Text},
                         {"binary", hostsim::SceneForm::Binary}};
            for (const auto &row : forms) {
                // The text is compared after nameKey, so the names in the table must be spelled
                // the way nameKey returns them.
                if (nameKey(text) == row.name) {
                    text = std::to_string(int(row.form));
                    return "";
                }
            }
            return "needs text or binary, not " + quote(text);
        },
        "");
}

void addSaveOptions(CLI::App &cmd, Options &o) {
    addNodeOptions(cmd, o);
    addOutOption(cmd, o, "the scene file; - for standard output")->required();
    // Without extra arguments each --add-node takes a single name, so a word after it isn't
    // swallowed; several nodes need the option repeated.
    cmd.add_option("--add-node", o.addNodes,
                   "add a new node of that type to the scene; --node of that type then picks it")
        ->type_name("NAME")
        ->allow_extra_args(false);
    addForceFlag(cmd, o);
    cmd.add_option("--format", o.format, "text or binary, in any case (default text)")
        ->type_name("FORM")
        ->transform(sceneForm());
}

// Both output checks come before the session exists, so a refused path costs no set-up.
int runSave(const Run &r) {
    const Options &o = r.o;
    if (!outputAllowed(o, o.out, sceneOutput)) {
        return misused;
    }
    // The option's transform has already made --format a SceneForm, so it is compared as an enum.
    if (o.format == hostsim::SceneForm::Binary && !binaryOutputAllowed(o, "binary scene")) {
        return misused;
    }
    Session session(o.build, o.host);
    int status = 0;
    if (!setUp(session, r, status)) {
        return status;
    }
    common::Failure failure = session.save(o.out, o.format);
    return failure ? failWith(*failure) : 0;
}

} // namespace

const Command saveCommand{"save", "a scene file of the nodes and images", addSaveOptions, runSave};

} // namespace tool::cli
