/*
 * Reads one LS215 element from its slot bytes. It keeps a zero-padded copy of the slot and the
 * slot's 16-bit fields, and maps the slot's rotation code to an MBaseLabel angle.
 */
#include "lslabelelement.h"

#include "baselabel.h"
#include "lslabelformat.h"

using namespace MLSLabelFormat;

MLS215LabelElement::MLS215LabelElement()
    : raw(slotSize, '\0')
{
}

MLS215LabelElement::MLS215LabelElement(const QByteArray& aSlot, int aKind)
    : raw(aSlot.left(slotSize))
    , kind(aKind)
    , valueAt9(u16At(aSlot, slotValue9Offset))
    , rotationCode(u16At(aSlot, slotRotationOffset))
    , valueAt13(u16At(aSlot, slotValue13Offset))
    , secondCoordinate(u16At(aSlot, slotSecondCoordinateOffset))
    , firstCoordinate(u16At(aSlot, slotFirstCoordinateOffset))
    , valueAt5(u16At(aSlot, slotValue5Offset))
    , valueAt7(u16At(aSlot, slotValue7Offset))
    , valueAt7Again(valueAt7)
    , rotation(rotationOf(rotationCode))
{
    // present belongs to the base class, so it cannot be set in this initializer list.
    present = u8At(aSlot, slotPresentOffset) != 0;
    raw.append(QByteArray(slotSize - raw.size(), '\0'));
}

MLS215LabelElement::~MLS215LabelElement() = default;

void MLS215LabelElement::reset()
{
    *this = MLS215LabelElement();
}

int MLS215LabelElement::rotationOf(int aRotationCode)
{
    switch (aRotationCode) {
    case 1:
        return MBaseLabel::RotateAngle90;
    // Code 2 maps to 270 degrees, not 180; code 0 and any unknown code fall to the default.
    case 2:
        return MBaseLabel::RotateAngle270;
    default:
        return MBaseLabel::RotateAngle0;
    }
}
