/*
 * Runs the node servers of a loaded module the way a host does. nodeServers pairs handlers with
 * their interfaces; NodeType::activate then has the module fill the handler's function tables,
 * which create and the Instances it returns call through. So activation must succeed before
 * create, and a NodeType must outlive its Instances, which point back to it. The functions at the
 * end read and set a panel's values by the kind its data description gives each one.
 */
#include "hostsim/drivers/noderun.h"

#include "hostsim/services/mtutil.h"

#include <cstring>
#include <stdexcept>

namespace hostsim {

namespace {

// The longest data description read: a table that runs on ends here.
constexpr size_t dataDescLimit = 1024;
// Null equals nothing, not even another null, so an interface record without a name pairs with no
// handler.
bool same(const char *a, const char *b) {
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

} // namespace

// A code of 0 ends the list, except for a first entry that is a user name with text: a user name
// "Ramp" followed by a 0 entry counts 1. A null string ends it whatever the code, and
// serverListLimit stops a table that has no end.
size_t serverTagCount(const ServerRecord &server) {
    size_t t = 0;
    for (; server.tagInfo != nullptr && t < serverListLimit; ++t) {
        const ServerTagInfo &tag = server.tagInfo[t];
        bool userName =
            t == 0 && tag.tag == SRVTAG_USERNAME && tag.string != nullptr && tag.string[0] != '\0';
        if ((tag.tag == 0 && !userName) || tag.string == nullptr) {
            break;
        }
    }
    return t;
}

// Searching only the counted tags keeps the end marker from being taken for a tag. The first match
// wins, and a missing tag reads the same as an empty one.
std::string serverTag(const ServerRecord &server, uint32_t tag) {
    for (size_t t = 0, count = serverTagCount(server); t < count; ++t) {
        if (server.tagInfo[t].tag == tag) {
            return server.tagInfo[t].string;
        }
    }
    return "";
}

// Offers the release's version first and counts down, so the newest one both sides know wins: from
// 6, a handler that knows up to 4 refuses 6 and 5 and settles on 4. Only AFUNC_BADVERSION leads to
// another try; any other result, a failure included, is returned with its version.
Activation activateHandler(const ServerRecord &server, const HostRelease &release,
                           GlobalFunc *global, void *local) {
    Activation made{AFUNC_BADVERSION, release.handlerVersion};
    for (; made.version >= 1; --made.version) {
        made.result = server.activate(made.version, global, local, nullptr);
        if (made.result != AFUNC_BADVERSION) {
            return made;
        }
    }
    // The loop ran down to 0; report the last version offered.
    made.version = 1;
    return made;
}

// Counts up, unlike activateHandler, so the lowest version the server takes wins. The caller must
// rule out a null activate first, as openPanel does.
Activation activateInterface(const ServerRecord &server, const HostRelease &release,
                             GlobalFunc *global, void *local) {
    Activation made{AFUNC_BADVERSION, 1};
    for (; made.version <= release.interfaceVersion; ++made.version) {
        made.result = server.activate(made.version, global, local, nullptr);
        if (made.result != AFUNC_BADVERSION) {
            return made;
        }
    }
    made.version = release.interfaceVersion;
    return made;
}

// The inner loop scans the whole list again because an interface may stand before or after its
// handler. A handler without one is still listed, with a null iface that openPanel reports. The
// results point into the module's own table, so the module must stay loaded while they are used.
std::vector<NodeServer> nodeServers(const ModuleDescriptor &descriptor) {
    std::vector<NodeServer> servers;
    const ServerRecord *list = descriptor.serverDefs;
    for (size_t i = 0; list != nullptr && i < serverListLimit && list[i].className != nullptr;
         ++i) {
        const ServerRecord &rec = list[i];
        if (!same(rec.className, "NodeHandler") || rec.name == nullptr) {
            continue;
        }
        std::string user = serverTag(rec, SRVTAG_USERNAME);
        NodeServer server{rec.name, user.empty() ? rec.name : user, &rec, nullptr};
        for (size_t j = 0; j < serverListLimit && list[j].className != nullptr; ++j) {
            if (same(list[j].className, "NodeInterface") && same(list[j].name, rec.name)) {
                server.iface = &list[j];
                break;
            }
        }
        servers.push_back(std::move(server));
    }
    return servers;
}

// Without the self test, a move onto itself would destroy the very instance it should keep.
// Clearing inst_ alone is enough to release other, since destroy goes by that field.
Instance &Instance::operator=(Instance &&other) noexcept {
    if (this != &other) {
        destroy();
        type_ = other.type_;
        node_ = other.node_;
        inst_ = other.inst_;
        panel_ = other.panel_;
        other.inst_ = nullptr;
    }
    return *this;
}

// A panel is made once; later calls succeed at once and keep it.
common::Failure Instance::openPanel() {
    if (panel_ != nullptr) {
        return std::nullopt;
    }
    const NodeServer &server = type_->server();
    if (inst_ == nullptr || server.iface == nullptr || server.iface->activate == nullptr) {
        return server.name + " has no interface to make a panel";
    }
    // The record carries the instance in and the panel out: activation is to fill the panel field,
    // so a good result with that field still null counts as a failure below.
    LWInterface iface{inst_, nullptr, nullptr, nullptr};
    int result = activateInterface(*server.iface, type_->host().registry().release(),
                                   type_->host().global(), &iface)
                     .result;
    if (result != AFUNC_OK || iface.panel == nullptr) {
        return "the node's panel could not be made (code " + std::to_string(result) + ")";
    }
    panel_ = &Panel::of(iface.panel);
    return std::nullopt;
}

// The evaluating thread is the sample's render thread, for the module's
// threadGetIndex as for its ResourceContextIndex.
Color Instance::evaluate(const LWNodalAccess &access) {
    // A named local lasts until the evaluation in the return statement is over; an unnamed
    // temporary would be gone before it began.
    EvaluatingThread thread(access.ResourceContextIndex);
    return type_->host().nodes().evaluate(*node_, type_->handler().evaluate, access);
}

Color Instance::evaluateIn(LWNodalAccess &record) {
    EvaluatingThread thread(record.ResourceContextIndex);
    return type_->host().nodes().evaluateIn(*node_, type_->handler().evaluate, record);
}

TypedValue Instance::evaluateOutput(size_t output, const LWNodalAccess &access) {
    // The evaluation takes a record it may write to, so it gets a copy and the caller's stays as
    // it was.
    LWNodalAccess record = access;
    return evaluateOutputIn(output, record);
}

TypedValue Instance::evaluateOutputIn(size_t output, LWNodalAccess &record) {
    return type_->host().nodes().evaluateOutput(*node_, type_->handler().evaluate, record, output);
}

// The node itself stays in the graph and only loses its instance. Repeated calls do nothing.
void Instance::destroy() {
    if (inst_ != nullptr) {
        type_->funcs().destroy(inst_);
        node_->instance = nullptr;
        inst_ = nullptr;
    }
}

// The handler record points at this object's own tables for the module to fill, so the object must
// stay where it is afterwards. Result and version are stored before the checks and can be read
// after a failure too.
common::Failure NodeType::activate() {
    handler_ = LWNodeHandler{&inst_, &item_, &rend_, nullptr, nullptr, 0};
    Activation made =
        activateHandler(*server_.handler, host_.registry().release(), host_.global(), &handler_);
    int result = made.result;
    activationResult_ = result;
    activationVersion_ = made.version;
    if (result != AFUNC_OK) {
        return "the node handler " + server_.name + " did not activate (code " +
               std::to_string(result) + ")";
    }
    // These three are later called without a null test, so a handler lacking one is refused here.
    if (inst_.create == nullptr || inst_.destroy == nullptr || handler_.evaluate == nullptr) {
        return "the node handler " + server_.name + " installs no create, destroy or evaluate";
    }
    return std::nullopt;
}

// A reused node keeps its identity but loses its inputs and outputs before the module's create
// runs. Destroy its earlier instance first: done later, that destroy would clear the node's
// pointer to the new one.
Instance NodeType::create(LWError *err, Node *reuse) {
    Instance instance;
    instance.type_ = this;
    if (reuse != nullptr) {
        reuse->inputs.clear();
        reuse->outputs.clear();
        instance.node_ = reuse;
    } else {
        instance.node_ = &host_.nodes().addNode(server_.name, server_.userName);
    }
    // The module gets a place for its error even when the caller passes no err. A null result from
    // create is not turned into a failure here, so the caller has to look.
    LWError error = nullptr;
    instance.inst_ = inst_.create(inst_.priv, instance.node_->id(), &error);
    instance.node_->instance = instance.inst_;
    if (err != nullptr) {
        *err = error;
    }
    return instance;
}

std::optional<ValueKind> kindOfDatatype(const std::string &datatype) {
    const DataType *type = dataType(datatype);
    if (type == nullptr) {
        return std::nullopt;
    }
    switch (type->exchange) {
    case Exchange::Double:
        return ValueKind::Number;
    case Exchange::Doubles:
        return ValueKind::Color;
    case Exchange::Integer:
        return ValueKind::Integer;
    case Exchange::Text:
    // These have no ValueKind, so they end like an unknown type name, with no kind.
    case Exchange::Vparm:
        break;
    }
    return std::nullopt;
}

// A vid of 0 ends the description. An entry without a datatype is passed over, so a later one with
// the same vid can still decide.
std::optional<ValueKind> valueKind(const Panel &panel, uint32_t vid) {
    for (size_t i = 0; panel.dataDesc != nullptr && i < dataDescLimit && panel.dataDesc[i].vid != 0;
         ++i) {
        if (panel.dataDesc[i].vid == vid && panel.dataDesc[i].datatype != nullptr) {
            return kindOfDatatype(panel.dataDesc[i].datatype);
        }
    }
    return std::nullopt;
}

// None can mean that the control is not described, that its type has no ValueKind, or that the
// panel gave no value.
std::optional<PanelValue> panelValue(const Panel &panel, uint32_t vid) {
    std::optional<ValueKind> kind = valueKind(panel, vid);
    if (!kind) {
        return std::nullopt;
    }
    switch (*kind) {
    case ValueKind::Number:
        if (std::optional<double> v = panel.getFloat(vid)) {
            return PanelValue(*v);
        }
        break;
    case ValueKind::Color:
        if (std::optional<Color> v = panel.getColor(vid)) {
            return PanelValue(*v);
        }
        break;
    case ValueKind::Integer:
        if (std::optional<int> v = panel.getInt(vid)) {
            return PanelValue(int32_t(*v));
        }
        break;
    }
    return std::nullopt;
}

int setPanelValue(Panel &panel, uint32_t vid, const PanelValue &value, int event) {
    std::optional<ValueKind> kind = valueKind(panel, vid);
    // Comparing with index() needs the enumerators of ValueKind in the same order as the
    // alternatives of PanelValue; change both together. A mismatch throws before the panel is
    // touched.
    if (!kind || size_t(*kind) != value.index()) {
        throw std::logic_error("the panel describes " + hexId(vid) + " as another kind of value");
    }
    PanelValue copy = value; // set takes a pointer it may write through
    return std::visit(
        [&](auto &v) {
            // The panel wants the address of the value itself: for a colour its first component,
            // for a number the variable.
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, Color>) {
                return panel.set(vid, v.data(), event);
            } else {
                return panel.set(vid, &v, event);
            }
        },
        copy);
}

} // namespace hostsim
