#pragma once
// JSON text to and from Qt variant trees.
//
// The writer's form is fixed byte for byte because the smart scale reads it as it is:
// "{ ", " : ", ", ", " }", "[ ", " ]", keys in ascending order, doubles with six
// decimals. The reader is lenient (optional commas, trailing text ignored) and keeps the
// integer type that a number's text fits. Both are pure and may run on any thread.

#include <QByteArray>
#include <QString>
#include <QVariant>

// Objects nested deeper than this are refused: the text comes from the network and from
// users' files, and each level costs stack.
constexpr int jsonMaxDepth = 512;

// The first JSON value of aJson. aOk is set to true on entry and to false on any failure;
// a null text gives an invalid value with aOk true.
QVariant jsonParse(const QString& aJson, bool& aOk);
// The same as jsonParse(QString::fromUtf8(aUtf8), aOk), read from the bytes where that
// changes nothing: a peer's answer is seldom anything but ASCII.
QVariant jsonParse(const QByteArray& aUtf8, bool& aOk);

// aData as UTF-8 JSON text. On a value that cannot be written (an unsupported type or a
// non-finite double anywhere in the tree) aOk is false and the result is a null array.
QByteArray jsonSerialize(const QVariant& aData, bool& aOk);
QByteArray jsonSerialize(const QVariant& aData);

// Where a JSON object that arrives in pieces ends, without parsing it: a peer's answer has
// no frame and is complete when its outer object closes. The scan follows strings (a brace
// inside one does not count), their backslash escapes and the nesting of braces and
// brackets, and keeps its state between pieces so that every byte is looked at once.
struct MJsonObjectScan
{
    enum Verdict {
        Incomplete,  // the object has not closed yet (or nothing but blanks has come)
        Complete,    // the outer object closed at end
        NotAnObject  // the first significant byte is not "{": no more bytes can help
    };
    Verdict verdict = Incomplete;
    int scanned = 0;  // bytes of the text looked at
    int end = -1;     // with Complete: the index just past the closing brace
    int depth = 0;
    bool inString = false;
    bool escaped = false;
};

// Continues aScan over the bytes of aText from aScan.scanned on (a fresh scan starts at
// the first byte). aText must be the text scanned before with the new bytes appended. A
// scan that has reached its verdict is returned as it is. Blanks before the object are
// those of jsonParse (space, TAB, LF, CR); what follows the closing brace is not looked at.
MJsonObjectScan jsonScanObject(const QByteArray& aText, MJsonObjectScan aScan = MJsonObjectScan());
