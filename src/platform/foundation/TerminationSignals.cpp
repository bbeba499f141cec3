/*
 * Carries SIGTERM and SIGINT out of signal context through a socket pair, whose reading end wakes
 * a notifier that calls the stored handler from the event loop.
 */
#include "platform/foundation/TerminationSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace inkora::platform::TerminationSignals {

namespace {

int g_signalPipe[2] = {-1, -1};
QSocketNotifier* g_notifier = nullptr;

void onSignal(int)
{
    // Only async-signal-safe calls may run here; write is one, while allocating memory or calling
    // into Qt is not.
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(g_signalPipe[1], &byte, 1);
}

} // namespace

void handle(QObject* parent, std::function<void()> handler)
{
    if (g_signalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    delete g_notifier;
    g_notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, parent);
    // Clears the pointer when the parent deletes the notifier, so that a later call does not
    // delete it a second time.
    QObject::connect(g_notifier, &QObject::destroyed, [] { g_notifier = nullptr; });
    QObject::connect(g_notifier, &QSocketNotifier::activated, parent, [handler = std::move(handler)] {
        char byte;
        [[maybe_unused]] auto n = ::read(g_signalPipe[0], &byte, 1);
        if (handler)
            handler();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

} // namespace inkora::platform::TerminationSignals
