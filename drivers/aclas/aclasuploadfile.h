#pragma once
// A file the Aclas drivers send to the scale as it is (label templates, fonts), read whole
// and checked against the sizes the upload allows.

#include <QByteArray>
#include <QString>

// The contents of aPath, aMinSize to aMaxSize bytes and never empty. On failure an empty
// array, and aErrorCode (left alone on success) says why: NoExistsFile, ErrorOpenFile,
// ErrorFileSize or ErrorReadFile of MAclasErrors.
QByteArray readAclasUploadFile(const QString& aPath, int aMaxSize, int aMinSize, int& aErrorCode);
