/*
 * Cuts an XML document whose root is Table into the text of each direct Record child, plans
 * batches over those records and rebuilds a Table document from one batch. splitRecords walks the
 * markup with a stack of open element names, passing over comments, CDATA, processing instructions
 * and declarations, and copies each Record verbatim from its start tag to its end tag. On any
 * error it empties the records and names the problem with its line.
 */
#include "tablesplitter.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace TableSplitter {

namespace {

constexpr size_t none = std::string::npos;

bool isSpace(char aChar)
{
    return aChar == ' ' || aChar == '\t' || aChar == '\r' || aChar == '\n';
}

bool startsAt(const std::string& aText, size_t aOffset, const char* aPrefix)
{
    return aText.compare(aOffset, std::char_traits<char>::length(aPrefix), aPrefix) == 0;
}

std::string lineOf(const std::string& aText, size_t aOffset)
{
    // The offset is clamped to the text's end, so a problem found at the end still gets a line;
    // lines count from 1.
    const size_t end = std::min(aOffset, aText.size());
    const auto breaks = std::count(aText.begin(), aText.begin() + static_cast<std::ptrdiff_t>(end), '\n');
    return " (line " + std::to_string(breaks + 1) + ")";
}

// The '>' that ends the tag opened at aStart. Attribute values may hold '>' and '/', so
// quoted text is passed over; a '<' outside quotes means the tag was never finished.
size_t tagEnd(const std::string& aText, size_t aStart)
{
    char quote = 0;
    for (size_t i = aStart + 1; i < aText.size(); ++i) {
        const char c = aText[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        } else if (c == '<') {
            return none;
        }
    }
    return none;
}

// A document type declaration may carry an internal subset in brackets with '>' inside.
size_t declarationEnd(const std::string& aText, size_t aStart)
{
    char quote = 0;
    int brackets = 0;
    // Scanning starts after "<!"; brackets track the internal subset, and quotes hide brackets and
    // '>' inside them.
    for (size_t i = aStart + 2; i < aText.size(); ++i) {
        const char c = aText[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[') {
            ++brackets;
        } else if (c == ']') {
            --brackets;
        } else if (c == '>' && brackets <= 0) {
            return i;
        }
    }
    return none;
}

std::string nameAt(const std::string& aText, size_t aStart, size_t aEnd)
{
    size_t i = aStart;
    // The name stops at whitespace, '/' or '>', so "<Record/>" gives "Record" and "< x>" gives an
    // empty name.
    while (i < aEnd && !isSpace(aText[i]) && aText[i] != '/' && aText[i] != '>')
        ++i;
    return aText.substr(aStart, i - aStart);
}

bool onlySpace(const std::string& aText, size_t aFrom, size_t aTo)
{
    return std::all_of(aText.begin() + static_cast<std::ptrdiff_t>(aFrom),
                       aText.begin() + static_cast<std::ptrdiff_t>(aTo), isSpace);
}

// Comments, CDATA sections and processing instructions: where they start and end, and
// what is wrong when one never ends (or, for CDATA, stands outside the table).
struct Passage
{
    const char* start;
    const char* end;
    // When set, the passage is allowed only inside the document element.
    bool insideOnly;
    const char* problem;
};

const Passage passages[] = {
    {"<!--", "-->", false, "a comment that never ends"},
    {"<![CDATA[", "]]>", true, "a CDATA section out of place or never ended"},
    {"<?", "?>", false, "a processing instruction that never ends"},
};

bool fail(std::string& aProblem, std::vector<std::string>& aRecords, const std::string& aWhy)
{
    aProblem = aWhy;
    aRecords.clear();
    return false;
}

} // namespace

bool splitRecords(const std::string& aXml, std::vector<std::string>& aRecords, std::string& aProblem)
{
    aRecords.clear();
    const std::string& s = aXml;
    // A UTF-8 byte order mark at the very start is skipped.
    size_t pos = startsAt(s, 0, "\xEF\xBB\xBF") ? 3 : 0;
    // Names of the elements open at pos, outermost first; a size of 1 means only Table is open, so
    // a Record opened then is a direct child.
    std::vector<std::string> open;
    bool rootSeen = false;
    // Offset of the '<' of the open Record's start tag, or none while no direct Record is open.
    size_t recordStart = none;

    while (true) {
        const size_t lt = s.find('<', pos);
        // Outside the root only whitespace may stand, before or after Table; text inside elements
        // is not checked.
        if (open.empty() && !onlySpace(s, pos, lt == none ? s.size() : lt))
            return fail(aProblem, aRecords, "text outside the table" + lineOf(s, pos));
        if (lt == none)
            break;

        // Markup that holds no element is passed over whole.
        const Passage* passage = std::find_if(std::begin(passages), std::end(passages),
                                              [&](const Passage& aPassage) { return startsAt(s, lt, aPassage.start); });
        if (passage != std::end(passages)) {
            // The end is sought after the whole opener, so "<!-->" does not count as a closed
            // comment.
            const size_t end = s.find(passage->end, lt + std::strlen(passage->start));
            if (end == none || (passage->insideOnly && open.empty()))
                return fail(aProblem, aRecords, passage->problem + lineOf(s, lt));
            pos = end + std::strlen(passage->end);
            continue;
        }
        // Any other "<!" is a declaration such as DOCTYPE, allowed only before the root element.
        if (startsAt(s, lt, "<!")) {
            const size_t end = declarationEnd(s, lt);
            if (end == none || rootSeen)
                return fail(aProblem, aRecords, "a declaration out of place or never ended" + lineOf(s, lt));
            pos = end + 1;
            continue;
        }

        const size_t end = tagEnd(s, lt);
        if (end == none)
            return fail(aProblem, aRecords, "a tag that never ends" + lineOf(s, lt));

        if (startsAt(s, lt, "</")) {
            const std::string name = nameAt(s, lt + 2, end);
            // The end tag must name the innermost open element and may hold only whitespace after
            // the name.
            if (open.empty() || open.back() != name || !onlySpace(s, lt + 2 + name.size(), end))
                return fail(aProblem, aRecords,
                            "</" + name + "> closes " + (open.empty() ? std::string("nothing") : "<" + open.back() + ">")
                                + lineOf(s, lt));
            open.pop_back();
            // Depth 1 after the pop means a direct child of Table just closed; if it was a Record,
            // its text from the start tag to this '>' is kept.
            if (open.size() == 1 && recordStart != none) {
                aRecords.push_back(s.substr(recordStart, end + 1 - recordStart));
                recordStart = none;
            }
            pos = end + 1;
            continue;
        }

        const std::string name = nameAt(s, lt + 1, end);
        if (name.empty())
            return fail(aProblem, aRecords, "a '<' that starts no tag" + lineOf(s, lt));
        // A tag ending in "/>" opens nothing and is not pushed; a self-closing Record is kept as
        // it stands.
        const bool selfClosing = s[end - 1] == '/';
        if (open.empty()) {
            if (rootSeen)
                return fail(aProblem, aRecords, "a second document element <" + name + ">" + lineOf(s, lt));
            if (name != "Table")
                return fail(aProblem, aRecords, "the document element is <" + name + ">, not <Table>" + lineOf(s, lt));
            rootSeen = true;
        } else if (open.size() == 1 && name == "Record") {
            if (selfClosing)
                aRecords.push_back(s.substr(lt, end + 1 - lt));
            else
                recordStart = lt;
        }
        if (!selfClosing)
            open.push_back(name);
        pos = end + 1;
    }

    if (!open.empty())
        return fail(aProblem, aRecords, "<" + open.back() + "> is never closed");
    if (!rootSeen)
        return fail(aProblem, aRecords, "no <Table> element");
    aProblem.clear();
    return true;
}

std::vector<Batch> planBatches(size_t aRecords, size_t aBatchSize)
{
    // A batch size of zero is treated as one.
    const size_t size = std::max<size_t>(aBatchSize, 1);
    // Ceiling division, with one call even for no records: 0 records give one batch of 0, and 25
    // records in tens give three batches of 10, 10 and 5.
    const size_t calls = aRecords == 0 ? 1 : (aRecords + size - 1) / size;
    std::vector<Batch> batches;
    batches.reserve(calls);
    for (size_t i = 0; i < calls; ++i) {
        Batch batch;
        // The final batch is "last" even when it is also the first, so a single batch is "last";
        // three batches are first, regular, last.
        batch.state = i + 1 == calls ? "last" : (i == 0 ? "first" : "regular");
        batch.first = i * size;
        batch.count = std::min(size, aRecords - batch.first);
        batches.push_back(batch);
    }
    return batches;
}

std::string batchTable(const std::vector<std::string>& aRecords, const Batch& aBatch)
{
    std::string table = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Table>";
    // The bound on aRecords.size() stops a batch planned for more records than given from reading
    // past the end.
    for (size_t i = aBatch.first; i < aBatch.first + aBatch.count && i < aRecords.size(); ++i)
        table += aRecords[i];
    table += "</Table>";
    return table;
}

} // namespace TableSplitter
