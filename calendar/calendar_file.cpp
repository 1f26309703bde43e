#include "calendar_file.h"
