#include "host/headless/headless.h"
