/*
 * Implements the component object's Native API entry points: the lifecycle calls (Init,
 * setMemManager, Done), the property and method queries that defer to namesTable, the locale calls
 * that reload the translation catalogue, and the helpers that hand text, errors and status lines
 * to the host. Init keeps the host connection that addError and setStatusLine need, and
 * setMemManager supplies the memory manager that every text handed to the host through hostCopy
 * depends on. Many entry points open an MCallFrame named for the operation. Done empties the
 * session map one entry at a time.
 */
#include "k7sensor1cdrivernative.h"

#include "buildconsts.h"
#include "componentnames.h"
#include "callframe.h"
#include "componentnumbers.h"
#include "componenttranslator.h"
#include "hosttext.h"
#include "hostvariant.h"
#include "log.h"
#include "namestable.h"

#include <QLocale>

#if defined(Q_OS_WIN)
#include <locale.h>
#endif

namespace {

QString localeLine(const char* aPrefix, const QLocale& aLocale)
{
    // The country's name followed by its QLocale::Country enum number in parentheses, after the
    // given prefix.
    return QLatin1String(aPrefix) + QLocale::countryToString(aLocale.country()) + QLatin1String(" (")
        + QString::number(static_cast<int>(aLocale.country())) + QLatin1Char(')');
}

} // namespace

K7Sensor1CDriverNative::K7Sensor1CDriverNative()
{
    MCallFrame frame(componentOperation("K7Sensor1CDriverNative"));
}

K7Sensor1CDriverNative::~K7Sensor1CDriverNative() = default;

// --- IInitDoneBase ---

bool K7Sensor1CDriverNative::Init(void* aConnection)
{
    MCallFrame frame(componentOperation("Init"));
    // The host passes its IAddInDefBase as void*; while this stays null, addError and
    // setStatusLine return without doing anything.
    connection = static_cast<IAddInDefBase*>(aConnection);
    // The system's locale chooses the catalogue; the host tells its own later through
    // SetLocale.
    loadTranslators("Init locale: ", QString());
    // SetLocale reads this mark through firstInit() and removes the loaded translators before
    // reloading only when firstInit() is false.
    MComponentTranslator::setFirstInitDone();
    // The catalogue is loaded even when the connection is null; only the result reports the
    // failure.
    return connection != nullptr;
}

bool K7Sensor1CDriverNative::setMemManager(void* aMemoryManager)
{
    MCallFrame frame(componentOperation("setMemManager"));
    // Without a memory manager hostCopy returns null, so RegisterExtensionAs fails, GetPropName
    // and GetMethodName return null, and setStringResult leaves the variant empty.
    memoryManager = static_cast<IMemoryManager*>(aMemoryManager);
    return memoryManager != nullptr;
}

long K7Sensor1CDriverNative::GetInfo()
{
    MCallFrame frame(componentOperation("GetInfo"));
    logInfo(QStringLiteral("Return: %1").arg(MBuildConsts::componentInfo));
    return MBuildConsts::componentInfo;
}

void K7Sensor1CDriverNative::Done()
{
    MCallFrame frame(componentOperation("Done"));
    // In ascending order of the id; each driver closes its connection as it goes, and no
    // session is left without its driver.
    while (!sessions.empty())
        sessions.erase(sessions.begin());
}

// --- ILanguageExtenderBase ---

bool K7Sensor1CDriverNative::RegisterExtensionAs(WCHAR_T** aExtensionName)
{
    MCallFrame frame(componentOperation("RegisterExtensionAs"));
    // A null out-pointer or a failed allocation makes registration fail without writing anything
    // to aExtensionName.
    if (!aExtensionName)
        return false;
    // The name goes into memory from the host's manager, so this fails if setMemManager has not
    // supplied one.
    WCHAR_T* name = hostCopy(QLatin1String(MComponentNames::extensionName));
    if (!name)
        return false;
    *aExtensionName = name;
    return true;
}

long K7Sensor1CDriverNative::GetNProps()
{
    logDebug(QStringLiteral("GetNProps() - %1").arg(namesTable.propCount()));
    return namesTable.propCount();
}

long K7Sensor1CDriverNative::FindProp(const WCHAR_T* aPropName)
{
    logDebug(QStringLiteral("FindProp"));
    return namesTable.findProp(aPropName);
}

const WCHAR_T* K7Sensor1CDriverNative::GetPropName(long aPropNum, long aPropAlias)
{
    MCallFrame frame(componentOperation("GetPropName"));
    const QString name = namesTable.propName(tableNumber(aPropNum), aliasNumber(aPropAlias));
    // An empty name is returned to the host as null, with no host memory taken.
    if (name.isEmpty())
        return nullptr;
    logDebug(QLatin1String("K7Sensor1CDriverNative::GetPropName() - #") + QString::number(aPropNum)
             + QLatin1String(" - ") + name);
    return hostCopy(name);
}

bool K7Sensor1CDriverNative::GetPropVal(const long, tVariant*)
{
    MCallFrame frame(componentOperation("GetPropVal"));
    // Properties are never read through this object: every number gives false.
    return false;
}

bool K7Sensor1CDriverNative::SetPropVal(const long, tVariant*)
{
    MCallFrame frame(componentOperation("SetPropVal"));
    // Likewise no property is ever written, whatever the number.
    return false;
}

bool K7Sensor1CDriverNative::IsPropReadable(const long aPropNum)
{
    logDebug(QStringLiteral("IsPropReadable"));
    return namesTable.propInfo(tableNumber(aPropNum)).readable;
}

bool K7Sensor1CDriverNative::IsPropWritable(const long aPropNum)
{
    logDebug(QStringLiteral("IsPropWritable"));
    return namesTable.propInfo(tableNumber(aPropNum)).writable;
}

long K7Sensor1CDriverNative::GetNMethods()
{
    logDebug(QStringLiteral("GetNMethods() - %1").arg(namesTable.methodCount()));
    return namesTable.methodCount();
}

long K7Sensor1CDriverNative::FindMethod(const WCHAR_T* aMethodName)
{
    logDebug(QStringLiteral("FindMethod(const WCHAR_T* wsMethodName)"));
    return namesTable.findMethod(aMethodName);
}

const WCHAR_T* K7Sensor1CDriverNative::GetMethodName(const long aMethodNum, const long aMethodAlias)
{
    MCallFrame frame(componentOperation("GetMethodName"));
    const QString name = namesTable.methodName(tableNumber(aMethodNum), aliasNumber(aMethodAlias));
    if (name.isEmpty()) {
        // An empty method name returns null and, unlike GetPropName, calls skipEnd on the frame
        // first.
        frame.skipEnd();
        return nullptr;
    }
    logDebug(QLatin1String("K7Sensor1CDriverNative::GetMethodName() - #") + QString::number(aMethodNum)
             + QLatin1String(" - ") + name + QLatin1String(" (lang: ") + QString::number(aMethodAlias)
             + QLatin1Char(')'));
    return hostCopy(name);
}

long K7Sensor1CDriverNative::GetNParams(const long aMethodNum)
{
    return namesTable.methodInfo(tableNumber(aMethodNum)).paramCount;
}

bool K7Sensor1CDriverNative::GetParamDefValue(const long aMethodNum, const long, tVariant* aParamDefValue)
{
    MCallFrame frame(componentOperation("GetParamDefValue"));
    logDebug(QString::number(aMethodNum) + QLatin1Char('-') + namesTable.methodName(tableNumber(aMethodNum), 0));
    // Every parameter of every method reports no default: the variant is emptied and false is
    // returned.
    if (aParamDefValue)
        HostVariant::setEmpty(aParamDefValue);
    return false;
}

bool K7Sensor1CDriverNative::HasRetVal(const long aMethodNum)
{
    return namesTable.methodInfo(tableNumber(aMethodNum)).hasRetVal;
}

bool K7Sensor1CDriverNative::CallAsProc(const long aMethodNum, tVariant*, const long)
{
    MCallFrame frame(componentOperation("CallAsProc"));
    logDebug(QString::number(aMethodNum) + QLatin1Char('-') + namesTable.methodName(tableNumber(aMethodNum), 0));
    // Only these four methods succeed as procedures, and here they do nothing beyond the log line;
    // aParams is not read, and any other number returns false.
    switch (aMethodNum) {
    case M1CMethod::GetVersion:
    case M1CMethod::GetDescription:
    case M1CMethod::GetLastError:
    case M1CMethod::DeviceTest:
        return true;
    default:
        return false;
    }
}

// --- LocaleBase, UserLanguageBase ---

void K7Sensor1CDriverNative::SetLocale(const WCHAR_T* aLocale)
{
    MCallFrame frame(componentOperation("SetLocale"));
#if defined(Q_OS_WIN)
    // On Windows the host's locale name is applied to the whole C runtime for every category.
    if (aLocale)
        _wsetlocale(LC_ALL, aLocale);
#endif
    // Elsewhere the C runtime's locale is left alone: switching it would change how the
    // whole host process formats and reads numbers. The name chooses the catalogue.
    if (!MComponentTranslator::firstInit())
        MComponentTranslator::remove();
    // The host's locale name, converted from host text, chooses the catalogue loaded next.
    loadTranslators("Set locale to: ", HostText::toQString(aLocale));
}

void K7Sensor1CDriverNative::SetUserInterfaceLanguageCode(const WCHAR_T* aLanguageCode)
{
    MCallFrame frame(componentOperation("SetUserInterfaceLanguageCode"));
    // The language code is only logged; it does not change the loaded catalogue.
    logInfo(QLatin1String("Set user interface language code to: ") + HostText::toQString(aLanguageCode));
}

// --- own ---

void K7Sensor1CDriverNative::loadTranslators(const char* aLogLine, const QString& aLocaleName)
{
    // Init passes an empty name here, SetLocale the host's name; the chosen locale is logged
    // before its catalogue is loaded.
    const QLocale locale = MComponentTranslator::catalogueLocale(aLocaleName);
    logInfo(localeLine(aLogLine, locale));
    MComponentTranslator::load(locale);
}

WCHAR_T* K7Sensor1CDriverNative::hostCopy(const QString& aText) const
{
    if (!memoryManager)
        return nullptr;
    // One unit more than the text for the terminating NUL: a 4-unit text such as "Open" asks for 5
    // units, that is 5 * sizeof(WCHAR_T) bytes.
    const unsigned long units = static_cast<unsigned long>(aText.size()) + 1;
    void* block = nullptr;
    // A refused allocation and a null block are treated alike: null is returned and nothing is
    // allocated for the caller.
    if (!memoryManager->AllocMemory(&block, units * sizeof(WCHAR_T)) || !block)
        return nullptr;
    WCHAR_T* text = static_cast<WCHAR_T*>(block);
    HostText::copyTo(text, aText);
    return text;
}

void K7Sensor1CDriverNative::addError(unsigned short aCode, const QString& aSource, const QString& aDescription,
                                      int aSCode)
{
    MCallFrame frame(componentOperation("addError"));
    // Without a connection the error is neither logged nor reported.
    if (!connection)
        return;
    WCHAR_T* source = nullptr;
    WCHAR_T* description = nullptr;
    // These buffers are the component's own, freed with delete[] once AddError returns, unlike the
    // host-memory copies made by hostCopy.
    copyToWCharBuffer(&source, aSource);
    copyToWCharBuffer(&description, aDescription);
    logError(aSource);
    logError(aDescription);
    connection->AddError(aCode, source, description, aSCode);
    delete[] source;
    delete[] description;
}

void K7Sensor1CDriverNative::setStatusLine(const QString& aText)
{
    MCallFrame frame(componentOperation("setStatusLine"));
    if (!connection)
        return;
    WCHAR_T* text = nullptr;
    // As in addError, the buffer is freed with delete[] right after the host call returns.
    copyToWCharBuffer(&text, aText);
    connection->SetStatusLine(text);
    delete[] text;
}

bool K7Sensor1CDriverNative::setStringResult(tVariant* aVariant, const QString& aText)
{
    // A null variant counts as success with nothing written.
    if (!aVariant)
        return true;
    WCHAR_T* text = hostCopy(aText);
    if (!text) {
        // Without host memory nothing is handed over: an empty value, never a length
        // without a text.
        HostVariant::setEmpty(aVariant);
        return true;
    }
    // wstrLen is the text's length in UTF-16 units, without the terminating NUL.
    aVariant->pwstrVal = text;
    aVariant->wstrLen = static_cast<uint32_t>(aText.size());
    aVariant->vt = VTYPE_PWSTR;
    // The result is true on every path, even when the variant was left empty.
    return true;
}
