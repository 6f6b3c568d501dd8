#include "labelfiles.h"
