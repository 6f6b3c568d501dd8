#include "log.h"

#include "earlyinit.h"
#include "paths.h"
#include "settings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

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

} // namespace

void writeLogLine(const QString& aText, bool aRaw)
{
    if (!driverSettings.enableLog)
        return;
    QDir().mkpath(QFileInfo(componentLogPath).absolutePath());
    QFile file(componentLogPath);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append))
        return;
    if (aRaw)
        file.write(toLocal8Bit(aText));
    else
        file.write(toLocal8Bit(QDateTime::currentDateTime().toString(QStringLiteral("dd-MM-yyyy hh:mm:ss.zzz"))
                               + QLatin1String(": ") + aText + QLatin1Char('\n')));
    file.close();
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
