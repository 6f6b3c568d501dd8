/*
 * Carries the component's error reports and status lines back to the host: each call converts the
 * host's texts with Utf16::fromHost, prints one JSON line and appends to errors or statusLines,
 * while ResetStatusLine only prints.
 */
#include "hostconnection.h"

#include "jsonline.h"
#include "utf16.h"

bool HostConnection::AddError(unsigned short aCode, const WCHAR_T* aSource, const WCHAR_T* aDescription,
                              long aSCode)
{
    ErrorReport report {aCode, Utf16::fromHost(aSource), Utf16::fromHost(aDescription), aSCode};
    JsonLine("error")
        .number("code", report.code)
        .text("source", report.source)
        .text("description", report.description)
        .number("scode", report.scode)
        .print();
    errors.push_back(std::move(report));
    // Every report is answered true, so the component never sees an error it sent as refused.
    return true;
}

bool HostConnection::SetStatusLine(WCHAR_T* aStatusLine)
{
    const std::u16string text = Utf16::fromHost(aStatusLine);
    JsonLine("status").text("text", text).print();
    statusLines.push_back(text);
    return true;
}

void HostConnection::ResetStatusLine()
{
    JsonLine("status-reset").print();
}
