// The component's settings: setting one value by name from a host variant, and the INI
// file with its protected passwords, also read back by an INI reader of its own
// (python3's configparser).
#include "childprocess.h"
#include "log.h"
#include "paths.h"
#include "secretstore.h"
#include "settings.h"

#include <QtTest>

#include <cstring>
#include <sys/stat.h>

namespace {

// Every setting by the name 1C uses for it, with its value after construction.
QVariantMap defaultValues()
{
    // QVariantMap keeps its keys sorted, so the order of this list does not matter. snapshot() and
    // assign() must use exactly these names, because sameSettings() first compares the key lists.
    return {
        {"EquipmentType", QString()},
        {"ScaleIP", QString()},
        {"ScalePort", 27706},
        {"ScaleModel", 0},
        {"EnableSendImagesToScale", false},
        {"ImagesLocalPath", QString()},
        {"EnableLinkGoodsAndGroupsFile", false},
        {"LinkGoodsAndGroupsFile", QString()},
        {"DefaultDep", 21},
        {"DefaultBarCode", QString()},
        {"DefaultBarCodeStruct", 7},
        {"DefaultLabel", 1},
        {"DefaultLabelFormat", QStringLiteral("standart_fmt.lnx")},
        {"DefaultLabelMap", QStringLiteral("standart_map.lnx")},
        {"ConnectLogin", QString()},
        {"ConnectPassword", QString()},
        {"EnableLog", true},
        {"EnableDebug", true},
        {"RebootPassword", QString()},
    };
}

// Copies every member into a map under the same names as defaultValues(), so a whole settings
// object can be checked in one comparison. Each value keeps the member's own type.
QVariantMap snapshot(const M1CDriverSettings& aSettings)
{
    return {
        {"EquipmentType", aSettings.equipmentType},
        {"ScaleIP", aSettings.scaleIP},
        {"ScalePort", aSettings.scalePort},
        {"ScaleModel", aSettings.scaleModel},
        {"EnableSendImagesToScale", aSettings.enableSendImagesToScale},
        {"ImagesLocalPath", aSettings.imagesLocalPath},
        {"EnableLinkGoodsAndGroupsFile", aSettings.enableLinkGoodsAndGroupsFile},
        {"LinkGoodsAndGroupsFile", aSettings.linkGoodsAndGroupsFile},
        {"DefaultDep", aSettings.defaultDep},
        {"DefaultBarCode", aSettings.defaultBarCode},
        {"DefaultBarCodeStruct", aSettings.defaultBarCodeStruct},
        {"DefaultLabel", aSettings.defaultLabel},
        {"DefaultLabelFormat", aSettings.defaultLabelFormat},
        {"DefaultLabelMap", aSettings.defaultLabelMap},
        {"ConnectLogin", aSettings.connectLogin},
        {"ConnectPassword", aSettings.connectPassword},
        {"EnableLog", aSettings.enableLog},
        {"EnableDebug", aSettings.enableDebug},
        {"RebootPassword", aSettings.rebootPassword},
    };
}

// The inverse of snapshot(). A name missing from the map gives an invalid QVariant, which converts
// to an empty string, 0 or false. So a map without "ScalePort" sets scalePort to 0, not to its
// default.
void assign(M1CDriverSettings& aSettings, const QVariantMap& aValues)
{
    aSettings.equipmentType = aValues.value("EquipmentType").toString();
    aSettings.scaleIP = aValues.value("ScaleIP").toString();
    aSettings.scalePort = aValues.value("ScalePort").toInt();
    aSettings.scaleModel = aValues.value("ScaleModel").toInt();
    aSettings.enableSendImagesToScale = aValues.value("EnableSendImagesToScale").toBool();
    aSettings.imagesLocalPath = aValues.value("ImagesLocalPath").toString();
    aSettings.enableLinkGoodsAndGroupsFile = aValues.value("EnableLinkGoodsAndGroupsFile").toBool();
    aSettings.linkGoodsAndGroupsFile = aValues.value("LinkGoodsAndGroupsFile").toString();
    aSettings.defaultDep = aValues.value("DefaultDep").toInt();
    aSettings.defaultBarCode = aValues.value("DefaultBarCode").toString();
    aSettings.defaultBarCodeStruct = aValues.value("DefaultBarCodeStruct").toInt();
    aSettings.defaultLabel = aValues.value("DefaultLabel").toInt();
    aSettings.defaultLabelFormat = aValues.value("DefaultLabelFormat").toString();
    aSettings.defaultLabelMap = aValues.value("DefaultLabelMap").toString();
    aSettings.connectLogin = aValues.value("ConnectLogin").toString();
    aSettings.connectPassword = aValues.value("ConnectPassword").toString();
    aSettings.enableLog = aValues.value("EnableLog").toBool();
    aSettings.enableDebug = aValues.value("EnableDebug").toBool();
    aSettings.rebootPassword = aValues.value("RebootPassword").toString();
}

// driverSettings lives as long as the process: every case starts from the defaults.
void resetDriverSettings()
{
    // Overwrites every member, passwords included, without going through the component, so nothing
    // is logged.
    assign(driverSettings, defaultValues());
}

// Fails the running test at the first setting that differs.
bool sameSettings(const QVariantMap& aActual, const QVariantMap& aExpected, const char* aFile, int aLine)
{
    // keys() of a QVariantMap comes back sorted, so this checks that both maps hold the same set
    // of names. qFail() only records the failure, so the false result lets COMPARE_SETTINGS leave
    // the test function.
    if (aActual.keys() != aExpected.keys()) {
        QTest::qFail("the settings differ in their names", aFile, aLine);
        return false;
    }
    // Walks the expected map in key order, so the alphabetically first difference is reported,
    // e.g. "ScalePort is "0", expected "27706"".
    for (auto it = aExpected.cbegin(); it != aExpected.cend(); ++it) {
        if (aActual.value(it.key()) != it.value()) {
            const QString text = QStringLiteral("%1 is \"%2\", expected \"%3\"")
                                     .arg(it.key(), aActual.value(it.key()).toString(), it.value().toString());
            QTest::qFail(qPrintable(text), aFile, aLine);
            return false;
        }
    }
    return true;
}
// The do/while(false) makes the macro a single statement that is safe after an if. Like QCOMPARE,
// its return only works inside a void test function.
#define COMPARE_SETTINGS(actual, expected) \
    do { \
        if (!sameSettings(actual, expected, __FILE__, __LINE__)) \
            return; \
    } while (false)

// A missing or unopenable file gives the same empty array as an empty file. logRecords() therefore
// treats a missing log as no records.
QByteArray readFile(const QString& aPath)
{
    QFile file(aPath);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

bool writeFile(const QString& aPath, const QByteArray& aBytes)
{
    // Creates the parent folders first; the result of mkpath is ignored because a failure shows up
    // in open(). In saveToBlockedFolderFails the path is the settings folder itself, so only its
    // parent gets made.
    QDir().mkpath(QFileInfo(aPath).absolutePath());
    QFile file(aPath);
    // Truncate lets shorter content replace a longer file. Comparing write()'s count with the size
    // also catches a partial write.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(aBytes) == aBytes.size();
}

// The leveled texts of the log, without their time stamps, e.g. "[INFO]  [tag] text".
QStringList logRecords()
{
    // Matches a leading stamp of two digits, dash, two digits, dash, four digits, a space, a time
    // with milliseconds, then ": ". Because of the ^ anchor, remove() strips it only at the start
    // of a line.
    static const QRegularExpression stamp(QStringLiteral("^\\d{2}-\\d{2}-\\d{4} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}: "));
    QStringList records;
    // SkipEmptyParts drops the empty piece after the final newline, so a log with N lines gives
    // exactly N records.
    const QStringList lines = QString::fromUtf8(readFile(componentLogPath)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines)
        records << QString(line).remove(stamp);
    return records;
}

// "D:text", "I:text", "E:text" into the leveled text the log holds.
QStringList leveled(const QStringList& aShort)
{
    QStringList out;
    for (const QString& s : aShort) {
        // Any marker other than "D:" or "E:" becomes INFO, including "I:". "[INFO]" is padded with
        // two spaces so that all three prefixes are 8 characters long. mid(2) drops the marker, so
        // "D:Setting changed." becomes "[DEBUG] [" + logTag + "] Setting changed.".
        const char* level = s.startsWith(QLatin1String("D:")) ? "[DEBUG] " : s.startsWith(QLatin1String("E:")) ? "[ERROR] " : "[INFO]  ";
        out << QLatin1String(level) + QLatin1Char('[') + logTag + QLatin1String("] ") + s.mid(2);
    }
    return out;
}

// The settings file as python3's configparser reads it: {section: {key: raw value}}.
QJsonObject readWithConfigParser(const QString& aPath, QString* aError)
{
    // interpolation=None keeps '%' in values literal. strict=True makes a duplicated section or
    // key an error, so a file with duplicates fails the read. optionxform=str keeps the case of
    // key names, which configparser otherwise lowercases. raw=True returns values exactly as
    // written.
    static const char script[] =
        "import configparser, json, sys\n"
        "c = configparser.ConfigParser(interpolation=None, strict=True)\n"
        "c.optionxform = str\n"
        "with open(sys.argv[1], encoding='utf-8') as f:\n"
        "    c.read_file(f)\n"
        "print(json.dumps({s: dict(c.items(s, raw=True)) for s in c.sections()}))\n";
    // The script receives the settings path as sys.argv[1] and prints one JSON object on standard
    // output.
    const K7Test::ChildResult python = K7Test::runPython(QString::fromLatin1(script), {aPath});
    if (!python.succeeded()) {
        *aError = QStringLiteral("python3 failed: ") + QString::fromUtf8(python.standardError);
        return QJsonObject();
    }
    // Output that is not a JSON object gives an empty object, which the callers treat as a
    // failure.
    return QJsonDocument::fromJson(python.standardOutput).object();
}

// A value as QSettings writes it may be quoted; the protected form always is
// recognisable by its prefix once the quotes are off.
QString unquoted(QString aValue)
{
    // Removes a single surrounding pair of quotes, and only when both ends have one. A lone '"'
    // (size 1) is left as is.
    if (aValue.size() >= 2 && aValue.startsWith(QLatin1Char('"')) && aValue.endsWith(QLatin1Char('"')))
        aValue = aValue.mid(1, aValue.size() - 2);
    return aValue;
}

QString storedValue(const QString& aKey)
{
    // Reads the stored form of a key such as "Main/ConnectPassword" straight from the INI,
    // bypassing the component, so passwords come back sealed. A missing key gives an empty string.
    QSettings ini(componentIniPath, QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    return ini.value(aKey).toString();
}

// Builds a host variant whose bytes outside the member its tag names are garbage, so
// that a slot reading another member reads nonsense (or crashes under ASan).
class HostValue
{
public:
    HostValue(int aTag, const QVariant& aValue)
    {
        // Every byte gets the same fill pattern before the tag is set. Members the tag does not
        // name, including the pointer for non-text tags, then hold that pattern.
        std::memset(&m_variant, 0xA5, sizeof m_variant);
        m_variant.vt = static_cast<TYPEVAR>(aTag);
        // Only the member that matches the tag is written. VTYPE_EMPTY and any other tag leave the
        // filled bytes as they are.
        switch (aTag) {
        case VTYPE_PWSTR:
            // A null QVariant gives a null pointer with length 0, which the "null text pointer"
            // row relies on.
            if (aValue.isNull()) {
                m_variant.pwstrVal = nullptr;
                m_variant.wstrLen = 0;
            } else {
                // m_text owns the UTF-16 buffer, and pwstrVal points into it. The pointer is only
                // usable while this object lives and is not copied.
                m_text = aValue.toString().toStdU16String();
                m_variant.pwstrVal = m_text.data();
                // The length counts UTF-16 code units, so it matches the buffer size even for
                // Cyrillic text.
                m_variant.wstrLen = static_cast<uint32_t>(m_text.size());
            }
            break;
        case VTYPE_I4:
            m_variant.lVal = aValue.toInt();
            break;
        case VTYPE_R8:
            m_variant.dblVal = aValue.toDouble();
            break;
        case VTYPE_BOOL:
            // toBool() turns the integer 1 into true; the "integer for a flag" row expects the
            // component to do the same from lVal.
            m_variant.bVal = aValue.toBool();
            break;
        default:
            break;
        }
    }
    // Hands out the address of the member; the pointer stays valid only as long as this object
    // does.
    tVariant* get() { return &m_variant; }

private:
    tVariant m_variant;
    std::u16string m_text;
};

} // namespace

// Every case works on the process-wide driverSettings, the component's INI and log, and the secret
// key file. init() wipes all of them first, so the cases do not depend on each other's order.
class TestSettings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void constructedWithDefaults();
    void setSettingValue_data();
    void setSettingValue();
    void passwordsNeverLogged();

    void roundTrip();
    void missingFileKeepsDefaults();
    void onlyScaleModel();
    void portNotANumber();
    void plainPasswordFromOlderFile();
    void keyFileOwnerOnly();
    void unreadableSecretKeepsValue_data();
    void unreadableSecretKeepsValue();
    void settingSecretDropsUnreadableForm_data();
    void settingSecretDropsUnreadableForm();
    void secretThatCannotBeSealedIsNotStored();
    void saveToBlockedFolderFails();

private:
    // XDG_CONFIG_HOME as it was at start. init() puts it back because
    // secretThatCannotBeSealedIsNotStored points it elsewhere.
    QString m_configHome;
};

void TestSettings::initTestCase()
{
    // init() deletes folders recursively, so the test refuses to run unless the sandbox variable
    // shows it was started by ctest.
    QVERIFY2(!qEnvironmentVariable("K7_TEST_SANDBOX").isEmpty(), "run through ctest: K7_TEST_SANDBOX is not set");
    m_configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    QVERIFY(!m_configHome.isEmpty());
    // The INI must sit under K7DRIVER_ROOT; otherwise removing that folder in init() would not
    // clear it between cases.
    QVERIFY(componentIniPath.startsWith(QDir(qEnvironmentVariable("K7DRIVER_ROOT")).absolutePath()));
    // The key file must lie outside the driver folder, so the key is never stored alongside the
    // settings it protects.
    QVERIFY(!MSecretStore::keyFilePath().startsWith(driverRootDir.absolutePath()));
}

void TestSettings::init()
{
    // The variable is restored before the folder it names is removed. A case that failed midway
    // may have left it pointing under the blocker file.
    qputenv("XDG_CONFIG_HOME", m_configHome.toLocal8Bit());
    // removeRecursively() also returns true when the folder does not exist yet, as on the first
    // case.
    QVERIFY(QDir(qEnvironmentVariable("K7DRIVER_ROOT")).removeRecursively());
    QVERIFY(QDir(m_configHome).removeRecursively());
    // The result is not checked because the blocker file usually does not exist.
    QFile::remove(QDir(qEnvironmentVariable("K7_TEST_SANDBOX")).absoluteFilePath(QStringLiteral("blocker")));
    // Runs after the files are gone, so the in-memory settings and the disk both start from
    // defaults.
    resetDriverSettings();
}

void TestSettings::cleanupTestCase()
{
    // Leaves the environment and the global settings as the run found them.
    qputenv("XDG_CONFIG_HOME", m_configHome.toLocal8Bit());
    resetDriverSettings();
}

void TestSettings::constructedWithDefaults()
{
    // A fresh object rather than the global one, so the constructor itself is checked, not
    // resetDriverSettings(), which uses the same table.
    const M1CDriverSettings fresh;
    COMPARE_SETTINGS(snapshot(fresh), defaultValues());
}

void TestSettings::setSettingValue_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("tag");
    QTest::addColumn<QVariant>("value");
    // The bool that ::setSettingValue must return.
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QVariant>("expected"); // invalid: every setting stays as it was
    // The exact log of the call, in the short "D:", "I:" or "E:" form that leveled() expands.
    QTest::addColumn<QStringList>("log");

    // One value per setting, of the type its tag names and different from its default.
    const struct {
        const char* name;
        int tag;
        QVariant value;
    } everySetting[] = {
        {"EquipmentType", VTYPE_PWSTR, QStringLiteral("Весы с печатью этикеток")},
        {"ScaleIP", VTYPE_PWSTR, QStringLiteral("192.168.0.77")},
        {"ScalePort", VTYPE_I4, 5001},
        {"ScaleModel", VTYPE_I4, 2},
        {"EnableSendImagesToScale", VTYPE_BOOL, true},
        {"ImagesLocalPath", VTYPE_PWSTR, QStringLiteral("C:\\Картинки\\Товары")},
        {"EnableLinkGoodsAndGroupsFile", VTYPE_BOOL, true},
        {"LinkGoodsAndGroupsFile", VTYPE_PWSTR, QStringLiteral("/srv/группы, товары.txt")},
        {"DefaultBarCode", VTYPE_PWSTR, QStringLiteral("2200000")},
        {"DefaultBarCodeStruct", VTYPE_I4, 3},
        {"DefaultDep", VTYPE_I4, 4},
        {"DefaultLabel", VTYPE_I4, 9},
        {"DefaultLabelFormat", VTYPE_PWSTR, QStringLiteral("мой_fmt.lnx")},
        {"DefaultLabelMap", VTYPE_PWSTR, QStringLiteral("my_map.lnx")},
        {"ConnectLogin", VTYPE_PWSTR, QStringLiteral("Оператор")},
        {"ConnectPassword", VTYPE_PWSTR, QStringLiteral("s3cret, пароль")},
        {"RebootPassword", VTYPE_PWSTR, QStringLiteral("731")},
        {"EnableDebug", VTYPE_BOOL, false},
        {"EnableLog", VTYPE_BOOL, false},
    };
    for (const auto& s : everySetting) {
        const QString name = QString::fromLatin1(s.name);
        // An accepted change writes two DEBUG lines: the name, then the confirmation.
        QStringList log = {"D:Set setting value: " + name + '.', "D:Setting changed."};
        // Switching a log switch off silences the line that confirms it.
        if (name == QLatin1String("EnableLog") || name == QLatin1String("EnableDebug"))
            log.removeLast();
        // For these rows the stored value is the value sent.
        QTest::newRow(s.name) << name << s.tag << s.value << true << s.value << log;
    }

    // The name must match exactly: a wrong case, an unknown name, an empty name, the INI key
    // "EnLog" and a name with a suffix are all rejected. Every setting stays as it was.
    for (const char* wrong : {"scaleip", "Foo", "", "EnLog", "ScaleIP(tVariant*)"}) {
        QTest::addRow("name '%s'", wrong)
            << QString::fromLatin1(wrong) << int(VTYPE_PWSTR) << QVariant(QStringLiteral("127.0.0.1")) << false << QVariant()
            << QStringList({"D:Set setting value: " + QString::fromLatin1(wrong) + '.', "I:Setting param function not found!"});
    }

    const QStringList changed = {"D:Set setting value: ScalePort.", "D:Setting changed."};
    // An R8 goes to the nearest integer: 27705.6 becomes 27706 and 2.4 becomes 2.
    QTest::newRow("Number as R8 is rounded") << "ScalePort" << int(VTYPE_R8) << QVariant(27705.6) << true << QVariant(27706) << changed;
    QTest::newRow("R8 rounds down") << "DefaultDep" << int(VTYPE_R8) << QVariant(2.4) << true << QVariant(2)
                                    << QStringList({"D:Set setting value: DefaultDep.", "D:Setting changed."});
    // Text holding digits is accepted for a numeric setting: "27707" becomes 27707.
    QTest::newRow("numeric text for a number") << "ScalePort" << int(VTYPE_PWSTR) << QVariant(QStringLiteral("27707")) << true
                                               << QVariant(27707) << changed;
    QTest::newRow("integer for a flag") << "EnableSendImagesToScale" << int(VTYPE_I4) << QVariant(1) << true << QVariant(true)
                                        << QStringList({"D:Set setting value: EnableSendImagesToScale.", "D:Setting changed."});
    // The I4's bytes, read as a string pointer, point nowhere.
    QTest::newRow("I4 for a text") << "DefaultLabelFormat" << int(VTYPE_I4) << QVariant(0x41414141) << true << QVariant(QString())
                                   << QStringList({"D:Set setting value: DefaultLabelFormat.", "D:Setting changed."});
    // A null text pointer is accepted as empty text.
    QTest::newRow("null text pointer") << "DefaultLabelMap" << int(VTYPE_PWSTR) << QVariant() << true << QVariant(QString())
                                       << QStringList({"D:Set setting value: DefaultLabelMap.", "D:Setting changed."});
    // A rejected value writes one INFO line that names both the setting and the tag.
    QTest::newRow("EMPTY for a number") << "ScaleModel" << int(VTYPE_EMPTY) << QVariant() << false << QVariant()
                                        << QStringList({"D:Set setting value: ScaleModel.",
                                                        "I:Setting ScaleModel: a value of type VTYPE_EMPTY is not accepted, the setting is unchanged."});
    // Text that is not a number is rejected for a numeric setting, unlike the "27707" row.
    QTest::newRow("text not a number") << "ScalePort" << int(VTYPE_PWSTR) << QVariant(QStringLiteral("abc")) << false << QVariant()
                                       << QStringList({"D:Set setting value: ScalePort.",
                                                       "I:Setting ScalePort: a value of type VTYPE_PWSTR is not accepted, the setting is unchanged."});
    // 1e12 exceeds the int maximum of 2147483647, so it is rejected rather than wrapped or
    // clamped.
    QTest::newRow("R8 too large") << "DefaultLabel" << int(VTYPE_R8) << QVariant(1e12) << false << QVariant()
                                  << QStringList({"D:Set setting value: DefaultLabel.",
                                                  "I:Setting DefaultLabel: a value of type VTYPE_R8 is not accepted, the setting is unchanged."});
    // The text "false" is rejected for a flag, although the integer 1 is accepted.
    QTest::newRow("text for a flag") << "EnableLog" << int(VTYPE_PWSTR) << QVariant(QStringLiteral("false")) << false << QVariant()
                                     << QStringList({"D:Set setting value: EnableLog.",
                                                     "I:Setting EnableLog: a value of type VTYPE_PWSTR is not accepted, the setting is unchanged."});
}

void TestSettings::setSettingValue()
{
    QFETCH(QString, name);
    QFETCH(int, tag);
    QFETCH(QVariant, value);
    QFETCH(bool, accepted);
    QFETCH(QVariant, expected);
    QFETCH(QStringList, log);

    // If the setting already holds the expected value, the change could not be seen. For "Number
    // as R8 is rounded", ScalePort's default 27706 equals the expected value, so it is first set
    // to -1.
    if (expected.isValid() && snapshot(driverSettings).value(name) == expected) {
        // Start from another value so that the change shows.
        QVariantMap other = snapshot(driverSettings);
        // The replacement is the opposite flag, -1 for a number or "before" for text. assign()
        // logs nothing, so the log check below sees only the call under test.
        other[name] = expected.type() == QVariant::Bool ? QVariant(!expected.toBool())
            : expected.type() == QVariant::Int          ? QVariant(-1)
                                                        : QVariant(QStringLiteral("before"));
        assign(driverSettings, other);
    }
    // For rejected rows, expected is invalid and the whole snapshot must stay exactly as it is.
    QVariantMap expectedSettings = snapshot(driverSettings);
    if (expected.isValid()) {
        QVERIFY(expectedSettings.contains(name));
        // Guards that an accepted row really changes something.
        QVERIFY(expectedSettings.value(name) != expected);
        expectedSettings[name] = expected;
    }

    HostValue hostValue(tag, value);
    // The global ::setSettingValue, not this class's slot of the same name.
    QCOMPARE(::setSettingValue(&driverSettings, name, hostValue.get()), accepted);
    COMPARE_SETTINGS(snapshot(driverSettings), expectedSettings);
    // The log must hold exactly these lines and nothing else from this case.
    QCOMPARE(logRecords(), leveled(log));
}

void TestSettings::passwordsNeverLogged()
{
    // Both passwords go through the same path as the host would use, with the same text.
    for (const char* name : {"ConnectPassword", "RebootPassword"}) {
        HostValue secret(VTYPE_PWSTR, QStringLiteral("top-secret-42"));
        QVERIFY(::setSettingValue(&driverSettings, QString::fromLatin1(name), secret.get()));
    }
    QCOMPARE(driverSettings.connectPassword, QStringLiteral("top-secret-42"));
    QCOMPARE(driverSettings.rebootPassword, QStringLiteral("top-secret-42"));
    QVERIFY(driverSettings.save());
    // reset, then load, reads the passwords back from their stored form.
    resetDriverSettings();
    QVERIFY(driverSettings.load());
    QCOMPARE(driverSettings.rebootPassword, QStringLiteral("top-secret-42"));
    const QByteArray log = readFile(componentLogPath);
    // The log names the setting but never its value, across set, save and load.
    QVERIFY(log.contains("Set setting value: RebootPassword."));
    QVERIFY(!log.contains("top-secret-42"));
}

void TestSettings::roundTrip()
{
    // Values full of INI-special characters (commas, backslashes, a trailing backslash, ';', '=',
    // quotes, '#') and Cyrillic, all different from the defaults.
    const QVariantMap values = {
        {"EquipmentType", QStringLiteral("Весы с печатью")},
        {"ScaleIP", QStringLiteral("127.0.0.5")},
        {"ScalePort", 5002},
        {"ScaleModel", 2},
        {"EnableSendImagesToScale", true},
        {"ImagesLocalPath", QStringLiteral("C:\\Картинки\\Товары\\")},
        {"EnableLinkGoodsAndGroupsFile", true},
        {"LinkGoodsAndGroupsFile", QStringLiteral("/srv/группы, товары.txt")},
        {"DefaultDep", 5},
        {"DefaultBarCode", QStringLiteral("22,PPPPP,CCCCC")},
        {"DefaultBarCodeStruct", 3},
        {"DefaultLabel", 8},
        {"DefaultLabelFormat", QStringLiteral("формат.lnx")},
        {"DefaultLabelMap", QStringLiteral("a\\b,c;d=e \"q\" #x")},
        {"ConnectLogin", QStringLiteral("Оператор")},
        {"ConnectPassword", QStringLiteral("Пароль, с \\ запятой")},
        {"EnableLog", false},
        {"EnableDebug", false},
        {"RebootPassword", QStringLiteral("7#1")},
    };
    assign(driverSettings, values);
    QVERIFY(driverSettings.save());

    resetDriverSettings();
    QVERIFY(driverSettings.load());
    // Every value comes back exactly after a reset and load.
    COMPARE_SETTINGS(snapshot(driverSettings), values);

    const QByteArray raw = readFile(componentIniPath);
    QVERIFY(!raw.isEmpty());
    // The password text must not appear in the file's bytes in plain form.
    QVERIFY(!raw.contains(values.value("ConnectPassword").toString().toUtf8()));
    QVERIFY(!raw.contains("7#1"));
    // Lines end in LF only.
    QVERIFY(!raw.contains("\r"));

    QString error;
    // A second, independent reader. Its strict mode fails on duplicate keys that QSettings might
    // tolerate.
    const QJsonObject ini = readWithConfigParser(componentIniPath, &error);
    QVERIFY2(!ini.isEmpty(), qPrintable(error));
    QStringList sections = ini.keys();
    sections.sort();
    // Exactly three sections; the order is made irrelevant by sorting.
    QCOMPARE(sections, QStringList({"Debug", "Log", "Main"}));
    // EnableLog is stored as "EnLog" in [Log], and EnableDebug keeps its name in [Debug].
    QCOMPARE(ini.value("Log").toObject().keys(), QStringList({"EnLog"}));
    QCOMPARE(ini.value("Debug").toObject().keys(), QStringList({"EnableDebug"}));
    const QJsonObject main = ini.value("Main").toObject();
    QStringList mainKeys = main.keys();
    // [Main] holds every other setting under its own name.
    QStringList expectedMainKeys = values.keys();
    expectedMainKeys.removeAll("EnableLog");
    expectedMainKeys.removeAll("EnableDebug");
    mainKeys.sort();
    expectedMainKeys.sort();
    QCOMPARE(mainKeys, expectedMainKeys);

    // Flags are written as the text "true"/"false", and numbers in decimal.
    QCOMPARE(ini.value("Log").toObject().value("EnLog").toString(), QStringLiteral("false"));
    QCOMPARE(ini.value("Debug").toObject().value("EnableDebug").toString(), QStringLiteral("false"));
    QCOMPARE(main.value("ScalePort").toString(), QStringLiteral("5002"));
    QCOMPARE(main.value("ScaleModel").toString(), QStringLiteral("2"));
    QCOMPARE(main.value("EnableSendImagesToScale").toString(), QStringLiteral("true"));
    QCOMPARE(main.value("ScaleIP").toString(), QStringLiteral("127.0.0.5"));
    // Cyrillic is stored as UTF-8 text, not escaped.
    QCOMPARE(main.value("EquipmentType").toString(), QStringLiteral("Весы с печатью"));
    QCOMPARE(main.value("ConnectLogin").toString(), QStringLiteral("Оператор"));
    QCOMPARE(main.value("DefaultLabelFormat").toString(), QStringLiteral("формат.lnx"));
    // Only the Cyrillic part is checked, since the raw text can carry QSettings' quoting or
    // escaping of the backslashes.
    QVERIFY(main.value("ImagesLocalPath").toString().contains(QStringLiteral("Картинки")));
    for (const char* key : {"ConnectPassword", "RebootPassword"})
        QVERIFY2(unquoted(main.value(key).toString()).startsWith(QLatin1String("k7sbox1:")), key);
    // The two passwords differ, and so must their stored forms.
    QVERIFY(main.value("ConnectPassword").toString() != main.value("RebootPassword").toString());
}

void TestSettings::missingFileKeepsDefaults()
{
    // With no INI, load() still succeeds, keeps every default, logs one INFO line and creates no
    // file.
    QVERIFY(!QFileInfo::exists(componentIniPath));
    QVERIFY(driverSettings.load());
    COMPARE_SETTINGS(snapshot(driverSettings), defaultValues());
    QCOMPARE(logRecords(), leveled({"I:Load settings from file " + componentIniPath}));
    QVERIFY(!QFileInfo::exists(componentIniPath));
}

void TestSettings::onlyScaleModel()
{
    // A file with a single key changes only that setting. The others keep their defaults rather
    // than becoming 0 or empty.
    QVERIFY(writeFile(componentIniPath, "[Main]\nScaleModel=2\n"));
    QVERIFY(driverSettings.load());
    QVariantMap expected = defaultValues();
    expected["ScaleModel"] = 2;
    COMPARE_SETTINGS(snapshot(driverSettings), expected);
}

void TestSettings::portNotANumber()
{
    // An unparsable port becomes 0, not the default 27706, while the other key in the same section
    // still loads.
    QVERIFY(writeFile(componentIniPath, "[Main]\nScalePort=abc\nScaleIP=127.0.0.3\n"));
    QVERIFY(driverSettings.load());
    QVariantMap expected = defaultValues();
    expected["ScalePort"] = 0;
    expected["ScaleIP"] = QStringLiteral("127.0.0.3");
    COMPARE_SETTINGS(snapshot(driverSettings), expected);
}

void TestSettings::plainPasswordFromOlderFile()
{
    // An older file holds passwords without the prefix; load() takes them as plain text.
    QVERIFY(writeFile(componentIniPath, "[Main]\nConnectPassword=old-plain-pass\nScaleIP=127.0.0.9\n"
                                        "RebootPassword=305\n\n[Log]\nEnLog=true\n"));
    QVERIFY(driverSettings.load());
    QCOMPARE(driverSettings.connectPassword, QStringLiteral("old-plain-pass"));
    QCOMPARE(driverSettings.rebootPassword, QStringLiteral("305"));
    QCOMPARE(driverSettings.scaleIP, QStringLiteral("127.0.0.9"));

    // Saving rewrites both plain passwords in sealed form.
    QVERIFY(driverSettings.save());
    const QByteArray raw = readFile(componentIniPath);
    QVERIFY(!raw.contains("old-plain-pass"));
    // The '=' ties "305" to a key's value, so digits elsewhere in the file do not count.
    QVERIFY(!raw.contains("=305"));
    QString error;
    const QJsonObject main = readWithConfigParser(componentIniPath, &error).value("Main").toObject();
    QVERIFY2(!main.isEmpty(), qPrintable(error));
    QVERIFY(unquoted(main.value("ConnectPassword").toString()).startsWith(QLatin1String("k7sbox1:")));
    QVERIFY(unquoted(main.value("RebootPassword").toString()).startsWith(QLatin1String("k7sbox1:")));

    resetDriverSettings();
    QVERIFY(driverSettings.load());
    // After the rewrite, the passwords come back from their sealed form.
    QCOMPARE(driverSettings.connectPassword, QStringLiteral("old-plain-pass"));
    QCOMPARE(driverSettings.rebootPassword, QStringLiteral("305"));
}

void TestSettings::keyFileOwnerOnly()
{
    const QString keyFile = MSecretStore::keyFilePath();
    // The key lives at K7Driver/secret.key under XDG_CONFIG_HOME, and no key exists before the
    // first save with a password.
    QCOMPARE(keyFile, m_configHome + QStringLiteral("/K7Driver/secret.key"));
    QVERIFY(!QFileInfo::exists(keyFile));
    driverSettings.connectPassword = QStringLiteral("pw");
    QVERIFY(driverSettings.save());
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(keyFile).constData(), &info), 0);
    QVERIFY(S_ISREG(info.st_mode));
    // The mask 07777 includes the setuid, setgid and sticky bits, so exactly owner read/write is
    // allowed: 0600.
    QCOMPARE(int(info.st_mode & 07777), 0600);
    // The key file is exactly 32 bytes.
    QCOMPARE(info.st_size, off_t(32));
    // The key is made once and kept: a second save seals with the same key.
    const QByteArray key = readFile(keyFile);
    driverSettings.connectPassword = QStringLiteral("pw2");
    QVERIFY(driverSettings.save());
    QCOMPARE(readFile(keyFile), key);
}

void TestSettings::unreadableSecretKeepsValue_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("damage");
    // Two password keys, each crossed with six kinds of damage, give 12 rows.
    for (const char* key : {"Main/ConnectPassword", "Main/RebootPassword"}) {
        for (const char* damage : {"not Base64", "too short", "altered", "key file missing", "key file readable by others", "other key"})
            QTest::addRow("%s, %s", key, damage) << QString::fromLatin1(key) << QString::fromLatin1(damage);
    }
}

void TestSettings::unreadableSecretKeepsValue()
{
    QFETCH(QString, key);
    QFETCH(QString, damage);
    const QString secret = QStringLiteral("real-secret");
    const QString current = QStringLiteral("current-value");
    // A reference to the member that this row's key maps to.
    QString& member = key.endsWith(QLatin1String("ConnectPassword")) ? driverSettings.connectPassword : driverSettings.rebootPassword;

    member = secret;
    QVERIFY(driverSettings.save());
    QString stored = storedValue(key);
    QVERIFY(stored.startsWith(QLatin1String("k7sbox1:")));
    const QString keyFile = MSecretStore::keyFilePath();

    if (damage == QLatin1String("not Base64")) {
        // Characters outside the Base64 alphabet.
        stored = QStringLiteral("k7sbox1:!!not*base64!!");
    } else if (damage == QLatin1String("too short")) {
        // Valid Base64 of 20 bytes, which the row treats as too short to be a sealed value.
        stored = QStringLiteral("k7sbox1:") + QString::fromLatin1(QByteArray(20, 'x').toBase64());
    } else if (damage == QLatin1String("altered")) {
        // mid(8) drops "k7sbox1:", which is 8 characters. Flipping the lowest bit of the last byte
        // keeps the length and alphabet but changes the content.
        QByteArray sealed = QByteArray::fromBase64(stored.mid(8).toLatin1());
        sealed[sealed.size() - 1] = char(sealed.at(sealed.size() - 1) ^ 0x01);
        stored = QStringLiteral("k7sbox1:") + QString::fromLatin1(sealed.toBase64());
    } else if (damage == QLatin1String("key file missing")) {
        QVERIFY(QFile::remove(keyFile));
    } else if (damage == QLatin1String("key file readable by others")) {
        // Adds read access for others, giving 0604.
        QVERIFY(QFile::setPermissions(keyFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
    } else if (damage == QLatin1String("other key")) {
        QVERIFY(QFile::remove(keyFile));
        // With the old key gone, this protect() call makes a new key. The stored form was sealed
        // with a key that no longer exists.
        QVERIFY(MSecretStore::protect(QStringLiteral("makes a new key")).has_value());
    }
    {
        // Scoped, so that QSettings writes the file when it is destroyed, before load() reads it.
        QSettings ini(componentIniPath, QSettings::IniFormat);
        ini.setIniCodec("UTF-8");
        ini.setValue(key, stored);
    }
    // Removing the log makes the records below come only from load().
    QFile::remove(componentLogPath);

    member = current;
    // Its result is not checked; only what it leaves in the member and in the log is checked.
    driverSettings.load();
    QCOMPARE(member, current);
    const QStringList records = logRecords();
    // Two lines, the first an ERROR that names the key.
    QCOMPARE(records.size(), 2);
    QVERIFY2(records.first().startsWith(QStringLiteral("[ERROR] [%1] ").arg(logTag)), qPrintable(records.first()));
    QVERIFY2(records.first().contains(key), qPrintable(records.first()));
    const QString log = QString::fromUtf8(readFile(componentLogPath));
    QVERIFY(!log.contains(secret));
    QVERIFY(!log.contains(current));
    // Twelve characters of the stored form after the prefix must not appear either, so no part of
    // it is logged.
    QVERIFY(!log.contains(stored.mid(8, 12)));

    // The save leaves the stored form it could not open as it was, so the password comes
    // back once the key is mended; a value set since then replaces it.
    QVERIFY(driverSettings.save());
    // The unopenable stored form is written back unchanged.
    QCOMPARE(storedValue(key), stored);
    member = QStringLiteral("new-secret");
    driverSettings.save();
    QVERIFY(storedValue(key) != stored);
    QVERIFY(!readFile(componentIniPath).contains("new-secret"));
}

void TestSettings::settingSecretDropsUnreadableForm_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("valueAtLoad");
    QTest::addColumn<bool>("set");
    QTest::addColumn<QString>("setTo");
    for (const char* name : {"ConnectPassword", "RebootPassword"}) {
        // Without a set, the old stored form survives. With a set, even of the same or an empty
        // value, it is replaced.
        QTest::addRow("%s, no set", name) << QString::fromLatin1(name) << "kept-value" << false << QString();
        QTest::addRow("%s, same value", name) << QString::fromLatin1(name) << "kept-value" << true << "kept-value";
        QTest::addRow("%s, same empty value", name) << QString::fromLatin1(name) << "" << true << "";
        QTest::addRow("%s, other value", name) << QString::fromLatin1(name) << "" << true << "new-secret";
        QTest::addRow("%s, emptied", name) << QString::fromLatin1(name) << "kept-value" << true << "";
    }
}

void TestSettings::settingSecretDropsUnreadableForm()
{
    QFETCH(QString, name);
    QFETCH(QString, valueAtLoad);
    QFETCH(bool, set);
    QFETCH(QString, setTo);
    const QString key = QStringLiteral("Main/") + name;
    QString& member = name == QLatin1String("ConnectPassword") ? driverSettings.connectPassword : driverSettings.rebootPassword;

    // A password sealed with a key that is lost since.
    member = QStringLiteral("old-secret");
    // First the password is sealed with a key that exists.
    QVERIFY(driverSettings.save());
    const QString stored = storedValue(key);
    QVERIFY(stored.startsWith(QLatin1String("k7sbox1:")));
    // With the key file removed, the stored form can no longer be opened.
    QVERIFY(QFile::remove(MSecretStore::keyFilePath()));
    member = valueAtLoad;
    driverSettings.load();
    // As in unreadableSecretKeepsValue, load() leaves the member at its value from before.
    QCOMPARE(member, valueAtLoad);

    if (set) {
        HostValue value(VTYPE_PWSTR, setTo);
        // Setting through the host counts even when the value equals the current one.
        QVERIFY(::setSettingValue(&driverSettings, name, value.get()));
        QCOMPARE(member, setTo);
    }
    QVERIFY(driverSettings.save());

    if (!set) {
        // Without a set, save() keeps the unopenable stored form exactly.
        QCOMPARE(storedValue(key), stored);
        return;
    }
    // The value set is stored as any other: sealed with the new key, an empty one empty.
    const QString written = storedValue(key);
    // Replaced even in the "same value" rows.
    QVERIFY(written != stored);
    // A non-empty value is sealed again, with a new key since the old file is gone. An empty value
    // is stored empty.
    QCOMPARE(written.startsWith(QLatin1String("k7sbox1:")), !setTo.isEmpty());
    QCOMPARE(written.isEmpty(), setTo.isEmpty());
    if (!setTo.isEmpty())
        QVERIFY(!readFile(componentIniPath).contains(setTo.toUtf8()));
    member = QStringLiteral("before-reload");
    // Reload opens the new form, proving that the new key was kept.
    QVERIFY(driverSettings.load());
    QCOMPARE(member, setTo);
}

void TestSettings::secretThatCannotBeSealedIsNotStored()
{
    // A password saved earlier, then the key's folder becomes impossible to make.
    driverSettings.connectPassword = QStringLiteral("first-secret");
    QVERIFY(driverSettings.save());
    QVERIFY(!storedValue(QStringLiteral("Main/ConnectPassword")).isEmpty());

    const QString blocker = QDir(qEnvironmentVariable("K7_TEST_SANDBOX")).absoluteFilePath(QStringLiteral("blocker"));
    // A plain file named "blocker" stands where XDG_CONFIG_HOME's parent would have to be a
    // folder, so no key folder can be created under it.
    QVERIFY(writeFile(blocker, "not a folder"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(blocker + QStringLiteral("/config")));
    QFile::remove(componentLogPath);
    driverSettings.connectPassword = QStringLiteral("second-secret");
    driverSettings.scaleIP = QStringLiteral("127.0.0.7");
    // save() reports failure but still writes the other settings.
    QVERIFY(!driverSettings.save());

    const QByteArray raw = readFile(componentIniPath);
    QVERIFY(!raw.contains("second-secret"));
    // Neither the new value nor the earlier stored form is kept: the key is gone entirely.
    QVERIFY(!raw.contains("ConnectPassword"));
    QVERIFY(raw.contains("ScaleIP=127.0.0.7"));
    const QStringList errors = logRecords().filter(QRegularExpression(QStringLiteral("^\\[ERROR\\] ")));
    // Exactly one ERROR line, naming the key; neither password is logged.
    QCOMPARE(errors.size(), 1);
    QVERIFY(errors.first().contains(QLatin1String("Main/ConnectPassword")));
    const QByteArray log = readFile(componentLogPath);
    QVERIFY(!log.contains("first-secret"));
    QVERIFY(!log.contains("second-secret"));
}

void TestSettings::saveToBlockedFolderFails()
{
    // A file where the settings folder should be: no permission check can let this pass.
    QVERIFY(writeFile(QFileInfo(componentIniPath).absolutePath(), "not a folder"));
    driverSettings.scaleIP = QStringLiteral("127.0.0.8");
    QVERIFY(!driverSettings.save());
    // The failure writes only the INFO line naming the file, with no ERROR.
    QCOMPARE(logRecords(), leveled({"I:Save settings to file " + componentIniPath}));
}

// A QCoreApplication main with no GUI. The .moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
