#include "tools/morvane-host/arguments.h"

#ifdef _WIN32
#include "common/syspath.h" // windows.h, which shellapi.h needs first

#include <shellapi.h>
#endif

namespace tool {

Utf8Arguments::Utf8Arguments(int argc, char **argv) {
#ifdef _WIN32
    int count = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide != nullptr) {
        for (int i = 0; i < count; ++i) {
            texts_.push_back(common::utf8Of(wide[i]));
        }
        LocalFree(wide);
    }
#endif
    if (texts_.empty()) {
        for (int i = 0; i < argc; ++i) {
            texts_.push_back(argv[i]);
        }
    }
    for (std::string &text : texts_) {
        pointers_.push_back(&text[0]);
    }
    pointers_.push_back(nullptr);
}

} // namespace tool
