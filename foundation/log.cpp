#include "log.h"

#include "earlyinit.h"
#include "paths.h"
#include "settings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>

K7_EARLY_INIT QString logTag = QStringLiteral("K7Sensor1CDriverNative.log");

namespace {

QByteArray toLocal8Bit(const QString& aText)
{
#if defined(Q_OS_WIN)
    return aText.toLocal8Bit();
#else
    return aText.toUtf8();
#endif
}

// The level pattern is filled in one pass: a message that itself holds "%1" or "%2"
// is written as it stands.
QString leveled(const char* aLevel, const QString& aMessage)
{
    return QLatin1String(aLevel) + QLatin1String(" [") + logTag + QLatin1String("] ") + aMessage;
}

// The log is opened, appended and closed for each write, so that nothing stays open
// between the host's calls.
void appendToLog(const QByteArray& aBytes)
{
    QDir().mkpath(QFileInfo(componentLogPath).absolutePath());
    QFile file(componentLogPath);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append))
        return;
    file.write(aBytes);
    file.close();
}

QString timeStamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("dd-MM-yyyy hh:mm:ss.zzz"));
}

} // namespace

void writeLogLine(const QString& aText, bool aRaw)
{
    if (!driverSettings.enableLog)
        return;
    appendToLog(toLocal8Bit(aRaw ? aText : timeStamp() + QLatin1String(": ") + aText + QLatin1Char('\n')));
}

void logInfoLines(const QStringList& aMessages)
{
    if (!driverSettings.enableLog || aMessages.isEmpty())
        return;
    MLogBatch batch;
    for (const QString& message : aMessages)
        batch.info(message);
}

bool logEnabled()
{
    return driverSettings.enableLog;
}

MLogBatch::~MLogBatch()
{
    flush();
}

void MLogBatch::info(const QString& aMessage)
{
    if (driverSettings.enableLog)
        mRecords.push_back({false, aMessage});
}

void MLogBatch::error(const QString& aMessage)
{
    if (driverSettings.enableLog)
        mRecords.push_back({true, aMessage});
}

void MLogBatch::flush()
{
    if (mRecords.empty())
        return;
    if (driverSettings.enableLog) {
        // One text sized once, each line its level's head (the same for all the records, which
        // are written at one moment) and its message: a table of thousands of goods would
        // otherwise build every line twice over.
        const QString stamp = timeStamp() + QLatin1String(": ");
        const QString infoHead = stamp + leveled("[INFO] ", QString());
        const QString errorHead = stamp + leveled("[ERROR]", QString());
        qint64 size = 0;
        for (const MRecord& record : mRecords)
            size += (record.error ? errorHead : infoHead).size() + record.message.size() + 1;
        QString text;
        // Beyond what a text holds the appending fails as it would without the reserve.
        if (size < std::numeric_limits<int>::max())
            text.reserve(int(size));
        for (const MRecord& record : mRecords) {
            text += record.error ? errorHead : infoHead;
            text += record.message;
            text += QLatin1Char('\n');
        }
        appendToLog(toLocal8Bit(text));
    }
    mRecords.clear();
}

void logDebug(const QString& aMessage, bool aRaw)
{
    if (!driverSettings.enableDebug)
        return;
    writeLogLine(leveled("[DEBUG]", aMessage), aRaw);
}

void logError(const QString& aMessage, bool aRaw)
{
    writeLogLine(leveled("[ERROR]", aMessage), aRaw);
}

void logInfo(const QString& aMessage, bool aRaw)
{
    writeLogLine(leveled("[INFO] ", aMessage), aRaw);
}

void copyToWCharBuffer(WCHAR_T** aBuffer, QString aText)
{
    if (!aBuffer)
        return;
    const size_t units = static_cast<size_t>(aText.size()) + 1;
    if (!*aBuffer)
        *aBuffer = new WCHAR_T[units];
    std::fill_n(*aBuffer, units, WCHAR_T(0));
    std::copy_n(reinterpret_cast<const WCHAR_T*>(aText.utf16()), aText.size(), *aBuffer);
}
