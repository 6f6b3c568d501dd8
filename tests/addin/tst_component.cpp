// The component object driven directly through a fake host that records every call.
#include "componenttranslator.h"
#include "tests/support/componentlog.h"
#include "tests/support/fakehost.h"
#include "driverdocuments.h"
#include "hosttext.h"
#include "k7sensor1cdrivernative.h"
#include "paths.h"

#include <QtTest>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

namespace {

// Zeroes every byte, so no member holds leftover stack data when the component reads it; each test
// then sets only the tag and members it needs.
tVariant emptyVariant()
{
    tVariant value;
    std::memset(&value, 0, sizeof value);
    return value;
}

} // namespace

// Each slot drives the component directly, with FakeMemory and FakeConnection standing in for the
// host; each *_data slot feeds its rows to the slot of the same name.
class TestComponent : public QObject
{
    Q_OBJECT
private slots:
    void interfaceTablesComeFirst();
    void registerExtension();
    void namesInHostMemory();
    void nameLookupLogLines();
    void callAsProc_data();
    void callAsProc();
    void paramDefValue();
    void addErrorNeedsConnection();
    void statusLine();
    void stringResultWithoutHostMemory_data();
    void stringResultWithoutHostMemory();
    void translations_data();
    void translations();
    void fewerParametersThanDeclared_data();
    void fewerParametersThanDeclared();
    void numberOutsideInt();
};

// A pointer the host holds to either interface must point at the component object itself; a base
// placed at a non-zero offset would make these addresses differ.
void TestComponent::interfaceTablesComeFirst()
{
    K7Sensor1CDriverNative component;
    IComponentBase* base = &component;
    QCOMPARE(static_cast<void*>(base), static_cast<void*>(&component));
    QCOMPARE(static_cast<void*>(static_cast<IInitDoneBase*>(&component)), static_cast<void*>(&component));
}

// Without a memory manager the call fails and leaves the out pointer as it was (the 0x1234
// sentinel survives); a null out pointer is refused. Once memory is given, the name lands in a
// block FakeMemory handed out, and a null manager is refused.
void TestComponent::registerExtension()
{
    K7Sensor1CDriverNative component;
    WCHAR_T* sentinel = reinterpret_cast<WCHAR_T*>(0x1234);
    WCHAR_T* name = sentinel;
    QVERIFY(!component.RegisterExtensionAs(&name));
    QCOMPARE(name, sentinel);
    QVERIFY(!component.RegisterExtensionAs(nullptr));
    FakeMemory memory;
    QVERIFY(component.setMemManager(&memory));
    QVERIFY(component.RegisterExtensionAs(&name));
    QCOMPARE(HostText::toQString(name), QStringLiteral("K7SensorScaleDriver"));
    QVERIFY(memory.blocks.count(name));
    QVERIFY(!component.setMemManager(nullptr));
}

// The second index picks the language: 0 gives the English name, 1 the Russian one. Method 23 and
// property 5 lie beyond the tables, and a refusing FakeMemory makes an otherwise valid name come
// back null.
void TestComponent::namesInHostMemory()
{
    K7Sensor1CDriverNative component;
    QVERIFY(!component.GetMethodName(4, 0)); // no memory manager yet: no name
    FakeMemory memory;
    component.setMemManager(&memory);
    const WCHAR_T* open = component.GetMethodName(4, 0);
    const WCHAR_T* russian = component.GetMethodName(4, 1);
    QCOMPARE(HostText::toQString(open), QStringLiteral("Open"));
    QCOMPARE(HostText::toQString(russian), QStringLiteral("Подключить"));
    QVERIFY(memory.blocks.count(const_cast<WCHAR_T*>(open)));
    QVERIFY(!component.GetMethodName(23, 0));
    QCOMPARE(HostText::toQString(component.GetPropName(1, 1)), QStringLiteral("IPАдрес"));
    QVERIFY(!component.GetPropName(5, 0));
    memory.refuse = true;
    QVERIFY(!component.GetPropName(1, 0));
}

// logSize() marks where the log ends, so logSince() sees only what the following call wrote. An
// out-of-range method name logs its Begin line but no End line, while an out-of-range property
// name logs both.
void TestComponent::nameLookupLogLines()
{
    K7Sensor1CDriverNative component;
    FakeMemory memory;
    component.setMemManager(&memory);
    qint64 offset = logSize();
    QVERIFY(!component.GetMethodName(23, 0));
    QString log = logSince(offset);
    QVERIFY2(log.contains(QLatin1String("--> Begin K7Sensor1CDriverNative::GetMethodName.")), qPrintable(log));
    QVERIFY2(!log.contains(QLatin1String("<-- End K7Sensor1CDriverNative::GetMethodName.")), qPrintable(log));
    offset = logSize();
    QVERIFY(!component.GetPropName(5, 0));
    log = logSince(offset);
    QVERIFY(log.contains(QLatin1String("--> Begin K7Sensor1CDriverNative::GetPropName.")));
    QVERIFY(log.contains(QLatin1String("<-- End K7Sensor1CDriverNative::GetPropName.")));
}

// Methods 0, 1, 6 and 7 are accepted as procedures; Open (4) and an index outside the table are
// refused.
void TestComponent::callAsProc_data()
{
    QTest::addColumn<long>("method");
    QTest::addColumn<bool>("answer");
    QTest::newRow("GetVersion") << 0L << true;
    QTest::newRow("GetDescription") << 1L << true;
    QTest::newRow("GetLastError") << 6L << true;
    QTest::newRow("DeviceTest") << 7L << true;
    QTest::newRow("Open") << 4L << false;
    QTest::newRow("outside") << 99L << false;
}

// Whatever the answer, the first parameter keeps its EMPTY tag and no status line reaches the
// host.
void TestComponent::callAsProc()
{
    QFETCH(long, method);
    QFETCH(bool, answer);
    K7Sensor1CDriverNative component;
    FakeConnection connection;
    component.Init(&connection);
    tVariant params[2] = {emptyVariant(), emptyVariant()};
    QCOMPARE(component.CallAsProc(method, params, 2), answer);
    QCOMPARE(params[0].vt, TYPEVAR(VTYPE_EMPTY));
    QVERIFY(connection.statusLines.isEmpty());
}

// Method 3, parameter 0 has no default: the call answers false, resets an I4 holding 7 to EMPTY,
// and survives a null out pointer.
void TestComponent::paramDefValue()
{
    K7Sensor1CDriverNative component;
    tVariant value = emptyVariant();
    value.vt = VTYPE_I4;
    value.lVal = 7;
    QVERIFY(!component.GetParamDefValue(3, 0, &value));
    QCOMPARE(value.vt, TYPEVAR(VTYPE_EMPTY));
    QVERIFY(!component.GetParamDefValue(3, 0, nullptr));
}

// Before Init there is no connection, so addError neither reaches a host nor writes an [ERROR]
// line. After Init the code, source, description and scode reach the connection unchanged, and the
// log line puts the source before the description.
void TestComponent::addErrorNeedsConnection()
{
    K7Sensor1CDriverNative component;
    qint64 offset = logSize();
    component.addError(1003, QStringLiteral("OpenScale"), QStringLiteral("Bad scale type."), 7);
    QVERIFY(!logSince(offset).contains(QLatin1String("[ERROR]")));

    FakeConnection connection;
    QVERIFY(component.Init(&connection));
    offset = logSize();
    component.addError(1003, QStringLiteral("OpenScale"), QStringLiteral("Bad scale type."), 7);
    QCOMPARE(connection.errors.size(), 1);
    QCOMPARE(connection.errors[0].code, static_cast<unsigned short>(1003));
    QCOMPARE(connection.errors[0].source, QStringLiteral("OpenScale"));
    QCOMPARE(connection.errors[0].description, QStringLiteral("Bad scale type."));
    QCOMPARE(connection.errors[0].scode, 7L);
    const QString log = logSince(offset);
    QVERIFY(log.indexOf(QLatin1String("[ERROR]")) >= 0);
    QVERIFY(log.indexOf(QLatin1String("OpenScale")) < log.indexOf(QLatin1String("Bad scale type.")));
}

// A status line set before Init is dropped; after Init the connection receives exactly the one
// line.
void TestComponent::statusLine()
{
    K7Sensor1CDriverNative component;
    component.setStatusLine(QStringLiteral("nobody hears this"));
    FakeConnection connection;
    component.Init(&connection);
    component.setStatusLine(QStringLiteral("Тест"));
    QCOMPARE(connection.statusLines, QStringList {QStringLiteral("Тест")});
}

// Two ways to have no host memory: no manager at all, or a manager that refuses every allocation.
void TestComponent::stringResultWithoutHostMemory_data()
{
    QTest::addColumn<bool>("withManager");
    QTest::newRow("no memory manager") << false;
    QTest::newRow("memory refused") << true;
}

void TestComponent::stringResultWithoutHostMemory()
{
    QFETCH(bool, withManager);
    K7Sensor1CDriverNative component;
    FakeMemory memory;
    memory.refuse = true;
    if (withManager)
        component.setMemManager(&memory);
    tVariant result = emptyVariant();
    result.vt = VTYPE_PWSTR;
    result.wstrLen = 99;
    // setStringResult still answers true, but the result must not be left as PWSTR with the stale
    // length 99: it either changes its tag or holds a null pointer with length 0.
    QVERIFY(component.setStringResult(&result, QStringLiteral("text")));
    QVERIFY(result.vt != VTYPE_PWSTR || (result.pwstrVal == nullptr && result.wstrLen == 0));
    QVERIFY(component.setStringResult(nullptr, QStringLiteral("text")));
    // A method that answers a text hands over nothing either.
    tVariant version = emptyVariant();
    // Method 0 answers a text, so with no host memory the call succeeds and leaves the result
    // EMPTY.
    QVERIFY(component.CallAsFunc(0, &version, nullptr, 0));
    QCOMPARE(version.vt, TYPEVAR(VTYPE_EMPTY));
}

// Any of the forms ru_RU, ru and ru-RU gives the Russian texts; German, an unknown name and the
// empty name all fall back to the system's locale, which yields English here.
void TestComponent::translations_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("success");
    QTest::addColumn<QString>("source");
    const QString english = QStringLiteral("Scale test success.");
    const QString russian = QStringLiteral("Тест весов выполнен успешно.");
    QTest::newRow("ru_RU") << "ru_RU" << russian << QStringLiteral("Соединение с весами");
    QTest::newRow("ru") << "ru" << russian << QStringLiteral("Соединение с весами");
    QTest::newRow("ru-RU") << "ru-RU" << russian << QStringLiteral("Соединение с весами");
    QTest::newRow("en_US") << "en_US" << english << QStringLiteral("OpenScale");
    QTest::newRow("en") << "en" << english << QStringLiteral("OpenScale");
    QTest::newRow("de_DE has no catalogue") << "de_DE" << english << QStringLiteral("OpenScale");
    QTest::newRow("unknown name gives the system's") << "zz_bogus" << english << QStringLiteral("OpenScale");
    QTest::newRow("empty gives the system's") << "" << english << QStringLiteral("OpenScale");
}

void TestComponent::translations()
{
    QFETCH(QString, locale);
    QFETCH(QString, success);
    QFETCH(QString, source);
    // The test runs with LC_ALL=C.UTF-8: the system's locale has no catalogue. As inside
    // 1C there is no application object, so Qt installs no translator: the Russian texts
    // can only come from the component's own lookup.
    QVERIFY(!QCoreApplication::instance());
    K7Sensor1CDriverNative component;
    FakeConnection connection;
    component.Init(&connection);
    QCOMPARE(MDriverDocuments::testSuccessText(), QStringLiteral("Scale test success."));
    // The temporary std::u16string lives until the end of the full expression, so the pointer
    // stays valid throughout SetLocale.
    component.SetLocale(locale.toStdU16String().c_str());
    QCOMPARE(MDriverDocuments::testSuccessText(), success);
    QCOMPARE(MComponentTranslator::text("OpenScale"), source);
    // Texts without an entry read the same in both languages.
    QCOMPARE(MDriverDocuments::equipmentType(), QStringLiteral("LabelPrintingScale"));
    // A format string without an entry comes back unchanged, so it equals itself exactly when the
    // row expects English.
    QCOMPARE(MComponentTranslator::text("Scale info: Model %1. Version %2. SN: %3.") == QLatin1String("Scale info: Model %1. Version %2. SN: %3."),
             success == QLatin1String("Scale test success."));
    // A null locale returns to the system's locale, and with it the English texts.
    component.SetLocale(nullptr);
    QCOMPARE(MDriverDocuments::testSuccessText(), QStringLiteral("Scale test success."));
}

// Every row passes fewer parameters than the method declares; resultTag is the tag the method
// answers with, I4 for SetParameter (3) and BOOL for the rest.
void TestComponent::fewerParametersThanDeclared_data()
{
    QTest::addColumn<long>("method");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("resultTag");
    QTest::newRow("SetParameter with only a name") << 3L << 1 << int(VTYPE_I4);
    QTest::newRow("Close without an id") << 5L << 0 << int(VTYPE_BOOL);
    QTest::newRow("UploadGoods with only an id") << 11L << 1 << int(VTYPE_BOOL);
    QTest::newRow("UploadProductImages with two") << 14L << 2 << int(VTYPE_BOOL);
    QTest::newRow("DoAdditionalAction without a name") << 9L << 0 << int(VTYPE_BOOL);
    QTest::newRow("DeviceTest with one") << 7L << 1 << int(VTYPE_BOOL);
    QTest::newRow("GetDescription with none") << 1L << 0 << int(VTYPE_BOOL);
    QTest::newRow("GetParameters with none") << 2L << 0 << int(VTYPE_BOOL);
    QTest::newRow("Open with none") << 4L << 0 << int(VTYPE_BOOL);
}

void TestComponent::fewerParametersThanDeclared()
{
    QFETCH(long, method);
    QFETCH(int, count);
    QFETCH(int, resultTag);
    K7Sensor1CDriverNative component;
    FakeMemory memory;
    FakeConnection connection;
    component.setMemManager(&memory);
    component.Init(&connection);
    // Exactly as many parameters as passed: a read beyond them trips the sanitizer.
    std::vector<tVariant> params(static_cast<size_t>(count), emptyVariant());
    for (tVariant& value : params) {
        value.vt = VTYPE_PWSTR;
        value.pwstrVal = const_cast<WCHAR_T*>(u"ScaleIP");
    }
    tVariant result = emptyVariant();
    result.vt = VTYPE_I4;
    // With no parameters a null pointer is passed rather than the data pointer of an empty vector.
    QVERIFY(component.CallAsFunc(method, &result, count ? params.data() : nullptr, count));
    QCOMPARE(int(result.vt), resultTag);
    // A parameter array that is missing altogether is read as no parameters.
    tVariant again = emptyVariant();
    // A null array with a non-zero count, and then a null result, must both still answer true.
    QVERIFY(component.CallAsFunc(method, &again, nullptr, 3));
    QVERIFY(component.CallAsFunc(method, nullptr, nullptr, 0));
}

// Where long is 64 bits, (1 << 32) + 13 = 4294967309 keeps only 13 when cut to 32 bits. The
// component must treat the full value as out of range, leaving the result EMPTY and reporting 0
// parameters, rather than acting as method 13.
void TestComponent::numberOutsideInt()
{
    if (sizeof(long) <= sizeof(int))
        QSKIP("long is int here");
    K7Sensor1CDriverNative component;
    tVariant result = emptyVariant();
    const long wrapped = static_cast<long>((static_cast<unsigned long long>(1) << 32) + 13);
    QVERIFY(component.CallAsFunc(wrapped, &result, nullptr, 0));
    QCOMPARE(result.vt, TYPEVAR(VTYPE_EMPTY));
    QCOMPARE(component.GetNParams(static_cast<long>((static_cast<unsigned long long>(1) << 32) + 19)), 0L);
}

// No application object, as inside the 1C host.
QTEST_APPLESS_MAIN(TestComponent)
#include "tst_component.moc"
