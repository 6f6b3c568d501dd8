#pragma once
// Drives the component of a loaded library as 1C does and prints what happens.

#include "addinlibrary.h"
#include "commandline.h"
#include "hostconnection.h"
#include "hostmemory.h"

#include <map>
#include <string>

class ComponentDriver
{
public:
    ComponentDriver(AddinLibrary& aLibrary, const HostOptions& aOptions);
    ~ComponentDriver();

    void run(const HostCommand& aCommand);
    // Done and DestroyObject for every object still alive, then frees what the
    // component left in host memory.
    void finish();
    // A call answered false, an upload could not be made or the component could not be
    // created: what --strict turns into the exit code.
    bool anyFailure() const { return failure; }

private:
    static constexpr int slotCount = 10;

    // The component in slot 0, made and set up on first use; null when that failed.
    IComponentBase* component();
    void setUp(IComponentBase* aObject);
    long methodNumber(const std::string& aToken);
    // CallAsFunc as the host makes it; aUntouched tells whether the result was left as given.
    bool callFunction(IComponentBase* aObject, long aNumber, tVariant* aParams, long aCount, tVariant& aResult,
                      bool& aUntouched);

    void describe();
    void find(const std::string& aName);
    void call(const HostCommand& aCommand);
    // upload-goods and upload-images: the file's records in batches, as 1C sends them.
    void upload(const HostCommand& aCommand);
    void callProc(const std::string& aMethod);
    void setParameter(const std::string& aAssignment);
    void defaultValue(const std::string& aMethod, const std::string& aParam);
    void methodName(const std::string& aNumber, const std::string& aAlias);
    void propName(const std::string& aNumber, const std::string& aAlias);
    void done();
    void classObject(const std::string& aName, const std::string& aSlot);
    void destroyObject(const std::string& aSlot);

    // A text handed over by the component, read and freed as the host does.
    std::u16string takeText(const WCHAR_T* aText);
    // The JSON form of a variant (texts from host memory are checked and freed).
    std::string valueJson(tVariant& aValue, bool aFree);
    // The text of a PWSTR variant, read no further than its host memory block.
    std::u16string variantText(const tVariant& aValue) const;
    int objectId(IComponentBase* aObject);
    int slotNumber(const std::string& aSlot) const;

    AddinLibrary& library;
    const HostOptions& options;
    HostMemory memory;
    HostConnection connection;
    IComponentBase* objectSlots[slotCount] = {};
    bool componentReady = false;
    std::map<IComponentBase*, int> objectIds;
    int nextObjectId = 1;
    // What the last Open left in its first parameter; the argument "session" passes it.
    std::u16string sessionId;
    bool failure = false;
};
