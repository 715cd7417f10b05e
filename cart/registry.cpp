// The boards Korvalune runs, by iNES mapper number, in ascending order.
#include "cart/mapper.h"
#include "mappers/boards.h"

// One board a line, so additions stay readable.
// clang-format off
const MapperRegistryEntry MapperRegistry[] = {
    {0, Mapper0Init},
    {1, Mapper1Init},
    {2, Mapper2Init},
    {3, Mapper3Init},
    {4, Mapper4Init},
    {5, Mapper5Init},
    {7, Mapper7Init},
    {9, Mapper9Init},
    {10, Mapper10Init},
    {11, Mapper11Init},
    {34, Mapper34Init},
    {44, Mapper44Init},
    {47, Mapper47Init},
    {49, Mapper49Init},
    {66, Mapper66Init},
    {71, Mapper71Init},
    {79, Mapper79Init},
    {94, Mapper94Init},
    {95, Mapper95Init},
    {112, Mapper112Init},
    {114, Mapper114Init},
    {118, Mapper118Init},
    {122, Mapper122Init},
    {180, Mapper180Init},
    {185, Mapper185Init},
    {-1, nullptr},
};
// clang-format on
