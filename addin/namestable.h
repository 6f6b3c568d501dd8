#pragma once
// The vocabulary under which 1C sees the component: numbers, English and Russian names,
// parameter counts and flags of its methods and properties. One table per process,
// filled at load and only read afterwards.

#include "hosttypes.h"

#include <QMap>
#include <QString>

struct M1CPropInfo
{
    QString englishName;
    QString russianName;
    bool readable = false;
    bool writable = false;

    bool operator==(const M1CPropInfo& aOther) const
    {
        return englishName == aOther.englishName && russianName == aOther.russianName
            && readable == aOther.readable && writable == aOther.writable;
    }
};

struct M1CMethodInfo
{
    QString englishName;
    QString russianName;
    int paramCount = 0;
    bool hasRetVal = false;

    bool operator==(const M1CMethodInfo& aOther) const
    {
        return englishName == aOther.englishName && russianName == aOther.russianName;
    }
};

class M1CNamesTable
{
public:
    M1CNamesTable();

    // The number whose English or Russian name equals aName exactly, or -1.
    int findMethod(const WCHAR_T* aName) const;
    int findProp(const WCHAR_T* aName) const;

    // The record of aNumber, or an empty record when there is none.
    const M1CMethodInfo& methodInfo(int aNumber) const;
    const M1CPropInfo& propInfo(int aNumber) const;

    // Alias 0 gives the English name, any other alias the Russian one; a number outside
    // the table gives an empty string.
    QString methodName(int aNumber, int aAlias) const;
    QString propName(int aNumber, int aAlias) const;

    int methodCount() const { return methods.size(); }
    int propCount() const { return props.size(); }

private:
    QMap<int, M1CPropInfo> props;
    QMap<int, M1CMethodInfo> methods;
    const M1CPropInfo emptyProp;
    const M1CMethodInfo emptyMethod;
};

extern const M1CNamesTable namesTable;

// Method numbers the dispatcher serves.
namespace M1CMethod {
enum : int {
    GetVersion = 0,
    GetDescription = 1,
    GetParameters = 2,
    SetParameter = 3,
    Open = 4,
    Close = 5,
    GetLastError = 6,
    DeviceTest = 7,
    GetAdditionalActions = 8,
    DoAdditionalAction = 9,
    ClearGoods = 10,
    UploadGoods = 11,
    ShowLog = 12,
    GetInterfaceRevision = 13,
    UploadProductImages = 14,
};
} // namespace M1CMethod
