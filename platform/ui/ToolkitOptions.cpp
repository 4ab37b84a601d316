// The table of the toolkit's options: their names, and whether each takes a
// value. Names are compared exactly, letter case included, as the toolkit does.
#include "platform/ui/ToolkitOptions.h"

#include <cstring>
#include <string_view>

namespace {

enum class Value {
    None,         // "-reverse"
    Next,         // "-platform offscreen"
    NextOrJoined, // "-style fusion" or "-style=fusion"
};

struct ToolkitOption {
    const char* name; // without its dashes
    Value value;
};

const ToolkitOption kOptions[] = {
    {"platform", Value::Next},
    {"platformpluginpath", Value::Next},
    {"platformtheme", Value::Next},
    {"plugin", Value::Next},
    {"qwindowgeometry", Value::Next},
    {"qwindowicon", Value::Next},
    {"qwindowtitle", Value::Next},
    {"session", Value::Next},
    {"style", Value::NextOrJoined},
    {"stylesheet", Value::NextOrJoined},
    {"qmljsdebugger", Value::NextOrJoined},
    {"reverse", Value::None},
    {"widgetcount", Value::None},
    {"testability", Value::None},
    // Taken only on an X11 display.
    {"display", Value::Next},
    {"geometry", Value::Next},
    {"name", Value::Next},
    {"title", Value::Next},
    {"visual", Value::Next},
    {"nograb", Value::None},
    {"dograb", Value::None},
};

} // namespace

int ToolkitOptionLength(int argc, char* const* argv, int index) {
    const char* arg = argv[index];
    if (arg == nullptr || arg[0] != '-')
        return 0;
    std::string_view word(arg + (arg[1] == '-' ? 2 : 1));
    const std::size_t equals = word.find('=');
    const bool joined = equals != std::string_view::npos;
    const std::string_view name = word.substr(0, equals);
    for (const ToolkitOption& option : kOptions) {
        if (name != option.name)
            continue;
        // "-reverse=x" and "-platform=x" are not the toolkit's, but they are
        // written as its options are: stepped over, never taken for ours.
        if (joined || option.value == Value::None)
            return 1;
        return index + 1 < argc && argv[index + 1] != nullptr ? 2 : 1;
    }
    return 0;
}
