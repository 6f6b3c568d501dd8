#pragma once
// One opened scale as 1C sees it: the driver that talks to it, what 1C has sent for it
// in calls before the last one, and the settings as they were when it was opened.

#include "imagetable.h"
#include "labeldata.h"
#include "linkgroups.h"
#include "scalebasedriver.h"

#include <QList>
#include <QString>

#include <memory>

// The session filed in the component's map owns its driver: a session is moved, never
// copied, so exactly one record can delete the driver.
class MScaleSession
{
public:
    MScaleSession() = default;
    MScaleSession(MScaleSession&&) = default;
    MScaleSession& operator=(MScaleSession&&) = default;
    MScaleSession(const MScaleSession&) = delete;
    MScaleSession& operator=(const MScaleSession&) = delete;

    QString id;
    int model = -1;
    std::unique_ptr<MScaleBaseDriver> driver;
    QList<MLabelData> goods;        // gathered by UploadGoods calls, sent with the last one
    MLinkGroups linkGroups;         // the link file's groups of those goods
    QList<MProductImage> images;

    // Taken from the settings at Open; a later SetParameter does not reach this session.
    bool enableSendImagesToScale = false;
    QString imagesLocalPath;
    int defaultDep = 21;
    QString defaultBarCode;
    int defaultBarCodeStruct = 7;
    int defaultLabel = 1;
    QString defaultLabelFormat;
    QString defaultLabelMap;
};
