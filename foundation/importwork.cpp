#include "importwork.h"

#include "json.h"
#include "log.h"
#include "numbersworks.h"
#include "settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextCodec>

#include <algorithm>
#include <cmath>
#include <limits>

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
    if (!driverSettings.enableLinkGoodsAndGroupsFile || driverSettings.linkGoodsAndGroupsFile.isEmpty())
        return false;
    QString path = driverSettings.linkGoodsAndGroupsFile;
    if (!resolveFileNameCase(path))
        return false;

    groups.clear();
    mSkippedOverCap = 0;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;

    bool loaded = false;
    if (suffixOf(path).compare(QLatin1String("json"), Qt::CaseInsensitive) == 0) {
        const QString text = QTextCodec::codecForName("UTF-8")->toUnicode(file.readAll());
        loaded = loadJson(text);
    } else {
        file.close();
        loaded = loadText(path);
    }
    // One line for the whole file: a huge file would otherwise fill the log as well.
    if (mSkippedOverCap > 0) {
        logError(QStringLiteral("Link file %1: %2 entries skipped, the file holds more than %3 PLU numbers.")
                     .arg(path)
                     .arg(mSkippedOverCap)
                     .arg(maxFileNumbers));
    }
    return loaded;
}

bool MImportWork::loadJson(const QString& aText)
{
    bool parsed = false;
    const QVariant root = jsonParse(aText, parsed);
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

bool MImportWork::loadText(const QString& aPath)
{
    const QStringList lines = readLines(aPath);
    if (lines.isEmpty())
        return false;

    for (const QString& line : lines) {
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QList<QByteArray> fields = splitLine(line, QStringLiteral(";"));
        if (fields.size() < 2)
            continue;
        bool converted = false;
        qint32 owner = fields.at(1).toInt(&converted, 10);
        if (!converted)
            owner = 0;
        const auto text = [&fields](int aIndex) {
            return aIndex < fields.size() ? QString::fromUtf8(fields.at(aIndex)) : QString();
        };
        addFromFile(QString::fromUtf8(fields.at(0)), owner, text(2), text(3), text(4));
    }
    return true;
}

void MImportWork::addFromFile(const QString& aKey, qint32 aOwner, const QString& aName, const QString& aPicture,
                              const QString& aSecondPicture)
{
    if (aOwner <= 0)
        return;
    const QVector<qint32> numbers = parseRange(aKey);
    if (groups.size() < maxFileNumbers) {
        addGroups(numbers, aOwner, aName, aPicture, aSecondPicture);
        return;
    }
    // Numbers that already have an entry cost nothing: only an entry that would grow the
    // map counts as skipped.
    const bool addsNumbers = std::any_of(numbers.cbegin(), numbers.cend(),
                                         [this](qint32 aNumber) { return !groups.contains(aNumber); });
    if (!addsNumbers)
        return;
    if (mSkippedOverCap == 0) {
        logError(QStringLiteral("Link file: more than %1 PLU numbers; entry \"%2\" and every later one that adds numbers are skipped.")
                     .arg(maxFileNumbers)
                     .arg(aKey));
    }
    ++mSkippedOverCap;
}

QVector<qint32> MImportWork::parseRange(const QString& aKey)
{
    static const QRegularExpression rangeKey(
        QRegularExpression::anchoredPattern(QStringLiteral("(\\d{1,10})\\s*[-:]\\s*(\\d{1,10})")));

    QVector<qint32> numbers;
    const QRegularExpressionMatch range = rangeKey.match(aKey);
    if (range.hasMatch()) {
        const qint64 first = range.captured(1).toLongLong();
        const qint64 last = range.captured(2).toLongLong();
        if (!fitsPositiveInt(first) || !fitsPositiveInt(last) || last < first)
            return numbers;
        if (last > maxPluNumber || last - first + 1 > maxRangeLength)
            return numbers;
        numbers.reserve(int(last - first + 1));
        for (qint64 number = first; number <= last; ++number)
            numbers.append(qint32(number));
        return numbers;
    }

    bool converted = false;
    const qint64 number = aKey.trimmed().toLongLong(&converted, 10);
    if (converted && fitsPositiveInt(number))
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
    QTextCodec* codec = aCodec ? aCodec : defaultCodec;
    const QString text = codec->toUnicode(file.readAll());

    QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString& line : lines)
        line = line.trimmed();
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
        if (entry.compare(fileName, Qt::CaseInsensitive) == 0) {
            aPath = folder.filePath(entry);
            return true;
        }
    }
    return false;
}
