#pragma once
// What the library does when the host loads it (attach) and unloads it (detach). One
// object of this class exists: it is built when the library is loaded, after the
// settings, the log and the class-name holder, and destroyed before them.

#include <QString>

class MLibraryState
{
public:
    MLibraryState();  // attach
    ~MLibraryState(); // detach
    MLibraryState(const MLibraryState&) = delete;
    MLibraryState& operator=(const MLibraryState&) = delete;

    // The full file name of this library as the loader found it.
    static QString ownFileName();
    // The start banner written to the log at attach.
    static QString banner(const QString& aLibraryFile, const QString& aHostPath);
};
