#pragma once
// The "--> Begin" and "<-- End" debug lines around a component operation or an export.

#include <QString>

void logBegin(const QString& aName);
void logEnd(const QString& aName);

// Writes the Begin line when made and the End line when it goes out of scope, unless
// skipEnd() was called for a return that has no End line.
class MCallFrame
{
public:
    explicit MCallFrame(QString aName);
    ~MCallFrame();
    MCallFrame(const MCallFrame&) = delete;
    MCallFrame& operator=(const MCallFrame&) = delete;

    void skipEnd() { endLine = false; }

private:
    const QString name;
    bool endLine = true;
};

// "K7Sensor1CDriverNative::" followed by aOperation.
QString componentOperation(const char* aOperation);
