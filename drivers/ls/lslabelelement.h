#pragma once
// One element slot of an LS215 label template: its 15 bytes as they stand and the 16-bit
// values in them. Only the two coordinates and the rotation mean something to the driver;
// the scale alone reads the rest, so they are kept by their place in the slot.

#include "baselabelelement.h"

#include <QByteArray>
#include <QtGlobal>

class MLS215LabelElement : public MBaseLabelElement
{
public:
    MLS215LabelElement();
    // From a slot's bytes; bytes missing from a short slot read as zero.
    MLS215LabelElement(const QByteArray& aSlot, int aKind);
    MLS215LabelElement(const MLS215LabelElement& aOther) = default;
    MLS215LabelElement& operator=(const MLS215LabelElement& aOther) = default;
    ~MLS215LabelElement() override;

    void reset() override;

    // The rotation code of a slot (0, 1, 2) as an MBaseLabel::MLabelRotate value; an
    // unknown code is no rotation.
    static int rotationOf(int aRotationCode);

    QByteArray raw;
    qint32 kind = 1; // the slot index, an MLS215Label::MLabelElementTypes value
    qint32 valueAt9 = 0;
    qint32 rotationCode = 0;
    qint32 valueAt13 = 0;
    qint32 secondCoordinate = 0;
    qint32 firstCoordinate = 0;
    qint32 valueAt5 = 0;
    qint32 valueAt7 = 0;
    qint32 valueAt7Again = 0;
    qint32 rotation = 0; // MBaseLabel::MLabelRotate
};
