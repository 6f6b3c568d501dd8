#pragma once
// The interfaces through which the 1C host and the add-in call each other. Each is a
// class without data whose first virtual is its destructor; the operations follow in the
// host's slot order. Do not reorder, insert or remove anything here: the host calls by
// slot position.

#include "hosttypes.h"

// Called by the host on the component.
class IInitDoneBase
{
public:
    virtual ~IInitDoneBase() {}
    virtual bool ADDIN_API Init(void* aConnection) = 0;
    virtual bool ADDIN_API setMemManager(void* aMemoryManager) = 0;
    virtual long ADDIN_API GetInfo() = 0;
    virtual void ADDIN_API Done() = 0;
};

class ILanguageExtenderBase
{
public:
    virtual ~ILanguageExtenderBase() {}
    virtual bool ADDIN_API RegisterExtensionAs(WCHAR_T** aExtensionName) = 0;
    virtual long ADDIN_API GetNProps() = 0;
    virtual long ADDIN_API FindProp(const WCHAR_T* aPropName) = 0;
    virtual const WCHAR_T* ADDIN_API GetPropName(long aPropNum, long aPropAlias) = 0;
    virtual bool ADDIN_API GetPropVal(const long aPropNum, tVariant* aPropVal) = 0;
    virtual bool ADDIN_API SetPropVal(const long aPropNum, tVariant* aPropVal) = 0;
    virtual bool ADDIN_API IsPropReadable(const long aPropNum) = 0;
    virtual bool ADDIN_API IsPropWritable(const long aPropNum) = 0;
    virtual long ADDIN_API GetNMethods() = 0;
    virtual long ADDIN_API FindMethod(const WCHAR_T* aMethodName) = 0;
    virtual const WCHAR_T* ADDIN_API GetMethodName(const long aMethodNum, const long aMethodAlias) = 0;
    virtual long ADDIN_API GetNParams(const long aMethodNum) = 0;
    virtual bool ADDIN_API GetParamDefValue(const long aMethodNum, const long aParamNum, tVariant* aParamDefValue) = 0;
    virtual bool ADDIN_API HasRetVal(const long aMethodNum) = 0;
    virtual bool ADDIN_API CallAsProc(const long aMethodNum, tVariant* aParams, const long aParamsCount) = 0;
    virtual bool ADDIN_API CallAsFunc(const long aMethodNum, tVariant* aRetValue, tVariant* aParams, const long aParamsCount) = 0;
};

class LocaleBase
{
public:
    virtual ~LocaleBase() {}
    virtual void ADDIN_API SetLocale(const WCHAR_T* aLocale) = 0;
};

class UserLanguageBase
{
public:
    virtual ~UserLanguageBase() {}
    virtual void ADDIN_API SetUserInterfaceLanguageCode(const WCHAR_T* aLanguageCode) = 0;
};

// The component object starts with these four table pointers, in this order.
class IComponentBase : public IInitDoneBase,
                       public ILanguageExtenderBase,
                       public LocaleBase,
                       public UserLanguageBase
{
public:
    virtual ~IComponentBase() {}
};

// Provided by the host (handed to setMemManager). Every block given to the host is
// allocated here; the host frees it.
class IMemoryManager
{
public:
    virtual ~IMemoryManager() {}
    virtual bool ADDIN_API AllocMemory(void** aBlock, unsigned long aSize) = 0;
    virtual void ADDIN_API FreeMemory(void** aBlock) = 0;
};

// Provided by the host (handed to Init). The component calls only AddError and
// SetStatusLine; the other slots are declared so that those two land where they belong.
class IAddInDefBase
{
public:
    virtual ~IAddInDefBase() {}
    virtual bool ADDIN_API AddError(unsigned short aCode, const WCHAR_T* aSource, const WCHAR_T* aDescription, long aSCode) = 0;
    virtual bool ADDIN_API Read(WCHAR_T* aPropName, tVariant* aValue, long* aErrorCode, WCHAR_T** aErrorDescription) = 0;
    virtual bool ADDIN_API Write(WCHAR_T* aPropName, tVariant* aValue) = 0;
    virtual bool ADDIN_API RegisterProfileAs(WCHAR_T* aProfileName) = 0;
    virtual bool ADDIN_API SetEventBufferDepth(long aDepth) = 0;
    virtual long ADDIN_API GetEventBufferDepth() = 0;
    virtual bool ADDIN_API ExternalEvent(WCHAR_T* aSource, WCHAR_T* aMessage, WCHAR_T* aData) = 0;
    virtual void ADDIN_API CleanEventBuffer() = 0;
    virtual bool ADDIN_API SetStatusLine(WCHAR_T* aStatusLine) = 0;
    virtual void ADDIN_API ResetStatusLine() = 0;
};

// AddError's wcode for every report of this component.
constexpr unsigned short ADDIN_E_IMPORTANT = 1003;
