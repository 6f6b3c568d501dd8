#pragma once
// A shop catalogue as 1C hands it to UploadGoods, in the manner of
// scripts/sample-catalogue.py: goods of eight departments with Cyrillic names (quotes and
// ampersands among them), prices with a decimal comma, goods sold by weight or by the piece,
// shelf lives, and a description on about every third item. The same count always gives
// the same tables.

#include <QStringList>

// The goods tables of aCount goods, aTableSize goods each (the last one may hold fewer).
QStringList catalogueTables(int aCount, int aTableSize);
