/*
 * Hands out malloc blocks and records each with its size in a map, so only blocks given out here
 * are ever freed and a text can be bounded by its block; whatever the component leaves behind is
 * freed by releaseAll, which the destructor also calls.
 */
#include "hostmemory.h"

#include <cstdlib>
#include <cstring>

HostMemory::HostMemory(bool aRefuse)
    : refuse(aRefuse)
{
}

HostMemory::~HostMemory()
{
    releaseAll();
}

bool HostMemory::AllocMemory(void** aBlock, unsigned long aSize)
{
    if (!aBlock || refuse)
        return false;
    // A size of zero still gets a one-byte block, since malloc(0) may return null and would read
    // as failure; the fill below then writes nothing.
    void* block = std::malloc(aSize ? aSize : 1);
    if (!block)
        return false;
    // Not zeroed: a text handed over without its terminator shows up.
    std::memset(block, 0xA5, aSize);
    blocks[block] = aSize;
    *aBlock = block;
    return true;
}

void HostMemory::FreeMemory(void** aBlock)
{
    if (!aBlock)
        return;
    release(*aBlock);
    *aBlock = nullptr;
}

unsigned long HostMemory::blockSize(const void* aPointer) const
{
    const auto it = blocks.find(const_cast<void*>(aPointer));
    return it == blocks.end() ? 0 : it->second;
}

void HostMemory::release(void* aPointer)
{
    const auto it = blocks.find(aPointer);
    if (it == blocks.end())
        return;
    std::free(it->first);
    blocks.erase(it);
}

void HostMemory::releaseAll()
{
    for (const auto& block : blocks)
        std::free(block.first);
    blocks.clear();
}
