#pragma once
// A goods name as both Aclas scales show it: in the driver's codec, its line feeds as the
// scale's line break "//".

#include "textencoder.h"

#include <QByteArray>
#include <QString>

// aName in aEncoder's codec (Windows-1251 when it has none), each line feed replaced by
// "//". Not yet cut to any field.
QByteArray aclasNameBytes(const QString& aName, const MTextEncoder& aEncoder);
