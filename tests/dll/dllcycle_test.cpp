#include "dlltest.h"
