#include "baselabel.h"

namespace {

const char defaultDateFormat[] = "dd-MM-yy";
const char defaultTimeFormat[] = "hh:mm";

} // namespace

// A new template already carries the formats that clear() restores, so that its date and
// time texts are never empty.
MBaseLabel::MBaseLabel(QObject* aParent)
    : QObject(aParent)
    , mDateFormat(QLatin1String(defaultDateFormat))
    , mTimeFormat(QLatin1String(defaultTimeFormat))
{
}

MBaseLabel::~MBaseLabel() = default;

void MBaseLabel::setType(int aType)
{
    mLabelType = aType;
}

void MBaseLabel::clear()
{
    mPath.clear();
    mBytes.clear();
    mFormatVersion.clear();
    mDateFormat = QLatin1String(defaultDateFormat);
    mTimeFormat = QLatin1String(defaultTimeFormat);
    mValid = false;
    mHasTail = false;
    mLabelType = -1;
    mTemplateKind = UniLabel;
    mWidth = 0;
    mHeight = 0;
}
