#pragma once
#include <QUrl>

#include <functional>

namespace inkora {

// Opens a URL in another program (the desktop's handler for its scheme). Tests
// put a recording opener in place of the desktop's.
class UrlOpener {
public:
    using Opener = std::function<bool(const QUrl&)>;

    static bool open(const QUrl& url);
    // An empty opener brings back the desktop's.
    static void setOpener(Opener opener);

    // Whether a URL handed to us as the way back to a calling program may be
    // followed: an absolute URL whose scheme is neither "file", "data" nor
    // "javascript" (those would open local files or run script on our behalf).
    static bool isFollowableReturnUrl(const QUrl& url);
};

} // namespace inkora
