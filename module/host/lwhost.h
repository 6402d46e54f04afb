/* Every host declaration the module and the stand-in host use. */
#ifndef MORVANE_HOST_LWHOST_H
#define MORVANE_HOST_LWHOST_H

#include "module/host/lwenvel.h"
#include "module/host/lwimage.h"
#include "module/host/lwio.h"
#include "module/host/lwmessage.h"
#include "module/host/lwmtutil.h"
#include "module/host/lwnodes.h"
#include "module/host/lwrender.h"
#include "module/host/lwtypes.h"
#include "module/host/lwvparm.h"
#include "module/host/lwxpanel.h"

#endif
