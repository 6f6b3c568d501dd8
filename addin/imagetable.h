#pragma once
// 1C's table of product pictures (the XML of UploadProductImages) read into images.
// Pure: text in, images out.

#include "goodstable.h"

#include <QByteArray>
#include <QList>
#include <QString>

// One accepted picture: its PLU number, item code and bytes.
struct MProductImage
{
    int number = 0;
    qint64 code = 0;
    QByteArray picture;
};

struct MImageTable
{
    MTableError error;
    QList<MProductImage> images;    // the taken records, in table order
    int skipped = 0;                // records not taken
};

MImageTable parseImageTable(const QString& aXml);
