/*
 * Builds LS215 frames and payloads and sorts the scale's answers, keeping no state between calls:
 * buildFrame lays a header and a payload into a zero-filled 259-byte buffer, and classifyAnswer
 * with refusalErrorCode turns a received datagram into an answer kind and an error code for the
 * driver.
 */
#include "lsframes.h"

#include "bcd.h"

namespace MLSFrames {

namespace {

// A refusal needs its marker and both refusal-code bytes; a missing sub-code is read by
// signedByteAt as 0.
constexpr int minimumRefusalSize = 3;

// A refusal's bytes are signed on the scale's side.
int signedByteAt(const QByteArray& aBytes, int aOffset)
{
    // An offset past the end reads as 0, which gives a three-byte refusal sub-code 0; the qint8
    // cast makes 0xFF read as -1.
    return aOffset < aBytes.size() ? int(qint8(aBytes.at(aOffset))) : 0;
}

} // namespace

MAnswerKind classifyAnswer(const QByteArray& aAnswer, bool aAwaitingData)
{
    // Tested before the refusal check, so that a 259-byte data answer that begins with 0x04 is not
    // taken for a refusal while a request waits.
    if (aAwaitingData && aAnswer.size() == frameSize)
        return MAnswerKind::DataAnswer;
    if (aAnswer.size() == 1 && quint8(aAnswer.at(0)) == acknowledgementByte)
        return MAnswerKind::Acknowledgement;
    if (aAnswer.size() >= minimumRefusalSize && quint8(aAnswer.at(0)) == refusalByte)
        return MAnswerKind::Refusal;
    if (aAnswer.size() == frameSize)
        return MAnswerKind::DataAnswer;
    return MAnswerKind::Other;
}

int refusalErrorCode(const QByteArray& aRefusal)
{
    constexpr int internalError = 30;
    constexpr int printErrorBase = 34;
    constexpr int refusalBase = 29;
    // Bytes 04 00 03 give refusal 3 and code 32; 04 00 06 05 is a print error with code 34 + 5 =
    // 39; 04 FF FF gives -257, so the code falls to 30.
    const int refusal = signedByteAt(aRefusal, 1) * 256 + signedByteAt(aRefusal, 2);
    const int code = refusal == printErrorRefusal ? printErrorBase + signedByteAt(aRefusal, 3)
                                                  : refusal + refusalBase;
    return code > 0 ? code : internalError;
}

void writeHeader(QByteArray& aFrame, quint8 aCommand, quint16 aParameter)
{
    if (aFrame.size() < headerSize)
        aFrame.append(QByteArray(headerSize - aFrame.size(), '\0'));
    aFrame[0] = char(aCommand);
    aFrame[1] = char(aParameter & 0xFF);
    aFrame[2] = char(aParameter >> 8);
}

void writePayload(QByteArray& aFrame, const QByteArray& aPayload)
{
    // replace() covers exactly aPayload.size() bytes, so the bytes after end keep their values.
    const int end = payloadOffset + aPayload.size();
    if (aFrame.size() < end)
        aFrame.append(QByteArray(end - aFrame.size(), '\0'));
    aFrame.replace(payloadOffset, aPayload.size(), aPayload);
}

void fitToFrame(QByteArray& aFrame)
{
    if (aFrame.size() > frameSize)
        aFrame.truncate(frameSize);
    else if (aFrame.size() < frameSize)
        aFrame.append(QByteArray(frameSize - aFrame.size(), '\0'));
}

QByteArray buildFrame(quint8 aCommand, quint16 aParameter, const QByteArray& aPayload)
{
    QByteArray frame(frameSize, '\0');
    writeHeader(frame, aCommand, aParameter);
    // left() cuts an over-long payload to 256 bytes, so the frame stays exactly 259 bytes and
    // writePayload never grows it.
    writePayload(frame, aPayload.left(payloadSize));
    return frame;
}

QByteArray sessionStartPayload(const QDateTime& aClock)
{
    const QDate date = aClock.date();
    const QTime time = aClock.time();
    // The four zero bytes put the year at frame byte 7: payload offset 4 plus the 3-byte header.
    QByteArray payload(4, '\0');
    // The low byte of the four-digit year: its last two digits.
    payload.append(char(intToBcdWord(quint32(qMax(date.year(), 0))) & 0xFF));
    payload.append(char(intToBcdByte(quint8(date.month()))));
    payload.append(char(intToBcdByte(quint8(date.day()))));
    payload.append(char(intToBcdByte(quint8(time.hour()))));
    payload.append(char(intToBcdByte(quint8(time.minute()))));
    payload.append(char(intToBcdByte(quint8(time.second()))));
    return payload;
}

QByteArray sessionEndPayload(quint32 aSessionCode)
{
    return intToBcd(aSessionCode, 4);
}

QByteArray identityRequestPayload()
{
    return QByteArray::fromHex("ff0f00");
}

QByteArray addressRequestPayload()
{
    return QByteArray::fromHex("ff03");
}

QByteArray pluMapRequestPayload(int aBlock)
{
    QByteArray payload(3, '\0');
    // Block 5 gives the bytes 05 00 00.
    payload[0] = char(aBlock & 0xFF);
    payload[1] = char((aBlock >> 8) & 0xFF);
    payload[2] = char((aBlock >> 16) & 0xFF);
    return payload;
}

QByteArray extraTestPayload()
{
    return QByteArray::fromHex("beea");
}

} // namespace MLSFrames
