/*
 * Keeps one table of English error texts indexed by code and, for each translation context, a
 * vector of those texts translated once by initErrorTexts, which errorText then reads. The maps
 * live in a function-local static whose destructor raises a plain flag. A lookup made during
 * unload, after that static is gone, therefore translates from the table on demand instead of
 * touching a destroyed hash. Codes outside firstCode..lastCode, and contexts never built, are
 * answered with the not-found text translated at the call.
 */
#include "aclaserrors.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QHash>
#include <QVector>

namespace {

// Indexed by code. Marked without a context: each driver class translates them in its
// own. The wording is what 1C shows, spelling included.
const char* const errorTexts[] = {
    QT_TR_NOOP("No error"),
    QT_TR_NOOP("No connect"),
    QT_TR_NOOP("No answer from scale"),
    QT_TR_NOOP("No Function"),
    QT_TR_NOOP("Invalid IP Address"),
    QT_TR_NOOP("NoExistsFile"),
    QT_TR_NOOP("ErrorFileSize"),
    QT_TR_NOOP("ErrorOpenFile"),
    QT_TR_NOOP("ErrorReadFile"),
    QT_TR_NOOP("ErrorWriteFile"),
    QT_TR_NOOP("ErrorSendData"),
    QT_TR_NOOP("ErrorReceiveData"),
    QT_TR_NOOP("ErrorInReceivedData"),
    QT_TR_NOOP("ErrorSerialNumber"),
    QT_TR_NOOP("ErrorGetShieldCode"),
    QT_TR_NOOP("OperationTerminated"),
    QT_TR_NOOP("InTransfer"),
    QT_TR_NOOP("NoPLUForTransfer"),
    QT_TR_NOOP("MaxPLU"),
    QT_TR_NOOP("MaxMessage"),
    QT_TR_NOOP("MaxLenMessage"),
    QT_TR_NOOP("NoMessageForTransfer"),
    QT_TR_NOOP("ErrorOneMessageLen"),
    QT_TR_NOOP("ErrorUpdateFirmware"),
    QT_TR_NOOP("ErrorUpdateFirmwareCRC"),
    QT_TR_NOOP("ManyScaleIP"),
    QT_TR_NOOP("ErrorSetChannelType"),
    QT_TR_NOOP("ErrorCOMOpen"),
    QT_TR_NOOP("ErrorCOMWrite"),
    QT_TR_NOOP("ErrorCOMFile"),
    QT_TR_NOOP("Common internal scale error."),
    QT_TR_NOOP("NAND flash write error."),
    QT_TR_NOOP("NAND flash overflow."),
    QT_TR_NOOP("NAND write protect."),
    QT_TR_NOOP("Bad hardware."),
    QT_TR_NOOP("Print error: printer busy."),
    QT_TR_NOOP("Print error: remove label."),
    QT_TR_NOOP("Print error: close print cover."),
    QT_TR_NOOP("Print error: over weight."),
    QT_TR_NOOP("Print error: no price in selected plu."),
    QT_TR_NOOP("Print error: tare error."),
    QT_TR_NOOP("Print error: weight error."),
    QT_TR_NOOP("Print error: no plu in scale."),
    QT_TR_NOOP("Print error: change weight."),
    QT_TR_NOOP("NoNoteForTransfer"),
    QT_TR_NOOP("NoText8ForTransfer"),
    QT_TR_NOOP("ErrorSTX"),
    QT_TR_NOOP("ErrorCmd"),
    QT_TR_NOOP("ErrorSUM"),
    QT_TR_NOOP("ErrorCRC16"),
    QT_TR_NOOP("ErrorLen"),
    QT_TR_NOOP("ErrorData"),
    QT_TR_NOOP("ErrorPLUDataLen"),
    QT_TR_NOOP("ErrorPLUData"),
    QT_TR_NOOP("ErrorNOTEDataLen"),
    QT_TR_NOOP("ErrorNOTEData"),
    QT_TR_NOOP("ErrorText8DataLen"),
    QT_TR_NOOP("Now is about to transaction mode or not delete daily report."),
    QT_TR_NOOP("(Wrong program ERR2) wrong mainboard number"),
    QT_TR_NOOP("(Update error ERR3)UPDATE 8K program CHECK SUM error"),
    QT_TR_NOOP("(Update error ERR4)Program CHECK SUM error"),
    QT_TR_NOOP("Program download failure"),
    QT_TR_NOOP("Now is about to transaction mode or power off mode."),
    QT_TR_NOOP("Downloaded data length is more than space available(address out of range)"),
    QT_TR_NOOP("structure errors"),
    QT_TR_NOOP("Potter frequency errors"),
    QT_TR_NOOP("Packet number error"),
    QT_TR_NOOP("Memmory isn't inserted"),
    QT_TR_NOOP("No this function"),
    QT_TR_NOOP("HECR command error"),
    QT_TR_NOOP("old keyboard(note:download definined keyboard)"),
    QT_TR_NOOP("Wrong head information title"),
    QT_TR_NOOP("Operation failure(note:ECR operation error)"),
    QT_TR_NOOP("Printing"),
    QT_TR_NOOP("It's not the same kind of data continuously"),
    QT_TR_NOOP("Wrong data"),
    QT_TR_NOOP("Time setting error"),
    QT_TR_NOOP("Data setting error"),
    QT_TR_NOOP("Write data failure"),
    QT_TR_NOOP("No space"),
    QT_TR_NOOP("No paper"),
    QT_TR_NOOP("PC communication random code is inconsistent"),
    QT_TR_NOOP("Label is not removed"),
    QT_TR_NOOP("Open printer cover"),
    QT_TR_NOOP("Now it's downloading PLU online."),
    QT_TR_NOOP("Label number is not existed."),
    QT_TR_NOOP("Serial port equipment is wrong"),
    QT_TR_NOOP("Wrong label version."),
};
// Stops the build when the table and the enum's range differ in length, so errorTexts[aCode] stays
// in bounds for every code isKnownCode accepts.
static_assert(sizeof(errorTexts) / sizeof(errorTexts[0]) == MAclasErrors::lastCode + 1,
              "one text per code");

// Kept outside the table so it has no code of its own; QT_TR_NOOP only marks it for extraction,
// and it is translated at each lookup.
const char notFoundText[] = QT_TR_NOOP("Error code not found");

// Trivially destructible, so it still reads true after the maps below are gone.
bool textMapsDestroyed = false;

// The built texts per context. A driver may be destroyed (and asked for its text) after
// this object during unload, because the library state that owns the drivers was built
// before the first driver built the texts; lookups then translate directly instead.
struct ErrorTextMaps
{
    // Runs at static destruction; from then on errorTextMaps returns null.
    ~ErrorTextMaps() { textMapsDestroyed = true; }
    QHash<QByteArray, QVector<QString>> byContext;
};

ErrorTextMaps* errorTextMaps()
{
    // Checked before the static is reached, so no address of a destroyed hash is ever handed out.
    if (textMapsDestroyed)
        return nullptr;
    // Built at the first call, so it is destroyed before objects whose construction finished
    // earlier, such as the library state holding the drivers.
    static ErrorTextMaps maps;
    return &maps;
}

// Codes in the range that the enum does not name, such as 9 or 13 to 16, still have texts.
bool isKnownCode(int aCode)
{
    return aCode >= MAclasErrors::firstCode && aCode <= MAclasErrors::lastCode;
}

QString translated(const char* aContext, const char* aText)
{
    // When no installed translator has aText, translate returns the source text, so the English
    // wording is what callers get by default.
    return QCoreApplication::translate(aContext, aText);
}

} // namespace

void MAclasErrors::initErrorTexts(const char* aContext)
{
    ErrorTextMaps* maps = errorTextMaps();
    if (!maps)
        return;
    const QByteArray context(aContext);
    // A repeated call costs one hash lookup and no translation.
    if (maps->byContext.contains(context))
        return;
    QVector<QString> texts;
    texts.reserve(lastCode + 1);
    // Walks the table in order, so texts[i] is the text of code i, lastCode + 1 entries in all.
    for (const char* text : errorTexts)
        texts.append(translated(aContext, text));
    maps->byContext.insert(context, texts);
}

QString MAclasErrors::errorText(const char* aContext, int aCode)
{
    // Example: 88 (lastCode + 1) or -1 is turned away here, before any index into the table or the
    // vector.
    if (!isKnownCode(aCode))
        return translated(aContext, notFoundText);
    const ErrorTextMaps* maps = errorTextMaps();
    // Unload path: the maps are gone, so only this one text is translated now.
    if (!maps)
        return translated(aContext, errorTexts[aCode]);
    const auto built = maps->byContext.constFind(QByteArray(aContext));
    // A context never passed to initErrorTexts ends here even for a valid code.
    if (built == maps->byContext.constEnd())
        return translated(aContext, notFoundText);
    return built->at(aCode);
}
