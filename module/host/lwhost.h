/* Every host declaration the module and the stand-in host use. */
#ifndef MORVANE_HOST_LWHOST_H
#define MORVANE_HOST_LWHOST_H

#include "lwimage.h"
#include "lwio.h"
#include "lwnodes.h"
#include "lwtypes.h"
#include "lwxpanel.h"

#endif
