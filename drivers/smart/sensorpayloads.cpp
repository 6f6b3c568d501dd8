/*
 * Builds the parameters of the smart scale's requests. Catalogue records are pushed key by key
 * into an MSensorParamSink, while date, password and file-part requests come back as ready
 * QVariantMaps. Each record function emits its keys in ascending text order, the order the sink
 * expects, so a new key must be slotted in by that order. The file helpers count filePartSize
 * chunks and describe each chunk. The state helpers read the scale's model name and date back into
 * the driver's terms.
 */
#include "sensorpayloads.h"

#include "scalebasedriver.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <cstring>

namespace MSensorPayloads {

namespace {

// "goods-message-1" .. "goods-message-N" in the order of their texts (1, 10, 11, .., 2, 20,
// ..): the numbers depth first, a number before those its digits begin.
void messageParams(const QStringList& aMessages, MSensorParamSink& aParams)
{
    static const char prefix[] = "goods-message-";
    constexpr int prefixSize = int(sizeof prefix) - 1;
    // Room for the prefix plus up to 20 digits, more than any qint64 count needs. The key is not
    // zero-terminated; its length is passed to QLatin1String.
    char key[prefixSize + 20];
    std::memcpy(key, prefix, prefixSize);
    const qint64 count = aMessages.size();
    qint64 number = 1;
    for (qint64 i = 0; i < count; ++i) {
        char digits[20];
        // Digits are written from the end of the buffer backwards, so first ends on the most
        // significant digit.
        char* first = digits + sizeof digits;
        for (qint64 rest = number; rest != 0; rest /= 10)
            *--first = char('0' + rest % 10);
        const int digitCount = int(digits + sizeof digits - first);
        std::memcpy(key + prefixSize, first, size_t(digitCount));
        // Key N always carries the message at index N-1, whatever order the keys are emitted in.
        aParams.text(QLatin1String(key, prefixSize + digitCount), aMessages.at(int(number - 1)));
        // Walks the numbers 1..count in text order. With 12 messages the order is 1, then 10, 11,
        // 12. After 12 the next number would pass the count, so 12 falls to 1 and steps to 2, then
        // 3 up to 9, which makes exactly count keys.
        if (number * 10 <= count) {
            number *= 10;
        } else {
            // Climbs back up while the last digit is 9 or the next number would exceed count, then
            // steps to the next sibling.
            while (number % 10 == 9 || number + 1 > count)
                number /= 10;
            ++number;
        }
    }
}

} // namespace

void groupParams(const MGroupData& aGroup, MSensorParamSink& aParams)
{
    aParams.text(QLatin1String("group-name"), aGroup.name);
    aParams.integer(QLatin1String("group-no"), aGroup.number);
    aParams.integer(QLatin1String("group-owner-group"), aGroup.ownerGroup);
    aParams.text(QLatin1String("group-picture-filename"), aGroup.pictureFileName);
    aParams.text(QLatin1String("group-second-picture-filename"), aGroup.secondPictureFileName);
}

void goodsParams(const MLabelData& aGoods, MSensorParamSink& aParams)
{
    aParams.integer(QLatin1String("goods-add-code"), aGoods.addCode);
    // An empty barcode or picture name is left out of the record rather than sent as empty text.
    if (!aGoods.barCode.isEmpty())
        aParams.text(QLatin1String("goods-barcode"), aGoods.barCode);
    aParams.integer(QLatin1String("goods-barcode-type"), aGoods.barCodeType);
    aParams.integer(QLatin1String("goods-dep"), aGoods.dep);
    aParams.integer(QLatin1String("goods-label"), aGoods.labelNumber);
    // The message keys sort between "goods-label" and "goods-name", which keeps the record in
    // ascending key order.
    messageParams(aGoods.messages, aParams);
    aParams.text(QLatin1String("goods-name"), aGoods.name);
    aParams.integer(QLatin1String("goods-no"), aGoods.number);
    aParams.integer(QLatin1String("goods-owner-group"), aGoods.ownerGroup);
    if (!aGoods.pictureFileName.isEmpty())
        aParams.text(QLatin1String("goods-picture-filename"), aGoods.pictureFileName);
    // The only non-integer value. Under the sink's rule, an infinite or NaN price fails the whole
    // request.
    aParams.number(QLatin1String("goods-price"), aGoods.price);
    if (!aGoods.secondPictureFileName.isEmpty())
        aParams.text(QLatin1String("goods-second-picture-filename"), aGoods.secondPictureFileName);
    aParams.integer(QLatin1String("goods-shelf-life"), aGoods.shelfLife);
}

void labelParams(const MLabelFiles& aLabel, MSensorParamSink& aParams)
{
    aParams.text(QLatin1String("label-filename-format"), aLabel.fileNameFormat);
    aParams.text(QLatin1String("label-filename-map"), aLabel.fileNameMap);
    aParams.integer(QLatin1String("label-no"), aLabel.labelNumber);
}

QVariantMap dateTimeParams(const QDateTime& aDateTime)
{
    QVariantMap params;
    params.insert(QStringLiteral("date"), aDateTime.date().toString(QStringLiteral("dd-MM-yyyy")));
    params.insert(QStringLiteral("time"), aDateTime.time().toString(QStringLiteral("hh:mm:ss")));
    return params;
}

QVariantMap passwordParams(const QString& aPassword)
{
    // The hash is taken over the local 8-bit form of the text, which is UTF-8 on Linux.
#if defined(Q_OS_WIN)
    const QByteArray bytes = aPassword.toLocal8Bit();
#else
    // The scale receives only the lowercase hex MD5 of these bytes, flagged by "crypted-password".
    const QByteArray bytes = aPassword.toUtf8();
#endif
    QVariantMap params;
    params.insert(QStringLiteral("crypted-password"), true);
    params.insert(QStringLiteral("password"),
                  QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()));
    return params;
}

int filePartCount(qint64 aSize)
{
    if (aSize <= 0)
        return 0;
    // Rounds up, so a size one byte over a multiple of filePartSize needs one more part. Zero or
    // negative sizes need none.
    return int((aSize + filePartSize - 1) / filePartSize);
}

QVariantMap filePartParams(const QString& aRemoteFile, bool aCompressed, const QByteArray& aPartData,
                           int aPart, int aParts, const QByteArray& aFileMd5Hex)
{
    QVariantMap params;
    params.insert(QStringLiteral("file-name"), aRemoteFile);
    params.insert(QStringLiteral("use-compress"), aCompressed);
    params.insert(QStringLiteral("file-data"), QString::fromLatin1(aPartData.toBase64()));
    // A file sent in one part, or in none, carries the whole file's MD5. A split file carries its
    // part number and the part total instead.
    if (aParts < 2) {
        params.insert(QStringLiteral("file-md5"), QString::fromLatin1(aFileMd5Hex));
    } else {
        params.insert(QStringLiteral("part-data-no"), aPart);
        params.insert(QStringLiteral("total-parts"), aParts);
    }
    return params;
}

int scaleTypeForModel(const QString& aModel, int aCurrent)
{
    static const struct {
        const char* pattern;
        int type;
    } models[] = {
        {R"(^LS515-..-..\srev(\s|.|)(2|2\.1)$)", MScaleBaseDriver::RPI},
        {R"(^LS515-..-..\srev(\s|.|)2\.3$)", MScaleBaseDriver::OPI},
        {R"(^LS515-..-.8$)", MScaleBaseDriver::TSARM},
        {R"(^LS515-..-.9$)", MScaleBaseDriver::TSARMA9},
        {R"(^K7-QMS$)", MScaleBaseDriver::K7_QMx},
    };
    for (const auto& model : models) {
        // The pattern is compiled anew on each call. The first model that matches decides, and an
        // unknown model keeps aCurrent.
        const QRegularExpression expression(QString::fromLatin1(model.pattern));
        // The whole text must match; "$" alone would also accept a final line end.
        const QRegularExpressionMatch match = expression.match(aModel);
        if (match.hasMatch() && match.capturedLength() == aModel.size())
            return model.type;
    }
    return aCurrent;
}

QDate stateDate(const QString& aText)
{
    // Yields an invalid QDate when the text does not fit the day-month-year form.
    return QDate::fromString(aText, QStringLiteral("dd-MM-yyyy"));
}

} // namespace MSensorPayloads
