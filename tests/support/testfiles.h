#pragma once
// Files a test writes for the code under test, and the files the process holds open.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

namespace K7Test {

// A template for QTemporaryDir and QTemporaryFile. Their default one holds the application
// name, which contains a slash once a test gives Qt the library's identity.
inline QString temporaryTemplate()
{
    return QDir::tempPath() + QStringLiteral("/k7-test-XXXXXX");
}

inline bool writeFile(const QString& aPath, const QByteArray& aData)
{
    QFile file(aPath);
    return file.open(QIODevice::WriteOnly) && file.write(aData) == aData.size();
}

// aSize bytes that differ from one offset to the next and between seeds, so that a chunk
// sent twice, dropped or put in the wrong place shows in the bytes the scale kept.
inline QByteArray patternBytes(int aSize, int aSeed)
{
    QByteArray bytes(aSize, Qt::Uninitialized);
    for (int i = 0; i < aSize; ++i)
        bytes[i] = char((i * 7 + aSeed) & 0xFF);
    return bytes;
}

// Sockets and files the process has open: the same count before and after a run of
// connections means none leaked.
inline int openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size();
}

} // namespace K7Test
