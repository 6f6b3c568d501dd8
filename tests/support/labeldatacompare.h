/*
 * Checks two MLabelData items one field after another. The first field that differs fails the test
 * and returns from compareItems, so the fields after it are not checked.
 */
#pragma once
// Field-by-field comparison of two goods items inside a QtTest function: a failure names
// the field that differs.

#include "foundation/labeldata.h"

#include <QtTest>

inline void compareItems(const MLabelData& aActual, const MLabelData& aExpected)
{
    QCOMPARE(aActual.name, aExpected.name);
    QCOMPARE(aActual.number, aExpected.number);
    QCOMPARE(aActual.barCode, aExpected.barCode);
    QCOMPARE(aActual.buttonNumber, aExpected.buttonNumber);
    QCOMPARE(aActual.addCode, aExpected.addCode);
    QCOMPARE(aActual.barCodeType, aExpected.barCodeType);
    QCOMPARE(aActual.price, aExpected.price);
    // The two units are compared as integers rather than as values of their own type, so only the
    // numbers they convert to must match.
    QCOMPARE(aActual.weightUnit.toInt(), aExpected.weightUnit.toInt());
    QCOMPARE(aActual.dep, aExpected.dep);
    QCOMPARE(aActual.tare, aExpected.tare);
    QCOMPARE(aActual.icePercent, aExpected.icePercent);
    QCOMPARE(aActual.shelfLife, aExpected.shelfLife);
    QCOMPARE(aActual.producedDate, aExpected.producedDate);
    QCOMPARE(aActual.labelNumber, aExpected.labelNumber);
    QCOMPARE(aActual.messages, aExpected.messages);
    QCOMPARE(aActual.pictureFileName, aExpected.pictureFileName);
    QCOMPARE(aActual.secondPictureFileName, aExpected.secondPictureFileName);
    QCOMPARE(aActual.ownerGroup, aExpected.ownerGroup);
}
