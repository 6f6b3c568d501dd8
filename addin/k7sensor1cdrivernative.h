#pragma once
// The component object that the 1C host creates through GetClassObject and drives
// through the four interfaces of the Native API.

#include "groupdata.h"
#include "hostinterfaces.h"
#include "scalesession.h"

#include <QList>
#include <QString>

#include <map>

// IComponentBase must stay the first and only polymorphic base: the host finds the four
// interface tables at the start of the object.
class K7Sensor1CDriverNative final : public IComponentBase
{
public:
    K7Sensor1CDriverNative();
    ~K7Sensor1CDriverNative() override;

    // IInitDoneBase
    bool ADDIN_API Init(void* aConnection) override;
    bool ADDIN_API setMemManager(void* aMemoryManager) override;
    long ADDIN_API GetInfo() override;
    void ADDIN_API Done() override;

    // ILanguageExtenderBase
    bool ADDIN_API RegisterExtensionAs(WCHAR_T** aExtensionName) override;
    long ADDIN_API GetNProps() override;
    long ADDIN_API FindProp(const WCHAR_T* aPropName) override;
    const WCHAR_T* ADDIN_API GetPropName(long aPropNum, long aPropAlias) override;
    bool ADDIN_API GetPropVal(const long aPropNum, tVariant* aPropVal) override;
    bool ADDIN_API SetPropVal(const long aPropNum, tVariant* aPropVal) override;
    bool ADDIN_API IsPropReadable(const long aPropNum) override;
    bool ADDIN_API IsPropWritable(const long aPropNum) override;
    long ADDIN_API GetNMethods() override;
    long ADDIN_API FindMethod(const WCHAR_T* aMethodName) override;
    const WCHAR_T* ADDIN_API GetMethodName(const long aMethodNum, const long aMethodAlias) override;
    long ADDIN_API GetNParams(const long aMethodNum) override;
    bool ADDIN_API GetParamDefValue(const long aMethodNum, const long aParamNum, tVariant* aParamDefValue) override;
    bool ADDIN_API HasRetVal(const long aMethodNum) override;
    bool ADDIN_API CallAsProc(const long aMethodNum, tVariant* aParams, const long aParamsCount) override;
    bool ADDIN_API CallAsFunc(const long aMethodNum, tVariant* aRetValue, tVariant* aParams, const long aParamsCount) override;

    // LocaleBase
    void ADDIN_API SetLocale(const WCHAR_T* aLocale) override;

    // UserLanguageBase
    void ADDIN_API SetUserInterfaceLanguageCode(const WCHAR_T* aLanguageCode) override;

    // The code of every error the component reports to 1C; the scode tells the kind.
    static constexpr unsigned short errorReportCode = 1003;

    // Towards the host: an error report (only with a connection), a status-line text
    // (only with a connection) and a text placed in host memory (only with a memory
    // manager; otherwise the variant is left empty, never a length without a text).
    void addError(unsigned short aCode, const QString& aSource, const QString& aDescription, int aSCode);
    void setStatusLine(const QString& aText);
    bool setStringResult(tVariant* aVariant, const QString& aText);

    // The scale operations behind Open, Close, ClearGoods, DeviceTest, UploadGoods,
    // UploadProductImages and the action "RebootScale".
    bool openScale(QString& aId);
    bool closeScale(const QString& aId);
    bool clearGoodsInScale(const QString& aId);
    bool rebootScale(const QString& aId);
    bool testScale(QString& aDescription);
    bool uploadGoodsToScale(const QString& aId, const QString& aGoods, const QString& aState);
    bool uploadProductImagesToScale(const QString& aId, const QString& aImages, const QString& aState);

private:
    // The filed session of aId, or null; a lookup never files anything.
    MScaleSession* findSession(const QString& aId);
    // findSession for a command on the scale, with its log line either way.
    MScaleSession* findSessionForCommand(const QString& aId);
    // The send step of the last UploadGoods call: drives the session's driver for its
    // model and empties the session's goods, whatever the outcome.
    bool sendGoodsToScale(MScaleSession& aSession, const QList<MGroupData>& aGroups);
    bool sendGoodsToSmartScale(MScaleSession& aSession, const QList<MGroupData>& aGroups);
    bool sendGoodsToLSScale(MScaleSession& aSession);
    bool sendGoodsToLSM3Scale(MScaleSession& aSession);
    // Logs a failed step of the goods sending with aDriver's error text (as an error or
    // as information) and reports aDescription, filled with that text, to 1C.
    void reportGoodsStepError(MScaleBaseDriver& aDriver, const char* aDescription, bool aAsError);

    // A copy of aText in host memory, or null without a memory manager or memory.
    WCHAR_T* hostCopy(const QString& aText) const;
    void loadTranslators(const char* aLogLine, const QString& aLocaleName);

    IAddInDefBase* connection = nullptr;
    IMemoryManager* memoryManager = nullptr;
    // Open scales by session id, compared exactly. Each filed session owns its driver;
    // sessions still filed when the object goes (no Done came) take their drivers along.
    std::map<QString, MScaleSession> sessions;
};
