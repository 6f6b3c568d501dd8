#pragma once
// What the smart-scale emulator demands of every request: the writer's exact form
// (spacing, key order, number forms), the envelope, the default data and each command's
// own parameters with their JSON types.

#include <QByteArray>
#include <QString>
#include <QVariantMap>

// The identity every request's data must carry.
struct MSmartRequestDefaults
{
    QString application;
    QString version;
    qint64 versionBuild = 4632;
    QString compileDate = QStringLiteral("19-10-2026");
};

struct MSmartRequestCheck
{
    QString violation;     // empty when the request is valid
    QString command;
    qint64 id = 0;
    QVariantMap params;    // the data without the default keys
};

// The form the component's writer gives a value, written here independently of it:
// "{ k : v, ... }", "[ a, b ]", empty containers with two blanks, doubles with six
// decimals, integers plainly, the writer's string escapes.
QByteArray smartWireForm(const QVariant& aValue);

// Checks one complete request as received.
MSmartRequestCheck checkSmartRequest(const QByteArray& aRequest, const MSmartRequestDefaults& aDefaults);
