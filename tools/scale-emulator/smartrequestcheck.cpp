/*
 * Validates driver requests against the exact form a writer produces and against per-command
 * parameter rules, and renders QVariant values in that form. checkSmartRequest parses the request
 * and re-renders it with smartWireForm, requiring a byte-for-byte match, so spacing, key order and
 * number format must be exactly as written there. It then checks the envelope, removes and
 * compares the four default data keys, and passes the rest to checkParams, which dispatches to
 * checkSchema and its helpers. Each check returns an empty string on success, otherwise the first
 * reason found.
 */
#include "smartrequestcheck.h"

#include "json.h"

#include <QRegularExpression>
#include <QSet>

#include <limits>

namespace {

QByteArray escapedString(QString aText)
{
    // Backslashes are escaped first so those added for the later characters are not doubled. Other
    // control characters are written unescaped.
    aText.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    aText.replace(QLatin1String("\""), QLatin1String("\\\""));
    aText.replace(QChar(0x08), QLatin1String("\\b"));
    aText.replace(QChar(0x0c), QLatin1String("\\f"));
    aText.replace(QChar(0x0a), QLatin1String("\\n"));
    aText.replace(QChar(0x0d), QLatin1String("\\r"));
    aText.replace(QChar(0x09), QLatin1String("\\t"));
    aText.replace(QChar(0x1d), QLatin1String("\\u001d"));
    return '"' + aText.toUtf8() + '"';
}

enum class MKind { Int, Int64, Double, String, Bool };

// A Double value never counts as an integer here.
bool isInteger(const QVariant& aValue)
{
    switch (int(aValue.type())) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// Int takes any integer type whose value fits int, but always refuses ULongLong. Int64 accepts
// ULongLong up to the qint64 maximum. 3000000000 held as LongLong fails Int and passes Int64.
bool hasKind(const QVariant& aValue, MKind aKind)
{
    switch (aKind) {
    case MKind::Int: {
        if (!isInteger(aValue))
            return false;
        if (int(aValue.type()) == QMetaType::ULongLong)
            return false;
        const qlonglong value = aValue.toLongLong();
        return value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
    }
    case MKind::Int64:
        return isInteger(aValue)
               && (int(aValue.type()) != QMetaType::ULongLong
                   || aValue.toULongLong() <= qulonglong(std::numeric_limits<qint64>::max()));
    case MKind::Double:
        return int(aValue.type()) == QMetaType::Double;
    case MKind::String:
        return int(aValue.type()) == QMetaType::QString;
    case MKind::Bool:
        return int(aValue.type()) == QMetaType::Bool;
    }
    return false;
}

// One schema entry: the key, its required kind, and whether its absence is a violation.
struct MParam
{
    const char* key;
    MKind kind;
    bool required;
};

// Checks that aParams holds exactly the keys of aSchema (required ones present) with the
// right kinds; the keys already checked elsewhere are in aHandled.
QString checkSchema(const QVariantMap& aParams, const QList<MParam>& aSchema, QSet<QString> aHandled = {})
{
    // Every schema key is added to aHandled whether present or not; the second loop then rejects
    // any key that is neither in the schema nor handled. aHandled is taken by value, so the
    // caller's set is unchanged.
    for (const MParam& param : aSchema) {
        const QString key = QString::fromLatin1(param.key);
        aHandled.insert(key);
        if (!aParams.contains(key)) {
            if (param.required)
                return QStringLiteral("missing key \"%1\"").arg(key);
            continue;
        }
        if (!hasKind(aParams.value(key), param.kind))
            return QStringLiteral("key \"%1\" has the wrong JSON type").arg(key);
    }
    for (auto it = aParams.cbegin(); it != aParams.cend(); ++it) {
        if (!aHandled.contains(it.key()))
            return QStringLiteral("unexpected key \"%1\"").arg(it.key());
    }
    return QString();
}

bool matches(const QVariant& aValue, const char* aPattern)
{
    // Non-string values are matched through their string form; the callers' patterns are anchored,
    // so a match covers the whole value.
    return QRegularExpression(QString::fromLatin1(aPattern)).match(aValue.toString()).hasMatch();
}

QString checkFilePart(const QString& aCommand, const QVariantMap& aParams)
{
    // file-md5 selects the one-part schema only for AddFile; PartDataSended with file-md5 gets the
    // parts schema and fails there.
    const bool oneFilePart = aParams.contains(QStringLiteral("file-md5"));
    QList<MParam> schema = {{"file-name", MKind::String, true},
                            {"use-compress", MKind::Bool, true},
                            {"file-data", MKind::String, true}};
    if (oneFilePart && aCommand == QLatin1String("AddFile")) {
        schema.append({"file-md5", MKind::String, true});
    } else {
        schema.append({"part-data-no", MKind::Int, true});
        schema.append({"total-parts", MKind::Int, true});
    }
    QString violation = checkSchema(aParams, schema);
    if (!violation.isEmpty())
        return violation;
    // Needs the Base64 alphabet, at most two trailing '=' and a length that is a multiple of 4:
    // "QQ==" passes and "QQ=" fails.
    if (!matches(aParams.value(QStringLiteral("file-data")), "^[A-Za-z0-9+/]*={0,2}$")
        || aParams.value(QStringLiteral("file-data")).toString().size() % 4 != 0)
        return QStringLiteral("\"file-data\" is not Base64 with padding");
    if (oneFilePart)
        return matches(aParams.value(QStringLiteral("file-md5")), "^[0-9a-f]{32}$")
                   ? QString()
                   : QStringLiteral("\"file-md5\" is not 32 lower-case hex digits");
    const int part = aParams.value(QStringLiteral("part-data-no")).toInt();
    const int parts = aParams.value(QStringLiteral("total-parts")).toInt();
    // A multi-part file has at least 2 parts and 0 <= part < parts. AddFile must carry part 0 and
    // PartDataSended a later part, so a total of 3 goes AddFile 0, PartDataSended 1, then 2.
    if (parts < 2 || part < 0 || part >= parts)
        return QStringLiteral("part counters %1 of %2 out of range").arg(part).arg(parts);
    if ((aCommand == QLatin1String("AddFile")) != (part == 0))
        return QStringLiteral("%1 sent for part %2").arg(aCommand).arg(part);
    return QString();
}

QString checkGoods(const QVariantMap& aParams)
{
    QSet<QString> messageKeys;
    int messages = 0;
    // Message keys are counted from 1 while they are consecutive. A goods-message-3 without 2
    // stays unhandled and is reported as unexpected.
    while (aParams.contains(QStringLiteral("goods-message-%1").arg(messages + 1)))
        messageKeys.insert(QStringLiteral("goods-message-%1").arg(++messages));
    for (const QString& key : messageKeys) {
        if (!hasKind(aParams.value(key), MKind::String))
            return QStringLiteral("key \"%1\" has the wrong JSON type").arg(key);
    }
    const QString violation = checkSchema(aParams,
                                          {{"goods-no", MKind::Int, true},
                                           {"goods-add-code", MKind::Int64, true},
                                           {"goods-name", MKind::String, true},
                                           {"goods-price", MKind::Double, true},
                                           {"goods-shelf-life", MKind::Int, true},
                                           {"goods-owner-group", MKind::Int, true},
                                           {"goods-dep", MKind::Int, true},
                                           {"goods-barcode", MKind::String, false},
                                           {"goods-barcode-type", MKind::Int, true},
                                           {"goods-label", MKind::Int, true},
                                           {"goods-picture-filename", MKind::String, false},
                                           {"goods-second-picture-filename", MKind::String, false}},
                                          messageKeys);
    if (!violation.isEmpty())
        return violation;
    // These optional keys may be absent but not present and empty.
    for (const char* optional : {"goods-barcode", "goods-picture-filename", "goods-second-picture-filename"}) {
        const QString key = QString::fromLatin1(optional);
        if (aParams.contains(key) && aParams.value(key).toString().isEmpty())
            return QStringLiteral("empty \"%1\" is sent").arg(key);
    }
    return QString();
}

QString checkParams(const QString& aCommand, const QVariantMap& aParams)
{
    // Bare commands must carry no parameters, since an empty schema with nothing handled rejects
    // every key.
    static const QSet<QString> bare = {QStringLiteral("Link"), QStringLiteral("GetState"),
                                       QStringLiteral("BeginUpdate"), QStringLiteral("ClearGoodsAndGroups"),
                                       QStringLiteral("ResetPrinter"), QStringLiteral("EndUpdate")};
    if (bare.contains(aCommand))
        return checkSchema(aParams, {});
    if (aCommand == QLatin1String("SetDateTime")) {
        const QString violation = checkSchema(aParams, {{"date", MKind::String, true}, {"time", MKind::String, true}});
        if (!violation.isEmpty())
            return violation;
        // Only the digit layout is checked, not ranges, so 99-99-0000 passes.
        if (!matches(aParams.value(QStringLiteral("date")), "^\\d\\d-\\d\\d-\\d\\d\\d\\d$")
            || !matches(aParams.value(QStringLiteral("time")), "^\\d\\d:\\d\\d:\\d\\d$"))
            return QStringLiteral("date or time not in the forms dd-MM-yyyy and hh:mm:ss");
        return QString();
    }
    if (aCommand == QLatin1String("RebootScale") || aCommand == QLatin1String("TareWeight")) {
        const QString violation = checkSchema(aParams, {{"crypted-password", MKind::Bool, true},
                                                        {"password", MKind::String, true}});
        if (!violation.isEmpty())
            return violation;
        if (!aParams.value(QStringLiteral("crypted-password")).toBool())
            return QStringLiteral("\"crypted-password\" is not true");
        if (!matches(aParams.value(QStringLiteral("password")), "^[0-9a-f]{32}$"))
            return QStringLiteral("\"password\" is not an MD5 in lower-case hex");
        return QString();
    }
    if (aCommand == QLatin1String("AddFile") || aCommand == QLatin1String("PartDataSended"))
        return checkFilePart(aCommand, aParams);
    if (aCommand == QLatin1String("UpdateGroups"))
        return checkSchema(aParams, {{"group-no", MKind::Int, true},
                                     {"group-name", MKind::String, true},
                                     {"group-owner-group", MKind::Int, true},
                                     {"group-picture-filename", MKind::String, true},
                                     {"group-second-picture-filename", MKind::String, true}});
    if (aCommand == QLatin1String("UpdateGoods"))
        return checkGoods(aParams);
    if (aCommand == QLatin1String("AddLabel"))
        return checkSchema(aParams, {{"label-no", MKind::Int, true},
                                     {"label-filename-format", MKind::String, true},
                                     {"label-filename-map", MKind::String, true}});
    // Any command not listed above is a violation.
    return QStringLiteral("unknown command \"%1\"").arg(aCommand);
}

} // namespace

// Maps come out in QVariantMap key order with " : " and ", " separators, and an empty map is "{
// }". Doubles get six decimals, so 2.5 becomes 2.500000, and an invalid value becomes null. Types
// not listed are printed through toLongLong.
QByteArray smartWireForm(const QVariant& aValue)
{
    if (!aValue.isValid())
        return QByteArrayLiteral("null");
    switch (int(aValue.type())) {
    case QMetaType::QVariantMap: {
        const QVariantMap map = aValue.toMap();
        QByteArray text = "{ ";
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (it != map.cbegin())
                text += ", ";
            text += escapedString(it.key()) + " : " + smartWireForm(it.value());
        }
        return text + " }";
    }
    case QMetaType::QVariantList: {
        const QVariantList list = aValue.toList();
        QByteArray text = "[ ";
        for (int i = 0; i < list.size(); ++i)
            text += (i ? ", " : "") + smartWireForm(list.at(i));
        return text + " ]";
    }
    case QMetaType::QString:
        return escapedString(aValue.toString());
    case QMetaType::Double:
        return QByteArray::number(aValue.toDouble(), 'f', 6);
    case QMetaType::Bool:
        return aValue.toBool() ? "true" : "false";
    case QMetaType::ULongLong:
        return QByteArray::number(aValue.toULongLong());
    default:
        return QByteArray::number(aValue.toLongLong());
    }
}

MSmartRequestCheck checkSmartRequest(const QByteArray& aRequest, const MSmartRequestDefaults& aDefaults)
{
    MSmartRequestCheck check;
    bool ok = false;
    const QVariant parsed = jsonParse(QString::fromUtf8(aRequest), ok);
    // Anything but one object is a violation with command and id left empty.
    if (!ok || int(parsed.type()) != QMetaType::QVariantMap) {
        check.violation = QStringLiteral("not one JSON object");
        return check;
    }
    const QVariantMap request = parsed.toMap();
    // Command and id are read before the form check so the record carries them even when the form
    // is wrong.
    check.command = request.value(QStringLiteral("command")).toString();
    check.id = request.value(QStringLiteral("id")).toLongLong();
    // Compact input such as {"id":1} fails here because the re-rendered text has spaces.
    if (smartWireForm(parsed) != aRequest) {
        check.violation = QStringLiteral("not in the writer's exact form");
        return check;
    }
    // QVariantMap keys come sorted, so this demands exactly these three keys.
    if (request.keys() != QStringList{QStringLiteral("command"), QStringLiteral("data"), QStringLiteral("id")}) {
        check.violation = QStringLiteral("envelope keys are not exactly command, data, id");
        return check;
    }
    // The id must be int-typed and at least 1; a LongLong outside int range fails.
    if (!hasKind(request.value(QStringLiteral("id")), MKind::Int) || check.id < 1) {
        check.violation = QStringLiteral("\"id\" is not a positive int");
        return check;
    }
    if (!hasKind(request.value(QStringLiteral("command")), MKind::String)
        || int(request.value(QStringLiteral("data")).type()) != QMetaType::QVariantMap) {
        check.violation = QStringLiteral("\"command\" is not a string or \"data\" not an object");
        return check;
    }
    QVariantMap data = request.value(QStringLiteral("data")).toMap();
    // take removes the four default keys, so the remaining data holds only command parameters. A
    // missing key gives an invalid QVariant that fails hasKind.
    const QVariant application = data.take(QStringLiteral("application"));
    const QVariant version = data.take(QStringLiteral("version"));
    const QVariant versionBuild = data.take(QStringLiteral("version-build"));
    const QVariant compileDate = data.take(QStringLiteral("compile-date"));
    if (!hasKind(application, MKind::String) || application.toString() != aDefaults.application
        || !hasKind(version, MKind::String) || version.toString() != aDefaults.version
        || !hasKind(versionBuild, MKind::Int) || versionBuild.toLongLong() != aDefaults.versionBuild
        || !hasKind(compileDate, MKind::String) || compileDate.toString() != aDefaults.compileDate) {
        check.violation = QStringLiteral("default data missing or wrong");
        return check;
    }
    // params are set before checkParams, so even a parameter violation is recorded with its
    // parameters.
    check.params = data;
    check.violation = checkParams(check.command, data);
    return check;
}
