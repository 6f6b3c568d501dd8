/*
 * Only AddError, SetStatusLine and ResetStatusLine do any work; the storage, profile and event
 * calls answer false or zero, so a component that relies on them sees them fail.
 */
#pragma once
// The host's connection object handed to Init: every error report and status line the
// component sends is printed at once and kept.

#include "hostinterfaces.h"

#include <string>
#include <vector>

class HostConnection : public IAddInDefBase
{
public:
    struct ErrorReport
    {
        unsigned short code;
        std::u16string source;
        std::u16string description;
        long scode;
    };

    bool ADDIN_API AddError(unsigned short aCode, const WCHAR_T* aSource, const WCHAR_T* aDescription,
                            long aSCode) override;
    bool ADDIN_API Read(WCHAR_T*, tVariant*, long*, WCHAR_T**) override { return false; }
    bool ADDIN_API Write(WCHAR_T*, tVariant*) override { return false; }
    bool ADDIN_API RegisterProfileAs(WCHAR_T*) override { return false; }
    bool ADDIN_API SetEventBufferDepth(long) override { return false; }
    long ADDIN_API GetEventBufferDepth() override { return 0; }
    bool ADDIN_API ExternalEvent(WCHAR_T*, WCHAR_T*, WCHAR_T*) override { return false; }
    void ADDIN_API CleanEventBuffer() override {}
    bool ADDIN_API SetStatusLine(WCHAR_T* aStatusLine) override;
    void ADDIN_API ResetStatusLine() override;

    // Filled in call order and never cleared here, so both grow for the whole life of the
    // connection.
    std::vector<ErrorReport> errors;
    std::vector<std::u16string> statusLines;
};
