#pragma once
// 1C's goods table (the XML of UploadGoods) read into goods records. Pure: text and the
// session's defaults in, records out; no session, log or socket here, so the component
// decides what to log and report.

#include "labeldata.h"

#include <QList>
#include <QString>

#include <functional>

// Why a table was refused as a whole.
struct MTableError
{
    enum Kind { None, NotXml, NotTable };
    Kind kind = None;
    QString message;   // the XML parser's message (NotXml)
    int line = 0;      // where the parser stopped (NotXml)
    int column = 0;

    bool failed() const { return kind != None; }
};

// The values a goods item takes from the session when the table does not give them:
// the settings as they were when the session was opened.
struct MGoodsDefaults
{
    int defaultDep = 21;
    QString defaultBarCode;
    int defaultBarCodeStruct = 7;
    int defaultLabel = 1;
};

// A record of the table that was not taken, with the PLU text as the table gave it.
struct MSkippedGoods
{
    enum Reason { BadPlu, BadCode, NoName, NoPrice };
    QString plu;
    Reason reason = BadPlu;
};

// A taken record whose price text was not blank but not a number either; the item is
// taken with price 0.
struct MBadPrice
{
    int plu = 0;
    QString text;
};

struct MGoodsTable
{
    MTableError error;
    QList<MLabelData> goods;        // the taken records, in table order
    QList<MSkippedGoods> skipped;   // in table order
    QList<MBadPrice> badPrices;     // in table order
    QList<int> wideNumbers;         // PLUs beyond nine digits, taken with number 0; in table order
};

MGoodsTable parseGoodsTable(const QString& aXml, const MGoodsDefaults& aDefaults);

// One "Record" of a table: its attributes, looked up by their exact names.
class MTableRecord
{
public:
    virtual ~MTableRecord() = default;

    // The value of the attribute aName, or aAbsent when the record has none. An attribute
    // given twice keeps its last value, as in the document tree.
    virtual QString attribute(const QString& aName, const QString& aAbsent = QString()) const = 0;
};

// Reads aXml as one of 1C's tables (document element "Table") and hands each of its
// "Record" children to aRecord in table order. A plain table (plaintablescan.h) is read
// whole first; any other is handed over while the text is being read, so a table found
// not to be XML further on may have had its first records visited, and the caller drops
// what they gave. Records under another document element are never visited.
// Accepts and refuses exactly what QDomDocument::setContent does (no namespace
// processing) and reports its message, line and column, without building a document;
// but it also refuses, as not XML, with a message of its own and where the reader
// stopped, a table nested deeper than any table goes and one whose entities could
// expand to more text than any table holds, both of which would exhaust the process, and
// one that declares more entities, or more entity text, than any table needs, which would
// hold the caller for minutes. And a character reference beyond U+FFFF is read as the
// character it names, where the document keeps only the low 16 bits of its number; one
// beyond U+10FFFF names no character and is refused alike, where it stands. An entity's
// text is read again where the entity is used, without going through the table's own
// text: one whose text holds a reference beyond U+FFFF, or ends in an unfinished one,
// is refused alike at the end of its declaration.
MTableError forEachTableRecord(const QString& aXml,
                               const std::function<void(const MTableRecord&)>& aRecord);
