// Label templates, fonts, remote keys, firmware and erasing the goods: the operations that
// send a file or a fixed frame rather than goods.

#include "scalelsdriver.h"

#include "aclaserrors.h"
#include "lsconstants.h"
#include "lslabel.h"
#include "lslabelformat.h"

#include <QDebug>

#include <cstring>

using namespace MLSFrames;

namespace {

constexpr quint8 cmdLowLabelHeader = 0x09;
constexpr quint8 cmdLowLabelBitmap = 0x00;
constexpr quint8 cmdHighLabelHeader = 0x90;
constexpr quint8 cmdHighLabelBitmap = 0x91;
constexpr quint8 cmdRemoteKey = 0x86;
constexpr quint8 cmdFirmware = 0x0F;
constexpr quint8 cmdMessageAreaErase = 0x77;

constexpr int maxUint16 = 0xFFFF;
constexpr int chunkSize = 256;

// Label types 0 to 7 have their own commands; the add-in's label numbers 0 to 5 stand for
// the types from 8 on.
constexpr int highestLowLabelType = 7;
constexpr int firstHighLabelType = 8;
constexpr int highLabelNumberShift = 8;
constexpr int lowLabelHeaderBase = 248;
constexpr int lowLabelChunksPerType = 96;
constexpr int highLabelTypeOffset = 6;
// Narrower bitmaps are sent as rows of this many bytes.
constexpr int labelRowSize = 56;
// The header frame keeps 8 of each slot's 15 bytes.
constexpr int headerSlotsOffset = 8;
constexpr int headerSlotSize = 8;
// Slots whose last header byte is slot byte 13 instead of 7.
constexpr int nameSlot = 1;
constexpr int totalSlot = 4;

constexpr int labelMaxFileSize = 50000;
constexpr int labelMinFileSize = 536;
constexpr int fontMaxFileSize = 50000;

struct MFontUpload
{
    const char* fileName;
    quint8 command;
    int firstChunk;
};

// By font type 0 to 9; type 9 has no file of its own in a font folder.
const MFontUpload fontUploads[] = {
    {"8x16", 0x03, 256}, {"8x24", 0x04, 272}, {"16x32", 0x05, 960}, {"12x24", 0x06, 0}, {"8h16", 0x95, 0},
    {"24x16", 0x97, 0},  {"24x24", 0x98, 0},  {"24x32", 0x9A, 0},   {"16x24", 0x99, 0}, {nullptr, 0x95, 0},
};
constexpr int fontFolderTypes = 9;

constexpr int tareKey = 86;
constexpr int weighingTareKey = 104;
constexpr int printerKey = 16;
constexpr int tareEndKey = 14;
// The keys of the digits 0 to 9.
const char tareDigitKeys[] = "{ijkWXYEFG";

constexpr int firmwareMinFileSize = 8449;
constexpr int firmwareMaxFileSize = 0xFFFFF;
// The first 32 blocks hold the loader, which the scale keeps.
constexpr int firmwareFirstBlock = 32;
// Files with the trailer mark carry their checksum in this block, and the blocks after it
// are numbered higher.
constexpr int firmwareMarkedChecksumBlock = 247;
constexpr int firmwareMarkedShift = 50;
constexpr quint16 firmwareStart = 0;
constexpr quint16 firmwareEnd = 1;
constexpr char firmwareWrite = 'W';

struct MRange
{
    int first;
    int last;
};
// Goods, their texts and the messages, in the order the scale erases them.
const MRange eraseRanges[] = {{1024, 2047}, {128, 383}, {816, 1012}};
constexpr int messageAreaErases = 6;

void putLittleEndian16(QByteArray& aBytes, int aOffset, int aValue)
{
    aBytes[aOffset] = char(aValue & 0xFF);
    aBytes[aOffset + 1] = char((aValue >> 8) & 0xFF);
}

// Frame offsets 3 to 258: type, size in dots, and 8 bytes of each element slot present.
QByteArray labelHeaderPayload(const QByteArray& aBlock, quint8 aType, int aWidth, int aHeight)
{
    using namespace MLSLabelFormat;
    QByteArray payload(payloadSize, '\0');
    payload[0] = char(aType);
    putLittleEndian16(payload, 1, aWidth * 8);
    putLittleEndian16(payload, 3, aHeight * 8);
    for (int i = 0; i < slotCount; ++i) {
        const QByteArray slot = slotAt(aBlock, i);
        if (slot.isEmpty() || slot.at(slotPresentOffset) == 0)
            continue;
        char* target = payload.data() + headerSlotsOffset + headerSlotSize * i;
        target[0] = 1;
        memcpy(target + 1, slot.constData() + slotFirstCoordinateOffset, 2);
        memcpy(target + 3, slot.constData() + slotSecondCoordinateOffset, 2);
        target[5] = slot.at(slotValue9Offset);
        target[6] = slot.at(slotRotationOffset);
        target[7] = slot.at(i == nameSlot || i == totalSlot ? slotValue13Offset : slotValue7Offset);
    }
    return payload;
}

// The scale takes rows of at least 56 bytes: narrower ones are widened with zero bytes.
QByteArray labelBitmap(const QByteArray& aTail, int aWidth)
{
    if (aWidth >= labelRowSize)
        return aTail;
    QByteArray bitmap;
    for (qint64 row = 0; row == 0 || row * aWidth < aTail.size(); ++row)
        bitmap += aTail.mid(int(row * aWidth), aWidth) + QByteArray(labelRowSize - aWidth, '\0');
    return bitmap;
}

int labelChunkParameter(int aType, int aChunk)
{
    if (aType <= highestLowLabelType)
        return (aType + 2) * lowLabelChunksPerType + aChunk;
    return (aType - highLabelTypeOffset) + (aChunk << highLabelNumberShift);
}

int chunkCount(int aSize)
{
    return (aSize + chunkSize - 1) / chunkSize;
}

} // namespace

// ---- label templates ----

bool MScaleLSDriver::sendLabel(const QString& aFileName, int aLabelNo)
{
    const QByteArray data = readUploadFile(aFileName, labelMaxFileSize, labelMinFileSize);
    if (data.isEmpty())
        return false;
    return sendLabelData(data, aLabelNo);
}

bool MScaleLSDriver::sendLabelData(const QByteArray& aData, int aLabelNo)
{
    MLS215Label label;
    if (!label.loadFromData(aData) || !label.valid()) {
        setError(MAclasErrors::WrongLabelVersion);
        return false;
    }
    const QByteArray block = MLSLabelFormat::blockAt(label.bytes(), label.blockOffset());
    // A label without width has no rows to send; its bitmap would never end.
    if (block.isEmpty() || label.width() <= 0) {
        setError(MAclasErrors::WrongLabelVersion);
        return false;
    }
    quint8 type = quint8(MLSLabelFormat::u8At(block, MLSLabelFormat::typeOffset));
    if (aLabelNo >= 0)
        type = quint8(aLabelNo < firstHighLabelType - 2 ? aLabelNo + firstHighLabelType : aLabelNo);
    const QByteArray bitmap = labelBitmap(label.tail(), label.width());
    const int chunks = chunkCount(bitmap.size());
    // Chunk numbers beyond 16 bits would wrap onto chunks already sent.
    if (chunks > 0 && labelChunkParameter(type, chunks - 1) > maxUint16) {
        setError(MAclasErrors::WrongLabelVersion);
        return false;
    }

    if (!startUploadSession())
        return false;
    resetBuffers();
    writePayload(mRequestBuffer, labelHeaderPayload(block, type, label.width(), label.height()));
    const bool headerSent = type <= highestLowLabelType
                                ? sendFrame(cmdLowLabelHeader, quint16((type >> 1) + lowLabelHeaderBase), stdWait)
                                : sendFrame(cmdHighLabelHeader, quint16(type - highLabelTypeOffset), stdWait);
    if (!headerSent)
        return false;
    const quint8 bitmapCommand = type <= highestLowLabelType ? cmdLowLabelBitmap : cmdHighLabelBitmap;
    for (int j = 0; j < chunks; ++j) {
        resetBuffers();
        writePayload(mRequestBuffer, bitmap.mid(j * chunkSize, chunkSize));
        if (!sendFrame(bitmapCommand, quint16(labelChunkParameter(type, j)), stdWait))
            return false;
    }
    if (!finishSession())
        return false;
    setError(MAclasErrors::NoError);
    return true;
}

// ---- erasing ----

bool MScaleLSDriver::clearGoods()
{
    if (!startSession() || !readScaleInfo())
        return false;
    for (const MRange& range : eraseRanges) {
        resetBuffers();
        QByteArray payload(5, '\0');
        putLittleEndian16(payload, 0, range.first);
        putLittleEndian16(payload, 2, range.last);
        writePayload(mRequestBuffer, payload);
        if (!sendFrame(cmdSession, paramRangeErase, longWait))
            return false;
    }
    // Scales of the new message structure erase the messages with the ranges. The others
    // take the erase frames with the last range still in the payload, as they always got it.
    if (!mFlags.newMessageStructure) {
        for (int i = 0; i < messageAreaErases; ++i) {
            if (!sendFrame(cmdMessageAreaErase, 0, longWait))
                return false;
        }
    }
    if (!finishSession())
        return false;
    setError(MAclasErrors::NoError);
    return true;
}

// ---- remote keys ----

bool MScaleLSDriver::sendRemoteKey(int aKey, int aValue, bool aModeSwitch)
{
    if (!startUploadSession())
        return false;
    resetBuffers();
    if (aModeSwitch) {
        mRemoteMode = aValue != 0;
        writePayload(mRequestBuffer, QByteArray::fromHex(aValue != 0 ? "FFFE" : "FFFF"));
    } else {
        QByteArray payload(3, '\0');
        payload[0] = char(aKey);
        payload[1] = char(aValue);
        writePayload(mRequestBuffer, payload);
    }
    if (!sendFrame(cmdRemoteKey, 0, stdWait) || !finishSession())
        return false;
    setError(MAclasErrors::NoError);
    return true;
}

bool MScaleLSDriver::setRemoteMode(bool aOn)
{
    mRemoteMode = aOn;
    return sendRemoteKey(0, aOn ? 1 : 0, true);
}

bool MScaleLSDriver::tareScale1() { return sendRemoteKey(weighingTareKey, 0, false); }
bool MScaleLSDriver::tareScale2() { return sendRemoteKey(tareKey, 0, false); }
bool MScaleLSDriver::resetPrinter() { return sendRemoteKey(printerKey, 1, false); }
bool MScaleLSDriver::resetPrinterOff() { return sendRemoteKey(printerKey, 0, false); }

bool MScaleLSDriver::setTareWeight(const QByteArray& aWeight)
{
    qDebug().noquote() << QStringLiteral("setTareWeight") << QString::fromLatin1(aWeight);
    // Every key goes even after one failed; the first failure's code is what is reported,
    // not the "No error" of a later key that went through.
    int firstFailure = MAclasErrors::NoError;
    bool ok = true;
    const auto press = [&](int aKey) {
        if (sendRemoteKey(aKey, 0, false))
            return;
        ok = false;
        if (firstFailure == MAclasErrors::NoError)
            firstFailure = mErrorCode;
    };
    press(tareKey);
    for (const char byte : aWeight) {
        if (byte >= '0' && byte <= '9')
            press(quint8(tareDigitKeys[byte - '0']));
    }
    press(tareEndKey);
    if (!ok)
        setError(firstFailure);
    return ok;
}

// ---- fonts ----

bool MScaleLSDriver::sendFont(const QString& aPath, int aFontType)
{
    const QByteArray data = readUploadFile(aPath, fontMaxFileSize, 0);
    if (data.isEmpty())
        return false;
    // Refused before a session opens: the scale has no font of that type to take.
    if (aFontType < font8x16 || aFontType > font12l24) {
        setError(MAclasErrors::NoFunction);
        return false;
    }
    if (!startUploadSession())
        return false;
    const MFontUpload& font = fontUploads[aFontType];
    const int chunks = chunkCount(data.size());
    for (int j = 0; j < chunks; ++j) {
        resetBuffers();
        writePayload(mRequestBuffer, data.mid(j * chunkSize, chunkSize));
        if (!sendFrame(font.command, quint16(font.firstChunk + j), stdWait))
            return false;
    }
    if (!finishSession())
        return false;
    setError(MAclasErrors::NoError);
    return true;
}

bool MScaleLSDriver::sendFonts(const QDir& aDir)
{
    bool allSent = true;
    int firstFailure = MAclasErrors::NoError;
    for (int type = 0; type < fontFolderTypes; ++type) {
        const QString path = aDir.absoluteFilePath(QString::fromLatin1(fontUploads[type].fileName) + QStringLiteral(".fnt"));
        const bool sent = sendFont(path, type);
        if (sent && lastError() == MAclasErrors::NoError)
            continue;
        allSent = false;
        if (firstFailure == MAclasErrors::NoError)
            firstFailure = lastError();
    }
    // A later font that went through must not hide an earlier failure.
    if (!allSent)
        setError(firstFailure != MAclasErrors::NoError ? firstFailure : MAclasErrors::ErrorSendData);
    return allSent;
}

// ---- firmware ----

bool MScaleLSDriver::updateFirmware(const QString& aFileName)
{
    const QByteArray file = readUploadFile(aFileName, firmwareMaxFileSize, firmwareMinFileSize);
    if (file.isEmpty())
        return false;
    const int size = file.size();
    const bool marked = file.at(size - 6) == 'N' && file.at(size - 5) == 'Z';

    // The scale takes the upload only under the update code. Whatever happens, later
    // sessions end with the driver's own code again: one ended with the update code after
    // a failed upload would leave the scale waiting for firmware.
    struct MSessionCodeGuard
    {
        quint32& code;
        const quint32 saved;
        ~MSessionCodeGuard() { code = saved; }
    } guard {mSessionCode, mSessionCode};
    mSessionCode = MLSConstants::firmwareUpdateCode;

    progress(QStringLiteral("Connect to scale ."));
    if (!startSession()) {
        progress(QStringLiteral("\n"));
        return false;
    }
    const auto fail = [this]() {
        progress(QStringLiteral("\n"));
        if (mErrorCode == MAclasErrors::NoError)
            setError(MAclasErrors::ErrorUpdateFirmware);
        return false;
    };

    resetBuffers();
    QByteArray start(3, '\0');
    start[0] = file.at(size - 4);
    start[1] = file.at(size - 3);
    start[2] = firmwareWrite;
    writePayload(mRequestBuffer, start);
    if (!sendFrame(cmdFirmware, firmwareStart, stdWait))
        return fail();
    progress(QStringLiteral("."));
    progress(QStringLiteral("Ok\n"));
    progress(QStringLiteral("Write new firmware:  0%"));

    const int blocks = chunkCount(size);
    const int checksumBlock = marked ? firmwareMarkedChecksumBlock : blocks - 1;
    quint16 sum = 0;
    for (int j = firmwareFirstBlock; j < blocks; ++j) {
        resetBuffers();
        const QByteArray block = file.mid(j * chunkSize, chunkSize);
        for (const char byte : block)
            sum = quint16(sum + qint8(byte));
        writePayload(mRequestBuffer, block);
        if (j == checksumBlock)
            putLittleEndian16(mRequestBuffer, frameSize - 2, sum);
        const int parameter = marked && j > firmwareMarkedChecksumBlock ? j + firmwareMarkedShift : j;
        if (!sendFrame(cmdFirmware, quint16(parameter), stdWait))
            return fail();
        progress(QStringLiteral("\b\b\b%1%").arg(100 * j / blocks, 2));
    }

    resetBuffers();
    QByteArray end(2, '\0');
    putLittleEndian16(end, 0, sum);
    writePayload(mRequestBuffer, end);
    if (!sendFrame(cmdFirmware, firmwareEnd, stdWait))
        return fail();
    progress(QStringLiteral("\n"));
    setError(MAclasErrors::NoError);
    return true;
}
