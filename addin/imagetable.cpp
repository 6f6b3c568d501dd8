#include "imagetable.h"

MImageTable parseImageTable(const QString& aXml)
{
    MImageTable table;
    const auto readRecord = [&table](const MTableRecord& aRecord) {
        MProductImage image;
        // Unlike the goods table, a PLU beyond nine digits (or a negative one) names no
        // item here, so the picture has nowhere to go.
        const int plu = aRecord.attribute(QStringLiteral("PLU")).toInt();
        if (static_cast<unsigned>(plu) < 1000000000u)
            image.number = plu;
        const qint64 code = aRecord.attribute(QStringLiteral("Code")).toLongLong(nullptr, 10);
        if (code >= 0)
            image.code = code;
        image.picture = QByteArray::fromBase64(aRecord.attribute(QStringLiteral("Picture")).toLocal8Bit());

        if (image.number >= 1 && image.code >= 1 && !image.picture.isEmpty())
            table.images.append(image);
        else
            ++table.skipped;
    };
    table.error = forEachTableRecord(aXml, readRecord);
    if (table.error.failed()) {
        table.images.clear();
        table.skipped = 0;
    }
    return table;
}
