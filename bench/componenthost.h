#pragma once
// The 1C side of a benchmark that drives the component in-process: arguments held the way
// 1C hands them over, and calls made by method name through FindMethod and CallAsFunc, as
// 1C's equipment library makes them.

#include "hostinterfaces.h"
#include "k7sensor1cdrivernative.h"
#include "tests/support/fakehost.h"

#include <QString>
#include <QStringList>

#include <vector>

// One argument of a call, holding its own text the way 1C hands texts over.
class MHostArgument
{
public:
    MHostArgument();
    explicit MHostArgument(const QString& aText);
    static MHostArgument number(int aValue);
    static MHostArgument flag(bool aValue);
    tVariant value() const;

private:
    tVariant mValue;
    std::vector<WCHAR_T> mText;
};

class MComponentHost
{
public:
    explicit MComponentHost(K7Sensor1CDriverNative& aComponent);

    // Calls a method by its English name; answers its boolean result and hands back the
    // text left in parameter 0.
    bool call(const char16_t* aMethod, const std::vector<MHostArgument>& aArguments, QString* aFirst = nullptr);
    // SetParameter answers nothing; a setting it does not take is only logged.
    void setParameter(const QString& aName, const MHostArgument& aValue);
    // The error reports the component made, one line each.
    QStringList errors() const;

private:
    K7Sensor1CDriverNative& mComponent;
    FakeMemory mMemory;
    FakeConnection mConnection;
};
