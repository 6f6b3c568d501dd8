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

// aData as UTF-8 JSON text. On a value that cannot be written (an unsupported type or a
// non-finite double anywhere in the tree) aOk is false and the result is a null array.
QByteArray jsonSerialize(const QVariant& aData, bool& aOk);
QByteArray jsonSerialize(const QVariant& aData);
