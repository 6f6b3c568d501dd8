/*
 * Opens an add-in shared library with dlopen and looks up its four exports into the public
 * function pointers. load drops any library already held before it opens a new one, and unloads
 * again when an export is missing, so a failed load leaves nothing half resolved. unload clears
 * the handle and all four pointers together.
 */
#include "addinlibrary.h"

#include <dlfcn.h>

namespace {

template <typename Fn>
bool resolve(void* aHandle, const char* aName, Fn& aFunction, std::string& aError)
{
    // Clears any earlier error, so the text read after a failed dlsym belongs to this lookup.
    dlerror();
    void* symbol = dlsym(aHandle, aName);
    if (!symbol) {
        const char* reason = dlerror();
        aError = std::string("missing export ") + aName + (reason ? std::string(": ") + reason : std::string());
        return false;
    }
    aFunction = reinterpret_cast<Fn>(symbol);
    return true;
}

} // namespace

AddinLibrary::~AddinLibrary()
{
    unload();
}

bool AddinLibrary::load(const std::string& aPath, std::string& aError)
{
    unload();
    handle = dlopen(aPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        aError = reason ? reason : "dlopen failed";
        return false;
    }
    if (!resolve(handle, "GetClassNames", getClassNames, aError)
        || !resolve(handle, "GetClassObject", getClassObject, aError)
        || !resolve(handle, "DestroyObject", destroyObject, aError)
        || !resolve(handle, "SetPlatformCapabilities", setPlatformCapabilities, aError)) {
        unload();
        return false;
    }
    return true;
}

void AddinLibrary::unload()
{
    if (handle)
        dlclose(handle);
    handle = nullptr;
    getClassNames = nullptr;
    getClassObject = nullptr;
    destroyObject = nullptr;
    setPlatformCapabilities = nullptr;
}
