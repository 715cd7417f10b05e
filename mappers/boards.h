// MapperInit of every board family; the registry lists them by mapper number.
#pragma once

// MMC3 engine boards
void Mapper4Init();
void Mapper44Init();
void Mapper47Init();
void Mapper49Init();
void Mapper95Init();
void Mapper112Init();
void Mapper114Init();
void Mapper118Init();

// MMC5
void Mapper5Init();
