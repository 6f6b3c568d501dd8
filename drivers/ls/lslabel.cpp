#include "lslabel.h"

#include "driverclock.h"
#include "labeldata.h"
#include "lslabelformat.h"
#include "numbersworks.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

#include <cmath>

using namespace MLSLabelFormat;

namespace {

const char backupSuffix[] = ".$$$";
constexpr int highestLabelType = 7;
constexpr int labelTypeAlias = 8;
constexpr int numberDigits = 8;
constexpr int addCodeDigits = 10;
constexpr qint64 secondsPerHour = 3600;

// Writes aBytes over the file at aPath through a new file beside it, so that the original
// is replaced only once the new bytes are all on disk, and copies the original to the
// backup name first. Any failure leaves the original as it was.
bool replaceKeepingBackup(const QString& aPath, const QByteArray& aBytes)
{
    QSaveFile file(aPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(aBytes) != aBytes.size())
        return false;
    const QString backup = aPath + QLatin1String(backupSuffix);
    if (QFile::exists(backup))
        QFile::remove(backup);
    if (!QFile::copy(aPath, backup))
        return false;
    return file.commit();
}

// Halves go upward, negative values included.
QString roundedPercent(double aValue)
{
    const double whole = std::floor(aValue);
    const double rounded = aValue - whole >= 0.5 ? whole + 1 : whole;
    return QStringLiteral("%1%").arg(QString::number(rounded, 'f', 0));
}

} // namespace

MLS215Label::MLS215Label(QObject* aParent)
    : MBaseLabel(aParent)
{
    mTemplateKind = LS215Label;
}

MLS215Label::~MLS215Label()
{
    qDeleteAll(mElements);
}

bool MLS215Label::fillValues(const MLabelData& aData)
{
    // One reading of the clock, so that the dates and times of one label agree.
    const QDateTime now = MDriverClock::current();

    mTexts.insert(letv_Name, aData.name);
    mTexts.insert(letv_Price, MNumbersWorks::formatMoney(aData.price));
    mTexts.insert(letv_Number, QStringLiteral("%1").arg(aData.number, numberDigits, 10, QLatin1Char('0')));
    mTexts.insert(letv_AddCode, QStringLiteral("%1").arg(aData.addCode, addCodeDigits, 10, QLatin1Char('0')));
    if (!aData.messages.isEmpty())
        mTexts.insert(letv_Message2, aData.messages.first());
    if (aData.messages.size() > 1)
        mTexts.insert(letv_Message1, aData.messages.mid(1).join(QLatin1Char('\n')));
    mTexts.insert(letv_ProductionDate, aData.producedDate.toString(mDateFormat));
    mTexts.insert(letv_PackageDate, now.toString(mDateFormat));
    mTexts.insert(letv_PackageTime, now.toString(mTimeFormat));
    if (aData.shelfLife != 0) {
        QDateTime validUntil;
        if (aData.shelfLife > 0) {
            mTexts.insert(letv_ShelfDays, tr("%1 days").arg(aData.shelfLife));
            validUntil = now.addDays(aData.shelfLife);
        } else {
            // Widened first: the most negative int has no positive counterpart.
            const qint64 hours = -qint64(aData.shelfLife);
            mTexts.insert(letv_ShelfDays, tr("%1 hours").arg(hours));
            validUntil = now.addSecs(hours * secondsPerHour);
        }
        mTexts.insert(letv_ValidDate, validUntil.toString(mDateFormat));
        mTexts.insert(letv_ValidTime, validUntil.toString(mTimeFormat));
    }
    mTexts.insert(letv_IcePercent, roundedPercent(aData.icePercent));
    return true;
}

bool MLS215Label::load(const QFileInfo& aFile)
{
    clear();
    mValid = false;
    const QString path = aFile.absoluteFilePath();
    QFile file(path);
    if (!QFileInfo::exists(path) || !file.open(QIODevice::ReadOnly))
        return false;
    mPath = path;
    // One byte past the limit is enough to refuse a larger file without reading it all.
    mBytes = file.read(maxTemplateSize + 1);
    return parse();
}

bool MLS215Label::loadFromData(const QByteArray& aData)
{
    clear();
    // A template made from data has no file: a version-1 conversion must not write over
    // the file an earlier load() came from.
    mPath.clear();
    mBytes = aData;
    return parse();
}

bool MLS215Label::saveToFile(const QFileInfo& aFile)
{
    if (!mValid)
        return false;
    QSaveFile file(aFile.absoluteFilePath());
    if (!file.open(QIODevice::WriteOnly) || file.write(mBytes) != mBytes.size())
        return false;
    return file.commit();
}

void MLS215Label::setType(int aType)
{
    if (aType >= 0 && aType <= highestLabelType)
        mLabelType = aType;
    else if (aType == labelTypeAlias)
        mLabelType = 0;
}

int MLS215Label::elementCount() const
{
    return mElements.size();
}

void MLS215Label::clear()
{
    qDeleteAll(mElements);
    mElements.clear();
    mTexts.clear();
    mTail.clear();
    mBlockOffset = 0;
    mVersion3Value = 0;
}

// valid() tells whether this parse succeeded, whatever an earlier one found.
bool MLS215Label::parse()
{
    mValid = false;
    if (!sizeAccepted(mBytes.size()))
        return false;

    switch (versionOf(mBytes)) {
    case MVersion::Version2:
        mFormatVersion = QStringLiteral("2");
        break;
    case MVersion::Version3:
        mVersion3Value = u16At(mBytes, version3ValueOffset);
        mFormatVersion = QStringLiteral("3");
        break;
    case MVersion::Version1:
        mFormatVersion = QStringLiteral("1");
        if (!convertVersion1())
            return false;
        mFormatVersion = QStringLiteral("2");
        break;
    }
    const int offset = blockOffsetOf(versionOf(mBytes));
    const QByteArray block = blockAt(mBytes, offset);
    if (block.isEmpty())
        return false;
    mBlockOffset = offset;

    mLabelType = labelTypeOf(block);
    mWidth = widthOf(block);
    mHeight = heightOf(block);
    for (int slot = 0; slot < slotCount; ++slot) {
        const MLS215LabelElement element(slotAt(block, slot), slot);
        if (element.present)
            mElements.append(new MLS215LabelElement(element));
    }
    const int tailOffset = mBlockOffset + blockSize;
    mHasTail = mBytes.size() > tailOffset;
    mTail = mHasTail ? mBytes.mid(tailOffset) : QByteArray();
    mValid = true;
    return true;
}

bool MLS215Label::convertVersion1()
{
    if (!sizeAccepted(mBytes.size()) || versionOf(mBytes) != MVersion::Version1)
        return false;
    mBytes = MLSLabelFormat::convertVersion1(mBytes);
    // Rewritten, the file would be refused by the next load.
    if (!sizeAccepted(mBytes.size()))
        return false;
    if (mPath.isEmpty() || !QFileInfo::exists(mPath))
        return false;
    return replaceKeepingBackup(mPath, mBytes);
}
