#pragma once
// What the end-to-end suites read from the host program's report of 1C's calls, and the
// scenarios that go the same way for every scale family.

#include "tests/e2e/hostrun.h"

#include <QJsonObject>
#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <QtTest>

namespace K7Test {

// The call or upload returned a boolean, and it was true.
inline bool boolResult(const QJsonObject& aCall)
{
    const QJsonObject result = aCall.value(QLatin1String("result")).toObject();
    return result.value(QLatin1String("type")).toString() == QLatin1String("bool")
        && result.value(QLatin1String("value")).toBool();
}

// Open with aSettings aimed where no scale answers, then Close with the session Open gave:
// Open fails its link test with the one error 1C is shown, and no session was filed for
// Close to find.
inline void checkOpenWithoutScale(const QStringList& aSettings, const QString& aFolder)
{
    QStringList args = aSettings;
    args << QStringLiteral("call") << QStringLiteral("Open")
         << QStringLiteral("call") << QStringLiteral("Close") << QStringLiteral("session");
    const MHostRun run = MHostRunner::run(args, aFolder);
    QVERIFY2(run.clean(), run.standardError.constData());
    const QList<QJsonObject> errors = run.all(QStringLiteral("error"));
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors[0].value(QLatin1String("source")).toString(), QStringLiteral("OpenScale"));
    QCOMPARE(errors[0].value(QLatin1String("description")).toString(), QStringLiteral("Error test link"));
    QCOMPARE(errors[0].value(QLatin1String("scode")).toInt(), 1);
    const QList<QJsonObject> calls = run.calls();
    QCOMPARE(calls.size(), 2);
    QVERIFY(!boolResult(calls.at(0)));
    QVERIFY(!boolResult(calls.at(1)));
}

// Open with aSettings, one upload of the goods table in aGoodsFile of which one step the
// scale refuses, then Close: the failed step is the one error 1C is shown, as aDescription,
// the upload answers false, and the session still closes.
inline void checkUploadStepFails(const QStringList& aSettings, const QString& aGoodsFile, const QString& aFolder,
                                 const QString& aDescription)
{
    QStringList args = aSettings;
    args << QStringLiteral("call") << QStringLiteral("Open")
         << QStringLiteral("upload-goods") << aGoodsFile
         << QStringLiteral("call") << QStringLiteral("Close") << QStringLiteral("session");
    const MHostRun run = MHostRunner::run(args, aFolder);
    QVERIFY2(run.clean(), run.standardError.constData());
    const QList<QJsonObject> errors = run.all(QStringLiteral("error"));
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors[0].value(QLatin1String("code")).toInt(), 1003);
    QCOMPARE(errors[0].value(QLatin1String("source")).toString(), QStringLiteral("UploadGoods"));
    QCOMPARE(errors[0].value(QLatin1String("description")).toString(), aDescription);
    QCOMPARE(errors[0].value(QLatin1String("scode")).toInt(), 4);
    const QList<QJsonObject> uploads = run.all(QStringLiteral("upload"));
    QCOMPARE(uploads.size(), 1);
    QVERIFY(!boolResult(uploads.at(0)));
    QVERIFY(boolResult(run.calls().last()));
}

} // namespace K7Test
