// The choice between the 16- and the 32-byte loops, made once from what the
// processor reports.
#include "block_width.h"

#include <atomic>

namespace {

std::atomic<BlockWidth> &widthInUse()
{
    static std::atomic<BlockWidth> width{avx2Usable() ? BlockWidth::Avx2 : BlockWidth::Sse2};
    return width;
}

} // namespace

bool avx2Usable()
{
#if PELTRO_AVX2
    // Also false where the operating system does not save the AVX registers.
    static const bool usable = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return usable;
#else
    return false;
#endif
}

BlockWidth blockWidth()
{
    return widthInUse().load(std::memory_order_relaxed);
}

void setBlockWidth(BlockWidth width)
{
    widthInUse().store(width == BlockWidth::Avx2 && avx2Usable() ? width : BlockWidth::Sse2,
                       std::memory_order_relaxed);
}
