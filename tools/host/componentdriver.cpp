/*
 * Drives one add-in component through the host interfaces as the command list asks, printing one
 * JSON line per step. component() creates the object in slot 0 on first need and sets it up;
 * componentReady stays true until done or destroyobject of slot 0. Method calls fill tVariant
 * parameters whose texts live in a per-call TextStorage, and valueJson reports results and frees
 * texts the component put in host memory. failure gathers false answers, unknown methods, failed
 * uploads and failed creations; sessionId carries the text Open left in its first parameter to
 * later calls; finish empties every slot.
 */
#include "componentdriver.h"

#include "jsonline.h"
#include "tablesplitter.h"
#include "utf16.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace {

// Fill for value bytes the component gets no promise about; where a value should be written, bytes
// still holding it were not written.
constexpr int staleByte = 0xA5;

// No end check: text that is not a number gives 0 and trailing text is ignored, e.g. "3x" gives 3;
// slot, method, parameter and alias numbers all come through here.
long toLong(const std::string& aText)
{
    return std::strtol(aText.c_str(), nullptr, 10);
}

using TextStorage = std::vector<std::unique_ptr<std::u16string>>;

// A text parameter as 1C passes it: PWSTR pointing at text the host owns for the call.
void setText(tVariant& aValue, const std::u16string& aText, TextStorage& aStorage)
{
    std::memset(&aValue, 0, sizeof aValue);
    // Each text has its own heap string, so its address stays put when the vector grows and
    // pwstrVal stays valid as long as aStorage lives.
    aStorage.push_back(std::make_unique<std::u16string>(aText));
    aValue.vt = VTYPE_PWSTR;
    aValue.pwstrVal = aStorage.back()->data();
    aValue.wstrLen = static_cast<uint32_t>(aStorage.back()->size());
}

// Only a BOOL holding false counts; an empty or differently tagged result is not a false answer
// here.
bool answeredFalse(const tVariant& aResult)
{
    return aResult.vt == VTYPE_BOOL && !aResult.bVal;
}

// Only an open failure or badbit, set by a real read error, returns false; an empty file gives
// empty text and true.
bool readWholeFile(const std::string& aPath, std::string& aText)
{
    std::ifstream file(aPath, std::ios::binary);
    if (!file)
        return false;
    aText.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

// An argument of call or set: s:TEXT, i:INTEGER, d:REAL, b:true|false, empty. Texts live
// in aStorage as long as the call lasts.
void setArgument(tVariant& aValue, const std::string& aToken, TextStorage& aStorage,
                 bool aPlainIsText)
{
    std::memset(&aValue, 0, sizeof aValue);
    // A one-letter prefix and a colon select the kind, e.g. i:42 gives kind i and body 42; a token
    // without one is text when aPlainIsText and empty otherwise, and an unknown letter such as x:1
    // also ends as empty.
    const std::string body = aToken.size() >= 2 && aToken[1] == ':' ? aToken.substr(2) : aToken;
    const char kind = aToken.size() >= 2 && aToken[1] == ':' ? aToken[0] : (aPlainIsText ? 's' : '?');
    switch (kind) {
    case 'i':
        aValue.vt = VTYPE_I4;
        aValue.lVal = static_cast<int32_t>(std::strtol(body.c_str(), nullptr, 10));
        break;
    case 'd':
        aValue.vt = VTYPE_R8;
        aValue.dblVal = std::strtod(body.c_str(), nullptr);
        break;
    case 'b':
        aValue.vt = VTYPE_BOOL;
        aValue.bVal = body == "true" || body == "1";
        break;
    case 's':
        setText(aValue, Utf16::fromUtf8(body), aStorage);
        break;
    default:
        // An empty value is known by its tag alone; nothing is promised about its value
        // bytes. They hold stale bytes here, so a value written only in part shows up
        // (an HRESULT is read as a whole long).
        std::memset(&aValue, staleByte, sizeof aValue);
        aValue.cbElements = 0;
        aValue.vt = VTYPE_EMPTY;
        break;
    }
}

} // namespace

ComponentDriver::ComponentDriver(AddinLibrary& aLibrary, const HostOptions& aOptions)
    : library(aLibrary)
    , options(aOptions)
    , memory(aOptions.memory == "refuse")
{
}

ComponentDriver::~ComponentDriver()
{
    finish();
}

// Numbers objects in the order first seen, from nextObjectId on; null is 0 and a pointer already
// seen keeps its number, so an object later created at a freed address shares the old number.
int ComponentDriver::objectId(IComponentBase* aObject)
{
    if (!aObject)
        return 0;
    const auto it = objectIds.find(aObject);
    if (it != objectIds.end())
        return it->second;
    objectIds[aObject] = nextObjectId;
    return nextObjectId++;
}

// Text that is not a number becomes 0 through toLong and so selects slot 0; anything outside 0 to
// slotCount-1 gives -1.
int ComponentDriver::slotNumber(const std::string& aSlot) const
{
    const long slot = toLong(aSlot);
    return slot >= 0 && slot < slotCount ? static_cast<int>(slot) : -1;
}

std::u16string ComponentDriver::takeText(const WCHAR_T* aText)
{
    // The text is copied before its block goes back to the memory manager; only a non-null pointer
    // is released.
    const std::u16string text = Utf16::fromHost(aText);
    if (aText)
        memory.release(const_cast<WCHAR_T*>(aText));
    return text;
}

// When the text lies in a host memory block, the scan stops at the block end, so an unterminated
// text is cut there rather than read past it; otherwise it is read up to its terminator. wstrLen
// is not consulted and nothing is freed.
std::u16string ComponentDriver::variantText(const tVariant& aValue) const
{
    if (aValue.vt != VTYPE_PWSTR || !aValue.pwstrVal)
        return std::u16string();
    const size_t units = memory.blockSize(aValue.pwstrVal) / sizeof(WCHAR_T);
    if (!units)
        return Utf16::fromHost(aValue.pwstrVal);
    size_t n = 0;
    while (n < units && aValue.pwstrVal[n])
        ++n;
    return std::u16string(reinterpret_cast<const char16_t*>(aValue.pwstrVal), n);
}

// With aFree, a host-memory text is released and its pointer set to null, so a second report of
// the same value prints a null text and frees nothing.
std::string ComponentDriver::valueJson(tVariant& aValue, bool aFree)
{
    switch (aValue.vt) {
    case VTYPE_EMPTY:
        return "{\"type\":\"empty\"}";
    case VTYPE_BOOL:
        return std::string("{\"type\":\"bool\",\"value\":") + (aValue.bVal ? "true" : "false") + "}";
    case VTYPE_I4:
        return "{\"type\":\"i4\",\"value\":" + std::to_string(aValue.lVal) + "}";
    case VTYPE_HRESULT:
        return "{\"type\":\"hresult\",\"value\":" + std::to_string(aValue.hRes) + "}";
    case VTYPE_R8:
        return "{\"type\":\"r8\",\"value\":" + std::to_string(aValue.dblVal) + "}";
    case VTYPE_PWSTR: {
        if (!aValue.pwstrVal)
            return "{\"type\":\"text\",\"value\":null,\"length\":" + std::to_string(aValue.wstrLen) + "}";
        const unsigned long block = memory.blockSize(aValue.pwstrVal);
        const size_t units = block / sizeof(WCHAR_T);
        // A text from host memory must end within its block, right after wstrLen units.
        bool terminated = false;
        std::u16string text;
        if (block) {
            size_t n = 0;
            while (n < units && aValue.pwstrVal[n])
                ++n;
            // Example: "OK" with wstrLen 2 in a block of three units stops at n 2, below 3 and
            // equal to wstrLen, so it is terminated; in a block of two units the scan ends at the
            // block end and it is not.
            terminated = n < units && n == aValue.wstrLen;
            text.assign(reinterpret_cast<const char16_t*>(aValue.pwstrVal), n);
            if (aFree) {
                memory.release(aValue.pwstrVal);
                aValue.pwstrVal = nullptr;
            }
        } else {
            // Outside host memory the text is read to its terminator, so here terminated only
            // means its length matches wstrLen.
            text = Utf16::fromHost(aValue.pwstrVal);
            terminated = text.size() == aValue.wstrLen;
        }
        return "{\"type\":\"text\",\"value\":" + JsonLine::quoted(Utf16::toUtf8(text))
            + ",\"length\":" + std::to_string(aValue.wstrLen) + ",\"hostMemory\":" + (block ? "true" : "false")
            + ",\"terminated\":" + (terminated ? "true" : "false") + "}";
    }
    default:
        return "{\"type\":\"tag " + std::to_string(aValue.vt) + "\"}";
    }
}

// Creation and setup are separate: a slot 0 filled by classobject is set up here without creating
// another. A failed creation prints a create line, marks failure and returns null with
// componentReady still false, so the next command that needs the component tries again.
IComponentBase* ComponentDriver::component()
{
    if (componentReady)
        return objectSlots[0];
    if (!objectSlots[0]) {
        const std::u16string names = Utf16::fromHost(library.getClassNames());
        // The name before the first |, e.g. A|B gives A; without a |, find gives npos and the
        // whole list is used.
        const std::u16string className = names.substr(0, names.find(u'|'));
        const long result = library.getClassObject(className.c_str(), &objectSlots[0]);
        if (!result || !objectSlots[0]) {
            JsonLine("create").text("className", className).flag("success", false).print();
            failure = true;
            return nullptr;
        }
    }
    setUp(objectSlots[0]);
    componentReady = true;
    return objectSlots[0];
}

void ComponentDriver::setUp(IComponentBase* aObject)
{
    // The value none passes null for the memory manager or the connection, to see how the
    // component copes without them.
    IMemoryManager* manager = options.memory == "none" ? nullptr : &memory;
    IAddInDefBase* host = options.connection == "none" ? nullptr : &connection;
    bool memoryAccepted = false;
    bool initAccepted = false;
    if (options.initFirst) {
        initAccepted = aObject->Init(host);
        memoryAccepted = aObject->setMemManager(manager);
    } else {
        memoryAccepted = aObject->setMemManager(manager);
        initAccepted = aObject->Init(host);
    }
    const long info = aObject->GetInfo();
    WCHAR_T* extension = nullptr;
    const bool registered = aObject->RegisterExtensionAs(&extension);
    JsonLine line("create");
    line.flag("success", true)
        .number("object", objectId(aObject))
        .flag("setMemManager", memoryAccepted)
        .flag("init", initAccepted)
        .number("info", info)
        .flag("registered", registered);
    if (extension)
        line.text("extension", takeText(extension));
    else
        line.null("extension");
    line.print();
}

long ComponentDriver::methodNumber(const std::string& aToken)
{
    // #N gives N without asking the component, e.g. #3 is method 3 and # alone is 0; a name goes
    // through FindMethod, which may answer a negative number.
    if (!aToken.empty() && aToken[0] == '#')
        return toLong(aToken.substr(1));
    return component()->FindMethod(Utf16::fromUtf8(aToken).c_str());
}

// Commands for the library's own exports run without the component; every other command needs it
// and is skipped when it cannot be created, after component() has printed why.
void ComponentDriver::run(const HostCommand& aCommand)
{
    const std::string& name = aCommand.name;
    const auto& args = aCommand.args;
    if (name == "classnames") {
        JsonLine("classnames").text("value", Utf16::fromHost(library.getClassNames())).print();
        return;
    }
    if (name == "classobject") {
        classObject(args[0], args[1]);
        return;
    }
    if (name == "destroyobject") {
        destroyObject(args[0]);
        return;
    }
    if (name == "capabilities") {
        const int offered = static_cast<int>(toLong(args[0]));
        JsonLine("capabilities").number("offered", offered).number("result", library.setPlatformCapabilities(offered)).print();
        return;
    }
    if (name == "done") {
        done();
        return;
    }
    if (!component())
        return;
    if (name == "describe")
        describe();
    else if (name == "find")
        find(args[0]);
    else if (name == "call")
        call(aCommand);
    else if (name == "upload-goods" || name == "upload-images")
        upload(aCommand);
    else if (name == "proc")
        callProc(args[0]);
    else if (name == "set")
        setParameter(args[0]);
    else if (name == "locale") {
        component()->SetLocale(Utf16::fromUtf8(args[0]).c_str());
        JsonLine("locale").text("name", args[0]).print();
    } else if (name == "language") {
        component()->SetUserInterfaceLanguageCode(Utf16::fromUtf8(args[0]).c_str());
        JsonLine("language").text("code", args[0]).print();
    } else if (name == "defvalue")
        defaultValue(args[0], args[1]);
    else if (name == "methodname")
        methodName(args[0], args[1]);
    else if (name == "propname")
        propName(args[0], args[1]);
}

// Each property and method is listed under aliases 0 and 1, and each name is looked up again, so a
// name that FindProp or FindMethod does not map back to its own number shows.
void ComponentDriver::describe()
{
    IComponentBase* object = component();
    const long props = object->GetNProps();
    const long methods = object->GetNMethods();
    JsonLine("describe").number("props", props).number("methods", methods).print();
    for (long i = 0; i < props; ++i) {
        const std::u16string english = takeText(object->GetPropName(i, 0));
        const std::u16string russian = takeText(object->GetPropName(i, 1));
        JsonLine("prop")
            .number("number", i)
            .text("english", english)
            .text("russian", russian)
            .flag("readable", object->IsPropReadable(i))
            .flag("writable", object->IsPropWritable(i))
            .number("byEnglish", object->FindProp(english.c_str()))
            .number("byRussian", object->FindProp(russian.c_str()))
            .print();
    }
    for (long i = 0; i < methods; ++i) {
        const std::u16string english = takeText(object->GetMethodName(i, 0));
        const std::u16string russian = takeText(object->GetMethodName(i, 1));
        JsonLine("method")
            .number("number", i)
            .text("english", english)
            .text("russian", russian)
            .number("params", object->GetNParams(i))
            .flag("retval", object->HasRetVal(i))
            .number("byEnglish", object->FindMethod(english.c_str()))
            .number("byRussian", object->FindMethod(russian.c_str()))
            .print();
    }
}

void ComponentDriver::find(const std::string& aName)
{
    const std::u16string name = Utf16::fromUtf8(aName);
    JsonLine("find")
        .text("name", aName)
        .number("method", component()->FindMethod(name.c_str()))
        .number("prop", component()->FindProp(name.c_str()))
        .print();
}

void ComponentDriver::call(const HostCommand& aCommand)
{
    IComponentBase* object = component();
    const long number = methodNumber(aCommand.args[0]);
    // A name FindMethod does not know is an error, while #N passes any number, even a negative
    // one, to the component as given.
    if (number < 0 && aCommand.args[0][0] != '#') {
        JsonLine("call").text("method", aCommand.args[0]).number("number", -1).text("problem", "unknown method").print();
        failure = true;
        return;
    }
    std::vector<std::string> values;
    // -1 means no --params= was given; the count is then the larger of the declared count and the
    // values given, e.g. two declared and only s:a given makes two parameters with the second
    // empty. An explicit N drops values past N and pads missing ones as empty.
    long count = -1;
    for (size_t i = 1; i < aCommand.args.size(); ++i) {
        const std::string& token = aCommand.args[i];
        if (token.rfind("--params=", 0) == 0)
            count = toLong(token.substr(9));
        else
            values.push_back(token);
    }
    if (count < 0)
        count = std::max<long>(object->GetNParams(number), static_cast<long>(values.size()));

    TextStorage storage;
    std::vector<tVariant> params(static_cast<size_t>(count));
    for (long i = 0; i < count; ++i) {
        const std::string token = static_cast<size_t>(i) < values.size() ? values[static_cast<size_t>(i)] : "empty";
        if (token == "session")
            setText(params[static_cast<size_t>(i)], sessionId, storage);
        else
            setArgument(params[static_cast<size_t>(i)], token, storage, false);
    }

    tVariant result;
    bool untouched = false;
    const bool returned = callFunction(object, number, count ? params.data() : nullptr, count, result, untouched);
    if (!untouched && answeredFalse(result))
        failure = true;
    // 1C keeps the id that Open hands back, whether or not the scale was opened, and
    // passes it to every later call for that scale.
    if (count >= 1 && number == object->FindMethod(u"Open"))
        sessionId = variantText(params[0]);

    // Reported only after sessionId is taken, because valueJson with aFree releases texts the
    // component put in host memory and nulls their pointers; texts the host set up are not in host
    // memory and stay as they are.
    std::string paramsJson = "[";
    for (long i = 0; i < count; ++i) {
        if (i)
            paramsJson += ",";
        paramsJson += valueJson(params[static_cast<size_t>(i)], true);
    }
    paramsJson += "]";
    JsonLine("call")
        .text("method", aCommand.args[0])
        .number("number", number)
        .number("count", count)
        .flag("returned", returned)
        .raw("result", untouched ? std::string("{\"type\":\"untouched\"}") : valueJson(result, true))
        .raw("params", paramsJson)
        .print();
}

// Untouched means not one byte of the result changed, as when the component returns without
// writing aResult; any write, even of EMPTY with zeroed value bytes, counts as a change.
bool ComponentDriver::callFunction(IComponentBase* aObject, long aNumber, tVariant* aParams, long aCount,
                                   tVariant& aResult, bool& aUntouched)
{
    // The result arrives EMPTY with stale value bytes, as from the host, so that a result
    // written only in part, or not at all, shows.
    std::memset(&aResult, staleByte, sizeof aResult);
    aResult.cbElements = 0;
    aResult.vt = VTYPE_EMPTY;
    const tVariant before = aResult;
    const bool returned = aObject->CallAsFunc(aNumber, &aResult, aParams, aCount);
    aUntouched = std::memcmp(&before, &aResult, sizeof aResult) == 0;
    return returned;
}

void ComponentDriver::upload(const HostCommand& aCommand)
{
    const std::string method = aCommand.name == "upload-goods" ? "UploadGoods" : "UploadProductImages";
    const std::string& path = aCommand.args[0];
    std::string xml;
    std::string problem;
    std::vector<std::string> records;
    // Problems are checked in order: the file, then the table, then the method; the first one
    // found is reported and no call is made.
    if (!readWholeFile(path, xml))
        problem = "cannot read the file";
    else
        TableSplitter::splitRecords(xml, records, problem);
    IComponentBase* object = component();
    const long number = object->FindMethod(Utf16::fromUtf8(method).c_str());
    if (problem.empty() && number < 0)
        problem = "unknown method";
    if (!problem.empty()) {
        JsonLine("upload").text("method", method).text("file", path).text("problem", problem).print();
        failure = true;
        return;
    }

    // TableSplitter plans the calls from the record count and aCommand.batch; each call then gets
    // three texts: the session id, its records as a table and its state.
    const std::vector<TableSplitter::Batch> batches = TableSplitter::planBatches(records.size(), size_t(aCommand.batch));
    bool allSucceeded = true;
    for (size_t i = 0; i < batches.size(); ++i) {
        const TableSplitter::Batch& batch = batches[i];
        TextStorage storage;
        tVariant params[3];
        setText(params[0], sessionId, storage);
        setText(params[1], Utf16::fromUtf8(TableSplitter::batchTable(records, batch)), storage);
        setText(params[2], Utf16::fromUtf8(batch.state), storage);

        tVariant result;
        bool untouched = false;
        const bool returned = callFunction(object, number, params, 3, result, untouched);
        // A call succeeds only with a BOOL true result; an untouched, empty or otherwise tagged
        // result fails the whole upload.
        if (untouched || result.vt != VTYPE_BOOL || !result.bVal)
            allSucceeded = false;
        // Inputs are not the component's to replace; should it do so, its text is freed.
        for (tVariant& param : params) {
            // Host-set texts are not in host memory, so blockSize is 0 for them and only text the
            // component put in host memory is released.
            if (param.vt == VTYPE_PWSTR && param.pwstrVal && memory.blockSize(param.pwstrVal))
                memory.release(param.pwstrVal);
        }
        JsonLine("upload")
            .text("method", method)
            .number("batch", static_cast<long long>(i + 1))
            .text("state", batch.state)
            .number("records", static_cast<long long>(batch.count))
            .flag("returned", returned)
            .raw("result", untouched ? std::string("{\"type\":\"untouched\"}") : valueJson(result, true))
            .print();
    }
    JsonLine("upload-summary")
        .text("method", method)
        .text("file", path)
        .number("calls", static_cast<long long>(batches.size()))
        .number("records", static_cast<long long>(records.size()))
        .flag("success", allSucceeded)
        .print();
    if (!allSucceeded)
        failure = true;
}

void ComponentDriver::callProc(const std::string& aMethod)
{
    IComponentBase* object = component();
    const long number = methodNumber(aMethod);
    const long count = object->GetNParams(number);
    // Every parameter starts empty with zeroed bytes; the answer is printed but not added to
    // failure.
    std::vector<tVariant> params(static_cast<size_t>(count > 0 ? count : 0));
    for (tVariant& value : params) {
        std::memset(&value, 0, sizeof value);
        value.vt = VTYPE_EMPTY;
    }
    const bool returned = object->CallAsProc(number, params.empty() ? nullptr : params.data(), count);
    JsonLine("proc").text("method", aMethod).number("number", number).flag("returned", returned).print();
}

void ComponentDriver::setParameter(const std::string& aAssignment)
{
    // Splits at the first =, e.g. Port=i:5 gives name Port and integer 5, a=b=c gives name a and
    // text b=c, and a token without = is the name with empty text.
    const size_t equals = aAssignment.find('=');
    const std::string name = aAssignment.substr(0, equals);
    const std::string value = equals == std::string::npos ? std::string() : aAssignment.substr(equals + 1);
    TextStorage storage;
    tVariant params[2];
    setArgument(params[0], "s:" + name, storage, true);
    // Only an s, i, d or b prefix keeps its type; any other value, such as x:1, is sent whole as
    // text, and the name is always text.
    const bool typed = value.size() >= 2 && value[1] == ':'
        && (value[0] == 's' || value[0] == 'i' || value[0] == 'd' || value[0] == 'b');
    setArgument(params[1], typed ? value : "s:" + value, storage, true);
    tVariant result;
    // The result starts zeroed, not stale, and is only compared; it is never added to failure.
    std::memset(&result, 0, sizeof result);
    const tVariant before = result;
    const long number = component()->FindMethod(u"SetParameter");
    const bool returned = component()->CallAsFunc(number, &result, params, 2);
    JsonLine("set")
        .text("name", name)
        .text("value", value)
        .flag("returned", returned)
        .flag("resultUntouched", std::memcmp(&before, &result, sizeof result) == 0)
        .print();
}

void ComponentDriver::defaultValue(const std::string& aMethod, const std::string& aParam)
{
    const long number = methodNumber(aMethod);
    tVariant value;
    std::memset(&value, 0, sizeof value);
    // A preset I4 value, so a default the component does not write shows as that number rather
    // than as empty.
    value.vt = VTYPE_I4;
    value.lVal = 99;
    const bool returned = component()->GetParamDefValue(number, toLong(aParam), &value);
    JsonLine("defvalue").number("number", number).flag("returned", returned).raw("value", valueJson(value, true)).print();
}

void ComponentDriver::methodName(const std::string& aNumber, const std::string& aAlias)
{
    // A returned name is copied and released through takeText; a null one prints as null.
    const WCHAR_T* name = component()->GetMethodName(toLong(aNumber), toLong(aAlias));
    JsonLine line("methodname");
    line.number("number", toLong(aNumber)).number("alias", toLong(aAlias));
    if (name)
        line.text("value", takeText(name));
    else
        line.null("value");
    line.print();
}

void ComponentDriver::propName(const std::string& aNumber, const std::string& aAlias)
{
    const WCHAR_T* name = component()->GetPropName(toLong(aNumber), toLong(aAlias));
    JsonLine line("propname");
    line.number("number", toLong(aNumber)).number("alias", toLong(aAlias));
    if (name)
        line.text("value", takeText(name));
    else
        line.null("value");
    line.print();
}

void ComponentDriver::done()
{
    if (!objectSlots[0])
        return;
    // Done runs only on a component that was set up; one put in slot 0 by classobject and never
    // used is destroyed without it. Its id is taken before DestroyObject may null the slot.
    if (componentReady)
        objectSlots[0]->Done();
    const int id = objectId(objectSlots[0]);
    const long result = library.destroyObject(&objectSlots[0]);
    componentReady = false;
    JsonLine("done").number("object", id).number("result", result).flag("slotEmpty", objectSlots[0] == nullptr).print();
}

void ComponentDriver::classObject(const std::string& aName, const std::string& aSlot)
{
    const int slot = slotNumber(aSlot);
    if (slot < 0) {
        JsonLine("GetClassObject").text("problem", "slot must be 0-9").print();
        return;
    }
    // Kept to show whether GetClassObject wrote the slot; replacing slot 0 this way does no setup
    // and leaves componentReady as it was.
    IComponentBase* before = objectSlots[slot];
    const long result = library.getClassObject(Utf16::fromUtf8(aName).c_str(), &objectSlots[slot]);
    JsonLine line("GetClassObject");
    line.text("name", aName).number("slot", slot).flag("success", result != 0).flag("slotChanged", before != objectSlots[slot]);
    if (objectSlots[slot])
        line.number("object", objectId(objectSlots[slot]));
    else
        line.null("object");
    line.print();
}

void ComponentDriver::destroyObject(const std::string& aSlot)
{
    const int slot = slotNumber(aSlot);
    if (slot < 0) {
        JsonLine("DestroyObject").text("problem", "slot must be 0-9").print();
        return;
    }
    const long result = library.destroyObject(&objectSlots[slot]);
    // Clearing componentReady makes the next use of slot 0 set it up again, or create a new object
    // when the slot was emptied.
    if (slot == 0)
        componentReady = false;
    JsonLine("DestroyObject").number("slot", slot).number("result", result).flag("slotEmpty", objectSlots[slot] == nullptr).print();
}

void ComponentDriver::finish()
{
    // After unload the entry points are null, so nothing is called then; slot 0 goes first through
    // done, then the other slots, then leftover memory.
    if (!library.isLoaded())
        return;
    done();
    for (int slot = 1; slot < slotCount; ++slot) {
        if (objectSlots[slot])
            destroyObject(std::to_string(slot));
    }
    // Blocks the manager handed out and never got back are reported, then released so they do not
    // outlast the driver.
    if (memory.outstanding()) {
        JsonLine("memory").number("outstanding", static_cast<long long>(memory.outstanding())).print();
        memory.releaseAll();
    }
}
