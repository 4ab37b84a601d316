// The filter in front of the toolkit's message handler. The handler may be
// called from any thread, so the headless flag is atomic; installing and
// removing happen on the user-interface thread while the framework starts and
// stops.
#include "platform/ui/ToolkitMessages.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace ui::messages {

namespace {

std::atomic<bool> headlessNow{false};
QtMessageHandler previousHandler = nullptr;
bool installed = false;

// The platform's start (BeginStart): the line for a start that fails, and the
// platform plugins' reports held back meanwhile.
std::mutex startLock;
bool starting = false;
std::string startFailureLine;
std::vector<std::string> heldBack;

Kind KindOf(QtMsgType type) {
    switch (type) {
    case QtDebugMsg:
        return Kind::Debug;
    case QtInfoMsg:
        return Kind::Info;
    case QtWarningMsg:
        return Kind::Warning;
    case QtCriticalMsg:
        return Kind::Critical;
    case QtFatalMsg:
        break;
    }
    return Kind::Fatal;
}

void Filter(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    {
        std::lock_guard<std::mutex> hold(startLock);
        if (starting && type == QtFatalMsg) {
            std::fprintf(stderr, "%s\n", startFailureLine.c_str());
            std::fflush(stderr);
            std::_Exit(EXIT_FAILURE);
        }
        if (starting && context.category && std::string_view(context.category) == "qt.qpa.plugin") {
            heldBack.push_back(qFormatLogMessage(type, context, text).toLocal8Bit().toStdString());
            return;
        }
    }
    if (headlessNow.load()) {
        const QByteArray utf8 = text.toUtf8();
        const std::string_view category = context.category ? context.category : "default";
        if (IsHeadlessChatter(KindOf(type), category,
                              std::string_view(utf8.constData(), std::size_t(utf8.size()))))
            return;
    }
    if (previousHandler) {
        previousHandler(type, context, text);
        return;
    }
    // The toolkit's own handler cannot be called once replaced: write the line
    // as it writes it, on standard error.
    const QByteArray line = qFormatLogMessage(type, context, text).toLocal8Bit();
    std::fprintf(stderr, "%s\n", line.constData());
    std::fflush(stderr);
}

} // namespace

bool IsHeadlessChatter(Kind kind, std::string_view category, std::string_view text) {
    if (kind == Kind::Critical || kind == Kind::Fatal)
        return false;
    if (category != "default")
        return false; // a category someone turned on, or a platform plugin's own report
    return text.starts_with("QStandardPaths: ") ||
           text.starts_with("This plugin does not support ");
}

void Install(bool headless) {
    headlessNow.store(headless);
    if (installed)
        return;
    previousHandler = qInstallMessageHandler(&Filter);
    installed = true;
}

void SetHeadless(bool headless) {
    headlessNow.store(headless);
}

void Remove() {
    if (!installed)
        return;
    qInstallMessageHandler(previousHandler);
    previousHandler = nullptr;
    installed = false;
    headlessNow.store(false);
}

void BeginStart(std::string failureLine) {
    std::lock_guard<std::mutex> hold(startLock);
    starting = true;
    startFailureLine = std::move(failureLine);
}

void EndStart() {
    std::vector<std::string> held;
    {
        std::lock_guard<std::mutex> hold(startLock);
        starting = false;
        held.swap(heldBack);
    }
    for (const std::string& line : held)
        std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

} // namespace ui::messages
