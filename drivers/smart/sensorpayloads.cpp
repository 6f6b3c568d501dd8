#include "sensorpayloads.h"

#include "scalebasedriver.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace MSensorPayloads {

QVariantMap groupParams(const MGroupData& aGroup)
{
    QVariantMap params;
    params.insert(QStringLiteral("group-no"), aGroup.number);
    params.insert(QStringLiteral("group-name"), aGroup.name);
    params.insert(QStringLiteral("group-owner-group"), aGroup.ownerGroup);
    params.insert(QStringLiteral("group-picture-filename"), aGroup.pictureFileName);
    params.insert(QStringLiteral("group-second-picture-filename"), aGroup.secondPictureFileName);
    return params;
}

QVariantMap goodsParams(const MLabelData& aGoods)
{
    QVariantMap params;
    params.insert(QStringLiteral("goods-no"), aGoods.number);
    params.insert(QStringLiteral("goods-add-code"), QVariant(qlonglong(aGoods.addCode)));
    params.insert(QStringLiteral("goods-name"), aGoods.name);
    params.insert(QStringLiteral("goods-price"), QVariant(double(aGoods.price)));
    params.insert(QStringLiteral("goods-shelf-life"), aGoods.shelfLife);
    params.insert(QStringLiteral("goods-owner-group"), aGoods.ownerGroup);
    params.insert(QStringLiteral("goods-dep"), aGoods.dep);
    if (!aGoods.barCode.isEmpty())
        params.insert(QStringLiteral("goods-barcode"), aGoods.barCode);
    params.insert(QStringLiteral("goods-barcode-type"), aGoods.barCodeType);
    params.insert(QStringLiteral("goods-label"), aGoods.labelNumber);
    if (!aGoods.pictureFileName.isEmpty())
        params.insert(QStringLiteral("goods-picture-filename"), aGoods.pictureFileName);
    if (!aGoods.secondPictureFileName.isEmpty())
        params.insert(QStringLiteral("goods-second-picture-filename"), aGoods.secondPictureFileName);
    for (int i = 0; i < aGoods.messages.size(); ++i)
        params.insert(QStringLiteral("goods-message-%1").arg(i + 1), aGoods.messages.at(i));
    return params;
}

QVariantMap labelParams(const MLabelFiles& aLabel)
{
    QVariantMap params;
    params.insert(QStringLiteral("label-no"), aLabel.labelNumber);
    params.insert(QStringLiteral("label-filename-format"), aLabel.fileNameFormat);
    params.insert(QStringLiteral("label-filename-map"), aLabel.fileNameMap);
    return params;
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
    return int((aSize + filePartSize - 1) / filePartSize);
}

QVariantMap filePartParams(const QString& aRemoteFile, bool aCompressed, const QByteArray& aPartData,
                           int aPart, int aParts, const QByteArray& aFileMd5Hex)
{
    QVariantMap params;
    params.insert(QStringLiteral("file-name"), aRemoteFile);
    params.insert(QStringLiteral("use-compress"), aCompressed);
    params.insert(QStringLiteral("file-data"), QString::fromLatin1(aPartData.toBase64()));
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
    return QDate::fromString(aText, QStringLiteral("dd-MM-yyyy"));
}

} // namespace MSensorPayloads
