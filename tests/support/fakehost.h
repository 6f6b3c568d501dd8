/*
 * Stands in for the two interfaces the component gets from its host. FakeMemory hands out malloc'd
 * blocks and frees, when it is destroyed, whatever the component never gave back. FakeConnection
 * turns each host text into a QString so that a test can read the reports after its calls. Every
 * other connection method answers false or 0, or does nothing.
 */
#pragma once
// A fake 1C host for tests that drive the component directly: a memory manager that
// tracks its blocks (and can refuse them) and a connection that records every error
// report and status line.

#include "hostinterfaces.h"
#include "hosttext.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <cstring>
#include <set>

class FakeMemory : public IMemoryManager
{
public:
    // When set, AllocMemory fails without touching aBlock, so a test can drive the component's
    // path for a host that has no memory to give.
    bool refuse = false;
    std::set<void*> blocks;
    ~FakeMemory() override
    {
        for (void* block : blocks)
            std::free(block);
    }
    bool AllocMemory(void** aBlock, unsigned long aSize) override
    {
        if (refuse)
            return false;
        *aBlock = std::malloc(aSize);
        // Filled before it is handed out, so a block the component reads before writing does not
        // look zeroed.
        std::memset(*aBlock, 0x5A, aSize);
        blocks.insert(*aBlock);
        return true;
    }
    // Erasing the block from the set first keeps the destructor from freeing it a second time.
    void FreeMemory(void** aBlock) override
    {
        blocks.erase(*aBlock);
        std::free(*aBlock);
        *aBlock = nullptr;
    }
};

class FakeConnection : public IAddInDefBase
{
public:
    struct Report
    {
        unsigned short code;
        QString source;
        QString description;
        long scode;
    };
    QList<Report> errors;
    QStringList statusLines;
    bool AddError(unsigned short aCode, const WCHAR_T* aSource, const WCHAR_T* aDescription, long aSCode) override
    {
        errors.append({aCode, HostText::toQString(aSource), HostText::toQString(aDescription), aSCode});
        return true;
    }
    bool Read(WCHAR_T*, tVariant*, long*, WCHAR_T**) override { return false; }
    bool Write(WCHAR_T*, tVariant*) override { return false; }
    bool RegisterProfileAs(WCHAR_T*) override { return false; }
    bool SetEventBufferDepth(long) override { return false; }
    long GetEventBufferDepth() override { return 0; }
    bool ExternalEvent(WCHAR_T*, WCHAR_T*, WCHAR_T*) override { return false; }
    void CleanEventBuffer() override {}
    bool SetStatusLine(WCHAR_T* aText) override
    {
        statusLines.append(HostText::toQString(aText));
        return true;
    }
    void ResetStatusLine() override {}
};
