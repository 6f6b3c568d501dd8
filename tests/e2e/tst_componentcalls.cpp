// The component as 1C sees it through the host program: its tables and its methods.
#include "hostrun.h"

#include <QtTest>

#include <QJsonArray>

namespace {

// Turns C string literals into the host's argument list; UTF-8 decoding keeps the Russian method
// names intact.
QStringList args(std::initializer_list<const char*> aArgs)
{
    QStringList list;
    for (const char* arg : aArgs)
        list.append(QString::fromUtf8(arg));
    return list;
}

// The host prints each value as an object with "type" and "value"; these two helpers read those
// fields and give empty text or an undefined value when a field is missing.
QString type(const QJsonValue& aValue)
{
    return aValue.toObject().value(QLatin1String("type")).toString();
}

QJsonValue value(const QJsonValue& aValue)
{
    return aValue.toObject().value(QLatin1String("value"));
}

} // namespace

// Drives the add-in through the host program and checks what 1C would see: the method and property
// tables, name lookup, GetDescription's outputs, simple calls, calls with no scale, and behaviour
// without host memory or a connection.
class TestComponentCalls : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void methodTable_data();
    void methodTable();
    void propTable_data();
    void propTable();
    void find_data();
    void find();
    void getDescription_data();
    void getDescription();
    void simpleMethods_data();
    void simpleMethods();
    void sessionCallsWithoutAScale();
    void withoutHostMemory_data();
    void withoutHostMemory();
    void withoutConnection();
    void nameCalls();

private:
    // The result of one "describe" run made in initTestCase and shared by the table tests, so the
    // host starts once for all their rows.
    MHostRun described;
};

void TestComponentCalls::initTestCase()
{
    // The create event must report success, the memory manager, init, info 2000 and the extension
    // name. describe must count 23 methods and 5 properties, and the tables below rely on these
    // counts.
    described = MHostRunner::run({QStringLiteral("describe")}, MHostRunner::scenarioFolder(QStringLiteral("describe")));
    QVERIFY2(described.clean(), described.standardError.constData());
    const QJsonObject create = described.first(QStringLiteral("create"));
    QVERIFY(create.value(QLatin1String("success")).toBool());
    QVERIFY(create.value(QLatin1String("setMemManager")).toBool());
    QVERIFY(create.value(QLatin1String("init")).toBool());
    QCOMPARE(create.value(QLatin1String("info")).toInt(), 2000);
    QCOMPARE(create.value(QLatin1String("extension")).toString(), QStringLiteral("K7SensorScaleDriver"));
    const QJsonObject counts = described.first(QStringLiteral("describe"));
    QCOMPARE(counts.value(QLatin1String("methods")).toInt(), 23);
    QCOMPARE(counts.value(QLatin1String("props")).toInt(), 5);
}

void TestComponentCalls::methodTable_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("russian");
    QTest::addColumn<int>("params");
    // Rows are in method-number order: a row's position is the number checked, so inserting or
    // moving a method shifts every number after it.
    const struct { const char* english; const char* russian; int params; } rows[] = {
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
    int number = 0;
    for (const auto& row : rows) {
        QTest::newRow(row.english) << number << QString::fromUtf8(row.english) << QString::fromUtf8(row.russian) << row.params;
        ++number;
    }
}

void TestComponentCalls::methodTable()
{
    QFETCH(int, number);
    QFETCH(QString, english);
    QFETCH(QString, russian);
    QFETCH(int, params);
    // Each method event is taken by its position, and both of its names must look up back to the
    // same number; every method must report a return value.
    const QList<QJsonObject> methods = described.all(QStringLiteral("method"));
    QCOMPARE(methods.size(), 23);
    const QJsonObject method = methods.at(number);
    QCOMPARE(method.value(QLatin1String("number")).toInt(), number);
    QCOMPARE(method.value(QLatin1String("english")).toString(), english);
    QCOMPARE(method.value(QLatin1String("russian")).toString(), russian);
    QCOMPARE(method.value(QLatin1String("params")).toInt(), params);
    QVERIFY(method.value(QLatin1String("retval")).toBool());
    QCOMPARE(method.value(QLatin1String("byEnglish")).toInt(), number);
    QCOMPARE(method.value(QLatin1String("byRussian")).toInt(), number);
}

void TestComponentCalls::propTable_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("russian");
    QTest::newRow("Model") << 0 << "Model" << QStringLiteral("Модель");
    QTest::newRow("IPAddress") << 1 << "IPAddress" << QStringLiteral("IPАдрес");
    QTest::newRow("Login") << 2 << "Login" << QStringLiteral("Логин");
    QTest::newRow("Password") << 3 << "Password" << QStringLiteral("Пароль");
    QTest::newRow("GoodsPictures") << 4 << "GoodsPictures" << QStringLiteral("КартинкиТоваров");
}

void TestComponentCalls::propTable()
{
    QFETCH(int, number);
    QFETCH(QString, english);
    QFETCH(QString, russian);
    // All five properties must be readable, writable and found by both names.
    const QJsonObject prop = described.all(QStringLiteral("prop")).at(number);
    QCOMPARE(prop.value(QLatin1String("english")).toString(), english);
    QCOMPARE(prop.value(QLatin1String("russian")).toString(), russian);
    QVERIFY(prop.value(QLatin1String("readable")).toBool());
    QVERIFY(prop.value(QLatin1String("writable")).toBool());
    QCOMPARE(prop.value(QLatin1String("byEnglish")).toInt(), number);
    QCOMPARE(prop.value(QLatin1String("byRussian")).toInt(), number);
}

// Lookup is exact, so a change of case, a leading blank or part of a name finds nothing. Open is
// method 4 and IPАдрес is property 1, and a name that only looks like IPАдрес is not found.
void TestComponentCalls::find_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("method");
    QTest::addColumn<int>("prop");
    QTest::newRow("Open") << "Open" << 4 << -1;
    QTest::newRow("Подключить") << QStringLiteral("Подключить") << 4 << -1;
    QTest::newRow("open") << "open" << -1 << -1;
    QTest::newRow("OPEN") << "OPEN" << -1 << -1;
    QTest::newRow("blank Open") << " Open" << -1 << -1;
    QTest::newRow("empty") << "" << -1 << -1;
    QTest::newRow("ShowLog") << "ShowLog" << 12 << -1;
    QTest::newRow("IPАдрес") << QStringLiteral("IPАдрес") << -1 << 1;
    QTest::newRow("Cyrillic IP") << QStringLiteral("ІРАдрес") << -1 << -1;
    QTest::newRow("Picture") << "Picture" << -1 << -1;
}

void TestComponentCalls::find()
{
    QFETCH(QString, name);
    QFETCH(int, method);
    QFETCH(int, prop);
    // Each row runs the host once, and the folder is reset every time.
    const MHostRun run = MHostRunner::run({QStringLiteral("find"), name}, MHostRunner::scenarioFolder(QStringLiteral("find")));
    QVERIFY2(run.clean(), run.standardError.constData());
    const QJsonObject found = run.first(QStringLiteral("find"));
    QCOMPARE(found.value(QLatin1String("method")).toInt(), method);
    QCOMPARE(found.value(QLatin1String("prop")).toInt(), prop);
}

void TestComponentCalls::getDescription_data()
{
    // Parameter counts and outcomes: 1 gets the XML description, 4 is left untouched, 7 gets seven
    // outputs, 9 adds two more, and 120 gets the XML first plus the two extra outputs at positions
    // 7 and 8.
    QTest::addColumn<int>("count");
    // Per parameter: the type it must have afterwards ("empty" = untouched).
    QTest::addColumn<QStringList>("types");
    const QStringList seven = {"text", "text", "text", "hresult", "bool", "bool", "text"};
    QTest::newRow("1") << 1 << QStringList {"text"};
    QTest::newRow("4") << 4 << QStringList {"empty", "empty", "empty", "empty"};
    QTest::newRow("7") << 7 << seven;
    QTest::newRow("9") << 9 << (seven + QStringList {"bool", "text"});
    // Of 120 parameters only the first, eighth and ninth are written; the rest stay empty.
    QStringList hundredTwenty = {"text", "empty", "empty", "empty", "empty", "empty", "empty", "bool", "text"};
    while (hundredTwenty.size() < 120)
        hundredTwenty.append(QStringLiteral("empty"));
    QTest::newRow("120") << 120 << hundredTwenty;
}

void TestComponentCalls::getDescription()
{
    QFETCH(int, count);
    QFETCH(QStringList, types);
    const QString root = MHostRunner::scenarioFolder(QStringLiteral("getdescription"));
    const MHostRun run = MHostRunner::run({QStringLiteral("call"), QStringLiteral("GetDescription"),
                                           QStringLiteral("--params=%1").arg(count)},
                                          root);
    QVERIFY2(run.clean(), run.standardError.constData());
    const QJsonObject call = run.first(QStringLiteral("call"));
    QCOMPARE(type(call.value(QLatin1String("result"))), QStringLiteral("bool"));
    QVERIFY(value(call.value(QLatin1String("result"))).toBool());
    const QJsonArray params = call.value(QLatin1String("params")).toArray();
    QCOMPARE(params.size(), count);
    for (int i = 0; i < count; ++i)
        QCOMPARE(type(params[i]), types[i]);
    // Counts of 1 and of 100 or more take the XML form; counts from 7 to 99 take the separate
    // texts and values checked below.
    if (count == 1 || count >= 100)
        QVERIFY(value(params[0]).toString().startsWith(QLatin1String("<?xml version=\"1.0\" encoding=\"UTF-8\"?><DriverDescription ")));
    if (count >= 7 && count < 100) {
        QCOMPARE(value(params[0]).toString(), QStringLiteral("K7Sensor: Драйвер умных сенсорных весов Aclas LS215/LS515."));
        QCOMPARE(value(params[1]).toString(), QStringLiteral("Драйвер для умных сенсорных весов самообслуживания с возможностью компьютерного зрения компании Aclas."));
        QCOMPARE(value(params[2]).toString(), QStringLiteral("LabelPrintingScale"));
        // The fourth parameter is the interface revision 4002, the same number
        // GetInterfaceRevision returns.
        QCOMPARE(value(params[3]).toInt(), 4002);
        QVERIFY(value(params[4]).toBool());
        QVERIFY(value(params[5]).toBool());
        QVERIFY(value(params[6]).toString().startsWith(QLatin1String("https://")));
    }
    if (count >= 9) {
        QVERIFY(value(params[7]).toBool()); // EnableLog is on by default
        // The ninth parameter is the log file under the scenario root, which shows that the root
        // came from K7DRIVER_ROOT.
        QCOMPARE(value(params[8]).toString(), MHostRunner::logFile(root));
    }
    // Every text handed to the host must be allocated in host memory and end with a terminator.
    for (const QJsonValue& param : params) {
        if (type(param) == QLatin1String("text"))
            QVERIFY(param.toObject().value(QLatin1String("hostMemory")).toBool() && param.toObject().value(QLatin1String("terminated")).toBool());
    }
}

// Each row gives the host command, the expected result type and value, the parameter types
// afterwards and the first parameter's value. "untouched" means the component left the result as
// the host set it, and an invalid QVariant skips that check.
void TestComponentCalls::simpleMethods_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("resultType");
    QTest::addColumn<QVariant>("resultValue");
    QTest::addColumn<QStringList>("paramTypes");
    QTest::addColumn<QVariant>("firstParam");
    QTest::newRow("GetVersion") << args({"call", "GetVersion"}) << "text" << QVariant("1.0.1.23 (4632)") << QStringList() << QVariant();
    QTest::newRow("GetVersion in Russian") << args({"call", "ПолучитьНомерВерсии"}) << "text" << QVariant("1.0.1.23 (4632)") << QStringList() << QVariant();
    QTest::newRow("GetInterfaceRevision") << args({"call", "GetInterfaceRevision"}) << "i4" << QVariant(4002) << QStringList() << QVariant();
    QTest::newRow("GetLastError") << args({"call", "GetLastError", "--params=1"}) << "i4" << QVariant(0) << QStringList {"text"} << QVariant("No error");
    QTest::newRow("GetAdditionalActions") << args({"call", "GetAdditionalActions"}) << "bool" << QVariant(true) << QStringList {"text"} << QVariant("");
    // DoAdditionalAction accepts only the exact action name ShowLog; lower case or another action
    // returns false, and the action text comes back unchanged.
    QTest::newRow("ShowLog action") << args({"call", "DoAdditionalAction", "s:ShowLog"}) << "bool" << QVariant(true) << QStringList {"text"} << QVariant("ShowLog");
    QTest::newRow("showlog in lower case") << args({"call", "DoAdditionalAction", "s:showlog"}) << "bool" << QVariant(false) << QStringList {"text"} << QVariant("showlog");
    QTest::newRow("RebootScale action") << args({"call", "DoAdditionalAction", "s:RebootScale"}) << "bool" << QVariant(false) << QStringList {"text"} << QVariant("RebootScale");
    QTest::newRow("SetParameter") << args({"call", "SetParameter", "s:ScaleIP", "s:127.0.0.2"}) << "untouched" << QVariant() << QStringList {"text", "text"} << QVariant("ScaleIP");
    // A number outside the table, a negative number, ShowLog called as a method and a declared
    // method that is not served all leave the result untouched and log an "Unknown: N" error.
    QTest::newRow("unknown number") << args({"call", "#99"}) << "untouched" << QVariant() << QStringList() << QVariant();
    QTest::newRow("ShowLog method") << args({"call", "ShowLog"}) << "untouched" << QVariant() << QStringList() << QVariant();
    QTest::newRow("declared, not served") << args({"call", "EquipmentTest"}) << "untouched" << QVariant() << QStringList {"empty", "empty", "empty", "empty"} << QVariant();
    QTest::newRow("negative number") << args({"call", "#-1"}) << "untouched" << QVariant() << QStringList() << QVariant();
    // UploadGoods given one parameter instead of three returns false and leaves that parameter as
    // it was.
    QTest::newRow("fewer parameters than declared") << args({"call", "UploadGoods", "--params=1", "s:{id}"}) << "bool" << QVariant(false) << QStringList {"text"} << QVariant("{id}");
}

void TestComponentCalls::simpleMethods()
{
    QFETCH(QStringList, command);
    QFETCH(QString, resultType);
    QFETCH(QVariant, resultValue);
    QFETCH(QStringList, paramTypes);
    QFETCH(QVariant, firstParam);
    const QString root = MHostRunner::scenarioFolder(QStringLiteral("simple"));
    const MHostRun run = MHostRunner::run(command, root);
    QVERIFY2(run.clean(), run.standardError.constData());
    const QJsonObject call = run.first(QStringLiteral("call"));
    QVERIFY(call.value(QLatin1String("returned")).toBool());
    QCOMPARE(type(call.value(QLatin1String("result"))), resultType);
    if (resultValue.isValid())
        QCOMPARE(value(call.value(QLatin1String("result"))).toVariant(), resultValue);
    const QJsonArray params = call.value(QLatin1String("params")).toArray();
    QCOMPARE(params.size(), paramTypes.size());
    for (int i = 0; i < params.size(); ++i)
        QCOMPARE(type(params[i]), paramTypes[i]);
    if (firstParam.isValid())
        QCOMPARE(value(params[0]).toVariant(), firstParam);
    // None of these calls may raise an error to 1C.
    QVERIFY(run.all(QStringLiteral("error")).isEmpty());
    // An untouched result must leave an ERROR line "Unknown: N" in the log, where N is a number;
    // SetParameter is left out of this check.
    if (resultType == QLatin1String("untouched") && command.value(1) != QLatin1String("SetParameter"))
        QVERIFY(MHostRunner::readLog(root).contains(QRegularExpression(QStringLiteral("\\[ERROR\\] \\[[^]]+\\] Unknown: \\d+\n"))));
}

void TestComponentCalls::sessionCallsWithoutAScale()
{
    const QString root = MHostRunner::scenarioFolder(QStringLiteral("sessions"));
    // The driver is opened on a loopback address where this test starts no scale, and then every
    // session method is called with an id that Open never filed.
    const MHostRun run = MHostRunner::run(args({"set", "ScaleIP=127.0.0.2", "call", "Open", "call", "Close", "s:{x}",
                                                "call", "ClearGoods", "s:{x}", "call", "DeviceTest",
                                                "call", "UploadGoods", "s:{x}", "s:<Goods/>", "s:last",
                                                "call", "UploadProductImages", "s:{x}", "s:<Images/>", "s:last"}),
                                          root);
    QVERIFY2(run.clean(), run.standardError.constData());
    // Setting a property leaves the set call's result untouched.
    QVERIFY(run.first(QStringLiteral("set")).value(QLatin1String("resultUntouched")).toBool());
    const QList<QJsonObject> calls = run.calls();
    // There are six calls, and each must return the bool false.
    QCOMPARE(calls.size(), 6);
    for (const QJsonObject& call : calls) {
        QCOMPARE(type(call.value(QLatin1String("result"))), QStringLiteral("bool"));
        QVERIFY(!value(call.value(QLatin1String("result"))).toBool());
    }
    // Open hands back a fresh id in brace form, even though opening failed.
    const QString id = value(calls[0].value(QLatin1String("params")).toArray().at(0)).toString();
    // The pattern allows only lowercase hex digits in the 8-4-4-4-12 grouping.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$")).match(id).hasMatch(), qPrintable(id));
    // The device test names the failure, on the status line too.
    const QJsonArray testParams = calls[3].value(QLatin1String("params")).toArray();
    QCOMPARE(value(testParams[1]).toString(), QString());
    QCOMPARE(value(testParams[0]).toString(), QStringLiteral("No connect"));
    // There is exactly one status event, and its text is the device test's message.
    QCOMPARE(run.all(QStringLiteral("status")).size(), 1);
    QCOMPARE(run.first(QStringLiteral("status")).value(QLatin1String("text")).toString(), value(testParams[0]).toString());
    // Only Open reports to 1C; calls with an id that is not filed are only logged.
    const QList<QJsonObject> errors = run.all(QStringLiteral("error"));
    QCOMPARE(errors.size(), 1);
    // The single error raised to 1C comes from Open.
    QCOMPARE(errors[0].value(QLatin1String("description")).toString(), QStringLiteral("Error test link"));
    const QString log = MHostRunner::readLog(root);
    // The number after each method name matches that method's parameter count (3 for UploadGoods,
    // 1 for Close), followed by the device id and, for uploads, the state text passed in.
    QVERIFY(log.contains(QLatin1String("Scale open. Result: false. ID: ") + id + QLatin1Char('.')));
    QVERIFY(log.contains(QLatin1String("eUploadGoods: 3. Device ID: {x}. State: last")));
    QVERIFY(log.contains(QLatin1String("eClose: 1. Device ID: {x}.")));
}

// The host either offers no memory manager or has every allocation refused.
void TestComponentCalls::withoutHostMemory_data()
{
    QTest::addColumn<QString>("option");
    QTest::newRow("no memory manager") << "--memory=none";
    QTest::newRow("memory refused") << "--memory=refuse";
}

void TestComponentCalls::withoutHostMemory()
{
    QFETCH(QString, option);
    const MHostRun run = MHostRunner::run({option, QStringLiteral("call"), QStringLiteral("GetVersion"),
                                           QStringLiteral("call"), QStringLiteral("GetParameters"),
                                           QStringLiteral("methodname"), QStringLiteral("4"), QStringLiteral("0")},
                                          MHostRunner::scenarioFolder(QStringLiteral("nomemory")));
    QVERIFY2(run.clean(), run.standardError.constData());
    const QJsonObject create = run.first(QStringLiteral("create"));
    // Without host memory the component is not registered and reports no extension name.
    QVERIFY(!create.value(QLatin1String("registered")).toBool());
    QVERIFY(create.value(QLatin1String("extension")).isNull());
    const QList<QJsonObject> calls = run.calls();
    // No text is handed over: the result stays empty, as the host made it.
    QVERIFY(QStringList({"empty", "untouched"}).contains(type(calls[0].value(QLatin1String("result")))));
    // GetParameters still returns a bool, but its text output stays empty, and the method name
    // lookup gives null.
    QCOMPARE(type(calls[1].value(QLatin1String("result"))), QStringLiteral("bool"));
    QCOMPARE(type(calls[1].value(QLatin1String("params")).toArray().at(0)), QStringLiteral("empty"));
    QVERIFY(run.first(QStringLiteral("methodname")).value(QLatin1String("value")).isNull());
}

void TestComponentCalls::withoutConnection()
{
    // With no connection, init fails, and DeviceTest still returns but writes no status line.
    const MHostRun run = MHostRunner::run({QStringLiteral("--connection=none"), QStringLiteral("call"), QStringLiteral("DeviceTest")},
                                          MHostRunner::scenarioFolder(QStringLiteral("noconnection")));
    QVERIFY2(run.clean(), run.standardError.constData());
    QVERIFY(!run.first(QStringLiteral("create")).value(QLatin1String("init")).toBool());
    QVERIFY(run.all(QStringLiteral("status")).isEmpty());
    QCOMPARE(run.calls().size(), 1);
}

void TestComponentCalls::nameCalls()
{
    // Name lookups by number and alias index, procedure calls, a default-value query, and the
    // language and locale calls, all in one host run.
    const MHostRun run = MHostRunner::run(args({"methodname", "4", "0", "methodname", "4", "1", "methodname", "4", "7",
                                                "methodname", "23", "0", "propname", "5", "0", "propname", "1", "1",
                                                "proc", "DeviceTest", "proc", "Open", "defvalue", "SetParameter", "1",
                                                "language", "ru", "locale", "ru_RU"}),
                                          MHostRunner::scenarioFolder(QStringLiteral("names")));
    QVERIFY2(run.clean(), run.standardError.constData());
    const QList<QJsonObject> methods = run.all(QStringLiteral("methodname"));
    // Alias 0 gives the English name and alias 1 the Russian one; alias 7 also gives the Russian
    // one. Method 23 and property 5, one past each table's end, give null.
    QCOMPARE(methods[0].value(QLatin1String("value")).toString(), QStringLiteral("Open"));
    QCOMPARE(methods[1].value(QLatin1String("value")).toString(), QStringLiteral("Подключить"));
    QCOMPARE(methods[2].value(QLatin1String("value")).toString(), QStringLiteral("Подключить"));
    QVERIFY(methods[3].value(QLatin1String("value")).isNull());
    const QList<QJsonObject> props = run.all(QStringLiteral("propname"));
    QVERIFY(props[0].value(QLatin1String("value")).isNull());
    QCOMPARE(props[1].value(QLatin1String("value")).toString(), QStringLiteral("IPАдрес"));
    const QList<QJsonObject> procs = run.all(QStringLiteral("proc"));
    // The proc event reports true for DeviceTest and false for Open.
    QVERIFY(procs[0].value(QLatin1String("returned")).toBool());
    QVERIFY(!procs[1].value(QLatin1String("returned")).toBool());
    const QJsonObject defvalue = run.first(QStringLiteral("defvalue"));
    // SetParameter has no default for its parameter 1, so nothing is returned and the value stays
    // empty.
    QVERIFY(!defvalue.value(QLatin1String("returned")).toBool());
    QCOMPARE(type(defvalue.value(QLatin1String("value"))), QStringLiteral("empty"));
    QVERIFY(run.first(QStringLiteral("memory")).isEmpty()); // nothing left in host memory
}

QTEST_GUILESS_MAIN(TestComponentCalls)
#include "tst_componentcalls.moc"
