#pragma once
// The one place that knows which driver serves which scale model, on which port, and
// how the component names that driver in its log lines and reports.

#include "scalebasedriver.h"

#include <QString>

#include <memory>

namespace MScaleDrivers {

enum MScaleModel { SmartScale = 0, LS215 = 1, LS215M3 = 2 };

bool isKnownModel(int aModel);

// A new driver for aModel with its port set: the smart scale's is aScalePort, the
// Aclas scales' their fixed ports. Null for a model no driver serves.
std::unique_ptr<MScaleBaseDriver> create(int aModel, int aScalePort);

// "LS515", "LS215", "LS215 M3" (empty for an unknown model).
QString modelName(int aModel);

// "Error load Aclas <model> internal driver." as reported to 1C (untranslated source).
QByteArray loadErrorText(int aModel);

} // namespace MScaleDrivers
