#pragma once
// The component log: one leveled record per call, appended to componentLogPath.

#include "hosttypes.h"

#include <QString>
#include <QStringList>

#include <vector>

// Fills the tag field of every record; the library's own base name once it is loaded.
extern QString logTag;

// Appends one record: "<dd-MM-yyyy hh:mm:ss.zzz>: <text>\n", or the text alone when raw.
// Writes nothing while the EnableLog setting is off; creates the log folder on demand.
void writeLogLine(const QString& aText, bool aRaw = false);

void logDebug(const QString& aMessage, bool aRaw = false);  // only while EnableDebug is on too
void logError(const QString& aMessage, bool aRaw = false);
void logInfo(const QString& aMessage, bool aRaw = false);
// INFO records for several messages, written in one go and stamped with the moment of
// writing: a table of thousands of goods opens the file once, not once a line.
void logInfoLines(const QStringList& aMessages);
// Whether the log takes lines at all: a caller skips building lines nobody will read.
bool logEnabled();

// Records of any level gathered in their order and written in one go, stamped with the
// moment of writing, when flushed or destroyed: an upload of thousands of goods opens the
// file once, not once a line. Nothing is gathered while the log is off.
class MLogBatch
{
public:
    MLogBatch() = default;
    ~MLogBatch();
    MLogBatch(const MLogBatch&) = delete;
    MLogBatch& operator=(const MLogBatch&) = delete;

    void info(const QString& aMessage);
    void error(const QString& aMessage);
    void flush();

private:
    struct MRecord
    {
        bool error;
        QString message;
    };
    std::vector<MRecord> mRecords;
};

// Copies aText with a terminating zero into *aBuffer, first allocating text length + 1
// units with new[] when *aBuffer is null. A given buffer must hold that many units.
void copyToWCharBuffer(WCHAR_T** aBuffer, QString aText);
