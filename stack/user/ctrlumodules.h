// The user-layer modules that stack control starts and stops, in one include.
#pragma once

#include <cstdint>

#include "stack/common/errordefs.h"
#include "stack/common/nmtdefs.h"
#include "stack/user/api.h"
#include "stack/user/apiservices.h"
#include "stack/user/cfmu.h"
#include "stack/user/obdutypes.h"
#include "stack/user/pdou.h"
#include "stack/user/sdocom.h"
#include "stack/user/sdoseq.h"
#include "stack/user/timesyncu.h"
