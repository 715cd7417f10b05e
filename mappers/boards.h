// MapperInit of every board family; the registry lists them by mapper number.
#pragma once

