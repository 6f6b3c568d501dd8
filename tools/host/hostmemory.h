#pragma once
// The host's memory manager: every block the component hands over comes from here and is
// freed by the host after it has read it, as 1C does.

#include "hostinterfaces.h"

#include <map>

class HostMemory : public IMemoryManager
{
public:
    // Refusing makes every AllocMemory answer false, to see how the component copes.
    explicit HostMemory(bool aRefuse = false);
    ~HostMemory() override;

    bool ADDIN_API AllocMemory(void** aBlock, unsigned long aSize) override;
    void ADDIN_API FreeMemory(void** aBlock) override;

    // The size of the block that starts at aPointer; 0 when it is not one of ours.
    unsigned long blockSize(const void* aPointer) const;
    // Frees the block at aPointer when it is one of ours.
    void release(void* aPointer);
    size_t outstanding() const { return blocks.size(); }
    void releaseAll();

private:
    bool refuse;
    std::map<void*, unsigned long> blocks;
};
