#pragma once
// SIGTERM and SIGINT turned into a call on the GUI thread: the signal handler only
// writes a byte into a socket pair, and a notifier on the other end runs the handler
// from the event loop, where saving and quitting are safe.
#include <QObject>

#include <functional>

namespace inkora::platform::TerminationSignals {

// Installs the handlers once per process; a later call replaces the handler. The
// notifier lives as long as `parent`.
void handle(QObject* parent, std::function<void()> handler);

} // namespace inkora::platform::TerminationSignals
