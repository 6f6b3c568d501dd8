#pragma once
// The quick road through 1C's tables. What 1C writes is plain: an XML declaration,
// elements with quoted attributes, the five predefined entities and character references,
// blanks between the tags. Such a table is read here in one pass over its characters; a
// text with anything else in it (a document type, comments, instructions, CDATA, names
// beyond ASCII, other entities, control characters, markup errors) is left to the full
// reader, which reads it and words its refusal as it always has. So this road only ever
// answers for texts the full reader takes, and answers as the full reader would.

#include <QString>
#include <QStringList>

#include <vector>

// An attribute as offsets into the text read. Its value is the text's own characters,
// unless it held references: then decoded is its index among the decoded values.
struct MScannedAttribute
{
    int name = 0;
    int nameLength = 0;
    int value = 0;
    int valueLength = 0;
    int decoded = -1;
};

struct MPlainTableScan
{
    enum Outcome {
        Table,      // a table: its records are below
        NotTable,   // well-formed, under another document element
        Unsure      // not a plain text: the full reader decides
    };
    Outcome outcome = Unsure;
    // The attributes of every "Record" directly under "Table", in table order; each record
    // is the range from one recordStarts entry to the next (or to the end).
    std::vector<MScannedAttribute> attributes;
    std::vector<int> recordStarts;
    QStringList decodedValues;
};

// Reads aXml as a plain table whose elements nest at most aMaxDepth levels deep (a deeper
// text is left to the full reader, which refuses it).
MPlainTableScan scanPlainTable(const QString& aXml, int aMaxDepth);
