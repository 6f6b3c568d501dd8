// The four functions the host looks up by name when it loads the library.
#include "buildconsts.h"
#include "callframe.h"
#include "classnameholder.h"
#include "hosttext.h"
#include "k7sensor1cdrivernative.h"
#include "log.h"

// C linkage and default visibility let the host find these functions by their plain names.
#define K7_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

QString pointerText(const void* aPointer)
{
    return QString::number(reinterpret_cast<quintptr>(aPointer), 16);
}

// Returned to the host unchanged, whatever capabilities it announces.
constexpr int platformCapabilities = 3;

} // namespace

K7_EXPORT const WCHAR_T* GetClassNames()
{
    MCallFrame frame(QStringLiteral("GetClassNames"));
    logDebug(QLatin1String("GetClassNames(). Return: <") + classNameHolder.name + QLatin1Char('>'));
    return classNameHolder.wideName;
}

K7_EXPORT long GetClassObject(const WCHAR_T* aClassName, IComponentBase** aObject)
{
    MCallFrame frame(QStringLiteral("GetClassObject"));
    const QString name = HostText::toQString(aClassName);
    logDebug(QLatin1String("GetClassObject() <") + name + QLatin1String("> [0x")
             + pointerText(aObject ? *aObject : nullptr) + QLatin1Char(']'));
    // Only the exact class name held by classNameHolder is created; any other name returns 0.
    if (name != classNameHolder.name) {
        logError(QStringLiteral("\tError: Class not found."));
        return 0;
    }
    // The slot must be given and still null, so an object already placed there is never
    // overwritten.
    if (!aObject || *aObject) {
        logDebug(QStringLiteral("\tError: Unknown error."));
        return 0;
    }
    IComponentBase* object = new K7Sensor1CDriverNative();
    *aObject = object;
    logDebug(QLatin1String("\tSuccess. Return: <0x") + pointerText(object) + QLatin1Char('>'));
    // A nonzero result tells the host that an object was made.
    return static_cast<long>(reinterpret_cast<intptr_t>(object));
}

K7_EXPORT long DestroyObject(IComponentBase** aObject)
{
    MCallFrame frame(QStringLiteral("DestroyObject"));
    logDebug(QLatin1String("Destroy object: 0x") + pointerText(aObject ? *aObject : nullptr) + QLatin1Char('.'));
    // A missing slot or an empty one returns -1; success returns 0.
    if (!aObject || !*aObject) {
        logDebug(QStringLiteral("Error destroy object."));
        return -1;
    }
    // Deleted through its IComponentBase pointer; any sessions still filed go with the object.
    delete *aObject;
    *aObject = nullptr;
    logDebug(QStringLiteral("Success destroy object."));
    return 0;
}

K7_EXPORT int SetPlatformCapabilities(const int aCapabilities)
{
    MCallFrame frame(QStringLiteral("SetPlatformCapabilities"));
    logDebug(QStringLiteral("SetPlatformCapabilities() <%1>. Return <%2>").arg(aCapabilities).arg(platformCapabilities));
    return platformCapabilities;
}
