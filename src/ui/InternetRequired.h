#pragma once
#include <QString>

#include <functional>

namespace inkora {

// The Internet-required test: true while the network is reachable. When it is
// not and the caller asks for it, the user is told that the Internet is needed,
// through the presenter when one is set, else with the program's alert on the
// main thread. Safe from any thread.
class InternetRequired {
public:
    using AlertPresenter = std::function<void(const QString& title, const QString& message, const QString& button)>;

    static bool check(bool showAlert);
    // Replaces the alert (called on the calling thread); an empty one restores it.
    static void setAlertPresenter(AlertPresenter presenter);
};

} // namespace inkora
