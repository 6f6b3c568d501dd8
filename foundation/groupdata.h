#pragma once
// One goods group of a smart-scale upload.

#include <QString>

class MGroupData
{
public:
    MGroupData();
    MGroupData(const MGroupData& aOther) = default;
    MGroupData& operator=(const MGroupData& aOther) = default;

    void reset();

    int number = 0;
    int ownerGroup = -1;   // the parent group; -1 for none
    QString name;
    QString pictureFileName;
    QString secondPictureFileName;
};
