/*
 * Builds one JSON object as text: the constructor opens it with the event field, each builder call
 * appends a comma, quoted key and value, and str or print add the closing brace, so fields come
 * out in call order and nothing can be taken back.
 */
#include "jsonline.h"

#include "utf16.h"

#include <cmath>
#include <cstdio>

JsonLine::JsonLine(const char* aEvent)
    : body("{\"event\":" + quoted(aEvent))
{
}

void JsonLine::key(const char* aKey)
{
    body += ",";
    body += quoted(aKey);
    body += ":";
}

JsonLine& JsonLine::text(const char* aKey, const std::string& aUtf8)
{
    key(aKey);
    body += quoted(aUtf8);
    return *this;
}

JsonLine& JsonLine::text(const char* aKey, const std::u16string& aText)
{
    return text(aKey, Utf16::toUtf8(aText));
}

JsonLine& JsonLine::number(const char* aKey, long long aValue)
{
    key(aKey);
    body += std::to_string(aValue);
    return *this;
}

JsonLine& JsonLine::real(const char* aKey, double aValue)
{
    key(aKey);
    // JSON has no NaN or infinity, so such values are written as null.
    if (!std::isfinite(aValue)) {
        body += "null";
        return *this;
    }
    char buffer[64];
    // Seventeen significant digits are enough for the printed double to read back as the same
    // value.
    std::snprintf(buffer, sizeof buffer, "%.17g", aValue);
    body += buffer;
    return *this;
}

JsonLine& JsonLine::flag(const char* aKey, bool aValue)
{
    key(aKey);
    body += aValue ? "true" : "false";
    return *this;
}

JsonLine& JsonLine::null(const char* aKey)
{
    key(aKey);
    body += "null";
    return *this;
}

JsonLine& JsonLine::raw(const char* aKey, const std::string& aJson)
{
    key(aKey);
    body += aJson;
    return *this;
}

void JsonLine::print() const
{
    const std::string line = str() + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    // Flushing after each line lets a reader on a pipe see every event as it happens.
    std::fflush(stdout);
}

std::string JsonLine::quoted(const std::string& aUtf8)
{
    std::string out = "\"";
    for (const char c : aUtf8) {
        const unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (u < 0x20) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", u);
                out += buffer;
            } else {
                out += c;
            }
        }
    }
    out += "\"";
    return out;
}
