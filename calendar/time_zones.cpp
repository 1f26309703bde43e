#include "time_zones.h"
