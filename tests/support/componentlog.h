#pragma once
// Reading what the component wrote to its log during a step of a test.

#include "paths.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

inline qint64 logSize()
{
    return QFileInfo(componentLogPath).size();
}

// The log text appended since aOffset.
inline QString logSince(qint64 aOffset)
{
    QFile file(componentLogPath);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    file.seek(aOffset);
    return QString::fromUtf8(file.readAll());
}
