#pragma once
// How the emulated LS215 M3 reads what it receives: the datagram envelope, the 512-byte PLU
// record and the 1024-byte note record. Pure functions, written apart from the driver's
// encoders (lsm3records) so that the two check each other.

#include "lsm3scaleemulator.h"

#include <QByteArray>

namespace MLSM3RecordDecode {

constexpr int pluRecordSize = 512;
constexpr int noteRecordSize = 1024;
// The largest chunk of a label or font file.
constexpr int fileChunkSize = 256;

// The header fields, data and the first failed check of one datagram: the envelope (size,
// start byte, zero bytes, header sum, length, CRC), a command the scale knows, the index and
// extra that command allows and the data it needs. The header fields are filled whenever the
// 13 header bytes are there. The order of file chunks is not a property of one datagram and
// is checked by the emulator.
MLSM3RequestRecord decodeRequest(const QByteArray& aDatagram);

// True for the sub-command of a font upload: a font type the scale knows.
bool isFontType(int aType);

// The fields of a PLU record; violation names every fixed byte out of place, every BCD
// digit above 9 and a production date that is no date.
MLSM3PluRecord decodePluRecord(const QByteArray& aRecord);

// The number, lines and count of a note record; violation names a BCD digit above 9, a text
// length beyond the record's room, a count that differs from the lines found, a line break
// byte (0x0A or 0x0D) inside a line and bytes after the text.
MLSM3NoteRecord decodeNoteRecord(const QByteArray& aRecord);

} // namespace MLSM3RecordDecode
