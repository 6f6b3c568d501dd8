#include "aclasuploadfile.h"

#include "aclaserrors.h"

#include <QFile>
#include <QFileInfo>

QByteArray readAclasUploadFile(const QString& aPath, int aMaxSize, int aMinSize, int& aErrorCode)
{
    const QFileInfo info(aPath);
    if (!info.exists()) {
        aErrorCode = MAclasErrors::NoExistsFile;
        return QByteArray();
    }
    QFile file(aPath);
    if (!file.open(QIODevice::ReadOnly)) {
        aErrorCode = MAclasErrors::ErrorOpenFile;
        return QByteArray();
    }
    const qint64 size = file.size();
    if (size == 0 || size < aMinSize || size > aMaxSize) {
        aErrorCode = MAclasErrors::ErrorFileSize;
        return QByteArray();
    }
    // One byte more than allowed, so a file that grew since its size was taken is caught
    // without reading all of it.
    const QByteArray contents = file.read(qint64(aMaxSize) + 1);
    if (file.error() != QFileDevice::NoError || contents.isEmpty()) {
        aErrorCode = MAclasErrors::ErrorReadFile;
        return QByteArray();
    }
    if (contents.size() > aMaxSize || contents.size() < aMinSize) {
        aErrorCode = MAclasErrors::ErrorFileSize;
        return QByteArray();
    }
    return contents;
}
