#include "importwork.h"

#include "json.h"
#include "log.h"
#include "numbersworks.h"
#include "settings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextCodec>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// Set when the instance is destroyed at unload, so that a late caller gets null instead
// of a dead object. A plain bool is constant-initialised and never destroyed itself.
bool instanceDestroyed = false;

const QString ownerGroupKey = QStringLiteral("OwnerGroup");
const QString groupNameKey = QStringLiteral("GroupName");
const QString groupPictureKey = QStringLiteral("GroupPicture");
const QString groupSecondPictureKey = QStringLiteral("GroupSecondPicture");

bool fitsPositiveInt(qint64 aValue)
{
    return aValue > 0 && aValue <= std::numeric_limits<qint32>::max();
}

// OwnerGroup as an int: a number or a numeric string. A value that an int cannot hold
// (a huge or non-finite number from the file) counts as 0 and so adds nothing.
qint32 ownerGroupOf(const QVariant& aValue)
{
    qint64 owner = 0;
    if (aValue.userType() == QMetaType::Double) {
        const double value = aValue.toDouble();
        if (!std::isfinite(value) || std::fabs(value) > double(std::numeric_limits<qint32>::max()))
            return 0;
        owner = qRound64(value);
    } else if (aValue.userType() == QMetaType::ULongLong) {
        const qulonglong value = aValue.toULongLong();
        if (value > qulonglong(std::numeric_limits<qint32>::max()))
            return 0;
        owner = qint64(value);
    } else {
        bool converted = false;
        owner = aValue.toLongLong(&converted);
        if (!converted)
            return 0;
    }
    if (owner < std::numeric_limits<qint32>::min() || owner > std::numeric_limits<qint32>::max())
        return 0;
    return qint32(owner);
}

QString suffixOf(const QString& aPath)
{
    return QFileInfo(aPath).suffix();
}

// The first and the last number a PLU key names; false when it names none.
bool keyRange(const QString& aKey, qint64& aFirst, qint64& aLast)
{
    static const QRegularExpression rangeKey(
        QRegularExpression::anchoredPattern(QStringLiteral("(\\d{1,10})\\s*[-:]\\s*(\\d{1,10})")));

    const QRegularExpressionMatch range = rangeKey.match(aKey);
    if (range.hasMatch()) {
        const qint64 first = range.captured(1).toLongLong();
        const qint64 last = range.captured(2).toLongLong();
        if (!fitsPositiveInt(first) || !fitsPositiveInt(last) || last < first)
            return false;
        if (last > MImportWork::maxPluNumber || last - first + 1 > MImportWork::maxRangeLength)
            return false;
        aFirst = first;
        aLast = last;
        return true;
    }

    bool converted = false;
    const qint64 number = aKey.trimmed().toLongLong(&converted, 10);
    if (!converted || !fitsPositiveInt(number))
        return false;
    aFirst = number;
    aLast = number;
    return true;
}

// What forEachLine left out of a file.
struct LineCuts
{
    bool overBytes = false;   // the file goes on past the bound
    int longLines = 0;
};

// Hands each line of aFile to aLine (without its line feed, untrimmed, empty ones too),
// decoded with aCodec, reading no more than aMaxBytes: memory stays that of one line
// whatever the file holds. The line still open at the bound is dropped, since its end
// is unknown, and so is every line longer than aMaxLength characters.
template <class LineHandler>
LineCuts forEachLine(QFile& aFile, QTextCodec* aCodec, qint64 aMaxBytes, int aMaxLength, LineHandler aLine)
{
    constexpr qint64 chunkBytes = 64 * 1024;
    LineCuts cuts;
    // A decoder keeps what a chunk ends in the middle of (a character, the byte-order mark).
    const std::unique_ptr<QTextDecoder> decoder(aCodec->makeDecoder());
    QString pending;        // the start of a line whose line feed has not come yet
    bool skipping = false;  // the rest of a line already too long
    const auto lineEnds = [&](const QStringRef& aText) {
        if (skipping)
            skipping = false;
        else if (aText.size() > aMaxLength)
            ++cuts.longLines;
        else
            aLine(aText);
    };

    qint64 left = aMaxBytes;
    while (left > 0) {
        const QByteArray chunk = aFile.read(qMin(chunkBytes, left));
        if (chunk.isEmpty())
            break;
        left -= chunk.size();
        pending += decoder->toUnicode(chunk);
        int start = 0;
        for (int feed = pending.indexOf(QLatin1Char('\n')); feed >= 0;
             feed = pending.indexOf(QLatin1Char('\n'), start)) {
            lineEnds(pending.midRef(start, feed - start));
            start = feed + 1;
        }
        pending.remove(0, start);
        if (pending.size() > aMaxLength) {
            if (!skipping)
                ++cuts.longLines;
            skipping = true;
            pending.clear();
        }
    }
    if (left == 0 && !aFile.read(1).isEmpty()) {
        cuts.overBytes = true;
        return cuts;
    }
    if (!pending.isEmpty() || skipping)
        lineEnds(QStringRef(&pending));
    return cuts;
}

// One line for each kind of cut, for the whole file: a huge file would otherwise fill
// the log as well. The path is filled in together with the numbers, in one call: a "%1"
// in it must stay as it is and not take the place of a later value.
void logCuts(const QString& aPath, const LineCuts& aCuts)
{
    if (aCuts.longLines > 0) {
        logError(QStringLiteral("Link file %1: %2 lines longer than %3 characters are skipped.")
                     .arg(aPath, QString::number(aCuts.longLines), QString::number(MImportWork::maxLineLength)));
    }
    if (aCuts.overBytes) {
        logError(QStringLiteral("Link file %1: only its first %2 bytes are read, the rest is skipped.")
                     .arg(aPath, QString::number(MImportWork::maxFileBytes)));
    }
}

} // namespace

MImportWork::MImportWork()
    : defaultCodec(QTextCodec::codecForName("UTF-8"))
{
}

MImportWork::~MImportWork()
{
    instanceDestroyed = true;
}

MImportWork* MImportWork::instance()
{
    if (instanceDestroyed)
        return nullptr;
    // Made on first use; destroyed with the library's other static objects at unload.
    static MImportWork work;
    return &work;
}

bool MImportWork::load()
{
    QString path;
    if (!linkFilePath(path))
        return false;
    return read(path);
}

bool MImportWork::loadIfChanged()
{
    QString path;
    if (!linkFilePath(path))
        return false;
    const QFileInfo file(path);
    MFileStamp stamp;
    stamp.path = path;
    stamp.size = file.size();
    stamp.modified = file.lastModified().toMSecsSinceEpoch();
    if (stamp == mReadStamp)
        return mReadResult;
    return read(path);
}

bool MImportWork::linkFilePath(QString& aPath)
{
    if (!driverSettings.enableLinkGoodsAndGroupsFile || driverSettings.linkGoodsAndGroupsFile.isEmpty())
        return false;
    aPath = driverSettings.linkGoodsAndGroupsFile;
    return resolveFileNameCase(aPath);
}

bool MImportWork::read(const QString& aPath)
{
    // Taken before reading: a change made while the file is read shows at the next look.
    const QFileInfo info(aPath);
    mReadStamp.path = aPath;
    mReadStamp.size = info.size();
    mReadStamp.modified = info.lastModified().toMSecsSinceEpoch();
    mReadResult = false;

    groups.clear();
    ++mGeneration;
    mNamedNumbers = 0;
    mSkippedOverCap = 0;

    QFile file(aPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;

    if (suffixOf(aPath).compare(QLatin1String("json"), Qt::CaseInsensitive) == 0)
        mReadResult = loadJson(file, aPath);
    else
        mReadResult = loadText(file, aPath);
    // One line for the whole file: a huge file would otherwise fill the log as well.
    if (mSkippedOverCap > 0) {
        logError(QStringLiteral("Link file %1: %2 entries skipped, the file holds more than %3 PLU numbers.")
                     .arg(aPath, QString::number(mSkippedOverCap), QString::number(maxFileNumbers)));
    }
    return mReadResult;
}

bool MImportWork::loadJson(QFile& aFile, const QString& aPath)
{
    // In chunks, so that a small file does not cost a buffer of the bound.
    QByteArray bytes;
    while (bytes.size() <= maxJsonFileBytes) {
        const QByteArray chunk = aFile.read(qMin<qint64>(64 * 1024, maxJsonFileBytes + 1 - bytes.size()));
        if (chunk.isEmpty())
            break;
        bytes += chunk;
    }
    if (bytes.size() > maxJsonFileBytes) {
        logError(QStringLiteral("Link file %1 is not read: a JSON link file may hold at most %2 bytes.")
                     .arg(aPath, QString::number(maxJsonFileBytes)));
        return false;
    }
    bool parsed = false;
    const QVariant root = jsonParse(QTextCodec::codecForName("UTF-8")->toUnicode(bytes), parsed);
    if (!parsed || root.userType() != QMetaType::QVariantMap)
        return false;

    // Members in ascending order of their names: for a number named by two keys the one
    // that sorts first wins (a key "10-20" before a key "9").
    const QVariantMap entries = root.toMap();
    for (auto entry = entries.cbegin(); entry != entries.cend(); ++entry) {
        if (entry.value().userType() != QMetaType::QVariantMap)
            continue;
        const QVariantMap link = entry.value().toMap();
        addFromFile(entry.key(), ownerGroupOf(link.value(ownerGroupKey, 0)), link.value(groupNameKey).toString(),
                    link.value(groupPictureKey).toString(), link.value(groupSecondPictureKey).toString());
    }
    return true;
}

bool MImportWork::loadText(QFile& aFile, const QString& aPath)
{
    bool anyLine = false;
    const LineCuts cuts = forEachLine(aFile, defaultCodec, maxFileBytes, maxLineLength, [&](const QStringRef& aText) {
        if (aText.isEmpty())
            return;
        anyLine = true;
        const QString line = aText.trimmed().toString();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            return;
        const QList<QByteArray> fields = splitLine(line, QStringLiteral(";"));
        if (fields.size() < 2)
            return;
        bool converted = false;
        qint32 owner = fields.at(1).toInt(&converted, 10);
        if (!converted)
            owner = 0;
        const auto text = [&fields](int aIndex) {
            return aIndex < fields.size() ? QString::fromUtf8(fields.at(aIndex)) : QString();
        };
        addFromFile(QString::fromUtf8(fields.at(0)), owner, text(2), text(3), text(4));
    });
    logCuts(aPath, cuts);
    // A file of nothing but line feeds holds no line, as readLines sees it.
    return anyLine;
}

void MImportWork::addFromFile(const QString& aKey, qint32 aOwner, const QString& aName, const QString& aPicture,
                              const QString& aSecondPicture)
{
    if (aOwner <= 0)
        return;
    qint64 first = 0;
    qint64 last = 0;
    if (!keyRange(aKey, first, last))
        return;
    if (mNamedNumbers < maxFileNumbers) {
        mNamedNumbers += last - first + 1;
        addGroups(parseRange(aKey), aOwner, aName, aPicture, aSecondPicture);
        return;
    }
    if (mSkippedOverCap == 0) {
        logError(QStringLiteral("Link file: more than %1 PLU numbers; entry \"%2\" and every later one that names numbers are skipped.")
                     .arg(maxFileNumbers)
                     .arg(aKey));
    }
    ++mSkippedOverCap;
}

QVector<qint32> MImportWork::parseRange(const QString& aKey)
{
    QVector<qint32> numbers;
    qint64 first = 0;
    qint64 last = 0;
    if (!keyRange(aKey, first, last))
        return numbers;
    numbers.reserve(int(last - first + 1));
    for (qint64 number = first; number <= last; ++number)
        numbers.append(qint32(number));
    return numbers;
}

void MImportWork::addGroups(const QVector<qint32>& aNumbers, qint32 aOwner, const QString& aName,
                            const QString& aPicture, const QString& aSecondPicture)
{
    if (aOwner <= 0)
        return;
    MGroupLink link;
    link.owner = aOwner;
    link.name = aName;
    link.picture = aPicture;
    link.secondPicture = aSecondPicture;
    for (const qint32 number : aNumbers) {
        if (!groups.contains(number))
            groups.insert(number, link);
    }
}

QStringList MImportWork::readLines(const QString& aPath, QTextCodec* aCodec)
{
    QString path = aPath;
    if (!resolveFileNameCase(path))
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList lines;
    const LineCuts cuts = forEachLine(file, aCodec ? aCodec : defaultCodec, maxFileBytes, maxLineLength,
                                      [&lines](const QStringRef& aLine) {
                                          if (!aLine.isEmpty())
                                              lines.append(aLine.trimmed().toString());
                                      });
    logCuts(path, cuts);
    return lines;
}

bool MImportWork::resolveFileNameCase(QString& aPath)
{
    const QFileInfo given(aPath);
    const QString fileName = given.fileName();
    if (fileName.isEmpty())
        return false;
    // The path as given first: on a file system that tells letter case apart, a name that
    // is already right must not be lost because it is none of the case variants below.
    if (given.isFile())
        return true;

    const QDir folder(given.absolutePath());
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    QStringList candidates;
    if (dot >= 0) {
        const QString base = fileName.left(dot);
        const QString suffix = fileName.mid(dot + 1);
        const QChar point = QLatin1Char('.');
        candidates << base.toUpper() + point + suffix.toUpper()
                   << base.toUpper() + point + suffix.toLower()
                   << base.toLower() + point + suffix.toUpper()
                   << base.toLower() + point + suffix.toLower();
    } else {
        // Windows matches "name." to "name"; without that rule the name stands alone.
        candidates << fileName.toUpper() << fileName.toLower();
    }
    for (const QString& candidate : qAsConst(candidates)) {
        const QString path = folder.filePath(candidate);
        if (QFileInfo(path).isFile()) {
            aPath = path;
            return true;
        }
    }

    // Any other mix of letter cases, as a file system that ignores case would find it:
    // the setting may say "grouplinks.txt" while the file is "GroupLinks.txt".
    const QStringList entries = folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& entry : entries) {
        if (entry.compare(fileName, Qt::CaseInsensitive) == 0 && QFileInfo(folder.filePath(entry)).isFile()) {
            aPath = folder.filePath(entry);
            return true;
        }
    }
    return false;
}
