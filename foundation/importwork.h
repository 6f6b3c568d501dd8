#pragma once
// The goods-to-group link file: a user's file that puts PLU numbers (one by one or as
// ranges) into owner groups for the smart scale, which shows goods in groups.
//
// Two forms, chosen by the file's suffix: "json" (any case) is one JSON object whose
// members name a PLU key and hold OwnerGroup, GroupName, GroupPicture and
// GroupSecondPicture; any other suffix is text, one entry a line:
//     PLU key;owner group;group name;picture;second picture
// A PLU key is a number or a range "first-last" (or "first:last").

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

class QFile;
class QTextCodec;

class MGroupLink
{
public:
    qint32 owner = 0;
    QString name;
    QString picture;
    QString secondPicture;
};

class MImportWork : public QObject
{
    Q_OBJECT
public:
    // A range longer than this, or one reaching maxPluNumber, is skipped: a key such as
    // "1-2000000000" would otherwise fill memory with numbers no scale accepts.
    static constexpr qint64 maxRangeLength = 1000000;
    static constexpr qint64 maxPluNumber = 999999999;
    // The cap of the whole file: every range may keep within its own cap and still many
    // lines of them would end a 32-bit host with bad_alloc. It counts every number the
    // entries name, also those an earlier entry holds already, because each costs a look-up:
    // a few thousand lines of the same wide range would otherwise take minutes. Once the
    // entries reach it, every further line or member that names numbers is skipped; the one
    // that reaches it is taken whole, so a file never names twice this many.
    static constexpr int maxFileNumbers = 1000000;
    // The text form is read as a stream of lines and only this far: room for a line of
    // every number maxFileNumbers allows, yet a file of gigabytes is not read through.
    static constexpr qint64 maxFileBytes = 64 * 1024 * 1024;
    // A longer line is skipped; a line holds no more than a name and two picture paths.
    static constexpr int maxLineLength = 64 * 1024;
    // The JSON form is parsed whole, into a tree many times its size: a larger file is
    // refused rather than cut, as a cut one would not parse.
    static constexpr qint64 maxJsonFileBytes = 16 * 1024 * 1024;

    // The process-wide instance, made on first use and destroyed at unload; null after.
    static MImportWork* instance();

    ~MImportWork() override;

    // Fills groups from the link file that the settings name. False when the file is
    // switched off, not named, missing, no regular file, unreadable or not in its form;
    // groups then keeps its content only when the file was not reached at all.
    bool load();

    // As load, but a file whose path, size and modification time are those of the last
    // load is not read again: groups and the result stay those of that load. A goods
    // upload of many calls reads the file once this way.
    bool loadIfChanged();

    // Changes whenever a load reads groups anew, so that what was built from groups can
    // tell whether it is still current.
    quint64 generation() const { return mGeneration; }

    // The PLU numbers a key denotes; empty for none.
    static QVector<qint32> parseRange(const QString& aKey);

    // Adds an entry for each number that has none yet: the first entry for a number wins.
    // An owner group that is not positive adds nothing.
    void addGroups(const QVector<qint32>& aNumbers, qint32 aOwner, const QString& aName,
                   const QString& aPicture, const QString& aSecondPicture);

    // The file's lines, trimmed, decoded with aCodec (defaultCodec when null); empty
    // lines are dropped, lines of blanks stay as empty strings. Only the first
    // maxFileBytes are read, and lines longer than maxLineLength are dropped.
    QStringList readLines(const QString& aPath, QTextCodec* aCodec = nullptr);

    // Finds the file that aPath names when only its letter case differs, as the user's
    // Windows habits expect; aPath becomes that file's path. False when there is none.
    // Only a regular file counts: a device or a fifo would never end or never answer.
    static bool resolveFileNameCase(QString& aPath);

    QTextCodec* defaultCodec = nullptr;
    QMap<int, MGroupLink> groups;

private:
    // What identifies the content of a file without reading it.
    struct MFileStamp
    {
        QString path;
        qint64 size = -1;
        qint64 modified = 0;   // milliseconds since the epoch
        bool operator==(const MFileStamp& aOther) const
        {
            return path == aOther.path && size == aOther.size && modified == aOther.modified;
        }
    };

    MImportWork();

    // The path of the link file the settings name, resolved; false when there is none.
    static bool linkFilePath(QString& aPath);
    bool read(const QString& aPath);
    bool loadJson(QFile& aFile, const QString& aPath);
    bool loadText(QFile& aFile, const QString& aPath);
    // addGroups for one line or member of the file, within maxFileNumbers.
    void addFromFile(const QString& aKey, qint32 aOwner, const QString& aName, const QString& aPicture,
                     const QString& aSecondPicture);

    // Numbers the entries of the current load have named so far, kept or not.
    qint64 mNamedNumbers = 0;
    // Lines or members of the current load that maxFileNumbers kept out.
    int mSkippedOverCap = 0;

    quint64 mGeneration = 0;
    // The file of the last read and its result; an empty path when none is current.
    MFileStamp mReadStamp;
    bool mReadResult = false;
};
