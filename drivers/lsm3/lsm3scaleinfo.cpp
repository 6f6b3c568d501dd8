#include "lsm3scaleinfo.h"

#include "bcd.h"

using namespace MLSM3ScaleInfoLayout;

namespace {

quint8 byteAt(const QByteArray& aBytes, int aOffset)
{
    return aOffset >= 0 && aOffset < aBytes.size() ? quint8(aBytes.at(aOffset)) : 0;
}

// The field's bytes that the answer holds, up to the first zero byte, as UTF-8.
QString textField(const QByteArray& aBytes, int aOffset, int aSize)
{
    if (aOffset >= aBytes.size())
        return QString();
    QByteArray field = aBytes.mid(aOffset, aSize);
    const int zero = field.indexOf('\0');
    if (zero >= 0)
        field.truncate(zero);
    return QString::fromUtf8(field);
}

} // namespace

MLSM3ScaleInfo decodeScaleInfo(const QByteArray& aAnswer)
{
    MLSM3ScaleInfo info;
    info.serialNumber = textField(aAnswer, serialOffset, serialSize).simplified();
    info.model = textField(aAnswer, serialOffset, modelSize);

    QByteArray version(versionSize, '\0');
    for (int i = 0; i < versionSize; ++i)
        version[i] = char(byteAt(aAnswer, versionOffset + i));
    info.versionBcd = int(bcdBytesToInt(version));
    if (info.versionBcd != 0) {
        info.versionText = QStringLiteral("%1.%2").arg(info.versionBcd / 1000).arg(info.versionBcd % 1000);
        info.firmwareVersion = MFirmwareVersion(info.versionText, 0);
    }

    info.tracedByte = byteAt(aAnswer, tracedByteOffset);
    info.reportedAddress = QHostAddress(QStringLiteral("%1.%2.%3.%4")
                                            .arg(byteAt(aAnswer, addressOffset))
                                            .arg(byteAt(aAnswer, addressOffset + 1))
                                            .arg(byteAt(aAnswer, addressOffset + 2))
                                            .arg(byteAt(aAnswer, addressOffset + 3)));
    return info;
}
