#pragma once
// A scale's firmware version: major and minor number parsed from the text the scale reports.

#include <QMetaType>
#include <QObject>
#include <QString>

class MFirmwareVersion
{
    Q_GADGET
public:
    MFirmwareVersion() = default;
    // "major.minor" (or with ","), or four parts "a.b.c.d" folded into one minor number.
    // Numbers that do not fit an int leave the version invalid with major and minor 0.
    MFirmwareVersion(const QString& aText, int aType);

    // "major.minor" with the minor number zero-padded to three digits: 2.017.
    QString toString() const;

    bool valid = false;
    int minor = 0;
    int major = 0;
    int type = 0;
};

Q_DECLARE_METATYPE(MFirmwareVersion)
