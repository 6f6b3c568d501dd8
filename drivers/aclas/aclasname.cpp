/*
 * Encodes a goods name for the Aclas scales in the caller's codec, else Windows-1251, else
 * Latin-1, then writes line feeds as "//".
 */
#include "aclasname.h"

#include <QTextCodec>

QByteArray aclasNameBytes(const QString& aName, const MTextEncoder& aEncoder)
{
    const MTextEncoder encoder = aEncoder.codec() ? aEncoder : MTextEncoder(QTextCodec::codecForName("Windows-1251"));
    QByteArray bytes = encoder.codec() ? encoder.encode(aName) : aName.toLatin1();
    if (bytes.contains('\n'))
        bytes.replace('\n', "//");
    return bytes;
}
