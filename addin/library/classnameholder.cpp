/*
 * Holds the library's class name as a QString and as a heap-allocated NUL-terminated host-text
 * copy that the destructor frees.
 */
#include "classnameholder.h"

#include "hosttext.h"
#include "log.h"

MClassNameHolder::MClassNameHolder(const QString& aName)
    : name(aName)
{
    if (!name.isEmpty()) {
        wideName = new WCHAR_T[static_cast<size_t>(name.size()) + 1];
        HostText::copyTo(wideName, name);
    }
}

MClassNameHolder::~MClassNameHolder()
{
    logInfo(QStringLiteral("~MClassNameHolder()"));
    delete[] wideName;
    wideName = nullptr;
}
