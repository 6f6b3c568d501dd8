#pragma once
// The parameters that the smart-scale requests carry, and what its state answer means.
// Pure functions: values in, maps out; the driver only sends and receives.

#include "groupdata.h"
#include "labeldata.h"
#include "labelfiles.h"
#include "sensorparamsink.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariantMap>

namespace MSensorPayloads {

constexpr int filePartSize = 16384;

// The parameters of a group, an item and a label, in ascending key order into aParams.
// Values are sent as the record holds them, without the Aclas range checks.
void groupParams(const MGroupData& aGroup, MSensorParamSink& aParams);
void goodsParams(const MLabelData& aGoods, MSensorParamSink& aParams);
void labelParams(const MLabelFiles& aLabel, MSensorParamSink& aParams);
QVariantMap dateTimeParams(const QDateTime& aDateTime);
// The scale receives the MD5 of the password, never the password itself.
QVariantMap passwordParams(const QString& aPassword);

// Number of parts of a file of aSize bytes (0 for an empty file).
int filePartCount(qint64 aSize);
// Parameters of one part of a file: aPartData is already compressed when aCompressed is
// set. A one-part file carries the MD5 of the whole file; a file of more parts carries
// the part's number and the number of parts.
QVariantMap filePartParams(const QString& aRemoteFile, bool aCompressed, const QByteArray& aPartData,
                           int aPart, int aParts, const QByteArray& aFileMd5Hex);

// The scale family that a model text names; aCurrent when none matches.
int scaleTypeForModel(const QString& aModel, int aCurrent);
// "dd-MM-yyyy"; a null date for any other form.
QDate stateDate(const QString& aText);

} // namespace MSensorPayloads
