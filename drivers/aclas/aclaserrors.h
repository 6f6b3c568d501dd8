#pragma once
// Error codes and texts of the two Aclas drivers (LS515/LS215 and LS215 M3).
//
// Both driver classes share one numbering and one English wording, codes 0 to 87; each
// class translates the wording in a context of its own, once per process, so a
// translator installed later leaves the texts as they were built.

#include <QString>

class MAclasErrors
{
public:
    // The codes the drivers set themselves. Refusals from an LS scale land on the codes
    // from ScaleInternalError upwards by arithmetic on the refusal bytes, which is why
    // the two bases are named.
    enum Code {
        NoError = 0,
        NoConnect = 1,
        NoAnswer = 2,
        NoFunction = 3,
        InvalidIpAddress = 4,
        NoExistsFile = 5,
        ErrorFileSize = 6,
        ErrorOpenFile = 7,
        ErrorReadFile = 8,
        ErrorSendData = 10,
        ErrorReceiveData = 11,
        ErrorInReceivedData = 12,
        NoPLUForTransfer = 17,
        MaxPLU = 18,
        MaxMessage = 19,
        MaxLenMessage = 20,
        NoMessageForTransfer = 21,
        ErrorUpdateFirmware = 23,
        // Refusal code 1; refusal k gives ScaleInternalError - 1 + k.
        ScaleInternalError = 30,
        // Print-error sub-code 0; sub-code s gives BadHardware + s.
        BadHardware = 34,
        NoNoteForTransfer = 44,
        WrongData = 75,
        LabelNumberNotExists = 85,
        WrongLabelVersion = 87
    };

    static constexpr int firstCode = NoError;
    static constexpr int lastCode = WrongLabelVersion;

    // Builds the texts of aContext unless they are built already. The drivers call it
    // before they set a code, so the texts exist whenever one is asked for.
    static void initErrorTexts(const char* aContext);
    // The text of aCode as built for aContext; a code outside the table, or a context
    // not built yet, gives "Error code not found" translated now.
    static QString errorText(const char* aContext, int aCode);
};

// The LS215 M3 driver's texts.
class MScaleLSM3DriverErrors
{
public:
    static constexpr const char* context = "MScaleLSM3DriverErrors";
    static void initErrorTexts() { MAclasErrors::initErrorTexts(context); }
    static QString errorText(int aCode) { return MAclasErrors::errorText(context, aCode); }
};

// The LS515/LS215 driver's texts.
class MScaleLSDriverErrors
{
public:
    static constexpr const char* context = "MScaleLSDriverErrors";
    static void initErrorTexts() { MAclasErrors::initErrorTexts(context); }
    static QString errorText(int aCode) { return MAclasErrors::errorText(context, aCode); }
};
