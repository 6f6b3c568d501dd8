#pragma once
// One label template of a smart-scale upload: its number and the names (without folder)
// of its format and map files.

#include <QString>

class MLabelFiles
{
public:
    MLabelFiles() = default;
    MLabelFiles(const MLabelFiles& aOther) = default;
    MLabelFiles& operator=(const MLabelFiles& aOther) = default;

    int labelNumber = 0;
    QString fileNameFormat;
    QString fileNameMap;
};
