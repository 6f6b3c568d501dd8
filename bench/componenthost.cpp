/*
 * Implements the in-process 1C side: MHostArgument packs a text, an int or a bool into a tVariant,
 * and MComponentHost gives the component its fake memory manager and connection, then calls its
 * methods by name. The constructor must run before any call, since Init gets the connection there
 * that collects the error reports.
 */
#include "componenthost.h"

#include "hosttext.h"

#include <cstring>

MHostArgument::MHostArgument()
{
    std::memset(&mValue, 0, sizeof mValue);
}

MHostArgument::MHostArgument(const QString& aText) : MHostArgument()
{
    // The extra element holds the terminating zero: "abc" takes 4.
    mText.resize(size_t(aText.size()) + 1);
    HostText::copyTo(mText.data(), aText);
    mValue.vt = VTYPE_PWSTR;
    mValue.pwstrVal = mText.data();
    // wstrLen counts characters without the terminator: 3 for "abc".
    mValue.wstrLen = uint32_t(aText.size());
}

MHostArgument MHostArgument::number(int aValue)
{
    MHostArgument argument;
    argument.mValue.vt = VTYPE_I4;
    argument.mValue.lVal = aValue;
    return argument;
}

MHostArgument MHostArgument::flag(bool aValue)
{
    MHostArgument argument;
    argument.mValue.vt = VTYPE_BOOL;
    argument.mValue.bVal = aValue;
    return argument;
}

tVariant MHostArgument::value() const
{
    // The argument may have been copied since it was made: the text is this copy's own.
    tVariant value = mValue;
    if (value.vt == VTYPE_PWSTR)
        value.pwstrVal = const_cast<WCHAR_T*>(mText.data());
    return value;
}

MComponentHost::MComponentHost(K7Sensor1CDriverNative& aComponent) : mComponent(aComponent)
{
    mComponent.setMemManager(&mMemory);
    mComponent.Init(&mConnection);
}

bool MComponentHost::call(const char16_t* aMethod, const std::vector<MHostArgument>& aArguments, QString* aFirst)
{
    const long method = mComponent.FindMethod(reinterpret_cast<const WCHAR_T*>(aMethod));
    // params are copies, so the component may put its own text in their place, which is how
    // parameter 0 comes back, while the arguments stay untouched.
    std::vector<tVariant> params;
    for (const MHostArgument& argument : aArguments)
        params.push_back(argument.value());
    // Zeroed, so a result the component leaves unset is not a boolean and call answers false.
    tVariant result;
    std::memset(&result, 0, sizeof result);
    mComponent.CallAsFunc(method, &result, params.empty() ? nullptr : params.data(), long(params.size()));
    if (aFirst && !params.empty() && params.front().vt == VTYPE_PWSTR)
        *aFirst = HostText::toQString(params.front().pwstrVal);
    // A text the component put in place of an argument is the host's to free.
    for (tVariant& param : params) {
        // The blocks check tells texts the fake memory manager gave out from the arguments' own
        // buffers, which are not freed here.
        if (param.vt == VTYPE_PWSTR && mMemory.blocks.count(param.pwstrVal)) {
            void* block = param.pwstrVal;
            mMemory.FreeMemory(&block);
        }
    }
    return result.vt == VTYPE_BOOL && result.bVal;
}

void MComponentHost::setParameter(const QString& aName, const MHostArgument& aValue)
{
    call(u"SetParameter", {MHostArgument(aName), aValue});
}

QStringList MComponentHost::errors() const
{
    QStringList lines;
    for (const FakeConnection::Report& report : mConnection.errors)
        lines.append(QStringLiteral("%1: %2 (%3)").arg(report.source, report.description).arg(report.scode));
    return lines;
}
