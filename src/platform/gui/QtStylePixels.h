#pragma once
// Pictures of Qt's own styles, their pixels compiled in at build time from
// the Qt the program is built with, so that drawing them needs no PNG decoder.
#include "platform/gui/PixelImage.h"

// Fusion's group box frame (":/qt-project.org/styles/commonstyle/images/
// fusion_groupbox.png" in Qt's resources): one image.
extern const PixelImage kFusionGroupBoxImage[];
extern const int kFusionGroupBoxImageCount;
