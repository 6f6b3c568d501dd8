#pragma once
// What the benchmarks that drive the component need: a sandbox for its files, 1C's calls
// through a fake host, and 1C's goods tables.

#include "hostinterfaces.h"
#include "hosttext.h"
#include "k7sensor1cdrivernative.h"
#include "tests/support/fakehost.h"

#include <QString>
#include <QStringList>

#include <cstring>
#include <vector>

namespace K7Bench {

// Set in the environment of the bench started again in its sandbox.
constexpr char sandboxVariable[] = "K7_BENCH_SANDBOX";

// The component's paths are fixed when the program starts, so the root folder must be in
// the environment before that: the bench starts itself again with it and answers the
// exit code of that run.
int runInSandbox(char** aArgv);

// CPU time of the calling thread: unlike the wall clock, other load on the machine hardly
// changes it.
double threadCpuMs();

QString goodsName(int aIndex);
QString goodsDescription(int aIndex);
// 1C's goods table of the items aFirst .. aFirst + aCount - 1 (PLU aFirst + 1 onwards).
QString goodsTable(int aFirst, int aCount);


// One argument of a call, holding its own text the way 1C hands texts over.
class HostArgument
{
public:
    HostArgument() { std::memset(&mValue, 0, sizeof mValue); }
    explicit HostArgument(const QString& aText) : HostArgument()
    {
        mText.resize(size_t(aText.size()) + 1);
        HostText::copyTo(mText.data(), aText);
        mValue.vt = VTYPE_PWSTR;
        mValue.pwstrVal = mText.data();
        mValue.wstrLen = uint32_t(aText.size());
    }
    static HostArgument number(int aValue)
    {
        HostArgument argument;
        argument.mValue.vt = VTYPE_I4;
        argument.mValue.lVal = aValue;
        return argument;
    }
    static HostArgument flag(bool aValue)
    {
        HostArgument argument;
        argument.mValue.vt = VTYPE_BOOL;
        argument.mValue.bVal = aValue;
        return argument;
    }
    tVariant value() const
    {
        tVariant value = mValue;
        if (value.vt == VTYPE_PWSTR)
            value.pwstrVal = const_cast<WCHAR_T*>(mText.data());
        return value;
    }

private:
    tVariant mValue;
    std::vector<WCHAR_T> mText;
};

class Host
{
public:
    explicit Host(K7Sensor1CDriverNative& aComponent) : mComponent(aComponent)
    {
        mComponent.setMemManager(&mMemory);
        mComponent.Init(&mConnection);
    }

    // Calls a method as 1C does, by its English name through FindMethod and CallAsFunc;
    // answers its boolean result and hands back the text left in parameter 0.
    bool call(const char16_t* aMethod, const std::vector<HostArgument>& aArguments, QString* aFirst = nullptr)
    {
        const long method = mComponent.FindMethod(reinterpret_cast<const WCHAR_T*>(aMethod));
        std::vector<tVariant> params;
        for (const HostArgument& argument : aArguments)
            params.push_back(argument.value());
        tVariant result;
        std::memset(&result, 0, sizeof result);
        mComponent.CallAsFunc(method, &result, params.empty() ? nullptr : params.data(), long(params.size()));
        if (aFirst && !params.empty() && params.front().vt == VTYPE_PWSTR)
            *aFirst = HostText::toQString(params.front().pwstrVal);
        for (tVariant& param : params) {
            if (param.vt == VTYPE_PWSTR && mMemory.blocks.count(param.pwstrVal)) {
                void* block = param.pwstrVal;
                mMemory.FreeMemory(&block);
            }
        }
        return result.vt == VTYPE_BOOL && result.bVal;
    }

    // SetParameter answers nothing; a setting it does not take is only logged.
    void setParameter(const QString& aName, const HostArgument& aValue)
    {
        call(u"SetParameter", {HostArgument(aName), aValue});
    }

    QStringList errors() const
    {
        QStringList lines;
        for (const FakeConnection::Report& report : mConnection.errors)
            lines.append(QStringLiteral("%1: %2 (%3)").arg(report.source, report.description).arg(report.scode));
        return lines;
    }

private:
    K7Sensor1CDriverNative& mComponent;
    FakeMemory mMemory;
    FakeConnection mConnection;
};

// The settings 1C gives for a smart scale at 127.0.0.1:aPort, with pictures, label
// template and debug log off.
void setSmartScale(Host& aHost, quint16 aPort);

} // namespace K7Bench
