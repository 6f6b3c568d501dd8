// The driver methods that 1C calls through CallAsFunc.
#include "k7sensor1cdrivernative.h"

#include "buildconsts.h"
#include "callframe.h"
#include "componentnumbers.h"
#include "driverdocuments.h"
#include "hostvariant.h"
#include "log.h"
#include "namestable.h"
#include "paths.h"
#include "settings.h"

namespace {

// The parameters of one call as the host passed them. The host declares as many as the
// names table says, but nothing is read or written beyond what it actually passed: a
// missing parameter reads as an empty text and receives no answer.
class MCallParams
{
public:
    // A null array or a count of zero or below leaves count at 0, so has() is false and at() is
    // null for every index; aCount 3 with a null aParams gives size 0.
    MCallParams(tVariant* aParams, long aCount)
        : params(aCount > 0 ? aParams : nullptr)
        , count(aParams && aCount > 0 ? aCount : 0)
    {
    }

    long size() const { return count; }
    bool has(long aIndex) const { return aIndex >= 0 && aIndex < count; }
    tVariant* at(long aIndex) const { return has(aIndex) ? &params[aIndex] : nullptr; }
    QString text(long aIndex) const { return HostVariant::toText(at(aIndex)); }

private:
    tVariant* const params;
    const long count;
};

QString boolText(bool aValue)
{
    return aValue ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// Picks the method by tableNumber(aMethodNum) and answers through aRetValue and through the
// parameters by position. Returns true for every number, known or not, so the operation's own
// outcome travels in aRetValue and the parameters.
bool K7Sensor1CDriverNative::CallAsFunc(const long aMethodNum, tVariant* aRetValue, tVariant* aParams,
                                        const long aParamsCount)
{
    const QString frameName = componentOperation("CallAsFunc");
    // Made before any branch so that its destructor writes the End line after whichever case ran.
    MCallFrame frame(frameName);
    const MCallParams params(aParams, aParamsCount);
    // n stays the raw host count even when aParams is null, where params sees 0: the branches
    // choose their layout by n, while every read and write goes through params.
    const long n = aParamsCount;
    const QString nText = QString::number(n);
    logDebug(QString::number(aMethodNum) + QLatin1Char('-') + namesTable.methodName(tableNumber(aMethodNum), 0)
             + QLatin1String(" (Params count ") + nText + QLatin1Char(')'));

    const auto setBoolResult = [aRetValue](bool aValue) {
        if (aRetValue)
            HostVariant::setBool(aRetValue, aValue);
    };

    switch (tableNumber(aMethodNum)) {
    case M1CMethod::GetVersion: {
        const QString version = MDriverDocuments::versionText();
        logDebug(QLatin1String("eGetVersion: ") + version);
        setStringResult(aRetValue, version);
        break;
    }
    case M1CMethod::GetDescription: {
        // Three layouts by count: exactly 1, or 100 and more, take the description document in
        // parameter 0; 7 to 99 take seven separate fields; 9 and more also get the log flag and
        // log path in parameters 7 and 8. So n = 100 fills 0, 7 and 8, while n = 2 to 6 gets only
        // the true result.
        if (n == 1 || n >= 100) {
            const QString document = MDriverDocuments::descriptionDocument(driverSettings.enableLog,
                                                                           MDriverDocuments::logFolderForUsers());
            logDebug(QLatin1String("Description: ") + document);
            setStringResult(params.at(0), document);
        }
        if (n >= 7 && n <= 99) {
            setStringResult(params.at(0), MDriverDocuments::driverName());
            setStringResult(params.at(1), MDriverDocuments::driverDescription());
            setStringResult(params.at(2), MDriverDocuments::equipmentType());
            if (tVariant* revision = params.at(3))
                HostVariant::setHResult(revision, MBuildConsts::interfaceRevision);
            if (tVariant* integration = params.at(4))
                HostVariant::setBool(integration, true);
            if (tVariant* mainDriver = params.at(5))
                HostVariant::setBool(mainDriver, true);
            setStringResult(params.at(6), MDriverDocuments::documentationAddress());
        }
        if (n >= 9) {
            if (tVariant* logEnabled = params.at(7))
                HostVariant::setBool(logEnabled, driverSettings.enableLog);
            setStringResult(params.at(8), componentLogPath);
        }
        setBoolResult(true);
        break;
    }
    case M1CMethod::GetParameters:
        logDebug(QLatin1String("eGetParameters: ") + nText);
        if (n >= 1)
            setStringResult(params.at(0), MDriverDocuments::parametersDocument());
        setBoolResult(true);
        break;
    // Both the name in parameter 0 and the value in parameter 1 must have been passed; otherwise
    // the settings stay as they were.
    case M1CMethod::SetParameter:
        logDebug(QLatin1String("eSetParameter: params no = ") + nText);
        if (params.has(1))
            setSettingValue(&driverSettings, params.text(0), params.at(1));
        break;
    // openScale puts a fresh UUID into id even when it fails, so parameter 0 receives an id either
    // way and the Boolean result tells whether a session under it exists.
    case M1CMethod::Open: {
        logDebug(QLatin1String("eOpen: ") + nText);
        QString id;
        const bool opened = openScale(id);
        logInfo(QLatin1String("Scale open. Result: ") + boolText(opened) + QLatin1String(". ID: ") + id
                + QLatin1Char('.'));
        setBoolResult(opened);
        setStringResult(params.at(0), id);
        break;
    }
    // An id not in the session list makes closeScale log an error and return false.
    case M1CMethod::Close: {
        const QString id = params.text(0);
        logDebug(QLatin1String("eClose: ") + nText + QLatin1String(". Device ID: ") + id + QLatin1Char('.'));
        setBoolResult(closeScale(id));
        break;
    }
    case M1CMethod::GetLastError:
        if (aRetValue)
            HostVariant::setInt(aRetValue, 0);
        setStringResult(params.at(0), QStringLiteral("No error"));
        break;
    // testScale overwrites description on each of its paths, with the scale's info, the driver's
    // error text or the load or model error, so the status line shows the test's own outcome; the
    // parameters are written only when at least two were passed.
    case M1CMethod::DeviceTest: {
        QString description = MDriverDocuments::testSuccessText();
        const bool passed = testScale(description);
        setBoolResult(passed);
        if (n >= 2) {
            setStringResult(params.at(0), description);
            setStringResult(params.at(1), QString());
        }
        setStatusLine(description);
        break;
    }
    case M1CMethod::GetAdditionalActions:
        logDebug(QLatin1String("eGetAdditionalActions: ") + nText);
        setStringResult(params.at(0), QString());
        setBoolResult(true);
        break;
    // Names match exactly and case-sensitively; ShowLog only writes its Begin and End lines and
    // reports true, and any other unknown name reports false.
    case M1CMethod::DoAdditionalAction: {
        const QString action = params.text(0);
        logDebug(QLatin1String("eDoAdditionalAction: ") + nText);
        logDebug(QLatin1String("Action name = ") + action + QLatin1String(". Scale ID: ."));
        bool done = false;
        if (action == QLatin1String("ShowLog")) {
            MCallFrame showLog(componentOperation("showLog"));
            done = true;
        } else if (action == QLatin1String("RebootScale")) {
            done = rebootScale(QString());
        }
        setBoolResult(done);
        break;
    }
    case M1CMethod::ClearGoods: {
        const QString id = params.text(0);
        logDebug(QLatin1String("eClearGoods: ") + nText + QLatin1String(". Device ID: ") + id + QLatin1Char('.'));
        setBoolResult(clearGoodsInScale(id));
        break;
    }
    // Parameters are id, goods table and state; only the state "last" sends the collected goods to
    // the scale, any other state only adds this table to the session's collection.
    case M1CMethod::UploadGoods: {
        const QString id = params.text(0);
        const QString state = params.text(2);
        logDebug(QLatin1String("eUploadGoods: ") + nText + QLatin1String(". Device ID: ") + id
                 + QLatin1String(". State: ") + state);
        setBoolResult(uploadGoodsToScale(id, params.text(1), state));
        break;
    }
    // The same number GetDescription puts in parameter 3.
    case M1CMethod::GetInterfaceRevision:
        logDebug(QStringLiteral("eGetInterfaceRevision: %1").arg(MBuildConsts::interfaceRevision));
        if (aRetValue)
            HostVariant::setInt(aRetValue, MBuildConsts::interfaceRevision);
        break;
    // Same parameter order as UploadGoods; the images are checked and logged, not sent, so true
    // means a known session with a driver and a readable table.
    case M1CMethod::UploadProductImages: {
        const QString id = params.text(0);
        const QString state = params.text(2);
        logDebug(QLatin1String("eUploadProductImages: ") + nText + QLatin1String(". Device ID: ") + id
                 + QLatin1String(". State: ") + state);
        setBoolResult(uploadProductImagesToScale(id, params.text(1), state));
        break;
    }
    default:
        logError(QLatin1String("Unknown: ") + nText);
        break;
    }
    return true;
}
