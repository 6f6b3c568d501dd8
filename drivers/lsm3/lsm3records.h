#pragma once
// The two records the LS215 M3 stores: the 512-byte PLU record (data of 0x98 / '.') and the
// 1024-byte note record (data of 0x98 with a note's sub-command). Pure functions: values in,
// bytes out.
//
// A value that its field cannot hold (negative, too many digits, not a finite number) is sent
// as a zero field rather than as a shifted or wrapped one; the encoders name such fields, and
// what they cut or leave out, so that the driver can note them on its debug trace. The same
// names come without a record built from pluFieldsSentAsZero and noteRowChanges, for the
// component to log before it hands the goods to the driver.

#include "aclasplu.h"
#include "textencoder.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

class QTextCodec;

namespace MLSM3Records {

constexpr int pluRecordSize = 512;
constexpr int pluNameSize = 80;
constexpr int noteRecordSize = 1024;
// Room for the text of a note: the record less its number, count and length.
constexpr int noteTextBudget = 1018;
// The line count is one byte.
constexpr int maxNoteLines = 255;

// Writes the PLU record into aRecord, resized to 512 bytes and rewritten as a whole. aEncoder
// encodes the name (the driver's text codec; Windows-1251 when it has none, as when aCodec is
// null for pluRecord); a line feed in the name
// becomes "//" before the name is cut to 80 bytes. A value a field cannot hold goes as
// zeros (pluFieldsSentAsZero names them). tare, icePercent, auxCode, auxKind and
// messageNumber have no place in this record.
void writePLURecord(QByteArray& aRecord, const MAclasPLU& aPlu, const MTextEncoder& aEncoder);
QByteArray pluRecord(const MAclasPLU& aPlu, QTextCodec* aCodec, QStringList* aZeroedFields = nullptr);
// The fields writePLURecord sends as zeros because aPlu's value does not fit them: any of
// "number", "dep", "code", "price", "auxValue", "date". Worked out apart from the record,
// for those who report them: the record itself is written for every PLU of an upload.
QStringList pluFieldsSentAsZero(const MAclasPLU& aPlu);

// A note row: the PLU number as decimal digits, then the text lines already encoded by the
// caller. Writes the note record into aRecord, resized to 1024 bytes and rewritten as a whole:
// each line followed by 0x0A 0x0D while the 1018 bytes of text last, the last line placed cut
// to what is left. A line break inside a line (CR LF, LF or CR) is sent as "//", so that
// the line ends stay where the count says. A first element that is no number gives 0.
// Returns "number" when the number is negative or above 999999 and was sent as 0, "text"
// when the text of a line was cut or lines were left out for want of room (a cut line end
// alone changes no text), and "lines" when lines beyond the 255th were left out because
// the count could not hold them.
QStringList writeNoteRecord(QByteArray& aRecord, const QList<QByteArray>& aRow);
QByteArray noteRecord(const QList<QByteArray>& aRow, QStringList* aZeroedFields = nullptr);
// What writeNoteRecord returns for aRow.
QStringList noteRowChanges(const QList<QByteArray>& aRow);

} // namespace MLSM3Records
