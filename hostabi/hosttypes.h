#pragma once
// The 1C host's binary types as the add-in sees them: its character, its tagged value
// and the value's type tags. Laid out to match the host's own compiler's layout, see
// the static_asserts at the end.

#include <cstddef>
#include <cstdint>
#include <ctime>

#if defined(_WIN32)
#include <wchar.h>
typedef wchar_t WCHAR_T;
#if !defined(_WIN64)
#define ADDIN_API __stdcall
#else
#define ADDIN_API
#endif
#else
// Host text is UTF-16 on every platform; wchar_t is 32-bit here and never used for it.
typedef char16_t WCHAR_T;
#define ADDIN_API
#endif

typedef uint16_t TYPEVAR;

enum ENUMVAR : TYPEVAR {
    VTYPE_EMPTY = 0,
    VTYPE_NULL,
    VTYPE_I2,
    VTYPE_I4,
    VTYPE_R4,
    VTYPE_R8,
    VTYPE_DATE,
    VTYPE_TM,
    VTYPE_PSTR,
    VTYPE_INTERFACE,
    VTYPE_ERROR,
    VTYPE_BOOL,
    VTYPE_VARIANT,
    VTYPE_I1,
    VTYPE_UI1,
    VTYPE_UI2,
    VTYPE_UI4,
    VTYPE_I8,
    VTYPE_UI8,
    VTYPE_INT,
    VTYPE_UINT,
    VTYPE_HRESULT,
    VTYPE_PWSTR,
    VTYPE_BLOB,
    VTYPE_CLSID,
};

struct HostGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};

struct tVariant {
    // The union's size is set by struct tm, which differs per C runtime; cbElements and
    // vt follow it, so their offsets differ per target too.
    union {
        int8_t i8Val;
        int16_t shortVal;
        int32_t lVal;
        int intVal;
        unsigned int uintVal;
        int64_t llVal;
        uint8_t ui8Val;
        uint16_t ushortVal;
        uint32_t ulVal;
        uint64_t ullVal;
        long hRes; // tag 21: a whole long, 8 bytes on Linux x86-64
        float fltVal;
        double dblVal;
        bool bVal;
        char chVal;
        double date;
        HostGuid IDVal;
        tVariant* pvarVal;
        struct tm tmVal;
        struct {
            void* pInterfaceVal;
            HostGuid InterfaceID;
        };
        struct {
            char* pstrVal;
            uint32_t strLen;
        };
        struct {
            WCHAR_T* pwstrVal;
            uint32_t wstrLen;
        };
    };
    uint32_t cbElements;
    TYPEVAR vt;
};

#if defined(__linux__) && defined(__x86_64__)
static_assert(sizeof(struct tm) == 56, "glibc x86-64 struct tm");
static_assert(sizeof(tVariant) == 64, "tVariant size on Linux x86-64");
static_assert(offsetof(tVariant, cbElements) == 56, "cbElements offset on Linux x86-64");
static_assert(offsetof(tVariant, vt) == 60, "vt offset on Linux x86-64");
#elif defined(__linux__) && defined(__i386__)
static_assert(sizeof(struct tm) == 44, "glibc i386 struct tm");
static_assert(sizeof(tVariant) == 52, "tVariant size on Linux i386");
static_assert(offsetof(tVariant, cbElements) == 44, "cbElements offset on Linux i386");
static_assert(offsetof(tVariant, vt) == 48, "vt offset on Linux i386");
#elif defined(_MSC_VER)
static_assert(sizeof(tVariant) == 48, "tVariant size with MSVC");
static_assert(offsetof(tVariant, cbElements) == 40, "cbElements offset with MSVC");
static_assert(offsetof(tVariant, vt) == 44, "vt offset with MSVC");
#endif
