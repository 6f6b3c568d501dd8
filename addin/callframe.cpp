/*
 * Writes paired debug lines around an operation: MCallFrame logs "--> Begin name." when made and,
 * unless skipEnd was called, "<-- End name." when destroyed.
 */
#include "callframe.h"

#include "componentnames.h"
#include "log.h"

void logBegin(const QString& aName)
{
    logDebug(QLatin1String("--> Begin ") + aName + QLatin1Char('.'));
}

void logEnd(const QString& aName)
{
    logDebug(QLatin1String("<-- End ") + aName + QLatin1Char('.'));
}

MCallFrame::MCallFrame(QString aName)
    : name(std::move(aName))
{
    logBegin(name);
}

MCallFrame::~MCallFrame()
{
    if (endLine)
        logEnd(name);
}

QString componentOperation(const char* aOperation)
{
    return QLatin1String(MComponentNames::className) + QLatin1String("::") + QLatin1String(aOperation);
}
