#pragma once
// One element placed on a label template, whatever the scale family.

class MBaseLabelElement
{
public:
    MBaseLabelElement() = default;
    MBaseLabelElement(const MBaseLabelElement& aOther) = default;
    MBaseLabelElement& operator=(const MBaseLabelElement& aOther) = default;
    virtual ~MBaseLabelElement();

    virtual void reset();

    bool present = false;
};
