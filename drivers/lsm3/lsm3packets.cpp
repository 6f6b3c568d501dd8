/*
 * Frames requests and checks answers for one packet format: a header whose bytes before offset 12
 * are summed into the byte at offset 12, then the data, then a big-endian CRC-16/XMODEM of the
 * data alone. writeRequest fills a reusable buffer, and buildRequest wraps it in a fresh array.
 * checkAnswer runs a received datagram through the length, start byte, header sum, declared length
 * and CRC checks in that order and stops at the first failure. Otherwise it judges the refusal or
 * the echo. The CRC is taken eight bytes a step from compile-time slice tables, with a bytewise
 * tail.
 */
#include "lsm3packets.h"

#include "aclasbytes.h"

#include <cstring>

namespace MLSM3Packets {

namespace {

// Index and length are 16-bit big-endian and extra is one byte; writeRequest always writes bytes 1
// to 4 as zero.
constexpr int commandOffset = 5;
constexpr int subCommandOffset = 6;
constexpr int indexOffset = 7;
constexpr int extraOffset = 9;
constexpr int lengthOffset = 10;
constexpr int sumOffset = 12;

// MSB-first table for polynomial 0x1021: entry i is the CRC of the single byte i from a zero
// start, so entry 0x01 is 0x1021.
constexpr std::array<quint16, 256> makeCrcTable()
{
    std::array<quint16, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
        table[i] = quint16(crc);
    }
    return table;
}

constexpr std::array<quint16, 256> table = makeCrcTable();
// Pins two entries so a change to the table builder fails at compile time rather than on the wire.
static_assert(table[0x01] == 0x1021 && table[0xFF] == 0x1EF0, "CRC-16/XMODEM table");

// Eight bytes a step: slice k holds the CRC of byte i followed by k zero bytes, so by
// linearity the CRC after eight bytes is the XOR of eight lookups. The records are 512 and
// 1024 bytes, one per packet, tens of thousands in an upload.
constexpr int slices = 8;
// Each table's entries are the previous table's entries carried through one more zero byte,
// starting from the plain table.
constexpr std::array<std::array<quint16, 256>, slices> makeSliceTables()
{
    std::array<std::array<quint16, 256>, slices> tables{};
    tables[0] = makeCrcTable();
    for (int k = 1; k < slices; ++k) {
        for (unsigned i = 0; i < 256; ++i) {
            const unsigned previous = tables[k - 1][i];
            // Shifting left by 8 and folding the old high byte back through the base table is one
            // zero byte's step; the cast drops bits above 16.
            tables[k][i] = quint16((previous << 8) ^ tables[0][(previous >> 8) & 0xFF]);
        }
    }
    return tables;
}

constexpr std::array<std::array<quint16, 256>, slices> sliceTables = makeSliceTables();

using MAclasBytes::bigEndian16;
using MAclasBytes::byteAt;

// Only the low 16 bits are written, high byte first.
void putBigEndian16(char* aTarget, unsigned aValue)
{
    aTarget[0] = char((aValue >> 8) & 0xFF);
    aTarget[1] = char(aValue & 0xFF);
}

} // namespace

QByteArray scaleInfoRequestData()
{
    // The length is given as 6, so the literal's terminating null is not part of the payload.
    return QByteArray("\x0F" "ACLAS", 6);
}

const std::array<quint16, 256>& crcTable()
{
    return table;
}

// Starts at 0 with no final XOR. A 16-bit CRC overlaps only the first two bytes of a step, so
// those two are XORed with it. Then byte i+j uses slice 7-j, because 7-j bytes follow it in the
// step.
quint16 crc16Xmodem(const char* aData, int aSize)
{
    const auto* bytes = reinterpret_cast<const quint8*>(aData);
    const auto& t = sliceTables;
    unsigned crc = 0;
    int i = 0;
    for (; i + slices <= aSize; i += slices) {
        const unsigned x = crc ^ ((unsigned(bytes[i]) << 8) | bytes[i + 1]);
        crc = t[7][x >> 8] ^ t[6][x & 0xFF] ^ t[5][bytes[i + 2]] ^ t[4][bytes[i + 3]] ^ t[3][bytes[i + 4]]
            ^ t[2][bytes[i + 5]] ^ t[1][bytes[i + 6]] ^ t[0][bytes[i + 7]];
    }
    // The remaining zero to seven bytes go one at a time: 13 bytes give one eight-byte step and
    // five single steps.
    for (; i < aSize; ++i)
        crc = ((crc << 8) ^ table[((crc >> 8) ^ bytes[i]) & 0xFF]) & 0xFFFF;
    return quint16(crc);
}

quint16 crc16Xmodem(const QByteArray& aData)
{
    return crc16Xmodem(aData.constData(), aData.size());
}

// The sum is taken modulo 256; a packet shorter than 12 bytes sums only the bytes it has.
quint8 headerSum(const QByteArray& aPacket)
{
    unsigned sum = 0;
    const int end = qMin(aPacket.size(), sumOffset);
    for (int i = 0; i < end; ++i)
        sum += byteAt(aPacket, i);
    return quint8(sum);
}

// Returns -1 and leaves the buffer untouched when the data is too long. The buffer only grows, so
// bytes past the returned size may be from an older packet. Index 0x12345 is written as 23 45.
int writeRequest(QByteArray& aBuffer, quint8 aCommand, quint8 aSubCommand, int aIndex, int aExtra,
                 const QByteArray& aData)
{
    const int dataSize = aData.size();
    if (dataSize > maxDataSize)
        return -1;
    const int packetSize = dataSize + envelopeSize;
    if (aBuffer.size() < packetSize)
        aBuffer.resize(packetSize);
    char* packet = aBuffer.data();
    packet[0] = char(startByte);
    packet[1] = packet[2] = packet[3] = packet[4] = 0;
    packet[commandOffset] = char(aCommand);
    packet[subCommandOffset] = char(aSubCommand);
    putBigEndian16(packet + indexOffset, unsigned(aIndex) & 0xFFFF);
    packet[extraOffset] = char(unsigned(aExtra) & 0xFF);
    putBigEndian16(packet + lengthOffset, unsigned(dataSize));
    unsigned sum = 0;
    for (int i = 0; i < sumOffset; ++i)
        sum += quint8(packet[i]);
    packet[sumOffset] = char(sum & 0xFF);
    if (dataSize > 0)
        memcpy(packet + headerSize, aData.constData(), size_t(dataSize));
    // A reused buffer may hold an older packet's bytes here: an empty packet still ends in 00 00.
    putBigEndian16(packet + headerSize + dataSize, dataSize > 0 ? crc16Xmodem(aData) : 0);
    return packetSize;
}

// The array starts empty, so on success it is exactly the packet's size.
QByteArray buildRequest(quint8 aCommand, quint8 aSubCommand, int aIndex, int aExtra, const QByteArray& aData)
{
    QByteArray packet;
    const int size = writeRequest(packet, aCommand, aSubCommand, aIndex, aExtra, aData);
    if (size < 0)
        return QByteArray();
    return packet;
}

MAnswer checkAnswer(quint8 aCommand, quint8 aSubCommand, const QByteArray& aAnswer)
{
    MAnswer answer;
    const int size = aAnswer.size();
    if (size < headerSize) {
        answer.verdict = MAnswerVerdict::TooShort;
        return answer;
    }
    // The header fields are filled before any check, so a rejected answer still shows what its
    // header claimed.
    answer.command = byteAt(aAnswer, commandOffset);
    answer.subCommand = byteAt(aAnswer, subCommandOffset);
    answer.index = bigEndian16(aAnswer, indexOffset);
    answer.extra = byteAt(aAnswer, extraOffset);
    answer.dataLength = bigEndian16(aAnswer, lengthOffset);

    if (byteAt(aAnswer, 0) != startByte) {
        answer.verdict = MAnswerVerdict::BadStartByte;
        return answer;
    }
    if (byteAt(aAnswer, sumOffset) != headerSum(aAnswer)) {
        answer.verdict = MAnswerVerdict::BadHeaderSum;
        return answer;
    }
    const int length = answer.dataLength;
    // Extra bytes beyond the declared data and the envelope are rejected. A header-only answer
    // with L of 0 gives a negative difference and passes.
    if (length < size - envelopeSize) {
        answer.verdict = MAnswerVerdict::LongerThanHeader;
        return answer;
    }
    // With L of 0 the scale's CRC bytes may be missing altogether; they are not checked.
    if (length > 0) {
        if (size < length + envelopeSize) {
            answer.verdict = MAnswerVerdict::ShorterThanHeader;
            return answer;
        }
        if (crc16Xmodem(aAnswer.constData() + headerSize, length) != bigEndian16(aAnswer, headerSize + length)) {
            answer.verdict = MAnswerVerdict::BadCrc;
            return answer;
        }
        answer.data = aAnswer.mid(headerSize, length);
    }

    // A refusal is recognized whatever was sent. Its number is data byte 3 and is set only when at
    // least four data bytes arrived.
    const bool replyCommand = answer.command == cmdReply;
    if (replyCommand && answer.subCommand == subRefuse) {
        answer.verdict = MAnswerVerdict::Refused;
        if (answer.data.size() >= 4)
            answer.refusalNumber = quint8(answer.data.at(3));
        return answer;
    }
    // Only scale-info and status answers echo the command and subcommand. Every other request
    // expects a reply carrying the acknowledge subcommand.
    const bool echoExpected = aCommand == cmdScaleInfo || aCommand == cmdStatus;
    if (echoExpected)
        answer.verdict = answer.command == aCommand && answer.subCommand == aSubCommand ? MAnswerVerdict::Accepted
                                                                                        : MAnswerVerdict::WrongEcho;
    else
        answer.verdict = replyCommand && answer.subCommand == subAcknowledge ? MAnswerVerdict::Acknowledged
                                                                             : MAnswerVerdict::WrongEcho;
    return answer;
}

// Gives log text for a verdict; a value outside the enum falls through to "unknown".
const char* verdictName(MAnswerVerdict aVerdict)
{
    switch (aVerdict) {
    case MAnswerVerdict::TooShort: return "too short";
    case MAnswerVerdict::BadStartByte: return "bad start byte";
    case MAnswerVerdict::BadHeaderSum: return "bad header sum";
    case MAnswerVerdict::LongerThanHeader: return "longer than its header says";
    case MAnswerVerdict::ShorterThanHeader: return "shorter than its header says";
    case MAnswerVerdict::BadCrc: return "bad CRC";
    case MAnswerVerdict::Refused: return "refused";
    case MAnswerVerdict::WrongEcho: return "wrong echo";
    case MAnswerVerdict::Accepted: return "accepted";
    case MAnswerVerdict::Acknowledged: return "acknowledged";
    }
    return "unknown";
}

} // namespace MLSM3Packets
