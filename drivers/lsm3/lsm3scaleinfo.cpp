/*
 * Turns the scale's answer to the information request into field values, each read at its fixed
 * offset through the MAclasBytes helpers, so a field beyond a short answer comes out empty or
 * zero.
 */
#include "lsm3scaleinfo.h"

#include "aclasbytes.h"
#include "bcd.h"

using namespace MAclasBytes;
using namespace MLSM3ScaleInfoLayout;

namespace {

// The field's bytes that the answer holds, up to the first zero byte, as UTF-8.
QString textField(const QByteArray& aBytes, int aOffset, int aSize)
{
    return QString::fromUtf8(fieldUpToZero(aBytes, aOffset, aSize));
}

} // namespace

MLSM3ScaleInfo decodeScaleInfo(const QByteArray& aAnswer)
{
    MLSM3ScaleInfo info;
    info.serialNumber = textField(aAnswer, serialOffset, serialSize).simplified();
    // The model is the first five bytes of the same serial field, read again from the answer
    // rather than cut from the simplified serial number.
    info.model = textField(aAnswer, serialOffset, modelSize);

    info.versionBcd = int(bcdBytesToInt(paddedField(aAnswer, versionOffset, versionSize)));
    if (info.versionBcd != 0) {
        info.versionText = QStringLiteral("%1.%2").arg(info.versionBcd / 1000).arg(info.versionBcd % 1000);
        info.firmwareVersion = MFirmwareVersion(info.versionText, 0);
    }

    info.tracedByte = byteAt(aAnswer, tracedByteOffset);
    info.reportedAddress = ipv4At(aAnswer, addressOffset);
    return info;
}
