#pragma once
// The smart scale's goods groups as the goods-to-group link file makes them. Pure apart
// from the log lines it hands to aLog.

#include "groupdata.h"
#include "importwork.h"
#include "labeldata.h"

#include <QList>
#include <QMap>

#include <functional>

// For each link entry, in ascending order of its PLU key, whose PLU a goods item carries:
// the first such item (in list order) moves into the entry's owner group, and an entry
// with a group name makes or updates the group of that number (a later key renames it
// and replaces each picture it names). Runs on every call of a multi-call upload, so it
// costs time linear in the goods and the entries that match them.
QList<MGroupData> buildLinkGroups(QList<MLabelData>& aGoods, const QMap<int, MGroupLink>& aLinks,
                                  const std::function<void(const QString&)>& aLog);
