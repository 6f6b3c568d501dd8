#pragma once
// Splits a table as 1C writes it (<Table><Record .../>...</Table>) into batches of
// records, the way 1C's equipment library hands a large catalogue to a driver.
//
// The records are cut out of the text as they stand, without an XML library: the
// driver must receive exactly the bytes of the file, attribute quoting and entities
// included.

#include <cstddef>
#include <string>
#include <vector>

namespace TableSplitter {

// Every Record element that is a direct child of the document element "Table", each as
// its exact text from "<Record" to its "/>" or "</Record>". False with aProblem when
// the text is no such table (unbalanced tags, an unfinished tag, another document
// element); aRecords is then left empty.
bool splitRecords(const std::string& aXml, std::vector<std::string>& aRecords, std::string& aProblem);

struct Batch
{
    std::string state;  // "first", "regular" or "last"
    size_t first = 0;   // index of its first record
    size_t count = 0;
};

// The calls for aRecords records in batches of aBatchSize (at least 1): one call "last"
// when they fit into one batch (also for none), otherwise "first", "regular"... "last".
std::vector<Batch> planBatches(size_t aRecords, size_t aBatchSize);

// The table text of one batch.
std::string batchTable(const std::vector<std::string>& aRecords, const Batch& aBatch);

} // namespace TableSplitter
