// The boards Korvalune runs, by iNES mapper number, in ascending order.
#include "cart/mapper.h"
#include "mappers/boards.h"

const MapperRegistryEntry MapperRegistry[] = {
    {0, Mapper0Init},
    {4, Mapper4Init},
    {5, Mapper5Init},
    {44, Mapper44Init},
    {47, Mapper47Init},
    {49, Mapper49Init},
    {95, Mapper95Init},
    {112, Mapper112Init},
    {114, Mapper114Init},
    {118, Mapper118Init},
    {-1, nullptr},
};
