#pragma once
// Reading what the component wrote to its log during a step of a test.

#include "log.h"
#include "paths.h"

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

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

// The texts of the ERROR records in aLog, in order, without their stamp, level and tag.
inline QStringList errorTexts(const QString& aLog)
{
    const QString mark = QStringLiteral("[ERROR] [%1] ").arg(logTag);
    QStringList texts;
    for (const QString& line : aLog.split(QLatin1Char('\n'))) {
        const int at = line.indexOf(mark);
        if (at >= 0)
            texts << line.mid(at + mark.size());
    }
    return texts;
}
