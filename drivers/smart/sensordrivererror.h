#pragma once
// The smart-scale driver's last error: one code of the drivers' shared numbering and the
// smart scale's own wording of it.

#include <QString>

class MSensorDriverError
{
public:
    enum Code {
        NoError = 0,
        NoConnect = 1,
        NoAnswer = 2,
        InvalidIpAddress = 4,
        ErrorOpenFile = 7,
        ErrorSendData = 10,
        ErrorInReceivedData = 12,
        NoPluForTransfer = 17,
        Unimplemented = 44,
        BadPassword = 45
    };

    MSensorDriverError(int aCode = NoError) : mCode(aCode) {}

    int code() const { return mCode; }
    // Translated in the general context "QObject"; the component's catalogue has no
    // entries there, so 1C sees the English text.
    QString errorText() const;

private:
    int mCode;
};
