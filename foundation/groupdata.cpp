/*
 * Resets a group to number 0, no parent (-1), empty texts.
 */
#include "groupdata.h"

MGroupData::MGroupData()
{
    reset();
}

void MGroupData::reset()
{
    number = 0;
    ownerGroup = -1;
    name.clear();
    pictureFileName.clear();
    secondPictureFileName.clear();
}
