#pragma once
// The place of the image-pinning client: it takes the edition's client key at
// start and does nothing with it.
#include <QString>

namespace inkora {

class PinterestService {
public:
    static PinterestService& sharedInstance();
    void setClientKey(const QString&) {}
};

} // namespace inkora
