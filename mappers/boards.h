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

// Serial-register board
void Mapper1Init();

// Discrete latch boards
void Mapper2Init();
void Mapper3Init();
void Mapper7Init();
void Mapper11Init();
void Mapper34Init();

// Tile-latch boards
void Mapper9Init();
void Mapper10Init();

// Single-latch boards
void Mapper66Init();
void Mapper71Init();
void Mapper79Init();
void Mapper94Init();
void Mapper122Init();
void Mapper180Init();
void Mapper185Init();

// Irem boards
void Mapper65Init();
void Mapper77Init();
void Mapper78Init();
void Mapper97Init();

// Taito boards
void Mapper48Init();
void Mapper80Init();
void Mapper82Init();

// Jaleco boards
void Mapper72Init();
void Mapper86Init();
void Mapper87Init();
void Mapper92Init();
void Mapper101Init();

// Fixed-line interrupt boards
void Mapper50Init();
void Mapper117Init();
void Mapper160Init();

// Multicart and Sachen boards
void Mapper46Init();
void Mapper113Init();
void Mapper243Init();

// Bank registers at $6000 and $7000
void Mapper91Init();

// Sunsoft boards
void Mapper67Init();
void Mapper68Init();
void Mapper69Init();
void Mapper89Init();
void Mapper93Init();

// JY Company board
void Mapper90Init();

// Command boards with their own scanline counters
void Mapper182Init();
void Mapper189Init();

// Cony board
void Mapper83Init();

// Cycle-counter boards
void Mapper16Init();
void Mapper18Init();

// Konami VRC2/VRC4
void Mapper21Init();
void Mapper22Init();
void Mapper23Init();
void Mapper25Init();

// Konami VRC6
void Mapper24Init();
void Mapper26Init();

// Konami VRC1, VRC3, VRC7
void Mapper73Init();
void Mapper75Init();
void Mapper85Init();
void Mapper151Init();

// Bandai boards
void Mapper70Init();
void Mapper188Init();

// Copier-device boards
void Mapper6Init();
void Mapper8Init();
void Mapper17Init();

// Namco 163
void Mapper19Init();

// Irem G-101 and Taito TC0190
void Mapper32Init();
void Mapper33Init();

// Multicart and conversion boards
void Mapper15Init();
void Mapper40Init();
void Mapper41Init();
void Mapper42Init();

// Command-register boards
void Mapper64Init();
void Mapper76Init();
void Mapper88Init();
