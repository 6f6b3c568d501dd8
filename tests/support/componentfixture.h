#pragma once
// The component as 1C holds it, on a fake host, for the session suites of every scale
// family: built and initialised before each test, shut down after it, with the calls and
// the checks whose outcome 1C sees the same way whatever the scale.

#include "k7sensor1cdrivernative.h"
#include "settings.h"
#include "tests/support/componentlog.h"
#include "tests/support/fakehost.h"

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <memory>

namespace K7Test {

// aRecord, the attributes of a table record, with aName set to aValue: replaced where the
// record has it, added at the end where it has not.
inline QString withAttribute(QString aRecord, const QString& aName, const QString& aValue)
{
    const QRegularExpression given(QRegularExpression::escape(aName) + QStringLiteral("=\"[^\"]*\""));
    const QString attribute = QStringLiteral("%1=\"%2\"").arg(aName, aValue);
    if (aRecord.contains(given))
        return aRecord.replace(given, attribute);
    return aRecord + QLatin1Char(' ') + attribute;
}

class MComponentFixture
{
public:
    // A fresh host and component, initialised as 1C does before its first call, with the
    // log and its debug lines on: the checks read what the component logged.
    void start()
    {
        driverSettings.enableLog = true;
        driverSettings.enableDebug = true;
        mMemory = std::make_unique<FakeMemory>();
        mConnection = std::make_unique<FakeConnection>();
        mComponent = std::make_unique<K7Sensor1CDriverNative>();
        mComponent->setMemManager(mMemory.get());
        mComponent->Init(mConnection.get());
    }

    // As 1C lets go of it: Done, then the object goes with every session it still holds.
    void stop()
    {
        if (!mComponent)
            return;
        mComponent->Done();
        mComponent.reset();
    }

    K7Sensor1CDriverNative& component() { return *mComponent; }
    QList<FakeConnection::Report>& reports() { return mConnection->errors; }

    QStringList reportDescriptions() const
    {
        QStringList descriptions;
        for (const FakeConnection::Report& report : mConnection->errors)
            descriptions << report.description;
        return descriptions;
    }

    // The new session's id; empty when Open failed.
    QString openSession()
    {
        QString id;
        if (!component().openScale(id))
            return QString();
        return id;
    }

    // An Open whose link test fails: one error report, and no session filed for Close to
    // find.
    void checkOpenFailsItsLinkTest()
    {
        QString id;
        QVERIFY(!component().openScale(id));
        QCOMPARE(reports().size(), 1);
        QCOMPARE(reports().at(0).source, QStringLiteral("OpenScale"));
        QCOMPARE(reports().at(0).description, QStringLiteral("Error test link"));
        QCOMPARE(reports().at(0).scode, 1L);
        QVERIFY(!component().closeScale(id));
    }

    // DeviceTest with the settings as they stand: its result, the text it hands back in
    // place of the caller's, and the log line that says where it looked.
    void checkDeviceTest(bool aPassed, const QString& aDescription, const QString& aIp, int aPort)
    {
        const qint64 offset = logSize();
        QString text = QStringLiteral("Scale test success.");
        QCOMPARE(component().testScale(text), aPassed);
        QCOMPARE(text, aDescription);
        QVERIFY(logSince(offset).contains(QStringLiteral("Try connect to scale: IP: %1. Port: %2.").arg(aIp).arg(aPort)));
    }

private:
    std::unique_ptr<FakeMemory> mMemory;
    std::unique_ptr<FakeConnection> mConnection;
    std::unique_ptr<K7Sensor1CDriverNative> mComponent;
};

} // namespace K7Test
