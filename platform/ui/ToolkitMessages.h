// The toolkit's own messages while the framework runs without a display. There
// the toolkit says things that concern only itself and that the program has no
// use for: that it made up a runtime folder of its own ("QStandardPaths:
// XDG_RUNTIME_DIR not set, defaulting to ..."; the program keeps its own, see
// platform/core/Locations.h), or that the offscreen platform cannot do what a
// window system does ("This plugin does not support raise()"). A relay run as a
// service writes one line at its start, and those would stand around it in the
// journal.
//
// StartFramework installs the filter before the toolkit starts and takes it
// away when the framework stops. Everything else the toolkit reports is passed
// on as before, and every critical or fatal message always is.
#pragma once

#include <string>
#include <string_view>

namespace ui::messages {

// The toolkit's kinds of message, in rising order of weight.
enum class Kind { Debug, Info, Warning, Critical, Fatal };

// Whether a message of the toolkit is dropped while the framework runs without a
// display: a debug, information or warning message of one of the two families
// above. category is the message's logging category ("default" for most).
bool IsHeadlessChatter(Kind kind, std::string_view category, std::string_view text);

// Installs the filter in front of the toolkit's message handler. headless tells
// whether the framework runs without a display; SetHeadless changes it once the
// toolkit has chosen its platform. Remove puts the handler before back.
void Install(bool headless);
void SetHeadless(bool headless);
void Remove();

// While the toolkit starts its platform (between BeginStart and EndStart) the
// reports of its platform plugins are held back, and a fatal report (no
// platform could be loaded, which the toolkit would end with an abort) writes
// failureLine alone on standard error and ends the process with status 1.
// EndStart writes what was held back, once a platform has started.
void BeginStart(std::string failureLine);
void EndStart();

} // namespace ui::messages
