#pragma once
#include <QComboBox>
#include <optional>

#include "app/FontKey.h"

// A combo box whose drop-down list waits until it is first needed. Qt builds
// a box's list (a popup window with its view and delegate) at every font
// change, only to hand it the new font, even when the new font is the old
// one set again: the window sets its display font on two boxes at start-up,
// and without a font of its own in the settings that is the font they
// already have. This box lets such a change pass over a list not yet built;
// a list built later takes the box's font from the box, as Qt's list follows
// it anyway.
//
// Qt keeps the size it last worked out for the box and forgets it on a font
// change; a change to another font than the one that size was worked out
// with, or to another resolution (a move to another screen), is therefore
// left to Qt, list and all.
class ListOnDemandCombo : public QComboBox {
public:
    using QComboBox::QComboBox;

    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    bool ListBuilt() const;

    mutable std::optional<FontKey> sizedWith_;  // once sizeHint has been worked out
};
