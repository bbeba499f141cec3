#pragma once
#include "shell/BaseHelper.h"
#include <QString>

namespace inkora {

// Collages: pictures placed in the holes of a frame over the drawing.
class CollageHelper : public BaseHelper {
    Q_OBJECT
public:
    using BaseHelper::BaseHelper;

    // Enters collage mode with the frame package list. Shows nothing until the
    // collage feature fills it in.
    void startCollage(const QString& package);
};

} // namespace inkora
