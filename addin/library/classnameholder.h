#pragma once
// The one class name the library offers, kept as a QString for comparisons and as host
// text that GetClassNames hands over as it stands.

#include "hosttypes.h"

#include <QString>

class MClassNameHolder
{
public:
    explicit MClassNameHolder(const QString& aName);
    ~MClassNameHolder();
    MClassNameHolder(const MClassNameHolder&) = delete;
    MClassNameHolder& operator=(const MClassNameHolder&) = delete;

    const QString name;
    // NUL-terminated copy of name; null when name is empty.
    WCHAR_T* wideName = nullptr;
};

// Lives from before the library's attach until after its detach.
extern MClassNameHolder classNameHolder;
