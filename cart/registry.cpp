// The boards Korvalune runs, by iNES mapper number, in ascending order.
#include "cart/mapper.h"
#include "mappers/boards.h"

const MapperRegistryEntry MapperRegistry[] = {
    {0, Mapper0Init},
    {-1, nullptr},
};
