/*
 * Builds the single names table from two static row arrays and answers lookups by number or by
 * either name. A row's position in its array is its number, and the M1CMethod values 0 to 14 rely
 * on the first fifteen method rows keeping their order.
 */
#include "namestable.h"

#include "hosttext.h"
#include "log.h"

const M1CNamesTable namesTable;

namespace {

struct MethodRow
{
    const char* englishName;
    const char* russianName;
    int paramCount;
};

// Inserting or moving a row renumbers every row after it; the 23 rows here are numbered 0 to 22.
const MethodRow methodRows[] = {
    {"GetVersion", "ПолучитьНомерВерсии", 0},
    {"GetDescription", "ПолучитьОписание", 1},
    {"GetParameters", "ПолучитьПараметры", 1},
    {"SetParameter", "УстановитьПараметр", 2},
    {"Open", "Подключить", 1},
    {"Close", "Отключить", 1},
    {"GetLastError", "ПолучитьОшибку", 0},
    {"DeviceTest", "ТестУстройства", 2},
    {"GetAdditionalActions", "ПолучитьДополнительныеДействия", 1},
    {"DoAdditionalAction", "ВыполнитьДополнительноеДействие", 1},
    {"ClearGoods", "ОчиститьТовары", 1},
    {"UploadGoods", "ВыгрузитьТовары", 3},
    {"ShowLog", "ПоказатьПротокол", 0},
    {"GetInterfaceRevision", "ПолучитьРевизиюИнтерфейса", 0},
    {"UploadProductImages", "ВыгрузитьИзображенияТоваров", 3},
    {"EquipmentParameters", "ПараметрыОборудования", 1},
    {"ConnectEquipment", "ПодключитьОборудование", 3},
    {"DisconnectEquipment", "ОтключитьОборудование", 1},
    {"EquipmentTest", "ТестированияОборудования", 4},
    {"EquipmentAutoSetup", "АвтонастройкаОборудования", 5},
    {"GetLocalizationPattern", "ПолучитьШаблонЛокализации", 1},
    {"SetLocalization", "УстановитьЛокализацию", 2},
    {"SetApplicationInformation", "УстановитьИнформациюПриложения", 1},
};

// "IPАдрес" starts with the Latin capitals I and P.
const char* const propRows[][2] = {
    {"Model", "Модель"},
    {"IPAddress", "IPАдрес"},
    {"Login", "Логин"},
    {"Password", "Пароль"},
    {"GoodsPictures", "КартинкиТоваров"},
};

} // namespace

// Every property is marked readable and writable, and every method as having a return value; the
// names are decoded from the UTF-8 bytes of the rows.
M1CNamesTable::M1CNamesTable()
{
    int number = 0;
    for (const auto& row : propRows)
        props.insert(number++, M1CPropInfo {QString::fromUtf8(row[0]), QString::fromUtf8(row[1]), true, true});
    number = 0;
    for (const MethodRow& row : methodRows)
        methods.insert(number++, M1CMethodInfo {QString::fromUtf8(row.englishName), QString::fromUtf8(row.russianName),
                                                row.paramCount, true});
}

// A linear scan that compares both names exactly, case included. Only a hit is logged, with the
// number found and both names.
int M1CNamesTable::findMethod(const WCHAR_T* aName) const
{
    const QString name = HostText::toQString(aName);
    for (int i = 0; i < methods.size(); ++i) {
        const M1CMethodInfo& info = methodInfo(i);
        if (info.englishName == name || info.russianName == name) {
            logDebug(QLatin1String("Find: ") + name + QLatin1String(". Current: ") + QString::number(i)
                     + QLatin1Char(' ') + info.englishName + QLatin1Char(' ') + info.russianName);
            return i;
        }
    }
    return -1;
}

int M1CNamesTable::findProp(const WCHAR_T* aName) const
{
    const QString name = HostText::toQString(aName);
    for (auto it = props.cbegin(); it != props.cend(); ++it) {
        if (it->englishName == name || it->russianName == name)
            return it.key();
    }
    return -1;
}

// A missing number, negative ones included, yields the default-constructed member record, whose
// names are empty and whose flags are false.
const M1CMethodInfo& M1CNamesTable::methodInfo(int aNumber) const
{
    const auto it = methods.constFind(aNumber);
    return it == methods.cend() ? emptyMethod : *it;
}

const M1CPropInfo& M1CNamesTable::propInfo(int aNumber) const
{
    const auto it = props.constFind(aNumber);
    return it == props.cend() ? emptyProp : *it;
}

QString M1CNamesTable::methodName(int aNumber, int aAlias) const
{
    // Only the upper bound is checked here. A negative number reaches methodInfo and gets the
    // empty record, so its name is empty too.
    if (aNumber >= methods.size())
        return QString();
    const M1CMethodInfo& info = methodInfo(aNumber);
    return aAlias == 0 ? info.englishName : info.russianName;
}

QString M1CNamesTable::propName(int aNumber, int aAlias) const
{
    if (aNumber >= props.size())
        return QString();
    const M1CPropInfo& info = propInfo(aNumber);
    return aAlias == 0 ? info.englishName : info.russianName;
}
