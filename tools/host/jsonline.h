#pragma once
// One JSON object per output line, so that people can read the output and tests can
// parse it line by line.

#include <cstdint>
#include <string>

class JsonLine
{
public:
    explicit JsonLine(const char* aEvent);

    JsonLine& text(const char* aKey, const std::string& aUtf8);
    JsonLine& text(const char* aKey, const std::u16string& aText);
    JsonLine& number(const char* aKey, long long aValue);
    JsonLine& real(const char* aKey, double aValue);
    JsonLine& flag(const char* aKey, bool aValue);
    JsonLine& null(const char* aKey);
    // aJson must already be a JSON value.
    JsonLine& raw(const char* aKey, const std::string& aJson);

    std::string str() const { return body + "}"; }
    // Writes the line to standard output and flushes it.
    void print() const;

    static std::string quoted(const std::string& aUtf8);

private:
    void key(const char* aKey);
    std::string body;
};
