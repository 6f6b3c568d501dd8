/*
 * Turns a driver error code into the English text 1C shows for it. The codes index a table of 46
 * texts, so code 12 reads "ErrorInReceivedData", and any code outside the table falls back to one
 * shared text. Each text is marked with QT_TRANSLATE_NOOP, so it is collected for translation but
 * stays a plain literal. tr() looks it up in the "QObject" context only when the text is asked
 * for.
 */
#include "sensordrivererror.h"

#include <QObject>

namespace {

// Indexed by code; the texts are what 1C shows, spelling included.
const char* const errorTexts[] = {
    QT_TRANSLATE_NOOP("QObject", "No error"),
    QT_TRANSLATE_NOOP("QObject", "No connect"),
    QT_TRANSLATE_NOOP("QObject", "No answer from scale"),
    QT_TRANSLATE_NOOP("QObject", "No Function"),
    QT_TRANSLATE_NOOP("QObject", "Invalid IP Address"),
    QT_TRANSLATE_NOOP("QObject", "NoExistsFile"),
    QT_TRANSLATE_NOOP("QObject", "ErrorFileSize"),
    QT_TRANSLATE_NOOP("QObject", "ErrorOpenFile"),
    QT_TRANSLATE_NOOP("QObject", "ErrorReadFile"),
    QT_TRANSLATE_NOOP("QObject", "ErrorWriteFile"),
    QT_TRANSLATE_NOOP("QObject", "ErrorSendData"),
    QT_TRANSLATE_NOOP("QObject", "ErrorReceiveData"),
    QT_TRANSLATE_NOOP("QObject", "ErrorInReceivedData"),
    QT_TRANSLATE_NOOP("QObject", "ErrorSerialNumber"),
    QT_TRANSLATE_NOOP("QObject", "ErrorGetShieldCode"),
    QT_TRANSLATE_NOOP("QObject", "OperationTerminated"),
    QT_TRANSLATE_NOOP("QObject", "InTransfer"),
    QT_TRANSLATE_NOOP("QObject", "No PLU for transfer"),
    QT_TRANSLATE_NOOP("QObject", "MaxPLU"),
    QT_TRANSLATE_NOOP("QObject", "MaxMessage"),
    QT_TRANSLATE_NOOP("QObject", "MaxLenMessage"),
    QT_TRANSLATE_NOOP("QObject", "NoMessageForTransfer"),
    QT_TRANSLATE_NOOP("QObject", "ErrorOneMessageLen"),
    QT_TRANSLATE_NOOP("QObject", "ErrorUpdateFirmware"),
    QT_TRANSLATE_NOOP("QObject", "ErrorUpdateFirmwareCRC"),
    QT_TRANSLATE_NOOP("QObject", "ManyScaleIP"),
    QT_TRANSLATE_NOOP("QObject", "ErrorSetChannelType"),
    QT_TRANSLATE_NOOP("QObject", "ErrorCOMOpen"),
    QT_TRANSLATE_NOOP("QObject", "ErrorCOMWrite"),
    QT_TRANSLATE_NOOP("QObject", "ErrorCOMFile"),
    QT_TRANSLATE_NOOP("QObject", "ScaleIntError_Data"),
    QT_TRANSLATE_NOOP("QObject", "NAND flash write error"),
    QT_TRANSLATE_NOOP("QObject", "NAND flash overflow"),
    QT_TRANSLATE_NOOP("QObject", "NAND write protect"),
    QT_TRANSLATE_NOOP("QObject", "Bad hardware"),
    QT_TRANSLATE_NOOP("QObject", "Print error: printer busy"),
    QT_TRANSLATE_NOOP("QObject", "Print error: remove label"),
    QT_TRANSLATE_NOOP("QObject", "Print error: close print cover"),
    QT_TRANSLATE_NOOP("QObject", "Print error: over weight"),
    QT_TRANSLATE_NOOP("QObject", "Print error: no price in selected plu"),
    QT_TRANSLATE_NOOP("QObject", "Print error: tare error"),
    QT_TRANSLATE_NOOP("QObject", "Print error: weight error"),
    QT_TRANSLATE_NOOP("QObject", "Print error: no plu in scale"),
    QT_TRANSLATE_NOOP("QObject", "Print error: change weigth"),
    QT_TRANSLATE_NOOP("QObject", "Unimplemented function"),
    QT_TRANSLATE_NOOP("QObject", "Bad password"),
};

// Kept apart from the table so that it is not counted among the codes, and marked the same way so
// that it shares the table's translation context.
const char undefinedErrorText[] = QT_TRANSLATE_NOOP("QObject", "Undefined Error");

} // namespace

QString MSensorDriverError::errorText() const
{
    // The count comes from the array itself, so a text added at the end extends the valid codes
    // with no other change; with the present table it is 46.
    constexpr int count = int(sizeof(errorTexts) / sizeof(errorTexts[0]));
    // Both ends are checked, because a negative code or one of 46 and above would index past the
    // table; such codes yield "Undefined Error" instead.
    if (mCode < 0 || mCode >= count)
        return QObject::tr(undefinedErrorText);
    return QObject::tr(errorTexts[mCode]);
}
