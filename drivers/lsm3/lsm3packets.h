#pragma once
// The LS215 M3 datagram: a 13-byte header, the data and the CRC of the data.
//
//   0     0xAA
//   1..4  zero
//   5     command          6  sub-command
//   7..8  index (BE)       9  extra
//   10..11 data length N (BE)
//   12    header sum: bytes 0..11 added, modulo 256
//   13    N data bytes, then their CRC-16/XMODEM (BE; 00 00 when N is 0)
//
// Answers have the same layout. Pure functions: the driver owns the socket.

#include <QByteArray>
#include <QtGlobal>

#include <array>

namespace MLSM3Packets {

constexpr quint8 startByte = 0xAA;
constexpr int headerSize = 13;
constexpr int crcSize = 2;
// Header and CRC around the data: a packet is N + envelopeSize bytes.
constexpr int envelopeSize = headerSize + crcSize;
// The length field is 16 bits wide.
constexpr int maxDataSize = 0xFFFF;

// Commands and sub-commands the scale knows.
constexpr quint8 cmdScaleInfo = 0x71;
constexpr quint8 subScaleInfo = 0x03;
constexpr quint8 cmdStatus = 0x60;
constexpr quint8 subStatus = 0x33;
constexpr quint8 cmdWrite = 0x98;
constexpr quint8 subEraseAllPLU = 0x30;
constexpr quint8 subEraseNote1 = 0x31;
constexpr quint8 subEraseNote2 = 0x32;
constexpr quint8 subEraseNote3 = 0x5D;
constexpr quint8 subEraseNote4 = 0x69;
constexpr quint8 subWritePLU = 0x2E;
constexpr quint8 subWriteNote1 = 0x47;
constexpr quint8 subWriteNote2 = 0x46;
constexpr quint8 subWriteNote3 = 0x5C;
constexpr quint8 subWriteNote4 = 0x68;
constexpr quint8 subLabelFormat = 0x1E;
constexpr quint8 subLabelMap = 0x1F;
// The sub-command of a font upload is the font type.
constexpr quint8 cmdFont = 0x99;
// The scale's own answers to every command but the information and status requests.
constexpr quint8 cmdReply = 0x80;
constexpr quint8 subAcknowledge = 0x0E;
constexpr quint8 subRefuse = 0x0D;

// The data of the scale-information request: 0x0F followed by "ACLAS".
QByteArray scaleInfoRequestData();

// CRC-16/XMODEM (polynomial 0x1021, MSB first, initial 0, no final XOR) of every single
// byte value; entry 0x01 is 0x1021.
const std::array<quint16, 256>& crcTable();
// "123456789" gives 0x31C3.
quint16 crc16Xmodem(const char* aData, int aSize);
quint16 crc16Xmodem(const QByteArray& aData);

// Bytes 0..11 added modulo 256; the bytes the packet lacks count as absent.
quint8 headerSum(const QByteArray& aPacket);

// Writes the request into aBuffer from position 0, growing it when it is too small but never
// shrinking it (the driver reuses one buffer for every packet), and returns the packet size
// N + 15: only that many bytes are to be sent. Index keeps its low 16 bits and extra its low
// 8 bits (a label number of 0 gives extra 0xFF). Returns -1 and writes nothing when the data
// do not fit the 16-bit length field.
int writeRequest(QByteArray& aBuffer, quint8 aCommand, quint8 aSubCommand, int aIndex, int aExtra,
                 const QByteArray& aData = QByteArray());
// The same request in an array of its own size; a null array when the data do not fit.
QByteArray buildRequest(quint8 aCommand, quint8 aSubCommand, int aIndex, int aExtra,
                        const QByteArray& aData = QByteArray());

// What an answer is, tested in this order. Only Accepted and Acknowledged end the exchange;
// the driver tries every other verdict again.
enum class MAnswerVerdict {
    TooShort,         // fewer than 13 bytes: no header to read
    BadStartByte,     // byte 0 is not 0xAA
    BadHeaderSum,     // byte 12 is not the sum of bytes 0..11
    LongerThanHeader, // more than 15 + L bytes
    ShorterThanHeader,// L > 0 but fewer than 15 + L bytes: the CRC would lie beyond the end
    BadCrc,           // the data do not match their CRC
    Refused,          // 0x80 0x0D: the scale declined the command
    WrongEcho,        // an acknowledgement where an echo was due, or the other way round
    Accepted,         // the information or status request echoed, with its data
    Acknowledged      // 0x80 0x0E to any other command
};

struct MAnswer
{
    MAnswerVerdict verdict = MAnswerVerdict::TooShort;
    // Header fields as received; filled whenever the 13 header bytes are there.
    quint8 command = 0;
    quint8 subCommand = 0;
    quint16 index = 0;
    quint8 extra = 0;
    // L from the header.
    int dataLength = 0;
    // The L data bytes; filled only when they are all there and their CRC holds.
    QByteArray data;
    // The scale's error number in a refusal (data 0x00 'E' 0x00 n), -1 when it sends none.
    int refusalNumber = -1;

    bool isAccepted() const
    {
        return verdict == MAnswerVerdict::Accepted || verdict == MAnswerVerdict::Acknowledged;
    }
};

// Checks one datagram received in answer to a request of aCommand / aSubCommand. Never reads
// beyond the end of aAnswer.
MAnswer checkAnswer(quint8 aCommand, quint8 aSubCommand, const QByteArray& aAnswer);

// A short name of the verdict for the driver's debug trace.
const char* verdictName(MAnswerVerdict aVerdict);

} // namespace MLSM3Packets
