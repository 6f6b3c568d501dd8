#pragma once
// A loaded add-in library and its four entry points.

#include "hostinterfaces.h"

#include <string>

class AddinLibrary
{
public:
    using GetClassNamesFn = const WCHAR_T* (*)();
    using GetClassObjectFn = long (*)(const WCHAR_T*, IComponentBase**);
    using DestroyObjectFn = long (*)(IComponentBase**);
    using SetPlatformCapabilitiesFn = int (*)(int);

    AddinLibrary() = default;
    ~AddinLibrary();
    AddinLibrary(const AddinLibrary&) = delete;
    AddinLibrary& operator=(const AddinLibrary&) = delete;

    // Loads aPath and looks up the four exports; on failure aError says why and nothing
    // stays loaded.
    bool load(const std::string& aPath, std::string& aError);
    // dlclose; the library's unload handling runs here.
    void unload();
    bool isLoaded() const { return handle != nullptr; }

    GetClassNamesFn getClassNames = nullptr;
    GetClassObjectFn getClassObject = nullptr;
    DestroyObjectFn destroyObject = nullptr;
    SetPlatformCapabilitiesFn setPlatformCapabilities = nullptr;

private:
    void* handle = nullptr;
};
